// The environment's sun in the set's map, drawn on llvmpipe: the frame with
// the sun and the same frame with its size set to 0 differ where glm puts the
// sun, worked out from the map's sun angle alone.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <cstdint>
#include <vector>

#include "content/ContentMap.h"
#include "support/GrGlm.h"
#include "support/PixelReference.h"
#include "support/WorldScenePicture.h"
#include "support/WorldSceneSuite.h"

namespace {

// The sky's radius, about which its domes and its sun are built.
constexpr double kSkyRadius = 33941;
constexpr size_t kSkyRow    = 5;  // the sky group's entry among the base rows

class WorldSunPixel : public WorldSceneSuite {};

// Where the sun stands for an eye: the sky is drawn round the eye's place on
// the ground (its height kept), the sun at the sky's radius against the
// light's direction (cos a, 0, sin a), a = angle byte x 2 pi / 256.
Vec3 SunCentre(const Vec3& eye, uint8_t angleByte) {
    const double a = angleByte * 2 * std::numbers::pi / 256;
    return {float(eye.x - std::cos(a) * kSkyRadius), eye.y, float(-std::sin(a) * kSkyRadius)};
}

// A frame from the mission camera's eye turned towards the sun but not
// straight at it: aimed a little right of and below the sun, so that a sun
// drawn at the frame's centre, or mirrored about it, is told apart.
struct Sunward {
    std::vector<uint8_t> rgb;
    Vec3                 eye{}, target{};
};

Sunward DrawSunward(const WorldSceneArchive& archive, const WorldSceneSetup& setup) {
    Sunward    out;
    WorldScene scene(archive, setup);
    EXPECT_TRUE(scene.Ready()) << scene.Error();
    if (!scene.Ready())
        return out;
    const Vec3 sun = SunCentre(scene.Eye(), WorldSceneMap().environment.sunAngle);
    out.eye        = scene.Eye();
    out.target     = {sun.x, sun.y - 2500, sun.z + 3000};
    scene.SetCamera(out.eye, out.target);
    out.rgb = PixelRgb(scene.Draw());
    return out;
}

// The setup with the base sky row's sun size set to 0 as well.
WorldSceneSetup WithoutSun(WorldSceneSetup setup) {
    std::function<void(ContentMap*)> before = setup.edit;
    setup.edit = [before](ContentMap* m) {
        if (before)
            before(m);
        m->environment.skies[m->environment.baseRows[kSkyRow]].sunSize = 0;
    };
    return setup;
}

struct SunFrames {
    std::vector<uint8_t> with, without;
    Vec3                 eye{}, target{};
};

// The same sunward view of the set's map with its sun and without it.
SunFrames DrawBoth(const WorldSceneArchive& archive, const WorldSceneSetup& base) {
    const Sunward with = DrawSunward(archive, base), without = DrawSunward(archive, WithoutSun(base));
    return {with.rgb, without.rgb, with.eye, with.target};
}

// Where glm puts the sun in a sunward frame of the setup, and its half size
// in pixels: its half side (size / 256 x 25000) at the sky's radius.
struct SunSpot {
    glm::dvec2 at;
    double     half;
};

SunSpot ProjectSun(const WorldSceneSetup& setup, const Vec3& eye, const Vec3& target) {
    const ContentMap map        = WorldSceneMap();
    const auto&      sky        = map.environment.skies[map.environment.baseRows[kSkyRow]];
    const uint32_t   w          = setup.width, h = setup.height;
    const double     halfWidth  = setup.depth * std::tan(std::numbers::pi / 6);
    const double     halfHeight = halfWidth * h / w;
    const Vec3       sun        = SunCentre(eye, map.environment.sunAngle);
    return {GlmScreenPoint(eye, target, {0, 0, -1}, halfWidth, halfHeight, setup.depth, w, h, sun),
            sky.sunSize / 256.0 * 25000 / kSkyRadius * (w / 2) / std::tan(std::numbers::pi / 6)};
}

// The sunward reference's make-up: the scene's defaults at the game view's
// reach, so that the sky and its sun lie inside it, under a clear sky. The
// low clouds' texture is taken out (the inner cloud layer draws its
// transparent stand-in): at this hour the cloud layer lies thick over the
// sun's place and leaves it no pixel of its own (the clouds show in the
// mission camera's picture).
WorldSceneSetup SunwardSetup() {
    WorldSceneSetup setup;
    setup.depth   = 48000;
    setup.missing = {CONTENT_MAP_CLOUDS_LOW};
    return setup;
}

TEST_F(WorldSunPixel, TheSunShowsWhereItsDirectionProjects) {
    ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
    const ContentMap map = WorldSceneMap();
    ASSERT_GT(map.environment.skies[map.environment.baseRows[kSkyRow]].sunSize, 0) << "the set's base sky has no sun";

    WorldSceneSetup setup;
    // A clear sky: the low clouds' texture taken out, the inner cloud layer
    // draws its transparent stand-in. Blended, it leaves the sun as it is;
    // a layer drawn without its blend covers the sun and the sky.
    setup.missing    = {CONTENT_MAP_CLOUDS_LOW};
    setup.ringRadius = 0;
    setup.steps      = 2;
    setup.depth      = 48000;  // the game view's reach: the sky lies beyond the default
    const SunFrames f = DrawBoth(*s_archive, setup);
    const uint32_t  w = setup.width, h = setup.height;
    ASSERT_EQ(f.with.size(), size_t(w) * h * 3);
    ASSERT_EQ(f.without.size(), f.with.size());

    const SunSpot   spot = ProjectSun(setup, f.eye, f.target);
    const glm::dvec2 at  = spot.at;
    const double    half = spot.half;

    uint32_t count = 0, outside = 0;
    double   sx = 0, sy = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const size_t i     = (size_t(y) * w + x) * 3;
            int          worst = 0;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(f.with[i + c]) - int(f.without[i + c])));
            if (worst <= 24)
                continue;
            ++count;
            sx += x + 0.5, sy += y + 0.5;
            // The quad faces the eye's ground place, not the eye: a pixel's slack.
            if (std::fabs(x + 0.5 - at.x) > half * 1.1 + 1 || std::fabs(y + 0.5 - at.y) > half * 1.1 + 1)
                ++outside;
        }
    ASSERT_GT(count, 0u) << "no sun drawn; glm puts it at " << at.x << ", " << at.y;
    // A disc, not a speck: its bright middle covers a fifth of its square and more.
    EXPECT_GT(count, uint32_t(0.8 * half * half)) << "half size " << half;
    EXPECT_EQ(outside, 0u);
    EXPECT_NEAR(sx / count, at.x, 2.0);
    EXPECT_NEAR(sy / count, at.y, 2.0);
}

// The sunward frame against its stored reference picture
// (tests/data/Engine/Scene/WorldSceneSunward.rgb.gz, looked at once by a
// person; KV_WRITE_REFERENCE=1 writes it again), held to the limits of the
// mission camera's picture.
TEST_F(WorldSunPixel, TheSunwardFrameMatchesItsStoredReference) {
    ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
    const Sunward f = DrawSunward(*s_archive, SunwardSetup());
    ASSERT_EQ(f.rgb.size(), size_t(WorldSceneSetup{}.width) * WorldSceneSetup{}.height * 3);
    ASSERT_TRUE(PixelWriteReferenceIfAsked(WorldSunwardReferencePath(), f.rgb));
    const std::vector<uint8_t> ref = PixelReadReference(WorldSunwardReferencePath(), f.rgb.size());
    ASSERT_FALSE(ref.empty()) << WorldSunwardReferencePath();
    const WorldDifference d = WorldCompare(f.rgb, ref);
    EXPECT_TRUE(d.Within()) << d;
}

// The sun in the sunward reference: the frame without it (the base sky
// row's sun size 0) differs from the reference inside the sun's square where
// glm puts it, and nowhere else. A sun covered, or drawn elsewhere, fails.
TEST_F(WorldSunPixel, TheSunShowsInTheSunwardReference) {
    ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
    const WorldSceneSetup      setup = SunwardSetup();
    const size_t               bytes = size_t(setup.width) * setup.height * 3;
    const std::vector<uint8_t> ref   = PixelReadReference(WorldSunwardReferencePath(), bytes);
    ASSERT_FALSE(ref.empty()) << WorldSunwardReferencePath();
    const Sunward without = DrawSunward(*s_archive, WithoutSun(setup));
    ASSERT_EQ(without.rgb.size(), bytes);

    const SunSpot  spot = ProjectSun(setup, without.eye, without.target);
    const double   reach = spot.half * 1.1 + 1;
    const uint32_t box[4] = {uint32_t(std::max(0.0, spot.at.x - reach)), uint32_t(std::max(0.0, spot.at.y - reach)),
                             uint32_t(std::min(setup.width - 1.0, spot.at.x + reach)),
                             uint32_t(std::min(setup.height - 1.0, spot.at.y + reach))};
    ASSERT_LT(box[0], box[2]);
    ASSERT_LT(box[1], box[3]);
    const WorldDifference whole = WorldCompare(without.rgb, ref), inside = WorldCompare(without.rgb, ref, box);
    // The square's bright middle: a fifth of it at least.
    EXPECT_GT(inside.stray, uint32_t(0.8 * spot.half * spot.half)) << inside << " (half size " << spot.half << ")";
    EXPECT_EQ(inside.stray, whole.stray) << whole;
}

}  // namespace
