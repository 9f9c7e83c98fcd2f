/*
 * Turns a raw pad reading from the Linux layer into the program's state: sticks with a round dead
 * zone, triggers scaled to 0..1, and button bits translated through a table. When the pad does not
 * answer, the caller's state is left untouched.
 */
#include "Base/Os/OsGamepad.h"

#include <algorithm>
#include <cmath>

#include "Base/Os/Linux/LxGamepad.h"
#include "Base/Rtl/Assert.h"

namespace {

constexpr float kDeadZone  = 0.24f;
// The square of kDeadZone, so that a resting stick is found without a root; the two must change
// together.
constexpr float kDeadZone2 = 0.0576f;

struct ButtonRow {
    uint16_t pad;
    uint32_t bit;
};
constexpr ButtonRow kButtons[] = {
    {LX_PAD_A, OS_GAMEPAD_A},
    {LX_PAD_B, OS_GAMEPAD_B},
    {LX_PAD_X, OS_GAMEPAD_X},
    {LX_PAD_Y, OS_GAMEPAD_Y},
    {LX_PAD_START, OS_GAMEPAD_START},
    {LX_PAD_BACK, OS_GAMEPAD_BACK},
    {LX_PAD_LEFT_SHOULDER, OS_GAMEPAD_LEFT_SHOULDER},
    {LX_PAD_RIGHT_SHOULDER, OS_GAMEPAD_RIGHT_SHOULDER},
    {LX_PAD_LEFT_THUMB, OS_GAMEPAD_LEFT_THUMB},
    {LX_PAD_RIGHT_THUMB, OS_GAMEPAD_RIGHT_THUMB},
    {LX_PAD_DPAD_DOWN, OS_GAMEPAD_DPAD_DOWN},
    {LX_PAD_DPAD_LEFT, OS_GAMEPAD_DPAD_LEFT},
    {LX_PAD_DPAD_UP, OS_GAMEPAD_DPAD_UP},
    {LX_PAD_DPAD_RIGHT, OS_GAMEPAD_DPAD_RIGHT},
};

}  // namespace

void OsGamepadNormalizeStick(int16_t sx, int16_t sy, float* x, float* y) {
    // The half step makes the uneven integer range symmetric: -32768 gives exactly -1 and 32767
    // exactly 1.
    float fx = (float(sx) + 0.5f) / 32767.5f;
    float fy = (float(sy) + 0.5f) / 32767.5f;
    float m2 = fx * fx + fy * fy;
    if (m2 < kDeadZone2) {
        *x = *y = 0;
        return;
    }
    // An exact root: the table root is off by up to half a percent, and a
    // stick at full travel must read exactly 1.
    float m = std::sqrt(m2);
    // Stretches the length so that it grows from 0 at the edge of the dead zone: 0.62 gives (0.62
    // - 0.24) / 0.76 = 0.5. Lengths above 1, as in the corners, count as 1. Dividing by m below
    // keeps the direction.
    float r = (std::min(m, 1.0f) - kDeadZone) / (1.0f - kDeadZone);
    *x      = std::clamp(fx / m * r, -1.0f, 1.0f);
    *y      = std::clamp(fy / m * r, -1.0f, 1.0f);
}

uint32_t OsGamepadGetSupport(uint32_t index) {
    ASSERT(index < OS_INPUT_MAX_GAMEPADS);
    return LxGamepadInit() ? 2 : 1;
}

int OsGamepadGetState(uint32_t index, OsGamepadState* state) {
    ASSERT(index < OS_INPUT_MAX_GAMEPADS);
    LxGamepadRaw raw;
    if (!LxGamepadRead(index, &raw))
        return 0;
    OsGamepadNormalizeStick(raw.leftX, raw.leftY, &state->leftX, &state->leftY);
    OsGamepadNormalizeStick(raw.rightX, raw.rightY, &state->rightX, &state->rightY);
    state->leftTrigger  = float(raw.leftTrigger) / 255.0f;
    state->rightTrigger = float(raw.rightTrigger) / 255.0f;
    state->buttons      = 0;
    for (const ButtonRow& row : kButtons) {
        if (raw.buttons & row.pad)
            state->buttons |= row.bit;
    }
    // There is no threshold: a raw value of 1 already sets the trigger's bit.
    if (raw.leftTrigger)
        state->buttons |= OS_GAMEPAD_LEFT_TRIGGER;
    if (raw.rightTrigger)
        state->buttons |= OS_GAMEPAD_RIGHT_TRIGGER;
    return 1;
}
