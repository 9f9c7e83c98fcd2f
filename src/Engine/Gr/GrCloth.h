// GrCloth: capes, banners and skirts. A mesh whose vertices are particles moved
// by a Verlet simulation at a fixed 1/30 s step, held by distance constraints,
// pinned at its first vertices to the animated model and pushed out of
// cylinders, planes and spheres on the model's bones. Drawing interpolates
// between the last two steps and writes world positions, normals and texture
// coordinates through writers specialised per set count and side.
#pragma once
#include <cstdint>

#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrDyn.h"

DECLARE_HANDLE(HGrCloth);

// Creation flags.
constexpr uint32_t GR_CLOTH_DOUBLE_SIDED = 0x1;
constexpr uint32_t GR_CLOTH_NORMALIZE    = 0x2;
constexpr uint32_t GR_CLOTH_SOFT_LOCK    = 0x4;

// Collider types.
constexpr uint32_t GR_CLOTH_COLLIDER_CYLINDER = 0;
constexpr uint32_t GR_CLOTH_COLLIDER_PLANE    = 1;
constexpr uint32_t GR_CLOTH_COLLIDER_SPHERE   = 2;

constexpr float GR_CLOTH_STEP = 0.033333335f;  // 1/30 s
// A reference transform moving further in one step teleports the cloth.
constexpr float GR_CLOTH_TELEPORT_SQ = 1600.0f;
// Vertices of one level; twice that are written for a double-sided cloth.
constexpr uint32_t GR_CLOTH_MAX_VERTICES = 65536;

struct ClothConstraint {
    uint32_t i0, i1;
    float    rest;
};

struct ClothParticleSet {
    TArray<Vec3>            current{21};
    TArray<Vec3>            previous{21};
    uint32_t                count = 0;
    TArray<ClothConstraint> constraints{21};
    TArray<Vec3>            lockedRest{21};
    TArray<Vec3>            lockedWorld{21};
    uint32_t GetPositionCount() const { return count; }
};

struct ClothCollider {
    uint32_t type;
    uint32_t transform;
    Vec3     point;
    Vec3     vector;
    float    radius;
};

struct ClothRebuild {
    float    w0, w1, w2;
    uint16_t i0, i1, i2;
};

class CIGrCloth final : public CIGrDynaset {
public:
    CIGrCloth(uint32_t groupCount, const uint32_t* transformCounts, uint32_t transformIndexCount,
              const uint32_t* transformIndices)
        : CIGrDynaset(groupCount, transformCounts, transformIndexCount, transformIndices) {}

    uint32_t GetTag() override { return m_modelTag; }
    uint32_t GetVertexFvf() override { return m_fvf; }
    void     OutputVertices(uint32_t vertexCount, void* vertices, uint32_t fvf, uint32_t indexCount,
                            uint16_t* indices, const GrMatrix* transforms, const CIGrIdObject* frustum,
                            uint32_t* converted, uint32_t drawFlags) override;
    uint32_t GetIndexCount() override;
    uint32_t GetVertexCount() override;

    ClothParticleSet      m_cps[2];
    uint32_t              m_modelTag     = 0;
    uint32_t              m_doubleSided  = 0;
    uint32_t              m_firstUpdate  = 1;
    uint32_t              m_flags        = 0;
    uint32_t              m_fvf          = 0;
    TArray<uint16_t>      m_ib[2]        = {TArray<uint16_t>(128), TArray<uint16_t>(128)};
    GrMatrix              m_current, m_previous;
    float                 m_scale    = 0.0f;
    uint32_t              m_lodLevel = 0;
    float                 m_timer    = 0.0f;
    TArray<Vec3>          m_normals{21};
    TArray<Vec3>          m_normalsPrev{21};
    uint32_t              m_numLockedVerts = 0;
    uint32_t              m_numLodLevels   = 1;
    TArray<ClothCollider> m_colliders{7};
    uint32_t              m_vertexSize = 0;
    TArray<float>         m_texCoords;
    uint32_t              m_texCoordCount = 0;
    TArray<ClothRebuild>  m_rebuild{12};
    uint32_t              m_levelVertices[2] = {0, 0};
    TArray<uint32_t>      m_vertGroups;
    TArray<Vec3>          m_restPositions;
    TArray<float>         m_softLock;
};

// What an update needs of the model: its tag, the submodel's matrix palette
// and the model's transforms (for the colliders), all in world space.
struct GrClothPose {
    uint32_t        tag;
    const GrMatrix* palette;
    uint32_t        paletteCount;
    const GrMatrix* transforms;
    uint32_t        transformCount;
};
// Fills a pose for a model object and submodel; false when the model has no
// such submodel. The default reads the graphics model's own palette and world
// transforms; a test may set another (null restores the default).
using GrClothPoseProc = bool (*)(HandleObject* model, uint32_t submodel, GrClothPose* pose);
GrClothPoseProc GrClothSetPoseProc(GrClothPoseProc proc);

// Interactive thread only. Values from model files are checked here: a refused
// call logs one line and returns null, or leaves the cloth as it was.
// vertices: V records of a position and n pairs u, v.
HGrCloth GrClothCreate(uint32_t texCoordCount, uint32_t vertexCount, const void* vertices,
                       uint32_t indexCount, const uint16_t* indices, uint32_t lockedCount,
                       const uint32_t* vertexGroups, uint32_t groupCount, const uint32_t* groupTransformCounts,
                       uint32_t transformIndexCount, const uint32_t* transformIndices, uint32_t flags);
void GrClothSetConstraints(HGrCloth cloth, uint32_t level, uint32_t count, const uint16_t* pairs,
                           const float* restLengths);
void GrClothSetLodData(HGrCloth cloth, uint32_t vertexCount, uint32_t indexCount, const uint16_t* indices,
                       const float* weights, const uint16_t* weightIndices);
void GrClothSetLod(HGrCloth cloth, uint32_t level);
void GrClothAddCollider(HGrCloth cloth, uint32_t type, uint32_t transformIndex, const Vec3* point,
                        const Vec3* vector, float radius);
void GrClothSetSoftLock(HGrCloth cloth, uint32_t count, const float* weights);
// model: a graphics model handle ('grmd'); the pose is read from it.
void GrClothUpdate(HGrCloth cloth, float elapsed, uint32_t iterations, const void* model, uint32_t submodel,
                   const Vec3* acceleration, float inertia);
void GrClothUpdatePose(HGrCloth cloth, float elapsed, uint32_t iterations, const GrClothPose& pose,
                       const Vec3* acceleration, float inertia);
void       GrClothEnable(uint32_t on);
CIGrCloth* GrClothFromHandle(HGrCloth cloth);

// ---- Vertex writers ---------------------------------------------------------------------

struct ClothVertexWriterKey {
    uint32_t texCoordCount, backSide;
    uint32_t GetHash() const { return texCoordCount << backSide; }
};

// The registry's node: the key fields and the link.
struct ClothVertexWriterNode {
    uint32_t  texCoordCount;
    uint32_t  backSide;
    THashLink link;
    bool operator==(const ClothVertexWriterKey& k) const {
        return k.texCoordCount == texCoordCount && k.backSide == backSide;
    }
};

// Writes per vertex the position, the normal (negated for the back side) and
// the vertex's texture-coordinate pairs. Registers itself when constructed.
class ClothVertexWriter : public ClothVertexWriterNode {
public:
    ClothVertexWriter(uint32_t texCoordCount, uint32_t backSide);
    virtual ~ClothVertexWriter();
    ClothVertexWriter(const ClothVertexWriter&)            = delete;
    ClothVertexWriter& operator=(const ClothVertexWriter&) = delete;
    virtual void Write(void* dst, const Vec3* positions, const Vec3* normals, const float* texCoords,
                       uint32_t count) const = 0;
};

const ClothVertexWriter* GrClothFindWriter(uint32_t texCoordCount, uint32_t backSide);
// The registered writers in registration order.
const ClothVertexWriter* GrClothFirstWriter();
const ClothVertexWriter* GrClothNextWriter(const ClothVertexWriter* writer);
