// The rules of the colour picker and the item image that hold without a
// frame: the picker's grid, the swatch's scale spring, and which cells,
// colours and digits an item slot shows for its flags, key and count.
#pragma once
#include <cstdint>

// ---- Colour picker ---------------------------------------------------------------------------

constexpr float GM_CTL_SWATCH_SMOOTH_TIME = 0.075f;
constexpr float GM_CTL_SWATCH_SCALE_IDLE  = 0.85f;
constexpr float GM_CTL_SWATCH_SCALE_LIT   = 1.0f;

struct GmCtlColorPickGrid {
    uint32_t columns;
    float    cell;  // square cells, rows from the top, one cell apart
};
GmCtlColorPickGrid GmCtlColorPickArrange(uint32_t colorCount, uint32_t rows, float width, float height);

// One step of t seconds of the critically damped spring towards the target.
void GmCtlSwatchSpringStep(float* scale, float* velocity, float target, float t);

// ---- Item image ------------------------------------------------------------------------------

constexpr uint32_t GM_CTL_ITEM_NO_BACKGROUND   = 0x3;
constexpr uint32_t GM_CTL_ITEM_CELL3          = 0x4;
constexpr uint32_t GM_CTL_ITEM_DIMMED         = 0x8;
constexpr uint32_t GM_CTL_ITEM_STACK          = 0x20;
constexpr uint32_t GM_CTL_ITEM_OVERLAY_A      = 0x40;
constexpr uint32_t GM_CTL_ITEM_OVERLAY_B      = 0x80;
constexpr uint32_t GM_CTL_ITEM_GENERIC_ICON   = 0x200;
constexpr uint32_t GM_CTL_ITEM_FRAME_CELL1    = 0x800;
constexpr uint32_t GM_CTL_ITEM_BACKGROUND2    = 0x1000;
constexpr uint32_t GM_CTL_ITEM_NO_CELL        = 0xFFFFFFFF;
constexpr uint32_t GM_CTL_ITEM_SHOWN_MAX      = 9999;  // four digit parts
constexpr uint32_t ITEM_STACK_SIZE_MAX        = 250;

// Background cell, or GM_CTL_ITEM_NO_CELL without a background.
uint32_t GmCtlItemBackgroundCell(uint32_t flags);
// The background's colour: the item's rarity when the account shows it on a
// plain background, else white.
uint32_t GmCtlItemBackgroundColor(uint32_t flags, bool hasItem, bool showRarity, uint32_t itemFlags);
uint32_t GmCtlItemFrameCell(uint32_t flags);
// The cell of the key's number, or GM_CTL_ITEM_NO_CELL.
uint32_t GmCtlItemKeyCell(uint32_t keyCode);
// The digits a count shows, most significant first, into digits[4]; their
// number (0 for 0 and 1). Counts above 9999 show 9999: the quantity is a
// 16-bit server value and the slot has four digits.
uint32_t GmCtlItemStackDigits(uint32_t count, uint32_t digits[4]);
