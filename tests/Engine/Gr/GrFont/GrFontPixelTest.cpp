// Text models drawn through the whole graphics core on the GL ES back end,
// headless on llvmpipe, and read back: each pixel is the text's sheet as the
// back end samples it (bilinear, texel centres moved half a texel, as the
// text material's stage asks) blended over the clear colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Engine/Gr/Fnt/FntBand.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFont/GrFont.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/NullDdi.h"
#include "support/GrGlDevice.h"

namespace {

constexpr uint32_t kWidth = 128, kHeight = 64, kSheet = 256;

// The frame's colour channel c (0 blue .. 2 red) at pixel centre (x, y)
// (y upward, in window units) that the quad of the band shows.
struct Expected {
    FntVertex             topLeft, bottomRight;
    std::vector<uint32_t> sheet;  // ARGB 8888

    double Texel(int x, int y, int c) const {
        x = std::clamp(x, 0, int(kSheet) - 1);
        y = std::clamp(y, 0, int(kSheet) - 1);
        return double((sheet[size_t(y) * kSheet + x] >> (8 * c)) & 0xFF);
    }
    // Bilinear at texel coordinates (u, v) in texels, centres at +0.5.
    double Sample(double u, double v, int c) const {
        u -= 0.5;
        v -= 0.5;
        const int    iu = int(std::floor(u)), iv = int(std::floor(v));
        const double fu = u - iu, fv = v - iv;
        return (Texel(iu, iv, c) * (1 - fu) + Texel(iu + 1, iv, c) * fu) * (1 - fv) +
               (Texel(iu, iv + 1, c) * (1 - fu) + Texel(iu + 1, iv + 1, c) * fu) * fv;
    }
    // The channel over the clear colour; false outside the quad.
    bool Pixel(double x, double y, uint32_t clear, int c, int* out) const {
        const FntVertex &a = topLeft, &b = bottomRight;
        if (x < a.x || x >= b.x || y < b.y || y >= a.y)
            return false;
        // The stage's texel-centre rule moves the coordinate back half a texel.
        const double u     = (a.u + (x - a.x) / (b.x - a.x) * (b.u - a.u)) * kSheet - 0.5;
        const double v     = (a.v + (a.y - y) / (a.y - b.y) * (b.v - a.v)) * kSheet - 0.5;
        const double alpha = Sample(u, v, 3) / 255;
        const double dst   = double((clear >> (8 * c)) & 0xFF);
        *out               = int(std::lround(Sample(u, v, c) * alpha + dst * (1 - alpha)));
        return true;
    }
};

Expected ReadQuad(HGrModel model, uint32_t submodel, uint32_t quad) {
    const GrSubmodel& s        = IGrModelFromHandle(model)->m_submodel[submodel];
    uint32_t          count    = 0, fvf = 0;
    const void*       vertices = nullptr;
    GrGeosetDdiGetVertices(s.geosetId, &count, &vertices, &fvf);
    EXPECT_LT(quad * 4 + 3, count);
    const auto*        v = static_cast<const FntVertex*>(vertices) + quad * 4;
    GrMaterialDrawInfo info{};
    IGrMaterialGetDrawInfo(s.material, &info);
    const uint32_t* ids = nullptr;
    GrMaterialDdiGetTextures(info.textureSetId, &count, &ids);
    Expected e{v[0], v[3], std::vector<uint32_t>(kSheet * kSheet)};
    DdiTextureBlt(ids[0], e.sheet.data(), GR_FORMAT_ARGB_8888, kSheet * 4, 0);
    return e;
}

TEST(GrFontPixel, TextOnLlvmpipeIsItsSheetOverTheClearColour) {
    GrGlDevice gl(kWidth, kHeight);
    ASSERT_TRUE(gl.Ready());
    // Window units: x right, y up from the bottom left corner; the text one unit deep.
    GrTransResetStacks();
    const Rect window = {0, 0, float(kWidth), float(kHeight)};
    GrTransOrtho(GR_TRANSFORM_PROJECTION, &window, 100);
    const Vec3 back = {0, 0, 1};
    GrTransTranslate(GR_TRANSFORM_VIEW, &back);

    HGrFont font = GrFontCreateBuiltin();
    struct Case {
        const char16_t* text;
        float           x, y;
        ColorArgb       color;
        uint32_t        flags;
    } cases[] = {
        {u"Hi!", 8, 20, 0xFFFFFFFF, 0},
        {u"Ag_q", 30, 9, 0xC0E08020, GR_FONT_SHADOW | GR_FONT_HOTKEY},
    };
    const uint32_t clear = 0xFF204060;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags);
        const float pos[2] = {c.x, c.y};
        HGrModel    model  = GrFontBuildModel(font, c.text, uint32_t(std::char_traits<char16_t>::length(c.text)), 21,
                                              pos, &window, c.color, c.flags);
        GrModelSetFrustum(model);
        const std::vector<uint32_t> frame = gl.DrawModels(1, &model, clear);

        const Expected e       = ReadQuad(model, 0, 0);
        uint32_t       inked   = 0;
        int            worst   = 0;
        for (uint32_t row = 0; row < kHeight; ++row)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint32_t got = frame[row * kWidth + x];
                inked += got != clear;
                for (int ch = 0; ch < 3; ++ch) {
                    int want = int((clear >> (8 * ch)) & 0xFF);
                    e.Pixel(x + 0.5, kHeight - row - 0.5, clear, ch, &want);
                    worst = std::max(worst, std::abs(want - int((got >> (8 * ch)) & 0xFF)));
                }
            }
        EXPECT_LE(worst, 1);
        EXPECT_GT(inked, 100u);
        GrModelClose(model);
    }
    GrFontClose(font);
}

}  // namespace
