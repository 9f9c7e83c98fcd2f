// The set's map drawn through MapRender on GL ES (llvmpipe) with a cloud
// layer between its lake and its hills, the camera above the layer looking
// down: where the terrain lies well below the layer (its alpha texture 255)
// the cloud's colour covers it, and where the hills rise through the layer
// the terrain shows as it does without the cloud; where it lies in the
// layer's fade band it shows through by the band's alpha. The places are
// worked out here from the terrain's heights, the alpha formula and glm's
// projection, not from the cloud code. A fireworks show started on the map
// bursts in the map's frame: each star adds its colour where glm projects
// its position, and the sky elsewhere is as it is without the show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Base/Rtl/Random.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Env/EnvFireworks.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapEnv.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Overlay/OverlayMapRig.h"
#include "support/GrGlm.h"
#include "support/ModelGlScene.h"

namespace {

constexpr uint32_t kEmW = 240, kEmH = 180;
constexpr float    kEmDepth = 20000;
constexpr float    kEmHalf  = 24000;  // a window 2.4 across per unit of depth
constexpr uint32_t kEmCloud = 0xFFE040C0;
constexpr float    kEmThickness = 0.45f;  // the fade band: 0.9 of the layer's altitude
constexpr float    kEmAbove     = 4000;  // the eye over the layer
constexpr float    kInfinity    = std::numeric_limits<float>::infinity();

int EmChannelGap(uint32_t a, uint32_t b) {
    int gap = 0;
    for (int s = 0; s < 24; s += 8)
        gap = std::max(gap, std::abs(int(a >> s & 255) - int(b >> s & 255)));
    return gap;
}

class EnvMapGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!scene.Ready())
            GTEST_SKIP() << "no GL ES device here";
        ASSERT_TRUE(rig.Ready());
        map = MapGetCurrent();
        env = map->environment;
        ASSERT_NE(env, nullptr);
        ASSERT_NE(map->terrain, nullptr);
    }
    void TearDown() override { GrTransResetStacks(); }

    // Heights grow downward: the altitude is the negated height.
    static float Altitude(float x, float y) { return -MapGetTerrainAltitude({x, y, 0}); }

    // Whether all ground within r of (x, y), on a 24-unit grid (a quarter of
    // the terrain's spacing), lies strictly between floor and ceiling; when it
    // does, its lowest and highest. The scan stops at the first point outside:
    // the checks ask this of thousands of places, most of them outside.
    static bool Within(float x, float y, float r, float floor, float ceiling, float* lo, float* hi) {
        *lo = 1e9f, *hi = -1e9f;
        for (float dy = -r; dy <= r; dy += 24)
            for (float dx = -r; dx <= r; dx += 24) {
                const float a = Altitude(x + dx, y + dy);
                if (a <= floor || a >= ceiling)
                    return false;
                *lo = std::min(*lo, a), *hi = std::max(*hi, a);
            }
        return true;
    }

    // Only the base applies: the local records override no group, fog and
    // haze lie beyond the picture, and the base's cloud layer is the test's.
    void UseCloud(const std::u16string& texture, float altitude) {
        for (EnvRecord* r : env->envArray)
            r->flags = 0;
        EnvValues& b     = env->base.v;
        // The pool counts its names' users: the base's own goes back.
        if (b.cloudTexture)
            EnvNameRelease(b.cloudTexture);
        b.cloudTexture   = EnvNameIntern(texture.c_str());
        b.cloudAltitude  = altitude;
        b.cloudThickness = kEmThickness;
        b.cloudOpacity   = 1;
        b.cloudTexScale  = 1;
        b.cloudSpeed     = 0;
        b.fogStart = 1e6f, b.fogEnd = 2e6f;
        b.hazeStart = -1e6f, b.hazeEnd = -2e6f;
        EnvCloudBuildAllAlpha(&env->clouds, map->terrain);
        ASSERT_NE(env->clouds.alphaTextures[0], nullptr);
    }

    // Frames of the map's view until its terrain has settled, then the
    // render list drawn whole and without the models `part` names (of which
    // the list must hold one).
    void Frame(const std::function<bool(HGrModel)>& part, std::vector<uint32_t>* whole,
               std::vector<uint32_t>* without) {
        GrTransResetStacks();
        const Rect window = {-half, -half * kEmH / kEmW, half, half * kEmH / kEmW};
        GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, kEmDepth);
        OverlayMapRig::Settle(eye, target, up);
        TArray<HGrModel> list, bare;
        MapRender(0.05f, &list, nullptr, nullptr, nullptr);
        bool listed = false;
        for (uint32_t i = 0; i < list.Count(); ++i) {
            const bool named = part(list[i]);
            listed           = listed || named;
            if (!named)
                bare.Add(list[i]);
        }
        ASSERT_TRUE(listed) << "the map's frame lists the environment's models";
        // Files load in the background: draw until the picture settles.
        *whole = scene.gl.DrawModels(list.Count(), list.Ptr());
        for (int i = 0; i < 20; ++i) {
            std::vector<uint32_t> next = scene.gl.DrawModels(list.Count(), list.Ptr());
            if (next == *whole)
                break;
            whole->swap(next);
        }
        *without = scene.gl.DrawModels(bare.Count(), bare.Ptr());
    }
    void Frame(std::vector<uint32_t>* withCloud, std::vector<uint32_t>* without) {
        Frame([this](HGrModel m) { return m == env->clouds.models[0] || m == env->clouds.models[1]; }, withCloud,
              without);
    }

    glm::dvec2 Project(const Vec3& p) const {
        return GlmScreenPoint(eye, target, up, half, half * kEmH / kEmW, kEmDepth, kEmW, kEmH, p);
    }
    static bool Inside(const glm::dvec2& at) { return at.x >= 2 && at.x < kEmW - 2 && at.y >= 2 && at.y < kEmH - 2; }

    // Whether the ground stays below the line from the eye to p (heights
    // negated), so nothing of the terrain hides p.
    bool Unhidden(const Vec3& p) const {
        for (int k = 1; k < 64; ++k) {
            const float s = float(k) / 64;
            const Vec3  q = {eye.x + (p.x - eye.x) * s, eye.y + (p.y - eye.y) * s, eye.z + (p.z - eye.z) * s};
            if (Altitude(q.x, q.y) >= -q.z)
                return false;
        }
        return true;
    }

    ModelGlScene  scene{kEmW, kEmH};
    OverlayMapRig rig;
    CMap*         map = nullptr;
    CEnvironment* env = nullptr;
    Vec3          eye{}, target{}, up{0, 1, 0};
    float         half = kEmHalf;  // the window's half width at kEmDepth
};

TEST_F(EnvMapGlTest, TheCloudCoversTheGroundBelowItsLayerAndTheHillsRiseThroughIt) {
    // The layer's altitude: 85 % of the ground round the middle of the map
    // lies below it.
    const MapOverlayPosition c = rig.Centre();
    std::vector<float>       heights;
    for (float y = c.y - 2400; y <= c.y + 2400; y += 96)
        for (float x = c.x - 3200; x <= c.x + 3200; x += 96)
            heights.push_back(Altitude(x, y));
    std::sort(heights.begin(), heights.end());
    const float A = heights[heights.size() * 85 / 100];
    const float L = A - 2 * kEmThickness * A;  // the alpha texture is 255 at and below this altitude
    ASSERT_GT(A, 100) << "lowest " << heights.front() << ", highest " << heights.back();
    ASSERT_GT(heights.back(), A + 100);

    const std::u16string texture =
        scene.Texture("cloud.dds", 4, 4, [](uint32_t, uint32_t) { return kEmCloud; });
    UseCloud(texture, A);
    target = {c.x, c.y, -A};
    eye    = {c.x, c.y, -(A + kEmAbove)};
    std::vector<uint32_t> frame, bare;
    Frame(&frame, &bare);
    ASSERT_TRUE(env->clouds.hasAlpha[0]) << "the device took the masked material";

    uint32_t covered = 0, risen = 0, band = 0;
    for (float y = c.y - 2400; y <= c.y + 2400; y += 60)
        for (float x = c.x - 3200; x <= c.x + 3200; x += 60) {
            float lo, hi;
            // Well below the layer round the point (the alpha texture's texels
            // are 144 units across, sampled at the terrain's vertices and
            // filtered): the cloud's own colour.
            const Vec3       onLayer = {x, y, -A};
            const glm::dvec2 at      = Project(onLayer);
            if (Within(x, y, 320, -kInfinity, L - 20, &lo, &hi) && Inside(at) && Unhidden(onLayer)) {
                ++covered;
                const uint32_t got = scene.gl.At(frame, uint32_t(at.x), uint32_t(at.y));
                EXPECT_LE(EmChannelGap(got, kEmCloud), 8)
                    << std::hex << got << std::dec << " at " << x << ", " << y << " (ground up to " << hi << ")";
            }
            // A hill standing through the layer: the terrain as drawn without the
            // cloud, where the line of sight meets the layer over the hill too.
            const float      a      = Altitude(x, y);
            const Vec3       ground = {x, y, -a};
            const glm::dvec2 g      = Project(ground);
            const float      s      = kEmAbove / (A + kEmAbove - a);  // where the line of sight crosses the layer
            const float      cx = eye.x + (x - eye.x) * s, cy = eye.y + (y - eye.y) * s;
            float            lo2, hi2;
            if (Within(x, y, 160, A + 20, kInfinity, &lo, &hi) && Within(cx, cy, 160, A + 20, kInfinity, &lo2, &hi2) &&
                Inside(g)) {
                ++risen;
                const uint32_t got = scene.gl.At(frame, uint32_t(g.x), uint32_t(g.y));
                const uint32_t own = scene.gl.At(bare, uint32_t(g.x), uint32_t(g.y));
                EXPECT_LE(EmChannelGap(got, own), 2) << std::hex << got << " against " << own << std::dec << " at " << x
                                                     << ", " << y << " (ground from " << lo << ")";
                EXPECT_GT(EmChannelGap(own, kEmCloud), 40) << "the ground's colour tells from the cloud's";
            }
        }
    // Ground inside the layer's fade band all round: it shows through the
    // cloud by an alpha between those of the lowest and the highest ground
    // round it (the texels are filtered), read from the green channel, where
    // cloud and ground differ most. Only where the ground is drawn light (the
    // set's ground cover stands dark on it), so that the channel tells them
    // apart. Without the alpha texture the cloud would hide the band whole.
    const double T = A - L;
    for (float y = c.y - 2400; y <= c.y + 2400; y += 20)
        for (float x = c.x - 3200; x <= c.x + 3200; x += 20) {
            const float here = Altitude(x, y);
            if (here <= L + 5 || here >= A - 5)
                continue;
            const Vec3       onLayer = {x, y, -A};
            const glm::dvec2 at      = Project(onLayer);
            if (!Inside(at))
                continue;
            const uint32_t own = scene.gl.At(bare, uint32_t(at.x), uint32_t(at.y));
            const int      g0 = int(own >> 8 & 255), g1 = int(kEmCloud >> 8 & 255);
            float          lo, hi;
            if (!Within(x, y, 320, L + 5, A - 5, &lo, &hi) || g0 - g1 <= 100 || !Unhidden(onLayer))
                continue;
            ++band;
            const uint32_t got  = scene.gl.At(frame, uint32_t(at.x), uint32_t(at.y));
            const double   seen = double(g0 - int(got >> 8 & 255)) / (g0 - g1);
            EXPECT_GE(seen, 1 - (hi - L) / T - 0.06) << x << ", " << y << " ground " << lo << " to " << hi;
            EXPECT_LE(seen, 1 - (lo - L) / T + 0.06) << x << ", " << y << " ground " << lo << " to " << hi;
        }
    // Each kind in the picture, so each check above had places to look at.
    EXPECT_GE(covered, 40u);
    EXPECT_GE(risen, 20u);
    EXPECT_GE(band, 10u);
}

// A show started on the map's environment, its generators seeded; only its
// burst spawner fires, once.
class EnvMapFireworksGlTest : public EnvMapGlTest {
protected:
    void TearDown() override {
        MapFireworksStop();
        RandomSeed(0, 0);
        RandomRand15Seed(1);
        EnvMapGlTest::TearDown();
    }

    // Where a particle of the show (horizontally relative to the eye) lies
    // in the world.
    Vec3 World(const Vec3& p) const { return {eye.x + p.x, eye.y + p.y, p.z}; }
    // A particle's size grows linearly over its life.
    static float Size(const EnvParticle& p) {
        return p.startSize + p.age / p.lifetime * (p.endSize - p.startSize);
    }
    // Round a particle's pixel, by glm's projection: the circle its quad
    // (sides of its size, facing the eye) surely covers, and the circle that
    // holds the whole quad, each with a pixel to spare.
    struct Disc {
        glm::dvec2 at;
        double     inner, outer;
        bool       star;
    };
    Disc DiscOf(const EnvParticle& p, bool star) const {
        const Vec3      w    = World(p.position);
        const glm::mat4 view = glm::lookAtLH(G(eye), G(target), G(up));
        const double    z    = (view * glm::vec4(w.x, w.y, w.z, 1)).z;
        const double    side = Size(p) / z * kEmDepth / half * kEmW / 2;
        return {Project(w), 0.48 * side - 1, 0.7072 * side + 1.5, star};
    }
};

TEST_F(EnvMapFireworksGlTest, ABurstAddsItsColourWhereGlmProjectsItsStars) {
    // Only the base applies, with fog and haze beyond the picture.
    for (EnvRecord* r : env->envArray)
        r->flags = 0;
    EnvValues& b = env->base.v;
    b.fogStart = 1e6f, b.fogEnd = 2e6f;
    b.hazeStart = -1e6f, b.hazeEnd = -2e6f;
    RandomSeed(0x2468, 0x1357);
    RandomRand15Seed(11);
    const std::u16string  white = scene.Texture("star.dds", 4, 4, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
    const char16_t* const textures[4] = {white.c_str(), white.c_str(), white.c_str(), white.c_str()};
    MapFireworksStart(textures, nullptr, nullptr, 0);
    EnvFireworks* fw = env->fireworks;
    ASSERT_NE(fw, nullptr);
    fw->timers[0] = fw->timers[1] = 1e9f;
    fw->timers[2] = 0;

    // The eye above the middle of the map; the first frame launches the shell,
    // and the camera looks at the point where it will burst.
    const MapOverlayPosition c = rig.Centre();
    eye    = {c.x, c.y, -(Altitude(c.x, c.y) + 300)};
    target = {c.x, c.y - 1000, eye.z};
    up     = {0, 0, -1};
    Vec3 direction;
    MapSetView(0, eye, target, up, &direction);
    ASSERT_EQ(fw->shells.size(), 1u);
    fw->timers[2]    = 1e9f;
    const Vec3 burst = fw->shells[0].end;
    target           = World(burst);
    half             = 0.2f * kEmDepth;
    // A twentieth of a second a frame until the shell bursts, then until its
    // stars are three quarters of a second old.
    for (int i = 0; i < 100 && !fw->layers[1].Count(); ++i)
        MapSetView(0.05f, eye, target, up, &direction);
    ASSERT_EQ(fw->layers[1].Count(), ENV_FIREWORKS_BURST_STARS);
    for (int i = 0; i < 15; ++i)
        MapSetView(0.05f, eye, target, up, &direction);

    std::vector<uint32_t> frame, bare;
    Frame([fw](HGrModel m) { return m == fw->model; }, &frame, &bare);

    std::vector<Disc> discs;
    for (uint32_t layer = 0; layer < ENV_FIREWORKS_LAYERS; ++layer)
        for (const EnvParticle& p : fw->layers[layer])
            if (Size(p) > 0)
                discs.push_back(DiscOf(p, layer == 1));
    const uint32_t color = fw->layers[1][0].color;
    for (const EnvParticle& p : fw->layers[1]) {
        EXPECT_EQ(p.color, color) << "one colour a burst";
        // Past the fade-in, still held: drawn at full strength.
        const float a = p.age / p.lifetime;
        ASSERT_TRUE(a >= p.fadeIn && a <= p.fadeIn + p.hold) << a;
    }
    // Stars add their colour to what lies behind, up to white, once for
    // each star over the pixel. Where glm projects a star: at least once, at
    // most once for each quad that may reach the pixel.
    uint32_t    wrong = 0;
    std::string first;
    const auto  Check = [&](uint32_t x, uint32_t y, uint32_t least, uint32_t most) {
        const uint32_t got = scene.gl.At(frame, x, y), own = scene.gl.At(bare, x, y);
        for (int s = 0; s < 24; s += 8) {
            const int g = int(got >> s & 255), o = int(own >> s & 255), k = int(color >> s & 255);
            if (g >= std::min(255, o + int(least) * k) - 3 && g <= std::min(255, o + int(most) * k) + 3)
                continue;
            if (!wrong++)
                first = "channel " + std::to_string(s / 8) + " at " + std::to_string(x) + ", " + std::to_string(y) +
                        ": " + std::to_string(g) + " over " + std::to_string(o) + " with " + std::to_string(least) +
                        " to " + std::to_string(most) + " stars";
        }
    };
    uint32_t projected = 0;
    for (const EnvParticle& p : fw->layers[1]) {
        const glm::dvec2 at = Project(World(p.position));
        if (Size(p) == 0 || !Inside(at) || !Unhidden(World(p.position)))
            continue;  // the carrier of the light has no size
        const glm::dvec2 pixel = {std::floor(at.x) + 0.5, std::floor(at.y) + 0.5};
        uint32_t         most  = 0;
        bool             other = false;
        for (const Disc& d : discs)
            if (glm::length(d.at - pixel) < d.outer) {
                most += d.star;
                other = other || !d.star;
            }
        if (other)
            continue;  // a trail's glow may lie over it
        ++projected;
        Check(uint32_t(at.x), uint32_t(at.y), 1, most);
    }
    // Every pixel whose stars are known (each quad that may reach it surely
    // does): exactly that many times the colour; and away from every
    // particle the frame is the map's without the show.
    uint32_t alone = 0, several = 0, clear = 0;
    for (uint32_t y = 2; y < kEmH - 2; ++y)
        for (uint32_t x = 2; x < kEmW - 2; ++x) {
            const glm::dvec2 pixel = {x + 0.5, y + 0.5};
            uint32_t         sure = 0, most = 0;
            bool             other = false;
            for (const Disc& d : discs) {
                const double r = glm::length(d.at - pixel);
                sure += d.star && r < d.inner;
                most += d.star && r < d.outer;
                other = other || (!d.star && r < d.outer);
            }
            if (other || sure != most)
                continue;
            ++(sure == 0 ? clear : sure == 1 ? alone : several);
            Check(x, y, sure, sure);
        }
    EXPECT_EQ(wrong, 0u) << "first " << first;
    EXPECT_GE(projected, 20u);
    EXPECT_GE(alone, 100u);
    EXPECT_GE(several, 100u);
    EXPECT_GE(clear, 10000u);
}

}  // namespace
