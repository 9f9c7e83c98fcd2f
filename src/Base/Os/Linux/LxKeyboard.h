// The keyboard as the PC has always described it: set-1 scan codes with an
// extended flag, and the US English layout that turns them into virtual keys.
// Key codes of the program are positional, so they are taken from these scan
// codes and never from the user's own layout.
#pragma once
#include <cstdint>

struct LxScan {
    uint8_t code;      // set-1 scan code, 0 for a key the PC keyboard lacks
    bool    extended;  // the E0-prefixed variant
};

// The PC scan code of an SDL scancode.
LxScan LxKeyScanOfSdl(uint32_t sdlScancode);

// The US layout: scan code to virtual key (left and right modifiers alike,
// 0 when the layout has none) and virtual key to scan code (0 when none).
uint32_t LxKeyUsScanToVk(uint8_t scan);
uint8_t  LxKeyUsVkToScan(uint32_t vk);

// The character that the user's current layout puts on the key with this
// scan code, unshifted, letters in capitals; 0 when none.
char16_t LxKeyCharOfScan(LxScan scan);

// Live key states for the few queries the program makes.
bool LxKeyIsVkDown(uint32_t vk);  // VK_MENU, VK_CONTROL, VK_SHIFT, VK_SPACE, VK_RIGHT
bool LxKeyIsCapsLockOn();
