// Chunk materials drawn on Mesa llvmpipe through the GL ES back end: a quad
// facing the camera with the terrain's vertex layouts, its ground and light
// map made the way the texture task makes them, read back against the
// colour the materials describe (the ground layers by their alpha, lit, then
// towards the shade colour by the light map's alpha, plus the shine).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "TrnCheck.h"
#include "support/ModelGlScene.h"

namespace builtin {
#include "Engine/Map/Terrain/TrnBuiltin.inc"
}

namespace {

constexpr uint32_t kShade565 = 5 << 11 | 5 << 5 | 0;  // (38, 19, 0) darkened from (255, 128, 0)

struct Rgb {
    double r, g, b;
};
Rgb Mix(const Rgb& a, const Rgb& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgb OfArgb(uint32_t c) {
    return {double(c >> 16 & 0xFF), double(c >> 8 & 0xFF), double(c & 0xFF)};
}
Rgb Shade() {
    const uint32_t r = kShade565 >> 11, g = kShade565 >> 5 & 63, b = kShade565 & 31;
    return {double(r << 3 | r >> 2), double(g << 2 | g >> 4), double(b << 3 | b >> 2)};
}

class TrnPixelTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrnTableInit();
        ASSERT_TRUE(scene.Ready());
        t = TerrainCreate(Rect{0, 0, 64 * 96.0f, 64 * 96.0f}, 0);
        ASSERT_TRUE(t);
        TerrainSetRadius(&t->update, 0);
        TerrainUpdate(t, Vec3{1000, 64 * 96.0f - 1000, 0}, Vec3{0, 0, 0}, 0);
        chunk = TrnChunkAt(*t, TrnCoord{0, 0});
        ASSERT_TRUE(chunk);
        // Full light where the light map says so.
        TerrainSetLightConstants(0xFFFFFFFFu, 1.0f, 0xFFFFFFFFu, 1.0f, Vec3{0, 0, 1});
    }
    void TearDown() override {
        for (HGrModel m : models)
            HandleClose(HandleRecOf(m));
        for (HGrMaterial m : materials)
            HandleCloseOpt(HandleRecOf(m));
        for (HGrTexture x : textures)
            HandleClose(HandleRecOf(x));
        TerrainFree(t);
    }

    HGrTexture Keep(HGrTexture x) {
        textures.push_back(x);
        return x;
    }
    // A light map of side x side texels whose left half has light `left`
    // and right half `right`, encoded as the light step does.
    HGrTexture LightMap(uint32_t side, uint8_t left, uint8_t right) {
        std::vector<uint8_t> values(TRN_LIGHT_WORK_BYTES);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                values[y * side + x] = x < side / 2 ? left : right;
        const Coord2u dims{side, side};
        ImgBits       bits = GrImageAlloc(GR_FORMAT_DXT5, &dims, 0, nullptr);
        TerrainLightEncode(values.data(), side, kShade565 * 0x10001u, bits);
        return Keep(GrTextureCreate(bits, GR_FORMAT_DXT5, dims, GrImageCalcLevelCount(&dims),
                                    GR_TEXTURE_TRANSFER_OWNERSHIP));
    }
    // An 8 x 8 ARGB picture of four 4 x 4 quadrants, row-major from the top left.
    HGrTexture Quadrants(const uint32_t argb[4]) {
        std::vector<uint32_t> texels(64);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                texels[y * 8 + x] = argb[(y / 4) * 2 + x / 4];
        const Coord2u dims{8, 8};
        ImgBits       bits = GrImageAlloc(GR_FORMAT_ARGB_8888, &dims, 1, nullptr);
        std::memcpy(bits[0], texels.data(), texels.size() * 4);
        return Keep(GrTextureCreate(bits, GR_FORMAT_ARGB_8888, dims, 1, GR_TEXTURE_TRANSFER_OWNERSHIP));
    }
    // A quad over the whole frame at the camera's window depth. Sets 0 to 2
    // (high detail) point at the centres of the given quadrants; the light
    // map's coordinates run 0 to 1 across the quad.
    HGrModel Quad(bool high, HGrMaterial material, const uint32_t quadrant[3]) {
        struct Vertex {
            float pos[3], normal[3], uv[4][2];
        };
        const float     w = 200, h = w * float(scene.height) / float(scene.width), z = ModelGlScene::kDepth;
        const float     corner[4][2] = {{-w, h}, {w, h}, {-w, -h}, {w, -h}};
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < 4; ++i) {
            Vertex v{};
            v.pos[0] = corner[i][0];
            v.pos[1] = corner[i][1];
            v.pos[2] = z;
            v.normal[2] = -1;
            const float u = float(i % 2), vv = float(i / 2);
            for (uint32_t set = 0; set < 3; ++set) {
                v.uv[set][0] = (quadrant[set] % 2) * 0.5f + 0.25f;
                v.uv[set][1] = (quadrant[set] / 2) * 0.5f + 0.25f;
            }
            v.uv[high ? 3 : 0][0] = u;
            v.uv[high ? 3 : 0][1] = vv;
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
            bytes.insert(bytes.end(), p, p + (high ? 56 : 32));
        }
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        HGrGeoset      geoset     = GrGeosetCreate(4, high ? 0xF05 : 0x105, bytes.data(), 6, indices, 0);
        const HGrGeometry geometry = GrGeometryOf(geoset);
        HGrModel          model    = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        HandleClose(HandleRecOf(geoset));
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
        models.push_back(model);
        return model;
    }
    std::vector<uint32_t> Draw(HGrModel model) {
        GrModelSetFrustum(model);
        return scene.gl.DrawModels(1, &model);
    }
    // The pixel at a quarter of the width from the left or the right edge,
    // half way down: well inside one half of the light map.
    static double Error(const std::vector<uint32_t>& frame, uint32_t width, uint32_t height, bool right,
                        const Rgb& want) {
        const uint32_t x = right ? width * 3 / 4 : width / 4, y = height / 2;
        const Rgb      got = OfArgb(frame[size_t(y) * width + x]);
        return std::max({std::fabs(got.r - want.r), std::fabs(got.g - want.g), std::fabs(got.b - want.b)});
    }

    ModelGlScene             scene;
    CTerrain*                t     = nullptr;
    TerrainChunk*            chunk = nullptr;
    std::vector<HGrModel>    models;
    std::vector<HGrMaterial> materials;
    std::vector<HGrTexture>  textures;
};

// High detail: three atlas layers (opaque base, a half-transparent layer,
// a clear one) under a light map lit on the left and at 100 on the right.
TEST_F(TrnPixelTest, HighDetailPlainMaterial) {
    const uint32_t atlasColors[4] = {0xFF4080C0u, 0x80E02010u, 0x0010F010u, 0xFFFFFFFFu};
    HGrTexture     atlas          = Quadrants(atlasColors);
    HGrTexture     light          = LightMap(256, 255, 100);
    HGrMaterial    m              = TerrainChunkMaterial(t, chunk, true, atlas, light);
    materials.push_back(m);
    ASSERT_TRUE(m);
    const uint32_t        layers[3] = {0, 1, 2};
    std::vector<uint32_t> frame     = Draw(Quad(true, m, layers));
    const double          a1        = double(0x80) / 255;
    const Rgb ground = Mix(OfArgb(atlasColors[0]), OfArgb(atlasColors[1]), a1);  // the clear layer adds nothing
    EXPECT_LE(Error(frame, scene.width, scene.height, false, ground), 6.0);
    EXPECT_LE(Error(frame, scene.width, scene.height, true, Mix(ground, Shade(), 155.0 / 255)), 6.0);
}

// The explicit four-stage pass that devices with programs get at high
// detail when the program material is out of reach draws what the ground
// layers it stands for draw: the three atlas layers by their alpha, times
// the vertex colour (no light map; white here).
TEST_F(TrnPixelTest, PassMaterialDrawsAsTheGroundLayers) {
    const uint32_t atlasColors[4] = {0xFF4080C0u, 0x80E02010u, 0x4010F010u, 0xFFFFFFFFu};
    HGrTexture     atlas          = Quadrants(atlasColors);
    HGrMaterial    pass           = TerrainPassMaterial(&t->textures, atlas);
    materials.push_back(pass);
    const uint32_t   flag = t->textures.layerFlags + 0x62;  // times the vertex colour
    const HGrTexture three[3] = {atlas, atlas, atlas};
    const uint32_t   ops[3] = {0, 7, 7}, flags[3] = {flag, flag, flag};
    const int32_t    coords[3] = {0, 1, 2}, transforms[3] = {-1, -1, -1};
    HGrMaterial      layers = GrMaterialCreate(3, three, ops, flags, coords, transforms, 0, GR_SORT_DEFAULT);
    materials.push_back(layers);
    ASSERT_TRUE(pass && layers);
    EXPECT_TRUE(GrDeviceValidateMaterial(scene.device, pass));
    // A white light straight onto the quad: a vertex colour of white.
    const ColorArgb white = 0xFFFFFFFF;
    HGrLight        sun   = GrLightCreate(GR_LIGHT_DIRECTIONAL, &white, 1);
    const Vec3      down{0, 0, 1};
    GrLightSetDirection(sun, &down, false);
    const uint32_t        quadrants[3] = {0, 1, 2};
    std::vector<uint32_t> a = Draw(Quad(true, pass, quadrants)), b = Draw(Quad(true, layers, quadrants));
    GrLightClose(sun);
    const double a1 = double(0x80) / 255, a2 = double(0x40) / 255;
    const Rgb    ground = Mix(Mix(OfArgb(atlasColors[0]), OfArgb(atlasColors[1]), a1), OfArgb(atlasColors[2]), a2);
    for (bool right : {false, true}) {
        const uint32_t x = right ? scene.width * 3 / 4 : scene.width / 4, y = scene.height / 2;
        EXPECT_LE(Error(a, scene.width, scene.height, right, OfArgb(b[size_t(y) * scene.width + x])), 2.0) << right;
        EXPECT_LE(Error(a, scene.width, scene.height, right, ground), 6.0) << right;
    }
}

// Low detail: the blended ground under the light map; the alternative data
// set draws the same without the light constant, which is 1 here.
TEST_F(TrnPixelTest, LowDetailPlainMaterial) {
    for (uint32_t alt : {0u, 1u}) {
        SCOPED_TRACE(alt);
        t->textures.altMaterials = alt;
        HGrTexture  ground = Keep(GrBuildColorTexture(0xFF60A030u));
        HGrTexture  light  = LightMap(128, 200, 0);
        HGrMaterial m      = TerrainChunkMaterial(t, chunk, false, ground, light);
        materials.push_back(m);
        ASSERT_TRUE(m);
        const uint32_t        none[3] = {0, 0, 0};
        std::vector<uint32_t> frame   = Draw(Quad(false, m, none));
        const Rgb             g       = OfArgb(0xFF60A030u);
        EXPECT_LE(Error(frame, scene.width, scene.height, false, Mix(g, Shade(), 55.0 / 255)), 6.0);
        EXPECT_LE(Error(frame, scene.width, scene.height, true, Shade()), 6.0);
    }
}

// The shine data: the reflected environment (a uniform cube) times the shine
// texture and the strength, added to the lit ground before the shade.
TEST_F(TrnPixelTest, ShineMaterial) {
    TerrainTexturesSetShine(t, nullptr, 0.5f, 1, 1, 100);
    const uint32_t    atlasColors[4] = {0xFF204060u, 0x00000000u, 0x00000000u, 0xFFFFFFFFu};
    HGrTexture        atlas          = Quadrants(atlasColors);
    HGrTexture        light          = LightMap(256, 255, 0);
    HGrTexture        shine          = Keep(GrBuildColorTexture(0xFF808080u));
    const uint32_t    envColor       = 0xFF60C0A0u;
    HGrTextureCube    cube           = GrBuildColorTextureCube(&envColor, 0);
    HGrTexture        env            = reinterpret_cast<HGrTexture>(cube);
    textures.push_back(env);
    const HGrTexture  six[6] = {atlas, atlas, atlas, light, shine, env};
    HGrMaterial m = GrMaterialCreateFromData(sizeof(builtin::kTrnHighShine), builtin::kTrnHighShine, 6, six, 0,
                                             nullptr, 0);
    materials.push_back(m);
    ASSERT_TRUE(m);
    const uint32_t        layers[3] = {0, 1, 2};
    std::vector<uint32_t> frame     = Draw(Quad(true, m, layers));
    const Rgb             base      = OfArgb(atlasColors[0]);
    const Rgb             e         = OfArgb(envColor);
    const double          s         = double(0x80) / 255 * 0.5;
    const Rgb             lit       = {std::min(255.0, base.r + e.r * s), std::min(255.0, base.g + e.g * s),
                                       std::min(255.0, base.b + e.b * s)};
    EXPECT_LE(Error(frame, scene.width, scene.height, false, lit), 6.0);
    EXPECT_LE(Error(frame, scene.width, scene.height, true, Shade()), 6.0);
}

}  // namespace
