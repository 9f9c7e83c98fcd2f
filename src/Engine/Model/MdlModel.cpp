// The model object: its construction from the file's records, its handle,
// its destruction with the last reference, and the plain accessors.
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/MdlEvent.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelLoad.h"

namespace {

// Builds model objects from a skeleton and a geometry record, hands them out as handles and
// answers simple questions through those handles. Both creation paths load or derive the records,
// construct the object, store the caller's blit textures, build, and make the handle last, when
// the object is complete. The accessors turn the handle back into the object with ModelFromHandle
// and read the model or its records. The destructor gives back what the model holds, and the live
// count tells it when the last model is gone.
constexpr float INF = std::numeric_limits<float>::infinity();

// Goes up in the constructor and down in the destructor; its fall to 0 triggers the purge there.
// s_created is not reduced.
uint32_t s_live;
uint32_t s_created;

void CloseOpt(HandleRec* rec) {
    HandleCloseOpt(rec);
}

HModel MakeHandle(CModel* m) {
    return reinterpret_cast<HModel>(HandleCreate(m, "HModel", MODEL_HANDLE_KEY, nullptr, nullptr));
}

// A null array stores nothing, and a null entry leaves its slot empty. The model keeps duplicates,
// so the caller's handles remain the caller's to close. Call it before ModelBuild, because
// building fills empty slots from the file's textures.
void StoreBlits(CModel* m, const HGrTexture blit[]) {
    for (uint32_t i = 0; blit && i < MODEL_NUM_TEX_BLITIDS; ++i) {
        if (blit[i])
            m->m_mtl.blit[i] = GrTextureDuplicate(blit[i]);
    }
}

}  // namespace

CModel::CModel(ModelSkelRecord* skel, ModelGeomRecord* geom, uint32_t flags, const Vec3& position)
    : m_position(position), m_flags(m_mtl.flags) {
    m_flags = flags | MODEL_FLAG_POSE_DIRTY | MODEL_FLAG_ORIENTED;
    m_mtl.creationFlags = flags;
    ASSERTMSG(!m_geom, "!m_geom");
    ++s_live;
    ++s_created;
    m_geom = geom;
    m_skel = skel;
    // These references are the model's own; the destructor releases both.
    ModelRecordTake(geom);
    ModelRecordTake(skel);
    m_mtl.geom         = geom;
    m_mtl.texAnimCount = skel->m_texAnims.Count();
    // One entry per attach point of the skeleton, so both lists share an index.
    m_actionPoints.resize(skel->m_attachPoints.Count());
    for (ModelActionPoint& p : m_actionPoints) {
        // Infinity keeps a point not yet written from passing for a real one at the origin.
        p.position[0] = p.position[1] = p.position[2] = INF;
        p.direction[0] = p.direction[1] = p.direction[2] = 0;
    }
    AnimStateInit(&m_anim, skel);
    // Stays infinite for a model that gets no impostor.
    m_impostorDistance = INF;
    if (!(flags & MODEL_CREATE_NO_IMPOSTOR) && (skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR)) {
        m_impostor = ImpostorCreate(geom, skel, m_position, m_forward, m_up, MODEL_IMPOSTOR_ANGLES,
                                    flags & MODEL_CREATE_IMPOSTOR_40);
        // Creation may yield null; the flag then stays clear and the distance infinite.
        if (m_impostor) {
            m_flags |= MODEL_FLAG_IMPOSTOR;
            // Stored squared: a skeleton distance of 30 becomes 900.
            m_impostorDistance = skel->m_impostorDistance * skel->m_impostorDistance;
        }
    }
}

// The material sets go first because they are cached in the geometry record, which must still
// exist; the two records are released after the graphics models and the impostor.
CModel::~CModel() {
    MdlMtlModelRelease(&m_mtl);
    for (HGrLight l : m_iLights)
        CloseOpt(HandleRecOf(l));
    for (ModelSoundEntry& s : m_sounds)
        CloseOpt(HandleRecOf(s.sound));
    for (ModelSoundEntry& s : m_ambientSounds)
        CloseOpt(HandleRecOf(s.sound));
    for (size_t i = m_actionPoints.size(); i-- > 0;) {
        for (CModel* child : m_actionPoints[i].children) {
            // The child is cut loose before its reference is dropped, since another reference may
            // keep it alive and it must not point at a destroyed parent.
            child->m_flags &= ~MODEL_FLAG_LINKED;
            child->m_parent = nullptr;
            HandleObjectReleaseRef(child);
        }
    }
    m_actionPoints.clear();
    for (ModelCloudInstance& c : m_iClouds)
        CloseOpt(HandleRecOf(c.cloud));
    for (HGrCloth c : m_iCloths)
        CloseOpt(HandleRecOf(c));
    for (HGrLightning l : m_iLightnings)
        CloseOpt(HandleRecOf(l));
    for (HGrStreak s : m_iStreaks)
        CloseOpt(HandleRecOf(s));
    if (m_grModel)
        GrModelClose(m_grModel);
    if (m_grEffectModel)
        GrModelClose(m_grEffectModel);
    ImpostorRelease(m_impostor);
    ModelRecordRelease(m_geom, false);
    ModelRecordRelease(m_skel, false);
    ASSERTMSG(s_live, "s_live");
    // Runs after this model's own records are released, so the purge can take those too unless
    // records are being kept.
    if (!--s_live && !ModelKeepsRecords()) {
        ModelPurgeUnused();
        MdlTexShutdown();
    }
    ASSERTMSG(!m_refCount, "!m_refCount");
}

CModel* ModelFromHandle(HModel model) {
    // The key is the one MakeHandle registered the object with; a null result stops at the
    // assertion.
    auto* m = static_cast<CModel*>(HandleGetObject(HandleRecOf(model), MODEL_HANDLE_KEY));
    ASSERTMSG(m, "iModel");
    return m;
}

uint32_t ModelLiveCount() {
    return s_live;
}

uint32_t ModelCreatedCount() {
    return s_created;
}

// ---- Creation ---------------------------------------------------------------------

HModel ModelCreate(const char16_t fileName[], const Vec3& position, uint32_t flags, const HGrTexture blitTextures[]) {
    ASSERTMSG(fileName, "fileName");
    ModelGeomRecord* g = nullptr;
    ModelSkelRecord* s = nullptr;
    ModelFileLoad(fileName, &g, &s, nullptr);
    auto* m = new CModel(s, g, flags, position);
    StoreBlits(m, blitTextures);
    ModelBuild(m);
    // Once per model: a rebuild by a recombine keeps the children it has.
    ModelSpawnPermanent(m);
    return MakeHandle(m);
}

HModel ModelCreateSimple(const char16_t fileName[], const Vec3& position) {
    return ModelCreate(fileName, position, 0, nullptr);
}

HModel ModelCreateFromSkeleton(const char16_t skelFileName[], const Vec3& position, uint32_t flags,
                               const HGrTexture blitTextures[]) {
    ASSERTMSG(skelFileName, "skelFileName");
    ModelSkelRecord* shared = nullptr;
    // A null geometry argument asks for the skeleton alone.
    ModelFileLoad(skelFileName, nullptr, &shared, nullptr);
    // The model changes its own skeleton later without touching the shared one.
    ModelSkelRecord* s = ModelSkelDerive(shared);
    ModelGeomRecord* g = ModelGeomRecordCreate(u"");
    // Forcing the flag makes the constructor skip the impostor even when the skeleton asks for
    // one.
    auto* m = new CModel(s, g, flags | MODEL_CREATE_NO_IMPOSTOR, position);
    StoreBlits(m, blitTextures);
    ModelBuild(m);
    return MakeHandle(m);
}

void ModelClose(HModel model) {
    HandleClose(HandleRecOf(model));
}

// ---- Accessors ----------------------------------------------------------------------

uint32_t ModelIsLoaded(HModel model) {
    return (ModelFromHandle(model)->m_flags & MODEL_FLAG_LOADED) ? 1 : 0;
}

// Loaded, ready and owing no fade. A model with an impostor must also have its fade at either end:
// 0 or below, or IMP_FADE_TICKS or above; a level between them means it is still changing.
bool ModelIsSettled(HModel model) {
    const CModel* m = ModelFromHandle(model);
    if (!(m->m_flags & MODEL_FLAG_LOADED) || !(m->m_flags2 & MODEL_READY) || (m->m_flags2 & MODEL_FADE_OWED))
        return false;
    if (!m->m_impostor)
        return true;
    const int32_t fade = ImpostorGetFadeLevel(m->m_impostor);
    return fade <= 0 || fade >= IMP_FADE_TICKS;
}

uint32_t ModelIsPosed(HModel model) {
    return (ModelFromHandle(model)->m_flags & MODEL_FLAG_POSED) ? 1 : 0;
}

void ModelGetFileName(HModel model, uint32_t capacity, char16_t buffer[]) {
    CModel* m = ModelFromHandle(model);
    ASSERTMSG(buffer, "filename");
    if (!capacity)
        return;
    const std::u16string& name = m->m_skel->m_name;
    // The capacity counts the terminator: a name of 10 characters in a buffer of 8 gives 7
    // characters and the 0. A capacity of 0 writes nothing.
    size_t n = std::min<size_t>(name.size(), capacity - 1);
    std::memcpy(buffer, name.data(), n * sizeof(char16_t));
    buffer[n] = 0;
}

uint32_t ModelGetFileFlags(HModel model) {
    return ModelFromHandle(model)->m_geom->m_classFlags;
}

bool ModelFileGetFlags(const char16_t fileName[], uint32_t* flags) {
    // Must be asked before ModelFileLoad, which would itself make the answer yes. It decides at
    // the end whether the record is dropped again.
    const bool           loaded = ModelFileIsLoaded(fileName);
    std::vector<uint8_t> file;
    if (!loaded && !ModelFileOpenExpanded(fileName, 0, &file))
        return false;
    ModelGeomRecord* g = nullptr;
    ModelFileLoad(fileName, &g, nullptr, nullptr);
    ModelRecordTake(g);
    *flags = g->m_classFlags;
    // A record loaded for the question alone goes with it.
    ModelRecordRelease(g, !loaded);
    return true;
}

uint32_t ModelGetSkeletonFlags(HModel model) {
    return ModelFromHandle(model)->m_skel->m_classFlags;
}

float ModelGetFileScale(HModel model) {
    float scale = ModelFromHandle(model)->m_skel->m_scale;
    // A scale of 0 in the skeleton reads as 1.
    return scale == 0 ? 1.0f : scale;
}

void ModelGetCylinder(HModel model, uint32_t index, float* radius, float* top, float* bottom) {
    CModel* m = ModelFromHandle(model);
    ASSERTMSG(index < 3, "index < 3");
    const ModelCylinder& c = m->m_skel->m_cylinders[index];
    *radius = c.radius;
    *top    = c.top;
    *bottom = c.bottom;
}

void ModelSetCategory(HModel model, uint32_t category) {
    CModel* m = ModelFromHandle(model);
    if (m->m_grModel)
        GrModelSetRenderGroup(m->m_grModel, category);
    if (m->m_grEffectModel)
        GrModelSetRenderGroup(m->m_grEffectModel, category);
}

void ModelSetImpostorDistance(HModel model, float distance) {
    CModel* m = ModelFromHandle(model);
    if (!(m->m_skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR) || !m->m_grModel)
        return;
    // 0 restores the skeleton's own distance.
    if (distance == 0)
        distance = m->m_skel->m_impostorDistance;
    // Squared with its sign kept: 20 gives 400, -20 gives -400.
    m->m_impostorDistance = distance * std::fabs(distance);
    // Infinity of either sign turns the impostor off and marks the pose dirty; a finite distance
    // turns it on again if the model has one.
    if (std::isinf(distance)) {
        m->m_flags &= ~MODEL_FLAG_IMPOSTOR;
        m->m_flags |= MODEL_FLAG_POSE_DIRTY;
    } else if (m->m_impostor) {
        m->m_flags |= MODEL_FLAG_IMPOSTOR;
    }
}

// Either output may be null when it is not wanted. The textures returned are duplicates, which the
// caller must close.
void ModelGetTexture(HModel model, uint32_t blitTexId, HGrTexture* modelTexture, HGrTexture* fileTexture) {
    CModel* m = ModelFromHandle(model);
    ASSERTMSG(blitTexId < MODEL_NUM_TEX_BLITIDS, "blitTexId < MODEL_NUM_TEX_BLITIDS");
    if (modelTexture) {
        HGrTexture t  = m->m_mtl.blit[blitTexId];
        *modelTexture = t ? GrTextureDuplicate(t) : nullptr;
    }
    if (fileTexture) {
        HGrTexture t = m->m_geom->m_blitTexs2[blitTexId];
        *fileTexture = t ? GrTextureDuplicate(t) : nullptr;
    }
}

HGrTexture ModelGetBlitTexture(HModel model, uint32_t blitTexId) {
    CModel* m = ModelFromHandle(model);
    ASSERTMSG(blitTexId < MODEL_NUM_TEX_BLITIDS, "blitTexId < MODEL_NUM_TEX_BLITIDS");
    HGrTexture t = m->m_mtl.blit[blitTexId];
    return t ? HGrTexture(HandleDuplicate(HandleRecOf(t))) : nullptr;
}

void ModelUpdateBlitTexture(HModel model, uint32_t blitTexId) {
    CModel* m = ModelFromHandle(model);
    ASSERTMSG(blitTexId < MODEL_NUM_TEX_BLITIDS, "blitTexId < MODEL_NUM_TEX_BLITIDS");
    HGrTexture dest = m->m_mtl.blit[blitTexId], source = m->m_geom->m_blitTexs[blitTexId];
    // Overwrites the contents of the model's texture with the file's; the handle in the slot stays
    // the same. Nothing happens if either is absent.
    if (dest && source)
        GrTextureBltFull(dest, Coord2u{0, 0}, source, 0);
}
