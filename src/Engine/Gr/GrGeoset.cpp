/*
 * Builds triangle geometry from a caller's vertices and indices, hands it out by handle or by id,
 * and intersects it with rays. Each creation path gathers its arguments into one source record,
 * checks it, and only then takes or copies the arrays, so later code indexes them without checks.
 * Vertex bytes sit behind a shared pointer, which lets several geosets, or successive index lists
 * of one geoset, use the same block. Picks move the vertices into a frame where the ray is the z
 * axis, drop faces by outcode, and measure the rest; they share one static scratch buffer.
 */
#include "Engine/Gr/GrGeoset.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrVec.h"

// ---- Objects ------------------------------------------------------------------------------

CIGrGeosetData::~CIGrGeosetData() {
    // Only the index block is freed by hand; the vertex bytes go when the last holder of
    // m_vertexStore lets go.
    if (m_index)
        MemFree(m_index);
}

CIGrGeoset::CIGrGeoset() : CIGrIdObject(DDI_ID_GEOSET) {}

CIGrGeoset::~CIGrGeoset() {
    delete m_data;
}

namespace {

// What creation reads of the caller's geometry, before anything is kept.
struct GeosetSource {
    // Count of whole vertices, not bytes; the size of one follows from vertexFvf.
    uint32_t        vertexCount;
    uint32_t        vertexFvf;
    const void*     vertices;
    uint32_t        indexCount;
    const uint16_t* indices;
    // 0 is read as one group holding all the vertices.
    uint32_t        groupCount;
    // Null gives each group one transform.
    const uint32_t* groupTransformCount;
    uint32_t        transformCount;
    // Null fills the whole list with index 0.
    const uint32_t* groupTransform;
    // The GR_GEOSET_OWN_ flags hand the caller's arrays over, to be kept on success and freed on
    // refusal.
    uint32_t        flags;
    // Set when the vertices are the owner's to share rather than to copy.
    std::shared_ptr<const uint8_t> store;
};

// Returns false in all cases, so a check can log and fail in a single return statement.
bool Refuse(const char* what, uint32_t a, uint32_t b) {
    LogMsg(LOG_ERROR, "GrGeoset: %s (%u, %u); the geometry is refused.", what, a, b);
    return false;
}

// The group word follows the three position floats, hence offset 12, and needs a format with both
// bits set. The whole 32-bit word is read, not only the low byte that selects a matrix, so a word
// such as 0x100 is group 256 here.
uint32_t VertexGroup(const uint8_t* vertex) {
    uint32_t group;
    std::memcpy(&group, vertex + 12, 4);
    return group;
}

// With a vertex count of 0 any index is refused, while an empty index list passes. Picks and
// appends rely on this check and don't repeat it.
bool IndicesBelow(const uint16_t* indices, uint32_t count, uint32_t vertexCount) {
    for (uint32_t i = 0; i < count; ++i)
        if (indices[i] >= vertexCount)
            return Refuse("an index is not below the vertex count", indices[i], vertexCount);
    return true;
}

// Everything a back end, a pick or the combiner would read past.
bool SourceIsSound(const GeosetSource& s, uint32_t groupCount) {
    // The format comes first because the vertex size and the offset of the group word in the
    // checks below mean nothing for an invalid one.
    if (!(s.vertexFvf & GR_FVF_POSITION) || !GrFvfIsValid(s.vertexFvf))
        return Refuse("the vertex format has no position or is not valid", s.vertexFvf, 0);
    if (groupCount > 1 && !(s.vertexFvf & GR_FVF_GROUP))
        return Refuse("groups without a group in the vertex format", groupCount, s.vertexFvf);
    // The product is formed in 64 bits so that a huge count can't wrap round to a small size.
    // BuildData later multiplies the same two numbers in 32 bits and leans on this bound.
    if (uint64_t(s.vertexCount) * GrFvfGetVertexSize(s.vertexFvf) > MAX_ALLOC)
        return Refuse("too many vertices", s.vertexCount, s.vertexFvf);
    if (!IndicesBelow(s.indices, s.indexCount, s.vertexCount))
        return false;
    // Group words are used as array subscripts when BuildData counts vertices per group. With a
    // single group they must all be 0.
    if (s.vertexFvf & GR_FVF_GROUP) {
        uint32_t size = GrFvfGetVertexSize(s.vertexFvf);
        auto*    v    = static_cast<const uint8_t*>(s.vertices);
        for (uint32_t i = 0; i < s.vertexCount; ++i)
            if (VertexGroup(v + size_t(i) * size) >= groupCount)
                return Refuse("a vertex's group is not below the group count", VertexGroup(v + size_t(i) * size),
                              groupCount);
    }
    uint64_t sum = 0;
    for (uint32_t g = 0; g < groupCount; ++g) {
        uint32_t n = s.groupTransformCount ? s.groupTransformCount[g] : 1;
        if (n < 1 || n > GR_GEOSET_MAX_GROUP_TRANSFORMS)
            return Refuse("a group's transform count is not 1 to 4", g, n);
        sum += n;
    }
    // The list is at least as long as the group count, so a caller who gives no transforms still
    // passes with one per group. Counts of 1, 2 and 1 add up to 4: with 4 given indices the length
    // is 4 and they fit, with 2 given it is 3 and they are refused.
    uint32_t length = groupCount > s.transformCount ? groupCount : s.transformCount;
    if (sum > length)
        return Refuse("the groups use more transform indices than are given", uint32_t(sum), length);
    if (s.groupTransform)
        for (uint32_t i = 0; i < s.transformCount; ++i)
            if (s.groupTransform[i] >= GR_GEOSET_TRANSFORM_LIMIT)
                return Refuse("a transform index is too large", i, s.groupTransform[i]);
    return true;
}

// Returns a block the geoset data will own: the caller's own when take is set, otherwise a
// duplicate. Copying nothing gives null, so an empty array without the flag leaves a null pointer
// behind.
template <class T>
T* TakeOrCopy(const T* source, uint32_t count, bool take) {
    if (take) {
        // A block that is handed over has to come from the Mem allocator, since it is measured
        // here and later released with MemFree.
        ASSERTMSG(MemSize(source) >= size_t(count) * sizeof(T), "m_alloc >= m_count");
        return const_cast<T*>(source);
    }
    if (!count)
        return nullptr;
    return static_cast<T*>(MemDup(source, size_t(count) * sizeof(T), 0, __FILE__, __LINE__));
}

// Needs m_activeVertexCount to be set already. With groups of 4, 4 and 4 vertices and 4 active,
// the starts are 0, 4 and 8, so two groups count: one that starts exactly at the active count is
// still included.
void ActiveGroups(CIGrGeosetData* d) {
    // A group is active while the groups before it hold no more vertices than
    // are active, so the first group always is.
    uint32_t start = 0, active = 0;
    for (uint32_t g = 0; g < d->m_groupVertexCount.Count() && start <= d->m_activeVertexCount; ++g) {
        start += d->m_groupVertexCount[g];
        ++active;
    }
    d->m_activeGroupCount = active;
}

// Returns null on refusal, after freeing what the flags handed over; the caller must not touch
// those arrays again in either case. A shared store is never freed here, it just loses this
// reference.
CIGrGeosetData* BuildData(const GeosetSource& s) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    ASSERTMSG(s.vertices || !s.vertexCount, "vertices");
    ASSERTMSG(s.indices || !s.indexCount, "indices");
    uint32_t groupCount = s.groupCount ? s.groupCount : 1;
    if (!SourceIsSound(s, groupCount)) {
        // What was handed over is ours either way.
        if ((s.flags & GR_GEOSET_OWN_INDICES) && s.indices)
            MemFree(const_cast<uint16_t*>(s.indices));
        if ((s.flags & GR_GEOSET_OWN_VERTICES) && s.vertices)
            MemFree(const_cast<void*>(s.vertices));
        return nullptr;
    }
    auto* d         = new CIGrGeosetData;
    d->m_vertexFvf  = s.vertexFvf;
    d->m_vertexSize = GrFvfGetVertexSize(s.vertexFvf);
    d->m_vertexCount       = s.vertexCount;
    d->m_activeVertexCount = s.vertexCount;
    d->m_indexCount        = s.indexCount;
    d->m_index    = TakeOrCopy(s.indices, s.indexCount, s.flags & GR_GEOSET_OWN_INDICES);
    // A shared store is kept as it is, without a copy, so its bytes have to stay unchanged while a
    // geoset uses them.
    if (s.store) {
        d->m_vertexStore = s.store;
        d->m_vertices    = s.store.get();
    } else if (uint8_t* bytes = TakeOrCopy(static_cast<const uint8_t*>(s.vertices), s.vertexCount * d->m_vertexSize,
                                           s.flags & GR_GEOSET_OWN_VERTICES)) {
        // The deleter makes a taken or copied block behave like a shared one: whichever data
        // object goes last returns it to the Mem allocator.
        d->m_vertexStore.reset(bytes, [](const uint8_t* p) { MemFree(const_cast<uint8_t*>(p)); });
        d->m_vertices = bytes;
    }

    // The counts are tallied from the group words, not given by the caller. The bounds and pick
    // code then walks the vertices as consecutive runs of these lengths, so vertices have to be
    // stored in group order, group 0 first.
    d->m_groupVertexCount.SetCount(groupCount);
    std::memset(d->m_groupVertexCount.Ptr(), 0, groupCount * sizeof(uint32_t));
    if (s.vertexFvf & GR_FVF_GROUP) {
        for (uint32_t i = 0; i < s.vertexCount; ++i)
            ++d->m_groupVertexCount[VertexGroup(d->m_vertices + size_t(i) * d->m_vertexSize)];
    } else {
        d->m_groupVertexCount[0] = s.vertexCount;
    }
    d->m_groupTransformCount.SetCount(groupCount);
    for (uint32_t g = 0; g < groupCount; ++g)
        d->m_groupTransformCount[g] = s.groupTransformCount ? s.groupTransformCount[g] : 1;
    uint32_t length = groupCount > s.transformCount ? groupCount : s.transformCount;
    d->m_groupTransform.SetCount(length);
    // Slots past the given indices stay 0 and so name the first transform.
    std::memset(d->m_groupTransform.Ptr(), 0, length * sizeof(uint32_t));
    if (s.groupTransform)
        std::memcpy(d->m_groupTransform.Ptr(), s.groupTransform, s.transformCount * sizeof(uint32_t));
    // The number of transforms a caller must supply is one more than the largest index in use.
    // Indices 0, 3 and 1 give 4; a list of zeros gives 1.
    d->m_transformCount = 0;
    for (uint32_t index : d->m_groupTransform)
        if (index + 1 > d->m_transformCount)
            d->m_transformCount = index + 1;
    d->m_activeGroupCount = groupCount;
    return d;
}

// Every array and count of src, with other indices (already checked); the
// vertices stay shared.
CIGrGeosetData* CopyData(const CIGrGeosetData& src, uint32_t indexCount, const uint16_t* indices,
                         bool takeIndices) {
    // Sharing m_vertexStore is what keeps the copied m_vertices pointer valid after src is
    // deleted, as happens in GrGeosetSetIndices. The active counts come over unchanged, so a
    // caller that wants others sets them afterwards.
    auto* d                  = new CIGrGeosetData;
    d->m_index               = TakeOrCopy(indices, indexCount, takeIndices);
    d->m_indexCount          = indexCount;
    d->m_activeGroupCount    = src.m_activeGroupCount;
    d->m_activeVertexCount   = src.m_activeVertexCount;
    d->m_vertexCount         = src.m_vertexCount;
    d->m_vertexFvf           = src.m_vertexFvf;
    d->m_vertexSize          = src.m_vertexSize;
    d->m_vertexStore         = src.m_vertexStore;
    d->m_vertices            = src.m_vertices;
    d->m_groupVertexCount    = src.m_groupVertexCount;
    d->m_groupTransformCount = src.m_groupTransformCount;
    d->m_groupTransform      = src.m_groupTransform;
    d->m_transformCount      = src.m_transformCount;
    return d;
}

HGrGeoset MakeHandle(CIGrGeoset* geoset) {
    return reinterpret_cast<HGrGeoset>(HandleCreate(geoset, "HGrGeoset", GR_GEOMETRY_KEY, nullptr, nullptr));
}

// Passes a refusal on: null data gives a null geoset. Otherwise the new object owns the data and
// deletes it with itself.
CIGrGeoset* MakeGeoset(CIGrGeosetData* data) {
    if (!data)
        return nullptr;
    auto* geoset   = new CIGrGeoset;
    geoset->m_data = data;
    return geoset;
}

// On false the index array has already been freed if it was handed over, so callers simply return.
bool CheckedIndices(const CIGrGeosetData& d, uint32_t indexCount, const uint16_t* indices, uint32_t flags) {
    ASSERTMSG(indices || !indexCount, "indices");
    if (IndicesBelow(indices, indexCount, d.m_vertexCount))
        return true;
    if ((flags & GR_GEOSET_OWN_INDICES) && indices)
        MemFree(const_cast<uint16_t*>(indices));
    return false;
}

}  // namespace

namespace {

CIGrGeoset* CreateObject(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices, uint32_t indexCount,
                         const uint16_t* indices, uint32_t groupCount, const uint32_t* groupTransformCount,
                         uint32_t transformCount, const uint32_t* groupTransform, uint32_t flags) {
    GeosetSource s{vertexCount, vertexFvf,           vertices,       indexCount,     indices,
                   groupCount,  groupTransformCount, transformCount, groupTransform, flags, nullptr};
    return MakeGeoset(BuildData(s));
}

}  // namespace

// Gives internal callers the object itself, with a reference added, in place of a handle.
CIGrGeoset* IGrGeosetCreate(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                            uint32_t indexCount, const uint16_t* indices, uint32_t groupCount,
                            const uint32_t* groupTransformCount, uint32_t transformCount,
                            const uint32_t* groupTransform, uint32_t flags) {
    CIGrGeoset* geoset = CreateObject(vertexCount, vertexFvf, vertices, indexCount, indices, groupCount,
                                      groupTransformCount, transformCount, groupTransform, flags);
    HandleObjectAddRef(geoset);
    return geoset;
}

HGrGeoset GrGeosetCreateEx(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                           uint32_t indexCount, const uint16_t* indices, uint32_t groupCount,
                           const uint32_t* groupTransformCount, uint32_t transformCount,
                           const uint32_t* groupTransform, uint32_t flags) {
    CIGrGeoset* geoset = CreateObject(vertexCount, vertexFvf, vertices, indexCount, indices, groupCount,
                                      groupTransformCount, transformCount, groupTransform, flags);
    return geoset ? MakeHandle(geoset) : nullptr;
}

// Handing the vertices over by flag is ruled out, because that path would give them to MemFree
// while the shared pointer still owns them. The indices may still be handed over.
HGrGeoset GrGeosetCreateShared(uint32_t vertexCount, uint32_t vertexFvf, std::shared_ptr<const uint8_t> vertices,
                               uint32_t indexCount, const uint16_t* indices, uint32_t groupCount,
                               const uint32_t* groupTransformCount, uint32_t transformCount,
                               const uint32_t* groupTransform, uint32_t flags) {
    ASSERTMSG(!(flags & GR_GEOSET_OWN_VERTICES), "!(flags & GR_GEOSET_OWN_VERTICES)");
    // Fetched before the shared pointer is moved into the source record, which leaves the
    // parameter empty.
    const uint8_t* bytes = vertices.get();
    GeosetSource   s{vertexCount,         vertexFvf,      bytes,          indexCount, indices, groupCount,
                   groupTransformCount, transformCount, groupTransform, flags,      std::move(vertices)};
    CIGrGeoset*    geoset = MakeGeoset(BuildData(s));
    return geoset ? MakeHandle(geoset) : nullptr;
}

// The plain case has one group and no transform list. BuildData makes that a list of length 1
// holding index 0, so the transform count comes out as 1.
HGrGeoset GrGeosetCreate(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                         uint32_t indexCount, const uint16_t* indices, uint32_t flags) {
    return GrGeosetCreateEx(vertexCount, vertexFvf, vertices, indexCount, indices, 1, nullptr, 0,
                            nullptr, flags);
}

CIGrGeoset* IGrGeosetFromHandle(HGrGeoset geoset) {
    return static_cast<CIGrGeoset*>(
        GrIdDerefHandle(reinterpret_cast<const HandleRec*>(geoset), GR_GEOMETRY_KEY, DDI_ID_GEOSET));
}

// Makes a second geoset over the same vertex bytes, and only the index list is new. It inherits
// the source's active vertex and group counts, even if the new indices reach further.
HGrGeoset GrGeosetCreateReindexed(HGrGeoset source, uint32_t indexCount, const uint16_t* indices,
                                  uint32_t flags) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    CIGrGeoset* src = IGrGeosetFromHandle(source);
    ASSERTMSG(src && src->m_data, "sourcePtr");
    if (!CheckedIndices(*src->m_data, indexCount, indices, flags))
        return nullptr;
    return MakeHandle(MakeGeoset(CopyData(*src->m_data, indexCount, indices, flags & GR_GEOSET_OWN_INDICES)));
}

// Replaces the indices of a live geoset by building new data and swapping it in. Both checks run
// before anything is built, so a refusal leaves the geoset as it was. Pointers fetched earlier
// from its index or group arrays end with the old data, while vertex pointers stay good because
// the store is shared.
bool GrGeosetSetIndices(HGrGeoset geoset, uint32_t indexCount, const uint16_t* indices,
                        uint32_t activeVertexCount, uint32_t flags) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    CIGrGeoset*     g   = IGrGeosetFromHandle(geoset);
    CIGrGeosetData* old = g->m_data;
    if (activeVertexCount > old->m_vertexCount) {
        Refuse("the active vertex count is beyond the vertices", activeVertexCount, old->m_vertexCount);
        if ((flags & GR_GEOSET_OWN_INDICES) && indices)
            MemFree(const_cast<uint16_t*>(indices));
        return false;
    }
    if (!CheckedIndices(*old, indexCount, indices, flags))
        return false;
    CIGrGeosetData* d      = CopyData(*old, indexCount, indices, flags & GR_GEOSET_OWN_INDICES);
    d->m_activeVertexCount = activeVertexCount;
    ActiveGroups(d);
    // The new data holds its own reference to the vertices before the old data is deleted, so the
    // bytes survive. The id is released last, so whatever that sets off already finds the new
    // indices.
    g->m_data = d;
    delete old;
    GrIdRelease(DDI_ID_GEOSET, g->m_id);
    return true;
}

// ---- Accessors -------------------------------------------------------------------------------

uint32_t IGrGeosetGetVertexCount(const CIGrGeoset* g) {
    return g->m_data->m_vertexCount;
}

uint32_t IGrGeosetGetActiveVertexCount(const CIGrGeoset* g) {
    return g->m_data->m_activeVertexCount;
}

uint32_t IGrGeosetGetIndexCount(const CIGrGeoset* g) {
    return g->m_data->m_indexCount;
}

uint32_t IGrGeosetGetVertexFvf(const CIGrGeoset* g) {
    return g->m_data->m_vertexFvf;
}

uint32_t IGrGeosetGetGroupCount(const CIGrGeoset* g) {
    return g->m_data->m_groupVertexCount.Count();
}

uint32_t IGrGeosetGetActiveGroupCount(const CIGrGeoset* g) {
    return g->m_data->m_activeGroupCount;
}

uint32_t IGrGeosetGetTransformCount(const CIGrGeoset* g) {
    return g->m_data->m_transformCount;
}

// The pointers lead into the geoset's data and hold until GrGeosetSetIndices replaces it or the
// geoset goes.
void IGrGeosetGetGroupArrays(const CIGrGeoset* g, const uint32_t** transformCounts,
                             const uint32_t** transformIndices) {
    *transformCounts  = g->m_data->m_groupTransformCount.Ptr();
    *transformIndices = g->m_data->m_groupTransform.Ptr();
}

// Writes one bound per group, so bounds needs room for the full group count, not just the active
// groups. Each group is taken as the run of vertices after the previous one, with the position at
// the start of each vertex.
void IGrGeosetGetGroupBounds(const CIGrGeoset* g, GrBound* bounds) {
    const CIGrGeosetData& d     = *g->m_data;
    uint32_t              start = 0;
    for (uint32_t group = 0; group < d.m_groupVertexCount.Count(); ++group) {
        uint32_t n = d.m_groupVertexCount[group];
        GrBoundFromPoints(&bounds[group], n, d.m_vertices + size_t(start) * d.m_vertexSize, d.m_vertexSize);
        start += n;
    }
}

void IGrGeosetGetTexCoords(const CIGrGeoset* g, uint32_t texCoord, const float** first, uint32_t* stride) {
    const CIGrGeosetData& d = *g->m_data;
    ASSERTMSG(texCoord < GR_FVF_TEXCOORD_COUNT(d.m_vertexFvf), "texCoord < texCount");
    // Masking with 0xFF leaves the fields stored ahead of the texture sets, and each set takes 8
    // bytes. For position, normal and two sets (0x305) the low byte 0x05 gives 24 bytes, so set 1
    // starts at 32.
    uint32_t offset = GrFvfGetVertexSize(d.m_vertexFvf & 0xFF) + 8 * texCoord;
    *first  = reinterpret_cast<const float*>(d.m_vertices + offset);
    *stride = d.m_vertexSize;
}

// Vertices are written from dstStart on, but indices from the start of dstIndices, so the caller
// advances that pointer itself. The returned vertex count is what to add to dstStart for the next
// geoset.
uint32_t IGrGeosetAppend(const CIGrGeoset* g, void* dstVertices, uint32_t dstStart, uint32_t dstFvf,
                         uint16_t* dstIndices) {
    const CIGrGeosetData& d = *g->m_data;
    if (d.m_vertexCount)
        ConvertFvf(dstVertices, dstStart, dstFvf, d.m_vertices, d.m_vertexFvf, d.m_vertexCount, nullptr, 0, 0);
    // Indices move by the vertices already present: index 2 with dstStart 100 becomes 102. The sum
    // is cut to 16 bits, so dstStart plus the largest index must not pass 65535.
    for (uint32_t i = 0; i < d.m_indexCount; ++i)
        dstIndices[i] = uint16_t(d.m_index[i] + dstStart);
    return d.m_vertexCount;
}

// ---- Back-end callbacks --------------------------------------------------------------------

namespace {

const CIGrGeosetData& DataOf(uint32_t id) {
    return *static_cast<CIGrGeoset*>(GrIdDeref(DDI_ID_GEOSET, id))->m_data;
}

}  // namespace

// Reports the active vertex count, whereas GrGeosetDdiGetVertices reports all the vertices. The
// index pointer ends when the indices are replaced.
void GrGeosetDdiGetIndices(uint32_t geosetId, uint32_t* indexCount, const uint16_t** indices,
                           uint32_t* vertexCount) {
    const CIGrGeosetData& d = DataOf(geosetId);
    *indexCount             = d.m_indexCount;
    *indices                = d.m_index;
    *vertexCount            = d.m_activeVertexCount;
}

void GrGeosetDdiGetVertices(uint32_t geosetId, uint32_t* vertexCount, const void** vertices, uint32_t* fvf) {
    const CIGrGeosetData& d = DataOf(geosetId);
    *vertexCount            = d.m_vertexCount;
    *vertices               = d.m_vertices;
    *fvf                    = d.m_vertexFvf;
}

// ---- Picks -----------------------------------------------------------------------------------

namespace {

// Slack for rounding in CheckTolerance, in units of depth along the ray.
constexpr float PICK_TOLERANCE = 0.1f;

// Thin is a plain ray. A cone widens by r for each unit of depth, so r = 0.1 gives a radius of 2
// at depth 20; a cylinder has radius r throughout.
enum class Shape { Thin, Cone, Cylinder };

struct PickScratch {
    TArray<Vec3>    points{1024};
    TArray<uint8_t> codes{1024};
};

// One buffer serves all picks, so a pick must not begin while another is still reading its points,
// for instance from within a hit callback.
PickScratch& Scratch() {
    static PickScratch s;
    return s;
}

// Each bit stands for a region the shape doesn't reach: left, right, below, above, behind the
// origin, beyond best. The regions are convex, so a face whose three corners share a bit lies
// wholly inside that region and can be skipped.
uint8_t Outcode(const Vec3& p, Shape shape, float r, float best) {
    uint8_t code = 0;
    // A thin ray has no width, so each point falls on one side in x and one in y, with 0 counted
    // as positive. A cone at or behind its tip is treated likewise, since r * p.z is no longer a
    // usable half-width there.
    if (shape == Shape::Thin || (shape == Shape::Cone && p.z <= 0)) {
        code |= p.x < 0 ? 0x01 : 0x02;
        code |= p.y < 0 ? 0x04 : 0x08;
        if (shape == Shape::Cone || p.z < 0)
            code |= 0x10;
    } else {
        float w = shape == Shape::Cone ? r * p.z : r;
        if (p.x < -w)
            code |= 0x01;
        if (p.x > w)
            code |= 0x02;
        if (p.y < -w)
            code |= 0x04;
        if (p.y > w)
            code |= 0x08;
        if (p.z < 0)
            code |= 0x10;
    }
    if (p.z > best)
        code |= 0x20;
    return code;
}

// Positive when (a, b, c) winds away from the viewer in the ray frame.
float Orient(float ax, float ay, float bx, float by, float cx, float cy) {
    // Twice the signed area of the projected triangle. For (0,0), (1,0), (0,1) it is 1, a back
    // face; in the reverse order it is -1, a front face.
    return (ay - by) * (cx - bx) - (ax - bx) * (cy - by);
}

// Expects a front face, for which the inner side of each edge is negative. Points on an edge count
// as inside.
bool InsideProjected(const Vec3& a, const Vec3& b, const Vec3& c, float x, float y) {
    return Orient(a.x, a.y, b.x, b.y, x, y) <= 0 && Orient(b.x, b.y, c.x, c.y, x, y) <= 0 &&
           Orient(c.x, c.y, a.x, a.y, x, y) <= 0;
}

// The depth where the axis meets the plane of a front face, from the weights of
// the corners; false for a face seen edge-on or from behind, or a miss.
bool ThinDepth(const Vec3& a, const Vec3& b, const Vec3& c, float* depth) {
    // The negated test also turns away a NaN area, and it keeps the division below from meeting
    // zero.
    float area = Orient(a.x, a.y, b.x, b.y, c.x, c.y);
    if (!(area < 0))
        return false;
    // Each weight is the area opposite its corner, and together they add up to area. Take corners
    // (-1,-1), (-1,3), (3,-1) at depths 2, 4, 6: area is -16 and the weights are -8, -4, -4, so
    // the depth is (-16 - 16 - 24) / -16 = 3.5.
    float wa = Orient(b.x, b.y, c.x, c.y, 0, 0);
    float wb = Orient(c.x, c.y, a.x, a.y, 0, 0);
    float wc = Orient(a.x, a.y, b.x, b.y, 0, 0);
    if (wa > 0 || wb > 0 || wc > 0)
        return false;
    float z = (wa * a.z + wb * b.z + wc * c.z) / area;
    if (std::isnan(z) || z < 0)
        return false;
    *depth = z;
    return true;
}

// The edge a -> a + v against the cone (slope r) or the cylinder (radius r):
// the nearest depth of its part inside, or false.
bool EdgeDepth(const Vec3& a, const Vec3& v, Shape shape, float r, float* depth) {
    float r2 = r * r;
    float A, B, C;
    // With a point of the edge written as a + t * v, its squared distance from the axis less the
    // squared radius there becomes A*t*t + B*t + C. Zero means on the surface, and below zero
    // means inside.
    if (shape == Shape::Cone) {
        A = v.x * v.x + v.y * v.y - r2 * v.z * v.z;
        B = 2 * (v.x * a.x + v.y * a.y - r2 * v.z * a.z);
        C = a.x * a.x + a.y * a.y - r2 * a.z * a.z;
    } else {
        A = v.x * v.x + v.y * v.y;
        B = 2 * (v.x * a.x + v.y * a.y);
        C = a.x * a.x + a.y * a.y - r2;
        if (A == 0) {
            // Parallel to the ray: its nearer end, when it lies within the radius.
            if (!(C <= 0))
                return false;
            *depth = v.z < 0 ? a.z + v.z : a.z;
            return true;
        }
    }
    float disc = B * B - 4 * A * C;
    // No real root means the edge's line never meets the surface; a NaN fails here too.
    if (!(disc >= 0))
        return false;
    float root = std::sqrt(disc);
    float t1, t2;
    // An edge with the same slope as the cone leaves a linear equation, and both signs of B reduce
    // this to t = -C / B. If B is 0 as well, the quotient is infinite or NaN and fails the range
    // tests below.
    if (A == 0) {
        t1 = t2 = 2 * C / ((B >= 0 ? -root : root) - B);
    } else {
        // Adding the root with the sign of B avoids subtracting two nearly equal numbers; the
        // other solution then comes from the product of the roots, C / A. q is 0 only when B and
        // the root both are, which is a double root at t = 0.
        float q = -0.5f * (B + (B >= 0 ? root : -root));
        if (q == 0) {
            t1 = t2 = 0;
        } else {
            t1 = q / A;
            t2 = C / q;
            if (t1 > t2)
                std::swap(t1, t2);
        }
    }
    // For a cylinder the inside lies between t1 and t2. If only t1 falls on the edge, the inside
    // part runs on to the far end: with a.z = 5 and v.z = -2 the nearest depth is 3. An edge lying
    // wholly inside yields false, but its ends are then covered by the neighbouring edges that
    // cross the surface.
    bool in1 = t1 >= 0 && t1 <= 1, in2 = t2 >= 0 && t2 <= 1;
    if (in1 && in2)
        *depth = v.z > 0 ? a.z + t1 * v.z : a.z + t2 * v.z;
    else if (in1)
        *depth = v.z < 0 ? a.z + v.z : a.z + t1 * v.z;
    else if (in2)
        *depth = v.z < 0 ? a.z + t2 * v.z : a.z;
    else
        return false;
    return true;
}

// No point of a flat face is nearer than its nearest corner, so a depth well short of that points
// to numerical trouble. It is only logged; the pick keeps its result.
void CheckTolerance(float minDist, float dist) {
    if (!(minDist <= dist + PICK_TOLERANCE))
        LogMsg(LOG_ERROR, "GrGeoset: a pick's distance %f lies before the nearest corner %f.", dist, minDist);
}

// A thick ray against one front face: the cone (slope r) or the cylinder (radius r).
bool ThickDepth(const Vec3& a, const Vec3& b, const Vec3& c, Shape shape, float r, float best, float* depth) {
    float area = Orient(a.x, a.y, b.x, b.y, c.x, c.y);
    // Unlike the thin ray, edge-on faces go through, because a shape with width can touch them
    // from the side.
    if (!(area <= 0))
        return false;
    Vec3  n   = GrVecCross(GrVecSub(b, a), GrVecSub(c, a));
    float len = std::sqrt(GrVecDot(n, n));
    if (!(len > 0) || !std::isfinite(len))
        return false;  // no plane: a degenerate face
    n = GrVecScale(n, 1 / len);
    float d = -GrVecDot(n, a);
    // The nearest corner bounds the depth of the whole face from below, so a face that can't beat
    // best is left before the costly part.
    float m = std::fmin(a.z, std::fmin(b.z, c.z));
    if (!(m < best))
        return false;

    auto inside = [&](const Vec3& p) {
        float w = shape == Shape::Cone ? r * p.z : r;
        return p.x * p.x + p.y * p.y <= w * w;
    };
    // With all corners inside, the face is inside too, and its nearest point is a corner.
    if (inside(a) && inside(b) && inside(c)) {
        *depth = std::fmax(m, 0.0f);
        return true;
    }
    // Finds the nearest point of the whole plane within the shape, which lies on the surface on
    // the side where the plane leans towards the origin. A plane parallel to the ray has no such
    // point, so its edges alone decide.
    if (n.z != 0) {
        float e = std::sqrt(n.x * n.x + n.y * n.y);
        float tx = 0, ty = 0, tz = -d / n.z;
        if (e != 0) {
            if (shape == Shape::Cone) {
                // g is the plane's depth on the axis, h its change in depth per unit of distance
                // from the axis, and j the distance at which it meets the cone, from j = r * (g +
                // h * j). With r = 0.5, g = 10 and h = -0.75, j is about 3.64 and the depth about
                // 7.27, half of which is j again.
                float g = -d / n.z, h = e / n.z, j = g * r / (1 - h * r);
                tx = -j * n.x / e;
                ty = -j * n.y / e;
                tz = g + h * j;
            } else {
                // For a cylinder the point sits at distance r. With normal (0.6, 0, -0.8), d = 8
                // and r = 1 it is x = -1 at depth 7.4 / 0.8 = 9.25, against 10 on the axis.
                tx = -r * n.x / e;
                ty = -r * n.y / e;
                tz = -(n.x * tx + n.y * ty + d) / n.z;
            }
        }
        // The face is part of the plane, so if even the plane's nearest point is too far, no point
        // of the face will do.
        if (!(tz < best))
            return false;
        if (InsideProjected(a, b, c, tx, ty)) {
            *depth = std::fmax(tz, 0.0f);
            CheckTolerance(m, *depth);
            return true;
        }
    }
    // When the plane's nearest point falls outside the face, the nearest point of the face within
    // the shape lies on its border, so the three edges are searched. Starting from best keeps only
    // improvements, and negative depths count as 0.
    const Vec3* corners[3] = {&a, &b, &c};
    float       nearest    = best;
    for (int k = 0; k < 3; ++k) {
        const Vec3& p = *corners[k];
        float       z;
        if (EdgeDepth(p, GrVecSub(*corners[(k + 1) % 3], p), shape, r, &z) && z < nearest)
            nearest = std::fmax(z, 0.0f);
    }
    if (!(nearest < best))
        return false;
    CheckTolerance(m, nearest);
    *depth = nearest;
    return true;
}

// ThinDepth knows nothing of best, so it is compared here, while ThickDepth uses it to leave
// early. The depth may be written even when the result is false.
bool TriangleDepth(const Vec3& a, const Vec3& b, const Vec3& c, Shape shape, float r, float best, float* depth) {
    if (shape == Shape::Thin)
        return ThinDepth(a, b, c, depth) && *depth < best;
    return ThickDepth(a, b, c, shape, r, best, depth);
}

// Every vertex in the ray frame with its outcode; returns the AND of the codes.
uint8_t ProjectVertices(const CIGrGeosetData& d, const GrMatrix* transforms, uint32_t transformCount,
                        const Vec3& origin, const Vec3& direction, Shape shape, float r, float best) {
    GrMatrix frame;
    // The helper axis must not be parallel to the ray. Choosing x when the direction leans more to
    // y, and y otherwise, guarantees that: a ray along (0, 1, 0) gets (1, 0, 0).
    Vec3     helper = std::fabs(direction.y) > std::fabs(direction.x) ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    GrMatrixRayFrame(&frame, origin, direction, helper);
    PickScratch& s = Scratch();
    s.points.SetCount(d.m_vertexCount);
    s.codes.SetCount(d.m_vertexCount);
    // Starts with all six bits set; a bit that survives every vertex means the whole geoset lies
    // in one region the shape doesn't reach.
    uint8_t  all    = 0x3F;
    uint32_t vertex = 0;
    uint32_t groups = d.m_groupVertexCount.Count();
    // One matrix serves all groups; otherwise there has to be one for each group, at the group's
    // own number.
    ASSERTMSG(transformCount == 1 || transformCount >= groups, "transformCount >= groupCount");
    for (uint32_t g = 0; g < groups; ++g) {
        GrMatrix m;
        // Both steps are joined into one matrix per group, so each vertex is transformed just
        // once, straight into the ray frame.
        GrMatrixMultiply(&m, frame, transforms[transformCount == 1 ? 0 : g]);
        for (uint32_t end = vertex + d.m_groupVertexCount[g]; vertex < end; ++vertex) {
            float p[3];
            std::memcpy(p, d.m_vertices + size_t(vertex) * d.m_vertexSize, sizeof(p));
            Vec3 q           = GrMatrixTransformPoint(m, p);
            s.points[vertex] = q;
            s.codes[vertex]  = Outcode(q, shape, r, best);
            all &= s.codes[vertex];
        }
    }
    return all;
}

// Calls hit(i, depth) for each front face met nearer than best, face by face.
template <class Hit>
void PickFaces(const CIGrGeosetData& d, const GrMatrix* transforms, uint32_t transformCount,
               const Vec3& origin, const Vec3& direction, Shape shape, float r, float best, Hit&& hit) {
    // An index count that isn't a multiple of three is allowed; the loop below ignores the one or
    // two left over.
    if (!d.m_vertexCount || d.m_indexCount < 3)
        return;
    if (ProjectVertices(d, transforms, transformCount, origin, direction, shape, r, best))
        return;
    const PickScratch& s = Scratch();
    for (uint32_t i = 0; i + 3 <= d.m_indexCount; i += 3) {
        uint16_t ia = d.m_index[i], ib = d.m_index[i + 1], ic = d.m_index[i + 2];
        // The codes were made with the starting value of best, so a face beyond a nearer hit found
        // since then still gets past here and is turned away by TriangleDepth.
        if (s.codes[ia] & s.codes[ib] & s.codes[ic] & 0x3F)
            continue;
        float depth;
        // hit returns the limit for the faces that follow: its depth to search for the nearest, or
        // the old limit to collect all.
        if (TriangleDepth(s.points[ia], s.points[ib], s.points[ic], shape, r, best, &depth))
            best = hit(i, depth);
    }
}

// A radius of exactly 0 selects the thin ray whichever shape was asked for.
Shape ShapeOf(float radius, EGrGeosetPickShape shape) {
    if (radius == 0)
        return Shape::Thin;
    return shape == GR_GEOSET_PICK_CONE ? Shape::Cone : Shape::Cylinder;
}

}  // namespace

// *dist carries the greatest distance in and the nearest hit out, and stays as it was on a miss.
// Only strictly nearer faces count, so of two at equal depth the first in index order wins.
bool IGrGeosetPick(const CIGrGeoset* geoset, const GrMatrix* transforms, uint32_t transformCount,
                   const Vec3& origin, const Vec3& direction, float radius, EGrGeosetPickShape shape,
                   float* dist) {
    bool changed = false;
    PickFaces(*geoset->m_data, transforms, transformCount, origin, direction, ShapeOf(radius, shape),
              radius, *dist, [&](uint32_t, float depth) {
                  *dist   = depth;
                  changed = true;
                  return depth;
              });
    return changed;
}

// Adds three points for each front face met, behind whatever out already holds. The points are the
// stored positions, without the transforms applied.
void IGrGeosetPickList(const CIGrGeoset* geoset, const GrMatrix* transforms, uint32_t transformCount,
                       const Vec3& origin, const Vec3& direction, float radius, TArray<Vec3>* out) {
    const CIGrGeosetData& d    = *geoset->m_data;
    const float           best = std::numeric_limits<float>::infinity();
    PickFaces(d, transforms, transformCount, origin, direction, ShapeOf(radius, GR_GEOSET_PICK_CYLINDER),
              radius, best, [&](uint32_t i, float) {
                  for (uint32_t k = 0; k < 3; ++k) {
                      Vec3 p;
                      std::memcpy(&p, d.m_vertices + size_t(d.m_index[i + k]) * d.m_vertexSize, sizeof(p));
                      out->Add(p);
                  }
                  // Giving back infinity keeps the limit open, so a near face doesn't hide those
                  // behind it.
                  return best;
              });
}

// The current world matrix serves all groups here, so per-group transforms play no part. radius is
// the cone's slope, not a width.
bool GrGeosetPick(HGrGeoset geoset, const Vec3& origin, const Vec3& direction, float radius, float* dist) {
    return IGrGeosetPick(IGrGeosetFromHandle(geoset), GrTransGetMatrix(GR_TRANSFORM_WORLD), 1, origin,
                         direction, radius, GR_GEOSET_PICK_CONE, dist);
}

// As GrGeosetPick, but radius is a fixed distance from the ray.
bool GrGeosetPickAlt(HGrGeoset geoset, const Vec3& origin, const Vec3& direction, float radius, float* dist) {
    return IGrGeosetPick(IGrGeosetFromHandle(geoset), GrTransGetMatrix(GR_TRANSFORM_WORLD), 1, origin,
                         direction, radius, GR_GEOSET_PICK_CYLINDER, dist);
}

void GrGeosetPickList(HGrGeoset geoset, const Vec3& origin, const Vec3& direction, float radius,
                      TArray<Vec3>* out) {
    IGrGeosetPickList(IGrGeosetFromHandle(geoset), GrTransGetMatrix(GR_TRANSFORM_WORLD), 1, origin,
                      direction, radius, out);
}
