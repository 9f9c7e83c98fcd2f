/*
 * Turns a few parameters or one colour into finished graphics handles. The shape builders fill an
 * array of vertices and a list of 16-bit indices and hand both to MakeGeoset; the model builders
 * pass such a geoset to ModelOf, which pairs it with a material and closes the builder's own
 * reference. The colour builders start from GrBuildColorBlock, which picks the compressed format
 * from the alpha, and use its one block for all texture levels. No state is kept between calls.
 */
#include "Engine/Gr/GrBuild.h"

#include <cmath>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTex2d.h"

namespace {

// The array goes to GrGeosetCreate as raw memory, so the field order and the 32 bytes (eight
// floats) must agree with GR_BUILD_FVF.
struct BuildVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(BuildVertex) == 32);

// 2 pi in single precision.
constexpr float TWO_PI = 6.2831855f;

HGrGeoset MakeGeoset(const BuildVertex* vertices, uint32_t vertexCount, const uint16_t* indices,
                     uint32_t indexCount) {
    HGrGeoset geoset = GrGeosetCreate(vertexCount, GR_BUILD_FVF, vertices, indexCount, indices, 0);
    ASSERTMSG(geoset, "geoset");
    return geoset;
}

// The angles of a circle of n segments, accumulated in single precision.
void WalkCircle(uint32_t n, float* cosines, float* sines) {
    // Both arrays need n + 1 entries, since the loop includes k = n. The rounding of step adds up
    // in theta, so the last entry is close to cos and sin of a full turn but need not equal the
    // first.
    const float step  = TWO_PI / float(n);
    float       theta = 0;
    for (uint32_t k = 0; k <= n; ++k) {
        cosines[k] = std::cos(theta);
        sines[k]   = std::sin(theta);
        theta += step;
    }
}

}  // namespace

// ---- Shapes -----------------------------------------------------------------------------------

HGrGeoset GrBuildBox(const Vec3* minPoint, const Vec3* maxPoint) {
    const Vec3 &lo = *minPoint, &hi = *maxPoint;
    ASSERTMSG(hi.x >= lo.x, "maxPoint.x >= minPoint.x");
    ASSERTMSG(hi.y >= lo.y, "maxPoint.y >= minPoint.y");
    ASSERTMSG(hi.z >= lo.z, "maxPoint.z >= minPoint.z");
    const float x0 = lo.x, y0 = lo.y, z0 = lo.z, x1 = hi.x, y1 = hi.y, z1 = hi.z;
    const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    // The texture wraps round the sides as round a cylinder: u once round, v
    // from 0.25 at the bottom to 0.75 at the top, each cap a fan round its centre.
    const BuildVertex v[26] = {
        {cx, cy, z0, 0, 0, -1, 0, 0},         {x0, y0, z0, 0, 0, -1, 0, 0.25f},
        {x1, y0, z0, 0, 0, -1, 0.25f, 0.25f}, {x1, y1, z0, 0, 0, -1, 0.5f, 0.25f},
        {x0, y1, z0, 0, 0, -1, 0.75f, 0.25f}, {cx, cy, z1, 0, 0, 1, 0, 1},
        {x0, y0, z1, 0, 0, 1, 0, 0.75f},      {x1, y0, z1, 0, 0, 1, 0.25f, 0.75f},
        {x1, y1, z1, 0, 0, 1, 0.5f, 0.75f},   {x0, y1, z1, 0, 0, 1, 0.75f, 0.75f},
        {x0, y0, z0, 0, -1, 0, 0, 0.25f},     {x1, y0, z0, 0, -1, 0, 0.25f, 0.25f},
        {x0, y0, z1, 0, -1, 0, 0, 0.75f},     {x1, y0, z1, 0, -1, 0, 0.25f, 0.75f},
        {x1, y0, z0, 1, 0, 0, 0.25f, 0.25f},  {x1, y1, z0, 1, 0, 0, 0.5f, 0.25f},
        {x1, y0, z1, 1, 0, 0, 0.25f, 0.75f},  {x1, y1, z1, 1, 0, 0, 0.5f, 0.75f},
        {x1, y1, z0, 0, 1, 0, 0.5f, 0.25f},   {x0, y1, z0, 0, 1, 0, 0.75f, 0.25f},
        {x1, y1, z1, 0, 1, 0, 0.5f, 0.75f},   {x0, y1, z1, 0, 1, 0, 0.75f, 0.75f},
        {x0, y1, z0, -1, 0, 0, 0.75f, 0.25f}, {x0, y0, z0, -1, 0, 0, 1, 0.25f},
        {x0, y1, z1, -1, 0, 0, 0.75f, 0.75f}, {x0, y0, z1, -1, 0, 0, 1, 0.75f},
    };
    // The first 24 indices are the two cap fans, four triangles each round vertices 0 and 5. The
    // other 24 are the sides, two triangles for each group of four vertices from 10 on. Corners
    // are repeated per face because each face needs its own normal, and the last side ends at u =
    // 1 where the first begins at u = 0.
    static const uint16_t indices[48] = {0,  2,  1,  0,  3,  2,  0,  4,  3,  0,  1,  4,  5,  6,  7,  5,
                                         7,  8,  5,  8,  9,  5,  9,  6,  10, 11, 12, 12, 11, 13, 14, 15,
                                         16, 16, 15, 17, 18, 19, 20, 20, 19, 21, 22, 23, 24, 24, 23, 25};
    return MakeGeoset(v, 26, indices, 48);
}

HGrGeoset GrBuildCylinder(const float centre[2], float radius, const float z[2], uint32_t rings) {
    ASSERTMSG(rings >= 3, "rings >= 3");
    // At the limit there are 4 * 16382 + 6 = 65534 vertices and the highest index is 65533; one
    // ring more would need index 65537, which no longer fits.
    ASSERTMSG(rings <= 16382, "rings <= 16382");  // 16-bit indices
    const uint32_t n = rings;
    const float    cx = centre[0], cy = centre[1], r = radius, z0 = z[0], z1 = z[1];
    // The angle from the middle of the axis up to the rim, as a fraction of pi. With half the
    // height equal to the radius it is 0.25, so the sides run from v = 0.25 to 0.75 and the caps
    // take the rest up to 0 and 1.
    const float    alpha = std::atan2(std::fabs(z1 - z0) * 0.5f, r) / 3.1415927f;
    const float    vTop = 0.5f + alpha, vBottom = 0.5f - alpha;

    TArray<float> cosines, sines;
    cosines.SetCount(n + 1);
    sines.SetCount(n + 1);
    WalkCircle(n, cosines.Ptr(), sines.Ptr());
    // The seam repeats the first angle exactly.
    cosines[n] = 1;
    sines[n]   = 0;

    TArray<BuildVertex> v;
    // The top cap takes vertices 0 to n + 1, the bottom cap n + 2 to 2n + 3, each a centre and n +
    // 1 rim points. The sides follow from 2n + 4 as n + 1 pairs of top and bottom.
    v.SetCount(4 * n + 6);
    v[0]     = {cx, cy, z1, 0, 0, 1, 0.5f, 1};
    v[n + 2] = {cx, cy, z0, 0, 0, -1, 0.5f, 0};
    for (uint32_t i = 0; i <= n; ++i) {
        float u = float(i) / float(n);
        float x = cx + r * cosines[i], y = cy + r * sines[i];
        v[1 + i]             = {x, y, z1, 0, 0, 1, u, vTop};
        v[n + 3 + i]         = {x, y, z0, 0, 0, -1, u, vBottom};
        v[2 * n + 4 + 2 * i] = {x, y, z1, cosines[i], sines[i], 0, u, vTop};
        v[2 * n + 5 + 2 * i] = {x, y, z0, cosines[i], sines[i], 0, u, vBottom};
    }
    TArray<uint16_t> idx;
    idx.SetCount(12 * n);
    uint16_t* out = idx.Ptr();
    for (uint32_t k = 0; k < n; ++k) {
        // The side's top vertex at angle k; a + 1 lies below it, and a + 2 and a + 3 are the same
        // pair at the next angle. The bottom cap's triangle names its rim points in reverse so
        // that it faces down.
        const uint32_t a       = 2 * n + 4 + 2 * k;
        const uint32_t tri[12] = {0, k + 1, k + 2, n + 2, n + 4 + k, n + 3 + k, a, a + 1, a + 2, a + 2, a + 1, a + 3};
        for (uint32_t t : tri)
            *out++ = uint16_t(t);
    }
    return MakeGeoset(v.Ptr(), v.Count(), idx.Ptr(), idx.Count());
}

HGrGeoset IGrBuildDiscGeoset(const Vec3* centre, float radius, uint32_t rings, int textureMode) {
    ASSERTMSG(rings >= 3, "rings >= 3");
    // The highest index equals the ring count, as the n + 1 vertices are the centre and n rim
    // points.
    ASSERTMSG(rings <= 65534, "rings <= 65534");  // 16-bit indices
    const uint32_t n    = rings;
    const bool     unit = textureMode == GR_BUILD_TEXTURE_UNIT_SQUARE;
    TArray<float>  cosines, sines;
    cosines.SetCount(n + 1);
    sines.SetCount(n + 1);
    WalkCircle(n, cosines.Ptr(), sines.Ptr());

    TArray<BuildVertex> v;
    v.SetCount(n + 1);
    v[0] = {centre->x, centre->y, centre->z, 0, 0, -1, unit ? 0.5f : 0, unit ? 0.5f : 0};
    for (uint32_t k = 0; k < n; ++k) {
        float c = cosines[k], s = sines[k];
        // In the unit-square mode v runs against y: angle 0 maps to (1, 0.5) and a quarter turn to
        // (0.5, 0).
        v[k + 1] = {centre->x + radius * c, centre->y + radius * s, centre->z, 0, 0, -1,
                    unit ? 0.5f + 0.5f * c : c, unit ? 0.5f - 0.5f * s : s};
    }
    TArray<uint16_t> idx;
    idx.SetCount(3 * n);
    for (uint32_t k = 0; k < n; ++k) {
        idx[3 * k]     = 0;
        // The modulo closes the fan on the first rim vertex: for n = 4 the last triangle is 0, 1,
        // 4. No seam vertex is needed as the coordinates meet again after a full turn, unlike the
        // cylinder's u. Naming the later angle first turns the face to -z.
        idx[3 * k + 1] = uint16_t((k + 1) % n + 1);
        idx[3 * k + 2] = uint16_t(k + 1);
    }
    return MakeGeoset(v.Ptr(), v.Count(), idx.Ptr(), idx.Count());
}

HGrGeoset GrBuildQuadGeoset(const Rect* rect, float z, int textureMode) {
    // Pairs in the order of the corners below: (x0, y0), (x0, y1), (x1, y0), (x1, y1). Here v is 1
    // at y0 and 0 at y1, while unitCoords grows with y.
    static const float unitSquare[8] = {0, 1, 0, 0, 1, 1, 1, 0};
    static const float unitCoords[8] = {-1, -1, -1, 1, 1, -1, 1, 1};
    static const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    const float* uv = textureMode == GR_BUILD_TEXTURE_UNIT_SQUARE ? unitSquare : unitCoords;
    const float  x[4] = {rect->x0, rect->x0, rect->x1, rect->x1};
    const float  y[4] = {rect->y0, rect->y1, rect->y0, rect->y1};
    BuildVertex  v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = {x[i], y[i], z, 0, 0, -1, uv[2 * i], uv[2 * i + 1]};
    return MakeGeoset(v, 4, indices, 6);
}

// ---- Shapes as models ---------------------------------------------------------------------------

namespace {

// The model takes its own reference to the geoset.
HGrModel ModelOf(HGrGeoset geoset, HGrMaterial material) {
    HGrGeometry geometry = GrGeometryOf(geoset);
    HGrModel    model    = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    // Gives up the reference from the geoset's creation, so the geoset must not be used through
    // this handle afterwards. The material's handle is left to the caller.
    HandleClose(HandleRecOf(geoset));
    return model;
}

}  // namespace

HGrModel GrBuildCylinderModel(const float centre[2], float radius, const float z[2], uint32_t rings,
                              HGrMaterial material) {
    return ModelOf(GrBuildCylinder(centre, radius, z, rings), material);
}

HGrModel GrBuildDisc(const Vec3* centre, float radius, uint32_t rings, int textureMode, HGrMaterial material) {
    ASSERTMSG(rings >= 3, "rings >= 3");
    ASSERTMSG(material && IGrMaterialFromHandle(material), "materialPtr");
    return ModelOf(IGrBuildDiscGeoset(centre, radius, rings, textureMode), material);
}

HGrModel GrBuildQuad(const Rect* rect, float z, int textureMode, HGrMaterial material) {
    return ModelOf(GrBuildQuadGeoset(rect, z, textureMode), material);
}

// ---- Colour textures and materials --------------------------------------------------------------

EGrFormat GrBuildColorBlock(ColorArgb color, uint8_t block[16]) {
    uint32_t alpha = color >> 24;
    if (alpha == 0) {
        // All ones: every texel the transparent colour of the three-colour mode.
        std::memset(block, 0xFF, 8);
        return GR_FORMAT_DXT1;
    }
    if (alpha == 255) {
        DxtSolidColorBlock(block, color, true);
        return GR_FORMAT_DXT1;
    }
    DxtSolidAlphaBlock(block, alpha);
    // A DXT5 block holds its alpha half first, so the colour half starts at byte 8.
    DxtSolidColorBlock(block + 8, color, false);
    return GR_FORMAT_DXT5;
}

HGrTexture GrBuildColorTextureEx(const ColorArgb* color, uint32_t textureFlags) {
    uint8_t   block[16];
    EGrFormat format    = GrBuildColorBlock(*color, block);
    uint8_t*  levels[3] = {block, block, block};  // one block covers every level of 4 x 4
    return GrTextureCreate(levels, format, Coord2u{4, 4}, 3, textureFlags);
}

HGrTexture GrBuildColorTexture(const ColorArgb* color) {
    return GrBuildColorTextureEx(color, 0);
}

HGrTextureCube GrBuildColorTextureCube(const ColorArgb* color, uint32_t textureFlags) {
    uint8_t      block[16];
    EGrFormat    format    = GrBuildColorBlock(*color, block);
    uint8_t*     levels[3] = {block, block, block};
    ImgCubeBlock faces;
    // All the faces point at the same level list, so the cube has one colour in every direction.
    for (ImgBits& face : faces.faces)
        face = levels;
    const Coord2u dims{4, 4};
    return GrTextureCubeCreate(&faces, format, &dims, 3, textureFlags);
}

HGrMaterial GrBuildColorMaterial(const ColorArgb* color, uint32_t materialFlags, uint32_t textureFlags) {
    HGrTexture     texture = GrBuildColorTextureEx(color, textureFlags);
    const uint32_t op      = (*color >> 24) == 255 ? GR_TEXOP_LOAD : 7;
    HGrMaterial    material =
        GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, materialFlags, GR_SORT_DEFAULT);
    // Must follow the material's creation, which still needs the handle. The caller then has just
    // the material to close.
    HandleClose(HandleRecOf(texture));
    return material;
}

HGrMaterial GrBuildColorMaterialDefault(const ColorArgb* color) {
    return GrBuildColorMaterial(color, 0, 0);
}
