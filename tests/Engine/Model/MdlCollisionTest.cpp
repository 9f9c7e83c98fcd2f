// Collision queries on generated layers (a box and a ramp) against a
// double-precision ray/triangle reference over every triangle; sound paths,
// animated cameras; the side-data readers over the content writer's files and
// their malformed variants.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <optional>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Model/MdlCollision.h"
#include "Engine/Model/ModelSide.h"
#include "MdlModelRig.h"
#include "content/ContentModelSide.h"
#include "support/LogCapture.h"

namespace {

constexpr uint32_t SOLIDS = 0x5301, PLAIN = 0x5302, SIDE = 0x5303;
// The offset is non-zero on every axis and larger in x and y than the solids themselves, so a
// query that left the placement out would miss both solids instead of passing by luck.
const Vec3         PLACE  = {1000, -2000, 30};

using P3 = std::array<float, 3>;

// A closed convex solid as a collision layer, every face wound outward.
struct Solid {
    ContentExpCollision layer{{}, {}};
    P3                  centre{};

    // Corners must go around a convex polygon in order, the first three not on one line, and
    // centre must already hold a point inside the solid. Positions are appended per face and not
    // shared between faces, so a quad adds four positions and two triangles.
    void Face(std::vector<P3> corners) {
        P3 a = corners[0], b = corners[1], c = corners[2], mid{};
        for (const P3& p : corners)
            for (int k = 0; k < 3; ++k)
                mid[k] += p[k] / float(corners.size());
        double u[3], v[3], w[3];
        for (int k = 0; k < 3; ++k)
            u[k] = b[k] - a[k], v[k] = c[k] - a[k], w[k] = mid[k] - centre[k];
        double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        // The normal from the first three corners must point away from centre; if it points
        // inward, reversing the corners flips the winding and keeps the shape. For the box side at
        // x = -50 the normal is (10000, 0, 0) and the way out from centre is (-50, 0, 0), so the
        // product is negative and the side is reversed. The side at x = 50 stays as given.
        if (n[0] * w[0] + n[1] * w[1] + n[2] * w[2] < 0)
            std::reverse(corners.begin(), corners.end());
        // Taken before the corners are appended, so it is the index of this face's own first
        // corner.
        uint16_t first = uint16_t(layer.positions.size());
        for (const P3& p : corners)
            layer.positions.push_back(p);
        // A fan around the first corner: four corners give (0, 1, 2) and (0, 2, 3), three give a
        // single triangle.
        for (size_t i = 1; i + 1 < corners.size(); ++i)
            layer.indices.insert(layer.indices.end(), {first, uint16_t(first + i), uint16_t(first + i + 1)});
    }
};

// The box from (-50, -50, -100) to (50, 50, 0): its top at z = -100 (z grows downward).
Solid Box() {
    Solid s;
    // Set before the first Face call, which uses it to tell outward from inward.
    s.centre = {0, 0, -50};
    float x[2] = {-50, 50}, y[2] = {-50, 50}, z[2] = {-100, 0};
    // Each pass adds one side per axis, the low ones first and then the high ones: six faces, 24
    // positions and 12 triangles in the end.
    for (int i = 0; i < 2; ++i) {
        s.Face({{x[i], y[0], z[0]}, {x[i], y[1], z[0]}, {x[i], y[1], z[1]}, {x[i], y[0], z[1]}});
        s.Face({{x[0], y[i], z[0]}, {x[1], y[i], z[0]}, {x[1], y[i], z[1]}, {x[0], y[i], z[1]}});
        s.Face({{x[0], y[0], z[i]}, {x[1], y[0], z[i]}, {x[1], y[1], z[i]}, {x[0], y[1], z[i]}});
    }
    return s;
}

// A ramp over x 100..300, y -50..50, rising from z = 0 to z = -100.
constexpr float RAMP_SLOPE = 0.5f;
// Negative because up is toward smaller z: x = 200 gives -50 and x = 300 gives -100. The formula
// holds only over the ramp's own x range.
float RampHeight(float x) {
    return -(x - 100) * RAMP_SLOPE;
}
Solid Ramp() {
    Solid s;
    // Has to lie inside the wedge for the winding test in Face. At x = 250 the slope is at z =
    // -75, so -30 is between it and the base at 0.
    s.centre = {250, 0, -30};
    s.Face({{100, -50, 0}, {300, -50, 0}, {300, 50, 0}, {100, 50, 0}});
    s.Face({{100, -50, 0}, {100, 50, 0}, {300, 50, -100}, {300, -50, -100}});
    s.Face({{300, -50, 0}, {300, 50, 0}, {300, 50, -100}, {300, -50, -100}});
    s.Face({{100, -50, 0}, {300, -50, 0}, {300, -50, -100}});
    s.Face({{100, 50, 0}, {300, 50, 0}, {300, 50, -100}});
    return s;
}

// The nearest crossing of the ray with any triangle of the layer (both sides),
// in double precision, in the layer's own frame.
std::optional<double> Reference(const ContentExpCollision& layer, const std::array<double, 3>& o,
                                const std::array<double, 3>& d) {
    // Solves for the two edge weights u and v and the ray parameter t of each triangle (the
    // Moller-Trumbore method). The result is in multiples of d, so it is a distance only when the
    // caller passes a unit direction. It stays empty when no triangle is crossed.
    std::optional<double> best;
    for (size_t i = 0; i + 3 <= layer.indices.size(); i += 3) {
        std::array<double, 3> p[3];
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                p[k][size_t(j)] = layer.positions[layer.indices[i + size_t(k)]][size_t(j)];
        double e1[3], e2[3], s[3];
        for (int j = 0; j < 3; ++j)
            e1[j] = p[1][j] - p[0][j], e2[j] = p[2][j] - p[0][j], s[j] = o[j] - p[0][j];
        double h[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
        double a    = e1[0] * h[0] + e1[1] * h[1] + e1[2] * h[2];
        // The determinant goes to zero when the ray runs parallel to the triangle's plane or the
        // triangle has no area; the divisions below would then blow up.
        if (std::fabs(a) < 1e-12)
            continue;
        double u    = (s[0] * h[0] + s[1] * h[1] + s[2] * h[2]) / a;
        double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
        double v    = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / a;
        double t    = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / a;
        // Points on an edge count as hits, and crossings behind the origin are dropped. The sign
        // of the determinant is not tested, which is what makes both sides of a triangle count.
        if (u < 0 || v < 0 || u + v > 1 || t < 0)
            continue;
        if (!best || t < *best)
            best = t;
    }
    return best;
}

class MdlCollisionTest : public MdlModelTestBase {
protected:
    // The figure with the box as layer 1 and the ramp as layer 2, placed at PLACE.
    HModel Solids() {
        // The order in this list gives the layer numbers the queries use, counted from 1. The file
        // is stored before Make asks for it.
        Put(SOLIDS, [](ContentExpFile& f) { f.geometry.collision = {Box().layer, Ramp().layer}; });
        return Make(SOLIDS, 0, PLACE);
    }
};

}  // namespace

TEST_F(MdlCollisionTest, HeightsMatchTheReferenceOverEveryTriangle) {
    HModel       h      = Solids();
    const Solid  solids[2] = {Box(), Ramp()};
    uint32_t     hits = 0;
    for (uint32_t layer = 1; layer <= 2; ++layer) {
        // The start and step keep the samples off the solids' borders, where float and double
        // could disagree about a hit: around x = 50 they fall at 46.7 and 58.4, around x = 100 at
        // 93.5 and 105.2.
        for (float x = -70.3f; x < 330; x += 11.7f) {
            for (float y = -63.1f; y < 64; y += 9.7f) {
                // The reference ray starts far above both solids and points down with unit length,
                // so its result is a vertical distance. Over the box it is 11900, which puts the
                // top at -12000 + 11900 = -100.
                auto ref = Reference(solids[layer - 1].layer, {x, y, -12000.0}, {0, 0, 1});
                // A marker value: a miss has to leave the caller's height as it was.
                float height = 777;
                // The point's z is the model's own zero, level with the underside of both solids,
                // yet the height expected is that of the upper surface: the search does not start
                // at the z passed in.
                const uint32_t hit = ModelGetCollisionHeight(h, {x + PLACE.x, y + PLACE.y, PLACE.z}, layer, 0, &height);
                ASSERT_EQ(hit, ref ? 1u : 0u) << layer << " " << x << " " << y;
                if (!ref) {
                    EXPECT_EQ(height, 777.0f);
                    continue;
                }
                ++hits;
                EXPECT_NEAR(height, -12000.0 + *ref + PLACE.z, 1e-3) << layer << " " << x << " " << y;
                // A second check against the closed form, independent of the triangles, so that an
                // error shared by the query and the reference would still show.
                EXPECT_NEAR(height - PLACE.z, layer == 1 ? -100.0f : RampHeight(x), 1e-3);
            }
        }
    }
    // Guards against a run in which query and reference agree only on misses. The grid puts 90
    // samples over the box and 170 over the ramp.
    EXPECT_GT(hits, 100u);
}

TEST_F(MdlCollisionTest, ASweptProbeMeetsTheHighestPointUnderItsDisc) {
    HModel h = Solids();
    struct Case {
        uint32_t layer;
        float    x, y, radius, height;
    } cases[] = {
        {2, 200, 0, 5, RampHeight(205)},  // the ramp rises toward +x
        {2, 295, 0, 10, -100},            // the disc passes the ramp's crest
        {1, 53, 0, 5, -100},              // beside the box, within the radius
        {1, 0, 0, 30, -100},
    };
    // The expected heights are in the model's frame. A radius of 5 at x = 200 reaches x = 205,
    // where the ramp is at -52.5; at x = 295 a radius of 10 reaches past the crest at 300, so the
    // height stops at -100.
    for (const Case& c : cases) {
        float height = 0;
        ASSERT_EQ(ModelGetCollisionHeight(h, {c.x + PLACE.x, c.y + PLACE.y, 0}, c.layer, c.radius, &height), 1u)
            << c.x;
        EXPECT_NEAR(height - PLACE.z, c.height, 1e-3) << c.x;
    }
    float height = 5;
    // The disc reaches only to x = 55, short of the box's side at 50.
    EXPECT_EQ(ModelGetCollisionHeight(h, {60 + PLACE.x, PLACE.y, 0}, 1, 5, &height), 0u);
    EXPECT_EQ(ModelGetCollisionHeight(h, {PLACE.x, PLACE.y, 0}, 3, 0, &height), 0u);  // no third layer
    EXPECT_EQ(height, 5.0f);
}

TEST_F(MdlCollisionTest, SegmentsHitTheFirstLayerThatHitsNotTheNearest) {
    HModel h = Solids();
    struct Case {
        Vec3     start, end;
        // 0 stands for a segment that hits nothing.
        uint32_t layer;
        double   dist;
    } cases[] = {
        {{-200, 0, -50}, {200, 0, -50}, 1, 150},   // into the box's side
        {{0, 0, -300}, {0, 0, 300}, 1, 200},       // down onto the box's top
        {{400, 0, -20}, {-400, 0, -20}, 1, 350},   // the ramp's end face is nearer (100) but layer 1 wins
        {{200, 200, -20}, {200, 60, -20}, 0, 0},   // ends short of the ramp
        {{0, 0, -50}, {0, 0, -50}, 0, 0},          // no length: inside the box, no direction
    };
    for (const Case& c : cases) {
        const Vec3 s = {c.start.x + PLACE.x, c.start.y + PLACE.y, c.start.z + PLACE.z};
        const Vec3 e = {c.end.x + PLACE.x, c.end.y + PLACE.y, c.end.z + PLACE.z};
        const double length = std::hypot(c.end.x - c.start.x, c.end.y - c.start.y, c.end.z - c.start.z);
        // Filled with the segment's length before the call and replaced by the distance to the
        // hit. The case without length gets 1000 instead, so its miss is not owed to a zero
        // distance passed in.
        float    dist  = length > 0 ? float(length) : 1000.0f;
        // 9 is no layer of this model, so a miss shows that the query itself writes 0.
        uint32_t layer = 9;
        EXPECT_EQ(ModelIntersectCollision(h, s, e, 0, &dist, &layer), c.layer ? 1u : 0u) << c.start.x;
        EXPECT_EQ(layer, c.layer);
        if (!c.layer)
            continue;
        const Solid solid = c.layer == 1 ? Box() : Ramp();
        // Dividing by the length makes the reference result a distance. The case with zero length
        // has left the loop above, so nothing is divided by zero.
        auto        ref   = Reference(solid.layer, {c.start.x, c.start.y, c.start.z},
                                      {(c.end.x - c.start.x) / length, (c.end.y - c.start.y) / length,
                                       (c.end.z - c.start.z) / length});
        ASSERT_TRUE(ref);
        // Checks the table's own number against the reference first, then the query's float result
        // with a wider tolerance.
        EXPECT_NEAR(*ref, c.dist, 1e-9);
        EXPECT_NEAR(dist, c.dist, 1e-3);
    }
    // A model without collision layers hits nothing.
    Put(PLAIN, [](ContentExpFile& f) { f.geometry.collision.clear(); });
    float    dist  = 1000;
    uint32_t layer = 9;
    EXPECT_EQ(ModelIntersectCollision(Make(PLAIN), {0, 0, -500}, {0, 0, 500}, 0, &dist, &layer), 0u);
    EXPECT_EQ(layer, 0u);
}

TEST_F(MdlCollisionTest, TheGeosetAroundAPointIsMadeAgainOnlyWhenItChanges) {
    HModel    h        = Solids();
    // The handle and the checksum are passed back in on every call; the query compares against
    // them to decide whether a new geoset is needed. The return value and changed agree throughout
    // this test.
    HGrGeoset geoset   = nullptr;
    uint32_t  checksum = 0, changed = 9;
    // The top face is split along the diagonal x + y = 0 in the model's frame. The point (10, 20)
    // lies to one side of it, so exactly one triangle is under it and the geoset has three
    // vertices.
    const Vec3 centre  = {PLACE.x + 10, PLACE.y + 20, 0};
    ASSERT_EQ(ModelGetCollisionGeoset(h, centre, 1, 0, &geoset, &checksum, &changed), 1u);
    EXPECT_EQ(changed, 1u);
    ASSERT_TRUE(geoset);
    // The top face's triangle under the point, in world space.
    const CIGrGeoset* g = IGrGeosetFromHandle(geoset);
    EXPECT_EQ(IGrGeosetGetVertexFvf(g), GR_FVF_POSITION);
    ASSERT_EQ(IGrGeosetGetVertexCount(g), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        // The format is position alone, so a vertex is three floats with nothing between them.
        const float* p = reinterpret_cast<const float*>(g->m_data->m_vertices) + 3 * i;
        EXPECT_EQ(p[2], PLACE.z - 100) << i;
        EXPECT_EQ(std::fabs(p[0] - PLACE.x), 50.0f) << i;
    }
    const HGrGeoset first = geoset;
    const uint32_t  sum   = checksum;
    EXPECT_EQ(ModelGetCollisionGeoset(h, centre, 1, 0, &geoset, &checksum, &changed), 0u);
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(geoset, first);
    EXPECT_EQ(checksum, sum);

    // A probe wider than the box meets the top's two triangles and the outer
    // faces of the four sides: a new geoset.
    EXPECT_EQ(ModelGetCollisionGeoset(h, centre, 1, 80, &geoset, &checksum, &changed), 1u);
    // Two top triangles and eight from the sides, three vertices each. The two triangles of the
    // underside, which faces away from the probe, are not among them.
    EXPECT_EQ(IGrGeosetGetVertexCount(IGrGeosetFromHandle(geoset)), 30u);
    EXPECT_NE(checksum, sum);

    // Nothing under the point: no geoset, result 1 even when there was none.
    for (int i = 0; i < 2; ++i) {
        // The second pass goes in with no geoset and a checksum of 0 and still reports a change,
        // so a caller cannot take a result of 1 to mean that a geoset exists.
        EXPECT_EQ(ModelGetCollisionGeoset(h, {PLACE.x + 500, PLACE.y, 0}, 1, 0, &geoset, &checksum, &changed), 1u);
        EXPECT_EQ(geoset, nullptr);
        EXPECT_EQ(checksum, 0u);
        EXPECT_EQ(changed, 1u);
    }
    // A layer the file lacks is data, not a programming error: nothing under the point.
    checksum = 5;
    EXPECT_EQ(ModelGetCollisionGeoset(h, centre, 3, 0, &geoset, &checksum, &changed), 1u);
    EXPECT_EQ(checksum, 0u);
}

TEST_F(MdlCollisionTest, SoundPathsOfAKeyInTableOrder) {
    // The file keeps these records as float triples, so the path index and the key travel as raw
    // bits; a numeric conversion would store other words.
    auto rec = [](uint32_t path, uint32_t key) {
        return std::array<float, 3>{std::bit_cast<float>(path), 0.0f, std::bit_cast<float>(key)};
    };
    Put(SOLIDS, [&](ContentExpFile& f) {
        f.sounds               = {u"a.wav", u"b.wav", u"c.wav"};
        // Key 7 has path 2 before path 1, so its files must come out as c.wav, b.wav: the order of
        // the records, not of the path list. Path 8 is past the three files, so key 9 yields only
        // a.wav.
        f.skeleton.soundPoints = {rec(0, 5), rec(2, 7), rec(1, 7), rec(0, 9), rec(8, 9), rec(1, 12)};
    });
    HModel h = Make(SOLIDS);
    struct Case {
        uint32_t                      key;
        std::vector<std::u16string>   paths;
    } cases[] = {
        {5, {u"a.wav"}}, {7, {u"c.wav", u"b.wav"}}, {6, {}}, {9, {u"a.wav"}}, {12, {u"b.wav"}}, {13, {}}, {0, {}},
    };
    for (const Case& c : cases) {
        TArray<const char16_t*> files;
        ModelGetSoundPaths(h, c.key, &files);
        std::vector<std::u16string> got(files.begin(), files.end());
        EXPECT_EQ(got, c.paths) << c.key;
    }
}

TEST_F(MdlCollisionTest, AnimatedCamerasAreReadOnceOnFirstDemand) {
    Put(SOLIDS, [](ContentExpFile& f) { f.cameras = {ContentExpCamera{7, {0, 1}}, ContentExpCamera{100, {0, 1}}}; });
    HModel h = Make(SOLIDS);
    Vec3   position{9, 9, 9};
    float  orientation[4], value = 0;
    ModelGetAnimatedCamera(h, 100, &position, orientation, &value);
    // The camera's own head: no rotation keys, zero orientation and value.
    EXPECT_EQ(orientation[3], 0.0f);
    EXPECT_EQ(value, 0.0f);
    // The file has no camera 55, so the defaults come back. Their value of 1 differs from camera
    // 100's 0, which lets the checks below tell a default from a camera that was read.
    ModelGetAnimatedCamera(h, 55, &position, orientation, &value);
    EXPECT_EQ(position.y, 0.0f);
    EXPECT_FLOAT_EQ(orientation[0], -0.70710677f);
    EXPECT_FLOAT_EQ(orientation[3], 0.70710677f);
    EXPECT_EQ(value, 1.0f);

    // A file without cameras is not opened again at the next call.
    Put(PLAIN, [](ContentExpFile& f) { f.cameras.clear(); });
    HModel plain = Make(PLAIN);
    ModelGetAnimatedCamera(plain, 100, &position, orientation, &value);
    EXPECT_EQ(value, 1.0f);
    Put(PLAIN);  // now with camera 100
    // Had the file been read again, camera 100 would give a value of 0; the default of 1 shows
    // that the model keeps the empty result of its first read.
    ModelGetAnimatedCamera(plain, 100, &position, orientation, &value);
    EXPECT_EQ(value, 1.0f);
}

// ---- Side data -------------------------------------------------------------------------

namespace {

std::vector<uint8_t> SideBytes(const ContentSideFile& file) {
    ContentBytes out;
    ContentSideWrite(file, &out);
    return out;
}

// The tests below take their expected counts and values from this sample, and the byte offsets
// patched in the malformed cases depend on its two records and on the class flags being written
// last.
ContentSideFile SampleSide() {
    ContentSideFile f;
    f.classFlags = 0x1040;
    f.value      = 3;
    f.records    = {{0, 0, 1, 2, 3}, {CONTENT_SIDE_END, 1, 4, 5, 6}};
    f.cylinders  = {{0, 20, 120, 0}, {2, 30, 80, -10}};
    f.groups     = {ContentSideCube(3, 0.5f)};
    return f;
}

struct FileInfo {
    // Starting at 99 shows whether the reader writes 0 when the chunk is absent or rejected, as
    // the malformed cases expect.
    uint32_t                    value = 99, classFlags = 99;
    TArray<ModelPathRecord>     records;
    TArray<ModelCylinderRecord> cylinders;
};

FileInfo ReadInfo(const std::vector<uint8_t>& bytes) {
    FileInfo i;
    ModelReadFileInfo(&bytes, &i.value, &i.classFlags, &i.records, &i.cylinders);
    return i;
}

class ModelSideTest : public ::testing::Test {
protected:
    ModelMemoryArchive archive;
};

}  // namespace

TEST_F(ModelSideTest, TheWritersFileReadsBack) {
    archive.streams[{SIDE, MODEL_STREAM_COLLISION}] = SideBytes(SampleSide());
    std::vector<uint8_t> file;
    uint32_t             error = 9;
    ASSERT_TRUE(ModelOpenCollisionFile(ModelIdName(SIDE).c_str(), &file, &error));
    EXPECT_EQ(error, 0u);
    FileInfo i = ReadInfo(file);
    EXPECT_EQ(i.classFlags, 0x1040u);
    EXPECT_EQ(i.value, 3u);
    ASSERT_EQ(i.records.Count(), 2u);
    // The writer's end flag comes back as the model's own flag constant, not as the bit stored in
    // the file.
    EXPECT_EQ(i.records[1].flags, MODEL_FLAG_COLLISION_END);
    EXPECT_EQ(i.records[1].kind, 1u);
    EXPECT_EQ(i.records[1].z, 6.0f);
    ASSERT_EQ(i.cylinders.Count(), 2u);
    EXPECT_EQ(i.cylinders[1].kind, 2u);
    EXPECT_EQ(i.cylinders[1].bottom, -10.0f);
    // Null outs are not wanted; a null file reads nothing.
    ModelReadFileInfo(&file, nullptr, nullptr, nullptr, nullptr);
    uint32_t value = 5;
    // With no file the outputs are left alone, unlike a file that lacks the chunk, which sets them
    // to 0.
    ModelReadFileInfo(nullptr, &value, nullptr, nullptr, nullptr);
    EXPECT_EQ(value, 5u);

    TArray<uint32_t>   flags, counts;
    TArray<ModelPlane> planes;
    ModelReadPlanes(file, &flags, &counts, &planes);
    ASSERT_EQ(flags.Count(), 1u);
    EXPECT_EQ(flags[0], 4u);  // group type 3
    EXPECT_EQ(counts[0], 6u);
    ASSERT_EQ(planes.Count(), 6u);
    EXPECT_EQ(planes[5].nz, -1.0f);
    EXPECT_EQ(planes[5].d, -0.5f);

    // A disk path is read as it stands.
    archive.paths[u"/data/prop.mdl"] = SideBytes(SampleSide());
    EXPECT_TRUE(ModelOpenCollisionFile(u"/data/prop.mdl", &file, nullptr));
    EXPECT_EQ(ReadInfo(file).records.Count(), 2u);
}

TEST_F(ModelSideTest, MissingSideDataIsExpandedOnceFromTheDownload) {
    ContentModelFile stripped;
    ContentModelFigure(&stripped, u"");
    // Only the stripped stream is stored, so the open below has to build the collision stream from
    // it and put it into the archive.
    archive.streams[{SIDE, MODEL_STREAM_STRIPPED}] = ModelBytes(stripped);
    std::vector<uint8_t> file;
    ASSERT_TRUE(ModelOpenCollisionFile(ModelIdName(SIDE).c_str(), &file, nullptr));
    EXPECT_TRUE(archive.Has(SIDE, MODEL_STREAM_COLLISION));
    FileInfo i = ReadInfo(file);
    EXPECT_EQ(i.records.Count(), stripped.collisionRecords);
    EXPECT_EQ(i.cylinders.Count(), stripped.skeleton.cylinders.size());

    // Neither stream: one line naming the file, and nothing.
    LogCapture log;
    uint32_t   error = 0;
    EXPECT_FALSE(ModelOpenCollisionFile(ModelIdName(0x5399).c_str(), &file, &error));
    EXPECT_EQ(error, 2u);
    // The vector still held the bytes of the successful open above; a failed open has to empty it.
    EXPECT_TRUE(file.empty());
    EXPECT_EQ(log.Count(u"Model: collision data for model file '0x005399' could not be opened (2)"), 1u)
        << (log.lines.empty() ? "" : std::string(log.lines[0].begin(), log.lines[0].end()));
}

// Offsets into the sample: 5 bytes of container head, 8 of chunk head, then the version and the
// count. The cylinders' count comes after that head and count, 32 bytes for two records, the next
// chunk's head and its version. A damaged chunk yields nothing, even the entries that would fit,
// while the other chunks still read; a damaged container head yields nothing at all.
TEST_F(ModelSideTest, MalformedFileInfoReadsWhatIsWhole) {
    struct Case {
        const char* name;
        std::function<void(ContentSideFile&, ContentBytes&)> edit;
        uint32_t classFlags, records, cylinders;
    } cases[] = {
        {"sample", nullptr, 0x1040, 2, 2},
        {"records past the chunk",
         [](ContentSideFile&, ContentBytes& b) { ContentPatch32(&b, 5 + 8 + 4, 3); }, 0x1040, 0, 2},
        {"records of version 3", [](ContentSideFile&, ContentBytes& b) { ContentPatch32(&b, 5 + 8, 3); }, 0x1040, 0,
         2},
        {"no cylinders counted",
         [](ContentSideFile& f, ContentBytes& b) { ContentPatch32(&b, 5 + 8 + 8 + 32 + 8 + 4, 0); (void)f; },
         0x1040, 2, 0},
        {"class flags of version 2",
         [](ContentSideFile&, ContentBytes& b) { ContentPatch32(&b, b.size() - 12, 2); }, 0, 2, 2},
        {"class flags cut to 8 bytes",
         [](ContentSideFile&, ContentBytes& b) {
             // The class flags chunk ends the file with 12 bytes of data. Once 4 are cut, the last
             // 12 bytes are the chunk's size word and the 8 bytes left, so the patch makes the
             // size agree with the shorter data and the reader meets a short chunk, not one that
             // runs past the file.
             b.resize(b.size() - 4);
             ContentPatch32(&b, b.size() - 12, 8);
         },
         0, 2, 2},
        {"a container of type 5", [](ContentSideFile&, ContentBytes& b) { b[4] = 5; }, 0, 0, 0},
        {"no container", [](ContentSideFile&, ContentBytes& b) { b[0] = 'x'; }, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ContentSideFile f = SampleSide();
        ContentBytes    b;
        ContentSideWrite(f, &b);
        // Edits work on the bytes already written; a change to f at this point would no longer
        // reach them.
        if (c.edit)
            c.edit(f, b);
        FileInfo i = ReadInfo(b);
        EXPECT_EQ(i.classFlags, c.classFlags) << c.name;
        // The value shares a chunk with the class flags, so the two are read or lost together.
        EXPECT_EQ(i.value, c.classFlags ? 3u : 0u) << c.name;
        EXPECT_EQ(i.records.Count(), c.records) << c.name;
        EXPECT_EQ(i.cylinders.Count(), c.cylinders) << c.name;
    }
}

TEST_F(ModelSideTest, PlaneGroupsMapTheirTypesAndStopAtTheChunksEnd) {
    auto one = [](uint32_t type, uint32_t planes) {
        ContentSideGroup g{type, {}};
        for (uint32_t i = 0; i < planes; ++i)
            g.planes.push_back({0, 0, 1, -float(i)});
        return g;
    };
    // The version is at this offset and the group count 4 bytes later. A group is 8 bytes of type
    // and plane count followed by 16 bytes per plane, so with one plane in the first group the
    // second group's plane count is at 8 + 24 + 4. Set to 5 with 3 planes present, it reads back
    // as 3: unlike the records above, whole planes before the chunk's end are kept.
    const size_t groupsAt = 5 + 8;  // the 4011 chunk's data in a file of groups alone
    struct Case {
        const char*                   name;
        std::vector<ContentSideGroup> groups;
        std::function<void(ContentBytes&)> edit;
        std::vector<uint32_t> flags, counts;
        uint32_t              planes;
    } cases[] = {
        {"every type", {one(0, 1), one(1, 2), one(2, 0), one(3, 1), one(4, 1)}, nullptr, {12, 13, 14, 4, 8},
         {1, 2, 0, 1, 1}, 5},
        {"type 7 is left out", {one(3, 1), one(7, 2), one(4, 1)}, nullptr, {4, 8}, {1, 1}, 2},
        {"planes past the chunk", {one(0, 1), one(1, 3)},
         [&](ContentBytes& b) { ContentPatch32(&b, groupsAt + 8 + 24 + 4, 5); }, {12, 13}, {1, 3}, 4},
        {"more groups counted than held", {one(0, 1)}, [&](ContentBytes& b) { ContentPatch32(&b, groupsAt + 4, 4); },
         {12}, {1}, 1},
        {"version 2", {one(0, 1)}, [&](ContentBytes& b) { ContentPatch32(&b, groupsAt, 2); }, {}, {}, 0},
        {"no groups counted", {one(0, 1)}, [&](ContentBytes& b) { ContentPatch32(&b, groupsAt + 4, 0); }, {}, {}, 0},
    };
    for (const Case& c : cases) {
        ContentSideFile f;
        // Leaves the plane groups as the only chunk, which the fixed offset above relies on.
        f.hasClassFlags = false;
        f.groups        = c.groups;
        ContentBytes b;
        ContentSideWrite(f, &b);
        if (c.edit)
            c.edit(b);
        TArray<uint32_t>   flags, counts;
        TArray<ModelPlane> planes;
        ModelReadPlanes(b, &flags, &counts, &planes);
        EXPECT_EQ(std::vector<uint32_t>(flags.begin(), flags.end()), c.flags) << c.name;
        EXPECT_EQ(std::vector<uint32_t>(counts.begin(), counts.end()), c.counts) << c.name;
        // A group left out takes its planes with it: of 1, 2 and 1 planes with type 7 in the
        // middle, 2 remain, so the counts still line up with the plane list.
        EXPECT_EQ(planes.Count(), c.planes) << c.name;
    }
}
