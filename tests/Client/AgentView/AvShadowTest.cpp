// Blob shadows of models of the content writer as map overlays on the set's
// map: the decal's strength by distance to the camera (half at 1250 with the
// far end at 1500), the fade-out, and the darkness the map's sun gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Client/AgentView/AvShadow.h"
#include "Engine/Map/Env/EnvLight.h"
#include "Engine/Map/MapEnv.h"
#include "Engine/Map/Overlay/OverlayMapRig.h"
#include "Engine/Model/MdlModelRig.h"

namespace {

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
    // The full-strength grey: 255 less the sun's darkness.
    static double FullGrey() {
        EnvLightGroup light{};
        MapGetEnvLight(0, &light);
        const double luminance =
            (0.212671 * light.lightColor.r + 0.71516 * light.lightColor.g + 0.072169 * light.lightColor.b) *
            light.lightIntensity;
        return 255 * (1 - std::min(1 - luminance / 255, 0.75));
    }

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

}  // namespace
