// Overlays drawn on the set's map through the graphics core on the GL ES back
// end (llvmpipe, headless): the set's target ring laid on the terrain shows
// centred where glm projects its position, and its marked quarter stands
// where glm projects the texel at that angle turned by the rotation the
// clock has reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/glm.hpp>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/Overlay/OverlayMapRig.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "content/ContentModelExpanded.h"
#include "content/ContentOverlay.h"
#include "support/GrGlm.h"
#include "support/ModelGlScene.h"

namespace {

constexpr uint32_t kOgW = 160, kOgH = 160;
constexpr float    kOgDepth = 20000;
constexpr float    kOgHalf  = 4000;  // the window at that depth, each way
constexpr float    kOgRadius = 200;

HGrTexture OgRingTexture() {
    const Coord2u dims = {CONTENT_OVERLAY_RING_SIDE, CONTENT_OVERLAY_RING_SIDE};
    ImgBits       bits = ImgMemAlloc(GR_FORMAT_ARGB_8888, dims, 1, nullptr);
    auto*         px   = reinterpret_cast<uint32_t*>(bits[0]);
    for (uint32_t y = 0; y < dims.y; ++y)
        for (uint32_t x = 0; x < dims.x; ++x)
            px[y * dims.x + x] = ContentOverlayRingTexel(CONTENT_OVERLAY_RING_TARGET, x, y);
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_ARGB_8888, dims, 1, 0);
    MemFree(bits);
    return texture;
}

bool OgIsMark(uint32_t argb) {
    const int r = int(argb >> 16 & 255), g = int(argb >> 8 & 255), b = int(argb & 255);
    return r > 180 && g < 80 && b < 60;
}

// The band's pale yellow (F0 F0 C0), at whatever brightness the map's
// environment (light, haze, tint) gives it.
bool OgIsBand(uint32_t argb) {
    const int r = int(argb >> 16 & 255), g = int(argb >> 8 & 255), b = int(argb & 255);
    return r > 160 && std::abs(r - g) < 24 && b * 10 > r * 7 && b * 10 < r * 9;
}

struct OgCentroid {
    double   x = 0, y = 0;
    uint32_t n = 0;
};

class MapOverlayGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!scene.Ready())
            GTEST_SKIP() << "no GL ES device here";
        ASSERT_TRUE(rig.Ready());
        ring = OgRingTexture();
        ASSERT_TRUE(ring);
        const MapOverlayPosition c = rig.Centre();
        ground                     = MapGetTerrainAltitude({c.x, c.y, 0});
        eye                        = {c.x - 150, c.y - 500, ground - 1500};
        target                     = {c.x, c.y, ground};
        GrTransResetStacks();
        const Rect window = {-kOgHalf, -kOgHalf, kOgHalf, kOgHalf};
        GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, kOgDepth);
        TerrainSetLightConstants(0xFFFFFFFF, 0.5f, 0xFF404040, 0.3f, {0.35f, 0.25f, 0.9f});
        OverlayMapRig::Settle(eye, target, up);
    }
    void TearDown() override {
        if (overlay)
            HandleClose(HandleRecOf(overlay));
        HandleCloseOpt(HandleRecOf(ring));
        // The terrain's models go before the device.
        MapTestSetMap(nullptr);
    }

    // One frame of the map's render list after seconds more of the clock.
    std::vector<uint32_t> Frame(float seconds) {
        TArray<HGrModel> list;
        MapRender(seconds, &list, nullptr, nullptr, nullptr);
        return scene.gl.DrawModels(list.Count(), list.Ptr());
    }

    // Where glm puts a world point: its left-handed look-at, then the
    // window at the projection's depth (rows from the top).
    glm::dvec2 Project(double x, double y, double z) const {
        return GlmScreenPoint(eye, target, up, kOgHalf, kOgHalf, kOgDepth, kOgW, kOgH,
                              {float(x), float(y), float(z)});
    }

    static OgCentroid Centroid(const std::vector<uint32_t>& frame, bool (*pick)(uint32_t)) {
        OgCentroid c;
        for (uint32_t y = 0; y < kOgH; ++y)
            for (uint32_t x = 0; x < kOgW; ++x)
                if (pick(frame[size_t(y) * kOgW + x]))
                    c.x += x + 0.5, c.y += y + 0.5, ++c.n;
        if (c.n)
            c.x /= c.n, c.y /= c.n;
        return c;
    }

    // The texel at angle a (texture space: 0 along the columns, a quarter
    // turn down the rows) midway across the band, taken back to the world
    // through the layer's turn (c, s), whose rows map the world offset to
    // the texture offset, and projected.
    glm::dvec2 TexelOnScreen(double a, double c, double s) const {
        const double mid = (CONTENT_OVERLAY_RING_INNER + CONTENT_OVERLAY_RING_OUTER) / 2;
        const double su = 0.5 / kOgRadius, sv = 0.5 / kOgRadius;
        const double u = mid * 0.5 * std::cos(a) / su, v = mid * 0.5 * std::sin(a) / sv;
        const double wx = s * u + c * v, wy = -c * u + s * v;
        const MapOverlayPosition at = rig.Centre();
        return Project(at.x + wx, at.y + wy, ground);
    }
    uint32_t PixelAt(const std::vector<uint32_t>& frame, const glm::dvec2& p) const {
        const uint32_t x = uint32_t(std::clamp(p.x, 0.0, kOgW - 1.0)), y = uint32_t(std::clamp(p.y, 0.0, kOgH - 1.0));
        return frame[size_t(y) * kOgW + x];
    }

    static constexpr double kOgQuarter = 0.7853981633974483;

    ModelGlScene       scene{kOgW, kOgH};
    OverlayMapRig      rig;
    HGrTexture         ring    = nullptr;
    HMapOverlay        overlay = nullptr;
    float              ground  = 0;
    Vec3               eye{}, target{}, up{0, 0, -1};
};

TEST_F(MapOverlayGlTest, TheRingLiesCentredWhereItsPositionProjectsAndTurnsWithTheClock) {
    const uint32_t flags = MAP_OVERLAY_LAYER_ROTATE;
    overlay              = MapOverlayCreateRadius(kOgRadius, 1, &ring, &flags);
    MapOverlaySetPosition(overlay, rig.Centre(), {0, 1});
    const std::vector<uint32_t> first  = Frame(0);
    const glm::dvec2            centre = Project(rig.Centre().x, rig.Centre().y, ground);
    const OgCentroid band = Centroid(first, OgIsBand), mark = Centroid(first, OgIsMark);
    ASSERT_GT(band.n, 300u) << "the ring's band shows";
    ASSERT_GT(mark.n, 100u) << "its marked quarter shows";
    // Band and mark together are symmetric round the centre; perspective
    // draws the near half a little larger (measured: under two pixels).
    EXPECT_NEAR((band.x * band.n + mark.x * mark.n) / (band.n + mark.n), centre.x, 3.0);
    EXPECT_NEAR((band.y * band.n + mark.y * mark.n) / (band.n + mark.n), centre.y, 3.0);
    // The hole in the middle shows the ground.
    EXPECT_FALSE(OgIsBand(PixelAt(first, centre)) || OgIsMark(PixelAt(first, centre)));

    // At clock t the layer turns by t x pi/4 (the default speed); the mark
    // covers texture angles 0 to 90 degrees.
    const double kDeg = kOgQuarter / 45;
    struct Step {
        float  seconds;
        double clock;
    };
    const Step steps[] = {{0, 0}, {2, 2}, {3, 5}, {1.5f, 6.5}};
    std::vector<uint32_t> frame = first;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "clock " << step.clock);
        if (step.seconds > 0)
            frame = Frame(step.seconds);
        const double turn = step.clock * kOgQuarter;
        const double c = std::cos(turn), s = std::sin(turn);
        for (double a : {20.0, 45.0, 70.0})
            EXPECT_TRUE(OgIsMark(PixelAt(frame, TexelOnScreen(a * kDeg, c, s)))) << "mark at " << a;
        for (double a : {110.0, 160.0, 200.0, 250.0, 290.0, 340.0})
            EXPECT_TRUE(OgIsBand(PixelAt(frame, TexelOnScreen(a * kDeg, c, s))))
                << "band at " << a << ": " << std::hex << PixelAt(frame, TexelOnScreen(a * kDeg, c, s));
    }
    // The check can fail: where the mark stood at clock 0 the band now shows.
    EXPECT_TRUE(OgIsBand(PixelAt(frame, TexelOnScreen(45 * kDeg, 1, 0))));
}

// A prop at the centre whose collision layer is a flat top 120 units above
// the ground, and path plane 1 on it: the ring is cut from that top and shows
// where glm projects the top, not the ground.
TEST_F(MapOverlayGlTest, OnAPropsPlaneTheRingLiesOnItsTop) {
    constexpr uint32_t kOgProp = 0x7195;
    constexpr float    kOgTop  = 120, kOgSide = 400;
    ContentExpFile file;
    ContentExpFigure(&file, u"");
    ContentExpCollision top;
    top.positions = {{-kOgSide, -kOgSide, -kOgTop}, {kOgSide, -kOgSide, -kOgTop}, {kOgSide, kOgSide, -kOgTop},
                     {-kOgSide, kOgSide, -kOgTop}};
    top.indices   = {0, 2, 1, 0, 3, 2};  // facing up (-z)
    file.geometry.collision = {top};
    scene.Put(kOgProp, file);

    CMap* map = MapGetCurrent();
    ASSERT_TRUE(map->props);
    ASSERT_TRUE(map->path);
    const MapOverlayPosition c    = rig.Centre();
    const std::u16string     name = ModelIdName(kOgProp);
    auto*                    data = new PropModelData;
    data->fileName                = new char16_t[name.size() + 1];
    std::copy(name.c_str(), name.c_str() + name.size() + 1, data->fileName);
    auto* prop      = new IProps::Prop;
    prop->position  = {c.x, c.y, ground};
    PropsBloatAngles(0, 0, 0, &prop->forward, &prop->up);
    prop->modelData = data;
    prop->propIndex = map->props->propArray.Count();
    map->props->modelData.Add(data);
    map->props->propArray.Add(prop);
    // Plane 0 is the ground, whether or not the map has path data.
    TArray<PathMap>& planes = map->path->staticData->map;
    const uint32_t   kept   = planes.Count();
    PathMap        ground0, onProp;
    if (!kept)
        planes.Add(ground0);
    const uint32_t plane = planes.Count();
    onProp.propIndex = prop->propIndex;
    onProp.propLayer = 0;
    planes.Add(onProp);

    overlay = MapOverlayCreateRadius(100, 1, &ring, nullptr);
    MapOverlaySetPosition(overlay, {c.x, c.y, plane, 0}, {0, 1});
    const std::vector<uint32_t> frame = Frame(0);
    planes.SetCount(kept);
    const OgCentroid band = Centroid(frame, OgIsBand), mark = Centroid(frame, OgIsMark);
    ASSERT_GT(band.n, 100u);
    const double     x = (band.x * band.n + mark.x * mark.n) / (band.n + mark.n);
    const double     y = (band.y * band.n + mark.y * mark.n) / (band.n + mark.n);
    const glm::dvec2 onTop = Project(c.x, c.y, ground - kOgTop), below = Project(c.x, c.y, ground);
    EXPECT_NEAR(x, onTop.x, 2.0);
    EXPECT_NEAR(y, onTop.y, 2.0);
    EXPECT_GT(std::hypot(x - below.x, y - below.y), 8.0) << "not on the ground";
}

}  // namespace
