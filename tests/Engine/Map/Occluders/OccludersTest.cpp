// The occluder planes: the chunk written by the content set's writer and its
// malformed variants, the ball tree's search against a scan of every plane,
// and the corners the map hands to culling.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Occluders/Occluders.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "content/ContentOccluders.h"
#include "support/GrDdiRecorder.h"
#include "support/LogCapture.h"

namespace {

// An upright rectangle 100 high and 2 x half wide standing on (x, y, z).
ContentOccluderPlane Square(float x, float y, float z, uint32_t value = 0, float half = 50) {
    ContentOccluderPlane p;
    p.value   = value;
    // Up is -z, so the top edge lies at z - 100 and the centre of the corners at (x, y, z - 50). A
    // plane given z 50 thus has its centre at z 0, which lets the distance tests measure along a
    // single axis.
    p.corners = {{x - half, y, z}, {x + half, y, z}, {x + half, y, z - 100}, {x - half, y, z - 100}};
    return p;
}

// The centre of the corners as the description computes it.
std::array<float, 3> Centre(const ContentOccluderPlane& p) {
    // The plane must have at least one corner, as an empty list would divide zero by zero.
    std::array<float, 3> c{};
    for (const auto& v : p.corners)
        for (int k = 0; k < 3; ++k)
            c[k] += v[k];
    for (float& v : c)
        v /= float(p.corners.size());
    return c;
}

// Goes through the writer's bytes, so each test covers the chunk format as well. The bytes die on
// return, and the list must stand without them. The caller destroys the list; a refused chunk
// gives null.
COccluders* Load(const std::vector<ContentOccluderPlane>& planes) {
    ContentBytes c;
    ContentOccludersWrite(planes, &c);
    return OccludersLoad(uint32_t(c.size()), c.data(), nullptr);
}

// The values of the planes found near the point, in search order.
std::vector<uint32_t> Near(COccluders* o, const Vec3& point) {
    TArray<Vec3> corners{OCCLUDER_VERTEX_GROWTH};
    // Starts at a wrong number on purpose: a search that finds nothing must still write 0, or the
    // comparison of 0 corners with 4 x 99 fails.
    uint32_t     count = 99;
    OccludersGetNear(o, point, &corners, &count);
    EXPECT_EQ(corners.Count(), 4 * count);
    std::vector<uint32_t> values;
    // The search hands back bare corners, so each group of four is traced to its plane by
    // comparing the bytes. This needs planes with distinct corners, since the first match is
    // taken. The vertex count is tested first so that the comparison stays within the plane's
    // array.
    for (uint32_t i = 0; i < count; ++i)
        for (OccluderPlane* p : o->planes)
            if (p->vertices.Count() == 4 && std::memcmp(p->vertices.Ptr(), corners.Ptr() + 4 * i, 4 * sizeof(Vec3)) == 0) {
                values.push_back(p->value);
                break;
            }
    // A group of corners that matches no loaded plane leaves the values short of the count, so
    // mangled or misaligned corners show up here.
    EXPECT_EQ(values.size(), count);
    return values;
}

TEST(Occluders, TheWritersPlanesLoad) {
    std::vector<ContentOccluderPlane> planes;
    ContentOccludersMake(0, 0, 9216, 6144, &planes);
    ASSERT_EQ(planes.size(), 4u);
    COccluders* o = Load(planes);
    ASSERT_TRUE(o);
    ASSERT_EQ(o->planes.Count(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        const OccluderPlane* p = o->planes[i];
        EXPECT_EQ(p->value, planes[i].value);
        ASSERT_EQ(p->vertices.Count(), 4u);
        for (uint32_t k = 0; k < 4; ++k) {
            // Corners are copied floats and must match exactly, while the centre below is computed
            // and is allowed a few units of rounding.
            EXPECT_EQ(p->vertices[k].x, planes[i].corners[k][0]);
            EXPECT_EQ(p->vertices[k].z, planes[i].corners[k][2]);
        }
        const auto c = Centre(planes[i]);
        EXPECT_FLOAT_EQ(p->centre.x, c[0]);
        EXPECT_FLOAT_EQ(p->centre.y, c[1]);
        EXPECT_FLOAT_EQ(p->centre.z, c[2]);
    }
    // Loading only marks the tree as out of date. The first search builds it and clears the mark,
    // as the test of the third plane shows.
    EXPECT_EQ(o->treeDirty, 1u);
    OccludersDestroy(o);
    // Destroying null must do nothing, so callers need no check of their own.
    OccludersDestroy(nullptr);
}

// Both ways to an empty list are taken: a valid chunk with no planes, which must give a list and
// not null, and a list created without any chunk. Each must survive a search that has no tree
// nodes to walk.
TEST(Occluders, NoPlanesGiveAnEmptyList) {
    COccluders* o = Load({});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->planes.Count(), 0u);
    EXPECT_TRUE(Near(o, {0, 0, 0}).empty());
    OccludersDestroy(o);
    COccluders* created = OccludersCreate();
    EXPECT_TRUE(Near(created, {5, 5, 5}).empty());
    OccludersDestroy(created);
}

// Centres 10000, 25000 and 19999 away, and one at exactly 20000.
TEST(Occluders, TheSearchRadiusIsTwentyThousandInclusive) {
    // The z of 50 puts every centre at z 0, so the distances are the x or y given. The result is
    // compared as a vector, which fixes the order of the search too.
    COccluders* o = Load({Square(10000, 0, 50, 1), Square(0, 25000, 50, 2), Square(-19999, 0, 50, 3)});
    ASSERT_TRUE(o);
    EXPECT_EQ(Near(o, {0, 0, 0}), (std::vector<uint32_t>{1, 3}));
    OccludersDestroy(o);
    // The corner sums are exact in float here, so the first centre is at exactly 20000 and must be
    // found, while the one at 20002 must not.
    o = Load({Square(0, -20000, 50, 7), Square(0, -20002, 50, 8)});
    EXPECT_EQ(Near(o, {0, 0, 0}), (std::vector<uint32_t>{7}));
    OccludersDestroy(o);
}

// A, B, C with C nearer to A than to B: C goes under A's side, whose radius
// becomes |AC|.
TEST(Occluders, TheThirdPlaneGoesToTheNearerPivot) {
    // C lies 500 from A (300, 400) but about 806 from B (700, 400), so A's side takes it.
    COccluders* o = Load({Square(0, 0, 50, 'A'), Square(1000, 0, 50, 'B'), Square(300, 400, 50, 'C')});
    ASSERT_TRUE(o);
    Near(o, {0, 0, 0});  // builds the tree
    const OccluderNode& root = o->tree;
    ASSERT_TRUE(root.m_planes[0] && root.m_planes[1]);
    EXPECT_EQ(root.m_planes[0]->value, uint32_t('A'));
    EXPECT_EQ(root.m_planes[1]->value, uint32_t('B'));
    ASSERT_TRUE(root.children[0]);
    EXPECT_FALSE(root.children[1]);
    // C becomes the first pivot of a new child under A. B has nothing beneath it, so its child
    // stays null and its radius 0.
    EXPECT_EQ(root.children[0]->m_planes[0]->value, uint32_t('C'));
    EXPECT_FLOAT_EQ(root.radius[0], 500.0f);
    EXPECT_EQ(root.radius[1], 0.0f);
    EXPECT_EQ(o->treeDirty, 0u);
    OccludersDestroy(o);
}

TEST(Occluders, TheTreeFindsWhatAScanFinds) {
    // The fixed seed keeps a failing query repeatable.
    std::mt19937                          rng(41);
    // The planes spread over a square 300000 wide, where a circle of radius 20000 covers about 1.4
    // percent. A query away from the border therefore finds around 140 of the 10000, enough to
    // walk many nodes while most must be left out.
    std::uniform_real_distribution<float> u(-150000, 150000), h(-3000, 0);
    std::vector<ContentOccluderPlane>     planes;
    for (uint32_t i = 0; i < 10000; ++i)
        planes.push_back(Square(u(rng), u(rng), h(rng), i));
    // A cluster of planes sharing three centres strains the tree's balance.
    for (uint32_t i = 0; i < 200; ++i)
        planes.push_back(Square(500 + float(i % 3), 500, 0, 10000 + i, 10 + float(i)));
    // The cluster's half widths run from 10 to 209, so its planes share centres but not corners,
    // and Near can still tell them apart.
    COccluders* o = Load(planes);
    ASSERT_TRUE(o);
    ASSERT_EQ(o->planes.Count(), planes.size());
    for (int q = 0; q < 300; ++q) {
        // The first ten queries stand in the cluster, where all 200 of its planes are in range.
        const Vec3 point = q < 10 ? Vec3{500, 500, 0} : Vec3{u(rng), u(rng), h(rng)};
        std::set<uint32_t> want;
        for (const ContentOccluderPlane& p : planes) {
            const auto   c  = Centre(p);
            // The scan works in double, so its own rounding is far smaller than the margin of 1
            // left round the radius.
            const double dx = double(c[0]) - point.x, dy = double(c[1]) - point.y, dz = double(c[2]) - point.z;
            const double d  = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (d < 19999.0)
                want.insert(p.value);
            else if (d < 20001.0)
                want.insert(~0u);  // too close to the edge for float rounding: not compared
        }
        const std::vector<uint32_t> found = Near(o, point);
        std::set<uint32_t>          got(found.begin(), found.end());
        // A set drops repeats, so a plane reached through two branches makes it smaller than the
        // list.
        EXPECT_EQ(got.size(), found.size()) << "a plane found twice";
        // Takes the marker out again, so that the loop below compares real planes; ~0u is no
        // plane's value, as those end at 10199.
        const bool edge = want.erase(~0u) > 0;
        for (uint32_t v : want)
            EXPECT_TRUE(got.count(v)) << "query " << q << " missed plane " << v;
        // With every wanted plane found, equal sizes mean equal sets. A plane near the edge may
        // fall either way, so such a query is checked for missing planes but not for extra ones.
        if (!edge) {
            EXPECT_EQ(got.size(), want.size()) << "query " << q;
        }
    }
    OccludersDestroy(o);
}

// What culling cannot take is skipped with one line; a chunk the reader
// cannot walk is corrupt. (The sanitizer build checks that nothing leaks.)
TEST(Occluders, MalformedChunks) {
    const ContentOccluderPlane good = Square(0, 0, 0, 1), later = Square(300, 0, 0, 2);
    ContentOccluderPlane       three = good, none = good, nan = good, inf = good;
    three.corners.pop_back();
    none.corners.clear();
    // Each bad number sits in a different corner and axis, so a check of the first corner or of
    // one coordinate would not pass.
    nan.corners[2][1] = NAN;
    inf.corners[0][2] = INFINITY;
    struct Case {
        const char*                       what;
        std::vector<ContentOccluderPlane> planes;
        std::vector<uint32_t>             loaded;  // values
    } cases[] = {
        {"three corners", {good, three, later}, {1, 2}},
        {"no corners", {none, later}, {2}},
        {"a corner not a number", {nan, good}, {1}},
        {"an infinite corner", {later, inf}, {2}},
        {"five corners", {[&] { auto p = good; p.corners.push_back({1, 2, 3}); return p; }(), later}, {2}},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps the counted lines to that case, which has exactly one
        // bad plane.
        LogCapture  log;
        COccluders* o = Load(c.planes);
        ASSERT_TRUE(o) << c.what;
        std::vector<uint32_t> values;
        for (OccluderPlane* p : o->planes)
            values.push_back(p->value);
        // The planes kept must stay in the order of the chunk, with the skipped one leaving no
        // gap.
        EXPECT_EQ(values, c.loaded) << c.what;
        EXPECT_EQ(log.Count(u"Occluders: 1 planes skipped"), 1u) << c.what;
        // The corner list stays four a plane.
        EXPECT_EQ(Near(o, {0, 0, 0}).size(), c.loaded.size()) << c.what;
        OccludersDestroy(o);
    }

    // The cuts and edits below are made at byte offsets of the writer's layout, with the version
    // at byte 4 and the first record's tag at byte 8. A change of format has to move them too.
    ContentBytes whole;
    ContentOccludersWrite({good, later}, &whole);
    struct Cut {
        const char*  what;
        ContentBytes bytes;
    } cuts[] = {
        {"empty", {}},
        {"short header", ContentBytes(whole.begin(), whole.begin() + 7)},
        {"no plane record", ContentBytes(whole.begin(), whole.begin() + 8)},
        {"count cut", ContentBytes(whole.begin(), whole.begin() + 10)},
        {"corner cut", ContentBytes(whole.begin(), whole.end() - 5)},
        {"value cut", ContentBytes(whole.begin(), whole.begin() + 14)},
        {"no end record", ContentBytes(whole.begin(), whole.end() - 1)},
        {"bad magic", [&] { auto b = whole; b[0] ^= 1; return b; }()},
        {"version 2", [&] { auto b = whole; b[4] = 2; return b; }()},
        {"plane tag 1", [&] { auto b = whole; b[8] = 1; return b; }()},
        {"end tag 254", [&] { auto b = whole; b.back() = 254; return b; }()},
        {"count past the end", [&] { auto b = whole; b[9] = 3; return b; }()},
    };
    for (const Cut& c : cuts)
        EXPECT_EQ(OccludersLoad(uint32_t(c.bytes.size()), c.bytes.empty() ? nullptr : c.bytes.data(), nullptr),
                  nullptr)
            << c.what;
    // Bytes after the end record are not looked at.
    ContentBytes longer = whole;
    // Both planes must still load, which also shows that the uncut chunk is good and that the
    // cases above fail because of their edit.
    longer.insert(longer.end(), {1, 2, 3});
    COccluders* o = OccludersLoad(uint32_t(longer.size()), longer.data(), nullptr);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->planes.Count(), 2u);
    OccludersDestroy(o);
}

TEST(Occluders, TheDebugRenderOnlyLogs) {
    LogCapture log;
    MapRenderOccluderDebug();
    EXPECT_EQ(log.Count(u"Occlusion plane rendering is only enabled for Dev. build versions."), 1u);
    COccluders*      o = Load({Square(0, 0, 0)});
    TArray<HGrModel> models;
    OccludersAddDebugModels(o, &models);
    // The list holds a plane, yet no model may be added for it.
    EXPECT_EQ(models.Count(), 0u);
    OccludersDestroy(o);
}

// Each render pass the map hands the planes near its eye to the graphics
// core, four corners a plane: every occluder the frustum builds has its face
// through the four corners of one plane in range, also after a plane of three
// corners in the chunk.
TEST(OccludersOnTheMap, CullingGetsFourCornersAPlane) {
    // The terrain tables, the device and the prop context are set up before the map is made, and
    // are still there when it goes.
    TrnTableInit();
    GrDdiRecorder recorder;
    HGrDevice     device = GrDeviceCreate(0, 0, nullptr);
    ASSERT_TRUE(device);
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    {
        MsProgress progress;
        CMap*      map = MapDataCreateDefault(MAP_TYPE_CLIENT, {6144, 6144}, &progress);
        MapTestSetMap(map);
        ContentOccluderPlane three = Square(0, 0, 0, 9);
        three.corners.pop_back();
        std::vector<ContentOccluderPlane> planes = {Square(1000, 0, -10, 1), three, Square(-400, 2000, -20, 2),
                                                    Square(30000, 70, 0, 3), Square(0, 5000, -30, 4)};
        // All four corners keep y 2000, so the plane is skewed in outline but still flat. The
        // check of the face against its corners depends on that.
        planes[2].corners[1][2] = -300;  // a slanted one
        // The map's own list is freed before its pointer is replaced. The new one stays with the
        // map, so the test does not destroy it.
        OccludersDestroy(map->occluders);
        map->occluders = Load(planes);
        ASSERT_TRUE(map->occluders);
        GrTransIdentity(GR_TRANSFORM_PROJECTION);
        GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, 1.0f, 20000, 1.5f, GR_PERSPECTIVE_VERTICAL);
        const Vec3 eye{0, -3000, -500}, target{0, 0, 0}, up{0, 0, -1};
        GrTransIdentity(GR_TRANSFORM_VIEW);
        GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        // The planes in range are picked round the map's eye, while the view comes from the
        // transform stack; both must hold the same point.
        map->eye = eye;
        TArray<HGrModel> models;
        MapRender(0, &models, nullptr, nullptr, nullptr);
        uint32_t     id = 0, count = 0;
        const Plane* frustumPlanes = nullptr;
        const Plane* occluders     = nullptr;
        float        depth         = 0;
        GrFrustumGetCullData(GrTransGetFrustum(), &id, &frustumPlanes, &depth, &count, &occluders);
        // Each occluder takes five planes with its face first, so three in range give 15.
        ASSERT_EQ(count, 5u * 3);  // planes 1, 2 and 4; 3 is 33000 away
        std::set<uint32_t> matched;
        for (uint32_t i = 0; i < 3; ++i) {
            const Plane& face = occluders[5 * i];
            for (const ContentOccluderPlane& p : planes) {
                // The plane of three corners stands at y 0 like plane 1, so its corners lie in
                // plane 1's face and 9 would be matched without this skip. The others stand at y
                // 0, 2000, 70 and 5000, far more than the tolerance apart, so a face fits one of
                // them.
                if (p.corners.size() != 4)
                    continue;
                bool through = true;
                for (const auto& v : p.corners)
                    through = through && std::fabs(face.nx * v[0] + face.ny * v[1] + face.nz * v[2] + face.d) < 0.5f;
                if (through)
                    matched.insert(p.value);
            }
        }
        EXPECT_EQ(matched, (std::set<uint32_t>{1, 2, 4}));
        // The map goes before the prop context and the device are taken down.
        MapTestSetMap(nullptr);
    }
    PropContextSet(nullptr);
    PropContextDestroy(context);
    GrDeviceClose(device);
}

}  // namespace
