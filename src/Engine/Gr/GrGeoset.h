// Geosets: immutable indexed triangle lists in one vertex format, with 16-bit
// indices and optional vertex groups, each group bound to one to four of a
// model's transforms. Back ends read them by id; picks ask where a thin ray, a
// cone or a cylinder around a ray first meets their front faces.
//
// Geometry comes from model files, so creation checks every index, every
// vertex's group and every group's transforms and answers null (one log line)
// for anything a reader would run past; everything else is trusted.
#pragma once
#include <cstdint>
#include <memory>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMatrix.h"

DECLARE_HANDLE(HGrGeoset);

// Creation flags: the buffer is handed over (from MemAlloc, at least count
// entries) instead of copied. A refused creation frees what was handed over.
constexpr uint32_t GR_GEOSET_OWN_INDICES  = 0x1;
constexpr uint32_t GR_GEOSET_OWN_VERTICES = 0x2;

// A group blends at most this many transforms.
constexpr uint32_t GR_GEOSET_MAX_GROUP_TRANSFORMS = 4;
// Transform indices from files stay below this, so that counts cannot wrap.
constexpr uint32_t GR_GEOSET_TRANSFORM_LIMIT = 0x10000;

// What picks meet around the ray.
enum EGrGeosetPickShape : uint32_t {
    GR_GEOSET_PICK_CONE     = 0,  // radius grows by the given amount per unit of distance
    GR_GEOSET_PICK_CYLINDER = 1,  // constant radius
};

struct CIGrGeosetData {
    uint16_t* m_index      = nullptr;  // MemAlloc
    uint32_t  m_indexCount = 0;
    uint32_t  m_activeGroupCount  = 1;
    uint32_t  m_activeVertexCount = 0;
    // The vertex bytes are never written after creation, so the blocks made
    // from one another (detail levels, new index sets) share them.
    std::shared_ptr<const uint8_t> m_vertexStore;  // MemAlloc
    const uint8_t*   m_vertices    = nullptr;        // m_vertexStore's bytes
    uint32_t  m_vertexCount = 0;
    uint32_t  m_vertexFvf   = 0;
    uint32_t  m_vertexSize  = 0;
    TArray<uint32_t> m_groupVertexCount;     // per group
    TArray<uint32_t> m_groupTransformCount;  // per group, 1..4
    TArray<uint32_t> m_groupTransform;       // max(groups, given indices) entries
    uint32_t         m_transformCount = 1;   // 1 + the largest transform index

    CIGrGeosetData() = default;
    ~CIGrGeosetData();
    CIGrGeosetData(const CIGrGeosetData&)            = delete;
    CIGrGeosetData& operator=(const CIGrGeosetData&) = delete;
};

class CIGrGeoset final : public CIGrIdObject {
public:
    CIGrGeoset();
    ~CIGrGeoset() override;

    CIGrGeosetData* m_data = nullptr;
};

// ---- Creation (interactive thread) ------------------------------------------------------

HGrGeoset GrGeosetCreate(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                         uint32_t indexCount, const uint16_t* indices, uint32_t flags);
// groupTransformCount: per group, null for 1 each; groupTransform: transformCount
// indices, null for all 0.
HGrGeoset GrGeosetCreateEx(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                           uint32_t indexCount, const uint16_t* indices, uint32_t groupCount,
                           const uint32_t* groupTransformCount, uint32_t transformCount,
                           const uint32_t* groupTransform, uint32_t flags);
// As GrGeosetCreateEx over vertices that stay their owner's: the geoset holds
// a reference instead of a copy, and neither may change the bytes.
HGrGeoset GrGeosetCreateShared(uint32_t vertexCount, uint32_t vertexFvf, std::shared_ptr<const uint8_t> vertices,
                               uint32_t indexCount, const uint16_t* indices, uint32_t groupCount,
                               const uint32_t* groupTransformCount, uint32_t transformCount,
                               const uint32_t* groupTransform, uint32_t flags);
// The source's data with other indices; the vertices are shared, not copied.
HGrGeoset GrGeosetCreateReindexed(HGrGeoset source, uint32_t indexCount, const uint16_t* indices,
                                  uint32_t flags);
// New indices and active vertex count in a new data block over the same
// vertices; the back ends are told to reload. False (nothing changed, one log
// line) for an index or an active vertex count beyond the vertices.
bool GrGeosetSetIndices(HGrGeoset geoset, uint32_t indexCount, const uint16_t* indices,
                        uint32_t activeVertexCount, uint32_t flags);

// The object with one reference and no handle (models, fonts); null as above.
CIGrGeoset* IGrGeosetCreate(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                            uint32_t indexCount, const uint16_t* indices, uint32_t groupCount,
                            const uint32_t* groupTransformCount, uint32_t transformCount,
                            const uint32_t* groupTransform, uint32_t flags);
CIGrGeoset* IGrGeosetFromHandle(HGrGeoset geoset);

// ---- Picks ----------------------------------------------------------------------------------

// Under the current world matrix; radius 0 is a thin ray, else a cone. *dist
// is the best distance so far; true when the pick made it smaller.
bool GrGeosetPick(HGrGeoset geoset, const Vec3& origin, const Vec3& direction, float radius, float* dist);
// The same with a cylinder for a non-zero radius.
bool GrGeosetPickAlt(HGrGeoset geoset, const Vec3& origin, const Vec3& direction, float radius, float* dist);
// Appends the stored corners of every front face the thin ray (radius 0) or
// the cylinder meets, at any distance.
void GrGeosetPickList(HGrGeoset geoset, const Vec3& origin, const Vec3& direction, float radius,
                      TArray<Vec3>* out);
// The picks under given transforms: one for every group (transformCount 1), or
// transform g for group g (transformCount at least the group count).
bool IGrGeosetPick(const CIGrGeoset* geoset, const GrMatrix* transforms, uint32_t transformCount,
                   const Vec3& origin, const Vec3& direction, float radius, EGrGeosetPickShape shape,
                   float* dist);
void IGrGeosetPickList(const CIGrGeoset* geoset, const GrMatrix* transforms, uint32_t transformCount,
                       const Vec3& origin, const Vec3& direction, float radius, TArray<Vec3>* out);

// ---- Accessors for models and the combiner -----------------------------------------------

uint32_t IGrGeosetGetVertexCount(const CIGrGeoset* geoset);
uint32_t IGrGeosetGetActiveVertexCount(const CIGrGeoset* geoset);
uint32_t IGrGeosetGetIndexCount(const CIGrGeoset* geoset);
uint32_t IGrGeosetGetVertexFvf(const CIGrGeoset* geoset);
uint32_t IGrGeosetGetGroupCount(const CIGrGeoset* geoset);
uint32_t IGrGeosetGetActiveGroupCount(const CIGrGeoset* geoset);
uint32_t IGrGeosetGetTransformCount(const CIGrGeoset* geoset);
void     IGrGeosetGetGroupArrays(const CIGrGeoset* geoset, const uint32_t** transformCounts,
                                 const uint32_t** transformIndices);
// One bound per group, of the group's run of vertices.
void     IGrGeosetGetGroupBounds(const CIGrGeoset* geoset, GrBound* bounds);
// The first u of texture set texCoord and the vertex stride.
void     IGrGeosetGetTexCoords(const CIGrGeoset* geoset, uint32_t texCoord, const float** first,
                               uint32_t* stride);
// Writes the vertices converted to dstFvf at vertex dstStart and the indices
// plus dstStart; returns the vertex count.
uint32_t IGrGeosetAppend(const CIGrGeoset* geoset, void* dstVertices, uint32_t dstStart,
                         uint32_t dstFvf, uint16_t* dstIndices);

// ---- Back-end callbacks (slots 16 and 17) -------------------------------------------------

void GrGeosetDdiGetIndices(uint32_t geosetId, uint32_t* indexCount, const uint16_t** indices,
                           uint32_t* vertexCount);
void GrGeosetDdiGetVertices(uint32_t geosetId, uint32_t* vertexCount, const void** vertices,
                            uint32_t* fvf);
