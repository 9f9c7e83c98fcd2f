// Material sets: every material of a geometry record turned into a graphics
// material for one effect key, blit-texture set and creation-flag word. Sets
// are cached in their geometry record and shared by every model of the file
// that asks for the same three; a set no model holds waits 1,000,000 ticks of
// the purge clock (10 seconds) and then goes. Interactive thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Rtl/List.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/MdlTex.h"

struct AmetData;
struct AmetBinaryEffect;

constexpr uint32_t MDL_BLIT_SLOTS = 6;

// Effect keys with their own sets.
constexpr uint32_t MDL_KEY_NONE        = 0;
constexpr uint32_t MDL_KEY_TRANSLUCENT = 1;
constexpr uint32_t MDL_KEY_IMPOSTOR    = 2;
constexpr uint32_t MDL_KEY_MIP_VIEW    = 0xFFFFFFFF;
constexpr uint32_t MDL_KEY_WHITE_VIEW  = 0xFFFFFFFE;

// Model flag bits a set adds.
constexpr uint32_t MDL_SET_TINT        = 0x1000;
constexpr uint32_t MDL_SET_PROJECTION  = 0x800;
constexpr uint32_t MDL_SET_TRANSLUCENT = 0x20000000;

// How long an unreferenced set is kept, in ticks of 10 microseconds.
constexpr int32_t MDL_MTL_KEEP_TICKS = 1000000;

struct MdlMtlSet {
    TLink    cacheLink;  // in the geometry record's m_lMtls
    TLink    freeLink;   // in the list of unreferenced sets while refCount is 0
    uint32_t key           = 0;
    HGrTexture blit[MDL_BLIT_SLOTS]{};  // compared by value, not held
    uint32_t creationFlags = 0;
    uint32_t modelFlagBits = 0;
    // One material per material index (layered, then binary), each held.
    std::vector<HGrMaterial>              materials;
    std::vector<uint32_t>                 firstConst, endConst;
    std::vector<const AmetBinaryEffect*>  effects;  // the binary record that replaced each, or null
    // The effect data the records above point into, kept alive with the set.
    std::shared_ptr<const AmetData>       effectData;
    std::vector<uint32_t>                 constIndexes;  // into the record's animated constants
    std::vector<HGrTexture>               ownTextures;   // the mip view's recoloured textures
    uint32_t refCount     = 1;
    int32_t  releaseStamp = 0;
};

// ---- The unreferenced sets --------------------------------------------------------

// Files a set whose count fell to 0 at the tail of the unreferenced list.
void    MdlMtlSetUnreferenced(MdlMtlSet* set);
// Takes a set out of the unreferenced list (a cache hit).
void    MdlMtlSetReferenced(MdlMtlSet* set);
// Advances the purge clock and destroys the sets unreferenced for
// MDL_MTL_KEEP_TICKS or more. A clock that would leave the positive range
// restarts at 0 and destroys every unreferenced set.
void    MdlMtlCacheAge(int32_t ticks);
void    MdlMtlCachePurge();
int32_t MdlMtlCacheGetClock();
uint32_t MdlMtlCacheUnreferencedCount();
// Closes the materials and frees the set; it must be unreferenced.
void    MdlMtlSetDestroy(MdlMtlSet* set);

// ---- Sets of a geometry record ------------------------------------------------------

class ModelGeomRecord;

// Geometry flag 0x40: the record's materials take the secondary effect table.
constexpr uint32_t MDL_GEOM_SECONDARY_EFFECTS = 0x40;

// The key of a model's effect ids: four bytes in descending order, 0 in the
// empty places, read as one little-endian word ({5, 3, 0, 0} is 0x0305).
uint32_t MdlEffectKey(const uint8_t ids[4]);
// The list operations of ModelAddEffect and ModelRemoveEffect; true when the
// list changed (and the opaque set must be built again).
bool MdlEffectListAdd(uint8_t ids[4], uint32_t id);
bool MdlEffectListRemove(uint8_t ids[4], uint32_t id);

// The creation flags of a model's sets from its flag word.
uint32_t MdlMtlCreationFlags(uint32_t modelFlags);

// Points *slot at the set for (key, blit, creation flags): from the cache or
// newly built; the set the slot held is released. The model flag word loses
// the old set's bits and gains the new one's. effectTransformSlot is the
// texture transform slot of effect stages that use the projection transform.
void MdlMtlSetBuild(ModelGeomRecord* g, uint32_t key, const HGrTexture blit[MDL_BLIT_SLOTS],
                    uint32_t effectTransformSlot, MdlMtlSet** slot, uint32_t* modelFlags);
void MdlMtlSetRelease(ModelGeomRecord* g, MdlMtlSet* set);
// Whether the set is the one MdlMtlSetBuild gives for (key, blit) to a model
// of the flag word.
bool MdlMtlSetMatches(const MdlMtlSet* set, uint32_t key, const HGrTexture blit[MDL_BLIT_SLOTS],
                      uint32_t modelFlags);
// Whether the set's material of every geoset is loaded (at once while the
// force-ready counter is positive).
bool MdlMtlSetIsReady(const ModelGeomRecord* g, const MdlMtlSet* set);

// A named effect constant of a material of the set: the value the effect
// file gives it.
struct MdlMtlNamedConstant {
    uint32_t     material;  // material index
    const char*  name;
    const float* value;     // four floats
};
void MdlMtlSetGetNamedConstants(const MdlMtlSet* set, std::vector<MdlMtlNamedConstant>* out);

// ---- Single materials ---------------------------------------------------------------

// The stage arrays of one layered material, its textures resolved: the
// material's own stages, to which an effect may add layers.
struct MdlStages {
    uint32_t   n = 0;
    HGrTexture textures[MDL_MAX_STAGES];
    uint32_t   texOp[MDL_MAX_STAGES], texFlags[MDL_MAX_STAGES];
    int32_t    texArray[MDL_MAX_STAGES], transforms[MDL_MAX_STAGES];
};
struct ModelLayeredMtl;
// Layered material m, whose stages begin at s; 16 or more stages is a
// programming error (the loader refuses them).
MdlStages MdlReadStages(const ModelGeomRecord* g, const ModelLayeredMtl& m, uint32_t s,
                        const HGrTexture blit[MDL_BLIT_SLOTS]);

// The texture of a stage or texture reference: the missing-texture texture for
// a path index past the paths, the set's blit texture of its slot when there
// is one, else the path's base texture (the missing-texture texture while it
// has none). Borrowed.
HGrTexture MdlStageTexture(const ModelGeomRecord* g, uint32_t pathWord, uint32_t slotWord,
                           const HGrTexture blit[MDL_BLIT_SLOTS]);
HGrMaterial MdlLayeredMtlBuild(const ModelGeomRecord* g, uint32_t material, uint32_t firstStage, uint32_t key,
                               const HGrTexture blit[MDL_BLIT_SLOTS], uint32_t effectTransformSlot,
                               uint32_t creationFlags, uint32_t* setFlagBits);
// Appends the layers of the effect of `key` (to at most 16 stages); false
// without data or without a record for the key. *effectFlags gets the
// record's flags.
bool MdlEffectApplyLayers(const AmetData* data, uint32_t key, uint32_t* count, HGrTexture textures[],
                          uint32_t texOp[], uint32_t texFlags[], int32_t texArray[], int32_t transforms[],
                          uint32_t effectTransformSlot, uint32_t* setFlagBits, uint32_t* effectFlags);
HGrMaterial MdlBinaryMtlBuild(const ModelGeomRecord* g, uint32_t material, uint32_t firstRef,
                              const HGrTexture blit[MDL_BLIT_SLOTS], uint32_t firstBinding, uint32_t creationFlags,
                              uint32_t key, const AmetData* data, const AmetBinaryEffect** effect);
// A material file relative to a model file (base null or an archive model:
// the name as it stands).
HGrMaterial MdlMtlCreateFromFile(const char16_t base[], const char16_t name[], uint32_t textureCount,
                                 const HGrTexture textures[], uint32_t transformCount, const uint32_t transforms[],
                                 uint32_t flags);
// The effect table a record's materials take.
const AmetData* MdlEffectDataOf(const ModelGeomRecord* g);

// ---- Model textures -------------------------------------------------------------------

// Loads every texture the record's materials use and fills the model's empty
// blit slots with duplicates of the file's slot textures. blitFlag is the
// model's creation flag 0x80; model flag 0x1 loads no file blit textures.
void MdlTexLoadModelTextures(ModelGeomRecord* g, bool blitFlag, HGrTexture blit[MDL_BLIT_SLOTS],
                             uint32_t modelFlags);

// ---- A model's share -------------------------------------------------------------------

// Model flag bits the material code reads or sets.
constexpr uint32_t MDL_MODEL_OWN_BLITS_ONLY = 0x1;        // no file blit textures are loaded
constexpr uint32_t MDL_MODEL_CONTENT        = 0x1000000;  // built with content
constexpr uint32_t MDL_MODEL_CHANGED        = 0x20000000; // colour or opacity changed
// Creation flag: blit textures take texture flag 0x80.
constexpr uint32_t MDL_CREATE_BLIT_FLAG = 0x80;

// What a model object holds of the material code: its effect ids, blit
// textures, both set slots, shader parameters and display mode.
struct MdlMtlModel {
    ModelGeomRecord* geom          = nullptr;
    uint32_t         flags         = 0;  // the model's flag word
    uint32_t         creationFlags = 0;
    uint32_t         texAnimCount  = 0;  // the skeleton's: the effect transform slot
    uint8_t          effectIds[4]  = {};
    HGrTexture       blit[MDL_BLIT_SLOTS]{};
    MdlMtlSet*       opaque      = nullptr;
    MdlMtlSet*       translucent = nullptr;
    // The opaque set of the effects before the last change, still held:
    // effects that come and go (a blow's flash) go back to it at once.
    MdlMtlSet*       left        = nullptr;
    float            params[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0.4f, 0.4f, 0.5f, 1.0f}};
    uint32_t         displayMode  = 0;
};

// Loads the textures and builds both sets (the model build's share).
void MdlMtlModelBuild(MdlMtlModel* model);
// Releases both sets and closes the blit textures.
void MdlMtlModelRelease(MdlMtlModel* model);
// Releases the sets alone (the blit textures stay), before a rebuild.
void MdlMtlModelReleaseSets(MdlMtlModel* model);
// True when the effect list changed and the opaque set was built again; the
// caller then gives the set's constants, tint and projection to its graphics
// model. Ids above 255 are a programming error; a model without content
// keeps nothing.
bool MdlMtlModelAddEffect(MdlMtlModel* model, uint32_t id);
bool MdlMtlModelRemoveEffect(MdlMtlModel* model, uint32_t id);
// Replaces one blit texture (null: the file's own again) and builds both sets again.
void MdlMtlModelSetBlitTexture(MdlMtlModel* model, uint32_t slot, HGrTexture texture);
// Stores a shader parameter; true when the tint must be applied at once.
bool MdlMtlModelSetParam(MdlMtlModel* model, uint32_t index, const float value[4]);
// Mode 0 normal, 1 mip-level view, 2 white view; false (nothing changed) for
// another. In mode 2 *whiteColor is the colour every geoset and cloth takes:
// it shows how many parts the geometry draws (geosets, clouds, cloths,
// lightnings and streak emitters).
bool MdlMtlModelSetDisplayMode(MdlMtlModel* model, uint32_t mode, uint32_t* whiteColor);
