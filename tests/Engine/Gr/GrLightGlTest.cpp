// Lights through the graphics core on the GL ES back end, headless on
// llvmpipe: forty lit, textured quads in a light zone, each with an omni
// light of its own on its axis (filed in the zone's partition), under a
// directional light of the default zone. Forty-one lights are more than a
// batch's 32 slots, so the core splits the draw. Each quad's centre pixel is
// compared with the lighting computed here: per vertex, the second colours
// of the lights that reach the quad (ambient), N.L times the directional
// colour, and for the omni light N.L times (range / 32) / distance times its
// colour inside its range; clamped, times the texel. The omni light sits on
// the quad's axis, so all four vertices get the same light and the quad is
// flat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "support/GrGlDevice.h"

namespace {

constexpr uint32_t kLightWidth = 256, kLightHeight = 160, kCols = 8, kRows = 5;
constexpr float    kUnit = 4;                        // world units to a pixel
constexpr float    kSpacing = 128, kHalfW = 32, kHalfH = 24;  // the grid and each quad
constexpr float    kQuadZ = 50;
constexpr uint32_t kTexel = 0xFFE0C0A0, kLightClear = 0xFF000000;
constexpr uint32_t kLitLayer = 0x22;  // times the vertex colour, which lighting gives
// Vertex lighting in floats, the product with the texel and the 8-bit frame.
constexpr int kTolerance = 2;

struct Rgb {
    double c[3];
};
Rgb Channels(uint32_t argb, double intensity) {
    return {{(argb >> 16 & 0xFF) / 255.0 * intensity, (argb >> 8 & 0xFF) / 255.0 * intensity,
             (argb & 0xFF) / 255.0 * intensity}};
}

// Counts the draw batches and light uploads the core hands the back end.
struct Tap {
    static inline DdiProc  next;
    static inline uint32_t batches = 0, lightUploads = 0;
    static uint32_t Proc(uint32_t device, uint32_t bytes, const void* stream) {
        const uint8_t* at = static_cast<const uint8_t*>(stream);
        for (uint32_t left = bytes; left;) {
            const auto* cmd     = reinterpret_cast<const DdiCommand*>(at);
            uint32_t    advance = DdiRecordAdvance(cmd, left);
            batches += cmd->type == DDI_CMD_DRAW_BATCH;
            lightUploads += cmd->type == DDI_CMD_SET_LIGHT;
            at += advance;
            left -= advance;
        }
        return next(device, bytes, stream);
    }
};

struct OmniLight {
    Vec3     at;
    float    range;
    uint32_t color, second;
    float    intensity;
};

class GrLightGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl.Open(kLightWidth, kLightHeight));
        GrTransResetStacks();
        const float hw = float(kLightWidth) * kUnit / 2, hh = float(kLightHeight) * kUnit / 2;
        const Rect  window = {-hw, -hh, hw, hh};
        GrTransOrtho(GR_TRANSFORM_PROJECTION, &window, 100);
        Tap::next    = GrDeviceSetDdiProc(GR_INTERFACE_GLES, Tap::Proc);
        Tap::batches = Tap::lightUploads = 0;
    }
    void TearDown() override {
        if (Tap::next)
            GrDeviceSetDdiProc(GR_INTERFACE_GLES, Tap::next);
        Tap::next = nullptr;
        for (HGrModel m : models)
            GrModelClose(m);
        for (HGrLight l : lights)
            GrLightClose(l);
        if (zone)
            GrLightZoneClose(zone);
        if (material)
            HandleClose(HandleRecOf(material));
        GrLightZoneResetCurrent();
        GrTransResetStacks();
        gl.Close();
    }

    // The centre of grid cell i in world units (x right, y up).
    static Vec3 Centre(uint32_t i) {
        return {(float(i % kCols) - (kCols - 1) / 2.0f) * kSpacing, ((kRows - 1) / 2.0f - float(i / kCols)) * kSpacing,
                kQuadZ};
    }
    // A quad facing the camera (normal -z) about the centre, on a 4 x 4 texture of one colour.
    HGrModel Quad(Vec3 c) {
        if (!material) {
            Coord2u dims = {4, 4};
            ImgBits bits = ImgMemAlloc(GR_FORMAT_ARGB_8888, dims, 1, nullptr);
            std::fill_n(reinterpret_cast<uint32_t*>(bits[0]), 16, kTexel);
            HGrTexture     texture = GrTextureCreate(bits, GR_FORMAT_ARGB_8888, dims, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
            const uint32_t op = 0, flags = kLitLayer;
            material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, GR_SORT_DEFAULT);
            HandleClose(HandleRecOf(texture));
        }
        const float corner[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        float       v[4][8];
        for (int k = 0; k < 4; ++k) {
            const float x = c.x + corner[k][0] * kHalfW, y = c.y + corner[k][1] * kHalfH;
            const float vertex[8] = {x, y, c.z, 0, 0, -1, (corner[k][0] + 1) / 2, (1 - corner[k][1]) / 2};
            std::memcpy(v[k], vertex, sizeof(vertex));
        }
        const uint16_t    indices[6] = {0, 1, 2, 2, 1, 3};
        HGrGeoset         geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1), v, 6,
                                                  indices, 0);
        const HGrGeometry geometry = GrGeometryOf(geoset);
        HGrModel          model    = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        HandleClose(HandleRecOf(geoset));
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
        GrModelSetFrustum(model);
        models.push_back(model);
        return model;
    }
    uint32_t CentrePixel(const std::vector<uint32_t>& frame, Vec3 c) const {
        const uint32_t x = uint32_t(c.x / kUnit + kLightWidth / 2.0f), row = uint32_t(kLightHeight / 2.0f - c.y / kUnit);
        return gl.At(frame, x, row);
    }

    GrGlDevice            gl;
    HGrMaterial           material = nullptr;
    HGrLightZone          zone     = nullptr;
    std::vector<HGrModel> models;
    std::vector<HGrLight> lights;
};

TEST_F(GrLightGlTest, FortyOmniLightsAndTheSunLightTheirQuadsInSeveralBatches) {
    // The sun: travelling into the screen and a little right and up.
    const uint32_t sunColor = 0xFF6080A0, sunSecond = 0xFF182028;
    const float    sunIntensity = 0.8f;
    Vec3           sunDir       = {0.3f, 0.2f, 1};
    const ColorArgb sunArgb = sunColor, sunSecondArgb = sunSecond;
    HGrLight        sun     = GrLightCreate(GR_LIGHT_DIRECTIONAL, &sunArgb, sunIntensity);
    GrLightSetSecondColor(sun, &sunSecondArgb, 1);
    GrLightSetDirection(sun, &sunDir, false);
    lights.push_back(sun);
    const double norm  = std::sqrt(0.09 + 0.04 + 1.0);
    const double nDotL = 1.0 / norm;  // -(n . dir) with n = (0, 0, -1)

    // The zone's omni lights, filed in its partition.
    zone = GrLightZoneCreate(0);
    GrLightZoneSetPartition(zone, PartitionRect{-768, -768, 768, 768}, 2);
    std::vector<OmniLight> omni;
    for (uint32_t i = 0; i < kCols * kRows; ++i) {
        const Vec3 c = Centre(i);
        OmniLight  o;
        o.at        = {c.x, c.y, c.z - (10 + float(i % 5) * 4)};
        o.range     = 50 + float(i % 4) * 4;  // reaches the corners, not the neighbours
        o.color     = 0xFF000000 | (40 + 5 * i) << 16 | (200 - 3 * i) << 8 | (100 + (i % 7) * 20);
        o.second    = 0xFF000000 | (i % 3) * 0x101010;
        o.intensity = 6 + float(i % 3) * 4;  // enough to show at this distance
        omni.push_back(o);
        const ColorArgb color = o.color, second = o.second;
        HGrLight        light = GrLightCreateInZone(zone, GR_LIGHT_OMNI, &color, o.intensity);
        GrLightSetSecondColor(light, &second, 1);
        GrLightSetPosition(light, &o.at, false);
        GrLightSetRange(light, 0, o.range);
        lights.push_back(light);
    }
    for (uint32_t i = 0; i < kCols * kRows; ++i)
        Quad(Centre(i));
    GrModelsSetLightZone(uint32_t(models.size()), models.data(), zone);

    std::vector<uint32_t> frame = gl.DrawModels(uint32_t(models.size()), models.data(), kLightClear);
    EXPECT_GE(Tap::batches, 2u) << "41 lights do not fit one batch's 32 slots";
    EXPECT_EQ(Tap::lightUploads, 41u);

    const Rgb texel = Channels(kTexel, 1), sunRgb = Channels(sunColor, sunIntensity), sunAmb = Channels(sunSecond, 1);
    uint32_t  wrong = 0;
    for (uint32_t i = 0; i < kCols * kRows; ++i) {
        const Vec3       c = Centre(i);
        const OmniLight& o = omni[i];
        // Every corner is as far from the light, straight in front of it.
        const double dx = kHalfW, dy = kHalfH, dz = c.z - o.at.z;
        const double dist = std::sqrt(dx * dx + dy * dy + dz * dz);
        ASSERT_LT(dist, o.range) << i;
        const double point = dz / dist * (o.range / 32.0) / dist;
        const Rgb    col = Channels(o.color, o.intensity), amb = Channels(o.second, 1);
        const uint32_t got = CentrePixel(frame, c);
        for (int k = 0; k < 3; ++k) {
            const double lit  = std::clamp(sunAmb.c[k] + amb.c[k] + nDotL * sunRgb.c[k] + point * col.c[k], 0.0, 1.0);
            const int    want = int(std::lround(lit * texel.c[k] * 255));
            const int    have = int(got >> (16 - 8 * k) & 0xFF);
            if (std::abs(have - want) > kTolerance && ++wrong <= 5)
                ADD_FAILURE() << "quad " << i << " channel " << k << ": " << have << ", computed " << want;
        }
    }
    EXPECT_EQ(wrong, 0u);
    // Between the quads, nothing.
    EXPECT_EQ(CentrePixel(frame, {Centre(0).x + kSpacing / 2, Centre(0).y, 0}), kLightClear);
}

}  // namespace
