#include <gtest/gtest.h>

#include <SDL.h>

#include "Base/Os/OsGamepad.h"

TEST(OsGamepadDeathTest, StickNormalization) {
    struct Case {
        int16_t sx, sy;
        float   x, y;
    } cases[] = {
        {0, 0, 0, 0},               // at rest
        {32767, 0, 1, 0},           // full right
        {0, -32768, 0, -1},         // full down
        {7864, 0, 0, 0},            // magnitude 0.24: still in the dead zone
        {20316, 0, 0.5f, 0},        // magnitude 0.62: half of the live range
        {14366, 14366, 0.3535f, 0.3535f},  // 0.62 on the diagonal
        {32767, 32767, 0.7071f, 0.7071f},  // beyond the circle: clamped to magnitude 1
    };
    for (const Case& c : cases) {
        float x, y;
        OsGamepadNormalizeStick(c.sx, c.sy, &x, &y);
        EXPECT_NEAR(x, c.x, 2e-3) << c.sx << "," << c.sy;
        EXPECT_NEAR(y, c.y, 2e-3) << c.sx << "," << c.sy;
    }
    EXPECT_DEATH(OsGamepadGetSupport(4), "index < OS_INPUT_MAX_GAMEPADS");
}

// SDL's virtual controllers stand in for real ones: the whole road from the
// device to the program's state, slots included.
TEST(OsGamepad, VirtualControllers) {
    ASSERT_EQ(OsGamepadGetSupport(0), 2u);
    OsGamepadState state;
    EXPECT_EQ(OsGamepadGetState(0, &state), 0);

    SDL_VirtualJoystickDesc desc{};
    desc.version  = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type     = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes    = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    int first     = SDL_JoystickAttachVirtualEx(&desc);
    int second    = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(first, 0) << SDL_GetError();
    ASSERT_GE(second, 0);
    ASSERT_EQ(OsGamepadGetState(1, &state), 1);  // seats both
    SDL_Joystick* pad0 = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(first));
    SDL_Joystick* pad1 = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(second));
    ASSERT_TRUE(pad0 && pad1);

    SDL_JoystickSetVirtualAxis(pad1, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    SDL_JoystickSetVirtualAxis(pad1, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed up
    SDL_JoystickSetVirtualAxis(pad1, SDL_CONTROLLER_AXIS_RIGHTY, 32767);  // pulled down
    SDL_JoystickSetVirtualAxis(pad1, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualButton(pad1, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(pad1, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
    SDL_JoystickSetVirtualButton(pad1, SDL_CONTROLLER_BUTTON_BACK, 1);
    ASSERT_EQ(OsGamepadGetState(1, &state), 1);
    EXPECT_NEAR(state.leftX, 0.7071f, 2e-3);
    EXPECT_NEAR(state.leftY, 0.7071f, 2e-3);
    EXPECT_NEAR(state.rightY, -1.0f, 2e-3);
    EXPECT_FLOAT_EQ(state.leftTrigger, 1.0f);
    EXPECT_FLOAT_EQ(state.rightTrigger, 0.0f);
    EXPECT_EQ(state.buttons, OS_GAMEPAD_A | OS_GAMEPAD_DPAD_RIGHT | OS_GAMEPAD_BACK |
                                 OS_GAMEPAD_LEFT_TRIGGER);
    ASSERT_EQ(OsGamepadGetState(0, &state), 1);
    EXPECT_EQ(state.buttons, 0u);

    // Unplugging frees the slot; a new controller takes the first free one.
    SDL_JoystickDetachVirtual(first);
    EXPECT_EQ(OsGamepadGetState(0, &state), 0);
    EXPECT_EQ(OsGamepadGetState(1, &state), 1);
    int third = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(third, 0);
    EXPECT_EQ(OsGamepadGetState(0, &state), 1);
    SDL_JoystickDetachVirtual(0);
    SDL_JoystickDetachVirtual(0);
}
