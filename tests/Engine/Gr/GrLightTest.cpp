/*
 * Drives the light and zone API on a real device and checks which lights reach a bound, which
 * hardware slot each gets and what is uploaded. A choice reports its lights as slot bits in a mask
 * and gathers the slots of the running batch in a second mask. The uploads become visible once the
 * device is flushed, when the recorder hands back the slot records. Many checks also read the
 * internals directly: slot owners, zone lists and grid cells. The slot table and the default zone
 * are shared by the process, so the fixture checks at the end that nothing stays behind.
 */
#include "Engine/Gr/GrLight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTrans.h"
#include "support/GrDdiRecorder.h"

namespace {

// The one r serves as the radius and as all three components of the last member, so sphere and box
// tests see the same size.
GrBound Bound(float x, float y, float z, float r) {
    return GrBound{{x, y, z}, r, {r, r, r}};
}

// Looks only at the zone's own list. A light that has been filed in the zone's grid is not found
// here, which is what the partition tests rely on.
bool InList(const CIGrLightZone* zone, HGrLight light) {
    for (GrLightNode* node = zone->m_lights.Head(); node; node = zone->m_lights.Next(node))
        if (node->light == IGrLightFromHandle(light))
            return true;
    return false;
}

// A light counts as filed once its node carries at least one cell tag. This does not tell which
// cell, or which zone's grid, holds it.
bool InPartition(HGrLight light) {
    return IGrLightFromHandle(light)->m_node.cells.tags.Head() != nullptr;
}

// Owns the device and each light and zone made through its helpers. A test that closes one of them
// itself must also take the handle out of the vector, or TearDown closes it a second time.
class GrLightTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = GrDeviceCreate(0, 0, nullptr);
        ASSERT_NE(device, nullptr);
        id = IGrDeviceFromHandle(device)->m_id;
        // Flushing before clearing pushes out whatever creating the device had queued, so that
        // later counts hold only the test's own uploads.
        GrDeviceFlush(device);
        recorder.Clear();
    }
    void TearDown() override {
        // Lights go before the zones that hold them, and the device goes last.
        for (HGrLight l : lights)
            GrLightClose(l);
        for (HGrLightZone z : zones)
            GrLightZoneClose(z);
        GrDeviceClose(device);
        // The default zone must go with the device, and no slot may still point at a light that is
        // gone, or the next test would start with stale owners.
        EXPECT_EQ(IGrLightGetDefaultZone(), nullptr);
        for (uint32_t slot = 0; slot < GR_LIGHT_SLOTS; ++slot)
            EXPECT_EQ(IGrLightGetSlotOwner(slot), nullptr);
    }

    // Without a zone the light goes through GrLightCreate, which in these tests puts it in the
    // default zone. The false passed with the position keeps the point as given instead of sending
    // it through the world matrix.
    HGrLight Omni(HGrLightZone zone, Vec3 at, float nearDist, float farDist) {
        ColorArgb white = 0xFFFFFFFF;
        HGrLight  l     = zone ? GrLightCreateInZone(zone, GR_LIGHT_OMNI, &white, 1)
                               : GrLightCreate(GR_LIGHT_OMNI, &white, 1);
        GrLightSetPosition(l, &at, false);
        GrLightSetRange(l, nearDist, farDist);
        lights.push_back(l);
        return l;
    }
    HGrLight Directional(HGrLightZone zone) {
        ColorArgb white = 0xFFFFFFFF;
        HGrLight  l     = zone ? GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, &white, 1)
                               : GrLightCreate(GR_LIGHT_DIRECTIONAL, &white, 1);
        lights.push_back(l);
        return l;
    }
    HGrLightZone Zone(uint32_t flags) {
        zones.push_back(GrLightZoneCreate(flags));
        return zones.back();
    }
    // The lights uploaded since the last call, as the back end received them
    // at the flush (which also ends the slots' marks).
    std::vector<DdiCmdSetLight> Uploads() {
        GrDeviceFlush(device);
        std::vector<DdiCmdSetLight> out;
        for (const GrDdiRecord& r : recorder.OfType(DDI_CMD_SET_LIGHT))
            out.push_back(r.As<DdiCmdSetLight>());
        recorder.Clear();
        return out;
    }
    // Passes no second zone; a null zone means the current one. The result is a success flag and
    // not a count: it is 1 even when two lights are set in the mask, and 0 when a light found no
    // slot. Each call replaces the mask, while the batch bits are added to those already there, so
    // a test zeroes batch to begin a new one.
    uint32_t Choose(HGrLightZone zone, const GrBound& bound, uint32_t* mask, uint32_t* batch,
                    bool allowOmni = true) {
        return IGrLightChooseForBound(id, zone ? IGrLightZoneFromHandle(zone) : nullptr, nullptr, bound,
                                      allowOmni, mask, batch);
    }

    GrDdiRecorder             recorder;
    HGrDevice                 device = nullptr;
    uint32_t                  id     = 0;
    std::vector<HGrLight>     lights;
    std::vector<HGrLightZone> zones;
};

// ---- Records and slots ---------------------------------------------------------------------

TEST_F(GrLightTest, TheSlotRecordCarriesTheLightsTwelveWords) {
    ColorArgb color = 0x80FF4020;  // bytes 20 40 FF 80
    HGrLight  l     = GrLightCreate(GR_LIGHT_OMNI, &color, 2.0f);
    lights.push_back(l);
    ColorArgb second = 0x00000033;
    GrLightSetSecondColor(l, &second, 0.5f);
    Vec3 at{1, 2, 3};
    GrLightSetPosition(l, &at, false);
    GrLightSetRange(l, 4, 9);
    uint32_t mask = 0, batch = 0;
    // The bound sits on the light itself, because a light is uploaded only when a choice picks it.
    EXPECT_EQ(Choose(nullptr, Bound(1, 2, 3, 1), &mask, &batch), 1u);
    std::vector<DdiCmdSetLight> up = Uploads();
    ASSERT_EQ(up.size(), 1u);
    const DdiCmdSetLight& r = up[0];
    EXPECT_EQ(r.hdr.bytes, 60u);
    EXPECT_EQ(mask, 1u << r.slot);
    // The batch started at 0, so this single choice is all it holds.
    EXPECT_EQ(batch, mask);
    EXPECT_EQ(r.type, GR_LIGHT_OMNI);
    // Channels come out in byte order, blue first, each divided by 255 and multiplied by the
    // factor: 0x20 gives 32 / 255 * 2, about 0.251. The 0xFF channel gives 2.0, so the result is
    // not clamped to 1.
    EXPECT_FLOAT_EQ(r.diffuse[0], 0x20 / 255.0f * 2);
    EXPECT_FLOAT_EQ(r.diffuse[1], 0x40 / 255.0f * 2);
    EXPECT_FLOAT_EQ(r.diffuse[2], 2.0f);
    // The second colour has its own factor: 0x33 is 51, and 51 / 255 * 0.5 is 0.1.
    EXPECT_FLOAT_EQ(r.ambient[0], 0x33 / 255.0f * 0.5f);
    EXPECT_EQ(r.ambient[1], 0.0f);
    EXPECT_EQ(r.vector[0], 1.0f);
    EXPECT_EQ(r.vector[2], 3.0f);
    EXPECT_EQ(r.nearDistance, 4.0f);
    EXPECT_EQ(r.farDistance, 9.0f);
}

TEST_F(GrLightTest, DirectionsAreUnitLengthAndMayComeThroughTheWorldMatrix) {
    HGrLight l = Directional(nullptr);
    GrTransResetStacks();
    // Each row gives one output component with the translation last: x' = -y + 5, y' = x + 6, z' =
    // z + 7. This is a quarter turn about z plus a shift. The direction (2, 0, 0) turns into (0,
    // 2, 0) and is then scaled to (0, 1, 0).
    float r0[4] = {0, -1, 0, 5}, r1[4] = {1, 0, 0, 6}, r2[4] = {0, 0, 1, 7};
    GrTransMultiply(GR_TRANSFORM_WORLD, r0, r1, r2);
    struct Case {
        Vec3  in;
        bool  world;
        Vec3  out;
    } cases[] = {
        {{3, 0, 4}, false, {0.6f, 0, 0.8f}},
        {{2, 0, 0}, true, {0, 1, 0}},  // rotated, never translated
        {{0, 0, 0}, false, {0, 0, 0}},  // no direction gives no NaN
    };
    for (const Case& c : cases) {
        GrLightSetDirection(l, &c.in, c.world);
        const float* v = IGrLightFromHandle(l)->m_params.vector;
        EXPECT_FLOAT_EQ(v[0], c.out.x);
        EXPECT_FLOAT_EQ(v[1], c.out.y);
        EXPECT_FLOAT_EQ(v[2], c.out.z);
    }
    Vec3 p{1, 0, 0};
    HGrLight o = Omni(nullptr, {0, 0, 0}, 1, 2);
    // Unlike a direction, a position takes the translation too: (1, 0, 0) gives (0 + 5, 1 + 6, 0 +
    // 7).
    GrLightSetPosition(o, &p, true);
    const float* v = IGrLightFromHandle(o)->m_params.vector;
    EXPECT_EQ(v[0], 5.0f);
    EXPECT_EQ(v[1], 7.0f);
    EXPECT_EQ(v[2], 7.0f);
    // The matrix stacks outlive this test, so the rotation must not be left on them.
    GrTransResetStacks();
}

TEST_F(GrLightTest, ALightChosenTwiceInAFrameIsUploadedOnceAndAgainAfterTheFrame) {
    HGrLight l = Directional(nullptr);
    uint32_t mask = 0, batch = 0;
    Choose(nullptr, Bound(0, 0, 0, 1), &mask, &batch);
    uint32_t first = mask;
    batch          = 0;  // a new batch in the same frame
    // The light still holds its slot from the first choice, so the new batch gets the same bit
    // without a second upload.
    Choose(nullptr, Bound(5, 0, 0, 1), &mask, &batch);
    EXPECT_EQ(mask, first);
    EXPECT_EQ(Uploads().size(), 1u);
    Choose(nullptr, Bound(0, 0, 0, 1), &mask, &batch);
    EXPECT_EQ(Uploads().size(), 1u);
    // Any change lets the slot go: the next choice uploads again.
    Choose(nullptr, Bound(0, 0, 0, 1), &mask, &batch);
    ColorArgb red = 0x00FF0000;
    GrLightSetColor(l, &red, 1);
    // Two records are due at the next flush: one from the choice before the colour change and one
    // from this choice after it.
    Choose(nullptr, Bound(0, 0, 0, 1), &mask, &batch);
    EXPECT_EQ(Uploads().size(), 2u);
}

TEST_F(GrLightTest, AThirtyThirdLightFindsNoSlotInTheBatch) {
    // Directional lights reach any bound, so all 33 compete for the 32 slots.
    for (int i = 0; i < 33; ++i)
        Directional(nullptr);
    uint32_t mask = 0, batch = 0;
    // The result reports that a light was left out, yet the mask still holds those that did get a
    // slot.
    EXPECT_EQ(Choose(nullptr, Bound(0, 0, 0, 1), &mask, &batch), 0u);
    EXPECT_EQ(mask, 0xFFFFFFFFu);  // the first 32 keep their slots
    EXPECT_EQ(batch, 0xFFFFFFFFu);
    EXPECT_EQ(Uploads().size(), 32u);
    // A batch that holds only some slots still has room in the others.
    uint32_t     part  = 0xFFFF0000;
    // Being exclusive keeps the 33 lights of the default zone out of this choice, which leaves one
    // light to place.
    HGrLightZone small = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    Directional(small);
    EXPECT_EQ(Choose(small, Bound(0, 0, 0, 1), &mask, &part), 1u);
    // The batch already claims the upper 16 slots, so the light has to land in one of the lower
    // 16.
    EXPECT_EQ(mask & 0xFFFF0000u, 0u);
    EXPECT_EQ(__builtin_popcount(mask), 1);
    EXPECT_EQ(part, 0xFFFF0000u | mask);
}

TEST_F(GrLightTest, FreedSlotsAreReusedFirstAndADestroyedLightLetsItsSlotGo) {
    HGrLight a = Directional(nullptr);
    uint32_t mask = 0, batch = 0;
    Choose(nullptr, Bound(0, 0, 0, 1), &mask, &batch);
    uint32_t slot = uint32_t(__builtin_ctz(mask));
    EXPECT_EQ(IGrLightGetSlotOwner(slot), IGrLightFromHandle(a));
    // The order runs from the slot to be reused first, at index 0, to the one used last.
    uint32_t order[GR_LIGHT_SLOTS];
    IGrLightGetSlotOrder(order);
    EXPECT_EQ(order[GR_LIGHT_SLOTS - 1], slot);  // most recently used
    // Closing it empties its slot and puts it first in line, so that a new
    // light (which may be made at the same address) is uploaded, not taken
    // for the old one.
    GrLightClose(a);
    // The light is already closed, so TearDown must not see its handle again.
    lights.clear();
    EXPECT_EQ(IGrLightGetSlotOwner(slot), nullptr);
    IGrLightGetSlotOrder(order);
    EXPECT_EQ(order[0], slot);
    HGrLight b = Directional(nullptr);
    batch      = 0;
    Choose(nullptr, Bound(0, 0, 0, 1), &mask, &batch);
    EXPECT_EQ(mask, 1u << slot);
    EXPECT_EQ(IGrLightGetSlotOwner(slot), IGrLightFromHandle(b));
    std::vector<DdiCmdSetLight> up = Uploads();
    // The first light's record was queued before it was closed and still arrives, followed by the
    // new light's record for the same slot.
    ASSERT_EQ(up.size(), 2u);
    EXPECT_EQ(up[1].slot, slot);
}

// ---- Zones -----------------------------------------------------------------------------------

TEST_F(GrLightTest, ZonesAddTheDefaultZonesLightsUnlessExclusive) {
    HGrLight inDefault = Directional(nullptr);
    EXPECT_EQ(IGrLightGetCurrentZone(), IGrLightGetDefaultZone());
    HGrLightZone open      = Zone(0);
    HGrLightZone exclusive = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    HGrLight     inOpen    = Directional(open);
    HGrLight     inExcl    = Directional(exclusive);
    // The bit is meaningful only after a choice has given the light a slot, so call this after
    // Choose.
    auto slotOf = [](HGrLight l) { return 1u << IGrLightFromHandle(l)->m_slot; };
    struct Case {
        HGrLightZone zone;
        HGrLight     expected[2];
    } cases[] = {
        {open, {inOpen, inDefault}},
        {exclusive, {inExcl, nullptr}},
        {nullptr, {inDefault, nullptr}},  // the current zone: the default one
    };
    for (const Case& c : cases) {
        uint32_t mask = 0, batch = 0;
        EXPECT_EQ(Choose(c.zone, Bound(0, 0, 0, 1), &mask, &batch), 1u);
        uint32_t expected = 0;
        for (HGrLight l : c.expected)
            if (l)
                expected |= slotOf(l);
        EXPECT_EQ(mask, expected);
    }
    // A second zone is asked first; the current zone stands in for a missing first.
    GrLightZoneSetCurrent(exclusive);
    uint32_t mask = 0, batch = 0;
    // The null first zone falls back to the current, exclusive one. The default zone's light stays
    // out of the result although the second zone is an open one.
    IGrLightChooseForBound(id, nullptr, IGrLightZoneFromHandle(open), Bound(0, 0, 0, 1), true, &mask,
                           &batch);
    EXPECT_EQ(mask, slotOf(inOpen) | slotOf(inExcl));
    // The reset makes the default zone current again.
    EXPECT_EQ(GrLightZoneResetCurrent(), IGrLightGetDefaultZone());
    EXPECT_EQ(IGrLightGetCurrentZone(), IGrLightGetDefaultZone());
}

TEST_F(GrLightTest, OmniLightsCountOnlyWhenAllowedAndWhenTheirRangeTouchesTheBound) {
    HGrLightZone zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    HGrLight     near = Omni(zone, {0, 0, 0}, 1, 10);
    HGrLight     far  = Omni(zone, {100, 0, 0}, 1, 10);
    HGrLight     sun  = Omni(zone, {500, 0, 0}, UNATTENUATING_NEAR_DIST, 1);  // no attenuation
    auto slotOf = [](HGrLight l) { return 1u << IGrLightFromHandle(l)->m_slot; };
    uint32_t mask = 0, batch = 0;
    // The centres are 15 apart and the reaches add up to 10 + 6 = 16, so the near light touches
    // the bound. The far one is 85 away and does not. The light without attenuation counts from
    // any distance.
    Choose(zone, Bound(15, 0, 0, 6), &mask, &batch);
    EXPECT_EQ(mask, slotOf(near) | slotOf(sun));
    // Disallowing omni lights drops even the one without attenuation, and the mask of the previous
    // call is cleared.
    Choose(zone, Bound(15, 0, 0, 6), &mask, &batch, false);
    EXPECT_EQ(mask, 0u);
    // Now the far light is 5 away with a joint reach of 11, while the near one is 95 away.
    Choose(zone, Bound(95, 0, 0, 1), &mask, &batch);
    EXPECT_EQ(mask, slotOf(far) | slotOf(sun));
    // Disabled lights light nothing until enabled again.
    GrLightDisable(near);
    Choose(zone, Bound(0, 0, 0, 1), &mask, &batch);
    EXPECT_EQ(mask, slotOf(sun));
    GrLightEnable(near);
    Choose(zone, Bound(0, 0, 0, 1), &mask, &batch);
    EXPECT_EQ(mask, slotOf(near) | slotOf(sun));
}

TEST_F(GrLightTest, APartitionHoldsTheAttenuatedOmniLightsAndFindsThemNearTheBound) {
    HGrLightZone zone   = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    HGrLight     sun    = Directional(zone);
    HGrLight     lamp   = Omni(zone, {300, 300, 0}, 10, 50);
    HGrLight     always = Omni(zone, {300, 300, 0}, 10, UNATTENUATING_NEAR_DIST);
    CIGrLightZone* z    = IGrLightZoneFromHandle(zone);
    EXPECT_EQ(z->m_lights.Head()->light, IGrLightFromHandle(sun));  // directional first
    GrLightZoneSetPartition(zone, {0, 0, 1920, 1920}, 2);
    ASSERT_NE(z->m_partition, nullptr);
    EXPECT_TRUE(InList(z, sun));
    EXPECT_FALSE(InList(z, lamp));
    EXPECT_TRUE(InPartition(lamp));
    EXPECT_TRUE(InList(z, always));  // an endless range stays in the list
    EXPECT_FALSE(InPartition(always));

    auto slotOf = [](HGrLight l) { return 1u << IGrLightFromHandle(l)->m_slot; };
    uint32_t mask = 0, batch = 0;
    // The lamp is 30 away and the reaches add up to 50 + 5, so the grid has to find it. The other
    // two come from the list.
    Choose(zone, Bound(330, 300, 0, 5), &mask, &batch);
    EXPECT_EQ(mask, slotOf(sun) | slotOf(lamp) | slotOf(always));
    Choose(zone, Bound(1500, 1500, 0, 5), &mask, &batch);
    EXPECT_EQ(mask, slotOf(sun) | slotOf(always));
    // A large bound spans many cells that all hold the lamp: it counts once.
    Choose(zone, Bound(300, 300, 0, 400), &mask, &batch);
    EXPECT_EQ(__builtin_popcount(mask), 3);

    // Moving re-files it; the same position again changes nothing.
    Vec3 moved{1500, 1500, 0};
    // Had the lamp stayed in its old cells, the next choice would miss it and the one after would
    // look in cells that still name it.
    GrLightSetPosition(lamp, &moved, false);
    Choose(zone, Bound(1500, 1500, 0, 5), &mask, &batch);
    EXPECT_EQ(mask, slotOf(sun) | slotOf(lamp) | slotOf(always));
    Choose(zone, Bound(330, 300, 0, 5), &mask, &batch);
    EXPECT_EQ(mask, slotOf(sun) | slotOf(always));
    // Drops the records made so far and ends the slots' marks, so the count below starts from
    // zero.
    Uploads();
    Choose(zone, Bound(1500, 1500, 0, 5), &mask, &batch);
    // Setting an equal position must not let the slot go, or the lamp would be uploaded twice and
    // the count would be 4.
    GrLightSetPosition(lamp, &moved, false);
    Choose(zone, Bound(1500, 1500, 0, 5), &mask, &batch);
    EXPECT_EQ(Uploads().size(), 3u);  // each light once

    // An endless range takes it out of the grid and into the list, and back.
    GrLightSetRange(lamp, 10, UNATTENUATING_NEAR_DIST);
    EXPECT_TRUE(InList(z, lamp));
    EXPECT_FALSE(InPartition(lamp));
    GrLightSetRange(lamp, 10, 50);
    EXPECT_FALSE(InList(z, lamp));
    EXPECT_TRUE(InPartition(lamp));
    // A disabled light is in neither place, so no choice can meet it. Enabling files it by its
    // range again.
    GrLightDisable(lamp);
    EXPECT_FALSE(InList(z, lamp));
    EXPECT_FALSE(InPartition(lamp));
    GrLightEnable(lamp);
    EXPECT_TRUE(InPartition(lamp));

    // A new grid takes over the lights the old one held.
    GrLightZoneSetPartition(zone, {0, 0, 3840, 3840}, 4);
    EXPECT_TRUE(InPartition(lamp));
    EXPECT_FALSE(InList(z, lamp));
    Choose(zone, Bound(1500, 1500, 0, 5), &mask, &batch);
    EXPECT_EQ(mask, slotOf(sun) | slotOf(lamp) | slotOf(always));
}

TEST_F(GrLightTest, AGridThatCannotBeBuiltLeavesTheZoneLightingFromItsList) {
    HGrLightZone   zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    HGrLight       lamp = Omni(zone, {300, 300, 0}, 10, 50);
    CIGrLightZone* z    = IGrLightZoneFromHandle(zone);
    GrLightZoneSetPartition(zone, {0, 0, 1920, 1920}, 2);
    EXPECT_TRUE(InPartition(lamp));
    // The first rectangle replaces a working grid, which must be dropped with its lights handed
    // back to the list. The other two start from a zone that has no grid.
    const PartitionRect bad[] = {
        {0, 0, 1e9f, 10},  // far too many cells
        {10, 0, 0, 10},    // inverted
        {0, 0, NAN, 10},
    };
    for (const PartitionRect& r : bad) {
        GrLightZoneSetPartition(zone, r, 2);
        EXPECT_EQ(z->m_partition, nullptr);
        EXPECT_TRUE(InList(z, lamp));
        uint32_t mask = 0, batch = 0;
        Choose(zone, Bound(330, 300, 0, 5), &mask, &batch);
        EXPECT_EQ(mask, 1u << IGrLightFromHandle(lamp)->m_slot);
        // The lamp is 600 away with a reach of 55, so the range test still applies to lights taken
        // from the list.
        Choose(zone, Bound(900, 300, 0, 5), &mask, &batch);
        EXPECT_EQ(mask, 0u);
    }
}

TEST_F(GrLightTest, TheMostLightsOfOneBoundGoToTheCounterAtTheEndOfTheFrame) {
    Directional(nullptr);
    Directional(nullptr);
    Omni(nullptr, {0, 0, 0}, 1, 5);
    // Closes the frame so far, so that the difference taken below covers a single frame.
    GrDeviceEndFrame(device);
    uint32_t before = GrPerfGetCounter(GR_COUNTER_LIGHTS, GR_PERIOD_RUNNING);
    uint32_t mask = 0, batch = 0;
    Choose(nullptr, Bound(0, 0, 0, 1), &mask, &batch);
    Choose(nullptr, Bound(50, 0, 0, 1), &mask, &batch);
    GrDeviceEndFrame(device);
    // The first bound meets three lights. The second lies out of the omni light's reach and meets
    // two. The counter takes the larger number, 3, and not the sum of 5.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_LIGHTS, GR_PERIOD_RUNNING) - before, 3u);
    // A frame without any choice reports 0, so the maximum does not carry over.
    GrDeviceEndFrame(device);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_LIGHTS, GR_PERIOD_LAST_FRAME), 0u);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using GrLightDeathTest = GrLightTest;

// Each EXPECT_DEATH statement runs in a child process, so the parent's lights stay as they were
// and the test goes on to the next case. The strings are matched against the failed condition in
// the child's error output.
TEST_F(GrLightDeathTest, MisuseIsFatal) {
    HGrLight d = Directional(nullptr);
    Vec3     v{1, 0, 0};
    ColorArgb c = 0;
    EXPECT_DEATH(GrLightSetPosition(d, &v, false), "m_type != GR_LIGHT_DIRECTIONAL");
    EXPECT_DEATH(GrLightSetRange(d, 1, 2), "m_type != GR_LIGHT_DIRECTIONAL");
    // GR_LIGHTTYPES itself is the smallest value that the check refuses.
    EXPECT_DEATH(GrLightCreate(GR_LIGHTTYPES, &c, 1), "type < GR_LIGHTTYPES");
    HGrLight o = Omni(nullptr, {0, 0, 0}, 1, 2);
    EXPECT_DEATH(GrLightSetDirection(o, &v, false), "m_type == GR_LIGHT_DIRECTIONAL");
    EXPECT_DEATH(GrLightZoneSetCurrent(nullptr), "ptr");
}

}  // namespace
