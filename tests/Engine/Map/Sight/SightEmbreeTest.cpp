// Line of sight against Embree: the writer's solids and the content set's
// scene prop (every fifth prop), triangulated independently (SightEmbreeScene.h) and placed with
// the placement rows. Random segments that start outside every solid must be
// blocked by the sight query exactly when the ray hits within the segment, at
// the same fraction (a ray that only grazes a solid, inside it for less than
// a tenth of a unit, may go either way in float); the thick query blocks
// wherever the thin one does.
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

// How far the segment runs inside the solid that Embree's ray enters at t:
// to its next face from just past the entry; none there (the closed solid
// was only touched at an edge or corner) is 0.
float Chord(SightEmbreeScene& reference, const Vec3& from, const Vec3& to, float t) {
    const Vec3  d{to.x - from.x, to.y - from.y, to.z - from.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const float u      = t + 1e-3f / length;
    const Vec3  in{from.x + d.x * u, from.y + d.y * u, from.z + d.z * u};
    const Vec3  far{in.x + d.x, in.y + d.y, in.z + d.z};
    float       exit = 1;
    return reference.Hit(in, far, &exit) ? exit * length + 1e-3f : 0.0f;
}

// The scene's props over a square of the side; a denser tree is deeper, and
// its walks start further down.
struct SeScene {
    uint32_t props;
    float    side;
    uint32_t segments;
};

} // namespace

TEST(SightEmbreeTest, SegmentsAgreeWithEmbreeRays) {
    const SeScene scenes[] = {{80, 3072, 100000}, {2000, 15360, 20000}};
    for (const SeScene& scene : scenes) {
        SCOPED_TRACE(scene.props);
        const float                                side = scene.side;
        SightRigSides                              sides;
        ContentPropsBloated                        chunk;
        std::vector<std::u16string>                names;
        std::vector<std::vector<ContentSideGroup>> groups;
        SightRigScene(&sides, scene.props, side, &chunk, &names, &groups);
        const Rect mapRect{0, 0, side, side};
        CProps*    props = SightRigProps(chunk, names, mapRect);
        ASSERT_NE(props, nullptr);
        CSight* sight = SightRigBloatAndLoad(props, nullptr, mapRect);
        ASSERT_NE(sight, nullptr);
        SightEmbreeScene reference(chunk, groups);
        ASSERT_GT(reference.SolidCount(), scene.props / 2);

        uint64_t rng = 12345;
        uint32_t blocked = 0, disagreements = 0, thickMisses = 0, grazes = 0;
        double   worst   = 0;
        for (uint32_t i = 0; i < scene.segments; ++i) {
            Vec3 from;
            do {
                from = {side * SeUnit(&rng), side * SeUnit(&rng), -200 * SeUnit(&rng) + 20};
            } while (reference.InsideAny(from));
            const float length = 20 + 800 * SeUnit(&rng), a = 6.2831853f * SeUnit(&rng), z = SeUnit(&rng) - 0.5f;
            const Vec3  to{from.x + length * std::cos(a), from.y + length * std::sin(a),
                           from.z + length * 0.3f * z};
            float       t         = 1;
            const bool  embreeHit = reference.Hit(from, to, &t);
            float       f         = 0;
            const bool  hit       = SightQuery(sight, from, to, 0x0C, &f, 0);
            if (hit != embreeHit && embreeHit && Chord(reference, from, to, t) < 0.1f) {
                ++grazes;  // through a corner or along a face within float rounding
                continue;
            }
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
        EXPECT_LE(grazes, scene.segments / 10000);
        EXPECT_LE(worst, 1e-4);
        EXPECT_EQ(thickMisses, 0u);
        EXPECT_GT(blocked, scene.segments / 20) << "the scene must block a fair share of the segments";
        RecordProperty("blocked", int(blocked));
        RecordProperty("worst", std::to_string(worst));
        RecordProperty("grazes", int(grazes));
        SightDestroy(sight);
        PropsDestroy(props);
    }
}
