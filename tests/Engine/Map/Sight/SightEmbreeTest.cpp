// Line of sight against Embree: the writer's solids and the content set's
// scene prop (every fifth prop), triangulated independently (SightEmbreeScene.h) and placed with
// the placement rows. Random segments that start outside every solid must be
// blocked by the sight query exactly when the ray hits within the segment, at
// the same fraction; the thick query blocks wherever the thin one does.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Engine/Map/Sight/SightEmbreeScene.h"
#include "Engine/Map/Sight/SightRig.h"

namespace {

float SeUnit(uint64_t* state) {
    *state = *state * 6364136223846793005ull + 1442695040888963407ull;
    return float(*state >> 40) / float(1u << 24);
}

} // namespace

TEST(SightEmbreeTest, SegmentsAgreeWithEmbreeRays) {
    SightRigSides               sides;
    ContentPropsBloated         chunk;
    std::vector<std::u16string> names;
    std::vector<std::vector<ContentSideGroup>> groups;
    SightRigScene(&sides, 80, 3072, &chunk, &names, &groups);
    const Rect mapRect{0, 0, 3072, 3072};
    CProps*    props = SightRigProps(chunk, names, mapRect);
    ASSERT_NE(props, nullptr);
    CSight* sight = SightRigBloatAndLoad(props, nullptr, mapRect);
    ASSERT_NE(sight, nullptr);
    SightEmbreeScene reference(chunk, groups);
    ASSERT_GT(reference.SolidCount(), 40u);

    uint64_t rng = 12345;
    uint32_t blocked = 0, disagreements = 0, thickMisses = 0;
    double   worst   = 0;
    for (uint32_t i = 0; i < 100000; ++i) {
        Vec3 from;
        do {
            from = {3072 * SeUnit(&rng), 3072 * SeUnit(&rng), -200 * SeUnit(&rng) + 20};
        } while (reference.InsideAny(from));
        const float length = 20 + 800 * SeUnit(&rng), a = 6.2831853f * SeUnit(&rng), z = SeUnit(&rng) - 0.5f;
        const Vec3  to{from.x + length * std::cos(a), from.y + length * std::sin(a), from.z + length * 0.3f * z};
        float       t         = 1;
        const bool  embreeHit = reference.Hit(from, to, &t);
        float       f         = 0;
        const bool  hit       = SightQuery(sight, from, to, 0x0C, &f, 0);
        if (hit != embreeHit) {
            ++disagreements;
            ADD_FAILURE() << "segment " << i << ": sight " << hit << " at " << f << ", Embree " << embreeHit
                          << " at " << t;
            if (disagreements > 5)
                break;
            continue;
        }
        if (!hit)
            continue;
        ++blocked;
        worst = std::max(worst, std::fabs(double(f) - double(t)));
        float thick = 0;
        thickMisses += !SightQuery(sight, from, to, 0x0C, &thick, 5);
    }
    EXPECT_EQ(disagreements, 0u);
    EXPECT_LE(worst, 1e-4);
    EXPECT_EQ(thickMisses, 0u);
    EXPECT_GT(blocked, 5000u) << "the scene must block a fair share of the segments";
    RecordProperty("blocked", int(blocked));
    RecordProperty("worst", std::to_string(worst));
    SightDestroy(sight);
    PropsDestroy(props);
}
