/*
 * Plain functions of their arguments that keep no state here: the spring's scale and velocity
 * belong to the caller and carry over between steps, while flag bits, key codes and counts become
 * cells, colours and digits.
 */
#include "Client/Ui/Game/Controls/GmCtlSlot.h"

#include <algorithm>

GmCtlColorPickGrid GmCtlColorPickArrange(uint32_t colorCount, uint32_t rows, float width, float height) {
    // Rounds up, so 10 colours in 3 rows take 4 columns; zero rows give no columns and a zero
    // cell.
    const uint32_t columns = rows ? (colorCount + rows - 1) / rows : 0;
    const float    cell    = columns ? std::min(width / float(columns), height) : 0;
    return GmCtlColorPickGrid{columns, cell};
}

void GmCtlSwatchSpringStep(float* scale, float* velocity, float target, float t) {
    const float w = 2 / GM_CTL_SWATCH_SMOOTH_TIME;
    const float x = w * t;
    // Approximates exp(-x) and stays at or below 1 for t >= 0, so a long step does not diverge.
    // From rest with t = 0.075, x is 2, k about 0.158, and 0.85 moves to about 0.929 towards 1.
    const float k = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    const float d = *scale - target;
    const float c = (*velocity + w * d) * t;
    *scale        = target + (d + c) * k;
    *velocity     = (*velocity - w * c) * k;
}

uint32_t GmCtlItemBackgroundCell(uint32_t flags) {
    // The mask holds two bits, and either one suffices.
    if (flags & GM_CTL_ITEM_NO_BACKGROUND)
        return GM_CTL_ITEM_NO_CELL;
    if (flags & GM_CTL_ITEM_CELL3)
        return 3;
    return (flags & GM_CTL_ITEM_BACKGROUND2) ? 2 : 0;
}

uint32_t GmCtlItemBackgroundColor(uint32_t flags, bool hasItem, bool showRarity, uint32_t itemFlags) {
    if (!hasItem || !showRarity || GmCtlItemBackgroundCell(flags) != 0)
        return 0xFFFFFFFF;
    if (itemFlags & 0x10)
        return (itemFlags & 0x10000000) ? 0xFFED1C24 : 0xFF00FF00;
    if (itemFlags & 0x400000)
        return 0xFFAF78FF;
    if (itemFlags & 0x20000)
        return 0xFFFFD232;
    return 0xFFFFFFFF;
}

uint32_t GmCtlItemFrameCell(uint32_t flags) {
    if (flags & GM_CTL_ITEM_CELL3)
        return 3;
    if (flags & GM_CTL_ITEM_DIMMED)
        return 2;
    return (flags & GM_CTL_ITEM_FRAME_CELL1) ? 1 : 0;
}

uint32_t GmCtlItemKeyCell(uint32_t keyCode) {
    if (keyCode >= 49 && keyCode <= 57)
        return keyCode - 49;
    if (keyCode >= 96 && keyCode <= 104)
        return keyCode - 96;
    // Codes 48 and 95 sit just below their ranges but take the cell after them.
    if (keyCode == 48 || keyCode == 95)
        return 9;
    if (keyCode >= 32 && keyCode <= 43)
        return keyCode - 32 + 10;
    return GM_CTL_ITEM_NO_CELL;
}

uint32_t GmCtlItemStackDigits(uint32_t count, uint32_t digits[4]) {
    if (count < 2)
        return 0;
    uint32_t n     = std::min(count, GM_CTL_ITEM_SHOWN_MAX);
    uint32_t width = n >= 1000 ? 4 : n >= 100 ? 3 : n >= 10 ? 2 : 1;
    // Fills from the last digit back: 250 gives 2, 5, 0 and leaves digits[3] untouched.
    for (uint32_t i = width; i-- > 0; n /= 10)
        digits[i] = n % 10;
    return width;
}
