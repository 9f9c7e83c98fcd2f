/*
 * Computes the skill image's art from a table of files: a texel's colour follows from the file's
 * row, its cell and its place in the cell. The writer hands the texel function to the ATEX writer,
 * and the colour function gives the same flat colours to whoever needs to know what to expect.
 * Nothing here is random, so a file's texels depend on its id alone.
 */
#include "content/ContentSkillImageArt.h"

#include <iterator>

#include "content/ContentTexture.h"
#include "content/ContentUiArt.h"

namespace {

constexpr uint32_t FRAMES_FILE = 265556;
constexpr uint32_t RING        = 4;  // one compressed block

// A row's position sets its file's red value, so inserting or reordering rows recolours the files
// after them. A cell count of 0 marks a single whole icon.
const ContentSkillImageArtRow s_rows[] = {
    {"sk-image-frames.atex", FRAMES_FILE, 256, 256, 56, 56, 16},
    {"sk-image-empty-skill.atex", 265559, 64, 64, 0, 0, 0},
    {"sk-image-special.atex", 122685, 64, 64, 0, 0, 0},
    {"sk-icon-overlays.atex", 104946, 256, 128, 56, 56, 5},
    {"sk-effect-mark5.atex", 265557, 64, 64, 56, 56, 1},
    {"sk-effect-mark14.atex", 265562, 64, 64, 56, 56, 1},
    {"sk-effect-mark8.atex", 144753, 64, 64, 64, 64, 1},
    {"sk-effect-mark11.atex", 143776, 64, 64, 64, 64, 1},
    {"sk-effect-charge.atex", 143772, 256, 256, 64, 64, 16},
    {"sk-effect-glow.atex", 143774, 256, 256, 64, 64, 16},
    {"sk-effect-pending.atex", 257172, 64, 64, 56, 56, 1},
    {"sk-effect-provided.atex", 164476, 128, 64, 32, 32, 6},
    {"sk-effect-required.atex", 164477, 128, 64, 32, 32, 6},
    {"sk-effect-weapons.atex", 158160, 128, 128, 21, 64, 9},
    {"sk-effect-failed.atex", 158162, 64, 64, 56, 56, 1},
};
// Red is 8 * (1 + index): index 30 gives 248, while index 31 would give 256 and run into the alpha
// byte.
static_assert(std::size(s_rows) <= 31, "red names each file");

int32_t IndexOf(uint32_t fileId) {
    for (size_t i = 0; i < std::size(s_rows); ++i)
        if (s_rows[i].fileId == fileId)
            return int32_t(i);
    return -1;
}

}  // namespace

const ContentSkillImageArtRow* ContentSkillImageArtRows(uint32_t* count) {
    *count = uint32_t(std::size(s_rows));
    return s_rows;
}

bool ContentSkillImageArtIsFrames(uint32_t fileId) {
    return fileId == FRAMES_FILE;
}

uint32_t ContentSkillImageArtColour(uint32_t fileId, uint32_t cell) {
    const int32_t i = IndexOf(fileId);
    if (i < 0)
        return 0;
    // Green 4 x (3 + 3 n) for cells up to 16 (12 .. 204); 0xF0 for an edge.
    const uint32_t g = cell == CONTENT_SKILL_IMAGE_REGION_EDGE ? 0xF0 : 4 * (3 + 3 * (cell % 17));
    // The file 265557 is row 4, so its cell 0 has red 40 and green 12: 0xFF280CF8.
    return 0xFF0000F8u | uint32_t(8 * (1 + i)) << 16 | g << 8;
}

uint32_t ContentSkillImageArtTexel(uint32_t fileId, uint32_t x, uint32_t y) {
    const int32_t i = IndexOf(fileId);
    if (i < 0)
        return CONTENT_UI_ART_BORDER;
    const ContentSkillImageArtRow& row = s_rows[i];
    if (!row.cells) {
        // Adding RING to x instead of subtracting it from the width keeps the unsigned arithmetic
        // from wrapping.
        const bool edge = x < RING || y < RING || x + RING >= row.width || y + RING >= row.height;
        return ContentSkillImageArtColour(fileId, edge ? uint32_t(CONTENT_SKILL_IMAGE_REGION_EDGE) : 0u);
    }
    const uint32_t columns = row.width / row.cellWidth;
    const uint32_t cell    = y / row.cellHeight * columns + x / row.cellWidth;
    // Columns round down: 128 / 21 gives 6, which cover 126 texels. Without the test on x, texels
    // 126 and 127 would count as column 6, the first cell of the next row.
    if (x >= columns * row.cellWidth || cell >= row.cells)
        return CONTENT_UI_ART_BORDER;
    const uint32_t cx = x % row.cellWidth, cy = y % row.cellHeight;
    const uint32_t colour = ContentSkillImageArtColour(fileId, cell);
    if (ContentSkillImageArtIsFrames(fileId)) {
        const bool ring = cx < RING || cy < RING || cx + RING >= row.cellWidth || cy + RING >= row.cellHeight;
        // Inside the ring only the alpha is cleared; the colour bits stay.
        return ring ? colour : colour & 0x00FFFFFF;
    }
    if (cx == 0 || cx + 1 == row.cellWidth || cy == 0 || cy + 1 == row.cellHeight)
        return CONTENT_UI_ART_BORDER;
    return colour;
}

void ContentWriteSkillImageArt(ContentRng&, uint32_t arg, ContentBytes* out) {
    const int32_t                  i   = IndexOf(arg);
    // An unknown id falls back to row 0, the frame atlas. The lambda takes the row's own id rather
    // than arg, so that the fallback gets the atlas's texels too.
    const ContentSkillImageArtRow& row = s_rows[i < 0 ? 0 : i];
    ContentWriteAtexTexels(row.width, row.height,
                           [id = row.fileId](uint32_t x, uint32_t y) { return ContentSkillImageArtTexel(id, x, y); },
                           out);
}
