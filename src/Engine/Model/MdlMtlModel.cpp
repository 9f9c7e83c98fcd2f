// The material code's share of a model object.
#include <algorithm>
#include <cstdint>

#include "Base/Rtl/Assert.h"
#include "Engine/Model/MdlMtl.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelRecord.h"

namespace {

// The opaque set for the model's effects as they now are. The set the model
// leaves stays held as its way back: a flash on and off goes between two
// sets without looking through every set of the record (one per dyed model).
void SwitchOpaque(MdlMtlModel* m) {
    const uint32_t key  = MdlEffectKey(m->effectIds);
    MdlMtlSet*     left = m->opaque;
    MdlMtlSet*     back = m->left;
    if (back && left && MdlMtlSetMatches(back, key, m->blit, m->flags)) {
        m->flags  = (m->flags & ~left->modelFlagBits) | back->modelFlagBits;
        m->opaque = back;
        m->left   = left;
        return;
    }
    if (back)
        MdlMtlSetRelease(m->geom, back);
    m->left = left;
    if (left)
        ++left->refCount;  // the build releases the model's own reference
    MdlMtlSetBuild(m->geom, key, m->blit, m->texAnimCount, &m->opaque, &m->flags);
}

// scratch: the flag word the translucent set is built with.
void BuildSets(MdlMtlModel* m, uint32_t scratch) {
    MdlMtlSetBuild(m->geom, MdlEffectKey(m->effectIds), m->blit, m->texAnimCount, &m->opaque, &m->flags);
    MdlMtlSetBuild(m->geom, MDL_KEY_TRANSLUCENT, m->blit, m->texAnimCount, &m->translucent, &scratch);
}

}  // namespace

void MdlMtlModelBuild(MdlMtlModel* m) {
    MdlTexLoadModelTextures(m->geom, (m->creationFlags & MDL_CREATE_BLIT_FLAG) != 0, m->blit, m->flags);
    BuildSets(m, m->flags);
    m->flags |= MDL_MODEL_CONTENT;
}

// The translucent set's bits never reach the model's word.
void MdlMtlModelReleaseSets(MdlMtlModel* m) {
    if (m->opaque) {
        m->flags &= ~m->opaque->modelFlagBits;
        MdlMtlSetRelease(m->geom, m->opaque);
        m->opaque = nullptr;
    }
    for (MdlMtlSet** held : {&m->translucent, &m->left}) {
        if (*held) {
            MdlMtlSetRelease(m->geom, *held);
            *held = nullptr;
        }
    }
}

void MdlMtlModelRelease(MdlMtlModel* m) {
    MdlMtlModelReleaseSets(m);
    for (HGrTexture& t : m->blit) {
        HandleCloseOpt(HandleRecOf(t));
        t = nullptr;
    }
    m->flags &= ~MDL_MODEL_CONTENT;
}

bool MdlMtlModelAddEffect(MdlMtlModel* m, uint32_t id) {
    ASSERTMSG(id <= 255, "id<=255");
    if (!(m->flags & MDL_MODEL_CONTENT) || !MdlEffectListAdd(m->effectIds, id))
        return false;
    SwitchOpaque(m);
    return true;
}

bool MdlMtlModelRemoveEffect(MdlMtlModel* m, uint32_t id) {
    ASSERTMSG(id <= 255, "id<=255");
    if (!(m->flags & MDL_MODEL_CONTENT) || !MdlEffectListRemove(m->effectIds, id))
        return false;
    SwitchOpaque(m);
    return true;
}

void MdlMtlModelSetBlitTexture(MdlMtlModel* m, uint32_t slot, HGrTexture texture) {
    ASSERTMSG(slot < MDL_BLIT_SLOTS, "blitTexId<MODEL_NUM_TEX_BLITIDS");
    MdlMtlModelReleaseSets(m);
    HandleCloseOpt(HandleRecOf(m->blit[slot]));
    m->blit[slot] = texture ? GrTextureDuplicate(texture) : nullptr;
    MdlTexLoadModelTextures(m->geom, (m->creationFlags & MDL_CREATE_BLIT_FLAG) != 0, m->blit, m->flags);
    // Creation flags 0x2 (0 while materials are forced ready), whatever the model's are.
    BuildSets(m, 0);
}

bool MdlMtlModelSetParam(MdlMtlModel* m, uint32_t index, const float value[4]) {
    if (index > 3)
        FATAL("No valid case for switch variable 'param'");
    for (uint32_t i = 0; i < 4; ++i)
        m->params[index][i] = value[i];
    if (!(m->flags & MDL_MODEL_CONTENT))
        return false;
    if (index == 3)
        m->flags |= MDL_MODEL_CHANGED;
    return index == 0 && (m->flags & MDL_SET_TINT);
}

bool MdlMtlModelSetDisplayMode(MdlMtlModel* m, uint32_t mode, uint32_t* whiteColor) {
    if (mode > 2)
        return false;
    if (mode == 2)
        m->flags &= ~MDL_SET_TINT;
    const uint32_t key = mode == 0 ? MdlEffectKey(m->effectIds) : mode == 1 ? MDL_KEY_MIP_VIEW : MDL_KEY_WHITE_VIEW;
    MdlMtlSetBuild(m->geom, key, m->blit, m->texAnimCount, &m->opaque, &m->flags);
    if (mode == 2) {
        const ModelGeomRecord* g = m->geom;
        const size_t parts = g->m_geosets.size() + g->m_sClouds.size() + g->m_cloths.size() + g->m_lightnings.size() +
                             g->m_streakEmitters.size();
        *whiteColor = MdlWhiteViewColor(uint32_t(std::min<size_t>(parts, UINT32_MAX)));
    }
    m->displayMode = mode;
    if (mode == 2)
        m->flags |= MDL_SET_TINT;
    return true;
}
