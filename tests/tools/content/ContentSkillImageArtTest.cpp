// The skill image's art decodes with the engine's texture reader to what it
// was painted with: the frame atlas's rings (clear inside), the icons' edge
// and inside, the overlays' cells inside their borders; and none of its
// colours is one of the game controls' art.
#include <gtest/gtest.h>

#include <set>

#include "ContentArtDecode.h"
#include "content/ContentGameUiArt.h"
#include "content/ContentSkillImageArt.h"
#include "content/ContentUiArt.h"

// Each row is written from a generator seeded with 1, decoded to 32-bit texels and sampled at a
// few points. A row with zero cells is one icon; any other is a grid of cells.
TEST(ContentSkillImageArtTest, CellsRingsAndIconsDecodeToTheirColours) {
    uint32_t                       count = 0;
    const ContentSkillImageArtRow* rows  = ContentSkillImageArtRows(&count);
    // Without a lower bound, an empty table would skip the loop and pass.
    ASSERT_GE(count, 14u);
    for (uint32_t i = 0; i < count; ++i) {
        const ContentSkillImageArtRow& row = rows[i];
        SCOPED_TRACE(row.fileId);
        ContentRng   rng(1);
        ContentBytes file;
        ContentWriteSkillImageArt(rng, row.fileId, &file);
        EGrFormat                   format;
        Coord2u                     dims;
        const std::vector<uint32_t> px = ContentArtDecode(file, &format, &dims);
        // These three checks stop the test before any sampling, because the lookup below indexes
        // the texels without a bounds check.
        ASSERT_FALSE(px.empty());
        ASSERT_EQ(dims.x, row.width);
        ASSERT_EQ(dims.y, row.height);
        auto at = [&](uint32_t x, uint32_t y) { return px[y * dims.x + x]; };
        if (!row.cells) {
            // An icon: its outer 4 texels one colour, the rest another.
            ContentArtExpectNear(at(1, 30), ContentSkillImageArtColour(row.fileId, CONTENT_SKILL_IMAGE_REGION_EDGE),
                                 "edge", 1, 30);
            // With a 4-texel edge, x 4 is the first inside texel, 59 the last, and 60 starts the
            // far edge, which fits a picture 64 wide.
            ContentArtExpectNear(at(4, 30), ContentSkillImageArtColour(row.fileId, 0), "inside", 4, 30);
            ContentArtExpectNear(at(59, 59), ContentSkillImageArtColour(row.fileId, 0), "inside", 59, 59);
            ContentArtExpectNear(at(60, 59), ContentSkillImageArtColour(row.fileId, CONTENT_SKILL_IMAGE_REGION_EDGE),
                                 "edge", 60, 59);
            continue;
        }
        const uint32_t columns = row.width / row.cellWidth;
        for (uint32_t c = 0; c < row.cells; ++c) {
            // Cells run left to right, then down: with 4 columns, cell 5 is in column 1 of row 1.
            const uint32_t x0 = c % columns * row.cellWidth, y0 = c / columns * row.cellHeight;
            // The far corner is exclusive, so the cell's last texel is at x1 - 1, y1 - 1.
            const uint32_t x1 = x0 + row.cellWidth, y1 = y0 + row.cellHeight;
            const uint32_t colour = ContentSkillImageArtColour(row.fileId, c);
            if (ContentSkillImageArtIsFrames(row.fileId)) {
                // 56-texel cells on 4-texel blocks: a ring of one block.
                ContentArtExpectNear(at(x0, y0 + 20), colour, "ring", x0, y0 + 20);
                ContentArtExpectNear(at(x1 - 1, y1 - 4), colour, "ring", x1 - 1, y1 - 4);
                // Offset 4,4 is the first texel past the ring's corner block. Only alpha, the top
                // byte, is compared.
                EXPECT_EQ(at(x0 + 4, y0 + 4) >> 24, 0u) << "clear inside the ring, cell " << c;
                EXPECT_EQ(at((x0 + x1) / 2, (y0 + y1) / 2) >> 24, 0u) << "cell " << c;
                continue;
            }
            ContentArtExpectNear(at((x0 + x1) / 2, (y0 + y1) / 2), colour, "centre", (x0 + x1) / 2, (y0 + y1) / 2);
            // With other sizes a cell can start partway through a 4-texel block: at width 30, the
            // second starts at 30, inside block 28 to 31, which it shares with its neighbour.
            if (row.cellWidth % 4 == 0 && row.cellHeight % 4 == 0)
                ContentArtExpectNear(at(x0, y0), CONTENT_UI_ART_BORDER, "border", x0, y0);
        }
    }
}

TEST(ContentSkillImageArtTest, EveryCellHasAColourOfItsOwnBesideTheGameArt) {
    std::set<uint32_t> game;
    uint32_t           n    = 0;
    const auto*        rows = ContentGameUiArtRows(&n);
    // A row without cells contributes regions 0 to 8.
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t r = 0; r < (rows[i].cells ? rows[i].cells : 9); ++r)
            game.insert(ContentGameUiArtColour(rows[i].fileId, r));
    uint32_t                       count = 0;
    const ContentSkillImageArtRow* art   = ContentSkillImageArtRows(&count);
    // Both sets outlive the loop, so a colour may not recur even in another file.
    std::set<uint32_t>             seen, ids;
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_TRUE(ids.insert(art[i].fileId).second) << art[i].fileId;
        // An icon enters only region 0, its inside.
        const uint32_t regions = art[i].cells ? art[i].cells : 1;
        for (uint32_t r = 0; r < regions; ++r) {
            const uint32_t colour = ContentSkillImageArtColour(art[i].fileId, r);
            EXPECT_NE(colour, CONTENT_UI_ART_BORDER);
            EXPECT_TRUE(seen.insert(colour).second) << art[i].fileId << " cell " << r;
            EXPECT_FALSE(game.count(colour)) << art[i].fileId << " cell " << r;
        }
    }
}
