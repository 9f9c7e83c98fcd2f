// GrDyn: dynamic vertex sets. Geometry in system memory that the CPU writes,
// as a rule anew every frame, and that a back end pulls at draw time into room
// of its own dynamic buffers. The base serves the plain lockable set and the
// animated kinds (cloth, clouds, lightning, streaks) alike.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMatrix.h"

DECLARE_HANDLE(HGrDynaset);

// The handle tag shared by every geometry handle.
constexpr uint32_t GR_GEOMETRY_KEY = HandleKey("grgm");

// Boxes reaching beyond this are taken as never set, and the bound is cleared.
constexpr float GR_DYNASET_BOX_LIMIT = 1000000.0f;

class CIGrDynaset : public CIGrIdObject {
public:
    // One group of one transform, the given index.
    explicit CIGrDynaset(uint32_t transformIndex);
    // Vertex groups; see CIGrDynasetInitGroups.
    CIGrDynaset(uint32_t groupCount, const uint32_t* transformCounts, uint32_t transformIndexCount,
                const uint32_t* transformIndices);
    ~CIGrDynaset() override;

    // The tag of the model that last drove the object.
    virtual uint32_t GetTag() { return 0; }
    virtual uint32_t GetVertexFvf() = 0;
    // Writes vertexCount vertices of format fvf and indexCount indices into a
    // back end's memory. converted: 1 when the positions are already in world space.
    virtual void OutputVertices(uint32_t vertexCount, void* vertices, uint32_t fvf,
                                uint32_t indexCount, uint16_t* indices, const GrMatrix* transforms,
                                const CIGrIdObject* frustum, uint32_t* converted,
                                uint32_t drawFlags) = 0;
    virtual uint32_t GetIndexCount() { return 0; }
    virtual uint32_t GetVertexCount() = 0;

    GrBound          m_bound{};
    TArray<uint32_t> m_groupTransformCount;  // per group: transforms its vertices blend, >= 1
    TArray<uint32_t> m_transformIndex;       // per group-transform slot: the model transform
    uint32_t         m_transformNeed = 0;    // 1 + the largest transform index
    uint32_t         m_groupCount    = 1;
};

void CIGrDynasetInitSingle(CIGrDynaset* dynaset, uint32_t transformIndex);
// A group count of 0 counts as 1; without transform counts every group blends one
// transform. The transform indices are copied (transformIndexCount of them) and
// zero-filled up to the larger of the group count and their count.
void CIGrDynasetInitGroups(CIGrDynaset* dynaset, uint32_t groupCount, const uint32_t* transformCounts,
                           uint32_t transformIndexCount, const uint32_t* transformIndices);
// Clears the bound for a box that was never set (beyond GR_DYNASET_BOX_LIMIT,
// not finite, or crossed).
void CIGrDynasetSetBoundFromBox(CIGrDynaset* dynaset, const Vec3& min, const Vec3& max);
void CIGrDynasetClearBound(CIGrDynaset* dynaset);
// One copy of the bound per group.
void CIGrDynasetFillGroupBounds(const CIGrDynaset* dynaset, GrBound* bounds);
void CIGrDynasetGetGroupArrays(const CIGrDynaset* dynaset, const uint32_t** transformCounts,
                               const uint32_t** transformIndices);

// The plain dynaset: vertices and 16-bit indices that its owner fills between a
// lock and an unlock.
class CIGrLockableDynaset final : public CIGrDynaset {
public:
    CIGrLockableDynaset(uint32_t fvf, uint32_t transformIndex);

    uint32_t GetVertexFvf() override { return m_vertexFvf; }
    void     OutputVertices(uint32_t vertexCount, void* vertices, uint32_t fvf, uint32_t indexCount,
                            uint16_t* indices, const GrMatrix* transforms, const CIGrIdObject* frustum,
                            uint32_t* converted, uint32_t drawFlags) override;
    uint32_t GetIndexCount() override { return m_index.Count(); }
    uint32_t GetVertexCount() override { return m_vertexCount; }

    bool             m_indicesLocked  = false;
    bool             m_verticesLocked = false;
    TArray<uint16_t> m_index{128};
    TArray<uint8_t>  m_vertexBytes{256};
    uint32_t         m_vertexCount = 0;
    uint32_t         m_vertexFvf;
    uint32_t         m_vertexSize;
};

// Interactive thread only.
HGrDynaset GrDynasetCreate(uint32_t fvf, uint32_t transformIndex);
uint16_t*  GrDynasetLockIndices(HGrDynaset dynaset, uint32_t count);
void       GrDynasetUnlockIndices(HGrDynaset dynaset);
void*      GrDynasetLockVertices(HGrDynaset dynaset, uint32_t count);
void       GrDynasetUnlockVertices(HGrDynaset dynaset, const Vec3& min, const Vec3& max);
// Replaces the indices without a lock; count 0 releases the array.
void GrDynasetSetIndices(HGrDynaset dynaset, uint32_t count, const uint16_t* indices);
// The object behind a handle (for the model module and tests).
CIGrLockableDynaset* GrDynasetFromHandle(HGrDynaset dynaset);

// Back-end callbacks (slots 10 to 13).
uint32_t DdiDynasetGetVertexFvf(uint32_t dynasetId);
uint32_t DdiDynasetGetIndexCount(uint32_t dynasetId);
uint32_t DdiDynasetGetVertexCount(uint32_t dynasetId);
void     DdiDynasetOutputVertices(uint32_t vertexCount, void* vertices, uint32_t fvf,
                                  uint32_t indexCount, uint16_t* indices, uint32_t dynasetId,
                                  uint32_t frustumId, const GrMatrix* palette,
                                  uint32_t* softwareTransformed, uint32_t itemFlags);
