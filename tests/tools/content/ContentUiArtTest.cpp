// The interface's art files decode with the engine's texture reader to the
// regions they were painted with: each region's inside in its own colour,
// its one-texel border in the border colour (within the 5-6-5 steps of the
// compressed format).
#include <gtest/gtest.h>

#include <cstdlib>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgAtex.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "content/ContentUiArt.h"

namespace {

void ExpectNear(uint32_t got, uint32_t want, const char* what, uint32_t x, uint32_t y) {
    for (int c = 0; c < 32; c += 8)
        EXPECT_NEAR(int(got >> c & 0xFF), int(want >> c & 0xFF), 8)
            << what << " at " << x << "," << y << std::hex << " got " << got << " want " << want;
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
        EGrFormat format;
        Coord2u   dims;
        uint32_t  levels = 0;
        ASSERT_TRUE(ImgAtexProbe(file.data(), file.size(), &format, &dims, &levels));
        ASSERT_EQ(format, GR_FORMAT_DXT5);  // with alpha
        ASSERT_EQ(dims.x, row.width);
        ASSERT_EQ(dims.y, row.height);
        ImgBits dxt = ImgMemAlloc(format, dims, levels, nullptr);
        ASSERT_TRUE(ImgAtexDecode(file.data(), file.size(), format, dims, levels, dxt, nullptr));
        ImgBits argb = ImgMemAlloc(GR_FORMAT_ARGB_8888, dims, 1, nullptr);
        ImgBltConvert(argb, nullptr, GR_FORMAT_ARGB_8888, nullptr, dxt, nullptr, format, nullptr, dims, 1, 0, nullptr);
        const auto* px = reinterpret_cast<const uint32_t*>(argb[0]);
        if (kind == CONTENT_UI_ART_GAMEPAD_CURSOR) {
            // An arrow to the top left: inside, its edges, and clear beyond
            // its diagonal.
            ExpectNear(px[8 * dims.x + 8], ContentUiArtColour(kind, 0, 0), "inside", 8, 8);
            for (uint32_t x : {0u, 15u, 31u})
                ExpectNear(px[(31 - x) * dims.x + x], CONTENT_UI_ART_BORDER, "edge", x, 31 - x);
            ExpectNear(px[0], CONTENT_UI_ART_BORDER, "tip", 0, 0);
            EXPECT_EQ(px[20 * dims.x + 20] >> 24, 0u);
            EXPECT_EQ(px[31 * dims.x + 31] >> 24, 0u);
            MemFree(dxt);
            MemFree(argb);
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
        MemFree(dxt);
        MemFree(argb);
    }
}
