// Models: what the rest of the program holds (HModel) and calls. A model is
// one placed, animated instance of a model file, built when its creation
// returns; callers set the view, tick the clock once per frame, update each
// model into a render list and draw that list through the graphics core.
// Releasing a model is closing its handle. Interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Model/Model.h"

DECLARE_HANDLE(HModel);
constexpr uint32_t MODEL_HANDLE_KEY = HandleKey("mdl ");

// Update flags (ModelUpdate).
constexpr uint32_t MODEL_UPDATE_KEEP_LOD    = 2;
constexpr uint32_t MODEL_UPDATE_HIDE_CLOUDS = 4;
constexpr uint32_t MODEL_UPDATE_NO_DRAW     = 8;
constexpr uint32_t MODEL_UPDATE_HIDE_ALL    = 16;

// Link flags (ModelLink).
constexpr uint32_t MODEL_LINK_TEMPORARY       = 0x1;
constexpr uint32_t MODEL_LINK_OWN_OPACITY     = 0x2;
constexpr uint32_t MODEL_LINK_UPDATE_HIDDEN   = 0x4;
constexpr uint32_t MODEL_LINK_PLACED_BY_POSE  = 0x8;
constexpr uint32_t MODEL_LINK_OWN_SEQUENCE    = 0x10;

// ---- Creation -------------------------------------------------------------------------------

// blitTextures: null or MODEL_NUM_TEX_BLITIDS (6) textures, null entries allowed.
HModel ModelCreate(const char16_t fileName[], const Vec3& position, uint32_t flags, const HGrTexture blitTextures[]);
HModel ModelCreateSimple(const char16_t fileName[], const Vec3& position);
// The skeleton of a file without geometry: a recombine gives it its geometry.
HModel ModelCreateFromSkeleton(const char16_t skelFileName[], const Vec3& position, uint32_t flags,
                               const HGrTexture blitTextures[]);
// Rebuilds a composite model from geometry files; out: one word per file for
// the combiner, or null.
void ModelRecombine(HModel model, uint32_t geomCount, const char16_t* const geomFileNames[], uint32_t out[]);
void ModelRecombineIds(HModel model, uint32_t geomCount, const uint32_t fileIds[], uint32_t out[]);
void ModelClose(HModel model);

// ---- Accessors ------------------------------------------------------------------------------

uint32_t ModelIsLoaded(HModel model);
uint32_t ModelIsPosed(HModel model);
// Whether the model draws as it will stay: loaded, its materials ready and
// faded in, and not midway between itself and its impostor.
bool     ModelIsSettled(HModel model);
void     ModelGetFileName(HModel model, uint32_t capacity, char16_t buffer[]);
uint32_t ModelGetFileFlags(HModel model);
// The same of a model file, read without building a model (no graphics
// device needed); false when the file cannot be read.
bool     ModelFileGetFlags(const char16_t fileName[], uint32_t* flags);
uint32_t ModelGetSkeletonFlags(HModel model);
float    ModelGetFileScale(HModel model);
// index 0 to 2.
void     ModelGetCylinder(HModel model, uint32_t index, float* radius, float* top, float* bottom);
void     ModelSetCategory(HModel model, uint32_t category);
void     ModelSetImpostorDistance(HModel model, float distance);
void     ModelSetOpacity(HModel model, uint32_t opacity);
// New handles (or null) to the model's blit texture of the slot and the file's second one.
void     ModelGetTexture(HModel model, uint32_t blitTexId, HGrTexture* modelTexture, HGrTexture* fileTexture);
void     ModelUpdateBlitTexture(HModel model, uint32_t blitTexId);
// A second handle to the model's own texture of the slot (or null): what is
// painted or adjusted through it shows on this model alone.
HGrTexture ModelGetBlitTexture(HModel model, uint32_t blitTexId);
void     ModelAddEffect(HModel model, uint32_t effectId);
void     ModelRemoveEffect(HModel model, uint32_t effectId);
void     ModelSetDisplayMode(HModel model, uint32_t mode);
void     ModelSetParam(HModel model, uint32_t index, const float value[4]);
void     ModelSetBlitTexture(HModel model, uint32_t blitTexId, HGrTexture texture);
// Type 0 none, 1 to 10 a debug overlay model.
void     ModelSetEffectModel(HModel model, uint32_t type);
// Debug colouring: code 0 none, else the debug overlay model of that type;
// asking again for the code in force builds nothing.
void     ModelSetHighlight(HModel model, uint32_t code);
// A debug drawing mode: the display mode (0 normal, 2 the white view).
void     ModelSetDebugDraw(HModel model, uint32_t mode);

// ---- Links ----------------------------------------------------------------------------------

uint32_t ModelGetLinkKey(HModel model);
void     ModelGetAttachmentKeys(HModel model, TArray<uint32_t>* keys);
void     ModelFindAttachments(HModel model, uint32_t key, TArray<Vec3>* positions, TArray<Vec3>* directions);
void     ModelLink(HModel parent, uint32_t key, HModel child, uint32_t linkFlags);
void     ModelUnlink(HModel parent, uint32_t key, HModel child);
// Kind 2 only: the sphere at the model's one point of key 0x64B0B3FA with
// the radius of its third cylinder; 0 (outs untouched) otherwise.
uint32_t ModelGetSphere(HModel model, uint32_t kind, Vec3* centre, float* radius);

// ---- Sounds ---------------------------------------------------------------------------------

// Keeps the script parameter for the model's sounds, later ones included,
// and hands a changed value to every sound playing now.
void     ModelSetSoundParam(HModel model, uint32_t key, uint32_t value);
// A keyed animation parameter kept on the model (composites of classes with
// varied combat idles set one); 0 for a key never set.
void     ModelSetAnimParam(HModel model, uint32_t key, uint32_t value);
uint32_t ModelGetAnimParam(HModel model, uint32_t key);

// ---- Preloading -----------------------------------------------------------------------------

// Starts reading an expanded archive model ahead of its first use; 1 once it
// is loaded (or when there is nothing to preload), 0 while it is arriving.
uint32_t ModelPreload(const char16_t fileName[]);
// Once per frame (ModelTick): finishes what has arrived, evicts the least
// recently asked-for finished entries beyond 32.
void     ModelPreloadUpdate();
void     ModelPreloadShutdown();

// ---- Clock, update, placement and views -----------------------------------------------------

void     ModelTick(float seconds);
// Returns the model's flag word, or non-zero when an impostor was queued in its place.
uint32_t ModelUpdate(HModel model, float seconds, TArray<HGrModel>* list, uint32_t flags);
void     ModelSetPosition(HModel model, const Vec3& position, const Vec3& forward, const Vec3& up);
void     ModelSetPositionFacing(HModel model, const Vec3& position, const Vec3& forward);
void     ModelSetPositionOnly(HModel model, const Vec3& position);
void     ModelSetScale(HModel model, float scale);
float    ModelGetScale(HModel model);
void     ModelSetWind(const Vec3& wind);
void     ModelSetView(float x, float y, float z, float dirX, float dirY, float dirZ);
void     ModelPushView();
void     ModelPopView();
void     ModelOrientationRows(const Vec3& position, const Vec3& forward, const Vec3& up, float scale,
                              float rows[3][4]);
void     ModelApplyWorldTransform(HModel model, uint32_t set);
