// The sight element on chunks written by the content writer: the query's
// cases (segments through, into, out of and up to solids, placement states,
// masks, a placement filed in several nodes) and the load's checks of every
// offset in the three blocks.
#include <gtest/gtest.h>

#include "Engine/Map/Sight/Sight.h"
#include "content/ContentSight.h"
#include "support/LogCapture.h"

namespace {

CSight* SqLoad(const ContentSightChunk& chunk, ContentSightFault fault = CONTENT_SIGHT_FAULT_NONE) {
    ContentBytes bytes;
    ContentSightWriteBloated(chunk, fault, &bytes);
    const Rect rect{-1000, -1000, 1000, 1000};
    return SightImport(rect, rect, uint32_t(bytes.size()), bytes.data());
}

// One solid of the flags: the cube of half side 10 about the origin.
ContentSightChunk SqOneCube(uint32_t flags) {
    ContentSightChunk c = ContentSightSample();
    c.models[0][0].flags = flags;
    return c;
}

struct SqCase {
    const char* name;
    Vec3        from, to;
    uint32_t    mask;
    float       radius;
    uint32_t    state;  // of key 7 (the gate at x = 100), 0 left as loaded
    bool        blocked;
    float       fraction;
};

} // namespace

TEST(SightQueryTest, CasesOverTheSample) {
    // The sample: a cube of half side 10 (kind B) at the origin and another at
    // x = -100; at x = 100 a gate with key 7, a slab x 98..102 blocking in
    // state 1 and a slab x 104..108 blocking in state 2.
    const SqCase cases[] = {
        {"through the cube", {-50, 0, 0}, {50, 0, 0}, 0, 0, 0, true, 0.4f},
        {"from equal to to", {-50, 0, 0}, {-50, 0, 0}, 0, 0, 0, false, 1},
        {"from equal to to inside", {0, 0, 0}, {0, 0, 0}, 0, 0, 0, false, 1},
        {"starting inside, thin", {0, 0, 0}, {50, 0, 0}, 0, 0, 0, false, 1},
        {"starting inside, thick", {0, 0, 0}, {50, 0, 0}, 0, 1, 0, true, 0},
        {"thick enters the grown cube earlier", {-50, 0, 0}, {50, 0, 0}, 0, 5, 0, true, 0.35f},
        {"thick passes beside it only within the radius", {-50, 13, 0}, {50, 13, 0}, 0, 5, 0, true, 0.35f},
        {"thin passes beside it", {-50, 13, 0}, {50, 13, 0}, 0, 0, 0, false, 1},
        {"ending on the face: a hit at 1.0 is not blocked", {-50, 0, 0}, {-10, 0, 0}, 0, 0, 0, false, 1},
        {"ending inside", {-50, 0, 0}, {0, 0, 0}, 0, 0, 0, true, 0.8f},
        {"the nearer of two cubes", {-150, 0, 0}, {50, 0, 0}, 0, 0, 0, true, 0.2f},
        {"the nearer of two cubes backwards", {50, 0, 0}, {-150, 0, 0}, 0, 0, 0, true, 0.2f},
        {"mask 0 is kind B", {-50, 0, 0}, {50, 0, 0}, 0x08, 0, 0, true, 0.4f},
        {"mask 0x04 ignores kind B", {-50, 0, 0}, {50, 0, 0}, 0x04, 0, 0, false, 1},
        {"gate at state 0", {90, 0, 0}, {120, 0, 0}, 0, 0, 0, false, 1},
        {"gate at state 1", {90, 0, 0}, {120, 0, 0}, 0, 0, 1, true, 8.0f / 30},
        {"gate at state 2", {90, 0, 0}, {120, 0, 0}, 0, 0, 2, true, 14.0f / 30},
        {"gate at state 3", {90, 0, 0}, {120, 0, 0}, 0, 0, 3, false, 1},
        {"along y above the split", {5, -50, 0}, {5, 50, 0}, 0, 0, 0, true, 0.4f},
        {"along y below the split", {-5, 50, 0}, {-5, -50, 0}, 0, 0, 0, true, 0.4f},
    };
    CSight* sight = SqLoad(ContentSightSample());
    ASSERT_NE(sight, nullptr);
    for (const SqCase& c : cases) {
        SCOPED_TRACE(c.name);
        SightSetPlacementState(sight, 7, c.state);
        float f = -5;
        EXPECT_EQ(SightQuery(sight, c.from, c.to, c.mask, &f, c.radius), c.blocked);
        EXPECT_NEAR(f, c.fraction, 1e-5f);
    }
    SightDestroy(sight);
}

TEST(SightQueryTest, KindsStatesAndKeys) {
    // Kind A alone answers only to masks with 0x04.
    CSight* a = SqLoad(SqOneCube(0x04));
    ASSERT_NE(a, nullptr);
    float f = 0;
    EXPECT_FALSE(SightQuery(a, {-50, 0, 0}, {50, 0, 0}, 0, &f, 0));
    EXPECT_TRUE(SightQuery(a, {-50, 0, 0}, {50, 0, 0}, 0x04, &f, 0));
    EXPECT_TRUE(SightQuery(a, {-50, 0, 0}, {50, 0, 0}, 0x1C, &f, 0));
    EXPECT_FALSE(SightQuery(a, {-50, 0, 0}, {50, 0, 0}, 0x13, &f, 0));
    SightDestroy(a);

    // An unknown key changes nothing; the gate's key does.
    CSight* s = SqLoad(ContentSightSample());
    ASSERT_NE(s, nullptr);
    SightSetPlacementState(s, 8, 1);
    SightSetPlacementState(s, 0xFFFFFFFF, 1);
    EXPECT_FALSE(SightQuery(s, {90, 0, 0}, {120, 0, 0}, 0, &f, 0));
    SightSetPlacementState(s, 7, 1);
    EXPECT_TRUE(SightQuery(s, {90, 0, 0}, {120, 0, 0}, 0, &f, 0));
    SightDestroy(s);

    // An element without data is never blocked and leaves the fraction alone.
    CSight* empty = SightCreate({0, 0, 10, 10}, {0, 0, 10, 10});
    f             = 0.25f;
    EXPECT_FALSE(SightQuery(empty, {-50, 0, 0}, {50, 0, 0}, 0, &f, 0));
    EXPECT_EQ(f, 0.25f);
    SightSetPlacementState(empty, 7, 1);
    SightDestroy(empty);
    SightDestroy(nullptr);
}

TEST(SightQueryTest, APlacementInSeveralNodesIsTestedOncePerQuery) {
    ContentSightChunk c = ContentSightSample();
    // The cube at the origin in the root and in both children as well.
    c.nodes[1].placements.push_back(0);
    c.nodes[2].placements.push_back(0);
    c.nodes[2].placements.push_back(0);
    CSight* s = SqLoad(c);
    ASSERT_NE(s, nullptr);
    float f = 0;
    // The segment crosses the root's split: the three placements are met
    // in six node entries, and each is tested once, query after query. The
    // thin query's hit in the root (at 0.4) leaves out child 1's piece (from
    // 0.5): the cube and placement 1 once each.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(SightQuery(s, {-50, 0, 0}, {50, 0, 0}, 0, &f, 0));
        EXPECT_EQ(s->placementTests, 2u);
        EXPECT_NEAR(f, 0.4f, 1e-6f);
        EXPECT_TRUE(SightQuery(s, {-50, 0, 0}, {50, 0, 0}, 0, &f, 3));
        EXPECT_EQ(s->placementTests, 3u);
    }
    // Beside the split only the root and child 1 are walked.
    EXPECT_TRUE(SightQuery(s, {5, -50, 0}, {5, 50, 0}, 0, &f, 0));
    EXPECT_EQ(s->placementTests, 2u);
    SightDestroy(s);
}

TEST(SightQueryTest, EveryPlacementOfALongListIsTested) {
    // Nine cubes of half side 10 along x at -400, -300, ..., 400, all listed
    // by a lone root: more than four, so the list's box and every entry
    // (the ninth alone at the end) have to be reached.
    ContentSightChunk c = ContentSightSample();
    c.placements.clear();
    c.nodes.assign(1, ContentSightNode());
    for (int k = 0; k < 9; ++k) {
        ContentSightPlacement p;
        p.transform[3] = 400.0f - 100.0f * float(k);  // world to model: x - X
        c.placements.push_back(p);
        c.nodes[0].placements.push_back(uint32_t(k));
    }
    CSight* s = SqLoad(c);
    ASSERT_NE(s, nullptr);
    float f = 0;
    for (int k = 0; k < 9; ++k) {
        SCOPED_TRACE(k);
        const float x = -400.0f + 100.0f * float(k);
        // Across each cube along y: in at y = -10, 40 of the 100 units.
        EXPECT_TRUE(SightQuery(s, {x, -50, 0}, {x, 50, 0}, 0, &f, 0));
        EXPECT_NEAR(f, 0.4f, 1e-5f);
        EXPECT_TRUE(SightQuery(s, {x, 50, 5}, {x, -50, -5}, 0, &f, 0));
        EXPECT_NEAR(f, 0.4f, 1e-5f);
        // Between two cubes, and above them.
        EXPECT_FALSE(SightQuery(s, {x + 50, -50, 0}, {x + 50, 50, 0}, 0, &f, 0));
        EXPECT_FALSE(SightQuery(s, {x, -50, 11}, {x, 50, 11}, 0, &f, 0));
    }
    // Along the row both ways the first cube met is the outermost one:
    // 590 of 2000 units in.
    EXPECT_TRUE(SightQuery(s, {-1000, 0, 0}, {1000, 0, 0}, 0, &f, 0));
    EXPECT_NEAR(f, 0.295f, 1e-5f);
    EXPECT_TRUE(SightQuery(s, {1000, 0, 0}, {-1000, 0, 0}, 0, &f, 0));
    EXPECT_NEAR(f, 0.295f, 1e-5f);
    // Starting between the last two cubes: the last one, 40 of 200 units in.
    EXPECT_TRUE(SightQuery(s, {250, 0, 0}, {450, 0, 0}, 0, &f, 0));
    EXPECT_NEAR(f, 0.2f, 1e-5f);
    SightDestroy(s);
}

TEST(SightQueryTest, TheQueryStampComingRoundTestsEveryPlacementAgain) {
    CSight* s = SqLoad(ContentSightSample());
    ASSERT_NE(s, nullptr);
    float f = 0;
    // Placements last tested 2^32 queries ago, or never, carry the stamp
    // the count comes round to.
    s->queryStamp = 0xFFFFFFFF;
    EXPECT_TRUE(SightQuery(s, {-50, 0, 0}, {50, 0, 0}, 0, &f, 0));
    EXPECT_NEAR(f, 0.4f, 1e-6f);
    EXPECT_TRUE(SightQuery(s, {-50, 0, 0}, {50, 0, 0}, 0, &f, 0));
    EXPECT_NEAR(f, 0.4f, 1e-6f);
    SightDestroy(s);
}

TEST(SightQueryTest, MalformedChunksFailTheLoad) {
    const ContentSightChunk sample = ContentSightSample();
    for (uint32_t fault = CONTENT_SIGHT_MAGIC; fault < CONTENT_SIGHT_FAULTS; ++fault) {
        SCOPED_TRACE(fault);
        LogCapture log;
        EXPECT_EQ(SqLoad(sample, ContentSightFault(fault)), nullptr);
        EXPECT_EQ(log.Count(u"Sight: "), 1u) << testing::PrintToString(log.lines);
    }
    // Short copies of a good chunk fail at every length.
    ContentBytes bytes;
    ContentSightWriteBloated(sample, CONTENT_SIGHT_FAULT_NONE, &bytes);
    for (size_t n = 0; n < bytes.size(); ++n) {
        LogCapture log;
        EXPECT_EQ(SightImport({0, 0, 1, 1}, {0, 0, 1, 1}, uint32_t(n), bytes.data()), nullptr) << n;
    }
    EXPECT_EQ(SightImport({0, 0, 1, 1}, {0, 0, 1, 1}, 0, nullptr), nullptr);
    // A tree deeper than any build makes.
    ContentSightChunk deep;
    deep.models = sample.models;
    for (int32_t i = 0; i < 70; ++i) {
        ContentSightNode n;
        n.children[0] = i + 1 < 70 ? i + 1 : -1;
        deep.nodes.push_back(n);
    }
    LogCapture log;
    EXPECT_EQ(SqLoad(deep), nullptr);
    deep.nodes.resize(40);
    deep.nodes.back().children[0] = -1;
    CSight* ok = SqLoad(deep);
    EXPECT_NE(ok, nullptr);
    SightDestroy(ok);
}
