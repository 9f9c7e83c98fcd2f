/*
 * Holds CPU-written geometry and hands it to a back end on request. The base part records which
 * model transforms each vertex group uses and a bound taken from a box. The plain set adds vertex
 * and index arrays, filled between lock and unlock through a handle. At draw time the back end
 * knows only an id: the callbacks at the end turn it into the object and call its virtual methods,
 * first for format and counts, then to copy the data into memory the back end supplies.
 */
#include "Engine/Gr/GrDyn.h"

#include <cmath>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrFvf.h"

// ---- Base ------------------------------------------------------------------------------

CIGrDynaset::CIGrDynaset(uint32_t transformIndex) : CIGrIdObject(DDI_ID_DYNASET) {
    CIGrDynasetInitSingle(this, transformIndex);
}

CIGrDynaset::CIGrDynaset(uint32_t groupCount, const uint32_t* transformCounts,
                         uint32_t transformIndexCount, const uint32_t* transformIndices)
    : CIGrIdObject(DDI_ID_DYNASET) {
    CIGrDynasetInitGroups(this, groupCount, transformCounts, transformIndexCount, transformIndices);
}

CIGrDynaset::~CIGrDynaset() = default;

// The bound starts cleared, unlike in CIGrDynasetInitGroups, which starts from a point box at the
// origin. The need is a count, not an index: transform index 4 needs a palette of 5.
void CIGrDynasetInitSingle(CIGrDynaset* d, uint32_t transformIndex) {
    CIGrDynasetClearBound(d);
    d->m_groupCount = 1;
    d->m_groupTransformCount.SetCount(1);
    d->m_groupTransformCount[0] = 1;
    d->m_transformIndex.SetCount(1);
    d->m_transformIndex[0] = transformIndex;
    d->m_transformNeed     = transformIndex + 1;
}

// Three groups with the indices {5, 2} give n = 3, the slots {5, 2, 0} and a transform need of 6.
// Since the group count is at least 1, there is at least one slot, and the need is never 0 for
// ordinary indices.
void CIGrDynasetInitGroups(CIGrDynaset* d, uint32_t groupCount, const uint32_t* transformCounts,
                           uint32_t transformIndexCount, const uint32_t* transformIndices) {
    CIGrDynasetSetBoundFromBox(d, Vec3{0, 0, 0}, Vec3{0, 0, 0});
    if (!groupCount)
        groupCount = 1;
    d->m_groupCount = groupCount;
    d->m_groupTransformCount.SetCount(groupCount);
    for (uint32_t g = 0; g < groupCount; ++g) {
        d->m_groupTransformCount[g] = transformCounts ? transformCounts[g] : 1;
        ASSERTMSG(d->m_groupTransformCount[g], "m_groupTransformCount[group]");
    }
    // The caller's indices are read to their own count only (cloth passes file
    // data here); the slots beyond them use transform 0.
    uint32_t n = groupCount > transformIndexCount ? groupCount : transformIndexCount;
    // A null index array counts as none given, whatever its count says, so every slot is then
    // zero-filled.
    uint32_t given = transformIndices ? transformIndexCount : 0;
    d->m_transformIndex.SetCount(n);
    uint32_t* dst = d->m_transformIndex.Ptr();
    if (given) {
        // memcpy requires separate ranges, so a caller must not pass this object's own index array
        // back in.
        ASSERTMSG(dst + given <= transformIndices || transformIndices + given <= dst,
                  "(dest + count <= source) || (source + count <= dest)");
        std::memcpy(dst, transformIndices, size_t(given) * sizeof(uint32_t));
    }
    std::memset(dst + given, 0, size_t(n - given) * sizeof(uint32_t));
    d->m_transformNeed = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (dst[i] + 1 > d->m_transformNeed)
            d->m_transformNeed = dst[i] + 1;
}

void CIGrDynasetClearBound(CIGrDynaset* d) {
    GrBoundClear(&d->m_bound);
}

void CIGrDynasetSetBoundFromBox(CIGrDynaset* d, const Vec3& min, const Vec3& max) {
    // Testing only the low corner against the negative limit and the high corner against the
    // positive one is enough, because lo <= hi then keeps both inside. Equality passes, so a flat
    // or single-point box counts as set.
    auto set = [](const Vec3& lo, const Vec3& hi) {
        return lo.x >= -GR_DYNASET_BOX_LIMIT && lo.y >= -GR_DYNASET_BOX_LIMIT &&
               lo.z >= -GR_DYNASET_BOX_LIMIT && hi.x <= GR_DYNASET_BOX_LIMIT &&
               hi.y <= GR_DYNASET_BOX_LIMIT && hi.z <= GR_DYNASET_BOX_LIMIT &&
               lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z;
    };
    // The comparisons are false for NaN, and an emitter never updated has
    // min +inf and max -inf: both count as a box never set.
    if (!set(min, max)) {
        CIGrDynasetClearBound(d);
        return;
    }
    GrBoundFromBox(&d->m_bound, min, max);
}

// The caller provides room for m_groupCount entries. Groups have no bounds of their own here, so
// each gets the bound of the whole set.
void CIGrDynasetFillGroupBounds(const CIGrDynaset* d, GrBound* bounds) {
    for (uint32_t g = 0; g < d->m_groupCount; ++g)
        bounds[g] = d->m_bound;
}

// Lends the object's own arrays without copying; the pointers hold only until those arrays are
// resized or the object is destroyed.
void CIGrDynasetGetGroupArrays(const CIGrDynaset* d, const uint32_t** transformCounts,
                               const uint32_t** transformIndices) {
    *transformCounts  = d->m_groupTransformCount.Ptr();
    *transformIndices = d->m_transformIndex.Ptr();
}

// ---- Plain dynaset ---------------------------------------------------------------------

namespace {

// The back ends derive their stride by the same rule: the fields of bits 0-6
// and as many texture sets as the highest texture bit says.
uint32_t DynasetVertexSize(uint32_t fvf) {
    // Each texture set takes 8 bytes, two floats, so a format with two sets adds 16 to the size of
    // its low fields.
    return GrFvfGetVertexSize(fvf & 0x7F) + 8 * GR_FVF_TEXCOORD_COUNT(fvf);
}

}  // namespace

CIGrLockableDynaset::CIGrLockableDynaset(uint32_t fvf, uint32_t transformIndex)
    : CIGrDynaset(transformIndex), m_vertexFvf(fvf), m_vertexSize(DynasetVertexSize(fvf)) {}

// Copies the stored bytes unchanged, so format and counts must be exactly those the getters
// report; the buffers are sized by them and nothing is converted. The transforms, frustum and draw
// flags are ignored, and converted is set to 0 because the positions still have to be transformed
// by the back end.
void CIGrLockableDynaset::OutputVertices(uint32_t vertexCount, void* vertices, uint32_t fvf,
                                         uint32_t indexCount, uint16_t* indices, const GrMatrix*,
                                         const CIGrIdObject*, uint32_t* converted, uint32_t) {
    ASSERTMSG(fvf == m_vertexFvf, "vertexFvf == m_vertexFvf");
    ASSERTMSG(indexCount == m_index.Count(), "indexCount == m_index.Count()");
    ASSERTMSG(vertexCount == m_vertexCount, "vertexCount == m_vertexCount");
    // An empty set skips the copy, so memcpy is not handed pointers that may be null.
    if (m_vertexBytes.Count())
        std::memcpy(vertices, m_vertexBytes.Ptr(), m_vertexBytes.Count());
    *converted = 0;
    if (indexCount)
        std::memcpy(indices, m_index.Ptr(), size_t(indexCount) * sizeof(uint16_t));
}

CIGrLockableDynaset* GrDynasetFromHandle(HGrDynaset dynaset) {
    CIGrIdObject* obj =
        GrIdDerefHandle(reinterpret_cast<const HandleRec*>(dynaset), GR_GEOMETRY_KEY, DDI_ID_DYNASET);
    // The animated kinds share the kind and the tag but cannot be locked.
    auto* plain = dynamic_cast<CIGrLockableDynaset*>(obj);
    ASSERTMSG(plain, "a lockable dynaset");
    return plain;
}

HGrDynaset GrDynasetCreate(uint32_t fvf, uint32_t transformIndex) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    auto* d = new CIGrLockableDynaset(fvf, transformIndex);
    return reinterpret_cast<HGrDynaset>(HandleCreate(d, "HGrDynaset", GR_GEOMETRY_KEY, nullptr, nullptr));
}

// The new count is visible through GetIndexCount at once, before the unlock. The returned pointer
// must not be used after a later lock or GrDynasetSetIndices, either of which may move the array.
uint16_t* GrDynasetLockIndices(HGrDynaset dynaset, uint32_t count) {
    CIGrLockableDynaset* d = GrDynasetFromHandle(dynaset);
    ASSERTMSG(!d->m_indicesLocked, "!m_indicesLocked");
    d->m_indicesLocked = true;
    d->m_index.SetCount(count);
    return d->m_index.Ptr();
}

void GrDynasetUnlockIndices(HGrDynaset dynaset) {
    CIGrLockableDynaset* d = GrDynasetFromHandle(dynaset);
    ASSERTMSG(d->m_indicesLocked, "m_indicesLocked");
    d->m_indicesLocked = false;
}

void* GrDynasetLockVertices(HGrDynaset dynaset, uint32_t count) {
    CIGrLockableDynaset* d = GrDynasetFromHandle(dynaset);
    ASSERTMSG(!d->m_verticesLocked, "!m_verticesLocked");
    // The product is formed in 64 bits so the check sees the true size: 200,000,000 vertices of 32
    // bytes are 6,400,000,000 bytes, which 32 bits would wrap to 2,105,032,704.
    uint64_t bytes = uint64_t(count) * d->m_vertexSize;
    ASSERTMSG(bytes <= 0xFFFFFFFFu, "count * m_vertexSize < 4 GiB");
    d->m_verticesLocked = true;
    d->m_vertexCount    = count;
    d->m_vertexBytes.SetCount(uint32_t(bytes));
    return d->m_vertexBytes.Ptr();
}

// The box describes the vertices just written and replaces the previous bound; it is not computed
// from the data, so the caller must supply one that encloses them.
void GrDynasetUnlockVertices(HGrDynaset dynaset, const Vec3& min, const Vec3& max) {
    CIGrLockableDynaset* d = GrDynasetFromHandle(dynaset);
    ASSERTMSG(d->m_verticesLocked, "m_verticesLocked");
    d->m_verticesLocked = false;
    CIGrDynasetSetBoundFromBox(d, min, max);
}

void GrDynasetSetIndices(HGrDynaset dynaset, uint32_t count, const uint16_t* indices) {
    CIGrLockableDynaset* d = GrDynasetFromHandle(dynaset);
    if (!count) {
        d->m_index.Clear();
        return;
    }
    // Reserving before the pointer is taken keeps dst good: SetCount then stays within the room
    // already there. The overlap check also needs the array's final place.
    d->m_index.Reserve(count);
    uint16_t* dst = d->m_index.Ptr();
    ASSERTMSG(dst + count <= indices || indices + count <= dst,
              "(dest + count <= source) || (source + count <= dest)");
    d->m_index.SetCount(count);
    std::memcpy(dst, indices, size_t(count) * sizeof(uint16_t));
}

// ---- Back-end callbacks ----------------------------------------------------------------

namespace {

// The static cast relies on both base constructors registering under DDI_ID_DYNASET, so an object
// of another class must not use that kind.
CIGrDynaset* Dynaset(uint32_t id) {
    return static_cast<CIGrDynaset*>(GrIdDeref(DDI_ID_DYNASET, id));
}

}  // namespace

uint32_t DdiDynasetGetVertexFvf(uint32_t dynasetId) {
    return Dynaset(dynasetId)->GetVertexFvf();
}

uint32_t DdiDynasetGetIndexCount(uint32_t dynasetId) {
    return Dynaset(dynasetId)->GetIndexCount();
}

uint32_t DdiDynasetGetVertexCount(uint32_t dynasetId) {
    return Dynaset(dynasetId)->GetVertexCount();
}

// The frustum id is resolved on each call, even for a plain set that ignores the result, so the
// back end has to pass one that GrIdDeref accepts.
void DdiDynasetOutputVertices(uint32_t vertexCount, void* vertices, uint32_t fvf,
                              uint32_t indexCount, uint16_t* indices, uint32_t dynasetId,
                              uint32_t frustumId, const GrMatrix* palette,
                              uint32_t* softwareTransformed, uint32_t itemFlags) {
    CIGrDynaset*  d       = Dynaset(dynasetId);
    CIGrIdObject* frustum = GrIdDeref(DDI_ID_FRUSTUM, frustumId);
    d->OutputVertices(vertexCount, vertices, fvf, indexCount, indices, palette, frustum,
                      softwareTransformed, itemFlags);
}
