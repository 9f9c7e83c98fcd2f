// Textures through the graphics core on the GL ES back end, headless on
// llvmpipe: a content-set texture file loaded with GrTextureCreateFromFile
// and a rectangle of a texture sheet filled from it, each drawn on a quad
// that puts one pixel on one texel, against libsquish's decode of the
// blocks the content writer stored in the file: random DXT3 blocks, every
// level stored plainly (the set's own texture files pack their blocks in
// chunks that only the engine's reader takes apart).
#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "content/ContentTerrainTile.h"
#include "support/GrGlDevice.h"

namespace {

constexpr uint32_t kClear = 0xFF000000;
// llvmpipe's DXT colour interpolation against libsquish's.
constexpr int kTolerance = 3;

// Each level's texels as libsquish decodes them: RGBA bytes, rows from the top.
struct Decoded {
    uint32_t                          width = 0, height = 0;
    std::vector<std::vector<uint8_t>> levels;
    uint8_t Channel(uint32_t level, uint32_t x, uint32_t y, int k) const {
        const uint32_t w = std::max(width >> level, 1u);
        return levels[level][(size_t(y) * w + x) * 4 + k];
    }
};

// The image's levels decoded block by block.
Decoded DecodeDxt3(const ContentTileImage& image) {
    Decoded d;
    d.width  = image.width;
    d.height = image.height;
    for (uint32_t level = 0; level < image.levels.size(); ++level) {
        const uint32_t w = std::max(d.width >> level, 1u), h = std::max(d.height >> level, 1u);
        const uint32_t across = (w + 3) / 4, down = (h + 3) / 4;
        std::vector<uint8_t> texels(size_t(w) * h * 4);
        for (uint32_t i = 0; i < across * down; ++i) {
            uint8_t rgba[64];
            squish::Decompress(rgba, &image.levels[level][size_t(i) * 16], squish::kDxt3);
            for (uint32_t t = 0; t < 16; ++t) {
                const uint32_t x = (i % across) * 4 + t % 4, y = (i / across) * 4 + t / 4;
                if (x < w && y < h)
                    std::copy_n(rgba + 4 * t, 4, texels.begin() + long((size_t(y) * w + x) * 4));
            }
        }
        d.levels.push_back(std::move(texels));
    }
    return d;
}

// Puts a colour half in four-colour order (first endpoint above the second)
// with the same four colours, as a DXT3 encoder writes it: the core reads a
// block of the other order in three-colour mode for every format, where
// libsquish and the GPUs read DXT3 in four colours.
void FourColours(uint8_t* half) {
    uint16_t e0 = uint16_t(half[0] | half[1] << 8), e1 = uint16_t(half[2] | half[3] << 8);
    if (e0 > e1)
        return;
    if (e0 == e1) {
        // One colour in every entry: any other second endpoint below it keeps indices 0 and 1 right.
        if (e0 == 0)
            e0 = 1;
        else
            e1 = uint16_t(e0 - 1);
        for (int i = 4; i < 8; ++i)
            half[i] = 0;  // every texel the first endpoint
    } else {
        std::swap(e0, e1);
        for (int i = 4; i < 8; ++i)
            half[i] ^= 0x55;  // 0 and 1 exchange, 2 and 3 exchange
    }
    half[0] = uint8_t(e0), half[1] = uint8_t(e0 >> 8), half[2] = uint8_t(e1), half[3] = uint8_t(e1 >> 8);
}

class GrTexGlTest : public ::testing::Test {
protected:
    static constexpr uint32_t W = 128, H = 64;

    void SetUp() override {
        ASSERT_TRUE(gl.Open(W, H));
        // One unit is one pixel: x right and y up from the frame's centre.
        GrTransResetStacks();
        const Rect window = {-float(W) / 2, -float(H) / 2, float(W) / 2, float(H) / 2};
        GrTransOrtho(GR_TRANSFORM_PROJECTION, &window, 100);
    }
    void TearDown() override {
        for (HGrModel m : models)
            GrModelClose(m);
        for (HGrMaterial m : materials)
            HandleClose(HandleRecOf(m));
        for (HGrTexture t : textures)
            HandleClose(HandleRecOf(t));
        GrTransResetStacks();
        gl.Close();
    }

    // A quad of w x h pixels with its top-left corner at pixel (x, row),
    // texture coordinates uv (u0, v0, u1, v1) from its top-left corner to
    // its bottom-right, showing the texture alone.
    HGrModel Quad(HGrTexture texture, float x, float row, float w, float h, Rect uv = {0, 0, 1, 1}) {
        const uint32_t op = 0, texFlags = 0;
        materials.push_back(GrMaterialCreate(1, &texture, &op, &texFlags, nullptr, nullptr, 0, GR_SORT_DEFAULT));
        const float x0 = x - float(W) / 2, x1 = x0 + w, y0 = float(H) / 2 - row, y1 = y0 - h;
        const float v[4][5] = {{x0, y0, 50, uv.x0, uv.y0},
                               {x1, y0, 50, uv.x1, uv.y0},
                               {x0, y1, 50, uv.x0, uv.y1},
                               {x1, y1, 50, uv.x1, uv.y1}};
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        HGrGeoset      geoset     = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), v, 6, indices, 0);
        const HGrGeometry geometry = GrGeometryOf(geoset);
        HGrModel          model    = GrModelCreate(1, &geometry, &materials.back(), nullptr, nullptr);
        HandleClose(HandleRecOf(geoset));
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
        GrModelSetFrustum(model);
        models.push_back(model);
        return model;
    }
    // Frames until two in a row agree (files load and modifications run
    // over a few frames); the last one.
    std::vector<uint32_t> Settled(const std::vector<HGrModel>& drawn) {
        std::vector<uint32_t> last = gl.DrawModels(uint32_t(drawn.size()), drawn.data(), kClear);
        for (int i = 0; i < 30; ++i) {
            std::vector<uint32_t> next = gl.DrawModels(uint32_t(drawn.size()), drawn.data(), kClear);
            if (next == last)
                return next;
            last.swap(next);
        }
        return last;
    }
    // Pixels of the w x h area at (x, row) that differ from the level's
    // texels (texel (x0 + i, y0 + j) at pixel (x + i, row + j)) by more
    // than the tolerance in a colour channel.
    uint32_t Wrong(const std::vector<uint32_t>& frame, const Decoded& d, uint32_t level, uint32_t x, uint32_t row,
                   uint32_t w, uint32_t h, uint32_t x0 = 0, uint32_t y0 = 0) {
        uint32_t wrong = 0;
        for (uint32_t j = 0; j < h; ++j)
            for (uint32_t i = 0; i < w; ++i) {
                const uint32_t got = gl.At(frame, x + i, row + j);
                for (int k = 0; k < 3; ++k) {
                    const int want = d.Channel(level, x0 + i, y0 + j, k);
                    const int have = int(got >> (16 - 8 * k) & 0xFF);
                    if (std::abs(want - have) > kTolerance) {
                        if (++wrong <= 3)
                            ADD_FAILURE() << "level " << level << " texel (" << x0 + i << ", " << y0 + j
                                          << ") channel " << k << ": " << have << ", libsquish " << want;
                        break;
                    }
                }
            }
        return wrong;
    }

    // A 128 x 64 texture file of eight levels; libsquish's decode of its blocks.
    Decoded SkyFile() {
        ContentRng       rng(7);
        ContentTileImage image;
        ContentTilePaint(rng, W, H, 8, &image);
        for (std::vector<uint8_t>& level : image.levels)
            for (size_t at = 0; at < level.size(); at += 16)
                FourColours(&level[at + 8]);
        ContentBytes bytes;
        ContentWriteAttxTile(image, &bytes, "DXT3");
        std::copy_n("ATEX", 4, bytes.begin());
        std::ofstream(folder / "sky.atex", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return DecodeDxt3(image);
    }

    GrGlDevice               gl;
    TempFolder               folder;
    std::vector<HGrModel>    models;
    std::vector<HGrMaterial> materials;
    std::vector<HGrTexture>  textures;
};

// The whole top level on the whole frame, then level 1 on a quad of half
// the size: exactly two texels to a pixel, so the sampler takes level 1.
TEST_F(GrTexGlTest, AFileTexturesLevelsAreLibsquishsTexels) {
    const Decoded sky = SkyFile();
    ASSERT_EQ(sky.width, W);
    ASSERT_EQ(sky.height, H);
    ASSERT_GE(sky.levels.size(), 2u);
    HGrTexture texture = GrTextureCreateFromFile(folder.PathW("sky.atex").c_str(), 0);
    ASSERT_NE(texture, nullptr);
    textures.push_back(texture);
    std::vector<uint32_t> frame = Settled({Quad(texture, 0, 0, W, H)});
    EXPECT_EQ(Wrong(frame, sky, 0, 0, 0, W, H), 0u);

    frame = Settled({Quad(texture, 32, 16, W / 2, H / 2)});
    EXPECT_EQ(Wrong(frame, sky, 1, 32, 16, W / 2, H / 2), 0u);
    // Around it, nothing.
    EXPECT_EQ(gl.At(frame, 31, 15), kClear);
    EXPECT_EQ(gl.At(frame, 96, 48), kClear);
}

// A 64 x 32 rectangle of a sheet gets the file drawn into it (the sheet a
// render target, the viewport its rectangle: rows from the top in the
// texture, y upward in the viewport); a quad drawn with the rectangle's
// texture coordinates on the sheet shows the file and nothing of the sheet's
// other rectangle.
TEST_F(GrTexGlTest, ASheetRectangleShowsTheFileDrawnIntoIt) {
    const Decoded sky = SkyFile();
    HGrTexture    file = GrTextureCreateFromFile(folder.PathW("sky.atex").c_str(), 0);
    ASSERT_NE(file, nullptr);
    textures.push_back(file);
    HGrTextureSheet sheet = GrTextureSheetCreate({128, 128});
    ASSERT_NE(sheet, nullptr);
    ImgRect    first, second;
    HGrTexture other = GrTextureSheetAlloc(sheet, {64, 32}, &first);
    HGrTexture cell  = GrTextureSheetAlloc(sheet, {64, 32}, &second);
    ASSERT_TRUE(other && cell);
    textures.push_back(other);
    textures.push_back(cell);
    EXPECT_FALSE(first.x0 == second.x0 && first.y0 == second.y0);
    // The file loaded before it is drawn into the sheet.
    HGrModel whole = Quad(file, 0, 0, W, H);
    Settled({whole});
    for (HGrTexture region : {other, cell}) {
        const ImgRect& r = region == cell ? second : first;
        const uint32_t paint = region == cell ? 0 : 0xFF00FF00;
        ASSERT_TRUE(GrDeviceFlush(gl.device));
        GrDeviceSetRenderTarget(gl.device, region, true, nullptr);
        GrDeviceSetViewport(gl.device, Rect{r.x0 / 128.0f, 1 - r.y1 / 128.0f, r.x1 / 128.0f, 1 - r.y0 / 128.0f});
        GrDeviceClear(gl.device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &kClear);
        if (paint)
            GrDeviceClear(gl.device, DDI_CLEAR_COLOR, &paint);
        else
            GrDeviceDrawModels(gl.device, 1, &whole, 0);
        ASSERT_TRUE(GrDeviceFlush(gl.device));
        GrDeviceSetRenderTarget(gl.device, nullptr, true, nullptr);
        GrDeviceSetViewport(gl.device, Rect{0, 0, 1, 1});
    }
    const Rect            uv    = {second.x0 / 128.0f, second.y0 / 128.0f, second.x1 / 128.0f, second.y1 / 128.0f};
    const HGrModel        shown = Quad(cell, 32, 16, 64, 32, uv);
    std::vector<uint32_t> frame = gl.DrawModels(1, &shown, kClear);
    GrGlDevice::Box       box   = gl.Covered(frame, kClear);
    EXPECT_EQ(box.x0, 32);
    EXPECT_EQ(box.y0, 16);
    EXPECT_EQ(box.x1, 95);
    EXPECT_EQ(box.y1, 47);
    // Drawn at half size, the quad took level 1; the other rectangle's green never shows.
    EXPECT_EQ(Wrong(frame, sky, 1, 32, 16, 64, 32), 0u);
    HandleClose(HandleRecOf(sheet));
}

}  // namespace
