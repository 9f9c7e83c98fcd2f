/*
 * Exercises dynamic vertex sets through both of their faces: the handle calls that lock, fill and
 * unlock arrays, and the Ddi calls by which a back end reads counts, format and contents. A locked
 * array is written through the returned pointer, and the vertex unlock supplies the box from which
 * the bound is made. The grouped base is tested separately, through a stub subclass, for its
 * bounds and transform indices. The death tests pin the assertions that guard lock pairing,
 * matching output arguments and creation in an interactive context.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"

namespace {

// An animated kind's base as cloth and the effects use it.
class Grouped : public CIGrDynaset {
public:
    using CIGrDynaset::CIGrDynaset;
    uint32_t GetVertexFvf() override { return GR_FVF_POSITION; }
    void     OutputVertices(uint32_t, void*, uint32_t, uint32_t, uint16_t*, const GrMatrix*,
                            const CIGrIdObject*, uint32_t*, uint32_t) override {}
    uint32_t GetVertexCount() override { return 0; }
};

// Extents are half sizes, so a box from -1 to 1 has extent 1. The radius gets half a percent of
// slack because it is given rounded, as 1.732 for the root of 3; an expected radius of 0 leaves no
// slack and must match exactly.
void ExpectBound(const GrBound& b, Vec3 c, Vec3 e, float r) {
    EXPECT_EQ(b.m_center.x, c.x);
    EXPECT_EQ(b.m_center.y, c.y);
    EXPECT_EQ(b.m_center.z, c.z);
    EXPECT_EQ(b.m_boxExtent.x, e.x);
    EXPECT_EQ(b.m_boxExtent.y, e.y);
    EXPECT_EQ(b.m_boxExtent.z, e.z);
    EXPECT_NEAR(b.m_sphereRadius, r, r * 0.005f);
}

}  // namespace

TEST(GrDyn, LocksSetCountsAndKeepCapacity) {
    HGrDynaset           h = GrDynasetCreate(0x109, 0);
    CIGrLockableDynaset* d = GrDynasetFromHandle(h);
    EXPECT_EQ(d->m_vertexSize, 24u);
    EXPECT_EQ(DdiDynasetGetVertexCount(d->m_id), 0u);
    EXPECT_EQ(DdiDynasetGetIndexCount(d->m_id), 0u);
    EXPECT_EQ(DdiDynasetGetVertexFvf(d->m_id), 0x109u);

    auto* v = static_cast<uint8_t*>(GrDynasetLockVertices(h, 10));
    // Ten vertices of 24 bytes make 240.
    EXPECT_EQ(d->m_vertexBytes.Count(), 240u);
    std::memset(v, 0x77, 240);
    GrDynasetUnlockVertices(h, Vec3{-1, -1, -1}, Vec3{1, 1, 1});
    ExpectBound(d->m_bound, {0, 0, 0}, {1, 1, 1}, 1.732f);
    uint32_t capacity = d->m_vertexBytes.Capacity();
    EXPECT_EQ(d->m_vertexBytes.GrowthStep(), 256u);
    EXPECT_EQ(d->m_index.GrowthStep(), 128u);

    // A shorter lock changes only the count: the pointer and the capacity stay, which is why the
    // tenth vertex can be found intact further down.
    EXPECT_EQ(GrDynasetLockVertices(h, 3), v);
    EXPECT_EQ(DdiDynasetGetVertexCount(d->m_id), 3u);
    EXPECT_EQ(d->m_vertexBytes.Capacity(), capacity);
    // A coordinate of two million is out of range, so the unlock stores an empty bound instead of
    // a huge one.
    GrDynasetUnlockVertices(h, Vec3{-2000000, 0, 0}, Vec3{1, 1, 1});
    ExpectBound(d->m_bound, {0, 0, 0}, {0, 0, 0}, 0);
    EXPECT_EQ(GrDynasetLockVertices(h, 10), v);  // same memory, old contents
    EXPECT_EQ(v[239], 0x77);

    // Indices lock while the vertices are locked; unlock in either order.
    uint16_t* i = GrDynasetLockIndices(h, 6);
    for (uint16_t k = 0; k < 6; ++k)
        i[k] = k;
    GrDynasetUnlockVertices(h, Vec3{0, 0, 0}, Vec3{2, 2, 2});
    GrDynasetUnlockIndices(h);
    EXPECT_EQ(DdiDynasetGetIndexCount(d->m_id), 6u);

    // Output copies both arrays and leaves the vertices in model space.
    CIGrIdObject          frustum(DDI_ID_FRUSTUM);
    std::vector<uint8_t>  out(240);
    uint16_t              indices[6] = {};
    // Starts at a value the call must overwrite, so the zero checked below is known to have been
    // written.
    uint32_t              converted  = 9;
    DdiDynasetOutputVertices(10, out.data(), 0x109, 6, indices, d->m_id, frustum.m_id, nullptr,
                             &converted, 0);
    EXPECT_EQ(converted, 0u);
    EXPECT_EQ(std::memcmp(out.data(), v, 240), 0);
    EXPECT_EQ(indices[5], 5);

    const uint16_t replaced[2] = {4, 2};
    GrDynasetSetIndices(h, 2, replaced);
    EXPECT_EQ(DdiDynasetGetIndexCount(d->m_id), 2u);
    EXPECT_EQ(d->m_index[1], 2);
    // A count of zero gives the index memory back, unlike a shorter lock, so the next lock has to
    // allocate afresh.
    GrDynasetSetIndices(h, 0, nullptr);
    EXPECT_EQ(DdiDynasetGetIndexCount(d->m_id), 0u);
    EXPECT_EQ(d->m_index.Capacity(), 0u);
    EXPECT_NE(GrDynasetLockIndices(h, 6), nullptr);
    GrDynasetUnlockIndices(h);
    HandleClose(reinterpret_cast<HandleRec*>(h));
}

TEST(GrDyn, BoundsOfBoxesNeverSet) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    struct Row {
        Vec3 min, max;
        bool cleared;
    };
    // One million is the last coordinate accepted: the second row reaches it and keeps its bound,
    // the fourth passes it by one and is cleared.
    const Row rows[] = {
        {{-1, -1, -1}, {1, 1, 1}, false},
        {{-1000000, 0, 0}, {1000000, 1, 1}, false},
        {{-2000000, 0, 0}, {1, 1, 1}, true},
        {{0, 0, 0}, {1, 1, 1000001}, true},
        {{inf, inf, inf}, {-inf, -inf, -inf}, true},  // an emitter never updated
        {{nan, 0, 0}, {1, 1, 1}, true},
        {{0, 2, 0}, {1, 1, 1}, true},  // crossed
    };
    for (const Row& r : rows) {
        Grouped g(0);
        // A stale bound with a radius of 5, so a rejected box must actively clear it; leaving it
        // alone would fail the row.
        g.m_bound = {{5, 5, 5}, 5, {5, 5, 5}};
        CIGrDynasetSetBoundFromBox(&g, r.min, r.max);
        EXPECT_TRUE(std::isfinite(g.m_bound.m_sphereRadius));
        EXPECT_EQ(g.m_bound.m_sphereRadius == 0, r.cleared) << r.min.x << " " << r.max.z;
    }
}

// The transform indices are read to their own count, whatever the group count.
TEST(GrDyn, GroupsAndTransformNeed) {
    // The need is one more than the largest transform index, so {3, 7} needs 8. The index list is
    // as long as the larger of the group count and the given count, with zeros filling what was
    // not given: four groups with {3, 7} hold {3, 7, 0, 0}.
    struct Row {
        uint32_t              groups;
        std::vector<uint32_t> counts;
        std::vector<uint32_t> indices;
        bool                  haveIndices;
        std::vector<uint32_t> expected;
        uint32_t              need;
    };
    const Row rows[] = {
        {0, {}, {}, false, {0}, 1},
        {2, {}, {0, 4, 1, 2, 2}, true, {0, 4, 1, 2, 2}, 5},
        {4, {1, 2, 1, 1}, {3, 7}, true, {3, 7, 0, 0}, 8},
        {3, {}, {}, true, {0, 0, 0}, 1},
        {1, {}, {9}, true, {9}, 10},
    };
    for (const Row& r : rows) {
        // Exactly sized heap copies: a read past the given indices is an ASan error.
        std::unique_ptr<uint32_t[]> indices(new uint32_t[r.indices.size()]);
        std::copy(r.indices.begin(), r.indices.end(), indices.get());
        Grouped g(r.groups, r.counts.empty() ? nullptr : r.counts.data(), uint32_t(r.indices.size()),
                  r.haveIndices ? indices.get() : nullptr);
        // Zero groups are taken as one.
        EXPECT_EQ(g.m_groupCount, std::max(r.groups, 1u));
        EXPECT_EQ(std::vector<uint32_t>(g.m_transformIndex.begin(), g.m_transformIndex.end()),
                  r.expected);
        EXPECT_EQ(g.m_transformNeed, r.need);
        const uint32_t *counts, *ids;
        // The ids come back as a pointer into the set's own array, not a copy, so they last no
        // longer than the set.
        CIGrDynasetGetGroupArrays(&g, &counts, &ids);
        for (uint32_t k = 0; k < g.m_groupCount; ++k)
            EXPECT_EQ(counts[k], r.counts.empty() ? 1 : r.counts[k]);
        EXPECT_EQ(ids, g.m_transformIndex.Ptr());

        CIGrDynasetSetBoundFromBox(&g, Vec3{0, 0, 0}, Vec3{2, 4, 6});
        // There are no bounds per group: each group receives the bound of the whole set, bit for
        // bit.
        std::vector<GrBound> bounds(g.m_groupCount);
        CIGrDynasetFillGroupBounds(&g, bounds.data());
        for (const GrBound& b : bounds)
            EXPECT_EQ(std::memcmp(&b, &g.m_bound, sizeof(b)), 0);
    }
    // The one-argument form takes a transform index, not a group count: index 6 gives one group
    // that needs 7 transforms.
    Grouped single(6);
    EXPECT_EQ(single.m_transformNeed, 7u);
    EXPECT_EQ(single.m_groupTransformCount[0], 1u);
}

// Each EXPECT_DEATH statement runs in a child process, so the parent's locks stay as the plain
// calls left them. The pattern is searched for in the child's error output.
TEST(GrDynDeathTest, Misuse) {
    HGrDynaset h = GrDynasetCreate(0x101, 0);
    GrDynasetLockVertices(h, 1);
    EXPECT_DEATH(GrDynasetLockVertices(h, 1), "!m_verticesLocked");
    EXPECT_DEATH(GrDynasetUnlockIndices(h), "m_indicesLocked");
    GrDynasetUnlockVertices(h, Vec3{}, Vec3{});
    EXPECT_DEATH(GrDynasetUnlockVertices(h, Vec3{}, Vec3{}), "m_verticesLocked");
    GrDynasetLockIndices(h, 2);
    EXPECT_DEATH(GrDynasetLockIndices(h, 2), "!m_indicesLocked");
    GrDynasetUnlockIndices(h);
    // Counts or format that changed since the back end asked.
    uint32_t id = GrDynasetFromHandle(h)->m_id, converted;
    CIGrIdObject frustum(DDI_ID_FRUSTUM);
    uint8_t      out[64];
    uint16_t     idx[4];
    // The set now holds one vertex of format 0x101 and two indices. Each of the three calls gets
    // exactly one of these wrong, so the named assertion is the one that fires.
    EXPECT_DEATH(DdiDynasetOutputVertices(1, out, 0x109, 2, idx, id, frustum.m_id, nullptr, &converted, 0),
                 "vertexFvf == m_vertexFvf");
    EXPECT_DEATH(DdiDynasetOutputVertices(2, out, 0x101, 2, idx, id, frustum.m_id, nullptr, &converted, 0),
                 "vertexCount == m_vertexCount");
    EXPECT_DEATH(DdiDynasetOutputVertices(1, out, 0x101, 3, idx, id, frustum.m_id, nullptr, &converted, 0),
                 "indexCount == m_index.Count\\(\\)");
    // More than 4 GiB of vertices.
    EXPECT_DEATH(GrDynasetLockVertices(h, 0xFFFFFFFFu), "4 GiB");
    // The second group has a transform count of 0, and each group must have at least one. The
    // temporary vector lives until the full expression ends, so its data outlasts the constructor.
    EXPECT_DEATH(Grouped(2, std::vector<uint32_t>{1, 0}.data(), 0, nullptr),
                 "m_groupTransformCount\\[group\\]");
    // The new context lacks the interactive flag. It is set in the child only, so the parent goes
    // on with its own.
    EXPECT_DEATH(
        {
            PropContextSet(PropContextCreate(0));
            GrDynasetCreate(0x101, 0);
        },
        "PropIsInteractive\\(\\)");
    HandleClose(reinterpret_cast<HandleRec*>(h));
}
