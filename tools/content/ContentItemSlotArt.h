// The item image's art (its background, frame, key number, digit and
// overlay atlases and the generic icon) and the colour picker's swatch art,
// each under the file id the controls load it by. Every cell a flat colour
// (red names the file, green the cell, exact in 5:6:5) inside a one-texel
// border of CONTENT_UI_ART_BORDER, so that a test reads on screen which file
// and cell is drawn. Art drawn over the icon is painted only in a ring of
// CONTENT_ITEM_SLOT_RING texels at each cell's edges (no border), clear
// inside, as the real frames are.
#pragma once
#include <cstdint>

#include "content/ContentBytes.h"
#include "content/ContentSkillImageArt.h"

// Rows as the skill image's art: cells in rows from the top left.
using ContentItemSlotArtRow = ContentSkillImageArtRow;
const ContentItemSlotArtRow* ContentItemSlotArtRows(uint32_t* count);

constexpr uint32_t CONTENT_ITEM_SLOT_RING = 4;  // one compressed block
// The swatch art's mask (image 3): one grey the picker tints.
constexpr uint32_t CONTENT_SWATCH_MASK = 0xFF808080;

// The inside colour of a cell (0 for none of the files).
uint32_t ContentItemSlotArtColour(uint32_t fileId, uint32_t cell);
// Whether the file's cells are painted only in their ring.
bool     ContentItemSlotArtIsRing(uint32_t fileId);
uint32_t ContentItemSlotArtTexel(uint32_t fileId, uint32_t x, uint32_t y);

// arg: the file id.
void ContentWriteItemSlotArt(ContentRng& rng, uint32_t arg, ContentBytes* out);
