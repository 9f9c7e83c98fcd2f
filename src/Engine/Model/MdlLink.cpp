// Links, attachment points and opacity: children hang at a parent's
// attachment points, follow its opacity and sequence, and are placed by its
// update. Also the material operations a model forwards to the material code.
#include <algorithm>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/ModelExpandInternal.h"

namespace {

// Passed to SeqStart when a child takes up its parent's sequence. The hold value is this one with
// bit 4 added (2 + 4 = 6) and goes to children linked as temporary.
constexpr uint32_t FOLLOW_SEQUENCE_FLAGS      = 2;  // no blend
constexpr uint32_t FOLLOW_SEQUENCE_HOLD_FLAGS = 6;  // no blend, hold at the end

// The action points run parallel to the skeleton's attachment points, so one index serves both
// arrays. When several points share a key the first one wins, which makes link and unlink by the
// same key resolve to the same point. An unknown key gives -1.
int32_t FindPoint(const CModel* parent, uint32_t key) {
    for (size_t i = 0; i < parent->m_actionPoints.size(); ++i) {
        if (parent->m_skel->m_attachPoints[uint32_t(i)].key == key)
            return int32_t(i);
    }
    return -1;
}

constexpr uint32_t SPHERE_POINT_KEY = 0x64B0B3FA;

// Whether target hangs anywhere below m.
bool HasDescendant(const CModel* m, const CModel* target) {
    // Depth-first walk through the children of the children. It ends because ModelLinkObject
    // refuses a link that would close a loop.
    for (const ModelActionPoint& p : m->m_actionPoints) {
        for (const CModel* child : p.children) {
            if (child == target || HasDescendant(child, target))
                return true;
        }
    }
    return false;
}

// The changes a flag-word edit asks of the submodels: the set that fits
// the opacity on the geosets and cloths.
void Refresh(CModel* m) {
    // The material set is skipped for a model without a graphics model, but the dirty flags are
    // set either way.
    ModelApplyMaterialSet(m);
    m->m_flags |= MODEL_FLAG_POSE_DIRTY | MODEL_FLAG_COLOR_DIRTY;
}

}  // namespace

// The refusals come before the first change, so a refused link leaves parent and child as they
// were. After that the child is entered in the parent's list, referenced, and given the parent's
// opacity and sequence unless linkFlags says it keeps its own.
void ModelLinkObject(CModel* parent, uint32_t key, CModel* child, uint32_t linkFlags) {
    // A model linked below itself would make the update and the queueing
    // recurse without end, and hold both reference counts above zero.
    if ((child->m_flags & MODEL_FLAG_LINKED) || child == parent || HasDescendant(child, parent)) {
        LogMsg(LOG_ERROR, "ModelLink(): Trying to link model that is already linked");
        return;
    }
    // A key the parent does not have ends the call without a log line and without taking a
    // reference.
    int32_t point = FindPoint(parent, key);
    if (point < 0)
        return;
    if ((linkFlags & MODEL_LINK_TEMPORARY) && !(child->m_flags & MODEL_FLAG_LOADED)) {
        // A temporary child waits for its effects to end: one without content
        // would never end, so it is not linked.
        LogMsgW(LOG_ERROR, u"Model %s: invalid model file cannot be linked",
                ModelDisplayName(child->m_skel->m_name.c_str()).c_str());
        return;
    }
    parent->m_actionPoints[size_t(point)].children.push_back(child);
    child->m_flags |= MODEL_FLAG_LINKED;
    child->m_parent      = parent;
    // The index is stored rather than the key, since keys may repeat within a skeleton.
    child->m_parentPoint = uint32_t(point);
    uint32_t seqFlags    = FOLLOW_SEQUENCE_FLAGS;
    if (linkFlags & MODEL_LINK_TEMPORARY) {
        child->m_flags |= MODEL_FLAG_TEMPORARY;
        seqFlags = FOLLOW_SEQUENCE_HOLD_FLAGS;
    }
    ++parent->m_childCount;
    // The link holds one reference on the child, which ModelUnlinkAt gives back.
    HandleObjectAddRef(child);
    if (linkFlags & MODEL_LINK_UPDATE_HIDDEN)
        child->m_flags |= MODEL_FLAG_UPDATE_HIDDEN;
    if (!(linkFlags & MODEL_LINK_OWN_OPACITY)) {
        child->m_flags |= MODEL_FLAG_FOLLOW_OPACITY;
        // The child gets the parent's target opacity, not its current one: under a parent at 255
        // on its way to 0, the child's target becomes 0 at once. A child that is not loaded
        // ignores the call but keeps the follow flag, so later changes can reach it.
        ModelApplyOpacity(child, parent->m_targetOpacity, true);
    }
    if (!(linkFlags & MODEL_LINK_OWN_SEQUENCE)) {
        child->m_flags |= MODEL_FLAG_FOLLOW_SEQUENCE;
        const AnimPlayState& playing = parent->m_anim.current;
        // The sequence is looked up by id in the child's own skeleton, because the parent's
        // sequence record belongs to the parent's. With nothing playing the child just keeps the
        // follow flag.
        if (child->m_skel->IsValid() && playing.sequence) {
            SeqStart(child, SeqFind(child->m_skel, playing.sequence->id), seqFlags);
        }
    }
    if (linkFlags & MODEL_LINK_PLACED_BY_POSE)
        child->m_flags |= MODEL_FLAG_PLACED_BY_POSE;
    ModelAttachEmitters(parent, child, true);
    parent->m_flags |= MODEL_FLAG_POSE_DIRTY;
    if (parent->m_flags & MODEL_CREATE_FULL_LOD)
        child->m_flags |= MODEL_CREATE_FULL_LOD;
}

// Removes the child from this one point and undoes the link's state. A child that is not in the
// list is left alone, so no reference is released for it.
void ModelUnlinkAt(CModel* parent, uint32_t point, CModel* child) {
    std::vector<CModel*>& list = parent->m_actionPoints[point].children;
    auto it = std::find(list.begin(), list.end(), child);
    if (it == list.end())
        return;
    ModelAttachEmitters(parent, child, false);
    *it = list.back();
    // The last child has taken the freed place, so the order of the children is not kept and an
    // index into the list may now name another child.
    list.pop_back();
    child->m_flags &= ~(MODEL_FLAG_LINKED | MODEL_FLAG_TEMPORARY | MODEL_FLAG_PLACED_BY_POSE |
                        MODEL_FLAG_FOLLOW_SEQUENCE | MODEL_FLAG_FOLLOW_OPACITY);
    child->m_flags |= MODEL_FLAG_POSE_DIRTY;
    child->m_parent = nullptr;
    --parent->m_childCount;
    // The release comes last because the link's reference may be the final one; the child must not
    // be touched after it.
    ASSERTMSG(child->m_refCount.load(), "prevCount");
    HandleObjectReleaseRef(child);
}

void ModelUnlinkObject(CModel* parent, uint32_t key, CModel* child) {
    if (!(child->m_flags & MODEL_FLAG_LINKED))
        return;
    int32_t point = FindPoint(parent, key);
    if (point >= 0)
        ModelUnlinkAt(parent, uint32_t(point), child);
}

// Hands the parent's geosets to the child's type 2 emitters, or takes them away again with null
// and zero. Geosets are the first submodels of a graphics model, so a parent with three passes the
// indices 0, 1, 2 and a count of 3.
void ModelAttachEmitters(CModel* parent, CModel* child, bool attach) {
    const ModelGeomRecord* pg = parent->m_geom;
    const ModelGeomRecord* cg = child->m_geom;
    if (pg->m_geosets.empty() || child->m_iClouds.empty() || !parent->m_grModel)
        return;
    std::vector<uint32_t> submodels(pg->m_geosets.size());
    for (uint32_t i = 0; i < submodels.size(); ++i)
        submodels[i] = i;
    for (size_t e = 0; e < cg->m_emitters.size(); ++e) {
        uint32_t type = LoadLe32(cg->m_emitters[e] + 20);
        // An emitter whose cloud index lies beyond the child's clouds has nothing to attach to and
        // is passed over.
        if (type != 2 || cg->m_emitterCloud[e] >= child->m_iClouds.size())
            continue;
        GrCloudSetEmitterModel(child->m_iClouds[cg->m_emitterCloud[e]].cloud, cg->m_emitterOrdinal[e],
                               attach ? parent->m_grModel : nullptr, attach ? uint32_t(submodels.size()) : 0,
                               attach ? submodels.data() : nullptr);
    }
}

// With target set, an unchanged value returns early and the children are not visited. Without it,
// the current opacity is set, and an unchanged value still marks the model dirty and goes on to
// the following children.
void ModelApplyOpacity(CModel* m, uint32_t opacity, bool target) {
    if (!(m->m_flags & MODEL_FLAG_LOADED))
        return;
    if (target) {
        if (opacity == m->m_targetOpacity)
            return;
        m->m_targetOpacity = opacity;
    } else if (opacity != m->m_opacity) {
        uint32_t old = m->m_opacity;
        m->m_opacity = opacity;
        // The set depends on whether the opacity is below 255, so it is chosen again only when a
        // change leaves or reaches 255: 255 to 254 does, 200 to 100 does not.
        if (old == 255 || opacity == 255)
            ModelApplyMaterialSet(m);
    }
    m->m_flags |= MODEL_FLAG_POSE_DIRTY | MODEL_FLAG_COLOR_DIRTY;
    for (ModelActionPoint& p : m->m_actionPoints) {
        for (CModel* child : p.children) {
            if (child->m_flags & MODEL_FLAG_FOLLOW_OPACITY)
                ModelApplyOpacity(child, opacity, target);
        }
    }
}

void ModelApplyMaterialSet(CModel* m) {
    if (!m->m_grModel || !(m->m_flags & MODEL_FLAG_LOADED) || !m->m_mtl.opaque)
        return;
    // The translucent set needs an opacity below 255, no tint flag and a set that exists;
    // otherwise the opaque one is used, even on a faded model.
    const bool       translucent = m->m_opacity < 255 && !(m->m_flags & MODEL_FLAG_TINT) && m->m_mtl.translucent;
    const MdlMtlSet* set         = translucent ? m->m_mtl.translucent : m->m_mtl.opaque;
    const ModelGeomRecord* g     = m->m_geom;
    for (uint32_t i = 0; i < g->m_geosets.size(); ++i) {
        HGrMaterial mtl = set->materials[g->m_geosets[i].material];
        ASSERTMSG(mtl, "mtls[mtlIndex]");
        GrModelSetSubmodelMaterial(m->m_grModel, i, mtl);
    }
    // Submodels are ordered geosets, clouds, cloths. With 5 geosets and 2 clouds the first cloth
    // is submodel 7. The clouds between are not given a material here.
    const uint32_t first = uint32_t(g->m_geosets.size() + m->m_iClouds.size());
    for (uint32_t j = 0; j < m->m_iCloths.size(); ++j) {
        HGrMaterial mtl = set->materials[LoadLe32(g->m_cloths[j] + 8)];
        ASSERTMSG(mtl, "mtls[mtlIndex]");
        GrModelSetSubmodelMaterial(m->m_grModel, first + j, mtl);
    }
}

// ---- Handle operations --------------------------------------------------------------

uint32_t ModelGetLinkKey(HModel model) {
    return ModelFromHandle(model)->m_skel->m_linkKey;
}

void ModelGetAttachmentKeys(HModel model, TArray<uint32_t>* keys) {
    CModel* m = ModelFromHandle(model);
    for (const ModelAttachPoint& p : m->m_skel->m_attachPoints)
        keys->Add(p.key);
}

// Unlike linking, this reports every point with the key. Results are appended, so the caller's
// arrays are not cleared. Before the model is posed, its own position and forward direction stand
// in for those of the point.
void ModelFindAttachments(HModel model, uint32_t key, TArray<Vec3>* positions, TArray<Vec3>* directions) {
    CModel* m = ModelFromHandle(model);
    if (!(m->m_flags & MODEL_FLAG_LOADED))
        return;
    const bool posed = (m->m_flags & MODEL_FLAG_POSED) != 0;
    for (size_t i = 0; i < m->m_actionPoints.size(); ++i) {
        if (m->m_skel->m_attachPoints[uint32_t(i)].key != key)
            continue;
        const ModelActionPoint& p = m->m_actionPoints[i];
        positions->Add(posed ? Vec3{p.position[0], p.position[1], p.position[2]} : m->m_position);
        if (directions)
            directions->Add(posed ? Vec3{p.direction[0], p.direction[1], p.direction[2]} : m->m_forward);
    }
}

// Answers for kind 2 alone, and only when exactly one point carries the key. With none or several,
// or a model not loaded, it returns 0 and leaves both outputs untouched.
uint32_t ModelGetSphere(HModel model, uint32_t kind, Vec3* centre, float* radius) {
    CModel* m = ModelFromHandle(model);
    ASSERTMSG(radius, "radius");
    if (kind != 2)
        return 0;
    TArray<Vec3> points;
    ModelFindAttachments(model, SPHERE_POINT_KEY, &points, nullptr);
    if (points.Count() != 1)
        return 0;
    *centre = points[0];
    *radius = m->m_skel->m_cylinders[2].radius;
    return 1;
}

void ModelLink(HModel parent, uint32_t key, HModel child, uint32_t linkFlags) {
    ASSERTMSG(parent, "iModel");
    ASSERTMSG(child, "iLink");
    ModelLinkObject(ModelFromHandle(parent), key, ModelFromHandle(child), linkFlags);
}

void ModelUnlink(HModel parent, uint32_t key, HModel child) {
    ModelUnlinkObject(ModelFromHandle(parent), key, ModelFromHandle(child));
}

void ModelSetOpacity(HModel model, uint32_t opacity) {
    CModel* m = ModelFromHandle(model);
    // Only the low byte counts, so 256 becomes 0 and 300 becomes 44.
    opacity &= 0xFF;
    if (!(m->m_flags & MODEL_FLAG_LOADED) || opacity == m->m_targetOpacity)
        return;
    // Only the target changes here. The material set follows m_opacity, so it needs no new choice
    // yet.
    m->m_targetOpacity = opacity;
    m->m_flags |= MODEL_FLAG_POSE_DIRTY | MODEL_FLAG_COLOR_DIRTY;
    for (ModelActionPoint& p : m->m_actionPoints) {
        for (CModel* child : p.children) {
            if (child->m_flags & MODEL_FLAG_FOLLOW_OPACITY)
                ModelApplyOpacity(child, opacity, true);
        }
    }
}

// ---- Forwarded to the material code ----------------------------------------------------

void ModelAddEffect(HModel model, uint32_t effectId) {
    CModel* m = ModelFromHandle(model);
    if (!MdlMtlModelAddEffect(&m->m_mtl, effectId))
        return;
    if (m->m_grModel) {
        MdlMtlApplyConstants(m);
        if (m->m_flags & MDL_SET_TINT)
            ModelApplyTint(m);
        const uint32_t geomFlags = m->m_geom->m_geometryFlags;
        if ((m->m_flags & MDL_SET_PROJECTION) && !(geomFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM)) {
            // The projection slot the build would have stored, had the
            // geometry reserved it.
            uint32_t slot = m->m_skel->m_texAnims.Count();
            if (geomFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM)
                ++slot;
            const Vec3 half{0.5f, 0.5f, 0}, flip{0.5f, -0.5f, 1.0f};
            // The layer call takes no matrix, so the transform has to be on the stack when it
            // runs. Push and pop keep the previous texture transform intact.
            GrTransPush(GR_TRANSFORM_TEXTURE);
            GrTransIdentity(GR_TRANSFORM_TEXTURE);
            GrTransTranslate(GR_TRANSFORM_TEXTURE, &half);
            GrTransScale(GR_TRANSFORM_TEXTURE, &flip);
            GrModelSetLayerTransform(m->m_grModel, slot);
            GrTransPop(GR_TRANSFORM_TEXTURE, 1);
        }
    }
    Refresh(m);
}

void ModelRemoveEffect(HModel model, uint32_t effectId) {
    CModel* m = ModelFromHandle(model);
    if (!MdlMtlModelRemoveEffect(&m->m_mtl, effectId))
        return;
    if (m->m_grModel)
        MdlMtlApplyConstants(m);
    Refresh(m);
}

void ModelSetDisplayMode(HModel model, uint32_t mode) {
    CModel* m = ModelFromHandle(model);
    if (!(m->m_flags & MODEL_FLAG_LOADED))
        return;
    uint32_t white = 0;
    if (!MdlMtlModelSetDisplayMode(&m->m_mtl, mode, &white))
        return;
    // The materials are set before mode 2 colours the geosets and cloths with the value the
    // material code returned.
    Refresh(m);
    if (mode == 2)
        ModelColorGeosetsAndCloths(m, white);
}

void ModelSetDebugDraw(HModel model, uint32_t mode) {
    ModelSetDisplayMode(model, mode);
}

void ModelSetParam(HModel model, uint32_t index, const float value[4]) {
    CModel* m = ModelFromHandle(model);
    // The tint is applied again only when the material code reports that the parameter calls for
    // it.
    if (MdlMtlModelSetParam(&m->m_mtl, index, value))
        ModelApplyTint(m);
}

void ModelSetBlitTexture(HModel model, uint32_t blitTexId, HGrTexture texture) {
    CModel* m = ModelFromHandle(model);
    MdlMtlModelSetBlitTexture(&m->m_mtl, blitTexId, texture);
    Refresh(m);
}
