// Debug overlays: what each effect model holds, read from its submodels'
// geosets, over the content writer's model and side-data files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlEffectModel.h"
#include "MdlModelRig.h"
#include "content/ContentModelSide.h"
#include "support/LogCapture.h"

namespace {

constexpr uint32_t FIGURE = 0x5501;

// Holds its own copies of a geoset's positions and indices, so the values can still be compared
// after another ModelSetEffectModel call.
struct Corners {
    std::vector<Vec3>     points;
    std::vector<uint16_t> indices;
};

// Steps by the geoset's own vertex size and copies just the leading position, so one reader serves
// overlays with different vertex formats. memcpy is used because the vertex bytes need not be
// aligned for a Vec3.
Corners CornersOf(const GrSubmodel& s) {
    Corners           c;
    const CIGrGeosetData& d = *s.geoset->m_data;
    for (uint32_t v = 0; v < d.m_vertexCount; ++v) {
        Vec3 p;
        std::memcpy(&p, d.m_vertices + size_t(v) * d.m_vertexSize, sizeof(p));
        c.points.push_back(p);
    }
    c.indices.assign(d.m_index, d.m_index + d.m_indexCount);
    return c;
}

// Sums half the length of each triangle's edge cross product. Winding does not matter, triangles
// that overlap count twice, and a triangle with a repeated corner adds nothing.
double Area(const Corners& c) {
    double area = 0;
    for (size_t i = 0; i + 3 <= c.indices.size(); i += 3) {
        const Vec3 &a = c.points[c.indices[i]], &b = c.points[c.indices[i + 1]], &d = c.points[c.indices[i + 2]];
        double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, v[3] = {d.x - a.x, d.y - a.y, d.z - a.z};
        double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }
    return area;
}

class MdlEffectModelTest : public MdlModelTestBase {
protected:
    // Stores the side data as the collision stream of FIGURE's own file id. The tests call it
    // before Make, so the stream is there by the time an overlay needs it.
    void Side(const ContentSideFile& f) {
        ContentBytes out;
        ContentSideWrite(f, &out);
        archive.streams[{FIGURE, MODEL_STREAM_COLLISION}] = out;
    }
    // Null means that the model shows no overlay. The tests ask again after each change of type,
    // since a pointer from before the change may name a model that is gone.
    static CIGrModel* Effect(HModel h) {
        HGrModel e = ModelFromHandle(h)->m_grEffectModel;
        return e ? IGrModelFromHandle(e) : nullptr;
    }
};

}  // namespace

TEST_F(MdlEffectModelTest, TypeZeroRemovesAndUnknownTypesMakeNothing) {
    Put(FIGURE, [](ContentExpFile& f) { f.skeleton.cylinders = {{0, 30, 80, -10}}; });
    HModel h = Make(FIGURE);
    ModelSetEffectModel(h, MDL_EFFECT_CYLINDER_0);
    ASSERT_TRUE(Effect(h));
    // The overlay's tag is the figure's file id with the top bits 0xD0000000 set, here 0xD0005501.
    EXPECT_EQ(Effect(h)->m_tag, FIGURE | 0xD0000000u);
    ModelSetEffectModel(h, 0);
    EXPECT_EQ(Effect(h), nullptr);
    EXPECT_EQ(ModelRebuildEffectModel(ModelFromHandle(h)), 0u);
    // An unknown type is still stored as the model's type; it just yields no overlay, and building
    // it directly answers 0.
    ModelSetEffectModel(h, 11);
    EXPECT_EQ(ModelFromHandle(h)->m_effectModelType, 11u);
    EXPECT_EQ(Effect(h), nullptr);
    EXPECT_EQ(MdlEffectModelBuild(ModelFromHandle(h), 11), 0u);
    // Types with nothing to show answer 1 and make nothing: no side data, no lights.
    for (uint32_t type : {1u, 4u}) {
        ModelSetEffectModel(h, type);
        EXPECT_EQ(Effect(h), nullptr) << type;
    }
}

TEST_F(MdlEffectModelTest, TheSixFacesOfAUnitCubeGiveSixSquaresOfSideOne) {
    Put(FIGURE);
    ContentSideFile side;
    ContentSideGroup skew{0, {{0, 0, 2, -1}}};  // a normal of length 2: its point lies off its plane
    // The order matters below: the first cube has corners at +-0.5 and becomes submodel 0, the
    // second has corners at +-10 and becomes submodel 1. The skewed group comes last and gives no
    // submodel, just the log line.
    side.groups = {ContentSideCube(3, 0.5f), ContentSideCube(2, 10), skew};
    Side(side);
    HModel     h = Make(FIGURE);
    // Capture starts after the model is made, so the counts cover what setting the overlays logs.
    LogCapture log;
    ModelSetEffectModel(h, MDL_EFFECT_PLANES);
    EXPECT_EQ(log.Count(u"collision plane of no unit normal"), 1u);
    CIGrModel* e = Effect(h);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->m_submodel.Count(), 2u);
    const Corners cube = CornersOf(e->m_submodel[0]);
    EXPECT_EQ(cube.points.size(), 24u);  // six squares of four corners
    EXPECT_EQ(cube.indices.size(), 36u);
    for (const Vec3& p : cube.points)
        for (float v : {p.x, p.y, p.z})
            EXPECT_NEAR(std::fabs(v), 0.5, 1e-3);
    EXPECT_NEAR(Area(cube), 6.0, 1e-3);
    // The second cube has a side of 20, so its area is 6 x 400 = 2400; the tolerance is wider to
    // match the larger numbers.
    EXPECT_NEAR(Area(CornersOf(e->m_submodel[1])), 6 * 20.0 * 20.0, 0.5);
    EXPECT_EQ(e->m_submodel[0].color, 0x60FFFF00u);  // type 3: flag 4, yellow
    EXPECT_EQ(e->m_submodel[1].color, 0x600000FFu);  // type 2: flag 14, blue
    EXPECT_EQ(e->m_submodel[0].material, IGrMaterialFromHandle(MdlMtlGetBuiltin(MDL_MTL_WHITE_VIEW)));

    // Made once per geometry record: a second model of the file shows the same faces.
    HModel other = Make(FIGURE);
    ModelSetEffectModel(other, MDL_EFFECT_COLLISION_ALL);
    ASSERT_TRUE(Effect(other));
    const uint32_t n = Effect(other)->m_submodel.Count();
    ASSERT_EQ(n, 1u + 2u);  // the figure's layer, no walls, then the two volumes
    // With n = 3, n - 2 is submodel 1, the first volume. Equal geoset pointers show that the faces
    // are shared, and the log count still at 1 shows that the bad plane was not worked through
    // again.
    EXPECT_EQ(Effect(other)->m_submodel[n - 2].geoset, e->m_submodel[0].geoset);
    EXPECT_EQ(log.Count(u"collision plane of no unit normal"), 1u);
}

TEST_F(MdlEffectModelTest, PathsBecomeWallsAndFlatStrips) {
    Put(FIGURE);
    ContentSideFile side;
    // Each record is flags, type, then x, y, z. The first three form a type 0 path of two segments
    // that ends at its END flag, the node stands alone, and the last two form a type 1 path of one
    // segment.
    side.records = {{0, 0, 0, 0, 0},
                    {0, 0, 100, 0, 0},
                    {CONTENT_SIDE_END, 0, 100, 100, -10},
                    {CONTENT_SIDE_NODE, 0, 50, 50, 5},
                    {0, 1, 0, 0, 0},
                    {CONTENT_SIDE_END, 0, 0, 50, 0}};
    Side(side);
    HModel h = Make(FIGURE);
    ModelSetEffectModel(h, MDL_EFFECT_COLLISION);
    CIGrModel* e = Effect(h);
    ASSERT_TRUE(e);
    // The figure's collision layer, the tall walls (two quads), the short wall (one).
    ASSERT_EQ(e->m_submodel.Count(), 3u);
    EXPECT_EQ(e->m_submodel[0].geoset, IGrGeosetFromHandle(ModelFromHandle(h)->m_geom->m_collisionGeosets[0]));
    const Corners tall = CornersOf(e->m_submodel[1]), low = CornersOf(e->m_submodel[2]);
    ASSERT_EQ(tall.points.size(), 8u);
    // Each quad has four corners of its own, listed around its edge, so both triangles start from
    // the quad's first corner. The second quad repeats the pattern from corner 4.
    EXPECT_EQ(tall.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(tall.points[4].z, -100.0f);  // the second quad starts at (100, 0, 0)
    EXPECT_EQ(tall.points[6].z, 90.0f);    // and ends at its third point's own z: -10 + 100
    ASSERT_EQ(low.points.size(), 4u);
    // The type 1 path gives the low wall, which spans z -25 to 0 at its start point instead of
    // reaching 100 to either side.
    EXPECT_EQ(low.points[0].z, -25.0f);
    EXPECT_EQ(low.points[1].z, 0.0f);

    ModelSetEffectModel(h, MDL_EFFECT_PATHS);
    e = Effect(h);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->m_submodel.Count(), 3u);  // wide, narrow, nodes
    const Corners wide = CornersOf(e->m_submodel[0]), narrow = CornersOf(e->m_submodel[1]),
                  node = CornersOf(e->m_submodel[2]);
    // Strip corners come in pairs across the path, not around the edge as in the walls, so the two
    // triangles share the edge 1-2.
    EXPECT_EQ(wide.indices, (std::vector<uint16_t>{0, 1, 2, 1, 2, 3, 4, 5, 6, 5, 6, 7}));
    // The first corner is the start point less the perpendicular: 0 - 10 = -10 here, and 0 - (-5)
    // = 5 for the narrow strip below.
    EXPECT_EQ(wide.points[0].y, -10.0f);   // along +x: the perpendicular is +y, 10 wide
    EXPECT_EQ(narrow.points[0].x, 5.0f);   // along +y: the perpendicular is -x, 5 wide
    EXPECT_NEAR(Area(node), 40.0 * 40.0, 1e-3);
    EXPECT_EQ(node.points[0].z, 5.0f);
    EXPECT_EQ(e->m_submodel[0].material, IGrMaterialFromHandle(MdlMtlGetBuiltin(MDL_MTL_RED)));
}

TEST_F(MdlEffectModelTest, APathWithoutItsEndIsCutThereWithOneLine) {
    Put(FIGURE);
    ContentSideFile side;
    // No record carries the END flag, so the path runs into the end of the list. Its three points
    // still give two segments of four corners each.
    side.records = {{0, 0, 0, 0, 0}, {0, 0, 100, 0, 0}, {0, 0, 100, 100, 0}};
    Side(side);
    HModel     h = Make(FIGURE);
    LogCapture log;
    ModelSetEffectModel(h, MDL_EFFECT_PATHS);
    EXPECT_EQ(log.Count(u"has a path that runs past its last record"), 1u);
    ASSERT_TRUE(Effect(h));
    EXPECT_EQ(CornersOf(Effect(h)->m_submodel[0]).points.size(), 8u);  // the two whole segments
}

TEST_F(MdlEffectModelTest, CylindersSpanTheirTopAndBottom) {
    // In both cases the expected range lies between 0 and the negated third number: 80 gives -80
    // to 0, and -5 gives 0 to 5.
    Put(FIGURE, [](ContentExpFile& f) { f.skeleton.cylinders = {{0, 30, 80, -10}, {1, 30, -5, 20}}; });
    HModel h = Make(FIGURE);
    struct Case {
        uint32_t type;
        float    zMin, zMax;
    } cases[] = {{MDL_EFFECT_CYLINDER_0, -80, 0}, {MDL_EFFECT_CYLINDER_1, 0, 5}};
    for (const Case& c : cases) {
        ModelSetEffectModel(h, c.type);
        ASSERT_TRUE(Effect(h));
        const Corners s = CornersOf(Effect(h)->m_submodel[0]);
        float zMin = INFINITY, zMax = -INFINITY, r = 0;
        for (const Vec3& p : s.points) {
            zMin = std::min(zMin, p.z);
            zMax = std::max(zMax, p.z);
            r    = std::max(r, std::hypot(p.x, p.y));
        }
        EXPECT_EQ(zMin, c.zMin) << c.type;
        EXPECT_EQ(zMax, c.zMax) << c.type;
        EXPECT_NEAR(r, 30, 1e-3) << c.type;
    }
}

TEST_F(MdlEffectModelTest, SoundEventsAndLightsAreMarked) {
    Put(FIGURE, [](ContentExpFile& f) {
        ContentExpSound quiet;
        quiet.volume   = 0;
        quiet.position = {10, 20, 30};
        // Putting the silent sound first makes its box submodel 0 and its zone submodel 1. It also
        // shows that a volume of 0 does not keep a sound from being marked.
        f.skeleton.sounds.insert(f.skeleton.sounds.begin(), quiet);  // keys stay sorted
    });
    HModel h = Make(FIGURE);
    ModelSetEffectModel(h, MDL_EFFECT_SOUNDS);
    CIGrModel* e = Effect(h);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->m_submodel.Count(), 2 * ModelFromHandle(h)->m_skel->m_sounds.Count());  // a box and a zone each
    const Corners box = CornersOf(e->m_submodel[0]), zone = CornersOf(e->m_submodel[1]);
    float r = 0, zMin = INFINITY;
    for (const Vec3& p : zone.points) {
        r    = std::max(r, std::hypot(p.x - 10, p.y - 20));
        zMin = std::min(zMin, p.z);
    }
    EXPECT_NEAR(r, 1080, 1e-2);  // a radius of 0 shows as 1080
    // The sound sits at z 30, so the zone's lowest point is 50 away from it along z.
    EXPECT_EQ(zMin, -20.0f);
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const Vec3& p : box.points) {
        const float v[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k)
            lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
    }
    // The box reaches 5 to each side of the position (10, 20, 30).
    EXPECT_EQ(std::vector<float>(lo, lo + 3), (std::vector<float>{5, 15, 25}));
    EXPECT_EQ(std::vector<float>(hi, hi + 3), (std::vector<float>{15, 25, 35}));

    // The figure has a light: an upright marker of radius 100.
    ModelSetEffectModel(h, MDL_EFFECT_LIGHTS);
    ASSERT_TRUE(Effect(h));
    EXPECT_EQ(Effect(h)->m_submodel.Count(), 1u);
}

TEST_F(MdlEffectModelTest, NormalsAndBoneCountsFollowTheModelsSubmodels) {
    Put(FIGURE);
    HModel h = Make(FIGURE);
    CModel* m = ModelFromHandle(h);
    const uint32_t parts = Gr(h)->m_submodel.Count();
    ModelSetEffectModel(h, MDL_EFFECT_NORMALS);
    CIGrModel* e = Effect(h);
    ASSERT_TRUE(e);
    EXPECT_TRUE(m->m_flags & MODEL_FLAG_EFFECT_MODEL);
    ASSERT_EQ(e->m_submodel.Count(), parts);
    const Corners lines = CornersOf(e->m_submodel[0]);
    const ModelGeoset& quad = m->m_geom->m_geosets[0];
    // Vertex v owns two points: 2v is the start of its line and 2v + 1 the tip.
    ASSERT_EQ(lines.points.size(), 2u * quad.vertexCount);
    // The normal follows the part of the vertex that these format bits describe, so the size of
    // that part is the normal's offset.
    const uint32_t normalAt = GrFvfGetVertexSize(quad.fvf & 0x3);
    for (uint32_t v = 0; v < quad.vertexCount; ++v) {
        // Each line runs 4 units along the vertex's normal.
        float normal[3];
        std::memcpy(normal, quad.vertices + size_t(v) * quad.stride + normalAt, sizeof(normal));
        EXPECT_EQ(lines.points[2 * v + 1].x, lines.points[2 * v].x + 4 * normal[0]) << v;
        EXPECT_EQ(lines.points[2 * v + 1].z, lines.points[2 * v].z + 4 * normal[2]) << v;
        // The triangle's second and third indices both name the tip, so it collapses to a line.
        // For v = 1, indices 4 and 5 are both 3.
        EXPECT_EQ(lines.indices[3 * v + 1], 2 * v + 1);
        EXPECT_EQ(lines.indices[3 * v + 2], 2 * v + 1);
    }
    // Submodel 0 is the geoset checked above; the later ones must use the same dynaset as the
    // model's submodel at the same index, so the order of the two lists has to match.
    for (uint32_t i = 1; i < parts; ++i)
        EXPECT_EQ(e->m_submodel[i].dynaset, Gr(h)->m_submodel[i].dynaset) << i;

    ModelSetEffectModel(h, MDL_EFFECT_BONE_COUNTS);
    e = Effect(h);
    ASSERT_TRUE(e);
    const CIGrGeosetData& d = *e->m_submodel[0].geoset->m_data;
    EXPECT_EQ(d.m_vertexFvf, GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_DIFFUSE);
    for (uint32_t v = 0; v < d.m_vertexCount; ++v) {
        uint32_t color;
        std::memcpy(&color, d.m_vertices + size_t(v) * d.m_vertexSize + 16, 4);
        // Byte 12, just after the position, is the vertex's group, and groupCounts turns it into
        // the count that picks the colour: 1 white, 2 red, 3 green, 4 blue. The table ends at 4,
        // so the figure's groups must not hold more.
        const uint32_t n = quad.groupCounts[d.m_vertices[size_t(v) * d.m_vertexSize + 12]];
        const uint32_t want[5] = {0, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
        EXPECT_EQ(color, want[n]) << v;
    }
    // Closed with its type 0.
    ModelSetEffectModel(h, 0);
    EXPECT_FALSE(m->m_flags & MODEL_FLAG_EFFECT_MODEL);
}
