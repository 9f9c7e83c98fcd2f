// The interface's art files decode with the engine's texture reader to the
// regions they were painted with: each region's inside in its own colour,
// its one-texel border in the border colour (within the 5-6-5 steps of the
// compressed format).
#include <gtest/gtest.h>

#include <cstdlib>

#include "ContentArtDecode.h"
#include "content/ContentUiArt.h"

namespace {

void ExpectNear(uint32_t got, uint32_t want, const char* what, uint32_t x, uint32_t y) {
    ContentArtExpectNear(got, want, what, x, y);
}

}  // namespace

TEST(ContentUiArtTest, RegionsDecodeToTheirColoursInsideTheirBorders) {
    for (uint32_t k = 0; k < CONTENT_UI_ART_KINDS; ++k) {
        SCOPED_TRACE(k);
        const auto             kind = ContentUiArtKind(k);
        const ContentUiArtRow& row  = ContentUiArtGet(kind);
        ContentRng             rng(1);
        ContentBytes           file;
        ContentWriteUiArt(rng, k, &file);
        EGrFormat                   format;
        Coord2u                     dims;
        const std::vector<uint32_t> px = ContentArtDecode(file, &format, &dims);
        ASSERT_FALSE(px.empty());
        ASSERT_EQ(format, GR_FORMAT_DXT5);  // with alpha
        ASSERT_EQ(dims.x, row.width);
        ASSERT_EQ(dims.y, row.height);
        if (kind >= CONTENT_UI_ART_CURSOR_0 && kind <= CONTENT_UI_ART_CURSOR_5) {
            // One colour each, its channels 0 or 255, so that every texel
            // decodes exactly, the clear ones too; the hot spot is painted.
            for (uint32_t i = 0; i < dims.x * dims.y; ++i)
                ASSERT_EQ(px[i], ContentUiArtTexel(kind, i % dims.x, i / dims.x)) << i;
            uint32_t                   count = 0;
            const ContentCursorArtRow& c     = ContentCursorArtRows(&count)[k - CONTENT_UI_ART_CURSOR_0];
            EXPECT_EQ(px[c.hotY * dims.x + c.hotX] >> 24, 0xFFu);
            continue;
        }
        if (kind == CONTENT_UI_ART_GAMEPAD_CURSOR) {
            // An arrow to the top left: inside, its edges, and clear beyond
            // its diagonal.
            ExpectNear(px[8 * dims.x + 8], ContentUiArtColour(kind, 0, 0), "inside", 8, 8);
            for (uint32_t x : {0u, 15u, 31u})
                ExpectNear(px[(31 - x) * dims.x + x], CONTENT_UI_ART_BORDER, "edge", x, 31 - x);
            ExpectNear(px[0], CONTENT_UI_ART_BORDER, "tip", 0, 0);
            EXPECT_EQ(px[20 * dims.x + 20] >> 24, 0u);
            EXPECT_EQ(px[31 * dims.x + 31] >> 24, 0u);
            continue;
        }
        // Every region: its centre, and its four corners on the border.
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t c = 0; c < 4; ++c) {
                const uint32_t x0 = row.columns[c], x1 = c < 3 ? row.columns[c + 1] : row.width;
                const uint32_t y0 = row.rows[r], y1 = row.rows[r + 1];
                if (x1 <= x0 || y1 <= y0 || (c == 3 && kind == CONTENT_UI_ART_SLICED))
                    continue;
                const uint32_t cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
                ExpectNear(px[cy * dims.x + cx], ContentUiArtColour(kind, c, r), "centre", cx, cy);
                ExpectNear(px[cy * dims.x + cx], ContentUiArtTexel(kind, cx, cy), "painted", cx, cy);
                for (uint32_t y : {y0, y1 - 1})
                    for (uint32_t x : {x0, x1 - 1})
                        ExpectNear(px[y * dims.x + x], CONTENT_UI_ART_BORDER, "border", x, y);
            }
    }
}
