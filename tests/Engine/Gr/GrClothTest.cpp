/*
 * Runs small cloth grids through the simulation and checks their particles, drawn vertices and
 * refusals. Grid makes the vertices, triangles and links; Cloth creates a cloth from one, owns its
 * handle and drives it through Pose, Update and Draw. Locked vertices come first in the vertex
 * order, so loops over free particles start at the locked count. Time moves the particles only
 * when the cloth's timer runs out, so tests pass GR_CLOTH_STEP as the elapsed time to get a step
 * from each update.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrFvf.h"
#include "support/LogCapture.h"

namespace {

GrMatrix Translate(float x, float y, float z) {
    GrMatrix m;
    GrMatrixIdentity(&m);
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
}

// A grid of w x h vertices spaced `step` apart in the x-z plane hanging from its
// first row (locked), with one texture set, constraints along rows and columns.
struct Grid {
    uint32_t              w, h;
    float                 step;
    std::vector<float>    vertices;  // x, y, z, u, v
    std::vector<uint16_t> indices, pairs;
    std::vector<float>    rest;

    Grid(uint32_t w_, uint32_t h_, float step_ = 0.1f) : w(w_), h(h_), step(step_) {
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c) {
                // Row 0 lies at z 0 and is stored first, since a cloth locks its leading vertices.
                // With step 0.1, column 1 of row 2 is at (0.1, 0, -0.2) with the pair (1, 2).
                float v[5] = {float(c) * step, 0, -float(r) * step, float(c), float(r)};
                vertices.insert(vertices.end(), v, v + 5);
            }
        for (uint32_t r = 0; r + 1 < h; ++r)
            for (uint32_t c = 0; c + 1 < w; ++c) {
                // a and b are on the upper row, d and e below them. In a grid two wide the first
                // cell gives 0, 2, 1 and 1, 2, 3. A grid one row high has no cells and so no
                // triangles.
                uint16_t a = uint16_t(r * w + c), b = uint16_t(a + 1), d = uint16_t(a + w), e = uint16_t(d + 1);
                uint16_t t[6] = {a, d, b, b, d, e};
                indices.insert(indices.end(), t, t + 6);
            }
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c) {
                // Linking only rightward and downward makes each edge once: a 2 x 2 grid has the
                // four links 0-1, 0-2, 1-3 and 2-3.
                uint16_t a = uint16_t(r * w + c);
                if (c + 1 < w)
                    Link(a, uint16_t(a + 1));
                if (r + 1 < h)
                    Link(a, uint16_t(a + w));
            }
    }
    void Link(uint16_t a, uint16_t b) {
        pairs.push_back(a);
        pairs.push_back(b);
        rest.push_back(step);
    }
    uint32_t Count() const { return w * h; }
};

struct Cloth {
    HGrCloth h = nullptr;
    GrMatrix palette[2];
    GrMatrix transforms[2];
    Vec3     gravity = {0, 0, 0};

    // A locked count of ~0u stands for the whole first row. Pose runs in the constructor so that
    // the first Update finds its matrices filled.
    Cloth(const Grid& g, uint32_t flags = 0, uint32_t locked = ~0u) {
        uint32_t lockedCount = locked == ~0u ? g.w : locked;
        h = GrClothCreate(1, g.Count(), g.vertices.data(), uint32_t(g.indices.size()), g.indices.data(),
                          lockedCount, nullptr, 1, nullptr, 0, nullptr, flags);
        if (h)
            GrClothSetConstraints(h, 0, uint32_t(g.rest.size()), g.pairs.data(), g.rest.data());
        Pose(Translate(0, 0, 0));
    }
    ~Cloth() {
        if (h)
            HandleClose(HandleRecOf(h));
    }
    CIGrCloth* operator->() { return GrClothFromHandle(h); }
    void       Pose(const GrMatrix& m) { palette[0] = palette[1] = transforms[0] = transforms[1] = m; }
    void       Update(float elapsed, uint32_t iterations = 8) {
        // 7 is the tag that GetTag gives back. Only the first matrix of each array is counted in
        // the pose.
        GrClothPose pose = {7, palette, 1, transforms, 1};
        GrClothUpdatePose(h, elapsed, iterations, pose, &gravity, 1.0f);
    }
    // A reference into the level of detail now active: fetch it again after GrClothSetLod, and
    // copy the values to compare them across an Update.
    const TArray<Vec3>& Current() { return GrClothFromHandle(h)->m_cps[GrClothFromHandle(h)->m_lodLevel].current; }
    const TArray<Vec3>& Previous() { return GrClothFromHandle(h)->m_cps[GrClothFromHandle(h)->m_lodLevel].previous; }
    // The drawn vertices: position, normal, one pair.
    std::vector<float> Draw(const GrMatrix& world) {
        CIGrCloth*            c = GrClothFromHandle(h);
        // Eight floats a vertex: 0 to 2 position, 3 to 5 normal, 6 and 7 the texture pair. The
        // sizes come from the cloth, so out is empty while cloth is switched off; converted is
        // expected to be 1 even then.
        std::vector<float>    out(size_t(c->GetVertexCount()) * 8);
        std::vector<uint16_t> idx(c->GetIndexCount());
        GrMatrix              t[2] = {world, world};
        uint32_t              converted = 0;
        c->OutputVertices(c->GetVertexCount(), out.data(), c->GetVertexFvf(), uint32_t(idx.size()), idx.data(),
                          t, nullptr, &converted, 0);
        EXPECT_EQ(converted, 1u);
        return out;
    }
};

}  // namespace

TEST(GrCloth, WritersAreKeyedByTheirSetCountAndSide) {
    // (2, front) and (1, back) share hash 2 and are told apart by their fields.
    EXPECT_EQ((ClothVertexWriterKey{2, 0}.GetHash()), (ClothVertexWriterKey{1, 1}.GetHash()));
    const ClothVertexWriter* a = GrClothFindWriter(2, 0);
    const ClothVertexWriter* b = GrClothFindWriter(1, 1);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->texCoordCount, 2u);
    EXPECT_EQ(b->backSide, 1u);
    // The walk gives the front writers for 1 to 4 pairs, then the back ones, and ends in null;
    // counts of 0 and 5 have no writer.
    uint32_t order[8][2] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}};
    const ClothVertexWriter* w = GrClothFirstWriter();
    for (auto& key : order) {
        ASSERT_TRUE(w);
        EXPECT_EQ(w->texCoordCount, key[0]);
        EXPECT_EQ(w->backSide, key[1]);
        EXPECT_EQ(GrClothFindWriter(key[0], key[1]), w);
        w = GrClothNextWriter(w);
    }
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(GrClothFindWriter(5, 0), nullptr);
    EXPECT_EQ(GrClothFindWriter(0, 1), nullptr);

    // The back writer negates the normal and keeps the pairs.
    Vec3  p = {1, 2, 3}, n = {0, 0, 1};
    float uv[6] = {0.25f, 0.5f, 0.75f, 1, 2, 3};
    float out[12];
    GrClothFindWriter(3, 1)->Write(out, &p, &n, uv, 1);
    // Negating a zero gives -0, and memcmp sees its sign bit, so the first two normal components
    // must be written as -0.0f.
    float want[12] = {1, 2, 3, -0.0f, -0.0f, -1, 0.25f, 0.5f, 0.75f, 1, 2, 3};
    EXPECT_EQ(std::memcmp(out, want, sizeof(out)), 0);
}

TEST(GrCloth, StepsAtMostOncePerUpdateOnItsFixedTimer) {
    Grid  g(2, 3);
    Cloth c(g);
    c.gravity = {0, 0, -9.8f};
    // The timer falls by the elapsed time; at 0 or below, one step is taken and GR_CLOTH_STEP, a
    // thirtieth, is added back. 0.0133333 - 0.02 = -0.0066667 steps and leaves 0.0266667;
    // 0.0266667 - 0.1 + 0.0333333 would be -0.04 and is held at 0.
    struct Step {
        float elapsed;
        bool  steps;
        float timer;
    } steps[] = {
        {0.0f, true, GR_CLOTH_STEP},       // the timer starts at 0
        {0.0f, false, GR_CLOTH_STEP},      // nothing at all
        {0.02f, false, 0.0133333f},
        {0.02f, true, 0.0266667f},
        {0.1f, true, 0.0f},                // one step; the rest is dropped
        {0.01f, true, 0.0233333f},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.elapsed);
        Vec3 before = c.Current()[5];
        c.Update(s.elapsed);
        EXPECT_EQ(c.Current()[5].z != before.z, s.steps);
        EXPECT_NEAR(c->m_timer, s.timer, 1e-6f);
    }
    EXPECT_EQ(c->GetTag(), 7u);
}

// The jumps of 50 and 30 lie on either side of the limit. Without gravity the cloth is at rest
// before the move, so later motion comes from the jump alone.
TEST(GrCloth, TeleportsBeyondFortyUnitsAndLagsBelow) {
    struct Case {
        float jump;
        bool  teleports;
    } cases[] = {{50.0f, true}, {30.0f, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.jump);
        Grid  g(3, 3);
        Cloth c(g);
        c.Update(0.0f);
        c.Update(GR_CLOTH_STEP);
        std::vector<Vec3> before(c.Current().begin(), c.Current().end());
        c.Pose(Translate(k.jump, 0, 0));
        c.Update(GR_CLOTH_STEP);
        float most = 0;  // the largest lag of a free vertex
        bool  moving = false;
        for (uint32_t i = 0; i < g.Count(); ++i) {
            // The locked row follows the full jump in both cases; the free vertices do so only
            // after a teleport and otherwise fall short by jump - moved.
            float moved = c.Current()[i].x - before[i].x;
            if (i < g.w || k.teleports)
                EXPECT_NEAR(moved, k.jump, 1e-3f) << i;
            else
                most = std::fmax(most, k.jump - moved);
            moving = moving || c.Current()[i].x != c.Previous()[i].x;
        }
        EXPECT_EQ(moving, !k.teleports);  // a teleport leaves no velocity
        if (!k.teleports) {
            EXPECT_GT(most, 1.0f);  // the free vertices lag and swing
        }
    }
}

// No gravity acts and each link starts at its rest length, so a drift over 30 steps of 31
// iterations could only come from the solver itself.
TEST(GrCloth, ConstraintsAtRestLengthLeaveTheParticlesAlone) {
    Grid  g(4, 4);
    Cloth c(g);
    for (int step = 0; step < 30; ++step)
        c.Update(GR_CLOTH_STEP, 31);
    for (uint32_t i = 0; i < g.Count(); ++i) {
        EXPECT_NEAR(c.Current()[i].x, g.vertices[5 * i], 1e-4f) << i;
        EXPECT_NEAR(c.Current()[i].z, g.vertices[5 * i + 2], 1e-4f) << i;
    }
}

TEST(GrCloth, HangsStraightDownUnderGravity) {
    // Five links of a strip 1 long, held at one end and started level, at the
    // stiffest iteration count a model gives: it swings down and settles.
    Grid  g(6, 1, 0.2f);
    // Only vertex 0 is held, at the origin. 900 steps of a thirtieth are 30 seconds, after which
    // the five links of 0.2 must hang along x 0 and reach z -1.
    Cloth c(g, 0, 1);
    c.gravity = {0, 0, -9.8f};
    for (int step = 0; step < 900; ++step)
        c.Update(GR_CLOTH_STEP, 31);
    for (uint32_t i = 1; i < 6; ++i) {
        EXPECT_NEAR(c.Current()[i].x, 0.0f, 0.01f);
        EXPECT_LT(c.Current()[i].z, c.Current()[i - 1].z);
        EXPECT_NEAR(c.Current()[i].z, c.Previous()[i].z, 1e-5f);  // at rest
    }
    EXPECT_NEAR(c.Current()[5].z, -1.0f, 0.05f);
}

TEST(GrCloth, DrawingInterpolatesBetweenTheLastTwoSteps) {
    Grid  g(3, 4);
    Cloth c(g);
    c.gravity = {2, 0, -9.8f};
    for (int step = 0; step < 5; ++step)
        c.Update(GR_CLOTH_STEP);
    GrMatrix identity = Translate(0, 0, 0);
    for (float elapsed : {0.0f, 0.01f, 0.01f, 0.01f}) {
        c.Update(elapsed);  // no step: the timer runs down
        // t is the share of the current interval already gone: 0 with a full timer, 1 when it
        // reaches 0. Each 0.01 that passes without a step adds 0.3, as GR_CLOTH_STEP is a
        // thirtieth.
        float              t   = 1.0f - c->m_timer / GR_CLOTH_STEP;
        std::vector<float> out = c.Draw(identity);
        for (uint32_t i = g.w; i < g.Count(); ++i) {
            const Vec3& q = c.Previous()[i];
            const Vec3& n = c.Current()[i];
            for (int a = 0; a < 3; ++a) {
                float lo = std::fmin((&q.x)[a], (&n.x)[a]), hi = std::fmax((&q.x)[a], (&n.x)[a]);
                EXPECT_GE(out[8 * i + a], lo - 1e-5f);
                EXPECT_LE(out[8 * i + a], hi + 1e-5f);
                EXPECT_NEAR(out[8 * i + a], (&q.x)[a] + t * ((&n.x)[a] - (&q.x)[a]), 1e-5f);
            }
        }
    }
    // Locked vertices are skinned from their rest positions; coordinates pass through.
    GrMatrix moved = Translate(0, 5, 0);
    // The cloth was last posed at the origin, so the 5 in y can only come from the matrix given at
    // drawing. Vertex 1 rests at (0.1, 0, 0) with u 1.
    std::vector<float> out = c.Draw(moved);
    EXPECT_EQ(out[8 * 1 + 0], 0.1f);
    EXPECT_EQ(out[8 * 1 + 1], 5.0f);
    EXPECT_EQ(out[8 * 1 + 6], 1.0f);
}

TEST(GrCloth, DoubleSidedClothWritesBothSides) {
    Grid  g(2, 2);
    Cloth c(g, GR_CLOTH_DOUBLE_SIDED | GR_CLOTH_NORMALIZE);
    EXPECT_EQ(c->GetVertexCount(), 8u);
    ASSERT_EQ(c->GetIndexCount(), 12u);
    EXPECT_EQ(c->GetVertexFvf(), GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1));
    // Back triangles follow the front ones with their corners reversed and moved up by the 4 front
    // vertices: 0, 2, 1 becomes 5, 6, 4. The reversal makes them face the other way.
    for (uint32_t k = 0; k < 6; k += 3) {
        EXPECT_EQ(c->m_ib[0][6 + k], g.indices[k + 2] + 4);
        EXPECT_EQ(c->m_ib[0][6 + k + 1], g.indices[k + 1] + 4);
        EXPECT_EQ(c->m_ib[0][6 + k + 2], g.indices[k] + 4);
    }
    c.Update(0.0f);
    c.Update(GR_CLOTH_STEP);
    std::vector<float> out = c.Draw(Translate(0, 0, 0));
    for (uint32_t v = 0; v < 4; ++v) {
        float len = 0;
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(out[8 * (v + 4) + 3 + a], -out[8 * v + 3 + a]);
            EXPECT_EQ(out[8 * (v + 4) + a], out[8 * v + a]);
            len += out[8 * v + 3 + a] * out[8 * v + 3 + a];
        }
        EXPECT_NEAR(len, 1.0f, 0.05f);  // normalised in one step
    }
}

TEST(GrCloth, SwitchOffFreezesAndHides) {
    Grid  g(2, 3);
    Cloth c(g);
    c.gravity = {0, 0, -9.8f};
    c.Update(0.0f);
    Vec3 frozen = c.Current()[4];
    // The switch takes no handle and is not tied to this cloth, so it must be on again before the
    // test ends, or later tests in the same process would run with it off.
    GrClothEnable(0);
    EXPECT_EQ(c->GetVertexCount(), 0u);
    EXPECT_EQ(c->GetIndexCount(), 0u);
    // A back end sized its buffers from those counts: nothing is written.
    EXPECT_TRUE(c.Draw(Translate(0, 0, 0)).empty());
    c.Update(1.0f);
    EXPECT_EQ(c.Current()[4].z, frozen.z);
    GrClothEnable(1);
    EXPECT_EQ(c->GetVertexCount(), 6u);
    c.Update(1.0f);
    EXPECT_NE(c.Current()[4].z, frozen.z);
}

// A transform that overflows (a broken animation) leaves no NaN or infinity
// in the vertices that a back end draws.
TEST(GrCloth, OverflowingTransformsNeverReachTheVertices) {
    Grid  g(2, 3);
    Cloth c(g);
    c.Update(0.0f);
    // 3e38 is just below the largest float, about 3.4e38, so adding two such terms or squaring one
    // overflows. The second matrix brings a NaN in directly.
    GrMatrix huge = Translate(0, 0, 0);
    for (int k = 0; k < 3; ++k)
        huge.m[k][k] = 3e38f;
    for (const GrMatrix& world : {huge, Translate(NAN, 0, 0)}) {
        std::vector<float> drawn = c.Draw(world);
        // all_of is true for an empty range, so without this size check a cloth that drew nothing
        // would pass.
        ASSERT_EQ(drawn.size(), 6u * 8);
        EXPECT_TRUE(std::all_of(drawn.begin(), drawn.end(), [](float v) { return std::isfinite(v); }));
    }
}

TEST(GrCloth, LevelsOfDetailRoundTrip) {
    Grid  g(2, 3);
    Cloth c(g);
    GrClothSetLod(c.h, 5);
    EXPECT_EQ(c->m_lodLevel, 0u);
    // Level 1 keeps the first four vertices; the last two are rebuilt from them.
    uint16_t tri[6]     = {0, 2, 1, 1, 2, 3};
    // Three weights and three indices for each dropped vertex: vertex 4 is 2 * p2 - p0 and vertex
    // 5 is 2 * p2 - p1. Each set sums to 1, so shifting the kept vertices shifts the rebuilt ones
    // by as much.
    float    weights[6] = {2, -1, 0, 0, 2, -1};
    uint16_t wi[6]      = {2, 0, 1, 3, 2, 1};
    GrClothSetLodData(c.h, 4, 6, tri, weights, wi);
    ASSERT_EQ(c->m_numLodLevels, 2u);
    GrClothSetLodData(c.h, 4, 6, tri, weights, wi);  // a second time is refused
    c.gravity = {0, 0, -9.8f};
    c.Update(0.0f);
    GrClothSetLod(c.h, 1);
    EXPECT_EQ(c->m_lodLevel, 1u);
    EXPECT_EQ(c->GetVertexCount(), 4u);
    // The update before left the timer at GR_CLOTH_STEP, so this 0 comes from the change of level;
    // the next update then steps however little time has passed.
    EXPECT_EQ(c->m_timer, 0.0f);
    c.Update(0.01f);
    c.Update(GR_CLOTH_STEP);
    GrClothSetLod(c.h, 0);
    EXPECT_EQ(c->GetVertexCount(), 6u);
    const TArray<Vec3>& p = c.Current();
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR((&p[4].x)[a], 2 * (&p[2].x)[a] - (&p[0].x)[a], 1e-5f);
        EXPECT_NEAR((&p[5].x)[a], 2 * (&p[2].x)[a] - (&p[1].x)[a], 1e-5f);
        EXPECT_EQ((&c.Previous()[4].x)[a], (&p[4].x)[a]);  // no velocity
    }
}

// A scale of 2 turns the rest length 0.1 into 0.2. Scales of 0 and 1e-6 keep 0.1, since links
// shrunk to almost nothing would pull the particles together into one point.
TEST(GrCloth, ScaleOfTheModelScalesRestLengthsUnlessItVanishes) {
    struct Case {
        float scale;
        float rest;
    } cases[] = {{2.0f, 0.2f}, {1.0f, 0.1f}, {0.0f, 0.1f}, {1e-6f, 0.1f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.scale);
        Grid     g(2, 2);
        Cloth    c(g);
        GrMatrix m = Translate(0, 0, 0);
        for (int a = 0; a < 3; ++a)
            m.m[a][a] = k.scale;
        m.flags = GR_MATRIX_SCALE;
        c.Pose(m);
        c.Update(0.0f);
        EXPECT_NEAR(c->m_cps[0].constraints[0].rest, k.rest, 1e-3f);
        c.Pose(Translate(0, 0, 0));  // back to unit scale: lengths as made
        c.Update(GR_CLOTH_STEP);
        EXPECT_NEAR(c->m_cps[0].constraints[0].rest, 0.1f, 1e-3f);
        for (const Vec3& p : c.Current())
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.z));
    }
}

TEST(GrCloth, BoundHoldsTheClothUnderARotatedOrUnevenlyScaledModel) {
    GrMatrix rotated = Translate(3, 4, 5);
    float    c45 = std::sqrt(0.5f);
    rotated.m[0][0] = c45;
    rotated.m[0][1] = -c45;
    rotated.m[1][0] = c45;
    rotated.m[1][1] = c45;
    rotated.flags   = GR_MATRIX_ROTATE;
    GrMatrix uneven = Translate(1, 0, 0);
    uneven.m[0][0]  = 3;
    uneven.flags    = GR_MATRIX_NON_UNIFORM_SCALE;
    for (const GrMatrix& model : {rotated, uneven}) {
        Grid  g(4, 4);
        Cloth c(g);
        c.gravity = {0, 1, -9.8f};
        c.Pose(model);
        for (int step = 0; step < 10; ++step)
            c.Update(GR_CLOTH_STEP);
        GrMatrix inverse = model;
        GrMatrixInvert(&inverse);
        const GrBound& b = c->m_bound;
        ASSERT_GT(b.m_sphereRadius, 0.0f);
        for (const Vec3& p : c.Current()) {
            // The particles are in world space and the bound in the model's, so each goes back
            // through the inverse before it is compared with centre and extent.
            Vec3 m = GrMatrixTransformPoint(inverse, &p.x);
            for (int a = 0; a < 3; ++a)
                EXPECT_LE(std::fabs((&m.x)[a] - (&b.m_center.x)[a]), (&b.m_boxExtent.x)[a] + 1e-4f);
        }
    }
}

TEST(GrCloth, CollidersPushTheClothOut) {
    struct Case {
        uint32_t type;
        Vec3     point, vector;
        float    radius;
    } cases[] = {
        {GR_CLOTH_COLLIDER_SPHERE, {0.5f, 0, -0.6f}, {0, 0, 1}, 0.3f},
        {GR_CLOTH_COLLIDER_PLANE, {0, 0, -0.4f}, {0, 0, 2}, 0},
        {GR_CLOTH_COLLIDER_CYLINDER, {0.5f, -1, -0.6f}, {0, 3, 0}, 0.25f},
    };
    // The plane's and the cylinder's vectors have lengths 2 and 3, and the expected distances
    // depend on neither. The sphere's centre falls, up to rounding, on the grid vertex in column 5
    // of row 6, so a particle starts with almost no direction to be pushed in.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        Grid  g(6, 9);
        Cloth c(g);
        c.gravity = {0, 0, -9.8f};
        GrClothAddCollider(c.h, k.type, 0, &k.point, &k.vector, k.radius);
        // The grid is only 0.5 by 0.8, so a sphere of radius 100 around the origin would swallow
        // it whole if transform 9 were accepted.
        Vec3 far = {0, 0, 0};
        GrClothAddCollider(c.h, GR_CLOTH_COLLIDER_SPHERE, 9, &far, &k.vector, 100.0f);  // no such transform
        for (int step = 0; step < 60; ++step)
            c.Update(GR_CLOTH_STEP);
        for (uint32_t i = g.w; i < g.Count(); ++i) {
            const Vec3& p = c.Current()[i];
            Vec3        d = {p.x - k.point.x, p.y - k.point.y, p.z - k.point.z};
            // Sinking in by a quarter of the radius is allowed, to 0.225 for the sphere. The
            // cylinder runs along y, so its distance counts x and z only.
            if (k.type == GR_CLOTH_COLLIDER_SPHERE)
                EXPECT_GE(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), k.radius * 0.75f) << i;
            else if (k.type == GR_CLOTH_COLLIDER_PLANE)
                EXPECT_GE(p.z, -0.4f - 0.02f) << i;
            else
                EXPECT_GE(std::sqrt(d.x * d.x + d.z * d.z), k.radius * 0.75f) << i;
        }
    }
}

TEST(GrCloth, RefusesWhatAModelFileCannotMean) {
    LogCapture log;
    Grid       g(2, 2);
    auto create = [&](uint32_t n, uint32_t V, std::vector<uint16_t> idx, uint32_t locked,
                      const uint32_t* groups, uint32_t flags) {
        // Three floats of position and two for each of the n texture sets. The call below fixes
        // the transform count at 2, which makes group 1 valid and group 2 not.
        std::vector<float> v(size_t(V) * (3 + 2 * n), 0.5f);
        HGrCloth h = GrClothCreate(n, V, v.data(), uint32_t(idx.size()), idx.data(), locked, groups, 2, nullptr,
                                   0, nullptr, flags);
        if (h)
            HandleClose(HandleRecOf(h));
        return h != nullptr;
    };
    uint32_t group1 = 1, group2 = 2;
    EXPECT_TRUE(create(1, 4, {0, 1, 2}, 2, nullptr, 0));
    EXPECT_TRUE(create(4, 4, {0, 1, 2}, 1, &group1, 0));          // group 1 of two slots
    EXPECT_FALSE(create(1, 4, {0, 1, 4}, 2, nullptr, 0));         // an index beyond the vertices
    EXPECT_FALSE(create(1, 4, {0, 1}, 2, nullptr, 0));            // not whole triangles
    EXPECT_FALSE(create(1, 4, {0, 1, 2}, 5, nullptr, 0));         // more locked than vertices
    EXPECT_FALSE(create(1, 4, {0, 1, 2}, 0, nullptr, 0));         // no vertex group
    EXPECT_FALSE(create(1, 4, {0, 1, 2}, 1, &group2, 0));         // a group beyond the transforms
    EXPECT_FALSE(create(0, 4, {0, 1, 2}, 1, nullptr, 0));
    EXPECT_FALSE(create(5, 4, {0, 1, 2}, 1, nullptr, 0));
    // Two sides need 2 * 32769 = 65538 vertices, more than 16-bit indices can reach; 32768 gives
    // 65536, whose last index is 65535.
    EXPECT_FALSE(create(1, 32769, {0, 1, 2}, 1, nullptr, GR_CLOTH_DOUBLE_SIDED));
    EXPECT_TRUE(create(1, 32768, {0, 1, 2}, 1, nullptr, GR_CLOTH_DOUBLE_SIDED));
    EXPECT_TRUE(log.Has(u"Cloth refused"));

    // Vertex groups as a model file gives them: the combiner blends 1 to 4
    // transforms per group, read from the index list.
    const struct {
        // counts says how many transforms each group blends, and indices must cover their sum: 4 +
        // 2 uses six, while 2 + 2 with three falls short. A count of 0 or 5 is refused whatever
        // the list holds.
        std::vector<uint32_t> counts, indices;
        bool                  made;
    } groupRows[] = {
        {{1, 1}, {0, 1}, true},   {{4, 2}, {0, 1, 2, 3, 4, 5}, true}, {{0, 1}, {0, 1}, false},
        {{5, 1}, {0, 1, 2, 3, 4, 5}, false}, {{2, 2}, {0, 1, 2}, false},
    };
    for (const auto& r : groupRows) {
        std::vector<float> v(4 * 5, 0.5f);
        uint16_t           tri[3] = {0, 1, 2};
        uint32_t           vg[2]  = {0, 1};
        const size_t       before = log.Count(u"Cloth refused");
        HGrCloth h = GrClothCreate(1, 4, v.data(), 3, tri, 2, vg, 2, r.counts.data(), uint32_t(r.indices.size()),
                                   r.indices.data(), 0);
        EXPECT_EQ(h != nullptr, r.made) << r.counts[0] << " " << r.indices.size();
        EXPECT_EQ(log.Count(u"Cloth refused") - before, r.made ? 0u : 1u);
        if (h)
            HandleClose(HandleRecOf(h));
    }

    Cloth c(g);
    ASSERT_EQ(c->m_cps[0].constraints.Count(), 4u);
    uint16_t beyond[2] = {0, 4};
    float    one       = 1.0f;
    GrClothSetConstraints(c.h, 0, 1, beyond, &one);
    // The pair is valid, so the rest length alone decides. NaN compares false with everything, so
    // a plain test for rest <= 0 would let it in.
    uint16_t pair[2] = {0, 3};
    for (float bad : {0.0f, -1.0f, NAN})
        GrClothSetConstraints(c.h, 0, 1, pair, &bad);
    EXPECT_EQ(c->m_cps[0].constraints.Count(), 4u);

    Vec3 point = {0, 0, 0}, zero = {0, 0, 0}, up = {0, 0, 1};
    GrClothAddCollider(c.h, 3, 0, &point, &up, 1.0f);
    GrClothAddCollider(c.h, GR_CLOTH_COLLIDER_SPHERE, 0, &point, &zero, 1.0f);
    GrClothAddCollider(c.h, GR_CLOTH_COLLIDER_SPHERE, 0, &point, &up, NAN);
    EXPECT_EQ(c->m_colliders.Count(), 0u);

    float weights[2] = {0.5f, 0.5f};
    GrClothSetSoftLock(c.h, 2, weights);  // made without soft lock
    EXPECT_EQ(c->m_softLock.Count(), 0u);
    c.Update(0.0f);
    c.Draw(Translate(0, 0, 0));

    uint16_t tri[3] = {0, 1, 3};
    float    w[3]   = {1, 0, 0};
    uint16_t wi[6]  = {0, 1, 0, 0, 1, 0};
    GrClothSetLodData(c.h, 3, 3, tri, w, wi);  // triangle index 3 beyond three vertices
    // The refusal has to come before the weights are read: keeping one of four vertices would take
    // nine weights, and w holds three.
    GrClothSetLodData(c.h, 1, 0, tri, w, wi);  // fewer than the locked two
    EXPECT_EQ(c->m_numLodLevels, 1u);
}

TEST(GrCloth, SoftLockBlendsFreeVerticesTowardTheSkin) {
    Grid g(2, 2);
    HGrCloth h = GrClothCreate(1, 4, g.vertices.data(), 6, g.indices.data(), 2, nullptr, 1, nullptr, 0, nullptr,
                               GR_CLOTH_SOFT_LOCK);
    ASSERT_TRUE(h);
    // One weight for each free vertex, 2 and then 3. Both start at z -0.1 and no links are set, so
    // nothing but gravity pulls on them.
    float weights[2] = {1.0f, 0.0f};
    GrClothSetSoftLock(h, 2, weights);
    GrMatrix    palette = Translate(0, 0, 0);
    GrClothPose pose    = {1, &palette, 1, &palette, 1};
    Vec3        g0      = {0, 0, -9.8f};
    GrClothUpdatePose(h, 0.0f, 4, pose, &g0, 1.0f);
    GrClothUpdatePose(h, GR_CLOTH_STEP, 4, pose, &g0, 1.0f);
    CIGrCloth*         c = GrClothFromHandle(h);
    std::vector<float> out(4 * 8);
    std::vector<uint16_t> idx(6);
    // The offset of 2 is in the drawing matrix and not in the pose, so a y of 2 shows that vertex
    // 2 follows the skin as drawn now.
    GrMatrix           t = Translate(0, 2, 0);
    uint32_t           converted;
    c->OutputVertices(4, out.data(), c->m_fvf, 6, idx.data(), &t, nullptr, &converted, 0);
    EXPECT_NEAR(out[8 * 2 + 1], 2.0f, 1e-6f);  // weight 1: on the skin
    EXPECT_NEAR(out[8 * 2 + 2], -0.1f, 1e-6f);
    EXPECT_NE(out[8 * 3 + 2], -0.1f);  // weight 0: simulated
    HandleClose(HandleRecOf(h));
}
