/*
 * Builds boxes, cylinders, discs, quads, flat colour textures and colour materials, and compares
 * the results with values the tests work out for themselves. Shape handles go through Read, which
 * copies the geometry and closes the handle; the copies are then compared byte for byte and
 * checked for winding. Textures are decoded with squish, and materials are read back as the pass
 * records that a draw would use. Death tests cover arguments that the builders assert on.
 */
#include <gtest/gtest.h>
#include <squish.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexCube.h"

namespace {

// Eight floats without padding, in the order of vertex format 0x105. Read copies raw vertices into
// it and ExpectSameBytes compares it with memcmp, so adding or reordering a field breaks both.
struct V {
    float x, y, z, nx, ny, nz, u, v;
};

struct Geometry {
    std::vector<V>        vertices;
    std::vector<uint16_t> indices;
};

// What the back ends read of a geoset; closes the handle.
Geometry Read(HGrGeoset h) {
    CIGrGeoset*     g = IGrGeosetFromHandle(h);
    uint32_t        n, fvf, count, active;
    const void*     vertices;
    const uint16_t* indices;
    GrGeosetDdiGetVertices(g->m_id, &n, &vertices, &fvf);
    GrGeosetDdiGetIndices(g->m_id, &count, &indices, &active);
    EXPECT_EQ(fvf, 0x105u);
    Geometry out;
    out.vertices.resize(n);
    std::memcpy(out.vertices.data(), vertices, n * sizeof(V));
    out.indices.assign(indices, indices + count);
    HandleClose(HandleRecOf(h));
    return out;
}

// memcmp is stricter than float equality: it tells -0 from 0 and sees the last bit, so expected
// values must be computed in single precision with the same operations as the builder's. The size
// is asserted first because the loop indexes got by the expected count.
void ExpectSameBytes(const Geometry& got, const std::vector<V>& vertices, const std::vector<uint16_t>& indices) {
    ASSERT_EQ(got.vertices.size(), vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i)
        EXPECT_EQ(std::memcmp(&got.vertices[i], &vertices[i], sizeof(V)), 0) << "vertex " << i;
    EXPECT_EQ(got.indices, indices);
}

// (b - a) x (c - a) of every triangle points along each of its vertices' normals.
void ExpectOutwardWinding(const Geometry& g, const char* what) {
    for (size_t t = 0; t + 2 < g.indices.size(); t += 3) {
        const V &a = g.vertices[g.indices[t]], &b = g.vertices[g.indices[t + 1]], &c = g.vertices[g.indices[t + 2]];
        double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
        double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
        // For the unit quad's first triangle the edges are (0, 1, 0) and (1, 0, 0), whose product
        // is (0, 0, -1); with the normal (0, 0, -1) the dot product is 1 and passes. A triangle
        // without area gives 0 and fails, so the one-point box cannot be checked this way.
        double n[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
        for (const V* p : {&a, &b, &c})
            EXPECT_GT(n[0] * p->nx + n[1] * p->ny + n[2] * p->nz, 0) << what << " triangle " << t / 3;
    }
}

// The circle walk: the step and the running angle in single precision.
std::vector<float> Angles(uint32_t n) {
    std::vector<float> theta(n + 1);
    // The angle is summed, not taken as k * step, because the two round differently and results
    // are compared to the bit. The last entry is therefore only close to a full turn: the cylinder
    // test sets it to 0 and the disc test does not use it.
    float              step = 6.2831855f / float(n), a = 0;
    for (uint32_t k = 0; k <= n; ++k, a += step)
        theta[k] = a;
    return theta;
}

}  // namespace

TEST(GrBuild, BoxVerticesAndIndices) {
    const Vec3 lo{1, 2, 3}, hi{5, 8, 11};  // centre (3, 5)
    // 26 vertices: a centre and four corners for each of the two z faces, then four for each side.
    // Corners are repeated because normal and u differ by face: (1, 2, 3) has u 0 on the -y side
    // but u 1 on the -x side, where the texture closes on itself.
    const std::vector<V> expected = {
        {3, 5, 3, 0, 0, -1, 0, 0},         {1, 2, 3, 0, 0, -1, 0, 0.25f},
        {5, 2, 3, 0, 0, -1, 0.25f, 0.25f}, {5, 8, 3, 0, 0, -1, 0.5f, 0.25f},
        {1, 8, 3, 0, 0, -1, 0.75f, 0.25f}, {3, 5, 11, 0, 0, 1, 0, 1},
        {1, 2, 11, 0, 0, 1, 0, 0.75f},     {5, 2, 11, 0, 0, 1, 0.25f, 0.75f},
        {5, 8, 11, 0, 0, 1, 0.5f, 0.75f},  {1, 8, 11, 0, 0, 1, 0.75f, 0.75f},
        {1, 2, 3, 0, -1, 0, 0, 0.25f},     {5, 2, 3, 0, -1, 0, 0.25f, 0.25f},
        {1, 2, 11, 0, -1, 0, 0, 0.75f},    {5, 2, 11, 0, -1, 0, 0.25f, 0.75f},
        {5, 2, 3, 1, 0, 0, 0.25f, 0.25f},  {5, 8, 3, 1, 0, 0, 0.5f, 0.25f},
        {5, 2, 11, 1, 0, 0, 0.25f, 0.75f}, {5, 8, 11, 1, 0, 0, 0.5f, 0.75f},
        {5, 8, 3, 0, 1, 0, 0.5f, 0.25f},   {1, 8, 3, 0, 1, 0, 0.75f, 0.25f},
        {5, 8, 11, 0, 1, 0, 0.5f, 0.75f},  {1, 8, 11, 0, 1, 0, 0.75f, 0.75f},
        {1, 8, 3, -1, 0, 0, 0.75f, 0.25f}, {1, 2, 3, -1, 0, 0, 1, 0.25f},
        {1, 8, 11, -1, 0, 0, 0.75f, 0.75f}, {1, 2, 11, -1, 0, 0, 1, 0.75f},
    };
    // Two fans of four triangles around vertices 0 and 5, then two triangles for each side's block
    // of four, such as 10, 11, 12 and 12, 11, 13: 24 + 24 = 48 indices.
    const std::vector<uint16_t> indices = {0,  2,  1,  0,  3,  2,  0,  4,  3,  0,  1,  4,  5,  6,  7,  5,
                                           7,  8,  5,  8,  9,  5,  9,  6,  10, 11, 12, 12, 11, 13, 14, 15,
                                           16, 16, 15, 17, 18, 19, 20, 20, 19, 21, 22, 23, 24, 24, 23, 25};
    Geometry box = Read(GrBuildBox(&lo, &hi));
    ExpectSameBytes(box, expected, indices);
    ExpectOutwardWinding(box, "box");

    // A box of one point is built, not refused.
    Geometry point = Read(GrBuildBox(&lo, &lo));
    EXPECT_EQ(point.vertices.size(), 26u);
    for (const V& p : point.vertices)
        EXPECT_TRUE(p.x == 1 && p.y == 2 && p.z == 3);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GrBuildBox(&hi, &lo), "maxPoint.x >= minPoint.x");
}

TEST(GrBuild, CylinderVerticesAndIndices) {
    for (uint32_t n : {3u, 16u}) {
        const float centre[2] = {2, -1}, z[2] = {-3, 4}, r = 1.5f;
        std::vector<float> theta = Angles(n);
        // With 0 in place of the summed angle the last ring vertex lands exactly on the first, and
        // the ring closes without a gap.
        theta[n]                 = 0;  // the seam
        // Half the height against the radius, as a share of pi, sets how far the rings lie from
        // the middle of the texture. Here atan2(3.5, 1.5) is about 1.166, alpha about 0.371, and
        // the rings fall at v 0.871 and 0.129, between the cap centres at 1 and 0.
        const float alpha = std::atan2(std::fabs(z[1] - z[0]) * 0.5f, r) / 3.1415927f;
        // The top cap takes n + 2 vertices from 0, the bottom cap n + 2 from n + 2, and the side n
        // + 1 pairs from 2n + 4: 4n + 6 in all.
        std::vector<V> v(4 * n + 6);
        v[0]     = {2, -1, 4, 0, 0, 1, 0.5f, 1};
        v[n + 2] = {2, -1, -3, 0, 0, -1, 0.5f, 0};
        for (uint32_t i = 0; i <= n; ++i) {
            float c = std::cos(theta[i]), s = std::sin(theta[i]), u = float(i) / float(n);
            float x = 2 + r * c, y = -1 + r * s;
            v[1 + i]             = {x, y, 4, 0, 0, 1, u, 0.5f + alpha};
            v[n + 3 + i]         = {x, y, -3, 0, 0, -1, u, 0.5f - alpha};
            v[2 * n + 4 + 2 * i] = {x, y, 4, c, s, 0, u, 0.5f + alpha};
            v[2 * n + 5 + 2 * i] = {x, y, -3, c, s, 0, u, 0.5f - alpha};
        }
        std::vector<uint16_t> idx;
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t a = 2 * n + 4 + 2 * k;
            // For n 3 and k 0, a is 10: top 0, 1, 2; bottom 5, 7, 6, turned the other way to face
            // down; side 10, 11, 12 and 12, 11, 13.
            for (uint32_t i : {0u, k + 1, k + 2, n + 2, n + 4 + k, n + 3 + k, a, a + 1, a + 2, a + 2, a + 1, a + 3})
                idx.push_back(uint16_t(i));
        }
        Geometry g = Read(GrBuildCylinder(centre, r, z, n));
        ExpectSameBytes(g, v, idx);
        EXPECT_EQ(g.vertices.size(), 4 * n + 6);
        EXPECT_EQ(g.indices.size(), 12 * n);
        ExpectOutwardWinding(g, "cylinder");
        // The top seam vertex shares vertex 1's position with u 1 against 0.
        EXPECT_EQ(g.vertices[n + 1].x, g.vertices[1].x);
        EXPECT_EQ(g.vertices[n + 1].y, g.vertices[1].y);
        EXPECT_EQ(g.vertices[n + 1].u, 1.0f);
        EXPECT_EQ(g.vertices[1].u, 0.0f);
    }
    const float centre[2] = {0, 0}, z[2] = {0, 1};
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GrBuildCylinder(centre, 1, z, 2), "rings >= 3");
}

TEST(GrBuild, DiscInBothTextureModes) {
    const Vec3 centre{1, 2, 3};
    for (int mode : {1, 0}) {
        std::vector<float> theta = Angles(4);
        std::vector<V>     v     = {{1, 2, 3, 0, 0, -1, mode ? 0.5f : 0, mode ? 0.5f : 0}};
        for (uint32_t k = 0; k < 4; ++k) {
            float c = std::cos(theta[k]), s = std::sin(theta[k]);
            // Mode 1 fits the circle into the unit square with v running against y; mode 0 gives
            // the bare cosine and sine, from -1 to 1.
            v.push_back({1 + 2 * c, 2 + 2 * s, 3, 0, 0, -1, mode ? 0.5f + 0.5f * c : c, mode ? 0.5f - 0.5f * s : s});
        }
        Geometry g = Read(IGrBuildDiscGeoset(&centre, 2, 4, mode));
        // The ring has no seam vertex: the last triangle returns to vertex 1, so four segments
        // need only five vertices.
        ExpectSameBytes(g, v, {0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4});
        ExpectOutwardWinding(g, "disc");
        if (mode == 1) {
            const float uv[4][2] = {{1, 0.5f}, {0.5f, 0}, {0, 0.5f}, {0.5f, 1}};
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(g.vertices[k + 1].u, uv[k][0], 1e-6f);
                EXPECT_NEAR(g.vertices[k + 1].v, uv[k][1], 1e-6f);
            }
        }
    }
}

TEST(GrBuild, QuadInBothTextureModes) {
    const Rect r{0, 0, 1, 1};
    Geometry   unit = Read(GrBuildQuadGeoset(&r, 0, 1));
    // Mode 1 gives the edge at y 0 a v of 1 and the edge at y 1 a v of 0. Mode 0, below, gives -1
    // and 1 with v rising with y, whatever the rectangle's size.
    ExpectSameBytes(unit, {{0, 0, 0, 0, 0, -1, 0, 1}, {0, 1, 0, 0, 0, -1, 0, 0}, {1, 0, 0, 0, 0, -1, 1, 1},
                           {1, 1, 0, 0, 0, -1, 1, 0}},
                    {0, 1, 2, 2, 1, 3});
    ExpectOutwardWinding(unit, "quad");
    const Rect wide{-4, 2, 6, 3};
    Geometry   other = Read(GrBuildQuadGeoset(&wide, 7, 0));
    ExpectSameBytes(other, {{-4, 2, 7, 0, 0, -1, -1, -1}, {-4, 3, 7, 0, 0, -1, -1, 1}, {6, 2, 7, 0, 0, -1, 1, -1},
                            {6, 3, 7, 0, 0, -1, 1, 1}},
                    {0, 1, 2, 2, 1, 3});
}

// ---- Colour textures and materials ----------------------------------------------------------------

TEST(GrBuild, ColourTexturesDecodeToTheirColour) {
    std::mt19937          rng(201);
    // Alphas 0 and 255 must choose DXT1; 1, 0x80 and 0xFE must choose DXT5. The fixed seed repeats
    // the same random colours in each run.
    std::vector<uint32_t> colours = {0xFFFFFFFF, 0xFF000000, 0xFF808080, 0x80FF8040, 0x01123456, 0xFE0000FF,
                                     0x00FFFFFF, 0x00123456};
    for (int i = 0; i < 40; ++i)
        colours.push_back(rng());
    for (ColorArgb colour : colours) {
        HGrTexture      h    = GrBuildColorTexture(&colour);
        GrTexture2dView view = GrTexture2dGetView(h);
        uint32_t        a    = colour >> 24;
        ASSERT_TRUE(view.hasBits);
        EXPECT_EQ(view.format, a == 0 || a == 255 ? GR_FORMAT_DXT1 : GR_FORMAT_DXT5);
        EXPECT_EQ(view.levels, 3u);
        EXPECT_EQ(view.dims.x, 4u);
        uint32_t bytes = view.format == GR_FORMAT_DXT1 ? 8 : 16;
        if (view.format == GR_FORMAT_DXT5) {
            // Both alpha endpoints of the block hold the alpha itself, and it must come back exact
            // below, while the colours may lose their low bits.
            EXPECT_EQ(view.bits[0][0], a);
            EXPECT_EQ(view.bits[0][1], a);
        }
        // A DXT block covers 4 x 4 texels and is the smallest unit stored, so levels of 4, 2 and 1
        // texels a side take one block each.
        for (uint32_t level = 0; level < 3; ++level) {
            // Every level holds the same block, so every level decodes alike.
            EXPECT_EQ(std::memcmp(view.bits[level], view.bits[0], bytes), 0);
            uint8_t rgba[64];
            squish::Decompress(rgba, view.bits[level], view.format == GR_FORMAT_DXT1 ? squish::kDxt1 : squish::kDxt5);
            for (int t = 0; t < 16; ++t) {
                const uint8_t* p = rgba + 4 * t;
                // A fully transparent texture keeps none of its colour: 0x00FFFFFF decodes to four
                // zeros just as 0x00123456 does.
                if (a == 0) {
                    EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) << std::hex << colour;
                    continue;
                }
                // Within one step of 5 bits (red, blue) or 6 bits (green).
                EXPECT_NEAR(p[0], (colour >> 16) & 0xFF, 8) << std::hex << colour;
                EXPECT_NEAR(p[1], (colour >> 8) & 0xFF, 4) << std::hex << colour;
                EXPECT_NEAR(p[2], colour & 0xFF, 8) << std::hex << colour;
                EXPECT_EQ(p[3], a) << std::hex << colour;
            }
        }
        HandleClose(HandleRecOf(h));
    }

    // Flags reach the texture.
    const ColorArgb red = 0xFFFF0000;
    HGrTexture      h   = GrBuildColorTextureEx(&red, GR_TEXTURE_ENABLE_MODIFICATION);
    EXPECT_TRUE(GrTexture2dGetView(h).flags & GR_TEXTURE_ENABLE_MODIFICATION);
    HandleClose(HandleRecOf(h));
}

TEST(GrBuild, ColourCubeHasTheBlockOnEveryFace) {
    const ColorArgb colour = 0x80204060;
    uint8_t         block[16];
    // The reference block comes from the builder's own encoder, so this test shows that the faces
    // and levels repeat it, not that it decodes to the colour.
    ASSERT_EQ(GrBuildColorBlock(colour, block), GR_FORMAT_DXT5);
    HGrTextureCube h    = GrBuildColorTextureCube(&colour, 0);
    auto*          data = static_cast<CIGrTextureCubeData*>(IGrTextureFromHandle(h)->m_data);
    EXPECT_EQ(data->m_format, GR_FORMAT_DXT5);
    EXPECT_EQ(data->m_levels, 3u);
    for (uint32_t face = 0; face < IMG_CUBE_FACES; ++face)
        for (uint32_t level = 0; level < 3; ++level)
            EXPECT_EQ(std::memcmp(data->m_bits->faces[face][level], block, 16), 0) << face << " " << level;
    HandleClose(HandleRecOf(h));
}

TEST(GrBuild, ColourMaterialsLoadOnlyWhenOpaque) {
    const struct {
        ColorArgb colour;
        uint32_t  op;
    } cases[] = {{0xFF336699, GR_TEXOP_LOAD}, {0xFE336699, 7}, {0x00336699, 7}};
    for (const auto& c : cases) {
        HGrMaterial        m = GrBuildColorMaterialDefault(&c.colour);
        GrMaterialDrawInfo info;
        IGrMaterialGetDrawInfo(IGrMaterialFromHandle(m), &info);
        EXPECT_EQ(info.materialFlags, 0u);
        // stageCount goes in as the length of stages and comes back as the number of records
        // written.
        uint32_t stageCount[1] = {4}, flags = 0, kinds = 0, last = 0;
        DdiStage stages[4];
        ASSERT_TRUE(GrMaterialDdiGetPass(info.shaderId, 0, stageCount, stages, &flags, &kinds, &last))
            << std::hex << c.colour;
        // One stage of the texture; the pass's end record carries how it
        // meets the frame, and a combining pass makes the material translucent.
        ASSERT_EQ(stageCount[0], 2u);
        EXPECT_EQ(stages[0].layer, 0u);
        EXPECT_EQ(stages[1].colorOp, c.op) << std::hex << c.colour;
        EXPECT_EQ((info.shaderFlags & GR_SHADER_TRANSLUCENT) != 0, c.op == 7) << std::hex << c.colour;
        HandleClose(HandleRecOf(m));
    }
    const ColorArgb grey = 0xFF808080;
    HGrMaterial     m    = GrBuildColorMaterial(&grey, GR_MATERIAL_DISABLE_CULLING, 0);
    GrMaterialDrawInfo info;
    IGrMaterialGetDrawInfo(IGrMaterialFromHandle(m), &info);
    EXPECT_EQ(info.materialFlags, GR_MATERIAL_DISABLE_CULLING);
    HandleClose(HandleRecOf(m));
}

TEST(GrBuild, ShapesAsModels) {
    const ColorArgb white    = 0xFFFFFFFF;
    HGrMaterial     material = GrBuildColorMaterialDefault(&white);
    const Vec3      centre{0, 0, 1};
    const float     xy[2] = {0, 0}, z[2] = {0, 2};
    const Rect      r{0, 0, 1, 1};
    // The counts follow from the shapes: a disc has n + 1 vertices, 7 for 6 segments; a cylinder
    // 4n + 6, 26 for 5; a quad 4.
    const struct {
        HGrModel model;
        uint32_t vertices;
    } cases[] = {{GrBuildDisc(&centre, 1, 6, 1, material), 7},
                 {GrBuildCylinderModel(xy, 1, z, 5, material), 26},
                 {GrBuildQuad(&r, 0, 1, material), 4}};
    for (const auto& c : cases) {
        CIGrModel* m = IGrModelFromHandle(c.model);
        ASSERT_EQ(m->m_submodel.Count(), 1u);
        auto* geoset = static_cast<CIGrGeoset*>(IGrModelGetSubmodelGeometry(m, 0));
        EXPECT_EQ(IGrGeosetGetVertexCount(geoset), c.vertices);
        GrModelClose(c.model);
    }
    HandleClose(HandleRecOf(material));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GrBuildDisc(&centre, 1, 6, 1, nullptr), "materialPtr");
}
