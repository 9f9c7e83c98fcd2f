/*
 * Polls up to four SDL controllers and turns their state into the program's raw form.
 * LxGamepadInit has to succeed first; after that each read of a valid slot refreshes the shared
 * slot table, then converts sticks, triggers and buttons of the controller seated there. A
 * controller keeps its slot until it is unplugged, so the others don't move up.
 */
#include "Base/Os/Linux/LxGamepad.h"

#include <SDL.h>

namespace {

constexpr uint32_t kSlots = 4;

SDL_GameController* s_slots[kSlots];
bool                s_tried;
bool                s_ready;

struct ButtonRow {
    SDL_GameControllerButton sdl;
    uint16_t                 bit;
};
constexpr ButtonRow kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, LX_PAD_DPAD_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, LX_PAD_DPAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, LX_PAD_DPAD_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, LX_PAD_DPAD_RIGHT},
    {SDL_CONTROLLER_BUTTON_START, LX_PAD_START},
    {SDL_CONTROLLER_BUTTON_BACK, LX_PAD_BACK},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, LX_PAD_LEFT_THUMB},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, LX_PAD_RIGHT_THUMB},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, LX_PAD_LEFT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, LX_PAD_RIGHT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_A, LX_PAD_A},
    {SDL_CONTROLLER_BUTTON_B, LX_PAD_B},
    {SDL_CONTROLLER_BUTTON_X, LX_PAD_X},
    {SDL_CONTROLLER_BUTTON_Y, LX_PAD_Y},
};

bool IsOpen(SDL_JoystickID id) {
    for (SDL_GameController* pad : s_slots) {
        if (pad && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == id)
            return true;
    }
    return false;
}

// Frees the slots of unplugged controllers and seats new ones.
void Refresh() {
    // LxGamepadInit turns controller events off, so the state has to be pulled in by hand before
    // it is read.
    SDL_GameControllerUpdate();
    // Closing comes before seating, so a slot freed here can be taken in the same pass.
    for (SDL_GameController*& pad : s_slots) {
        if (pad && !SDL_GameControllerGetAttached(pad)) {
            SDL_GameControllerClose(pad);
            pad = nullptr;
        }
    }
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        // Device indexes shift as controllers come and go, so the test goes by instance id;
        // without it an open controller would take a second slot.
        if (!SDL_IsGameController(i) || IsOpen(SDL_JoystickGetDeviceInstanceID(i)))
            continue;
        // With all four slots taken nothing is opened, and the controller is tried again at the
        // next refresh.
        for (SDL_GameController*& pad : s_slots) {
            if (!pad) {
                pad = SDL_GameControllerOpen(i);
                break;
            }
        }
    }
}

// SDL's Y axes grow downwards; the program's grow upwards.
int16_t Up(int16_t y) {
    // Negating -32768 gives 32768, which 16 bits can't hold, so that end is clamped to 32767.
    return y == INT16_MIN ? INT16_MAX : int16_t(-y);
}

// Scales 0..32767 to 0..255, rounding to nearest by adding half the divisor: 16384 gives (4177920
// + 16383) / 32767 = 128.
uint8_t TriggerByte(int16_t v) {
    return v <= 0 ? 0 : uint8_t((int32_t(v) * 255 + 16383) / 32767);
}

}  // namespace

bool LxGamepadInit() {
    if (!s_tried) {
        // Set before the attempt, so a failure is remembered too and later calls don't try SDL
        // again.
        s_tried = true;
        // Controllers answer whichever window has the focus, as the program expects.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        s_ready = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
        if (s_ready)
            SDL_GameControllerEventState(SDL_IGNORE);
    }
    return s_ready;
}

bool LxGamepadRead(uint32_t index, LxGamepadRaw* raw) {
    if (index >= kSlots || !s_ready)
        return false;
    Refresh();
    SDL_GameController* pad = s_slots[index];
    if (!pad)
        return false;
    raw->leftX        = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
    raw->leftY        = Up(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
    raw->rightX       = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX);
    raw->rightY       = Up(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY));
    raw->leftTrigger  = TriggerByte(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    raw->rightTrigger = TriggerByte(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    raw->buttons      = 0;
    for (const ButtonRow& row : kButtons) {
        if (SDL_GameControllerGetButton(pad, row.sdl))
            raw->buttons |= row.bit;
    }
    return true;
}
