// The skill image's art: the frame atlas, the empty skill's icon and the
// overlays' art, each under the file id the controls load it by. Every cell
// is one flat colour of its own (blue 0xF8, red by file, green by cell, all
// exact in 5:6:5), so a test reads on screen which file and cell is drawn.
// Cells of image lists keep a one-texel border of CONTENT_UI_ART_BORDER;
// the frame atlas paints only a 4-texel ring of each cell, clear inside, so
// the icon shows through; the icons' outer 4 texels have a colour of their
// own (the sixteenth the skill image leaves out).
#pragma once
#include <cstdint>

#include "content/ContentBytes.h"

struct ContentSkillImageArtRow {
    const char* name;
    uint32_t    fileId;
    uint32_t    width, height;
    uint32_t    cellWidth, cellHeight, cells;  // cells in rows from the top left
};
const ContentSkillImageArtRow* ContentSkillImageArtRows(uint32_t* count);

constexpr uint32_t CONTENT_SKILL_IMAGE_REGION_EDGE = 0xFFFF;  // an icon's outer ring
// The colour of a cell (or of an icon's edge), 0 for none of the files.
uint32_t ContentSkillImageArtColour(uint32_t fileId, uint32_t cell);
uint32_t ContentSkillImageArtTexel(uint32_t fileId, uint32_t x, uint32_t y);
bool     ContentSkillImageArtIsFrames(uint32_t fileId);

// arg: the file id.
void ContentWriteSkillImageArt(ContentRng& rng, uint32_t arg, ContentBytes* out);
