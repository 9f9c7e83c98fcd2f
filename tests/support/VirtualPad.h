// One SDL virtual game controller in the first free slot, driven by the test
// and read by the gamepad layer as a real one; detached with the object.
//
//   VirtualPad pad;
//   ASSERT_TRUE(pad.Ready()) << SDL_GetError();
//   pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32767);  // the left stick up
#pragma once
#include <SDL.h>

#include "Base/Os/OsGamepad.h"

class VirtualPad {
public:
    VirtualPad() {
        OsGamepadGetSupport(0);
        SDL_VirtualJoystickDesc desc{};
        desc.version  = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type     = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes    = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        m_index       = SDL_JoystickAttachVirtualEx(&desc);
        OsGamepadState state;
        OsGamepadGetState(0, &state);
        m_joy = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(m_index));
    }
    ~VirtualPad() {
        if (m_index >= 0)
            SDL_JoystickDetachVirtual(m_index);
    }
    VirtualPad(const VirtualPad&)            = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    bool Ready() const { return m_joy != nullptr; }
    void Button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(m_joy, b, down ? 1 : 0); }
    void Axis(SDL_GameControllerAxis a, int16_t v) { SDL_JoystickSetVirtualAxis(m_joy, a, v); }

private:
    int           m_index = -1;
    SDL_Joystick* m_joy   = nullptr;
};
