// Effects through the graphics core on the GL ES back end, headless on
// llvmpipe: a particle cloud and a lightning ribbon, each the geometry of a
// model drawn opaque with its vertex colour (a white texture times the
// colour). The triangles the effect itself writes (GrEffectDraw, as a back
// end asks for them) are projected here: pixels well inside a triangle show
// its colour, pixels well away from every triangle the clear colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "support/GrEffectDraw.h"
#include "support/GrGlDevice.h"

namespace {

constexpr uint32_t kEffectWidth = 160, kEffectHeight = 120, kEffectClear = 0xFF000000;
constexpr float    kUnit = 0.25f;  // world units to a pixel
// How far (in pixels) from a triangle's edges a pixel centre must be to be judged.
constexpr double kMargin = 0.75;
constexpr int    kTolerance = 1;

struct Pixel {
    double x, y;  // pixel columns and rows from the top-left corner
};

class GrEffectGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl.Open(kEffectWidth, kEffectHeight));
        GrTransResetStacks();
        const float hw = kEffectWidth * kUnit / 2, hh = kEffectHeight * kUnit / 2;
        const Rect  window = {-hw, -hh, hw, hh};
        GrTransOrtho(GR_TRANSFORM_PROJECTION, &window, 100);
        HGrTexture     white = GrBuildColorTexture(0xFFFFFFFF);
        const uint32_t op = 0, flags = 0x22;  // the texture times the vertex colour
        // Two-sided, as effect materials are: a ribbon turns either face to the camera.
        material = GrMaterialCreate(1, &white, &op, &flags, nullptr, nullptr, GR_MATERIAL_DISABLE_CULLING, GR_SORT_DEFAULT);
        HandleClose(HandleRecOf(white));
    }
    void TearDown() override {
        if (model)
            GrModelClose(model);
        if (material)
            HandleClose(HandleRecOf(material));
        GrTransResetStacks();
        gl.Close();
    }

    static Pixel Project(const GrEffectVertex& v) {
        return {v.x / kUnit + kEffectWidth / 2.0, kEffectHeight / 2.0 - v.y / kUnit};
    }

    // Draws the effect as a model's one submodel and judges every pixel
    // against its own triangles; the count of pixels judged inside.
    uint32_t DrawAndJudge(HGrGeometry effect, CIGrDynaset* dynaset) {
        model = GrModelCreate(1, &effect, &material, nullptr, nullptr);
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
        GrModelSetFrustum(model);
        std::vector<uint32_t> frame = gl.DrawModels(1, &model, kEffectClear);
        // Asked again as the back end asked, under the model's frustum;
        // nothing moved in between.
        const GrEffectOutput o = GrEffectDraw(dynaset, 0, nullptr, IGrModelFromHandle(model)->m_frustum);
        uint32_t inside = 0, wrong = 0, outside = 0;
        for (uint32_t row = 0; row < kEffectHeight; ++row)
            for (uint32_t x = 0; x < kEffectWidth; ++x) {
                const Pixel p = {x + 0.5, row + 0.5};
                // The largest signed distance inside any triangle, and its colour.
                double   best = -1e9;
                uint32_t color = 0;
                for (size_t t = 0; t + 2 < o.i.size(); t += 3) {
                    const Pixel a = Project(o.v[o.i[t]]), b = Project(o.v[o.i[t + 1]]), c = Project(o.v[o.i[t + 2]]);
                    const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
                    if (std::fabs(area) < 1e-9)
                        continue;
                    const double s = area > 0 ? 1 : -1;
                    auto edge = [&](Pixel u, Pixel v) {
                        const double len = std::hypot(v.x - u.x, v.y - u.y);
                        return s * ((v.x - u.x) * (p.y - u.y) - (v.y - u.y) * (p.x - u.x)) / len;
                    };
                    const double d = std::min({edge(a, b), edge(b, c), edge(c, a)});
                    if (d > best) {
                        best  = d;
                        color = o.v[o.i[t]].color;
                    }
                }
                const uint32_t got = gl.At(frame, x, row);
                if (best > kMargin) {
                    ++inside;
                    for (int k = 0; k < 3; ++k)
                        if (std::abs(int(got >> (8 * k) & 0xFF) - int(color >> (8 * k) & 0xFF)) > kTolerance) {
                            if (++wrong <= 5)
                                ADD_FAILURE() << "pixel (" << x << ", " << row << ") is " << std::hex << got
                                              << ", its triangle " << color;
                            break;
                        }
                } else if (best < -kMargin) {
                    ++outside;
                    if (got != kEffectClear && ++wrong <= 5)
                        ADD_FAILURE() << "pixel (" << x << ", " << row << ") is " << std::hex << got
                                      << " away from every triangle";
                }
            }
        EXPECT_EQ(wrong, 0u);
        EXPECT_GT(outside, kEffectWidth * kEffectHeight / 4);
        return inside;
    }

    GrGlDevice  gl;
    HGrMaterial material = nullptr;
    HGrModel    model    = nullptr;
};

// An emitter moved along a path leaves camera-facing quads behind it, each
// coloured by the ramp at its age.
TEST_F(GrEffectGlTest, ACloudsQuadsCoverTheirPixelsInTheirRampColours) {
    const Vec3  none = {0, 0, 0};
    const float life[2] = {10, 10};
    HGrCloud    cloud = GrCloudCreate(0, 2.5f, &none, &none, 0, life, 0, nullptr, GR_CLOUD_QUAD_GEOMETRY);
    ASSERT_NE(cloud, nullptr);
    const float size[2] = {0, 0}, zero[2] = {0, 0}, mass[2] = {1, 1};
    const Vec3  still = {0, 0, 0};
    GrCloudAddEmitter(cloud, GR_CLOUD_SPHERE, 0.1f, size, &still, zero, zero, zero, mass);
    const float     times[2]  = {0, 1};
    const ColorArgb colors[2] = {0xFF20E040, 0xFFE04020};
    GrCloudSetColorRamp(cloud, 2, times, colors);
    auto at = [&](float x, float y) {
        GrMatrix m;
        GrMatrixIdentity(&m);
        m.m[0][3] = x, m.m[1][3] = y, m.m[2][3] = 50;
        GrCloudSetEmitterTransformMatrix(cloud, 0, m);
    };
    const uint32_t on = 1;
    at(-14, -8);
    GrCloudUpdate(cloud, 0, nullptr, 1, &on);
    at(14, 8);
    GrCloudUpdate(cloud, 0.45f, nullptr, 1, &on);
    ASSERT_GE(GrCloudFromHandle(cloud)->m_particleArray.Count(), 4u);
    EXPECT_GT(DrawAndJudge(GrGeometryOf(cloud), GrCloudFromHandle(cloud)), 200u);
    GrModelClose(model);
    model = nullptr;
    HandleClose(HandleRecOf(cloud));
}

// Bolts from one source to two targets: ribbons of jittered segments.
TEST_F(GrEffectGlTest, ALightningRibbonCoversItsPixelsInItsColour) {
    std::srand(5);
    const float  life[2] = {5, 5};
    HGrLightning bolt    = GrLightningCreate(0, life, 0, 6, 0, 1, 1.5f, 0.1f, 0);
    ASSERT_NE(bolt, nullptr);
    const float range[2] = {0, 0};
    const Vec3  from = {-15, 0, 50}, to1 = {15, 10, 50}, to2 = {12, -11, 50};
    GrLightningAddSource(bolt, 2, 0.5f, range, &from, ~0u);
    GrLightningAddTarget(bolt, 2, range, &to1);
    GrLightningAddTarget(bolt, 2, range, &to2);
    const float     times[1]  = {0};
    const ColorArgb colors[1] = {0xFF80C0FF};
    GrLightningSetColorRamp(bolt, 1, times, colors);
    ASSERT_EQ(GrLightningUpdate(bolt, 1.0f, ~0u, ~0u), 1u);
    // The bound follows the bolts that lived through an update: the bolts
    // fired in this one are bounded by the next.
    GrLightningUpdate(bolt, 0.001f, ~0u, ~0u);
    ASSERT_GE(GrLightningFromHandle(bolt)->m_bolts.Count(), 1u);
    EXPECT_GT(DrawAndJudge(GrGeometryOf(bolt), GrLightningFromHandle(bolt)), 100u);
    GrModelClose(model);
    model = nullptr;
    HandleClose(HandleRecOf(bolt));
}

}  // namespace
