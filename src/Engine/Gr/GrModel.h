// Models: the unit the engine draws. A model is a list of submodels, each
// pairing one piece of geometry (a geoset or a dynamic vertex set) with one
// material, plus what drawing needs per model: world transforms (from the
// world stack), texture transforms, a frustum snapshot, a light zone, a render
// group, colours and an enable word per submodel, and a tag. The combiner maps
// the caller's world transforms onto the transforms each submodel's vertex
// groups use and keeps the submodel bounds. A device's draw call queues models
// into sort-order buckets and releases them when it flushes or ends the frame.
// Interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrCombiner.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"

DECLARE_HANDLE(HGrModel);
// A geoset or a dynamic vertex set: any handle with the geometry tag.
DECLARE_HANDLE(HGrGeometry);
constexpr uint32_t GR_MODEL_KEY = HandleKey("grmd");

template <class H>
HGrGeometry GrGeometryOf(H handle) {
    return reinterpret_cast<HGrGeometry>(handle);
}

// The render group a model starts in; a model draws when its bit is in the mask.
constexpr uint32_t GR_RENDER_GROUP_MASK_ALL = 0xFFFFFFFF;

// Shader flags models read.
constexpr uint32_t GR_SHADER_TEX_TRANSFORM2 = 0x4000;     // the range also sizes the second array
constexpr uint32_t GR_SHADER_LIT            = 0x80000;    // drawn with lights
constexpr uint32_t GR_SHADER_NO_RAY_TEST    = 0x4000000;  // left out of ray tests with ray flag 1
// Material flag: the colour is halved in the draw record.
constexpr uint32_t GR_MATERIAL_HALVE_COLOR = 0x2000;
// Ray-test flags.
constexpr uint32_t GR_RAY_SKIP_MARKED = 0x1;

// Flags of a draw call (GrDeviceDrawModels).
constexpr uint32_t GR_DRAW_REUSE_GROUP_DEPTHS = 0x1;  // the previous call's group depths
constexpr uint32_t GR_DRAW_LAST_SORT_ONLY     = 0x2;  // only sort order 16 (else it is left out)
constexpr uint32_t GR_DRAW_FIRST_SORTS_ONLY   = 0x4;  // only sort orders 1 to 3
constexpr uint32_t GR_DRAW_SKIP_FIRST_SORTS   = 0x8;  // no sort orders 1 to 3

class CIGrDynaset;
class CIGrGeoset;
class GrFrustum;

// One submodel; the back ends see it through the draw records and callbacks.
struct GrSubmodel {
    uint32_t       modelId       = DDI_INVALID_ID;
    uint32_t       index         = 0;
    uint32_t       dynasetId     = DDI_INVALID_ID;  // DDI_INVALID_ID for a geoset
    uint32_t       geosetId      = DDI_INVALID_ID;  // DDI_INVALID_ID for a dynamic set
    uint32_t       sortOrder     = 0;  // below GR_SORTS, from the material
    float          depth         = 0;  // view depth when queued, never negative
    uint32_t       shaderId      = 0;
    uint32_t       shaderFlags   = 0;
    uint32_t       textureSetId  = 0;
    uint32_t       materialFlags = 0;
    uint32_t       frustumId     = DDI_INVALID_ID;  // written when queued
    ColorArgb      color         = 0xFFFFFFFF;
    CIGrLightZone* lightZone     = nullptr;  // written when queued
    CIGrLightZone* lightZone2    = nullptr;
    GrBound        bound{};       // kept by the combiner
    uint32_t       lightSet      = 0;  // written by the drawing code
    TArray<DdiConstOverride> constants{12};  // ascending by id
    CIGrDynaset*   dynaset  = nullptr;
    CIGrGeoset*    geoset   = nullptr;
    CIGrMaterial*  material = nullptr;
    uint32_t       enable   = 1;
};

template <>
struct TArrayRelocatable<GrSubmodel> : std::true_type {};

class CIGrModel final : public CIGrIdObject {
public:
    CIGrModel();
    ~CIGrModel() override;

    uint32_t           m_cachedCount = 0;
    GrCombiner         m_combiner;
    uint32_t           m_tag         = 0;
    GrFrustum*         m_frustum     = nullptr;
    CIGrLightZone*     m_lightZone   = nullptr;
    CIGrLightZone*     m_lightZone2  = nullptr;
    uint32_t           m_renderGroup = 0;
    TArray<GrMatrix>   m_texTransform2{4};
    uint32_t           m_renderRefCount = 0;
    TArray<GrSubmodel> m_submodel;
    TArray<GrMatrix>   m_texTransform{4};
};

// ---- Creation and copies ----------------------------------------------------------------

// enables and colors may be null (1 and 0xFFFFFFFF).
HGrModel GrModelCreate(uint32_t count, const HGrGeometry geometry[], const HGrMaterial materials[],
                       const uint32_t enables[], const ColorArgb colors[]);
// One submodel on one new geoset merging the given one-group geosets, each
// under its world rows (x, y, z: four floats per geoset) and texture rows (x,
// y: three per geoset). Nibble j of the mask fills texture set j of a geoset
// that lacks it: 1 with its world translation (x, y), 2 with zeros. Null when
// an array is missing or the vertices are more than 16-bit indices reach.
HGrModel GrModelCreateMerged(uint32_t count, const HGrGeoset geosets[], HGrMaterial material,
                             const float xWorld[], const float yWorld[], const float zWorld[],
                             const float xTexture[], const float yTexture[], uint32_t texCoordMask);
HGrModel GrModelCopy(HGrModel model);
void     GrModelClose(HGrModel model);
// The model object with one reference and no handle.
CIGrModel* IGrModelCreate(uint32_t count, const HGrGeometry geometry[], const HGrMaterial materials[],
                          const uint32_t enables[], const ColorArgb colors[]);
// The same on geometry and material objects (the font code's own pages).
CIGrModel* IGrModelCreateFromObjects(uint32_t count, CIGrIdObject* const geometry[], CIGrMaterial* const materials[]);
// A handle that takes over the creator's reference.
HGrModel   IGrModelCreateHandle(CIGrModel* model);
void       IGrModelRelease(CIGrModel* model);
CIGrModel* IGrModelFromHandle(HGrModel model);

// ---- Per-model state (those marked * only while the model is not queued) -------------------

void GrModelSetTransform(HGrModel model, uint32_t index);
// The same with the matrix given, for a transform worked out whole rather
// than on the world stack.
void GrModelSetTransformMatrix(HGrModel model, uint32_t index, const GrMatrix& matrix);
void GrModelGetTransform(HGrModel model, uint32_t index);
void GrModelSetTextureTransform(HGrModel model, uint32_t index);
void GrModelSetTextureTransform2(HGrModel model, uint32_t index);
// Entry index of both lists := the current texture transform: a layer's
// coordinate transform, which the back ends read from the second list and
// the material's own range sizes in the first.
void GrModelSetLayerTransform(HGrModel model, uint32_t index);
// The same with the matrix given, for a layer whose transform is worked out
// whole rather than on the stack.
void GrModelSetLayerMatrix(HGrModel model, uint32_t index, const GrMatrix& matrix);
void GrModelSetFrustum(HGrModel model);                                       // *
void GrModelsSetFrustum(uint32_t count, const HGrModel models[]);             // *
void GrModelsSetLightZone(uint32_t count, const HGrModel models[], HGrLightZone zone);  // *
void GrModelsSetCurrentLightZone(uint32_t count, const HGrModel models[]);    // *
void GrModelSetRenderGroup(HGrModel model, uint32_t group);
void GrModelSetTag(HGrModel model, uint32_t tag);
void GrModelSetColor(HGrModel model, const ColorArgb* color);
void GrModelSetSubmodelColor(HGrModel model, uint32_t index, const ColorArgb* color);
void GrModelSetAlpha(HGrModel model, uint8_t alpha);
void GrModelSetVisible(HGrModel model, uint32_t value);
void GrModelSetSubmodelVisible(HGrModel model, uint32_t index, uint32_t value);
void GrModelSetMaterial(HGrModel model, HGrMaterial material);                          // *
void GrModelSetSubmodelMaterial(HGrModel model, uint32_t index, HGrMaterial material);  // *
void GrModelSetSubmodelGeometry(HGrModel model, uint32_t index, HGrGeometry geometry);  // *
void GrModelSetGeometry(HGrModel model, uint32_t count, const HGrGeometry geometry[]);  // *
void GrModelSetSubmodelConstant(HGrModel model, uint32_t index, uint32_t key, const float value[4]);
// Nonzero when a submodel's geoset is hit nearer than *dist (then made the new *dist).
uint32_t GrModelIntersectRay(HGrModel model, const Vec3& origin, const Vec3& direction, float radius,
                             float* dist, uint32_t flags);

// ---- For the device and the frame code -------------------------------------------------------

using GrRenderQueues = TArray<GrSubmodel*>[GR_SORTS];
void IGrModelQueueRender(uint32_t deviceId, CIGrModel* model, float* groupTriangles, uint32_t groupMask,
                         uint32_t flags, GrRenderQueues& queues);
void IGrModelReleaseRenderList(uint32_t deviceId);
void IGrModelsCache(uint32_t count, const HGrModel models[]);
void IGrModelsUncache(uint32_t count, const HGrModel models[]);
void IGrModelSetRenderGroup(CIGrModel* model, uint32_t group);
void IGrModelResetTransform(CIGrModel* model, uint32_t index);

// ---- Queries --------------------------------------------------------------------------------

uint32_t        GrModelDdiGetTag(uint32_t modelId);
uint32_t        IGrModelGetTag(const CIGrModel* model);
CIGrIdObject*   IGrModelGetSubmodelGeometry(const CIGrModel* model, uint32_t index);
const GrMatrix* IGrModelGetSubmodelTransforms(CIGrModel* model, uint32_t submodel, uint32_t* count);
const GrMatrix* IGrModelGetWorldTransform(CIGrModel* model, uint32_t index);
const GrMatrix* IGrModelGetTexTransforms(const CIGrModel* model, uint32_t* count);
const GrMatrix* IGrModelGetTexTransforms2(const CIGrModel* model, uint32_t* count);
// The combined world spheres, one per group slot.
const GrSphere* IGrModelGetBounds(CIGrModel* model, uint32_t* count);
const GrSphere* GrModelGetWorldSpheres(HGrModel model, uint32_t* count);
// The box of the posed vertices in world space: each shown submodel's geoset
// vertices under their group's combined transform (a dynamic set counts by
// its bound). False, min and max untouched, when nothing is shown.
bool GrModelGetWorldBox(HGrModel model, Vec3* min, Vec3* max);
// How far the models' world spheres (radius 0 skipped) reach around a point:
// reach the largest horizontal distance to a centre plus its radius, depth
// range the lowest and highest z of a sphere. With no sphere: 0 and
// (+infinity, -infinity).
void GrBoundModelsExtent(uint32_t count, const HGrModel models[], const Vec3& point, float* reach,
                         float depthRange[2]);
