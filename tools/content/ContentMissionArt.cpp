/*
 * Keeps a fixed table of mission pictures and paints one of them as a texture.
 * ContentWriteMissionArt looks the row up by file id and hands the texture writer a function that
 * gives the colour of each texel. An unknown id paints the first row, although
 * ContentMissionArtFind itself returns null for it.
 */
#include "content/ContentMissionArt.h"

#include <iterator>

#include "content/ContentTexture.h"

namespace {

// Five- and six-bit channels widened as a decoder widens them.
constexpr uint32_t Rgb565(uint32_t r, uint32_t g, uint32_t b) {
    // The top bits are repeated at the bottom: red 6 becomes 48 | 1 = 49 and green 40 becomes 160
    // | 2 = 162. r and b must be below 32 and g below 64, or they spill into the channel above.
    return 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

// Mission 0's picture, then those of missions 1 to 3 (tools/gen-const).
const ContentMissionArtRow s_rows[] = {
    {"mission-picture-0.atex", 164483, Rgb565(6, 40, 24), Rgb565(28, 56, 4)},
    {"mission-picture-1.atex", 164484, Rgb565(24, 16, 4), Rgb565(4, 60, 28)},
    {"mission-picture-2.atex", 164485, Rgb565(4, 20, 26), Rgb565(30, 48, 20)},
    {"mission-picture-3.atex", 164486, Rgb565(18, 8, 20), Rgb565(10, 62, 10)},
};

}  // namespace

const ContentMissionArtRow* ContentMissionArtRows(uint32_t* count) {
    *count = uint32_t(std::size(s_rows));
    return s_rows;
}

const ContentMissionArtRow* ContentMissionArtFind(uint32_t fileId) {
    for (const ContentMissionArtRow& row : s_rows)
        if (row.fileId == fileId)
            return &row;
    return nullptr;
}

uint32_t ContentMissionArtTexel(const ContentMissionArtRow& row, uint32_t x, uint32_t y) {
    constexpr uint32_t half = CONTENT_MISSION_ART_SIDE / 2;
    return x < half && y < half ? row.mark : row.colour;
}

void ContentWriteMissionArt(ContentRng&, uint32_t arg, ContentBytes* out) {
    const ContentMissionArtRow* row = ContentMissionArtFind(arg);
    const ContentMissionArtRow& r   = row ? *row : s_rows[0];
    ContentWriteAtexTexels(CONTENT_MISSION_ART_SIDE, CONTENT_MISSION_ART_SIDE,
                           [&r](uint32_t x, uint32_t y) { return ContentMissionArtTexel(r, x, y); }, out);
}
