// Impostors: far away, a model whose file allows it is drawn as one textured
// quad showing a picture of the model. The picture is rendered once into a
// region of a shared render-target sheet and reused by every model of the
// same file, facing octant and render flag (a target set), from eight view
// angles. The manager fades between model and quad over 1.5 s of model clock
// and, when the sheets run out, moves regions to the busiest slots twice a
// second. Interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"

class CModel;
class ModelGeomRecord;
class ModelSkelRecord;

constexpr uint32_t MODEL_IMPOSTOR_ANGLES    = 8;
constexpr uint32_t IMP_STATUS_NOT_AVAILABLE = 0;
constexpr uint32_t IMP_STATUS_RENDERED      = 1;
constexpr int32_t  IMP_FADE_TICKS           = 150000;  // 1.5 s
constexpr uint32_t IMP_SHEET_COUNT          = 14;
constexpr uint32_t IMP_SHEET_SIZE           = 256;

// Counters of the targets that hold a render target.
enum ImpostorCounter : uint32_t {
    IMP_COUNTER_TARGETS,
    IMP_COUNTER_SMALL,        // 32 x 32
    IMP_COUNTER_LARGE,        // 64 x 64
    IMP_COUNTER_OTHER_SIZE,   // 64 x 32 and 32 x 64
    IMP_COUNTER_NO_MTL_TABLE, // of target sets whose geometry has no binary materials
    IMP_COUNTER_MTL_TABLE,
    IMP_COUNTERS
};

// Update flags of ImpostorUpdateModel (the model update's own).
constexpr uint32_t IMP_UPDATE_FAR_ONLY = 0x1;  // nothing when near; no fade
constexpr uint32_t IMP_UPDATE_NO_FADE  = 0x2;  // the fade level and slot use stay

// ---- Device start-up and shutdown --------------------------------------------------------

// The 14 sheets and the dummy material, when the device can render into textures.
void ImpostorCreateSheets();
// Every graphics resource of the impostors, before the device goes away.
void ImpostorReleaseGpu();
uint32_t ImpostorsEnabled();

// ---- Records --------------------------------------------------------------------------------

// The new impostor id, or 0 when the file's impostor size gives no view of it
// (its models then stay models).
uint32_t ImpostorCreate(ModelGeomRecord* geom, ModelSkelRecord* skel, const Vec3& position, const Vec3& forward,
                        const Vec3& up, uint32_t angleCount, uint32_t renderFlag);
void     ImpostorRelease(uint32_t id);
void     ImpostorPlace(uint32_t id, const Vec3& position, const Vec3& forward, const Vec3& up);
int32_t  ImpostorGetFadeLevel(uint32_t id);
HGrModel ImpostorGetQuad(uint32_t id);

// ---- The model update's steps -----------------------------------------------------------------

// The model moved: its impostor follows.
void     ImpostorPlace(CModel* model);
// 1 when the impostor replaces the model (queued in its place when list is given).
uint32_t ImpostorUpdateModel(CModel* model, TArray<HGrModel>* list, uint32_t flags);
// Device-change check and rebalance, with the model clock before its step.
void     ImpostorTick(uint32_t clock);

// ---- Geometry of a target set (also for tests) --------------------------------------------------

// Octant 0..7 of a horizontal direction.
uint32_t ImpostorOctant(float x, float y);
// The projection window and depth that frame the cylinder seen from size s;
// false when a corner lies at or behind the camera or the depth is not positive.
bool     ImpostorFitView(float radius, float top, float bottom, float size, Rect* window, float* depth);
// Target texels of a cylinder: 32 x 32, 64 x 64, 64 x 32 or 32 x 64.
void     ImpostorTargetSize(float radius, float top, float bottom, uint32_t* width, uint32_t* height);

// ---- Inspection (tests and reports) -------------------------------------------------------------

struct ImpostorSlotInfo {
    Vec3        eye;
    uint32_t    width, height, status, useCount;
    HGrTexture  target;
    HGrMaterial mtl;
    float       rect[4];  // u-min, v-min, u-max, v-max
};
struct ImpostorSetInfo {
    uint32_t octant, renderFlag, noMtlTable, refCount;
    Rect     window;
    float    depth;
};
// 0 when the record has none.
uint32_t ImpostorGetTargetSet(uint32_t id);
bool     ImpostorGetSetInfo(uint32_t setId, ImpostorSetInfo* info);
bool     ImpostorGetSlotInfo(uint32_t setId, uint32_t angle, ImpostorSlotInfo* info);
uint32_t ImpostorGetCounter(ImpostorCounter counter);
void     ImpostorGetSheetCounts(uint32_t* freeSheets, uint32_t* fullSheets);
// Target renders since the manager started.
uint32_t ImpostorGetRenderTotal();
// The model clock of the last rebalance period's start.
uint32_t ImpostorGetRebalanceTime();
