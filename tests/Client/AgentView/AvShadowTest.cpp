// Shadows of models of the content writer as map overlays on the set's map:
// the decal's strength by distance to the camera (half at 1250 with the far
// end at 1500), the fade-out and the darkness the map's sun gives; then, on
// the GL ES back end (llvmpipe, headless), the pool of rendered shadows: who
// gets a texture, mode changes, the proximity fade, the projection's growth
// and shrink, and the model drawn from the sun where glm puts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <vector>

#include "Client/AgentView/AvShadow.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Map/Env/EnvLight.h"
#include "Engine/Map/MapEnv.h"
#include "Engine/Map/Overlay/OverlayMapRig.h"
#include "Engine/Model/MdlModelRig.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "content/Content.h"
#include "content/ContentAgentArt.h"
#include "support/ArchiveFiles.h"
#include "support/GrGlm.h"
#include "support/ModelGlScene.h"
#include "support/PixelReference.h"
#include "support/TempFolder.h"
#include "support/SourceTree.h"

namespace {

// The full-strength grey of a decal: 255 less the darkness of the map's sun.
double ShdFullGrey() {
    EnvLightGroup light{};
    MapGetEnvLight(0, &light);
    const double luminance =
        (0.212671 * light.lightColor.r + 0.71516 * light.lightColor.g + 0.072169 * light.lightColor.b) *
        light.lightIntensity;
    return 255 * (1 - std::clamp(1 - luminance / 255, 0.0, 0.75));
}

class AvShadowTest : public MdlModelTestBase {
protected:
    AvShadowTest() {
        Put(FIGURE);
        AvShadowInit();
    }
    ~AvShadowTest() override { AvShadowClear(); }
    // The grey of the decal's colour (its three channels alike).
    static uint32_t Grey(HShadow s) {
        const uint32_t c = MapOverlayFromHandle(AvShadowTestDecal(s))->color;
        EXPECT_EQ(c >> 24, 0xFFu);
        EXPECT_EQ(c & 0xFF, (c >> 8) & 0xFF);
        EXPECT_EQ(c & 0xFF, (c >> 16) & 0xFF);
        return c & 0xFF;
    }
    static double FullGrey() { return ShdFullGrey(); }

    static constexpr uint32_t FIGURE = 0x7201;
    OverlayMapRig             rig;
};

TEST_F(AvShadowTest, StrengthFallsFromOneThousandUnitsToTheFarEnd) {
    ASSERT_TRUE(rig.Ready());
    HModel                   m  = Make(FIGURE);
    const MapOverlayPosition at = rig.Centre();
    HShadow                  s  = AvShadowCreate(m, {at.x, at.y, 0}, false);
    ASSERT_TRUE(AvShadowTestDecal(s));
    bool drawn = true;
    const struct {
        float  distance;
        double strength;
    } cases[] = {{500, 1}, {1000, 1}, {1250, 0.5}, {1400, 0.2}, {1500, 0}, {1800, 0}};
    for (const auto& c : cases) {
        AvShadowUpdate(s, m, {at.x, at.y, 0}, 0, 0.016f, 1, c.distance, &drawn);
        EXPECT_FALSE(drawn);
        EXPECT_NEAR(Grey(s), c.strength * FullGrey(), 0.5 + 1e-3) << c.distance;
    }
    EXPECT_EQ(AvShadowDistanceMax(), 1500.0f);
    // The decal follows the agent.
    AvShadowUpdate(s, m, {at.x + 40, at.y, 0}, 0, 0.016f, 1, 500, &drawn);
    EXPECT_EQ(MapOverlayFromHandle(AvShadowTestDecal(s))->position.x, at.x + 40);
    HandleClose(HandleRecOf(s));
}

TEST_F(AvShadowTest, FadeOutTakesItsSecondsAndStaysOut) {
    ASSERT_TRUE(rig.Ready());
    HModel                   m  = Make(FIGURE);
    const MapOverlayPosition at = rig.Centre();
    HShadow                  s  = AvShadowCreate(m, {at.x, at.y, 0}, true);
    bool                     drawn;
    AvShadowFadeOut(s, 2);
    const struct {
        float  seconds;
        double fade;
    } steps[] = {{0.5f, 0.75}, {0.5f, 0.5}, {0.75f, 0.125}, {0.25f, 0}, {1.0f, 0}};
    for (const auto& st : steps) {
        AvShadowUpdate(s, m, {at.x, at.y, 0}, 0, st.seconds, 1, 200, &drawn);
        EXPECT_NEAR(AvShadowTestFade(s), st.fade, 1e-6);
        EXPECT_NEAR(Grey(s), st.fade * FullGrey(), 0.5 + 1e-3);
    }
    HandleClose(HandleRecOf(s));
}

// ---- Rendered shadows --------------------------------------------------------------------

class AvShadowGlTest : public ::testing::Test {
protected:
    static constexpr uint32_t FIGURE = 0x7211;
    void SetUp() override {
        if (!scene.Ready())
            GTEST_SKIP() << "no GL ES device here";
        ASSERT_TRUE(rig.Ready());
        ASSERT_TRUE(uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)) & 0x100000)
            << "the GL ES device renders into textures and says so";
        // The blob's art as the content set serves it, where the agent view loads it from.
        archive = ArchiveOpenDefault(folder.PathW("Kv.dat"), PropContextGet());
        ASSERT_TRUE(archive);
        const ContentFile* blob = ContentFind(AV_SHADOW_BLOB_TEXTURE);
        ASSERT_TRUE(blob) << "the set serves the blob shadow";
        ContentBytes bytes;
        ContentWriteFile(*blob, CONTENT_DEFAULT_SEED, &bytes);
        ArchiveStoreId(AV_SHADOW_BLOB_TEXTURE, bytes);
        // A flat white plate 60 x 100 (the sample figure's skeleton).
        ContentExpFile file;
        ModelGlScene::TexturedFigure(
            &file, scene.Texture("plate.dds", 4, 4, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; }), -30, -50, 30,
            50);
        scene.Put(FIGURE, file);
        AvShadowSetMode(startMode);
        AvShadowInit();
        centre = rig.Centre();
        ground = MapGetTerrainAltitude({centre.x, centre.y, 0});
    }
    void TearDown() override {
        for (HShadow s : shadows)
            HandleClose(HandleRecOf(s));
        AvShadowClear();
        AvShadowSetMode(3);
        if (archive)
            ArchiveCloseDefault(archive, PropContextGet());
        // The terrain's models go before the device.
        MapTestSetMap(nullptr);
    }
    HShadow Shadow(HModel m, const Vec3& at, bool controlled) {
        shadows.push_back(AvShadowCreate(m, at, controlled));
        return shadows.back();
    }
    // Whether the decal shows a texture of the pool (else the blob).
    static bool ShowsPoolTexture(HShadow s) {
        const HGrTexture t = MapOverlayGetTexture(AvShadowTestDecal(s), 0);
        bool             pooled = false;
        for (uint32_t i = 0; i < AvShadowTestPoolCount(); ++i)
            pooled = pooled || (t && IGrTextureFromHandle(t) == IGrTextureFromHandle(AvShadowTestPoolTexture(i)));
        if (t)
            HandleClose(HandleRecOf(t));
        return pooled;
    }
    static uint32_t Grey(HShadow s) { return MapOverlayFromHandle(AvShadowTestDecal(s))->color & 0xFF; }
    // The corners of the world box of the model's drawn parts (the plate's
    // own corners); none when nothing is drawn.
    static std::vector<glm::dvec3> DrawnCorners(HModel m) {
        TArray<HGrModel> list;
        ModelUpdate(m, 0, &list, 6);
        Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
        for (uint32_t i = 0; i < list.Count(); ++i) {
            Vec3 a{}, b{};
            if (GrModelGetWorldBox(list[i], &a, &b))
                lo = {std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)},
                hi = {std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z)};
        }
        std::vector<glm::dvec3> corners;
        for (int i = 0; i < 8 && lo.x < hi.x; ++i)
            corners.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
        return corners;
    }

    uint32_t             startMode = 3;
    TempFolder           folder;
    HArchive             archive = nullptr;
    ModelGlScene         scene{256, 256};
    OverlayMapRig        rig;
    std::vector<HShadow> shadows;
    MapOverlayPosition   centre{};
    float                ground = 0;
};

// Twelve characters: the controlled agent and the eight nearest it get the
// nine textures of mode 3 at once, whatever order they were made in. Mode 4
// takes every texture away at once; the next proximity pass fades each
// shadow out over a quarter second, swaps at the next update and fades it
// in over another; mode 1 turns every shadow into a blob at once.
TEST_F(AvShadowGlTest, TexturesGoToTheNearestAndModeChangesFadeAndSwap) {
    // Along the line from the world's origin through the centre: the
    // proximity pass without a controlled view sorts round the origin, and
    // there the order is the same as round the centre.
    const glm::dvec2 out = glm::normalize(glm::dvec2(centre.x, centre.y));
    const int        ranks[11] = {7, 2, 10, 0, 5, 9, 1, 4, 8, 3, 6};
    std::vector<std::pair<HShadow, int>> others;
    std::vector<HModel>                  models;
    std::vector<Vec3>                    places;
    for (int r : ranks) {
        const Vec3   at = {centre.x + float(out.x * 40 * (r + 1)), centre.y + float(out.y * 40 * (r + 1)), ground};
        const HModel m  = scene.Create(FIGURE, at);
        others.emplace_back(Shadow(m, at, false), r);
        models.push_back(m);
        places.push_back(at);
        EXPECT_EQ(AvShadowTestGroup(others.back().first), -1) << "nothing is handed out before a ranking";
    }
    const Vec3    home       = {centre.x, centre.y, ground};
    const HModel  me         = scene.Create(FIGURE, home);
    const HShadow controlled = Shadow(me, home, true);
    ASSERT_EQ(AvShadowTestPoolCount(), 9u);
    EXPECT_EQ(AvShadowTestGroup(controlled), 0);
    EXPECT_TRUE(ShowsPoolTexture(controlled));
    for (auto& [s, r] : others) {
        EXPECT_EQ(AvShadowTestGroup(s), r < 8 ? 0 : -1) << "rank " << r;
        EXPECT_EQ(ShowsPoolTexture(s), r < 8) << "rank " << r;
    }
    struct Agent {
        HShadow s;
        HModel  m;
        Vec3    at;
    };
    std::vector<Agent> all;
    for (size_t i = 0; i < others.size(); ++i)
        all.push_back({others[i].first, models[i], places[i]});
    all.push_back({controlled, me, home});
    const auto frame = [&](float seconds) {
        std::vector<bool> drawn;
        for (Agent& a : all) {
            bool d = false;
            AvShadowUpdate(a.s, a.m, a.at, 0, seconds, 1, 100, &d);
            drawn.push_back(d);
        }
        return drawn;
    };
    const std::vector<bool> drawn = frame(0);
    for (size_t i = 0; i < others.size(); ++i)
        EXPECT_EQ(drawn[i], others[i].second < 8) << "rank " << others[i].second;
    EXPECT_TRUE(drawn.back());

    // The same mode again changes nothing.
    const HGrTexture first = AvShadowTestPoolTexture(0);
    AvShadowSetMode(3);
    EXPECT_EQ(AvShadowTestPoolTexture(0), first);
    EXPECT_EQ(AvShadowTestGroup(controlled), 0);

    AvShadowSetMode(4);
    EXPECT_EQ(AvShadowTestPoolCount(), 32u);
    for (const Agent& a : all) {
        EXPECT_EQ(AvShadowTestGroup(a.s), -1);
        EXPECT_FALSE(ShowsPoolTexture(a.s));
    }
    AvShadowProximityUpdate(0);
    // A frame of 1/60 s: the strength read each frame falls by a fifteenth
    // of the full grey, then, after the swap, rises by as much.
    const double full = ShdFullGrey();
    const float  step = 1.0f / 60;
    int          outFrames = 0;
    for (; outFrames < 20 && AvShadowTestFade(controlled) > 0; ++outFrames) {
        frame(step);
        const double expected = std::max(0.0, 1 - 4.0 * step * (outFrames + 1)) * full;
        for (const Agent& a : all)
            ASSERT_NEAR(Grey(a.s), expected, 1.01) << "fade-out frame " << outFrames;
        AvShadowUpdateTransitions();
        EXPECT_EQ(AvShadowTestGroup(controlled), -1) << "no swap before the fade-out ends";
    }
    EXPECT_GE(outFrames, 15);
    EXPECT_LE(outFrames, 16);
    frame(step);  // the fade has ended: the change is complete at the next update
    AvShadowUpdateTransitions();
    for (const Agent& a : all) {
        EXPECT_EQ(AvShadowTestGroup(a.s), 0);
        EXPECT_TRUE(ShowsPoolTexture(a.s));
    }
    int inFrames = 0;
    for (; inFrames < 20 && AvShadowTestFade(controlled) < 1; ++inFrames) {
        frame(step);
        const double expected = std::min(1.0, 4.0 * step * (inFrames + 1)) * full;
        for (const Agent& a : all)
            ASSERT_NEAR(Grey(a.s), expected, 1.01) << "fade-in frame " << inFrames;
    }
    EXPECT_GE(inFrames, 15);
    EXPECT_LE(inFrames, 16);

    AvShadowSetMode(1);
    EXPECT_EQ(AvShadowTestPoolCount(), 0u);
    const std::vector<bool> blobs = frame(step);
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(AvShadowTestGroup(all[i].s), -1);
        EXPECT_FALSE(ShowsPoolTexture(all[i].s));
        EXPECT_FALSE(blobs[i]);
    }
}

// A model whose scaled radius reaches 150, or whose scaled height reaches
// 200, is a blob for life, even as the controlled agent; just under either
// it takes a texture. The plate's own cylinder is 20 across and 120 high; a
// low copy (10 high) lets the radius decide.
TEST_F(AvShadowGlTest, AModelTooBigForATextureIsABlobForLife) {
    constexpr uint32_t LOW = 0x7212;
    ContentExpFile     low;
    ModelGlScene::TexturedFigure(
        &low, scene.Texture("low.dds", 4, 4, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; }), -30, -50, 30, 50);
    low.skeleton.cylinders = {{0, 20, 10, 0}};
    scene.Put(LOW, low);
    const Vec3 home = {centre.x, centre.y, ground};
    const struct {
        uint32_t file;
        float    scale;
        bool     blob;
    } cases[] = {{LOW, 150 / 20.0f, true}, {LOW, 149 / 20.0f, false}, {FIGURE, 200 / 120.0f, true},
                 {FIGURE, 199 / 120.0f, false}};
    for (const auto& c : cases) {
        const HModel m = scene.Create(c.file, home);
        float        radius = 0, top = 0, bottom = 0;
        ModelGetCylinder(m, 0, &radius, &top, &bottom);
        ASSERT_EQ(radius, 20.0f);
        ModelSetScale(m, c.scale);
        const HShadow s = Shadow(m, home, true);
        EXPECT_EQ(AvShadowTestGroup(s), c.blob ? -1 : 0) << c.file << " at " << c.scale;
        EXPECT_EQ(ShowsPoolTexture(s), !c.blob);
        for (int i = 0; i < 40; ++i) {
            AvShadowProximityUpdate(0);
            bool drawn = false;
            AvShadowUpdate(s, m, home, 0, 1.0f / 60, 1, 100, &drawn);
            AvShadowUpdateTransitions();
            EXPECT_EQ(drawn, !c.blob);
        }
        EXPECT_EQ(AvShadowTestGroup(s), c.blob ? -1 : 0);
        HandleClose(HandleRecOf(s));
        shadows.pop_back();
    }
}

// The projection grows at once by the measurement and 10, and a smaller
// measurement is taken only after 500 steady updates. The agent's point
// given 40 units off the model widens the measured reach by about 40.
TEST_F(AvShadowGlTest, TheProjectionGrowsAtOnceAndShrinksAfterFiveHundredSteadyUpdates) {
    const Vec3    home = {centre.x, centre.y, ground};
    const HModel  m    = scene.Create(FIGURE, home);
    const HShadow s    = Shadow(m, home, true);
    ASSERT_EQ(AvShadowTestGroup(s), 0);
    bool  drawn = false;
    float r0 = 0, h0 = 0, r = 0, h = 0;
    AvShadowUpdate(s, m, home, 0, 0, 1, 100, &drawn);
    ASSERT_TRUE(drawn);
    AvShadowTestSize(s, &r0, &h0);
    ASSERT_GT(r0, 10);
    const Vec3 off = {home.x + 40, home.y, home.z};
    AvShadowUpdate(s, m, off, 0, 0, 1, 100, &drawn);
    AvShadowTestSize(s, &r, &h);
    EXPECT_NEAR(r, r0 + 40, 2) << "grown to the new reach and its margin at once";
    const float grown = r;
    for (int i = 1; i <= 499; ++i) {
        AvShadowUpdate(s, m, home, 0, 0, 1, 100, &drawn);
        AvShadowTestSize(s, &r, &h);
        ASSERT_EQ(r, grown) << "update " << i;
    }
    AvShadowUpdate(s, m, home, 0, 0, 1, 100, &drawn);
    AvShadowTestSize(s, &r, &h);
    EXPECT_NEAR(r, r0 - 10, 0.01) << "the 500th steady update takes the kept measurement";
}

// The model drawn from the sun into its pool texture, under the map's sun at
// 60 degrees and at 20 (taken as 40): glm places the plate's corners (from
// the drawn part's world box) with a left-handed look-at from 12500 units
// against the sun and the orthographic window the projection gives; the lit
// texels (by alpha: the model draws black) of the read-back texture must
// cover that rectangle (a texel and a
// half each way for the edges' sampling). The decal's box must hold the
// drawn part's reach and the far end of its shadow along the sun. A sine
// and cosine swapped in the camera moves the plate's far edge by 19 texels
// at 60 degrees and 7 at 40.
TEST_F(AvShadowGlTest, TheModelIsDrawnFromTheSunWhereGlmPutsItAndTheBoxHoldsItsShadow) {
    const struct {
        float  angle;
        double elevation;
    } suns[] = {{1.0471976f, 1.0471976}, {0.34906585f, 0.69813174}};
    for (const auto& sun : suns) {
        SCOPED_TRACE(sun.elevation);
        MapGetCurrent()->environment->base.v.light.sunAngle = sun.angle;
        AvShadowInit();
        const double e = AvShadowTestElevation();
        ASSERT_NEAR(e, sun.elevation, 1e-6);

        const Vec3   home = {centre.x, centre.y, ground};
        const HModel m    = scene.Create(FIGURE, home);
        ModelSetPositionFacing(m, home, {0, 1, 0});
        const HShadow s = Shadow(m, home, true);
        ASSERT_EQ(AvShadowTestGroup(s), 0);
        bool drawn = false;
        AvShadowUpdate(s, m, home, 0, 0, 1, 100, &drawn);
        ASSERT_TRUE(drawn);
        float radius = 0, height = 0;
        AvShadowTestSize(s, &radius, &height);

        const std::vector<glm::dvec3> corners = DrawnCorners(m);
        ASSERT_EQ(corners.size(), 8u);

        // The box holds every corner's horizontal reach and the far end of
        // each corner's shadow on the ground along the sun (cos e, 0, sin e).
        const glm::dvec3   toward(std::cos(e), 0, std::sin(e));
        const CMapOverlay* decal = MapOverlayFromHandle(AvShadowTestDecal(s));
        ASSERT_TRUE(decal);
        double reach = 0, far = 0;
        for (const glm::dvec3& c : corners) {
            reach          = std::max(reach, glm::length(glm::dvec2(c.x - home.x, c.y - home.y)));
            const double t = (home.z - c.z) / toward.z;
            far            = std::max(far, c.x + t * toward.x - home.x);
        }
        EXPECT_GE(radius, reach);
        EXPECT_LE(radius, reach + 10 + 20) << "a sphere round the plate, not far beyond it";
        const Rect box = decal->rect;
        EXPECT_FLOAT_EQ(box.x0, -radius);
        EXPECT_FLOAT_EQ(box.y0, -radius);
        EXPECT_FLOAT_EQ(box.y1, radius);
        EXPECT_GE(box.x1, far);
        EXPECT_NEAR(box.x1, height * std::cos(e) / std::sin(e) + radius, 1e-3);

        // Where glm puts the corners in the texture (rows from the top).
        const double     w = radius * std::sin(e) + height / 2 * std::cos(e);
        const glm::dvec3 target(home.x, home.y, home.z - height / 2);
        const glm::dmat4 view   = glm::lookAtLH(target - 12500.0 * toward, target, glm::dvec3(0, 1, 0));
        const uint32_t   side   = 128;
        const double     border = 0.0101563;
        double           u0 = 1e9, u1 = -1e9, v0 = 1e9, v1 = -1e9;
        for (const glm::dvec3& c : corners) {
            const glm::dvec4 q  = view * glm::dvec4(c, 1);
            const double     nx = q.x / w, ny = q.y / radius;
            const double     u  = (border + (nx + 1) / 2 * (1 - 2 * border)) * side;
            const double     v  = (border + (1 - ny) / 2 * (1 - 2 * border)) * side;
            u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, v), v1 = std::max(v1, v);
        }
        const HGrTexture texture = MapOverlayGetTexture(AvShadowTestDecal(s), 0);
        ASSERT_TRUE(ShowsPoolTexture(s));
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, texture, false, nullptr);
        const std::vector<uint32_t> texels = scene.gl.Read(side, side);
        GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
        HandleClose(HandleRecOf(texture));
        ASSERT_EQ(texels.size(), size_t(side) * side);
        int x0 = int(side), y0 = int(side), x1 = -1, y1 = -1;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                if (texels[size_t(y) * side + x] >> 24)
                    x0 = std::min(x0, int(x)), x1 = std::max(x1, int(x)), y0 = std::min(y0, int(y)),
                    y1 = std::max(y1, int(y));
        ASSERT_GE(x1, 0) << "nothing was drawn into the texture";
        EXPECT_NEAR(x0, u0, 1.5);
        EXPECT_NEAR(x1 + 1, u1, 1.5);
        EXPECT_NEAR(y0, v0, 1.5);
        EXPECT_NEAR(y1 + 1, v1, 1.5);
        HandleClose(HandleRecOf(s));
        shadows.pop_back();
    }
}

// The rendered shadow laid on the set's ground: the plate held 60 units
// above the agent's feet, under the sun at 60 degrees, seen from 800 units
// straight above. The pixels the decal changes (the frame with it against
// the frame with it hidden) must cover where glm casts the plate's corners
// along the sun onto the ground and projects them into the frame, within
// 2 pixels (the terrain's slope under the decal, a few units). A box left
// without the sun's reach (x1 = radius) moves the shadow by 8 to 15 pixels.
// Then its strength in pixels: half at 1250 units, a fifth at 1400.
TEST_F(AvShadowGlTest, TheShadowLiesOnTheGroundWhereGlmCastsTheModel) {
    MapGetCurrent()->environment->base.v.light.sunAngle = 1.0471976f;
    AvShadowInit();
    const double e = AvShadowTestElevation();
    const Vec3   feet = {centre.x, centre.y, ground};
    const Vec3   held = {centre.x, centre.y, ground - 60};
    const HModel m    = scene.Create(FIGURE, held);
    ModelSetPositionFacing(m, held, {0, 1, 0});
    const HShadow s = Shadow(m, feet, true);
    ASSERT_EQ(AvShadowTestGroup(s), 0);

    constexpr uint32_t W = 256, H = 256;
    // 480 units across at the ground 800 below the eye; the far plane well beyond.
    const float        depth = 20000, half = 240 * depth / 800;
    const Vec3         eye = {feet.x, feet.y, ground - 800}, up = {0, -1, 0};
    TerrainSetLightConstants(0xFFFFFFFF, 0.5f, 0xFF404040, 0.3f, {0.35f, 0.25f, 0.9f});
    const Rect window = {-half, -half, half, half};
    const auto frame  = [&](float distance = 100) {
        bool drawn = false;
        AvShadowUpdate(s, m, feet, 0, 0, 1, distance, &drawn);
        EXPECT_TRUE(drawn);
        GrTransResetStacks();
        GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, depth);
        OverlayMapRig::Settle(eye, feet, up);
        TArray<HGrModel> list;
        MapRender(0, &list, nullptr, nullptr, nullptr);
        return scene.gl.DrawModels(list.Count(), list.Ptr());
    };
    frame();
    const std::vector<uint32_t> with = frame();
    MapOverlaySetHidden(AvShadowTestDecal(s));
    const std::vector<uint32_t> without = frame();
    MapOverlayClearHidden(AvShadowTestDecal(s));
    ASSERT_EQ(with.size(), size_t(W) * H);
    ASSERT_EQ(without.size(), with.size());
    int x0 = W, y0 = H, x1 = -1, y1 = -1, changed = 0;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            const uint32_t a = with[size_t(y) * W + x], b = without[size_t(y) * W + x];
            int            d = 0;
            for (int c = 0; c < 24; c += 8)
                d = std::max(d, std::abs(int(a >> c & 255) - int(b >> c & 255)));
            if (d > 8) {
                ++changed;
                x0 = std::min(x0, int(x)), x1 = std::max(x1, int(x)), y0 = std::min(y0, int(y)),
                y1 = std::max(y1, int(y));
            }
        }
    ASSERT_GT(changed, 20) << "the shadow shows on the ground";

    // The plate's corners cast along the sun onto the ground under the feet.
    const std::vector<glm::dvec3> corners = DrawnCorners(m);
    ASSERT_EQ(corners.size(), 8u);
    const glm::dvec3 toward(std::cos(e), 0, std::sin(e));
    double           u0 = 1e9, u1 = -1e9, v0 = 1e9, v1 = -1e9;
    for (const glm::dvec3& c : corners) {
        const glm::dvec3 g  = c + (double(ground) - c.z) / toward.z * toward;
        const glm::dvec2 px = GlmScreenPoint(eye, feet, up, half, half, depth, W, H,
                                             {float(g.x), float(g.y), float(g.z)});
        u0 = std::min(u0, px.x), u1 = std::max(u1, px.x), v0 = std::min(v0, px.y), v1 = std::max(v1, px.y);
    }
    EXPECT_NEAR(x0, u0, 2.0);
    EXPECT_NEAR(x1 + 1, u1, 2.0);
    EXPECT_NEAR(y0, v0, 2.0);
    EXPECT_NEAR(y1 + 1, v1, 2.0);

    // In the middle of the cast the shadow takes, at 1250 units with the far
    // end at 1500, half the light it takes near by; at 1400 a fifth.
    const size_t mid  = size_t((v0 + v1) / 2) * W + size_t((u0 + u1) / 2);
    const auto   sum  = [](uint32_t p) { return double((p & 255) + (p >> 8 & 255) + (p >> 16 & 255)); };
    const auto   taken = [&](float distance) { return 1 - sum(frame(distance)[mid]) / sum(without[mid]); };
    const double near = taken(100);
    ASSERT_GT(near, 0.2) << "the middle of the cast is in shadow";
    EXPECT_NEAR(taken(1250) / near, 0.5, 0.03);
    EXPECT_NEAR(taken(1400) / near, 0.2, 0.03);
}

// Twelve plates held 40 units above their agents' feet on the set's ground,
// seen from above under the sun at 60 degrees. Frames are compared with
// their pictures (limits: PixelReference.h).
class AvShadowSceneTest : public AvShadowGlTest {
protected:
    struct Agent {
        HShadow s;
        HModel  m;
        Vec3    feet;
    };
    void SetUp() override {
        AvShadowGlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        MapGetCurrent()->environment->base.v.light.sunAngle = 1.0471976f;
        AvShadowInit();
        out = glm::normalize(glm::dvec2(centre.x, centre.y));
        // The controlled agent last, at the centre; the others out along the
        // line from the origin (the order the proximity pass without a view sees).
        for (int i = 11; i >= 0; --i) {
            const float d    = 60.0f * float(i);
            const float side = i % 2 ? 45.0f : -45.0f;
            const Vec3  feet = {centre.x + float(out.x * d - out.y * side * (i > 0)),
                                centre.y + float(out.y * d + out.x * side * (i > 0)), 0};
            const Vec3  at   = {feet.x, feet.y, MapGetTerrainAltitude(feet)};
            const Vec3  held = {at.x, at.y, at.z - 40};
            const HModel m   = scene.Create(FIGURE, held);
            ModelSetPositionFacing(m, held, {0, 1, 0});
            agents.push_back({Shadow(m, at, i == 0), m, at});
        }
    }
    // One frame: every shadow updated, the proximity change stepped, the map
    // drawn from 1200 units above (960 units across at the ground). The fades
    // run on the frame's seconds; the models' clocks stand (time scale 0):
    // the sample figure's visibility track hides its plate once its clock
    // runs, and its shadow with it.
    std::vector<uint8_t> Frame(float seconds) {
        for (Agent& a : agents) {
            bool drawn = false;
            AvShadowUpdate(a.s, a.m, a.feet, 0, seconds, 0, 100, &drawn);
        }
        AvShadowUpdateTransitions();
        const float depth = 20000, half = 480 * depth / 1200;
        const Vec3  look  = {centre.x + float(out.x * 330), centre.y + float(out.y * 330), ground};
        const Vec3  eye = {look.x, look.y, ground - 1200}, up = {0, -1, 0};
        TerrainSetLightConstants(0xFFFFFFFF, 0.5f, 0xFF404040, 0.3f, {0.35f, 0.25f, 0.9f});
        const Rect window = {-half, -half, half, half};
        GrTransResetStacks();
        GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, depth);
        OverlayMapRig::Settle(eye, look, up);
        TArray<HGrModel> list;
        MapRender(0, &list, nullptr, nullptr, nullptr);
        if (fogEnd > 0)
            GrDeviceSetFog(nullptr, &fogColor, fogStart, fogEnd);
        return PixelRgb(scene.gl.DrawModels(list.Count(), list.Ptr()));
    }
    static std::string Reference(const char* name) {
        return (SourceTreePath("tests/Client/AgentView") / "../../data/Client/AgentView" / name).string();
    }
    static PixelDifference Compare(const std::vector<uint8_t>& rgb, const char* name) {
        EXPECT_TRUE(PixelWriteReferenceIfAsked(Reference(name), rgb));
        const std::vector<uint8_t> ref = PixelReadReference(Reference(name), rgb.size());
        EXPECT_FALSE(ref.empty()) << name;
        return ref.empty() ? PixelDifference{1e9, 255} : PixelCompare(rgb, ref);
    }
    uint32_t Rendered() const {
        uint32_t n = 0;
        for (const Agent& a : agents)
            n += AvShadowTestGroup(a.s) == 0;
        return n;
    }

    glm::dvec2         out{};
    std::vector<Agent> agents;
    // The device's fog for the draw, when fogEnd is set (else the map's).
    uint32_t fogColor = 0xFF000000u;
    float    fogStart = 0, fogEnd = 0;
};

// Mode 3: the controlled agent and the eight nearest cast their own shape,
// the three farthest a blob.
TEST_F(AvShadowSceneTest, TwelveAgentsInModeThreeMatchTheirPicture) {
    Frame(0);
    const std::vector<uint8_t> three = Frame(0);
    const PixelDifference      d     = Compare(three, "ShadowsMode3.rgb.gz");
    EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
    EXPECT_EQ(Rendered(), 9u);
    // The check can fail: one rendered shadow left out.
    MapOverlaySetHidden(AvShadowTestDecal(agents[3].s));
    EXPECT_FALSE(PixelCompare(Frame(0), PixelReadReference(Reference("ShadowsMode3.rgb.gz"), three.size())).Within());
}

// Mode 4 reached from mode 3 in the running scene (the pool's nine textures
// destroyed and thirty-two made in their place), once the proximity change
// has faded out and in: all twelve cast their own shape, as a scene started
// in mode 4 draws them.
TEST_F(AvShadowSceneTest, SwitchedFromThreeToFourTwelveAgentsMatchTheirPicture) {
    Frame(0);
    Frame(0);
    AvShadowSetMode(4);
    AvShadowProximityUpdate(0);
    for (int i = 0; i < 40; ++i)
        Frame(1.0f / 60);
    ASSERT_EQ(Rendered(), 12u);
    for (const Agent& a : agents)
        ASSERT_EQ(AvShadowTestFade(a.s), 1.0f);
    const std::vector<uint8_t> four = Frame(0);
    const PixelDifference      d    = Compare(four, "ShadowsMode4.rgb.gz");
    EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
    // Not the mode 3 picture: the three farthest now cast their shape too.
    EXPECT_FALSE(PixelCompare(four, PixelReadReference(Reference("ShadowsMode3.rgb.gz"), four.size())).Within());
}

// Mode 1: every agent shows the blob of the set's art. The decal multiplies
// the ground by one less its texture times its colour, and the colour is the
// strength m (distance and fade) times 255 less the sun's darkness d =
// clamp(1 - luminance / 255, 0, 0.75): under the feet, where the art is
// white, the light taken is m x (1 - d). The decal's blend fogs its colour to
// black, so fog takes from the shadow what it takes from the ground: the
// scene's own fog (a factor of 0.925 at the camera's 1200 units) is moved
// out of reach here, and one case puts a black fog back on purpose.
class AvShadowBlobTest : public AvShadowSceneTest {
protected:
    AvShadowBlobTest() {
        startMode = 1;
        fogStart  = 1e6f;
        fogEnd    = 2e6f;
    }
    // The luminance of the pixel under a point of the ground.
    double Under(const std::vector<uint8_t>& rgb, const Vec3& p) const {
        const std::array<double, 3> c = UnderRgb(rgb, p);
        return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
    }
    // The red, green and blue of the pixel under a point of the ground.
    std::array<double, 3> UnderRgb(const std::vector<uint8_t>& rgb, const Vec3& p) const {
        const float      depth = 20000, half = 480 * depth / 1200;
        const Vec3       look = {centre.x + float(out.x * 330), centre.y + float(out.y * 330), ground};
        const Vec3       eye = {look.x, look.y, ground - 1200}, up = {0, -1, 0};
        const glm::dvec2 px  = GlmScreenPoint(eye, look, up, half, half, depth, 256, 256, p);
        const size_t     at  = (size_t(px.y) * 256 + size_t(px.x)) * 3;
        return {double(rgb[at]), double(rgb[at + 1]), double(rgb[at + 2])};
    }
    // Summed over the frame: how much darker than the bare ground it is.
    static double Darkening(const std::vector<uint8_t>& with, const std::vector<uint8_t>& bare) {
        double sum = 0;
        for (size_t i = 0; i < with.size(); ++i)
            sum += std::max(0, int(bare[i]) - int(with[i]));
        return sum;
    }
    // The frame with every decal hidden.
    std::vector<uint8_t> Bare() {
        for (const Agent& a : agents)
            MapOverlaySetHidden(AvShadowTestDecal(a.s));
        std::vector<uint8_t> bare = Frame(0);
        for (const Agent& a : agents)
            MapOverlayClearHidden(AvShadowTestDecal(a.s));
        return bare;
    }
    // A white sun of the intensity. The next frame works its values out
    // from the base's; the light is read before it.
    static void SetSun(float intensity) {
        CEnvironment* env = MapGetCurrent()->environment;
        for (EnvValues* v : {&env->base.v, &env->applied}) {
            v->light.lightColor     = {255, 255, 255};
            v->light.lightIntensity = intensity;
        }
    }
    // The environment's shade of its shadows: the ambient darkness and the
    // colour as red, green, blue.
    static void SetShade(float ambient, uint8_t r, uint8_t g, uint8_t b) {
        CEnvironment* env = MapGetCurrent()->environment;
        for (EnvValues* v : {&env->base.v, &env->applied}) {
            v->light.shadowAmbient = ambient;
            v->light.shadowColor   = {b, g, r};
        }
    }
};

TEST_F(AvShadowBlobTest, BlobsDarkenTheGroundByTheSunAndTheFade) {
    ASSERT_EQ(AvShadowTestPoolCount(), 0u);
    for (const Agent& a : agents)
        ASSERT_EQ(AvShadowTestGroup(a.s), -1);
    const Agent& me = agents.back();
    // How much of the ground's light under the feet the blobs take, and the
    // bare ground's luminance there.
    double     bareUnder = 0;
    const auto taken     = [&](float intensity, float faded) {
        SetSun(intensity);
        for (const Agent& a : agents)
            AvShadowFadeOut(a.s, faded > 0 ? 1 : 0);
        Frame(faded);
        const std::vector<uint8_t> with = Frame(0), bare = Bare();
        EXPECT_GT(Darkening(with, bare), 0) << "the blobs show";
        bareUnder = Under(bare, me.feet);
        return 1 - Under(with, me.feet) / bareUnder;
    };
    // Each case: a fade-out of one second run for `faded` seconds, under a
    // white sun of the intensity.
    const struct {
        float  intensity, faded;
        double m, d;
    } cases[] = {
        {1.6f, 0, 1, 0},  // brighter than white darkens as white: the ground goes black
        {0.75f, 0, 1, 0.25}, {0.75f, 0.5f, 0.5, 0.25}, {0.75f, 0.75f, 0.25, 0.25},
        {0.4f, 0, 1, 0.6},   {0.1f, 0, 1, 0.75},  // darker than 0.75 is held there
        {1.6f, 0.5f, 0.5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "intensity " << c.intensity << ", faded " << c.faded << " s");
        EXPECT_NEAR(taken(c.intensity, c.faded), c.m * (1 - c.d), 0.02);
    }

    // Under a grey fog of luminance g the ground keeps a share f of its own
    // light, f = (fogged - g) / (clear - g). The full blob, fogged to black
    // by the same f, takes the share f of the fogged ground's light (fogged
    // to the grey instead, it would take f + (1 - f) / 2).
    const double clear = bareUnder, g = 128;
    fogColor           = 0xFF808080u;
    fogStart           = 0;
    fogEnd             = 2400;
    const double fogTaken = taken(1.6f, 0);
    const double f        = (bareUnder - g) / (clear - g);
    ASSERT_GT(f, 0.3) << "the fog reaches the ground half way";
    ASSERT_LT(f, 0.7);
    EXPECT_NEAR(fogTaken, f, 0.02);
    fogColor = 0xFF000000u;
    fogStart = 1e6f;
    fogEnd   = 2e6f;

    // Faded out, the ground is as it was, and stays so.
    for (const Agent& a : agents)
        AvShadowFadeOut(a.s, 1);
    Frame(0.5f);
    Frame(0.5f);
    const std::vector<uint8_t> bare = Bare();
    EXPECT_EQ(Darkening(Frame(0), bare), 0) << "a faded-out shadow leaves the ground as it was";
    EXPECT_EQ(Darkening(Frame(0.5f), bare), 0) << "and stays out";
}

// The environment's shade: its ambient darkness adds to the sun's, d =
// min(1 - luminance / 255 + ambient, 0.75), and each channel of the ground
// under the feet loses m x (1 - d x c / 255) of its light for the shade's
// channel c. The expected shares are worked out by hand.
TEST_F(AvShadowBlobTest, TheEnvironmentsShadeTintsAndFadesTheBlobsPerChannel) {
    const Agent& me = agents.back();
    const struct {
        float   intensity, ambient, faded;
        uint8_t r, g, b;
        double  want[3];
    } cases[] = {
        // d = 0.25 + 0.25: red keeps half, green 1 - 0.5 x 128 / 255, blue none.
        {0.75f, 0.25f, 0, 255, 128, 0, {0.5, 0.749, 1}},
        // d = 0.25 + 0.75 is held at 0.75.
        {0.75f, 0.75f, 0, 255, 255, 255, {0.25, 0.25, 0.25}},
        // A sun brighter than white leaves d at 0 whatever the ambient adds.
        {1.6f, 0.3f, 0, 255, 90, 30, {1, 1, 1}},
        // Half faded, d = 0.5: 0.5 x (1 - 0), 0.5 x (1 - 0.5), 0.5 x (1 - 0.5 x 64 / 255).
        {0.75f, 0.25f, 0.5f, 0, 255, 64, {0.5, 0.25, 0.437}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "intensity " << c.intensity << ", ambient " << c.ambient << ", faded "
                                        << c.faded << " s, shade " << int(c.r) << " " << int(c.g) << " " << int(c.b));
        SetSun(c.intensity);
        SetShade(c.ambient, c.r, c.g, c.b);
        for (const Agent& a : agents)
            AvShadowFadeOut(a.s, c.faded > 0 ? 1 : 0);
        Frame(c.faded);
        const std::vector<uint8_t>  with = Frame(0), bare = Bare();
        const std::array<double, 3> lit = UnderRgb(bare, me.feet), shaded = UnderRgb(with, me.feet);
        for (int k = 0; k < 3; ++k) {
            ASSERT_GT(lit[k], 40) << "the bare ground has light in channel " << k;
            EXPECT_NEAR(1 - shaded[k] / lit[k], c.want[k], 0.02) << "channel " << k;
        }
    }
}

// A blob that takes a texture while its model has no extent (a plate of
// no size at the feet: nothing drawn reaches out or up) has no reach to size
// its projection by: its decal keeps the box it had, and the shadow is sized
// once the model reaches out.
TEST_F(AvShadowBlobTest, ABlobTakingATextureWhileItsModelHasNoExtentKeepsItsDecal) {
    constexpr uint32_t POINT = 0x7212;
    ContentExpFile     file;
    ModelGlScene::TexturedFigure(
        &file, scene.Texture("point.dds", 4, 4, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; }), 0, 0, 0, 0);
    scene.Put(POINT, file);
    Agent&       me     = agents.back();
    const HModel absent = scene.Create(POINT, me.feet);
    ModelSetPositionFacing(absent, me.feet, {0, 1, 0});
    AvShadowSetMode(3);
    AvShadowProximityUpdate(0);
    bool drawn = false;
    for (int i = 0; i < 40; ++i) {
        for (Agent& a : agents)
            AvShadowUpdate(a.s, &a == &me ? absent : a.m, a.feet, 0, 1.0f / 60, 0, 100, &drawn);
        AvShadowUpdateTransitions();
    }
    ASSERT_EQ(AvShadowTestGroup(me.s), 0) << "the controlled agent takes a texture";
    float r = -1, h = -1;
    ASSERT_TRUE(AvShadowTestDecal(me.s));
    AvShadowTestSize(me.s, &r, &h);
    EXPECT_EQ(r, 0) << "nothing drawn, nothing measured";
    AvShadowUpdate(me.s, me.m, me.feet, 0, 0, 0, 100, &drawn);
    AvShadowTestSize(me.s, &r, &h);
    EXPECT_GT(r, 10) << "sized once the model draws";
}

// The same picture from a scene that starts in mode 4.
class AvShadowSceneFourTest : public AvShadowSceneTest {
protected:
    AvShadowSceneFourTest() { startMode = 4; }
};

TEST_F(AvShadowSceneFourTest, StartedInModeFourTwelveAgentsMatchTheSamePicture) {
    ASSERT_EQ(AvShadowTestPoolCount(), 32u);
    ASSERT_EQ(Rendered(), 12u);
    Frame(0);
    const PixelDifference d = Compare(Frame(0), "ShadowsMode4.rgb.gz");
    EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
}

}  // namespace
