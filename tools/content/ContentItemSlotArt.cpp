#include "content/ContentItemSlotArt.h"

#include <iterator>

#include "content/ContentTexture.h"
#include "content/ContentUiArt.h"

namespace {

constexpr uint32_t SLOT_FRAME_FILE  = 108154;
constexpr uint32_t SLOT_SWATCH_FILE = 175123;

const ContentItemSlotArtRow s_slotRows[] = {
    {"item-slot-background.atex", 108152, 128, 128, 52, 64, 4},
    {"item-slot-frame.atex", SLOT_FRAME_FILE, 128, 128, 52, 64, 4},
    {"item-slot-keys.atex", 143031, 128, 128, 24, 24, 22},
    // Digits 0 to 9, then overlay A.
    {"item-slot-digits.atex", 107278, 128, 64, 20, 20, 11},
    {"item-slot-overlay.atex", 337391, 32, 32, 32, 32, 1},
    {"item-generic-icon.atex", 197730, 64, 64, 64, 64, 1},
    {"color-swatch.atex", SLOT_SWATCH_FILE, 128, 32, 32, 32, 4},
};
static_assert(std::size(s_slotRows) <= 31, "red names each file");

int32_t SlotIndexOf(uint32_t fileId) {
    for (size_t i = 0; i < std::size(s_slotRows); ++i)
        if (s_slotRows[i].fileId == fileId)
            return int32_t(i);
    return -1;
}

}  // namespace

const ContentItemSlotArtRow* ContentItemSlotArtRows(uint32_t* count) {
    *count = uint32_t(std::size(s_slotRows));
    return s_slotRows;
}

bool ContentItemSlotArtIsRing(uint32_t fileId) {
    // The slot's frame lies over the icon; the swatch frames over the tinted mask.
    return fileId == SLOT_FRAME_FILE || fileId == SLOT_SWATCH_FILE;
}

uint32_t ContentItemSlotArtColour(uint32_t fileId, uint32_t cell) {
    const int32_t i = SlotIndexOf(fileId);
    if (i < 0)
        return 0;
    if (fileId == SLOT_SWATCH_FILE && cell == 3)
        return CONTENT_SWATCH_MASK;
    // Five- and six-bit values widened as a decoder widens them: red 1 + the
    // file's index, green 3 + 2 n for the cell n (up to 45), blue 13.
    const auto wide5 = [](uint32_t v) { return v << 3 | v >> 2; };
    const auto wide6 = [](uint32_t v) { return v << 2 | v >> 4; };
    return 0xFF000000u | wide5(uint32_t(1 + i)) << 16 | wide6(3 + 2 * cell) << 8 | wide5(13);
}

uint32_t ContentItemSlotArtTexel(uint32_t fileId, uint32_t x, uint32_t y) {
    const int32_t i = SlotIndexOf(fileId);
    if (i < 0)
        return CONTENT_UI_ART_BORDER;
    const ContentItemSlotArtRow& row     = s_slotRows[i];
    const uint32_t               columns = row.width / row.cellWidth;
    const uint32_t               cell    = y / row.cellHeight * columns + x / row.cellWidth;
    if (x >= columns * row.cellWidth || cell >= row.cells)
        return CONTENT_UI_ART_BORDER;
    const uint32_t cx = x % row.cellWidth, cy = y % row.cellHeight;
    const uint32_t colour = ContentItemSlotArtColour(fileId, cell);
    if (fileId == SLOT_SWATCH_FILE && cell == 3)
        return colour;
    // A ring is one compressed block wide and has no border, so that its
    // blocks hold its colour alone.
    if (ContentItemSlotArtIsRing(fileId)) {
        const uint32_t ring = CONTENT_ITEM_SLOT_RING;
        const bool     edge = cx < ring || cy < ring || cx + ring >= row.cellWidth || cy + ring >= row.cellHeight;
        // Clear texels keep the colour, so that a compressed block holds no second one.
        return edge ? colour : colour & 0x00FFFFFF;
    }
    if (cx == 0 || cx + 1 == row.cellWidth || cy == 0 || cy + 1 == row.cellHeight)
        return CONTENT_UI_ART_BORDER;
    return colour;
}

void ContentWriteItemSlotArt(ContentRng&, uint32_t arg, ContentBytes* out) {
    const int32_t                i   = SlotIndexOf(arg);
    const ContentItemSlotArtRow& row = s_slotRows[i < 0 ? 0 : i];
    ContentWriteAtexTexels(row.width, row.height,
                           [id = row.fileId](uint32_t x, uint32_t y) { return ContentItemSlotArtTexel(id, x, y); },
                           out);
}
