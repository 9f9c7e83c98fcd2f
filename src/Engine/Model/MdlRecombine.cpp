// A composite model rebuilt from several geometry files over its own
// skeleton: the old graphics objects go, the attachment records and the
// children in them move to the points of the same key, and the deformers
// that played go on playing.
#include <algorithm>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/ModelExpandInternal.h"
#include "Engine/Model/ModelLoad.h"

namespace {

// Rebuilds a live composite model in place from a list of geometry files. ModelRecombine strips
// the graphics objects, resets the skeleton and empties the geometry, has CombineFiles merge the
// loaded files into both, and builds the model again. What must outlive the reset, the attachment
// keys and the playing deformers, is taken out beforehand and matched to the new skeleton
// afterwards. ModelRecombineIds turns file ids into names and takes the same path.
uint32_t s_recombineIdsCalls;

// A recombine drops bits 1, 2 and 28 to 30 of m_flags2; the rest carry over.
constexpr uint32_t RECOMBINE_FLAGS2_KEEP = 0x8FFFFFF9;

void CloseInstances(CModel* m) {
    for (ModelCloudInstance& c : m->m_iClouds)
        HandleCloseOpt(HandleRecOf(c.cloud));
    for (HGrCloth c : m->m_iCloths)
        HandleCloseOpt(HandleRecOf(c));
    for (HGrLightning l : m->m_iLightnings)
        HandleCloseOpt(HandleRecOf(l));
    for (HGrStreak s : m->m_iStreaks)
        HandleCloseOpt(HandleRecOf(s));
    for (HGrLight l : m->m_iLights)
        HandleCloseOpt(HandleRecOf(l));
    m->m_iClouds.clear();
    m->m_iCloths.clear();
    m->m_iLightnings.clear();
    m->m_iStreaks.clear();
    m->m_iLights.clear();
    m->m_streakEmitters.clear();
}

// out is zeroed before any check, so an early return reports zero for each file; ModelRecombine
// still goes on to build the model.
void CombineFiles(CModel* m, uint32_t count, const char16_t* const names[], uint32_t out[]) {
    ModelSkelRecord* s = m->m_skel;
    std::fill(out, out + count, 0u);
    bool content = s->IsValid();
    // Each set of the lineage must be present, valid and have as many bones as the skeleton
    // itself; a mismatch stops the combine without a log line.
    for (const ModelSkelRecord* set : s->m_lineage)
        content = content && set && set->IsValid() && set->m_bones.Count() == s->m_bones.Count();
    if (!content)
        return;
    // The combine rewrites the skeleton: only a private one whose bones still
    // name their parents can take it.
    if (!s->m_parent || !(s->m_skeletonFlags & MODEL_SKELETON_FLAG_PARENT_IDS)) {
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"Model: '%s' cannot be combined over",
                   ModelDisplayName(s->m_name.c_str()).c_str());
        return;
    }
    std::vector<ModelGeomRecord*> loaded;
    for (uint32_t i = 0; i < count; ++i) {
        ModelGeomRecord* g = nullptr;
        ModelFileLoad(names[i], &g, nullptr, nullptr);
        ModelRecordTake(g);
        loaded.push_back(g);
    }
    bool blitSlots[MODEL_NUM_TEX_BLITIDS];
    for (uint32_t k = 0; k < MODEL_NUM_TEX_BLITIDS; ++k)
        blitSlots[k] = m->m_mtl.blit[k] != nullptr;
    MdlCombineGeometry(m->m_geom, count, loaded.data(), s, blitSlots, out);
    for (ModelGeomRecord* g : loaded)
        ModelRecordRelease(g, false);
}

}  // namespace

void ModelRecombine(HModel model, uint32_t geomCount, const char16_t* const geomFileNames[], uint32_t out[]) {
    ASSERTMSG(model, "iModel");
    ASSERTMSG(geomCount, "geomCount");
    ASSERTMSG(geomFileNames, "geomFileNames");
    CModel* m = ModelFromHandle(model);
    // An invalid skeleton passes this test and is stopped in CombineFiles instead. A refusal here
    // leaves both the model and out untouched.
    if (!(m->m_skel->m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED) && m->m_skel->IsValid()) {
        // The skeleton comes from a file: one not made for composites is refused, not fatal.
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"Model: '%s' is not a composite skeleton",
                   ModelDisplayName(m->m_skel->m_name.c_str()).c_str());
        return;
    }
    std::vector<uint32_t> scratch;
    if (!out) {
        scratch.assign(geomCount, 0);
        out = scratch.data();
    }
    MdlMtlModelReleaseSets(&m->m_mtl);
    if (m->m_grModel)
        GrModelClose(m->m_grModel);
    m->m_grModel = nullptr;
    CloseInstances(m);

    // A point the pose has not keyed yet goes by its skeleton's key.
    std::vector<uint32_t> keys;
    // Gathered before the reset below can change the attachment points; keys[i] stays paired with
    // old point i.
    for (size_t i = 0; i < m->m_actionPoints.size(); ++i)
        keys.push_back(m->m_actionPoints[i].key ? m->m_actionPoints[i].key : m->m_skel->m_attachPoints[uint32_t(i)].key);
    std::vector<DeformerEntry> deformers;
    // Emptied now because each entry names a bone by index, and the combine can renumber the
    // bones.
    deformers.swap(m->m_anim.deformers);

    if (m->m_skel->m_parent)
        ModelSkelReset(m->m_skel);
    // A geometry record other models hold is left to them: this model takes
    // a private one.
    if (m->m_geom->m_instanceCount > 1 || !m->m_geom->m_name.empty()) {
        ModelRecordRelease(m->m_geom, false);
        m->m_geom = ModelGeomRecordCreate(u"");
        ModelRecordTake(m->m_geom);
        // The material state has its own pointer to the geometry, which must follow the
        // replacement.
        m->m_mtl.geom = m->m_geom;
    } else {
        m->m_geom->Discard();
    }
    if (m->m_flags2 & MODEL_FADE_OWED)
        m->m_flags &= ~MODEL_CREATE_READY;
    m->m_flags2 = (m->m_flags2 & RECOMBINE_FLAGS2_KEEP) | MODEL_LOD_1;
    if (m->m_flags & MODEL_CREATE_COMBINE)
        m->m_geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_COMBINED;
    m->m_flags &= ~MODEL_FLAG_LOADED;

    CombineFiles(m, geomCount, geomFileNames, out);
    m->m_mtl.texAnimCount = m->m_skel->m_texAnims.Count();
    ModelBuild(m);
    GrModelSetRenderGroup(m->m_grModel, 1);
    if (m->m_grEffectModel)
        GrModelSetRenderGroup(m->m_grEffectModel, 1);

    // The new skeleton's points take over the old records of their key, children and all.
    std::vector<ModelActionPoint> old;
    old.swap(m->m_actionPoints);
    m->m_actionPoints.resize(m->m_skel->m_attachPoints.Count());
    for (ModelActionPoint& p : m->m_actionPoints) {
        p.position[0] = p.position[1] = p.position[2] = INFINITY;
        p.direction[0] = p.direction[1] = p.direction[2] = 0;
    }
    // Key 0 matches nothing, and the first new point with the key wins. If old point 2 has key 7
    // and the new skeleton has that key at 5, the record moves to 5 and its children's
    // m_parentPoint becomes 5.
    for (size_t i = 0; i < old.size(); ++i) {
        if (!keys[i])
            continue;
        for (uint32_t j = 0; j < m->m_actionPoints.size(); ++j) {
            if (m->m_skel->m_attachPoints[j].key != keys[i])
                continue;
            m->m_actionPoints[j]         = std::move(old[i]);
            m->m_actionPoints[j].visible = 1;
            // A moved-from list need not be empty; clearing it keeps the loop below from unlinking
            // children that have just moved.
            old[i].children.clear();
            for (CModel* child : m->m_actionPoints[j].children)
                child->m_parentPoint = j;
            break;
        }
    }
    // Children still in the old records have lost their point and are unlinked. The reference goes
    // last, as the child may not outlive it.
    for (size_t i = old.size(); i-- > 0;) {
        for (CModel* child : old[i].children) {
            child->m_flags &= ~MODEL_FLAG_LINKED;
            child->m_parent = nullptr;
            --m->m_childCount;
            HandleObjectReleaseRef(child);
        }
    }
    // A playing deformer left one entry per bone. The first of them adds the whole bone group from
    // the new skeleton; the others find the sequence already there and only refresh it.
    for (const DeformerEntry& e : deformers)
        DeformersAdd(&m->m_anim, m->m_skel, e.sequence, 0, e.weight, e.flags);
    m->m_visBits = 0xFFFFFFFF;
    m->m_flags |= MODEL_FLAG_POSE_DIRTY;
    if (m->m_opacity != 255)
        m->m_flags |= MODEL_FLAG_COLOR_DIRTY;
}

uint32_t ModelRecombineIdsCount() {
    return s_recombineIdsCalls;
}

void ModelRecombineIds(HModel model, uint32_t geomCount, const uint32_t fileIds[], uint32_t out[]) {
    ++s_recombineIdsCalls;
    ASSERTMSG(geomCount, "geomCount");
    ASSERTMSG(fileIds, "geomFileNames");
    std::vector<std::u16string> names(geomCount);
    std::vector<const char16_t*> pointers(geomCount);
    for (uint32_t i = 0; i < geomCount; ++i) {
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(fileIds[i], name);
        names[i]    = name;
        // The pointers stay good because names has its full size from the start; growing it would
        // move the strings.
        pointers[i] = names[i].c_str();
    }
    ModelRecombine(model, geomCount, pointers.data(), out);
}
