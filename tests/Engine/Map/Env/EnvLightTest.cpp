// The environment's three lights: what a change of the light group sends,
// the character light's share of the sun, and its aim from the view.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Map/Env/EnvLight.h"

namespace {

// The second colour and its intensity come first, then the main colour and its intensity, then the
// sun angle, an eighth of a turn. Colours are blue, green, red.
const EnvLightGroup kLightBase = {{0xFF, 0xC8, 0xC8}, 0.7f, {0x80, 0xFF, 0xFF}, 0.8f, 0.7853982f};

// Returns a reference into the live light, so later updates show through it. A test that wants the
// earlier state has to copy it.
const GrLightParams& LightParams(HGrLight light) {
    return IGrLightFromHandle(light)->m_params;
}

// Each test starts from new lights made from kLightBase, so the first update in a test passes
// kLightBase as the previous group.
class EnvLightTest : public ::testing::Test {
protected:
    void SetUp() override { EnvLightCreate(&light, {0, 0, 9216, 6144}, kLightBase); }
    void TearDown() override { EnvLightFree(&light); }
    EnvLight light;
};

TEST_F(EnvLightTest, CreationSetsColoursDirectionsAndTheCharacterShare) {
    const GrLightParams& sun = LightParams(light.sunLight);
    // Blue, green, red, each byte / 255 x intensity.
    EXPECT_FLOAT_EQ(sun.color[0], 0x80 / 255.0f * 0.8f);
    // Full red is 1 before the intensity, so the channel equals the intensity itself.
    EXPECT_FLOAT_EQ(sun.color[2], 0.8f);
    EXPECT_FLOAT_EQ(sun.color2[1], 0xC8 / 255.0f * 0.7f);
    // The sun's vector holds the cosine of the angle in x and the sine in z; at this angle both
    // are about 0.707.
    EXPECT_FLOAT_EQ(sun.vector[0], std::cos(0.7853982f));
    EXPECT_FLOAT_EQ(sun.vector[2], std::sin(0.7853982f));
    EXPECT_EQ(0, std::memcmp(&LightParams(light.worldLight).color, &sun.color, sizeof(sun.color)));
    const GrLightParams& ch = LightParams(light.characterLight);
    // All three channels are equal: the light takes 0.35 of the sun's intensity, 0.28 here, and
    // none of its colour.
    for (float c : ch.color)
        EXPECT_FLOAT_EQ(c, 0.8f * 0.35f);
    EXPECT_EQ(IGrLightFromHandle(light.characterLight)->m_zone, IGrLightZoneFromHandle(light.characterZone));
    EXPECT_EQ(IGrLightFromHandle(light.worldLight)->m_zone, IGrLightZoneFromHandle(light.worldZone));
}

TEST_F(EnvLightTest, OnlyTheSunAngleChangingReaimsTwoLightsAndSendsNoColour) {
    // A marker colour that any colour call would overwrite.
    const ColorArgb marker = 0xFF010203;
    for (HGrLight l : {light.sunLight, light.worldLight, light.characterLight}) {
        GrLightSetColor(l, &marker, 1);
        GrLightSetSecondColor(l, &marker, 1);
    }
    // A copy rather than a reference, since the update below could change the light it is compared
    // with.
    const GrLightParams before = LightParams(light.sunLight);
    EnvLightGroup       next   = kLightBase;
    next.sunAngle              = 1.2f;
    // Only sunAngle differs between the two groups, so any colour call made here would be a
    // needless one and would wipe out the marker.
    EnvLightUpdate(&light, {1, 0, 0}, kLightBase, next);
    for (HGrLight l : {light.sunLight, light.worldLight}) {
        const GrLightParams& p = LightParams(l);
        EXPECT_EQ(0, std::memcmp(p.color, before.color, sizeof(p.color)));
        EXPECT_EQ(0, std::memcmp(p.color2, before.color2, sizeof(p.color2)));
        EXPECT_FLOAT_EQ(p.vector[0], std::cos(1.2f));
        EXPECT_FLOAT_EQ(p.vector[2], std::sin(1.2f));
    }
    // The marker's blue byte is 3, so 3 / 255 shows that the character light kept it too.
    EXPECT_FLOAT_EQ(LightParams(light.characterLight).color[0], 3 / 255.0f);
    EXPECT_FLOAT_EQ(EnvLightGetDirection(&light).x, std::cos(1.2f));
}

TEST_F(EnvLightTest, TheCharacterLightTracksThirtyFivePercentOfTheIntensity) {
    // The cases change the intensity alone, then the colour alone, then the intensity alone. The
    // second must leave the character light at 0.5 * 0.35 = 0.175 while the sun's red becomes 0x30
    // / 255 * 0.5, about 0.094.
    const struct {
        EnvColor color;
        float    intensity;
    } cases[] = {{{0x80, 0xFF, 0xFF}, 0.5f}, {{0x10, 0x20, 0x30}, 0.5f}, {{0x10, 0x20, 0x30}, 1.0f}};
    EnvLightGroup prev = kLightBase;
    for (const auto& c : cases) {
        EnvLightGroup next  = prev;
        next.lightColor     = c.color;
        next.lightIntensity = c.intensity;
        EnvLightUpdate(&light, {0, 1, 0}, prev, next);
        for (float v : LightParams(light.characterLight).color)
            EXPECT_FLOAT_EQ(v, c.intensity * 0.35f);
        EXPECT_FLOAT_EQ(LightParams(light.sunLight).color[2], c.color.r / 255.0f * c.intensity);
        // The update is given both the old and the new group, so the old one must be what the
        // previous pass sent.
        prev = next;
    }
}

TEST_F(EnvLightTest, TheCharacterLightFallsFromAboveAndInFrontAndSurvivesAViewStraightDown) {
    // Equal groups, so the view is the only thing that can move a light.
    EnvLightUpdate(&light, {1, 0, 0}, kLightBase, kLightBase);
    const float* d = LightParams(light.characterLight).vector;
    // -v turned a sixth of a turn toward down (+z), about the view's side.
    EXPECT_NEAR(d[0], -0.5f, 1e-5);
    EXPECT_NEAR(d[1], 0, 1e-5);
    EXPECT_NEAR(d[2], 0.8660254f, 1e-5);
    // A vertical view is parallel to the up axis and has no side to turn about. The aim must still
    // be finite and of unit length, since a zero vector normalised there would give NaN.
    for (const Vec3 v : {Vec3{0, 0, 1}, Vec3{0, 0, -1}}) {
        EnvLightUpdate(&light, v, kLightBase, kLightBase);
        const float* s = LightParams(light.characterLight).vector;
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(std::isfinite(s[i])) << i;
        EXPECT_NEAR(s[0] * s[0] + s[1] * s[1] + s[2] * s[2], 1, 1e-5);
    }
}

TEST_F(EnvLightTest, TheCharacterLightFollowsEveryViewChangeAfterAHeldView) {
    // -v turned a sixth of a turn toward down about the view's side: for a
    // level view (x, y, 0) that is (-x / 2, -y / 2, sqrt(3) / 2).
    const Vec3 views[] = {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {-0.6f, 0.8f, 0}, {1, 0, 0}};
    for (const Vec3& v : views) {
        // The light's own colour changes are not the view's business.
        EnvLightGroup other = kLightBase;
        other.lightIntensity += 0.1f;
        EnvLightUpdate(&light, v, kLightBase, other);
        // The second update repeats the view while the intensity goes back, so a colour change
        // under a held view must leave the aim in place.
        EnvLightUpdate(&light, v, other, kLightBase);
        const float* d = LightParams(light.characterLight).vector;
        EXPECT_NEAR(d[0], -v.x / 2, 1e-5) << v.x << " " << v.y;
        EXPECT_NEAR(d[1], -v.y / 2, 1e-5) << v.x << " " << v.y;
        EXPECT_NEAR(d[2], 0.8660254f, 1e-5) << v.x << " " << v.y;
    }
}

// EnvLightGetZone does two things, and both are checked: it returns the zone and makes it the
// current one. 1 picks the character zone, 2 the world zone, and 0 puts the default zone back.
TEST_F(EnvLightTest, ZoneSelection) {
    EXPECT_EQ(EnvLightGetZone(&light, 1), light.characterZone);
    EXPECT_EQ(IGrLightGetCurrentZone(), IGrLightZoneFromHandle(light.characterZone));
    EXPECT_EQ(EnvLightGetZone(&light, 2), light.worldZone);
    EXPECT_EQ(IGrLightGetCurrentZone(), IGrLightZoneFromHandle(light.worldZone));
    EnvLightGetZone(&light, 0);
    EXPECT_EQ(IGrLightGetCurrentZone(), IGrLightGetDefaultZone());
}

}  // namespace
