// Gamepads: up to four, read as normalised sticks and triggers and one word
// of button bits in the program's own order. The event system polls them.
#pragma once
#include <cstdint>

constexpr uint32_t OS_INPUT_MAX_GAMEPADS = 4;

struct OsGamepadState {
    float    leftX, leftY, rightX, rightY;  // -1..1, up and right positive
    float    leftTrigger, rightTrigger;     // 0..1
    uint32_t buttons;
};
static_assert(sizeof(OsGamepadState) == 28);

// Button bits (bit 0 is never set).
constexpr uint32_t OS_GAMEPAD_A              = 0x00002;
constexpr uint32_t OS_GAMEPAD_B              = 0x00004;
constexpr uint32_t OS_GAMEPAD_X              = 0x00008;
constexpr uint32_t OS_GAMEPAD_Y              = 0x00010;
constexpr uint32_t OS_GAMEPAD_START          = 0x00020;
constexpr uint32_t OS_GAMEPAD_BACK           = 0x00040;
constexpr uint32_t OS_GAMEPAD_LEFT_SHOULDER  = 0x00080;
constexpr uint32_t OS_GAMEPAD_RIGHT_SHOULDER = 0x00100;
constexpr uint32_t OS_GAMEPAD_LEFT_TRIGGER   = 0x00200;
constexpr uint32_t OS_GAMEPAD_RIGHT_TRIGGER  = 0x00400;
constexpr uint32_t OS_GAMEPAD_LEFT_THUMB     = 0x00800;
constexpr uint32_t OS_GAMEPAD_RIGHT_THUMB    = 0x01000;
constexpr uint32_t OS_GAMEPAD_DPAD_DOWN      = 0x02000;
constexpr uint32_t OS_GAMEPAD_DPAD_LEFT      = 0x04000;
constexpr uint32_t OS_GAMEPAD_DPAD_UP        = 0x08000;
constexpr uint32_t OS_GAMEPAD_DPAD_RIGHT     = 0x10000;

// 2 when controllers can be read here, 1 when not.
uint32_t OsGamepadGetSupport(uint32_t index);
// 1 and the state when the pad in that slot answered, else 0.
int OsGamepadGetState(uint32_t index, OsGamepadState* state);

// The stick's dead zone and scaling, for raw axes with up and right positive.
void OsGamepadNormalizeStick(int16_t sx, int16_t sy, float* x, float* y);
