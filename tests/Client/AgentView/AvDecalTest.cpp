// Timed ground decals over real map overlays on the set's map: the class
// table's fade-out, hiding and expiry, and the entry that takes an expired
// one's place.
#include <gtest/gtest.h>

#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvDecal.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/Overlay/OverlayMapRig.h"

namespace {

class AvDecalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.Ready());
        texture = GrBuildColorTexture(0xFFFFFFFFu);
        AvDecalInit();
    }
    void TearDown() override {
        AvDecalClear();
        HandleCloseOpt(HandleRecOf(texture));
    }
    HMapOverlay Decal() {
        const uint32_t flags = 0;
        return MapOverlayCreateRadius(20, 1, &texture, &flags);
    }
    static uint32_t Alpha(HMapOverlay h) { return MapOverlayFromHandle(h)->color >> 24; }
    static bool     Hidden(HMapOverlay h) { return MapOverlayFromHandle(h)->flags & MAP_OVERLAY_FLAG_HIDDEN; }

    OverlayMapRig rig;
    HGrTexture    texture = nullptr;
};

TEST_F(AvDecalTest, ClassOneFadesOutFromTwentyToThirtySecondsAndExpiresInTheUpdateThatHidesIt) {
    HMapOverlay fading = Decal(), other = Decal();
    AvDecalTestAdd(1, fading, AV_DECAL_FADE_OUT);
    AvDecalTestAdd(0, other, AV_DECAL_HIDDEN | AV_DECAL_FADE_IN);
    MapOverlaySetAlpha(fading, 128);
    AvDecalUpdate(20.0f);
    EXPECT_EQ(Alpha(fading), 128u);
    // Class 0 fades in over its first second and shows at once.
    EXPECT_FALSE(Hidden(other));
    EXPECT_EQ(Alpha(other), 255u);
    const struct {
        float    at;
        uint32_t alpha;
    } steps[] = {{22.5f, 96}, {25.0f, 64}, {27.5f, 32}, {29.75f, 3}, {30.0f, 0}};
    float age = 20.0f;
    for (const auto& s : steps) {
        AvDecalUpdate(s.at - age);
        age = s.at;
        ASSERT_EQ(AvDecalTestCount(), 2u) << s.at;
        EXPECT_EQ(Alpha(fading), s.alpha) << s.at;
        EXPECT_FALSE(Hidden(fading)) << s.at;
    }
    // The first update after 30 s hides it and destroys it; class 0's entry
    // takes its place.
    AvDecalUpdate(0.25f);
    ASSERT_EQ(AvDecalTestCount(), 1u);
    EXPECT_EQ(AvDecalTestGet(0), other);
}

}  // namespace
