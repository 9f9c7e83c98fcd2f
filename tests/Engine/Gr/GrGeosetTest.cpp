/*
 * Checks geosets from creation to picking: how vertex, index and group data are taken in, checked,
 * shared and handed to the back ends, and where rays of different thickness meet the faces. The
 * creation tests build a geoset through a handle or directly as an object, then read it back
 * through its fields, its getters and the GrGeosetDdi calls that go by id. The pick tests share
 * the global transform stacks, which their fixture resets, since a pick by handle places the mesh
 * with the current world matrix. Hand-worked distances cover the cone, the cylinder and the thin
 * ray, and random meshes are then compared with Embree as an independent reference.
 */
#include <embree3/rtcore.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrDevice.h"
#include "support/EmbreeHit.h"
#include "support/GrDdiRecorder.h"
#include "support/LogCapture.h"

namespace {

// Serves both as the starting best distance, which a first hit can beat, and as the mark of an
// expected miss in the case tables.
constexpr float INF = std::numeric_limits<float>::infinity();

// Position and group word (format 0x3).
struct GroupedVertex {
    float    x, y, z;
    uint32_t group;
};

// Flattens the points to x, y, z triples, the layout of a vertex that holds a position and nothing
// else.
std::vector<float> Positions(std::initializer_list<Vec3> points) {
    std::vector<float> out;
    for (const Vec3& p : points)
        out.insert(out.end(), {p.x, p.y, p.z});
    return out;
}

// Makes three successive points one face, so the order of the points fixes the winding. With flags
// 0 the geoset does not take over the arrays, which is why the local index vector may go out of
// scope on return.
HGrGeoset Triangles(const std::vector<float>& positions) {
    std::vector<uint16_t> indices(positions.size() / 3);
    for (uint16_t i = 0; i < indices.size(); ++i)
        indices[i] = i;
    return GrGeosetCreate(uint32_t(indices.size()), GR_FVF_POSITION, positions.data(),
                          uint32_t(indices.size()), indices.data(), 0);
}

// Picks by handle read the world matrix from global stacks. Resetting before and after keeps a
// translation made in one test from shifting the mesh of the next.
class GrGeosetPicks : public ::testing::Test {
protected:
    void SetUp() override { GrTransResetStacks(); }
    void TearDown() override { GrTransResetStacks(); }
};

}  // namespace

TEST(GrGeoset, CreatesCountsGroupsAndServesTheBackEnds) {
    // Five vertices in two groups; format 0x3 is 16 bytes.
    const GroupedVertex v[5] = {{0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 1}, {2, 2, 2, 1}, {1, 1, 0, 0}};
    const uint16_t      idx[6]    = {0, 1, 2, 2, 3, 4};
    // Group 0 takes the first two entries of xf (4 and 7) and group 1 the remaining one (2), so
    // the counts add up to the three transform indices passed below.
    const uint32_t      counts[2] = {2, 1};
    const uint32_t      xf[3]     = {4, 7, 2};
    HGrGeoset h = GrGeosetCreateEx(5, GR_FVF_POSITION | GR_FVF_GROUP, v, 6, idx, 2, counts, 3, xf, 0);
    ASSERT_TRUE(h);
    CIGrGeoset* g = IGrGeosetFromHandle(h);
    EXPECT_EQ(IGrGeosetGetGroupCount(g), 2u);
    // Vertices 1 and 4 carry group 0, and vertices 0, 2 and 3 carry group 1.
    EXPECT_EQ(g->m_data->m_groupVertexCount[0], 2u);
    EXPECT_EQ(g->m_data->m_groupVertexCount[1], 3u);
    // The transform count is the largest index plus one, 7 + 1 = 8, and not the number of entries
    // in xf.
    EXPECT_EQ(IGrGeosetGetTransformCount(g), 8u);
    EXPECT_EQ(IGrGeosetGetActiveGroupCount(g), 2u);

    uint32_t        n = 0, fvf = 0, active = 0;
    const void*     vertices = nullptr;
    const uint16_t* indices  = nullptr;
    GrGeosetDdiGetVertices(g->m_id, &n, &vertices, &fvf);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(fvf, 3u);
    EXPECT_EQ(std::memcmp(vertices, v, sizeof(v)), 0);
    EXPECT_NE(vertices, static_cast<const void*>(v));  // copied
    GrGeosetDdiGetIndices(g->m_id, &n, &indices, &active);
    EXPECT_EQ(n, 6u);
    // A new geoset starts with all five vertices active.
    EXPECT_EQ(active, 5u);
    EXPECT_EQ(indices[4], 3);

    // The reindexed copy keeps the groups and takes its own indices.
    const uint16_t other[3] = {4, 3, 0};
    HGrGeoset      r        = GrGeosetCreateReindexed(h, 3, other, 0);
    CIGrGeoset*    rg       = IGrGeosetFromHandle(r);
    EXPECT_EQ(IGrGeosetGetIndexCount(rg), 3u);
    // The transform indices come along with the groups, so the count stays 8 although this copy
    // uses other vertices.
    EXPECT_EQ(IGrGeosetGetTransformCount(rg), 8u);
    // The copy needs an id of its own, because the back ends look geosets up by id and would
    // otherwise mix up the two index lists.
    EXPECT_NE(rg->m_id, g->m_id);
    HandleClose(HandleRecOf(r));
    HandleClose(HandleRecOf(h));
}

// The vertex bytes sit behind a shared_ptr, and every geoset built on them points at the same
// address. The test drops the owners one after another and reads through the last one left.
TEST(GrGeoset, DetailLevelsShareOneVertexStoreThatOutlivesTheFirst) {
    const GroupedVertex v[4] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 0}};
    const uint16_t      idx[6] = {0, 1, 2, 2, 1, 3}, half[3] = {0, 1, 2};
    const uint32_t      counts[2] = {1, 1};
    auto copy  = std::make_shared<std::vector<uint8_t>>(reinterpret_cast<const uint8_t*>(v),
                                                        reinterpret_cast<const uint8_t*>(v + 4));
    // This aliasing pointer yields the raw bytes but keeps the whole vector alive, so the bytes
    // last as long as some copy of store does.
    auto store = std::shared_ptr<const uint8_t>(copy, copy->data());
    // Dropping copy leaves store as the test's one reference, so the reset further down really
    // gives up the test's share.
    copy.reset();
    const uint8_t* bytes = store.get();
    HGrGeoset base = GrGeosetCreateShared(4, GR_FVF_POSITION | GR_FVF_GROUP, store, 6, idx, 2, counts, 0, nullptr, 0);
    ASSERT_TRUE(base);
    HGrGeoset level = GrGeosetCreateReindexed(base, 3, half, 0);
    ASSERT_TRUE(level);
    EXPECT_EQ(IGrGeosetFromHandle(base)->m_data->m_vertices, bytes);  // the owner's, not a copy
    EXPECT_EQ(IGrGeosetFromHandle(level)->m_data->m_vertices, bytes);
    // Replacing the indices must leave the vertex store alone: the address is compared again
    // afterwards.
    ASSERT_TRUE(GrGeosetSetIndices(level, 3, half, 2, 0));
    EXPECT_EQ(IGrGeosetFromHandle(level)->m_data->m_vertices, bytes);

    // The owner and the first level go; the other level still reads whole vertices.
    store.reset();
    // From here on the reference held by level is what keeps the vertices in memory.
    HandleClose(HandleRecOf(base));
    CIGrGeoset*     g = IGrGeosetFromHandle(level);
    uint32_t        n = 0, fvf = 0, active = 0;
    const void*     vertices = nullptr;
    const uint16_t* indices  = nullptr;
    GrGeosetDdiGetVertices(g->m_id, &n, &vertices, &fvf);
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(std::memcmp(vertices, v, sizeof(v)), 0);
    GrGeosetDdiGetIndices(g->m_id, &n, &indices, &active);
    EXPECT_EQ(n, 3u);
    // The count of 2 set by GrGeosetSetIndices is reported, not the four vertices in the store.
    EXPECT_EQ(active, 2u);
    EXPECT_EQ(IGrGeosetGetGroupCount(g), 2u);
    HandleClose(HandleRecOf(level));

    // A refused shared creation leaves the store with its owner alone.
    LogCapture     log;
    // Index 4 is one past the last of the four vertices, 0 to 3, which is enough to have the
    // creation refused.
    const uint16_t past[3] = {0, 1, 4};
    copy  = std::make_shared<std::vector<uint8_t>>(sizeof(v));
    store = std::shared_ptr<const uint8_t>(copy, copy->data());
    copy.reset();
    EXPECT_FALSE(GrGeosetCreateShared(4, GR_FVF_POSITION | GR_FVF_GROUP, store, 3, past, 2, counts, 0, nullptr, 0));
    // A count of 1 shows that the failed creation kept no reference; a leaked one would hold the
    // bytes for good.
    EXPECT_EQ(store.use_count(), 1);
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST(GrGeoset, VertexSizeAndTexCoordsOfTheFormat) {
    // Position, normal and one coordinate set: 32 bytes, u at byte 24.
    float v[2][8] = {{0, 0, 0, 0, 0, 1, 0.25f, 0.5f}, {1, 0, 0, 0, 0, 1, 0.75f, 1}};
    const uint16_t idx[3] = {0, 1, 0};
    // This call returns the object itself without a handle, so the test drops its reference at the
    // end instead of closing a handle.
    CIGrGeoset*    g      = IGrGeosetCreate(2, 0x105, v, 3, idx, 1, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(g);
    // Three floats of position, three of normal and two of coordinates make 8 * 4 = 32 bytes.
    EXPECT_EQ(g->m_data->m_vertexSize, 32u);
    const float* uv;
    uint32_t     stride;
    IGrGeosetGetTexCoords(g, 0, &uv, &stride);
    EXPECT_EQ(stride, 32u);
    EXPECT_EQ(uv[0], 0.25f);
    // The stride of 32 bytes is 8 floats, so uv[8] is u of the second vertex and uv[9] its v.
    EXPECT_EQ(uv[8 + 1], 1.0f);
    EXPECT_TRUE(HandleObjectReleaseRef(g));
}

// The two OWN flags pass the buffers to the geoset, on success and on refusal alike. The caller
// must not free them in either case, and they come from MEMALLOC to match.
TEST(GrGeoset, HandedOverBuffersAreKeptOrFreed) {
    auto* idx = static_cast<uint16_t*>(MEMALLOC(3 * sizeof(uint16_t), 0));
    auto* pos = static_cast<float*>(MEMALLOC(9 * sizeof(float), MEM_FLAG_ZERO));
    idx[0] = 0, idx[1] = 1, idx[2] = 2;
    HGrGeoset h = GrGeosetCreate(3, GR_FVF_POSITION, pos, 3, idx,
                                 GR_GEOSET_OWN_INDICES | GR_GEOSET_OWN_VERTICES);
    CIGrGeoset* g = IGrGeosetFromHandle(h);
    // Equal addresses show that the buffers were taken over and not copied.
    EXPECT_EQ(g->m_data->m_index, idx);
    EXPECT_EQ(static_cast<const void*>(g->m_data->m_vertices), static_cast<const void*>(pos));
    HandleClose(HandleRecOf(h));

    // Refused: the handed-over buffers are freed (the leak check would see them).
    LogCapture log;
    idx    = static_cast<uint16_t*>(MEMALLOC(3 * sizeof(uint16_t), 0));
    pos    = static_cast<float*>(MEMALLOC(9 * sizeof(float), MEM_FLAG_ZERO));
    // Index 3 is out of range for three vertices, so this creation is refused after the buffers
    // have already changed hands.
    idx[0] = 0, idx[1] = 1, idx[2] = 3;
    EXPECT_FALSE(GrGeosetCreate(3, GR_FVF_POSITION, pos, 3, idx,
                                GR_GEOSET_OWN_INDICES | GR_GEOSET_OWN_VERTICES));
    EXPECT_EQ(log.lines.size(), 1u);
}

// Each table row breaks a rule of the input, and the creation has to return null and log a single
// line instead of asserting.
TEST(GrGeoset, MalformedGeometryGivesNullWithOneLogLine) {
    const GroupedVertex v[3] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    const uint16_t      good[3] = {0, 1, 2};
    const uint16_t      past[3] = {0, 1, 3};
    // The second vertex names group 2, while the cases declare two groups, 0 and 1.
    const GroupedVertex farGroup[3] = {{0, 0, 0, 0}, {1, 0, 0, 2}, {0, 1, 0, 1}};
    // The pairs are transforms per group. {1, 0} leaves group 1 without one, {5, 1} gives group 0
    // five, and {2, 2} needs four indices, so it fails with three and passes with four.
    const uint32_t      zero[2] = {1, 0}, five[2] = {5, 1}, two[2] = {2, 2};
    const uint32_t      xf[4] = {0, 1, 2, 3};
    // Largest index plus one would wrap to 0 in 32 bits here, making an enormous index look like
    // an empty transform list.
    const uint32_t      huge[2] = {0, 0xFFFFFFFF};
    struct Case {
        const char*          what;
        uint32_t             fvf;
        const void*          vertices;
        const uint16_t*      indices;
        uint32_t             groups;
        const uint32_t*      counts;
        uint32_t             transformCount;
        const uint32_t*      transforms;
    };
    const Case cases[] = {
        {"index past the vertices", 3, v, past, 2, nullptr, 0, nullptr},
        {"vertex group past the groups", 3, farGroup, good, 2, nullptr, 0, nullptr},
        {"group with no transform", 3, v, good, 2, zero, 2, xf},
        {"group with five transforms", 3, v, good, 2, five, 6, xf},
        {"counts beyond the transform indices", 3, v, good, 2, two, 3, xf},
        {"transform index that would wrap the count", 3, v, good, 2, nullptr, 2, huge},
        {"no position", GR_FVF_NORMAL | GR_FVF_GROUP, v, good, 1, nullptr, 0, nullptr},
        {"two groups without a group word", GR_FVF_POSITION, v, good, 2, nullptr, 0, nullptr},
        {"format with bit 0x80", 0x83, v, good, 2, nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh capture for every case starts the line count at zero.
        LogCapture log;
        EXPECT_FALSE(GrGeosetCreateEx(3, c.fvf, c.vertices, 3, c.indices, c.groups, c.counts,
                                      c.transformCount, c.transforms, 0))
            << c.what;
        // Counted before the second call, so the line belongs to the creation by handle alone.
        // IGrGeosetCreate is then given the same input and must refuse it too.
        EXPECT_EQ(log.lines.size(), 1u) << c.what;
        EXPECT_FALSE(IGrGeosetCreate(3, c.fvf, c.vertices, 3, c.indices, c.groups, c.counts,
                                     c.transformCount, c.transforms, 0))
            << c.what;
    }
    // The same counts within bounds are taken.
    HGrGeoset h = GrGeosetCreateEx(3, 3, v, 3, good, 2, two, 4, xf, 0);
    ASSERT_TRUE(h);
    // The largest of the indices 0 to 3 plus one.
    EXPECT_EQ(IGrGeosetGetTransformCount(IGrGeosetFromHandle(h)), 4u);

    // Reindexing and new indices are checked the same way and change nothing.
    LogCapture log;
    EXPECT_FALSE(GrGeosetCreateReindexed(h, 3, past, 0));
    EXPECT_FALSE(GrGeosetSetIndices(h, 3, past, 3, 0));
    // Here the indices are good, but four active vertices are more than the three that exist.
    EXPECT_FALSE(GrGeosetSetIndices(h, 3, good, 4, 0));
    // One line for each of the three refusals above.
    EXPECT_EQ(log.lines.size(), 3u);
    // Still 3, so a refused call did not store its count before checking it.
    EXPECT_EQ(IGrGeosetGetActiveVertexCount(IGrGeosetFromHandle(h)), 3u);
    HandleClose(HandleRecOf(h));
}

TEST(GrGeoset, SetIndicesCountsLeadingGroupsAsActive) {
    // Groups of 3, 2 and 4 vertices, in order.
    std::vector<GroupedVertex> v;
    // Vertices of a group lie next to each other and the groups ascend, so a leading run of
    // vertices also covers a leading run of groups.
    for (uint32_t g = 0, n[3] = {3, 2, 4}; g < 3; ++g)
        for (uint32_t i = 0; i < n[g]; ++i)
            v.push_back({float(i), float(g), 0, g});
    const uint16_t idx[3] = {0, 1, 2};
    HGrGeoset      h      = GrGeosetCreateEx(9, 3, v.data(), 3, idx, 3, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(h);
    const struct {
        // The groups end after 3, 5 and 9 vertices. The expected number is one more than the
        // groups whose end has been reached, capped at three: 2 vertices give 1, 3 already give 2,
        // 5 give 3, and 9 stay at 3.
        uint32_t activeVertices, activeGroups;
    } cases[] = {{0, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {9, 3}};
    for (const auto& c : cases) {
        // The second face uses vertices 6 to 8, beyond most of the active counts tried. That is
        // accepted, as indices are held to the vertex count and not to the active count.
        const uint16_t tri[6] = {0, 1, 2, 8, 7, 6};
        ASSERT_TRUE(GrGeosetSetIndices(h, 6, tri, c.activeVertices, 0));
        CIGrGeoset* g = IGrGeosetFromHandle(h);
        EXPECT_EQ(IGrGeosetGetActiveGroupCount(g), c.activeGroups) << c.activeVertices;
        uint32_t        count, active;
        const uint16_t* indices;
        GrGeosetDdiGetIndices(g->m_id, &count, &indices, &active);
        EXPECT_EQ(count, 6u);
        EXPECT_EQ(active, c.activeVertices);
        // Entry 3 did not exist in the first list of three, so reading 8 there shows that the
        // longer list replaced it.
        EXPECT_EQ(indices[3], 8);
    }
    HandleClose(HandleRecOf(h));
}

// Back ends keep their own copy of a geoset by id, so a change of indices has to make them discard
// it. The test follows the destroy record from the geoset through the device queue to the
// recorder.
TEST(GrGeoset, NewIndicesSendTheBackEndsToReload) {
    GrDdiRecorder  recorder;
    HGrDevice      device = GrDeviceCreate(0, 0, nullptr);
    ASSERT_TRUE(device);
    const float    v[9]   = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint16_t idx[3] = {0, 1, 2};
    HGrGeoset      h      = GrGeosetCreate(3, GR_FVF_POSITION, v, 3, idx, 0);
    uint32_t       id     = IGrGeosetFromHandle(h)->m_id;
    // Destroy records go to devices marked as holding the object. Without this mark the change
    // would queue nothing for the device.
    GrIdMarkCreated(IGrDeviceFromHandle(device)->m_id, DDI_ID_GEOSET, id);
    // Forgets whatever was recorded while the device was set up, so that the search below sees
    // what follows the change.
    recorder.Clear();
    const uint16_t flipped[3] = {0, 2, 1};
    ASSERT_TRUE(GrGeosetSetIndices(h, 3, flipped, 3, 0));
    // The record waits in the device's queue until a flush passes it on.
    GrDeviceFlushQueues(IGrDeviceFromHandle(device));
    bool destroyed = false;
    // Word takes byte offsets: the size is at 0, the command at 4, the kind at 8 and the id at 12.
    for (const GrDdiRecord& r : recorder.records)
        destroyed |= r.Type() == DDI_CMD_DESTROY_OBJECT && r.Word(8) == DDI_ID_GEOSET && r.Word(12) == id;
    EXPECT_TRUE(destroyed);
    HandleClose(HandleRecOf(h));
    GrDeviceClose(device);
}

TEST(GrGeoset, GroupBoundsAndAppend) {
    const GroupedVertex v[4] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {10, 10, 10, 1}, {10, 14, 10, 1}};
    const uint16_t      idx[3] = {0, 2, 3};
    CIGrGeoset*         g = IGrGeosetCreate(4, 3, v, 3, idx, 2, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(g);
    GrBound bounds[2];
    IGrGeosetGetGroupBounds(g, bounds);
    // Group 0 spans x from 0 to 2, so its centre is at 1. Group 1 spans y from 10 to 14, which
    // gives centre 12 and half extent 2.
    EXPECT_EQ(bounds[0].m_center.x, 1.0f);
    EXPECT_EQ(bounds[1].m_center.y, 12.0f);
    EXPECT_EQ(bounds[1].m_boxExtent.y, 2.0f);

    // Into a buffer after 5 vertices: indices move by 5.
    GroupedVertex out[9] = {};
    uint16_t      outIdx[3] = {};
    // The buffer is passed from its start with 5 as the number of vertices already in it. The
    // geoset's four land at 5 to 8, the indices 0, 2, 3 become 5, 7, 8, and the result is the
    // number of vertices added.
    EXPECT_EQ(IGrGeosetAppend(g, out, 5, 3, outIdx), 4u);
    EXPECT_EQ(out[6].x, 2.0f);
    EXPECT_EQ(out[8].y, 14.0f);
    EXPECT_EQ(out[8].group, 1u);
    EXPECT_EQ(outIdx[0], 5);
    EXPECT_EQ(outIdx[2], 8);
    HandleObjectReleaseRef(g);
}

// ---- Picks ----------------------------------------------------------------------------------

namespace {

// The axis is +z from the origin; these faces wind towards it.
const Vec3 AXIS_ORIGIN{0, 0, 0};
// Of unit length and along z, so a distance along the ray equals the z of the point met.
const Vec3 AXIS{0, 0, 1};

// An expected INF stands for a pick that returns false and leaves the distance as it was. The
// slope is the radius of the cone per unit of depth, so slope 0.5 is 1 wide at depth 2.
struct PickCase {
    const char*        what;
    std::vector<float> positions;  // one triangle
    float              slope;     // of the cone
    float              radius;    // of the cylinder
    float              cone;      // expected distances, INF for none
    float              cylinder;
};

}  // namespace

TEST_F(GrGeosetPicks, ConeAndCylinderCases) {
    // The edge is y = -5 + 10t, z = 8 + 4t at x = 0.5. Setting 0.25 + y^2 = 1 gives 100t^2 - 100t
    // + 24.25 = 0, whose smaller root is about 0.4134, or a depth of about 9.654.
    const float edgeT = (100.0f - std::sqrt(300.0f)) / 200.0f;  // where x = 0.5 meets r = 1
    const PickCase cases[] = {
        {"every corner inside", Positions({{-0.5f, -0.5f, 5}, {-0.5f, 0.5f, 6}, {0.5f, -0.5f, 7}}), 1, 1, 5, 5},
        // Plane z = 10 + x: the cylinder touches it at (-1, 0), the cone of
        // slope 0.5 at (-10/3, 0) with depth 20/3.
        {"plane's touch point", Positions({{-5, -5, 5}, {-5, 5, 5}, {5, 0, 15}}), 0.5f, 1, 20.0f / 3, 9},
        // The axis passes beside the face; its edge x = 0.5 crosses both, the
        // cone where 99.84 t^2 - 100.64 t + 24.61 = 0.
        {"edge roots", Positions({{0.5f, -5, 8}, {0.5f, 5, 12}, {5, -5, 8}}), 0.1f, 1,
         8 + 4 * float((100.64 - std::sqrt(300.16)) / 199.68), 8 + 4 * edgeT},
        // Seen edge-on, with one edge along the ray within the radius: its nearer end.
        {"edge parallel to the ray", Positions({{0.5f, 0, 5}, {0.5f, 0, 9}, {0.5f, 5, 20}}), 0.2f, 1, 5, 5},
        {"seen from behind", Positions({{-0.5f, -0.5f, 5}, {0.5f, -0.5f, 7}, {-0.5f, 0.5f, 6}}), 1, 1, INF, INF},
        {"wholly behind the origin", Positions({{-0.5f, -0.5f, -5}, {-0.5f, 0.5f, -6}, {0.5f, -0.5f, -7}}), 1,
         1, INF, INF},
    };
    // Distances are depths along the axis, not lengths to the point touched: the corner (-0.5,
    // -0.5, 5) of the first case counts as 5, not 5.05.
    for (const PickCase& c : cases) {
        HGrGeoset h = Triangles(c.positions);
        float cone = INF, cyl = INF;
        EXPECT_EQ(GrGeosetPick(h, AXIS_ORIGIN, AXIS, c.slope, &cone), c.cone != INF) << c.what;
        EXPECT_EQ(GrGeosetPickAlt(h, AXIS_ORIGIN, AXIS, c.radius, &cyl), c.cylinder != INF) << c.what;
        // Infinities are compared for equality, because the difference of two of them is not a
        // number and a tolerance check could not pass.
        if (c.cone == INF)
            EXPECT_EQ(cone, INF) << c.what;
        else
            EXPECT_NEAR(cone, c.cone, 1e-4f) << c.what;
        if (c.cylinder == INF)
            EXPECT_EQ(cyl, INF) << c.what;
        else
            EXPECT_NEAR(cyl, c.cylinder, 1e-4f) << c.what;
        // A best distance already nearer stays.
        float nearer = 1;
        // A distance of 1 lies nearer than all the expected hits, so both picks must return false
        // and leave the variable unchanged.
        EXPECT_FALSE(GrGeosetPick(h, AXIS_ORIGIN, AXIS, c.slope, &nearer)) << c.what;
        EXPECT_FALSE(GrGeosetPickAlt(h, AXIS_ORIGIN, AXIS, c.radius, &nearer)) << c.what;
        EXPECT_EQ(nearer, 1.0f);
        HandleClose(HandleRecOf(h));
    }
}

// A slope of 0 turns the cone into a plain line. Faces with no area, faces seen edge-on and
// corners that are not numbers must give a miss, while a plane met exactly at the origin gives a
// hit at distance 0.
TEST_F(GrGeosetPicks, ThinRayAndDegenerateFaces) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char*        what;
        std::vector<float> positions;
        float              expected;
    } cases[] = {
        {"tilted plane z = 10 + x", Positions({{-5, -5, 5}, {-5, 5, 5}, {5, 0, 15}}), 10},
        {"seen from behind", Positions({{-5, -5, 5}, {5, 0, 15}, {-5, 5, 5}}), INF},
        {"beside the axis", Positions({{0.5f, -5, 8}, {0.5f, 5, 12}, {5, -5, 8}}), INF},
        {"edge-on", Positions({{0, -1, 5}, {0, 1, 5}, {0, 0, 9}}), INF},
        {"collinear corners", Positions({{-1, -1, 5}, {0, 0, 5}, {1, 1, 5}}), INF},
        {"a corner not a number", Positions({{-5, -5, nan}, {-5, 5, 5}, {5, 0, 15}}), INF},
        {"crossing the origin's plane", Positions({{-5, -5, -5}, {-5, 5, -5}, {5, 0, 5}}), 0},
    };
    for (const auto& c : cases) {
        HGrGeoset h    = Triangles(c.positions);
        float     dist = INF;
        EXPECT_EQ(GrGeosetPick(h, AXIS_ORIGIN, AXIS, 0, &dist), c.expected != INF) << c.what;
        if (c.expected == INF)
            EXPECT_EQ(dist, INF) << c.what;
        else
            EXPECT_NEAR(dist, c.expected, 1e-5f) << c.what;
        // Thick rays take degenerate faces without asserting.
        float thick = INF;
        // The results are not checked, since what a degenerate face gives a thick ray is left open
        // here. The second call starts from the distance the first one left in thick.
        GrGeosetPickAlt(h, AXIS_ORIGIN, AXIS, 0.01f, &thick);
        GrGeosetPick(h, AXIS_ORIGIN, AXIS, 0.01f, &thick);
        HandleClose(HandleRecOf(h));
    }
}

TEST_F(GrGeosetPicks, WorldMatrixGroupTransformsAndTheList) {
    // Two groups: a front face in each, at z 5 and z 7 in model space.
    const GroupedVertex v[6] = {{-1, -1, 5, 0}, {-1, 1, 5, 0}, {1, -1, 5, 0},
                                {-1, -1, 7, 1}, {-1, 1, 7, 1}, {1, -1, 7, 1}};
    const uint16_t      idx[6] = {0, 1, 2, 3, 4, 5};
    HGrGeoset           h      = GrGeosetCreateEx(6, 3, v, 6, idx, 2, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(h);

    // Stack 2 moves both 10 units back along +z.
    const Vec3 back{0, 0, 10};
    GrTransTranslate(GR_TRANSFORM_WORLD, &back);
    float dist = INF;
    // The axis meets the slanting edge from (-1, 1) to (1, -1) at its middle, so a point on the
    // border of a face counts as a hit. The nearer face wins: 5 + 10 = 15, not 17.
    EXPECT_TRUE(GrGeosetPick(h, AXIS_ORIGIN, AXIS, 0, &dist));
    EXPECT_FLOAT_EQ(dist, 15);

    // Per-group transforms: group 1 pulled 6 units nearer than group 0.
    GrMatrix xf[2];
    GrMatrixIdentity(&xf[0]);
    GrMatrixIdentity(&xf[1]);
    // Row 2, column 3 holds the translation along z, so group 1 moves from 7 to 1 and passes in
    // front of group 0 at 5.
    xf[1].m[2][3] = -6;
    dist          = INF;
    // The matrices passed in replace the world stack: the translation by 10 is still on it, yet
    // the distance is 1 and not 11.
    EXPECT_TRUE(IGrGeosetPick(IGrGeosetFromHandle(h), xf, 2, AXIS_ORIGIN, AXIS, 0, GR_GEOSET_PICK_CONE, &dist));
    EXPECT_FLOAT_EQ(dist, 1);

    // The list gives the stored corners of both faces, at any distance.
    TArray<Vec3> list;
    // Three points are added per face met, and farther faces are kept too. Their z stays 5 and 7,
    // without the world translation of 10.
    GrGeosetPickList(h, AXIS_ORIGIN, AXIS, 0, &list);
    ASSERT_EQ(list.Count(), 6u);
    EXPECT_EQ(list[0].z, 5.0f);
    EXPECT_EQ(list[3].z, 7.0f);
    // A ray from the other side sees only back faces.
    list.Clear();
    // The cone of slope 0.5 is over 40 wide when it reaches the faces, so it covers them fully and
    // their winding is what keeps the list empty.
    const Vec3 far{0, 0, 100}, toward{0, 0, -1};
    GrGeosetPickList(h, far, toward, 0.5f, &list);
    EXPECT_EQ(list.Count(), 0u);
    HandleClose(HandleRecOf(h));
}

// ---- Against Embree ------------------------------------------------------------------------

namespace {

// Embree reports both sides; the picks see only faces that wind towards the ray.
void DropBackFaces(const RTCFilterFunctionNArguments* args) {
    // Embree passes hits in packets of N. Clearing an entry of valid rejects that hit and lets the
    // ray travel on, so a front face behind a back face is still found. The normal is not of unit
    // length, but the sign of the product is all that is needed.
    for (unsigned i = 0; i < args->N; ++i) {
        float dot = RTCHitN_Ng_x(args->hit, args->N, i) * RTCRayN_dir_x(args->ray, args->N, i) +
                    RTCHitN_Ng_y(args->hit, args->N, i) * RTCRayN_dir_y(args->ray, args->N, i) +
                    RTCHitN_Ng_z(args->hit, args->N, i) * RTCRayN_dir_z(args->ray, args->N, i);
        if (dot >= 0)
            args->valid[i] = 0;
    }
}

// Holds the mesh in world space as an Embree scene, and owns the device and the scene until
// destruction.
struct EmbreeMesh {
    EmbreeMesh(const std::vector<Vec3>& world, const std::vector<uint16_t>& indices) {
        device = rtcNewDevice(nullptr);
        scene  = rtcNewScene(device);
        RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        // Embree allocates this buffer and the geometry owns it, so the test fills it in place and
        // does not free it.
        auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                              3 * sizeof(float), world.size()));
        for (size_t i = 0; i < world.size(); ++i) {
            v[3 * i]     = world[i].x;
            v[3 * i + 1] = world[i].y;
            v[3 * i + 2] = world[i].z;
        }
        // The 16-bit indices are widened as they are copied, because the buffer format is three
        // 32-bit values per face.
        auto* t = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                 3 * sizeof(unsigned), indices.size() / 3));
        for (size_t i = 0; i < indices.size(); ++i)
            t[i] = indices[i];
        rtcSetGeometryIntersectFilterFunction(geom, DropBackFaces);
        // Embree needs the buffers and the filter in place before the geometry is committed, and
        // the geometry committed before the scene, or the changes do not take effect.
        rtcCommitGeometry(geom);
        rtcAttachGeometry(scene, geom);
        // The scene took its own reference when the geometry was attached, so the test's one can
        // go.
        rtcReleaseGeometry(geom);
        rtcCommitScene(scene);
    }
    ~EmbreeMesh() {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
    // Turns a miss into INF, the form in which the pick distances are compared.
    float Hit(const Vec3& o, const Vec3& d) const {
        float t;
        return EmbreeFirstHit(scene, o, d, INF, &t, nullptr) ? t : INF;
    }
    RTCDevice device;
    RTCScene  scene;
};

}  // namespace

TEST_F(GrGeosetPicks, ThinRaysAgreeWithEmbree) {
    // The fixed seed repeats the same meshes and rays on each run, so a mesh and ray number in a
    // failure message can be found again.
    std::mt19937                          rng(46);
    std::uniform_real_distribution<float> unit(-1, 1);
    uint32_t                              hits = 0, rays = 0;
    for (int mesh = 0; mesh < 6; ++mesh) {
        // Random faces of random winding in the unit cube.
        std::vector<float>    positions;
        std::vector<uint16_t> indices;
        for (int i = 0; i < 80 * 3; ++i)
            positions.push_back(unit(rng));
        // Indices are drawn independently, so a face may name a vertex twice. Such faces have no
        // area, and both sides must pass over them.
        for (int i = 0; i < 150 * 3; ++i)
            indices.push_back(uint16_t(rng() % 80));
        HGrGeoset h = GrGeosetCreate(80, GR_FVF_POSITION, positions.data(), uint32_t(indices.size()),
                                     indices.data(), 0);
        ASSERT_TRUE(h);

        // A world matrix of rotation, scale and translation on stack 2.
        GrTransResetStacks();
        // With z at 1 before normalizing, the length is at least 1 and the division below cannot
        // be by zero.
        Vec3       axis{unit(rng), unit(rng), 1};
        const Vec3 move{unit(rng), unit(rng), unit(rng)};
        float      axisLength = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
        axis = {axis.x / axisLength, axis.y / axisLength, axis.z / axisLength};
        GrTransTranslate(GR_TRANSFORM_WORLD, &move);
        GrTransRotate(GR_TRANSFORM_WORLD, 3 * unit(rng), &axis);
        // The factor stays between 1 and 2. A negative one would mirror the mesh and turn its
        // front faces into back faces.
        GrTransScaleUniform(GR_TRANSFORM_WORLD, 1.5f + 0.5f * unit(rng));
        const GrMatrix&   world = *GrTransGetMatrix(GR_TRANSFORM_WORLD);
        std::vector<Vec3> placed;
        // Embree gets the points already placed in the world, while the pick is given the
        // model-space geoset and applies the same matrix itself.
        for (int i = 0; i < 80; ++i)
            placed.push_back(GrMatrixTransformPoint(world, &positions[3 * i]));
        EmbreeMesh reference(placed, indices);

        for (int ray = 0; ray < 400; ++ray) {
            Vec3  o{4 * unit(rng), 4 * unit(rng), 4 * unit(rng)};
            // Aiming within 1 of the mesh's translated centre makes hits frequent, though origins
            // are spread over a cube reaching 4 each way.
            Vec3  target{move.x + unit(rng), move.y + unit(rng), move.z + unit(rng)};
            Vec3  d{target.x - o.x, target.y - o.y, target.z - o.z};
            float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            // Embree measures along the ray in units of its direction's length, so a unit
            // direction makes its result a world distance like the pick's.
            d         = {d.x / len, d.y / len, d.z / len};
            float expected = reference.Hit(o, d);
            float dist     = INF;
            bool  hit      = GrGeosetPick(h, o, d, 0, &dist);
            ++rays;
            ASSERT_EQ(hit, expected != INF) << "mesh " << mesh << " ray " << ray << " " << expected;
            if (hit) {
                ++hits;
                // The tolerance grows with the distance: at 4 units it is 0.0004.
                EXPECT_NEAR(dist, expected, 1e-4f * expected) << "mesh " << mesh << " ray " << ray;
            }
        }
        HandleClose(HandleRecOf(h));
    }
    // Most rays meet something, and some pass.
    EXPECT_GT(hits, rays / 2);
    EXPECT_LT(hits, rays);
}

