// Game controllers through SDL, read the way the program's gamepad code has
// always read them: four slots, signed 16-bit sticks with up positive, 8-bit
// triggers and one word of button bits in the classic controller layout.
#pragma once
#include <cstdint>

// The classic controller's button word.
constexpr uint16_t LX_PAD_DPAD_UP        = 0x0001;
constexpr uint16_t LX_PAD_DPAD_DOWN      = 0x0002;
constexpr uint16_t LX_PAD_DPAD_LEFT      = 0x0004;
constexpr uint16_t LX_PAD_DPAD_RIGHT     = 0x0008;
constexpr uint16_t LX_PAD_START          = 0x0010;
constexpr uint16_t LX_PAD_BACK           = 0x0020;
constexpr uint16_t LX_PAD_LEFT_THUMB     = 0x0040;
constexpr uint16_t LX_PAD_RIGHT_THUMB    = 0x0080;
constexpr uint16_t LX_PAD_LEFT_SHOULDER  = 0x0100;
constexpr uint16_t LX_PAD_RIGHT_SHOULDER = 0x0200;
constexpr uint16_t LX_PAD_A              = 0x1000;
constexpr uint16_t LX_PAD_B              = 0x2000;
constexpr uint16_t LX_PAD_X              = 0x4000;
constexpr uint16_t LX_PAD_Y              = 0x8000;

struct LxGamepadRaw {
    int16_t  leftX, leftY, rightX, rightY;  // up and right positive
    uint8_t  leftTrigger, rightTrigger;
    uint16_t buttons;
};

// Starts SDL's controller support once; false when it can't run here. It
// costs milliseconds, so it is done when the game asks for gamepad support or
// opens its window, never inside a frame.
bool LxGamepadInit();
// Reads the controller in slot `index` (0..3). Controllers take the first free
// slot when they appear and leave it when they are unplugged. False when the
// slot is empty or controller support was not started.
bool LxGamepadRead(uint32_t index, LxGamepadRaw* raw);
