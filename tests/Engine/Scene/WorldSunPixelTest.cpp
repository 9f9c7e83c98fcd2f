// The environment's sun in the set's map, drawn on llvmpipe: the frame with
// the sun and the same frame with its size set to 0 differ where glm puts the
// sun, worked out from the map's sun angle alone.
#include <gtest/gtest.h>

#include <cmath>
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

struct SunFrames {
    std::vector<uint8_t> with, without;
    Vec3                 eye{}, target{};
};

// The same view of the set's map with its sun and with the base sky row's
// sun size 0, the camera turned towards the sun but not straight at it.
SunFrames DrawBoth(const WorldSceneArchive& archive, const WorldSceneSetup& base) {
    SunFrames    out;
    const auto   map   = WorldSceneMap();
    const auto   angle = map.environment.sunAngle;
    for (int withSun = 1; withSun >= 0; --withSun) {
        WorldSceneSetup setup = base;
        setup.edit            = [withSun](ContentMap* m) {
            if (!withSun)
                m->environment.skies[m->environment.baseRows[kSkyRow]].sunSize = 0;
        };
        WorldScene scene(archive, setup);
        EXPECT_TRUE(scene.Ready()) << scene.Error();
        if (!scene.Ready())
            return out;
        const Vec3 eye = scene.Eye(), sun = SunCentre(eye, angle);
        // Aimed a little right of and below the sun, so that a sun drawn at
        // the frame's centre, or mirrored about it, is told apart.
        out.eye    = eye;
        out.target = {sun.x, sun.y - 2500, sun.z + 3000};
        scene.SetCamera(out.eye, out.target);
        (withSun ? out.with : out.without) = PixelRgb(scene.Draw());
    }
    return out;
}

TEST_F(WorldSunPixel, TheSunShowsWhereItsDirectionProjects) {
    ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
    const ContentMap map = WorldSceneMap();
    const auto&      sky = map.environment.skies[map.environment.baseRows[kSkyRow]];
    ASSERT_GT(sky.sunSize, 0) << "the set's base sky has no sun";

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

    const double    halfWidth = setup.depth * std::tan(std::numbers::pi / 6), halfHeight = halfWidth * h / w;
    const Vec3      sun       = SunCentre(f.eye, map.environment.sunAngle);
    const glm::dvec2 at = GlmScreenPoint(f.eye, f.target, {0, 0, -1}, halfWidth, halfHeight, setup.depth, w, h, sun);
    // The sun's half size in pixels: its half side (size / 256 x 25000) at the sky's radius.
    const double half = sky.sunSize / 256.0 * 25000 / kSkyRadius * (w / 2) / std::tan(std::numbers::pi / 6);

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

}  // namespace
