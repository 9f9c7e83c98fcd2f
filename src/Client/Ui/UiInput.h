// The picture of the key or gamepad button bound to an action, for button
// hints: cells of the keyboard art and of each gamepad family's art.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

constexpr uint32_t GAMEPAD_FAMILY_COUNT  = 3;  // 0 none, 1 and 2 in use
constexpr uint32_t UI_INPUT_KEY_ART_FILE = 143032;
constexpr uint32_t UI_INPUT_PAD_ART_FILE = 382156;
constexpr uint32_t UI_INPUT_NO_CELL      = 0xFFFFFFFF;

enum UiInputArtKind : uint8_t {
    UI_INPUT_ART_NONE    = 0,
    UI_INPUT_ART_KEY     = 1,
    UI_INPUT_ART_GAMEPAD = 2,
};

// The keyboard art's cell of a key code, or UI_INPUT_NO_CELL.
uint32_t UiInputKeyCell(uint32_t keyCode);
// The gamepad art's cell of a button, or UI_INPUT_NO_CELL past the last button.
uint32_t UiInputGamepadCell(uint32_t button);
// A family the input layer reports outside 1..2 counts as family 1.
uint32_t UiInputFitFamily(uint32_t family);
// 0 while no gamepad is active.
uint32_t UiGetGamepadFamily();

bool UiInputGetButtonArt(uint32_t action, HFrameImageList* imageList, uint32_t* cell, uint32_t* keyCode,
                         FrameGamepadBindingDesc* binding, uint8_t* kind);
bool UiInputGetGamepadButtonArt(uint32_t button, HFrameImageList* imageList, uint32_t* cell);
void UiInputReleaseArt();
