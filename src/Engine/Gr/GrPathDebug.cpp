/*
 * Turns a path debug shape into a drawable model: walls become upright quads batched into geosets,
 * obstacles become cylinders, and each geoset is paired with one shared colour material.
 * Installing an altitude function registers Build and Recolor with the path code; Build reads the
 * stored function, while direct callers of GrPathDebugBuild pass their own.
 */
#include "Engine/Gr/GrPathDebug.h"

#include <cstring>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr uint32_t kWallFvf         = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1);
constexpr float    kWallHalfHeight  = 100;
constexpr float    kReferenceZ      = 10;
constexpr uint32_t kMaxGeosetIndices = 60000;
constexpr uint32_t kCylinderRings   = 16;

// Field order and size must match kWallFvf, because the array goes to GrGeosetCreate as raw
// vertices: 12 bytes of position, 4 of colour, 8 of texture coordinates.
struct WallVertex {
    float     x, y, z;
    ColorArgb color;
    float     u, v;
};
static_assert(sizeof(WallVertex) == 24);

GrPathAltitude g_altitude = nullptr;

// Without an altitude function the ground is 0, so walls then span z -100 to 100.
float Altitude(GrPathAltitude altitude, float x, float y) {
    if (!altitude)
        return 0;
    const PathPoint p = {{x, y}, 0, nullptr};
    return altitude(p, kReferenceZ);
}

HGrModel Build(const PathDebugShape& shape, uint32_t color) {
    return GrPathDebugBuild(shape, color, g_altitude);
}

// A colour model's one material: seen from both sides, since the walls are
// single quads facing either way.
HGrMaterial WallMaterial(uint32_t color) {
    const ColorArgb c = color;
    return GrBuildColorMaterial(&c, GR_MATERIAL_DISABLE_CULLING, 0);
}

// Swaps the material and leaves the geometry alone; the model must not be queued at the time.
void Recolor(HGrModel model, uint32_t color) {
    HGrMaterial material = WallMaterial(color);
    GrModelSetMaterial(model, material);
    HandleClose(HandleRecOf(material));
}

const PathDebugModelOps kOps = {Build, Recolor};

}  // namespace

void GrPathDebugInstall(GrPathAltitude altitude) {
    g_altitude = altitude;
    // A null altitude also withdraws the operations.
    PathSetDebugModelOps(altitude ? &kOps : nullptr);
}

HGrModel GrPathDebugBuild(const PathDebugShape& shape, uint32_t color, GrPathAltitude altitude) {
    TArray<HGrGeoset>   geosets;
    TArray<WallVertex>  vertices;
    TArray<uint16_t>    indices;
    // Emptying both arrays makes the next quad's indices start at 0 again; with nothing pending no
    // geoset is made.
    auto close = [&] {
        if (!indices.Count())
            return;
        geosets.Add(GrGeosetCreate(vertices.Count(), kWallFvf, vertices.Ptr(), indices.Count(), indices.Ptr(), 0));
        vertices.SetCount(0);
        indices.SetCount(0);
    };
    // Points are taken in pairs, one wall each; an odd last point is ignored.
    for (uint32_t i = 0; i + 1 < shape.wallPointCount; i += 2) {
        const Vec2  a = shape.walls[i], b = shape.walls[i + 1];
        const float za = Altitude(altitude, a.x, a.y), zb = Altitude(altitude, b.x, b.y);
        const auto  first = uint16_t(vertices.Count());
        vertices.Add({a.x, a.y, za + kWallHalfHeight, 0xFFFFFFFF, 0, 0});
        vertices.Add({b.x, b.y, zb + kWallHalfHeight, 0xFFFFFFFF, 1, 0});
        vertices.Add({a.x, a.y, za - kWallHalfHeight, 0xFFFFFFFF, 0, 1});
        vertices.Add({b.x, b.y, zb - kWallHalfHeight, 0xFFFFFFFF, 1, 1});
        const uint16_t quad[6] = {first, uint16_t(first + 1), uint16_t(first + 2),
                                  uint16_t(first + 2), uint16_t(first + 1), uint16_t(first + 3)};
        indices.Add(quad, 6);
        // Keeps indices within 16 bits: the batch closes at 10001 quads, which is 60006 indices
        // but only 40004 vertices.
        if (indices.Count() > kMaxGeosetIndices)
            close();
    }
    close();
    // An obstacle that reaches several cells is listed, and drawn, once per cell.
    for (uint32_t i = 0; i < shape.obstacleCount; ++i) {
        const PathObstacle& o      = shape.obstacles[i];
        const float         centre[2] = {o.x, o.y};
        const float         ground = Altitude(altitude, o.x, o.y);
        const float         z[2]   = {ground - kWallHalfHeight, ground};
        geosets.Add(GrBuildCylinder(centre, o.radius, z, kCylinderRings));
    }
    // An empty shape gives null, so callers must expect no model.
    if (!geosets.Count())
        return nullptr;

    HGrMaterial        material = WallMaterial(color);
    TArray<HGrGeometry> geometry;
    TArray<HGrMaterial> materials;
    for (HGrGeoset g : geosets) {
        geometry.Add(GrGeometryOf(g));
        materials.Add(material);
    }
    HGrModel model = GrModelCreate(geometry.Count(), geometry.Ptr(), materials.Ptr(), nullptr, nullptr);
    GrTransPush(GR_TRANSFORM_WORLD);
    // Vertices are already in world coordinates, so the model gets identity; push and pop preserve
    // the caller's world transform.
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
    for (HGrGeoset g : geosets)
        HandleClose(HandleRecOf(g));
    HandleClose(HandleRecOf(material));
    return model;
}
