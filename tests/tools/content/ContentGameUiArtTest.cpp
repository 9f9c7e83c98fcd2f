// The game controls' art decodes with the engine's texture reader to the
// regions it was painted with (cells and thirds), and no two regions of any
// two files share a colour.
#include <gtest/gtest.h>

#include <set>

#include "ContentArtDecode.h"
#include "content/ContentGameUiArt.h"
#include "content/ContentUiArt.h"

TEST(ContentGameUiArtTest, CellsAndThirdsDecodeToTheirColoursInsideTheirBorders) {
    uint32_t                   count = 0;
    const ContentGameUiArtRow* rows  = ContentGameUiArtRows(&count);
    ASSERT_GT(count, 30u);
    for (uint32_t i = 0; i < count; ++i) {
        const ContentGameUiArtRow& row = rows[i];
        SCOPED_TRACE(row.fileId);
        ContentRng   rng(1);
        ContentBytes file;
        ContentWriteGameUiArt(rng, row.fileId, &file);
        EGrFormat                   format;
        Coord2u                     dims;
        const std::vector<uint32_t> px = ContentArtDecode(file, &format, &dims);
        ASSERT_FALSE(px.empty());
        ASSERT_EQ(dims.x, row.width);
        ASSERT_EQ(dims.y, row.height);
        // Region rectangles written out from the layout, not from the writer.
        struct Box {
            uint32_t x0, y0, x1, y1, region;
        };
        std::vector<Box> boxes;
        if (row.cells) {
            const uint32_t columns = row.width / row.cellWidth;
            for (uint32_t c = 0; c < row.cells; ++c) {
                const uint32_t x0 = c % columns * row.cellWidth, y0 = c / columns * row.cellHeight;
                boxes.push_back({x0, y0, x0 + row.cellWidth, y0 + row.cellHeight, c});
            }
        } else {
            const uint32_t xs[4] = {0, (row.width + 1) / 3, (2 * row.width + 1) / 3, row.width};
            const uint32_t ys[4] = {0, (row.height + 1) / 3, (2 * row.height + 1) / 3, row.height};
            for (uint32_t r = 0; r < 3; ++r)
                for (uint32_t c = 0; c < 3; ++c)
                    boxes.push_back({xs[c], ys[r], xs[c + 1], ys[r + 1], c + 3 * r});
        }
        if (ContentGameUiArtIsFrame(row.fileId)) {
            // A ring of 4 texels; clear inside.
            EXPECT_EQ(px[(dims.y / 2) * dims.x + dims.x / 2] >> 24, 0u) << "clear middle";
            ContentArtExpectNear(px[0], CONTENT_UI_ART_BORDER, "ring", 0, 0);
            ContentArtExpectNear(px[1 * dims.x + 1], ContentGameUiArtColour(row.fileId, 0), "ring", 1, 1);
            continue;
        }
        for (const Box& b : boxes) {
            const uint32_t cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
            ContentArtExpectNear(px[cy * dims.x + cx], ContentGameUiArtColour(row.fileId, b.region), "centre", cx, cy);
            if (b.y1 - b.y0 == 1)  // a texel row: colour edge to edge
                continue;
            // Cells off the compressed texture's 4-texel blocks share blocks
            // with up to four neighbours: only their centres decode exactly.
            if (row.cells && (row.cellWidth % 4 || row.cellHeight % 4))
                continue;
            if (ContentGameUiArtIsGlyph(row.fileId)) {
                // A glyph: clear in a ring of 4 texels, its colour from the fifth in.
                for (uint32_t y : {b.y0, b.y1 - 1})
                    for (uint32_t x : {b.x0, b.x1 - 1})
                        EXPECT_EQ(px[y * dims.x + x] >> 24, 0u) << "clear ring at " << x << "," << y;
                ContentArtExpectNear(px[(b.y0 + 4) * dims.x + b.x0 + 4], ContentGameUiArtColour(row.fileId, b.region),
                                     "inside the ring", b.x0 + 4, b.y0 + 4);
                EXPECT_EQ(px[(b.y0 + 3) * dims.x + cx] >> 24, 0u) << "the ring's inner texel";
                continue;
            }
            for (uint32_t y : {b.y0, b.y1 - 1})
                for (uint32_t x : {b.x0, b.x1 - 1})
                    ContentArtExpectNear(px[y * dims.x + x], CONTENT_UI_ART_BORDER, "border", x, y);
        }
    }
}

TEST(ContentGameUiArtTest, EveryRegionOfEveryFileHasAColourOfItsOwn) {
    uint32_t                   count = 0;
    const ContentGameUiArtRow* rows  = ContentGameUiArtRows(&count);
    std::set<uint32_t>         seen, ids;
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_TRUE(ids.insert(rows[i].fileId).second) << rows[i].fileId;
        const uint32_t regions = rows[i].cells ? rows[i].cells : 9;
        for (uint32_t r = 0; r < regions; ++r) {
            const uint32_t colour = ContentGameUiArtColour(rows[i].fileId, r);
            EXPECT_NE(colour, CONTENT_UI_ART_BORDER);
            EXPECT_TRUE(seen.insert(colour).second) << rows[i].fileId << " region " << r;
        }
    }
    EXPECT_EQ(ContentGameUiArtColour(1, 0), 0u);
}

TEST(ContentGameUiArtTest, FillTexturesShowTheirLeadingEdgeInColumnsOfTheirOwn) {
    uint32_t                       count = 0;
    const ContentGameUiArtFillRow* rows  = ContentGameUiArtFillRows(&count);
    ASSERT_EQ(count, 17u);
    std::set<uint32_t> seen;
    for (uint32_t i = 0; i < count; ++i) {
        const ContentGameUiArtFillRow& row = rows[i];
        SCOPED_TRACE(row.fileId);
        ContentRng   rng(1);
        ContentBytes file;
        ContentWriteGameUiArt(rng, row.fileId, &file);
        EGrFormat                   format;
        Coord2u                     dims;
        const std::vector<uint32_t> px = ContentArtDecode(file, &format, &dims);
        ASSERT_EQ(dims.x, row.width);
        ASSERT_EQ(dims.y, row.height);
        // The edge columns from the bar's a and b: the action skins 180..185,
        // the stat sources column 4, the base and marker column 5.
        const uint32_t lo = std::min(row.edgeStart, row.edgeEnd);
        const uint32_t hi = row.edgeStart == 180 ? 186 : lo + 1;
        for (uint32_t y : {0u, row.height - 1})
            for (uint32_t x = 0; x < row.width; ++x) {
                const uint32_t region = x < lo ? 0 : x < hi ? 1 : 2;
                ContentArtExpectNear(px[y * dims.x + x], ContentGameUiArtColour(row.fileId, region), "column", x, y);
            }
        for (uint32_t r = 0; r < 3; ++r)
            EXPECT_TRUE(seen.insert(ContentGameUiArtColour(row.fileId, r)).second);
    }
}
