// The model object behind an HModel: one placed, animated instance of a model
// file. It holds the file's two shared records, the graphics-core objects the
// build made for it, its placement, its play states, its attachment records
// with the children linked there, and its flag words. The handle API is
// MdlApi.h; this header is for the model code itself (build, update, pose,
// animation, effects, links). Interactive thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStreak.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlAnimState.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlMtl.h"
#include "Engine/Model/ModelRecord.h"
#include "Engine/Sound/Sound.h"

// ---- Flag word (m_flags) --------------------------------------------------------------

// Creation flags (low bits, kept in the word).
constexpr uint32_t MODEL_CREATE_COMBINE     = 0x1;   // a recombine marks the geometry for combining
constexpr uint32_t MODEL_CREATE_NO_IMPOSTOR = 0x2;
constexpr uint32_t MODEL_CREATE_NO_SOUNDS   = 0x4;
constexpr uint32_t MODEL_CREATE_ALT_SOUNDS  = 0x8;   // sound events take the other sound flags
constexpr uint32_t MODEL_CREATE_FULL_LOD    = 0x10;  // passed on to linked children
constexpr uint32_t MODEL_CREATE_READY       = 0x20;  // copied into the second word by the build
constexpr uint32_t MODEL_CREATE_IMPOSTOR_40 = 0x40;  // handed to the impostor
constexpr uint32_t MODEL_CREATE_BLIT_FLAG   = 0x80;  // handed to the material build
// State bits.
constexpr uint32_t MODEL_FLAG_EFFECT_MODEL     = 0x400;
constexpr uint32_t MODEL_FLAG_PROJECTION       = 0x800;
constexpr uint32_t MODEL_FLAG_TINT             = 0x1000;  // also a creation flag: never translucent
constexpr uint32_t MODEL_FLAG_FOLLOW_OPACITY   = 0x2000;
constexpr uint32_t MODEL_FLAG_FOLLOW_SEQUENCE  = 0x4000;
constexpr uint32_t MODEL_FLAG_PLACED_BY_POSE   = 0x8000;
constexpr uint32_t MODEL_FLAG_OVERLAY          = 0x10000;
constexpr uint32_t MODEL_FLAG_ORIENTED         = 0x20000;
constexpr uint32_t MODEL_FLAG_ANIMATED         = 0x40000;
constexpr uint32_t MODEL_FLAG_TEMPORARY        = 0x80000;
constexpr uint32_t MODEL_FLAG_HIDE_GEOSETS     = 0x100000;
constexpr uint32_t MODEL_FLAG_UPDATE_HIDDEN    = 0x200000;
constexpr uint32_t MODEL_FLAG_SOUNDS           = 0x400000;
constexpr uint32_t MODEL_FLAG_LINKED           = 0x800000;
constexpr uint32_t MODEL_FLAG_LOADED           = 0x1000000;
constexpr uint32_t MODEL_FLAG_POSED            = 0x2000000;
constexpr uint32_t MODEL_FLAG_POSE_DIRTY       = 0x4000000;
constexpr uint32_t MODEL_FLAG_IMPOSTOR         = 0x8000000;
constexpr uint32_t MODEL_FLAG_EMITTERS         = 0x10000000;
constexpr uint32_t MODEL_FLAG_COLOR_DIRTY      = 0x20000000;
constexpr uint32_t MODEL_FLAG_COLOR_ANIMATED   = 0x40000000;
constexpr uint32_t MODEL_FLAG_MATERIAL_ANIMATED = 0x80000000;
// Any of these makes the update pose the model (bits 26 to 31).
constexpr uint32_t MODEL_FLAGS_NEED_UPDATE = 0xFC000000;

// ---- Second flag word (m_flags2) ------------------------------------------------------

constexpr uint32_t MODEL_LOD_1    = 0x1;  // the level of detail in use: one of 1, 2, 4
constexpr uint32_t MODEL_LOD_2    = 0x2;
constexpr uint32_t MODEL_LOD_4    = 0x4;
constexpr uint32_t MODEL_LOD_MASK = 0x7;
constexpr uint32_t MODEL_FADE_OWED       = 0x10;  // materials were not ready: fade in once they are
constexpr uint32_t MODEL_READY           = 0x20;  // materials ready, the model draws
constexpr uint32_t MODEL_CLOUDS_HIDDEN   = 0x10000000;
constexpr uint32_t MODEL_GEOSETS_HIDDEN  = 0x20000000;
constexpr uint32_t MODEL_CLOTH_REDUCED   = 0x40000000;

// ---- Parts of the object ------------------------------------------------------------------

struct ModelCloudInstance {
    uint32_t flag;  // 1 while the cloud emits (visibility groups switch it)
    HGrCloud cloud;
};

// The per-emitter state of a streak: its colour track and where it was last.
struct ModelStreakEmitter {
    uint32_t track;  // 1-based index into the first keyed track list, 0 none
    float    origin[3];
    float    direction[3];
};
static_assert(sizeof(ModelStreakEmitter) == 28);

class CModel;

// One per attachment point of the skeleton, in its order.
struct ModelActionPoint {
    float    position[3];   // world; +infinity until first placed
    float    direction[3];  // world
    uint32_t visible = 1;
    uint32_t key     = 0;   // written by the pose pass
    // The children linked here; an unlink moves the last one into the hole.
    std::vector<CModel*> children;
};

struct ModelSoundEntry {
    HSound sound;
    float  position[3];
};

struct ModelSoundParam {
    uint32_t key, value;
};

// The camera of a model view and the two facing bases billboards use.
struct ModelView {
    float position[3];
    float facing[3][4];      // turns a bone to face the camera
    float facingFlat[3][4];  // about the vertical axis only
};

constexpr uint32_t MODEL_VIEW_ABUSE = 10;

// The white cylinder of a model whose file gave nothing to draw.
constexpr float MODEL_PLACEHOLDER_RADIUS = 36.0f;
constexpr float MODEL_PLACEHOLDER_HEIGHT = 72.0f;

// ---- The object ---------------------------------------------------------------------------

class CModel final : public HandleObject {
public:
    CModel(ModelSkelRecord* skel, ModelGeomRecord* geom, uint32_t flags, const Vec3& position);
    ~CModel() override;

    ModelGeomRecord* m_geom = nullptr;
    ModelSkelRecord* m_skel = nullptr;
    Vec3             m_position{0, 0, 0};
    Vec3             m_forward{0, 1, 0};
    Vec3             m_up{0, 0, -1};
    float            m_scale = 1.0f;
    HGrModel         m_grModel       = nullptr;
    HGrModel         m_grEffectModel = nullptr;
    uint32_t         m_impostor      = 0;        // 0 none
    float            m_impostorDistance;         // squared; +infinity without impostor
    uint32_t         m_fadeStart = 0;            // model clock when the materials became ready
    uint32_t         m_childCount = 0;

    // Play states, crossfade and overlay, deformers (the animation code's).
    ModelAnimState m_anim;

    // Graphics objects the build made for this model.
    std::vector<ModelCloudInstance> m_iClouds;
    std::vector<HGrCloth>           m_iCloths;
    std::vector<HGrLight>           m_iLights;
    std::vector<HGrLightning>       m_iLightnings;
    std::vector<HGrStreak>          m_iStreaks;
    std::vector<ModelStreakEmitter> m_streakEmitters;  // one per streak emitter of the geometry
    int32_t                         m_emitterAccum = 0;

    // Material sets, blit textures, effect ids, display mode, parameters and
    // the flag word the material code reads and sets. Parameter 3 is the
    // model's colour; 1 and 2 are the lightning source and target points.
    MdlMtlModel m_mtl;
    uint32_t    m_effectModelType = 0;

    std::vector<ModelActionPoint> m_actionPoints;

    uint32_t m_visBits       = 0xFFFFFFFF;
    uint32_t m_targetOpacity = 255;
    uint32_t m_opacity       = 255;  // the opacity the materials are set for
    // The flag word lives with the material code, which sets bits of it.
    uint32_t& m_flags;
    uint32_t  m_flags2 = 0;

    std::vector<ModelSoundEntry> m_sounds;         // the sound events' playing sounds
    std::vector<ModelSoundParam> m_soundParams;
    std::vector<ModelSoundParam> m_animParams;     // keyed values for the animation
    std::vector<ModelSoundEntry> m_ambientSounds;  // started by the build

    // The model this one is linked to and the point it hangs at.
    CModel*  m_parent      = nullptr;
    uint32_t m_parentPoint = 0;

    const float* Color() const { return m_mtl.params[3]; }
};

// ---- Module functions the model code shares --------------------------------------------------

// The transform slot of the parts that name no bone (every lightning, clouds
// and streaks without one): the one after the geometry's bones, which holds
// the identity when the geometry has its own transform.
inline uint32_t ModelOwnSlot(const ModelGeomRecord* geom) {
    return geom->m_boneCount;
}

// The keep flag of ModelSetKeepRecords.
bool ModelKeepsRecords();
// The object of a handle; a null or stale handle is fatal "iModel".
CModel* ModelFromHandle(HModel model);
// The live model objects, and every one made since start-up (one made in
// place of another leaves the live count as it was).
uint32_t ModelLiveCount();
uint32_t ModelCreatedCount();
// ModelRecombineIds calls since start-up: callers that must not rebuild a
// geometry (a height change of a composite) are checked by it.
uint32_t ModelRecombineIdsCount();

// The build and its undoing (MdlBuild.cpp).
void ModelBuild(CModel* model);
// The identity and projection texture transforms that the geometry reserves
// after the skeleton's texture animations, into a graphics model drawn with
// the model's materials.
void ModelSetReservedTexTransforms(const CModel* model, HGrModel grModel);
// The graphics core's geosets of a record's geoset records, for each level of
// detail, unless they are made already.
void ModelMakeGeosets(ModelGeomRecord* geom);
// The placeholder test: no geosets, clouds, cloths, lightnings or streaks, or
// a skeleton without sequences.
bool ModelHasContent(const ModelSkelRecord* skel, const ModelGeomRecord* geom);

// Links (MdlLink.cpp).
void ModelLinkObject(CModel* parent, uint32_t key, CModel* child, uint32_t linkFlags);
void ModelUnlinkObject(CModel* parent, uint32_t key, CModel* child);
// Takes child out of the list of its point (by index) and drops its reference.
void ModelUnlinkAt(CModel* parent, uint32_t point, CModel* child);
void ModelApplyOpacity(CModel* model, uint32_t opacity, bool target);
void ModelApplyMaterialSet(CModel* model);
void ModelAttachEmitters(CModel* parent, CModel* child, bool attach);
// What an effect change gives the graphics model (MdlAnimFx.cpp): the named
// constants of the opaque set's effects, and the tint of shader parameter 0
// on the geosets and cloths.
void MdlMtlApplyConstants(CModel* model);
void ModelApplyTint(CModel* model);
// One colour on the geoset and cloth submodels; the others keep theirs.
void ModelColorGeosetsAndCloths(CModel* model, uint32_t argb);

// Placement and views (MdlUpdate.cpp).
// Rows of the world matrix of a placement, the rotation columns scaled by s.
void ModelWorldRows(const Vec3& position, const Vec3& forward, const Vec3& up, float s, float rows[3][4]);
// Loads the model's world matrix into world stack 2; with set, also into
// transform slot 0 of its graphics models.
void ModelApplyWorldTransformObject(CModel* model, bool set);
const ModelView& ModelViewTop();
const Vec3&      ModelGetWind();
uint32_t         ModelUpdateObject(CModel* model, int32_t ticks, TArray<HGrModel>* list, uint32_t flags);
void             ModelChooseLod(CModel* model, uint32_t flags);
int32_t          ModelForceNoImpostorsCount();
int32_t          ModelForceFullLodCount();

// The animation code's steps of a model object (SeqStart, AnimAdvance, the
// pose pass, the animated effects): MdlAnimModel.h, through MdlAnim.h.

// Impostors (MdlImpostor.cpp): ImpostorPlace, ImpostorUpdateModel and
// ImpostorTick on a model object, with the rest of the impostor interface.
#include "Engine/Model/MdlImpostor.h"
