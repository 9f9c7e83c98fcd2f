/*
 * Builds the overlay model of a CModel for one of ten types. MdlEffectModelBuild sorts them into
 * three families: geosets made from side data, per-vertex views of the model's own geosets, and
 * simple shapes. The first two are cached in the geometry record and made once; the shapes are
 * built anew for each build. Geosets with their materials and colours are gathered in a Parts,
 * which turns them into one graphics model. A build needs m_grEffectModel to be null, so
 * ModelSetEffectModel and ModelRebuildEffectModel close the old one first, while the type stays in
 * m_effectModelType for later rebuilds.
 */
#include "Engine/Model/MdlEffectModel.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrVec.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelExpandInternal.h"
#include "Engine/Model/ModelSide.h"

// What the overlays of a geometry record are made of, made on first use and
// kept with the record.
struct MdlEffectCache {
    bool                   sideMade = false;  // planes and paths read from the side data
    std::vector<HGrGeoset> volumes;           // per plane group with faces
    // Runs in step with volumes: entry i colours volume i, so both are pushed together or not at
    // all.
    std::vector<ColorArgb> volumeColors;
    HGrGeoset              walls[2]{};        // tall, short
    HGrGeoset              flat[3]{};         // wide strips, narrow strips, node squares
    bool                   normalsMade = false, boneCountsMade = false;
    std::vector<HGrGeoset> normals, boneCounts;  // per geoset, null where it has no positions

    // Not copyable, since the destructor closes the handles and a copy would close them a second
    // time.
    MdlEffectCache() = default;
    MdlEffectCache(const MdlEffectCache&)            = delete;
    MdlEffectCache& operator=(const MdlEffectCache&) = delete;
    ~MdlEffectCache() {
        for (std::vector<HGrGeoset>* list : {&volumes, &normals, &boneCounts})
            for (HGrGeoset g : *list)
                HandleCloseOpt(HandleRecOf(g));
        for (HGrGeoset g : walls)
            HandleCloseOpt(HandleRecOf(g));
        for (HGrGeoset g : flat)
            HandleCloseOpt(HandleRecOf(g));
    }
};

namespace {

constexpr uint32_t EFFECT_TAG        = 0xD0000000;
constexpr uint32_t CYLINDER_SEGMENTS = 30;
// The highest 16-bit index is 65535, so exactly 65536 vertices can still be addressed.
constexpr uint32_t MAX_VERTICES      = 65536;  // 16-bit indices

// The parts of an effect model in submodel order; what it made itself it closes.
struct Parts {
    // The first three lists run in step: entry i of each describes submodel i.
    std::vector<HGrGeometry> geometry;
    std::vector<HGrMaterial> materials;
    std::vector<ColorArgb>   colors;
    std::vector<HandleRec*>  own;

    Parts() = default;
    Parts(const Parts&)            = delete;
    Parts& operator=(const Parts&) = delete;
    ~Parts() {
        for (HandleRec* h : own)
            HandleCloseOpt(h);
    }
    // Pushes to all three lists so that they stay of equal length. The part is only borrowed here;
    // one made for this Parts must go through Own as well, or nothing closes it.
    template <class H>
    void Add(H part, HGrMaterial material, ColorArgb color = 0xFFFFFFFF) {
        geometry.push_back(GrGeometryOf(part));
        materials.push_back(material);
        colors.push_back(color);
    }
    // Hands the handle back so that the call can be nested in Add. The handle is closed when the
    // Parts goes out of scope, which must be after Create has used it.
    template <class H>
    H Own(H handle) {
        if (handle)
            own.push_back(HandleRecOf(handle));
        return handle;
    }
    HGrModel Create() const {
        return geometry.empty() ? nullptr
                                : GrModelCreate(uint32_t(geometry.size()), geometry.data(), materials.data(), nullptr,
                                                colors.data());
    }
};

// ---- Side data ---------------------------------------------------------------------------

const char16_t* FileName(const CModel* m) {
    return m->m_skel->m_name.c_str();
}

// flags and counts have an entry per plane group. The planes of the groups lie one after the other
// in planes, counts[g] of them for group g.
struct SideData {
    TArray<uint32_t>        flags, counts;
    TArray<ModelPlane>      planes;
    TArray<ModelPathRecord> records;
};

bool ReadSide(const CModel* m, SideData* out) {
    std::vector<uint8_t> file;
    if (!ModelOpenCollisionFile(FileName(m), &file, nullptr))
        return false;
    ModelReadPlanes(file, &out->flags, &out->counts, &out->planes);
    ModelReadFileInfo(&file, nullptr, nullptr, &out->records, nullptr);
    return true;
}

MdlEffectCache& CacheOf(ModelGeomRecord* g) {
    if (!g->m_effectCache)
        g->m_effectCache = std::make_shared<MdlEffectCache>();
    return *g->m_effectCache;
}

// ---- Plane volumes -------------------------------------------------------------------------

float Dot(const ModelPlane& p, const Vec3& x) {
    // The signed distance from the plane if the normal has unit length; positive values lie on the
    // side that Clip cuts away.
    return p.nx * x.x + p.ny * x.y + p.nz * x.z + p.d;
}

// The vector must not be zero, as its length is divided by. MakePaths tests for that beforehand,
// and VolumeGeoset picks a helper axis that is not parallel to the normal.
Vec3 Normalise(const Vec3& v) {
    return GrVecScale(v, 1 / std::sqrt(GrVecDot(v, v)));
}

// Keeps the part of the polygon where n . x + d <= 0.
void Clip(std::vector<Vec3>* polygon, const ModelPlane& plane) {
    const std::vector<Vec3>& in = *polygon;
    std::vector<float>       s(in.size());
    bool                     inside = false, outside = false;
    for (size_t i = 0; i < in.size(); ++i) {
        // The sign is turned round, so positive means kept. Corners within 1e-8 of the plane count
        // as neither inside nor outside.
        s[i] = -Dot(plane, in[i]);
        inside |= s[i] > 1e-8f;
        outside |= s[i] < -1e-8f;
    }
    // Nothing sticks out, so the polygon stays as it is. This also holds for one that lies in the
    // plane itself.
    if (!outside)
        return;
    std::vector<Vec3> out;
    // With no corner truly inside, the polygon becomes empty even if an edge touches the plane;
    // the caller sees that by its size.
    if (inside) {
        for (size_t i = 0; i < in.size(); ++i) {
            size_t     j    = (i + 1) % in.size();
            const bool onI  = std::fabs(s[i]) <= 1e-8f;
            const bool onJ  = std::fabs(s[j]) <= 1e-8f;
            if (s[i] > 1e-8f || onI)
                out.push_back(in[i]);
            // The edge crosses the plane between its ends, so the crossing point is added. With
            // s[i] = 3 and s[j] = -1 it lies 3 / 4 of the way from i to j. Corners on the plane
            // are excluded because they are already added as corners.
            if (!onI && !onJ && (s[i] > 0) != (s[j] > 0))
                out.push_back(GrVecAdd(in[i], GrVecScale(GrVecSub(in[j], in[i]), s[i] / (s[i] - s[j]))));
        }
    }
    // in refers to *polygon, so the result is gathered apart and swapped in only when the loop has
    // finished reading.
    polygon->swap(out);
}

// The first match wins, so the order of the tests matters. 5 has bit 0x1 and gives 0x6000FF00; 12
// must be tested ahead of bit 0x4, which it also contains, and gives 0x60CF6060. No flags give
// opaque black, while flags without a match give black with alpha 0x60.
ColorArgb VolumeColor(uint32_t f) {
    ColorArgb c = 0xFF000000;
    if (!f)
        return c;
    c = 0x60000000;
    if (f & 0x1)
        return c | 0x00FF00;
    if (f & 0x2)
        return c | 0x0000FF;
    if (f == 12)
        return c | 0xCF6060;
    if (f & 0x4)
        return c | 0xFFFF00;
    if (f & 0x8)
        return c | 0x00FFFF;
    return c;
}

// One geoset of every plane's face of a group: position, normal, coordinates.
HGrGeoset VolumeGeoset(const ModelPlane* planes, uint32_t n, const char16_t name[]) {
    std::vector<float>    vertices;
    std::vector<uint16_t> indices;
    for (uint32_t i = 0; i < n; ++i) {
        const ModelPlane& p = planes[i];
        const Vec3        normal{p.nx, p.ny, p.nz};
        // The point of the plane nearest the origin. Normal (0, 0, 1) with d = -5 gives (0, 0, 5),
        // and Dot is 0. Normal (0, 0, 2) gives (0, 0, 10), Dot is 15, and the plane is left out.
        // The negated comparison below also rejects NaN.
        const Vec3        p0 = GrVecScale(normal, -p.d);
        // A normal that is not of unit length puts the point off its plane.
        if (!(std::fabs(Dot(p, p0)) < 1e-2f)) {
            LogMsgW(LOG_ERROR, u"Model: '%s' has a collision plane of no unit normal: left out", name);
            continue;
        }
        // A helper axis for the cross product. Within about 18 degrees of the vertical (cosine
        // above 0.95) the x axis is taken, since the product with a nearly parallel axis would be
        // close to zero.
        const Vec3 h = std::fabs(GrVecDot(normal, Vec3{0, 0, -1})) > 0.95f ? Vec3{1, 0, 0} : Vec3{0, 0, -1};
        const Vec3 t = GrVecScale(Normalise(GrVecCross(normal, h)), 100000);
        const Vec3 b = GrVecScale(Normalise(GrVecCross(normal, Normalise(GrVecCross(normal, h)))), 100000);
        // Starts from a square reaching 100000 units each way from p0 and cuts it by the other
        // planes of the group; what remains is this plane's face. A group that does not close off
        // a face leaves it ending at the square's edge.
        std::vector<Vec3> polygon = {GrVecSub(GrVecAdd(p0, t), b), GrVecAdd(GrVecAdd(p0, t), b),
                                     GrVecAdd(GrVecSub(p0, t), b), GrVecSub(GrVecSub(p0, t), b)};
        for (uint32_t k = 0; k < n && polygon.size() >= 3; ++k)
            if (k != i)
                Clip(&polygon, planes[k]);
        // A face that was cut away or no longer fits the 16-bit indices is skipped whole. The loop
        // goes on, as a later face with fewer corners may still fit.
        if (polygon.size() < 3 || vertices.size() / 8 + polygon.size() > MAX_VERTICES)
            continue;
        const uint16_t first = uint16_t(vertices.size() / 8);
        for (const Vec3& v : polygon)
            vertices.insert(vertices.end(), {v.x, v.y, v.z, normal.x, normal.y, normal.z, 0, 0});
        // A fan from the first corner, which suffices because a clipped square stays convex. Five
        // corners give the triangles 0 1 2, 0 2 3 and 0 3 4.
        for (size_t k = 1; k + 1 < polygon.size(); ++k)
            indices.insert(indices.end(), {first, uint16_t(first + k), uint16_t(first + k + 1)});
    }
    if (indices.empty())
        return nullptr;
    return GrGeosetCreate(uint32_t(vertices.size() / 8), GR_BUILD_FVF, vertices.data(), uint32_t(indices.size()),
                          indices.data(), 0);
}

void MakeVolumes(const CModel* m, const SideData& side, MdlEffectCache* c) {
    uint32_t first = 0;
    for (uint32_t g = 0; g < side.flags.Count(); ++g) {
        const uint32_t n = side.counts[g];
        if (HGrGeoset geoset = VolumeGeoset(side.planes.Ptr() + first, n, FileName(m))) {
            c->volumes.push_back(geoset);
            c->volumeColors.push_back(VolumeColor(side.flags[g]));
        }
        // Moves on even when the group gave no geoset, or the groups after it would read the wrong
        // planes. With counts of 6 and 4, the second group starts at plane 6.
        first += n;
    }
}

// ---- Paths ---------------------------------------------------------------------------------

struct Mesh {
    std::vector<Vec3>     vertices;
    std::vector<uint16_t> indices;

    // Four corners as two triangles of the given pattern.
    void Quad(const Vec3 (&c)[4], bool strip) {
        // A quad that would pass the limit is dropped whole, so the indices never point to missing
        // corners.
        if (vertices.size() + 4 > MAX_VERTICES)
            return;
        const uint16_t a = uint16_t(vertices.size());
        vertices.insert(vertices.end(), std::begin(c), std::end(c));
        // The corner order must suit the pattern. A strip has its corners in zigzag and uses 0 1 2
        // and 1 2 3; otherwise they run round the edge and 0 1 2 and 0 2 3 are used. With the
        // wrong one, the triangles overlap and leave a gap.
        if (strip)
            indices.insert(indices.end(), {a, uint16_t(a + 1), uint16_t(a + 2), uint16_t(a + 1), uint16_t(a + 2),
                                           uint16_t(a + 3)});
        else
            indices.insert(indices.end(), {a, uint16_t(a + 1), uint16_t(a + 2), a, uint16_t(a + 2), uint16_t(a + 3)});
    }
    HGrGeoset Make() const {
        return indices.empty() ? nullptr
                               : GrGeosetCreate(uint32_t(vertices.size()), GR_FVF_POSITION, vertices.data(),
                                                uint32_t(indices.size()), indices.data(), 0);
    }
};

// Nodes and the segments of the polylines, each ending at a record with the
// end flag. A list that runs out before its end flag stops there.
template <class Node, class Segment>
void WalkPaths(const TArray<ModelPathRecord>& r, const char16_t name[], Node node, Segment segment) {
    // For a polyline A, B, C with the end flag on C, this calls segment(A, B), steps by one, calls
    // segment(B, C) and steps by two, past C. An end record is thus never the start of a segment,
    // and the next polyline is not joined to this one.
    for (uint32_t i = 0; i < r.Count();) {
        if (r[i].flags & MODEL_FLAG_COLLISION_NODE) {
            node(r[i]);
            ++i;
            continue;
        }
        // Also taken when a polyline begins with an end record, that is, has a single point. What
        // was handed out up to here stays in the meshes.
        if (i + 1 >= r.Count() || (r[i].flags & MODEL_FLAG_COLLISION_END)) {
            LogMsgW(LOG_ERROR, u"Model: '%s' has a path that runs past its last record", name);
            return;
        }
        segment(r[i], r[i + 1]);
        i += (r[i + 1].flags & MODEL_FLAG_COLLISION_END) ? 2 : 1;
    }
}

Vec3 At(const ModelPathRecord& r, float dz = 0) {
    return {r.x, r.y, r.z + dz};
}

// The walls (tall for kind 0, short otherwise) and the flat strips (wide for
// kind 0, narrow otherwise) of every segment, and a square per node.
void MakePaths(const CModel* m, const SideData& side, MdlEffectCache* c) {
    Mesh tall, low, wide, narrow, nodes;
    WalkPaths(
        side.records, FileName(m),
        [&](const ModelPathRecord& n) {
            // A level square 40 units wide around the node, with corners running round the edge as
            // Quad expects without strip.
            const Vec3 q[4] = {{n.x - 20, n.y - 20, n.z}, {n.x + 20, n.y - 20, n.z}, {n.x + 20, n.y + 20, n.z},
                               {n.x - 20, n.y + 20, n.z}};
            nodes.Quad(q, false);
        },
        [&](const ModelPathRecord& a, const ModelPathRecord& b) {
            // Up is towards negative z here. For a kind 0 segment at z = 0 the wall runs from -100
            // to 100, for another kind from -25 to 0. The kind is that of the segment's first
            // record.
            const float up = a.kind ? 25.0f : 100.0f, down = a.kind ? 0.0f : 100.0f;
            const Vec3  wall[4] = {At(a, -up), At(a, down), At(b, down), At(b, -up)};
            (a.kind ? low : tall).Quad(wall, false);
            // The height difference is left out, so the strip's width is measured level. A
            // vertical segment still gets its wall, but no strip.
            Vec3 d = {b.x - a.x, b.y - a.y, 0};
            if (!(GrVecDot(d, d) > 0))
                return;  // a strip has no direction across a point
            d                   = Normalise(d);
            // At right angles to the segment: direction (1, 0) gives (0, 10) for kind 0. Going
            // this far to both sides makes the strip 20 units wide, or 10 for other kinds.
            const Vec3 p        = GrVecScale(Vec3{-d.y, d.x, 0}, a.kind ? 5.0f : 10.0f);
            const Vec3 strip[4] = {GrVecSub(At(a), p), GrVecAdd(At(a), p), GrVecSub(At(b), p), GrVecAdd(At(b), p)};
            (a.kind ? narrow : wide).Quad(strip, true);
        });
    // The places in these arrays choose the materials in AddWalls and AddFlatPaths, so the order
    // here and there must agree. A mesh without indices leaves null, which both of them skip.
    c->walls[0] = tall.Make();
    c->walls[1] = low.Make();
    c->flat[0]  = wide.Make();
    c->flat[1]  = narrow.Make();
    c->flat[2]  = nodes.Make();
}

// Plane volumes, walls and flat paths, once per geometry record.
const MdlEffectCache& SideGeosets(CModel* m) {
    MdlEffectCache& c = CacheOf(m->m_geom);
    if (!c.sideMade) {
        // Set ahead of reading, so that a model whose side data can't be opened is not tried again
        // at each build.
        c.sideMade = true;
        SideData side;
        if (ReadSide(m, &side)) {
            MakeVolumes(m, side, &c);
            MakePaths(m, side, &c);
        }
    }
    return c;
}

void AddWalls(const MdlEffectCache& c, Parts* parts) {
    const MdlBuiltinMtl materials[2] = {MDL_MTL_TRANSLUCENT_RED, MDL_MTL_TRANSLUCENT_GREEN};
    for (int i = 0; i < 2; ++i)
        if (c.walls[i])
            parts->Add(c.walls[i], MdlMtlGetBuiltin(materials[i]));
}

void AddVolumes(const MdlEffectCache& c, Parts* parts) {
    for (size_t i = 0; i < c.volumes.size(); ++i)
        parts->Add(c.volumes[i], MdlMtlGetBuiltin(MDL_MTL_WHITE_VIEW), c.volumeColors[i]);
}

void AddFlatPaths(const MdlEffectCache& c, Parts* parts) {
    const MdlBuiltinMtl materials[3] = {MDL_MTL_RED, MDL_MTL_GREEN, MDL_MTL_WHITE};
    for (int i = 0; i < 3; ++i)
        if (c.flat[i])
            parts->Add(c.flat[i], MdlMtlGetBuiltin(materials[i]));
}

void AddLayers(const CModel* m, Parts* parts) {
    // The layers belong to the geometry record and are only borrowed, hence no Own.
    for (HGrGeoset layer : m->m_geom->m_collisionGeosets)
        parts->Add(layer, MdlMtlGetBuiltin(MDL_MTL_TRANSLUCENT_BLUE));
}

// ---- Geosets of the model ------------------------------------------------------------------

HGrMaterial OwnMaterial(const CModel* m, uint32_t index) {
    // A missing material set or an index past its end gives the built-in error material, so the
    // part is still added and the submodel order holds.
    const MdlMtlSet* set = m->m_mtl.opaque;
    return set && index < set->materials.size() ? set->materials[index] : MdlMtlGetBuiltin(MDL_MTL_ERROR);
}

// The model's clouds, cloths, lightnings and streaks after its geosets, as the build lists them.
void AddInstances(const CModel* m, Parts* parts) {
    // Each instance list is matched by index with the record's list it came from, which must be at
    // least as long. The material index is read from the raw entry, at byte 8 for clouds and
    // cloths and at byte 4 for lightnings and streaks.
    const ModelGeomRecord* g = m->m_geom;
    for (size_t i = 0; i < m->m_iClouds.size(); ++i)
        parts->Add(m->m_iClouds[i].cloud, OwnMaterial(m, LoadLe32(g->m_sClouds[i] + 8)));
    for (size_t i = 0; i < m->m_iCloths.size(); ++i)
        parts->Add(m->m_iCloths[i], OwnMaterial(m, LoadLe32(g->m_cloths[i] + 8)));
    for (size_t i = 0; i < m->m_iLightnings.size(); ++i)
        parts->Add(m->m_iLightnings[i], OwnMaterial(m, LoadLe32(g->m_lightnings[i] + 4)));
    for (size_t i = 0; i < m->m_iStreaks.size(); ++i)
        parts->Add(m->m_iStreaks[i], OwnMaterial(m, LoadLe32(g->m_streakGroups[i] + 4)));
}

// Copied bytewise, as the raw vertex data need not be aligned for floats.
Vec3 VectorAt(const uint8_t* vertex, uint32_t offset) {
    Vec3 v;
    std::memcpy(&v, vertex + offset, sizeof(v));
    return v;
}

// Per vertex, a line 4 units long along its normal (or straight up without
// one), its tangent and its bitangent, each a degenerate triangle, in the
// geoset's own format and groups so that it bends with the bones.
HGrGeoset NormalLines(const ModelGeoset& s) {
    // Where each direction lies in a vertex. The size of a vertex that has only the fields ahead
    // of it is its offset, so the format is masked down to those. UINT32_MAX marks a missing
    // normal.
    std::vector<uint32_t> offsets;
    offsets.push_back((s.fvf & GR_FVF_NORMAL) ? GrFvfGetVertexSize(s.fvf & 0x3) : UINT32_MAX);
    if (s.fvf & GR_FVF_TANGENT)
        offsets.push_back(GrFvfGetVertexSize(s.fvf & 0xF));
    if (s.fvf & GR_FVF_BITANGENT)
        offsets.push_back(GrFvfGetVertexSize(s.fvf & 0x1F));
    const uint32_t lines = uint32_t(offsets.size());
    // Multiplied in 64 bits so that a large count can't wrap round below the limit. With three
    // lines per vertex, up to 10922 vertices fit. On null, AddGeosetViews shows the model's own
    // geoset in its place.
    if (uint64_t(s.vertexCount) * 2 * lines > MAX_VERTICES)
        return nullptr;
    std::vector<uint8_t>  vertices(size_t(s.vertexCount) * 2 * lines * s.stride);
    std::vector<uint16_t> indices;
    uint8_t*              out = vertices.data();
    for (uint32_t v = 0; v < s.vertexCount; ++v) {
        const uint8_t* in = s.vertices + size_t(v) * s.stride;
        for (uint32_t offset : offsets) {
            const Vec3 dir = offset == UINT32_MAX ? Vec3{0, 0, -1} : VectorAt(in, offset);
            const Vec3 tip = GrVecAdd(VectorAt(in, 0), GrVecScale(dir, 4));
            // Both ends are whole copies of the vertex, so they keep its group and move with the
            // same bones. Then only the position of the second, at offset 0, is replaced by the
            // tip.
            std::memcpy(out, in, s.stride);
            std::memcpy(out + s.stride, in, s.stride);
            std::memcpy(out + s.stride, &tip, sizeof(tip));
            const uint16_t a = uint16_t((out - vertices.data()) / s.stride);
            indices.insert(indices.end(), {a, uint16_t(a + 1), uint16_t(a + 1)});
            out += 2 * s.stride;
        }
    }
    return GrGeosetCreateEx(s.vertexCount * 2 * lines, s.fvf, vertices.data(), uint32_t(indices.size()),
                            indices.data(), s.groupCount, s.groupCounts, s.transformCount, s.transforms, 0);
}

// 1 white, 2 red, 3 green, 4 blue.
ColorArgb BoneCountColor(uint32_t n) {
    // Shifts the top byte down by 8 bits per bone past the first. 1 shifts by 0 and leaves only
    // alpha, which becomes white; 2 shifts by 8 and gives 0xFFFF0000; 4 shifts by 24 and gives
    // 0xFF0000FF. The mask keeps the shift below 32, so 5 wraps round to white and 0 comes out
    // blue.
    ColorArgb c = 0xFF000000u | (0xFF000000u >> ((8 * n - 8) & 31));
    return c == 0xFF000000u ? 0xFFFFFFFFu : c;
}

HGrGeoset BoneCounts(const ModelGeoset& s) {
    constexpr uint32_t FVF = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_DIFFUSE;
    // Five words per vertex in the order of FVF: three for the position, then group and colour.
    std::vector<uint32_t> vertices(size_t(s.vertexCount) * 5);
    for (uint32_t v = 0; v < s.vertexCount; ++v) {
        const uint8_t* in    = s.vertices + size_t(v) * s.stride;
        uint32_t       group = (s.fvf & GR_FVF_GROUP) ? LoadLe32(in + 12) : 0;
        // The low byte of the group word picks the bone count. A group outside the list counts as
        // one bone and shows white.
        uint32_t       n     = (group & 0xFF) < s.groupCount ? s.groupCounts[group & 0xFF] : 1;
        std::memcpy(&vertices[5 * v], in, 12);
        vertices[5 * v + 3] = group;
        vertices[5 * v + 4] = BoneCountColor(n);
    }
    return GrGeosetCreateEx(s.vertexCount, FVF, vertices.data(), s.indexCount[0], s.indices[0], s.groupCount,
                            s.groupCounts, s.transformCount, s.transforms, 0);
}

// Types 5 and 6: a part per geoset of the model, so that the pose moves both alike.
bool AddGeosetViews(CModel* m, bool normals, Parts* parts) {
    ModelGeomRecord* g = m->m_geom;
    // Without loaded geosets there is nothing to match, and the caller leaves the effect model
    // null.
    if (g->m_geosets.empty() || !(m->m_flags & MODEL_FLAG_LOADED))
        return false;
    MdlEffectCache&         c     = CacheOf(g);
    bool&                   made  = normals ? c.normalsMade : c.boneCountsMade;
    std::vector<HGrGeoset>& views = normals ? c.normals : c.boneCounts;
    if (!made) {
        made = true;
        // Pushes one entry per geoset, null included, so that views[i] belongs to geoset i in the
        // loop below.
        for (const ModelGeoset& s : g->m_geosets)
            views.push_back((s.fvf & GR_FVF_POSITION) ? (normals ? NormalLines(s) : BoneCounts(s)) : nullptr);
    }
    for (size_t i = 0; i < g->m_geosets.size(); ++i) {
        if (views[i])
            parts->Add(views[i], MdlMtlGetBuiltin(normals ? MDL_MTL_WHITE_NEW_PASS : MDL_MTL_ERROR));
        else
            parts->Add(g->m_geosetLods[0][i], OwnMaterial(m, g->m_geosets[i].material));
    }
    AddInstances(m, parts);
    return true;
}

// ---- Shapes ----------------------------------------------------------------------------------

HGrModel Cylinder(const ModelCylinder& c) {
    float h1 = 0, h2 = c.top;
    // Heights are negated into z, as up is negative. Top 50 and bottom 10 give z from -50 to -10,
    // and a negative bottom is raised to 0. With a negative top the bottom is ignored: top -30
    // gives z from 0 to 30.
    if (c.top >= 0) {
        h1 = c.top;
        h2 = c.bottom > 0 ? c.bottom : 0;
    }
    const float     centre[2] = {0, 0}, z[2] = {-h1, -h2};
    const ColorArgb grey      = 0x80808080;
    HGrMaterial     material  = GrBuildColorMaterialDefault(&grey);
    HGrModel        model     = GrBuildCylinderModel(centre, c.radius, z, CYLINDER_SEGMENTS, material);
    HandleClose(HandleRecOf(material));
    ASSERTMSG(model, "m_grEffectModel");
    // The transform is set with the world matrix at identity; push and pop give the caller's
    // matrix back afterwards.
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
    return model;
}

// A single marker around the origin, 100 in radius and 10000 long, however many lights the model
// has. It does not show where they are.
HGrModel LightMarker() {
    const float     centre[2] = {0, 0}, z[2] = {-5000, 5000};
    const ColorArgb yellow    = 0xA8FFFF00;
    HGrMaterial     material  = GrBuildColorMaterial(&yellow, 0x100, 0);
    HGrModel        model     = GrBuildCylinderModel(centre, 100, z, CYLINDER_SEGMENTS, material);
    HandleClose(HandleRecOf(material));
    return model;
}

HGrModel SoundEvents(const ModelSkelRecord* s) {
    if (s->m_sounds.Empty())
        return nullptr;
    Parts           parts;
    const ColorArgb blue = 0xA80000FF, green = 0x7F00FF00;
    // Both materials are shared by the parts of all events and closed once, with the Parts.
    HGrMaterial     box  = parts.Own(GrBuildColorMaterial(&blue, 0x180, 0));
    HGrMaterial     zone = parts.Own(GrBuildColorMaterial(&green, 0x140, 0));
    for (const ModelSoundEvent& e : s->m_sounds) {
        const float x = e.position[0], y = e.position[1], z = e.position[2];
        const Vec3  lo{x - 5, y - 5, z - 5}, hi{x + 5, y + 5, z + 5};
        // A box of 10 units a side marks the event's position. The cylinder around it goes 50
        // units up and takes the event's volume as its radius, or 1080 if that is 0.
        parts.Add(parts.Own(GrBuildBox(&lo, &hi)), box);
        const float centre[2] = {x, y}, span[2] = {z, z - 50};
        const float radius    = e.volume != 0 ? e.volume : 1080.0f;
        parts.Add(parts.Own(GrBuildCylinder(centre, radius, span, CYLINDER_SEGMENTS)), zone);
    }
    return parts.Create();
}

// Resets the pointer that MdlEffectModelBuild asserts to be null. The type is left alone, since
// ModelRebuildEffectModel reads it after this call.
void CloseEffectModel(CModel* m) {
    if (m->m_grEffectModel)
        GrModelClose(m->m_grEffectModel);
    m->m_grEffectModel = nullptr;
    m->m_flags &= ~MODEL_FLAG_EFFECT_MODEL;
}

}  // namespace

// An effect model still in place would be overwritten without being closed, hence the assertion.
// Type 0 ends at the range check, so building it simply leaves the model without an overlay.
uint32_t MdlEffectModelBuild(CModel* m, uint32_t type) {
    ASSERTMSG(!m->m_grEffectModel, "!m_grEffectModel");
    if (type < MDL_EFFECT_PLANES || type > MDL_EFFECT_SOUNDS)
        return 0;
    HGrModel effect = nullptr;
    switch (type) {
    case MDL_EFFECT_PLANES:
    case MDL_EFFECT_COLLISION:
    case MDL_EFFECT_COLLISION_ALL:
    case MDL_EFFECT_PATHS: {
        const MdlEffectCache& c = SideGeosets(m);
        Parts                 parts;
        // The types overlap: 2 shows layers and walls, 1 the volumes, 3 all of these, and 4 only
        // the flat paths.
        if (type == MDL_EFFECT_COLLISION || type == MDL_EFFECT_COLLISION_ALL) {
            AddLayers(m, &parts);
            AddWalls(c, &parts);
        }
        if (type == MDL_EFFECT_PLANES || type == MDL_EFFECT_COLLISION_ALL)
            AddVolumes(c, &parts);
        if (type == MDL_EFFECT_PATHS)
            AddFlatPaths(c, &parts);
        ASSERTMSG(parts.geometry.size() == parts.materials.size(), "geosets.Count()==materials.Count()");
        ASSERTMSG(parts.geometry.size() == parts.colors.size(), "geosets.Count()==colors.Count()");
        effect = parts.Create();
        break;
    }
    case MDL_EFFECT_NORMALS:
    case MDL_EFFECT_BONE_COUNTS: {
        Parts parts;
        if (AddGeosetViews(m, type == MDL_EFFECT_NORMALS, &parts)) {
            effect = parts.Create();
            if (effect) {
                // Set only for these two types, whose parts match the model's submodels one to
                // one. CloseEffectModel clears it again.
                m->m_flags |= MODEL_FLAG_EFFECT_MODEL;
                // Its parts with the model's own materials read the model's texture transforms.
                ModelSetReservedTexTransforms(m, effect);
            }
        }
        break;
    }
    case MDL_EFFECT_CYLINDER_0:
    case MDL_EFFECT_CYLINDER_1:
        effect = Cylinder(m->m_skel->m_cylinders[type - MDL_EFFECT_CYLINDER_0]);
        break;
    case MDL_EFFECT_LIGHTS:
        if (!m->m_geom->m_lights.empty())
            effect = LightMarker();
        break;
    case MDL_EFFECT_SOUNDS:
        effect = SoundEvents(m->m_skel);
        break;
    default:
        break;
    }
    m->m_grEffectModel = effect;
    if (effect) {
        // The new effect model has had no pose applied yet, so the pose is marked dirty even if
        // the model itself has not changed.
        m->m_flags |= MODEL_FLAG_POSE_DIRTY;
        GrModelSetTag(effect, FileNameToId(FileName(m)) | EFFECT_TAG);
    }
    return 1;
}

uint32_t ModelRebuildEffectModel(CModel* m) {
    if (!m->m_effectModelType)
        return 0;
    CloseEffectModel(m);
    return MdlEffectModelBuild(m, m->m_effectModelType);
}

// The type is stored even if the build yields nothing, so that a later rebuild can try again.
// Passing 0 closes the overlay and builds none.
void ModelSetEffectModel(HModel model, uint32_t type) {
    CModel* m = ModelFromHandle(model);
    if (m->m_effectModelType)
        CloseEffectModel(m);
    m->m_effectModelType = type;
    MdlEffectModelBuild(m, type);
}

void ModelSetHighlight(HModel model, uint32_t code) {
    // Props re-apply their colouring to every model on each mode change.
    if (ModelFromHandle(model)->m_effectModelType != code)
        ModelSetEffectModel(model, code);
}
