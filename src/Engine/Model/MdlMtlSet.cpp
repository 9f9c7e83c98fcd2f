// The material sets of a geometry record: the cache, the general build with
// effects, and the builds of the special keys (translucent, impostor capture,
// mip-level view and white view).
#include <cstddef>

#include "Base/Rtl/Assert.h"
#include "Engine/Model/Amet/Amet.h"
#include "Engine/Model/MdlMtl.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelRecord.h"

namespace {

// Sets still cached when their record goes: models released them before.
void DiscardSets(ModelGeomRecord* g) {
    // The head is read anew each time because MdlMtlSetDestroy deletes the set, and that delete is
    // what takes it off this list and lets the loop end.
    while (MdlMtlSet* set = g->m_lMtls.Head()) {
        ASSERTMSG(!set->refCount, "!refCount");
        MdlMtlSetDestroy(set);
    }
}

// Runs at the start of each set build. The discard hook is registered once for the process, but
// the link offset belongs to each record's list and must be in place before that list is walked or
// added to.
void Install(ModelGeomRecord* g) {
    static bool s_installed;
    if (!s_installed) {
        ModelRecordSetMtlDiscard(DiscardSets);
        s_installed = true;
    }
    if (g->m_lMtls.LinkOffset() == LINK_OFFSET_UNINIT)
        g->m_lMtls.SetLinkOffset(offsetof(MdlMtlSet, cacheLink));
}

uint32_t ConstCount(const ModelGeomRecord* g) {
    return uint32_t(g->m_mtlConsts.size());
}

// Binary material j of the set for `key`, with its constants.
void BuildBinary(const ModelGeomRecord* g, MdlMtlSet* set, uint32_t j, uint32_t r, uint32_t t, uint32_t key,
                 bool ownConstants) {
    // A set's arrays hold the layered materials first and the binary ones after them, so binary
    // material j sits at L + j. r and t are where its texture references and bindings start in the
    // record's flat arrays.
    const uint32_t        L = uint32_t(g->m_layeredMtls.size());
    const ModelBinaryMtl& m = g->m_binaryMtls[j];
    // firstConst and endConst bound a half-open range of constIndexes, whose entries are in turn
    // indexes into the record's m_mtlConsts. Materials must be built in order, since each range
    // starts where the list ends at that moment.
    set->firstConst[L + j]  = uint32_t(set->constIndexes.size());
    const AmetBinaryEffect* effect = nullptr;
    set->materials[L + j] = MdlBinaryMtlBuild(g, j, r, set->blit, t, set->creationFlags, key, set->effectData.get(),
                                              &effect);
    ASSERTMSG(set->materials[L + j], "newMtls->mtls[m_layeredMtls.mtlCount + i]");
    set->effects[L + j] = effect;
    if (effect) {
        for (size_t c = 0; c < effect->constType.size(); ++c) {
            if (effect->constType[c] != AMET_CONST_ANIMATED)
                continue;
            // The effect counts its constants from the material's first one: with firstConst 10,
            // constIndex 3 means record constant 13. The sum is 64 bits wide so that a large index
            // cannot wrap round into the valid range. When the record has only 12 constants, 13 is
            // out of range: with ownConstants a 0 is stored to keep the later entries in position,
            // otherwise nothing is stored.
            const uint64_t index = uint64_t(effect->constIndex[c]) + m.firstConst;
            if (index < ConstCount(g))
                set->constIndexes.push_back(uint32_t(index));
            else if (ownConstants)
                set->constIndexes.push_back(0);
        }
    } else if (ownConstants) {
        // Without an effect the material keeps its whole own range. When ownConstants is false the
        // range stays empty instead.
        for (uint32_t c = m.firstConst; c < m.endConst; ++c)
            set->constIndexes.push_back(c);
    }
    set->endConst[L + j] = uint32_t(set->constIndexes.size());
}

void BuildGeneral(const ModelGeomRecord* g, MdlMtlSet* set, uint32_t key, uint32_t effectTransformSlot) {
    const uint32_t L = uint32_t(g->m_layeredMtls.size());
    uint32_t       s = 0;
    for (uint32_t i = 0; i < L; ++i) {
        ASSERTMSG(g->m_layeredMtls[i].shaderCount < MDL_MAX_STAGES, "mtlData->shaderCount < MDLEXP_MAX_MTL_SHADERS");
        set->materials[i] = MdlLayeredMtlBuild(g, i, s, key, set->blit, effectTransformSlot, set->creationFlags,
                                               &set->modelFlagBits);
        // The stages of all layered materials lie end to end in the record: with shader counts 2
        // and 3 the materials start at stages 0 and 2, and a third would start at 5.
        s += g->m_layeredMtls[i].shaderCount;
    }
    // This is looked up once because it depends on the key alone. Its tint flag is applied in the
    // binary loop below, so it has an effect only for a record with binary materials.
    const AmetLayeredEffect* layered = set->effectData ? set->effectData->FindLayered(key) : nullptr;
    uint32_t                 r = 0, t = 0;
    for (uint32_t j = 0; j < g->m_binaryMtls.size(); ++j) {
        BuildBinary(g, set, j, r, t, key, true);
        if (layered && (layered->flags & AMET_EFFECT_TINT))
            set->modelFlagBits |= MDL_SET_TINT;
        r += g->m_binaryMtls[j].texRefCount;
        t += g->m_binaryMtls[j].bindingCount;
    }
}

// The translucent form of one layered material, or null for the next choice.
HGrMaterial TranslucentLayered(const ModelLayeredMtl& m, const MdlStages& st, uint32_t f) {
    // Tries several forms in turn, from the most specific to the most general. A form that does
    // not fit, or whose creation returns null, gives way to the next, and a null result makes
    // BuildTranslucent use the ordinary build.
    const uint32_t alt = ModelGetAltMaterials();
    const uint32_t a   = alt ? 14 : 13;
    if (m.pixelShaderId == 1 || m.pixelShaderId == 2) {
        if (HGrMaterial ps = MdlMtlCreatePixelShader(st.n, st.textures, st.texOp, st.texFlags, st.texArray,
                                                     st.transforms, f, 15, 0, 1))
            return ps;
    }
    const uint32_t n = st.n;
    // The tests below read stage 0, so a material without stages must leave here.
    if (!n)
        return nullptr;
    bool doubled = false;  // a layer with both 0x20 and 0x02
    for (uint32_t k = 0; k < n; ++k)
        doubled |= (st.texFlags[k] & 0x22) == 0x22;
    const uint32_t op0 = st.texOp[0];
    // One pass can hold the material when it has at most four stages, the size of the arrays
    // below, when the first operation is 0, 1, 2, 7 or 8, and when each later one is 13 or 14.
    bool           singlePass = n <= 4 && (op0 <= 2 || op0 == 7 || op0 == 8);
    for (uint32_t k = 1; k < n && singlePass; ++k)
        singlePass = st.texOp[k] == 13 || st.texOp[k] == 14;
    if (singlePass) {
        HGrTexture tex[4];
        uint32_t   arg[4], color[4], alpha[4], flags[4];
        int32_t    array[4], xf[4];
        uint32_t   count = 0;
        // Appends at count rather than at k, so a stage left out leaves no gap. count rises in the
        // last assignment, after the other arrays have used it.
        auto stage = [&](uint32_t k, uint32_t argWord, uint32_t c, uint32_t al) {
            tex[count]   = st.textures[k];
            arg[count]   = argWord;
            color[count] = c;
            alpha[count] = al;
            flags[count] = st.texFlags[k] & ~0x4007Bu;
            array[count] = st.texArray[k];
            xf[count++]  = st.transforms[k];
        };
        // The argument word for a doubled material with first operation 0 is 0x601 | 0x20 = 0x621;
        // for one that is not doubled with operation 1 it is 0x201 | 0x2 = 0x203.
        stage(0, (doubled ? 0x601u : 0x201u) | (op0 != 0 ? 0x2u : 0x20u), doubled ? a : 0, 13);
        for (uint32_t k = 1; k < n; ++k)
            if ((st.texFlags[k] & 0x200022) != 0x200022)
                stage(k, 1, st.texOp[k], 16);
        // Later stages with all the bits of 0x200022 were skipped, so the pass is given count and
        // not n: three stages with one skipped give 2.
        const uint32_t bufferOp[1] = {7}, stageCount[1] = {count};
        // Inside this branch the first operation is 0, 1, 2, 7 or 8, so any but 0 sorts at 15.
        // Operation 0 sorts at 11, unless the material's own order is 11, which moves it to 15.
        const uint32_t sort = (m.sortOrder == 11 || op0 == 1 || op0 == 2 || op0 == 7 || op0 == 8) ? 15 : 11;
        if (HGrMaterial pass = MdlMtlCreatePasses(1, bufferOp, stageCount, count, tex, arg, color, alpha, flags,
                                                  array, xf, f, sort))
            return pass;
    }
    // Operation 5 in the second stage rules out the single pass above, so this pair has not been
    // tried yet. The two stages are handed over in reverse, and every array below must keep that
    // same swapped order.
    if (n == 2 && st.texOp[0] == 0 && st.texOp[1] == 5 && (st.texFlags[1] & 0x22) == 0x22) {
        const HGrTexture tex[2]   = {st.textures[1], st.textures[0]};
        const uint32_t   arg[2]   = {0xC03, 9}, color[2] = {a, 19}, alpha[2] = {0, 0};
        const uint32_t   flags[2] = {st.texFlags[1] & ~0x7Bu, st.texFlags[0] & ~0x7Bu};
        const int32_t    array[2] = {st.texArray[1], st.texArray[0]}, xf[2] = {st.transforms[1], st.transforms[0]};
        const uint32_t   bufferOp[1] = {7}, stageCount[1] = {2};
        if (HGrMaterial pass = MdlMtlCreatePasses(1, bufferOp, stageCount, 2, tex, arg, color, alpha, flags, array,
                                                  xf, f, m.sortOrder == 11 ? 15 : 11))
            return pass;
    }
    // The last form takes a material whose stages all use operation 3 with none of the low three
    // flag bits. Each operation becomes 4, and a single stage that differs rules the form out.
    bool modulated = true;
    for (uint32_t k = 0; k < n && modulated; ++k)
        modulated = st.texOp[k] == 3 && !(st.texFlags[k] & 0x7);
    if (modulated) {
        uint32_t ops[MDL_MAX_STAGES];
        for (uint32_t k = 0; k < n; ++k)
            ops[k] = 4;
        return MdlMtlCreateLayers(n, st.textures, ops, st.texFlags, st.texArray, st.transforms, f | 0x12,
                                  m.sortOrder == 11 ? 15 : 11);
    }
    return nullptr;
}

void BuildTranslucent(const ModelGeomRecord* g, MdlMtlSet* set, uint32_t effectTransformSlot) {
    uint32_t s = 0;
    for (uint32_t i = 0; i < g->m_layeredMtls.size(); ++i) {
        const ModelLayeredMtl& m  = g->m_layeredMtls[i];
        const MdlStages        st = MdlReadStages(g, m, s, set->blit);
        HGrMaterial material = TranslucentLayered(m, st, m.flags | set->creationFlags);
        // The fallback is built with MDL_KEY_NONE and not the set's key, so it is the material as
        // it looks without effects. Only this path can add model flag bits from a layered
        // material.
        if (!material)
            material = MdlLayeredMtlBuild(g, i, s, MDL_KEY_NONE, set->blit, effectTransformSlot, set->creationFlags,
                                          &set->modelFlagBits);
        ASSERTMSG(material, "newMtls->mtls[i]");
        set->materials[i] = material;
        s += m.shaderCount;
    }
    uint32_t r = 0, t = 0;
    for (uint32_t j = 0; j < g->m_binaryMtls.size(); ++j) {
        // Passing false keeps only the animated constants that an effect names; a binary material
        // without an effect gets an empty range.
        BuildBinary(g, set, j, r, t, MDL_KEY_TRANSLUCENT, false);
        r += g->m_binaryMtls[j].texRefCount;
        t += g->m_binaryMtls[j].bindingCount;
    }
    set->modelFlagBits |= MDL_SET_TRANSLUCENT;
}

void BuildImpostor(const ModelGeomRecord* g, MdlMtlSet* set) {
    uint32_t s = 0;
    for (uint32_t i = 0; i < g->m_layeredMtls.size(); ++i) {
        const ModelLayeredMtl& m  = g->m_layeredMtls[i];
        MdlStages              st = MdlReadStages(g, m, s, set->blit);
        // An extra stage that keeps the captured alpha.
        st.textures[st.n]   = MdlTexGetBuiltin(MDL_TEX_TRANSPARENT_BLACK);
        st.texOp[st.n]      = 1;
        st.texFlags[st.n]   = 0;
        st.texArray[st.n]   = -1;
        st.transforms[st.n] = 0;
        // st.n itself stays as it was, because the test further down must still tell whether the
        // material has stages of its own.
        const uint32_t n     = st.n + 1;
        const uint32_t flags = set->creationFlags | 0x10;
        HGrMaterial    material = nullptr;
        // Ids 1 and 2 try the pixel shader first. If that gives null they fall through and are
        // built from layers like id 0; if it succeeds, the test in case 0 leaves at once.
        switch (m.pixelShaderId) {
        case 1:
        case 2:
            material = MdlMtlCreatePixelShader(n, st.textures, st.texOp, st.texFlags, st.texArray, st.transforms,
                                               flags, m.sortOrder, 0, 0);
            [[fallthrough]];
        case 0:
            if (material)
                break;
            if (st.n && st.texOp[0] != 0) {
                material = MdlMtlCreateLayers(n, st.textures, st.texOp, st.texFlags, st.texArray, st.transforms,
                                              flags, 0);
            } else {
                // Without own stages, or with first operation 0, one white stage is enough. It
                // borrows entry 0 of the other arrays, which for a material without stages is the
                // extra stage just written: operation 1, no flags, array -1, transform 0.
                HGrTexture white = MdlTexGetBuiltin(MDL_TEX_WHITE);
                material = MdlMtlCreateLayers(1, &white, st.texOp, st.texFlags, st.texArray, st.transforms, flags, 0);
            }
            break;
        default:
            FATAL("No valid case for switch variable 'mtlData->pixelShaderId'");
        }
        ASSERTMSG(material, "newMtls->mtls[i]");
        set->materials[i] = material;
        s += m.shaderCount;
    }
    const uint32_t L = uint32_t(g->m_layeredMtls.size());
    uint32_t       r = 0, t = 0;
    for (uint32_t j = 0; j < g->m_binaryMtls.size(); ++j) {
        // Impostor materials take no constants from the record, so each range is empty. Both ends
        // are still set, as readers expect a range for every material.
        set->firstConst[L + j] = set->endConst[L + j] = uint32_t(set->constIndexes.size());
        const AmetBinaryEffect* effect = nullptr;
        set->materials[L + j] = MdlBinaryMtlBuild(g, j, r, set->blit, t, set->creationFlags, MDL_KEY_IMPOSTOR,
                                                  set->effectData.get(), &effect);
        set->effects[L + j]   = effect;
        r += g->m_binaryMtls[j].texRefCount;
        t += g->m_binaryMtls[j].bindingCount;
    }
}

void BuildMipView(const ModelGeomRecord* g, MdlMtlSet* set) {
    // One texture is loaded per path, in path order, so a path index is also an index into
    // ownTextures. The set owns them and MdlMtlSetDestroy closes them.
    for (const std::u16string& path : g->m_texPaths)
        set->ownTextures.push_back(MdlTexLoadMipView(g->m_name.c_str(), path.c_str()));
    auto texture = [&](uint32_t pathWord) {
        // The path word carries more than the index, so it is masked first. An index past the end
        // gives the built-in missing texture, not a read outside the array.
        const uint32_t p = pathWord & MODEL_TEXPATH_INDEX_MASK;
        return p < set->ownTextures.size() ? set->ownTextures[p] : MdlTexGetBuiltin(MDL_TEX_MISSING);
    };
    uint32_t s = 0;
    for (uint32_t i = 0; i < g->m_layeredMtls.size(); ++i) {
        const ModelLayeredMtl& m = g->m_layeredMtls[i];
        // The stages are filled from the record directly because their textures must come from
        // ownTextures; the blit textures and effects play no part in this view.
        MdlStages              st;
        st.n = m.shaderCount;
        for (uint32_t k = 0; k < st.n; ++k) {
            st.textures[k]   = texture(g->shaders.texPathIndex[s + k]);
            st.texOp[k]      = g->shaders.texOp[s + k];
            st.texFlags[k]   = g->shaders.texFlags[s + k] | 0x10000;
            st.texArray[k]   = g->shaders.texArray[s + k];
            st.transforms[k] = int32_t(g->shaders.transformSlot[s + k]);
        }
        HGrMaterial material = st.n ? MdlMtlCreateLayers(st.n, st.textures, st.texOp, st.texFlags, st.texArray,
                                                         st.transforms, m.flags, m.sortOrder)
                                    : MdlMtlDuplicateBuiltin(MDL_MTL_ERROR);
        ASSERTMSG(material, "mtl");
        set->materials[i] = material;
        s += m.shaderCount;
    }
    const uint32_t L = uint32_t(g->m_layeredMtls.size());
    uint32_t       r = 0, t = 0;
    for (uint32_t j = 0; j < g->m_binaryMtls.size(); ++j) {
        const ModelBinaryMtl&   m = g->m_binaryMtls[j];
        std::vector<HGrTexture> textures;
        std::vector<uint32_t>   transforms;
        for (uint32_t k = 0; k < m.texRefCount; ++k)
            textures.push_back(texture(g->m_mtlTexRefs[r + k].pathWord));
        for (uint32_t k = 0; k < m.bindingCount; ++k)
            transforms.push_back(g->m_mtlBindings[t + k].transformSlot);
        // The material's whole own constant range is kept. Its effects entry stays null, so
        // MdlMtlSetGetNamedConstants passes over it.
        set->firstConst[L + j] = uint32_t(set->constIndexes.size());
        for (uint32_t c = m.firstConst; c < m.endConst; ++c)
            set->constIndexes.push_back(c);
        set->endConst[L + j]  = uint32_t(set->constIndexes.size());
        set->materials[L + j] = MdlMtlCreateFromFile(g->m_name.c_str(), g->m_mtlPaths[m.amatIndex].c_str(),
                                                     uint32_t(textures.size()), textures.data(),
                                                     uint32_t(transforms.size()), transforms.data(), m.flags);
        ASSERTMSG(set->materials[L + j], "newMtls->mtls[m_layeredMtls.mtlCount + i]");
        r += m.texRefCount;
        t += m.bindingCount;
    }
}

// Compares the handles slot by slot, so the same textures in a different order count as different.
bool SameBlit(const HGrTexture a[], const HGrTexture b[]) {
    for (uint32_t i = 0; i < MDL_BLIT_SLOTS; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// These three are what the materials were built from, so models of one record that agree on them
// share a set. Any further input that changes the result would have to be compared here too.
bool Matches(const MdlMtlSet* set, uint32_t key, uint32_t creationFlags, const HGrTexture blit[]) {
    return set->key == key && set->creationFlags == creationFlags && SameBlit(set->blit, blit);
}

void Point(ModelGeomRecord* g, MdlMtlSet* set, MdlMtlSet** slot, uint32_t* modelFlags) {
    // The old set's bits are cleared before the new set's are added, so a bit that both have
    // survives. The caller must already have counted its reference to the new set: when old and
    // new are the same, the release here would otherwise take its last one.
    if (*slot) {
        *modelFlags &= ~(*slot)->modelFlagBits;
        MdlMtlSetRelease(g, *slot);
    }
    *slot = set;
    *modelFlags |= set->modelFlagBits;
}

}  // namespace

// ids[0] becomes the lowest byte: 9, 5, 0, 0 gives 0x00000509. The list functions below keep the
// ids sorted, so the same effects give the same key in whatever order they were added, as long as
// none was pushed out.
uint32_t MdlEffectKey(const uint8_t ids[4]) {
    return uint32_t(ids[0]) | uint32_t(ids[1]) << 8 | uint32_t(ids[2]) << 16 | uint32_t(ids[3]) << 24;
}

// The four ids are unique and run from high to low, with 0 for free places at the end. Adding 7 to
// 9, 5, 0, 0 gives 9, 7, 5, 0. False means the list did not change, because the id is there
// already or is below all four of a full list.
bool MdlEffectListAdd(uint8_t ids[4], uint32_t id) {
    ASSERTMSG(id <= 255, "id<=255");
    uint32_t at = 0;
    while (at < 4 && ids[at] > id)
        ++at;
    if (at == 4 || ids[at] == id)
        return false;
    // Shifting from the end drops the last id of a full list: adding 6 to 9, 7, 5, 3 gives 9, 7,
    // 6, 5.
    for (uint32_t k = 3; k > at; --k)
        ids[k] = ids[k - 1];
    ids[at] = uint8_t(id);
    return true;
}

bool MdlEffectListRemove(uint8_t ids[4], uint32_t id) {
    ASSERTMSG(id <= 255, "id<=255");
    uint32_t at = 0;
    while (at < 4 && ids[at] > id)
        ++at;
    if (at == 4 || ids[at] != id)
        return false;
    // Closes the gap so that free places stay at the end: taking 7 from 9, 7, 5, 0 leaves 9, 5, 0,
    // 0.
    for (uint32_t k = at; k < 3; ++k)
        ids[k] = ids[k + 1];
    ids[3] = 0;
    return true;
}

// Translates the model's flag word into the flags that materials are created with. For 0xC0, while
// materials are not forced ready, the result is 0x2 | 0x1000 | 0x100 = 0x1102; adding 0x20 to the
// word drops the 0x2. The result is part of what Matches compares, so changing the forced state
// leads to different sets.
uint32_t MdlMtlCreationFlags(uint32_t f) {
    uint32_t c = (!(f & 0x20) && ModelGetForceMaterialsReady() == 0) ? 0x2 : 0;
    if (f & 0x40)
        c |= 0x1000;
    if (f & 0x80)
        c |= 0x100;
    if (f & 0x100)
        c |= 0x800;
    return c;
}

// Points the slot at a set for the key, sharing one from the record's list if it matches and
// building one if not. The slot's former set is released and the model's flag word exchanged in
// both cases.
void MdlMtlSetBuild(ModelGeomRecord* g, uint32_t key, const HGrTexture blit[MDL_BLIT_SLOTS],
                    uint32_t effectTransformSlot, MdlMtlSet** slot, uint32_t* modelFlags) {
    ASSERTMSG(blit, "blitTexs");
    if (!MdlTexIsInitialized())
        MdlTexInit();
    Install(g);
    const uint32_t c = MdlMtlCreationFlags(*modelFlags);
    for (MdlMtlSet* set = g->m_lMtls.Head(); set; set = g->m_lMtls.Next(set)) {
        if (!Matches(set, key, c, blit))
            continue;
        // A set waiting in the cache must leave the unreferenced list before it is counted again,
        // or ageing would come to destroy it while a model holds it.
        if (!set->refCount)
            MdlMtlSetReferenced(set);
        ++set->refCount;
        Point(g, set, slot, modelFlags);
        return;
    }
    const uint32_t count = uint32_t(g->m_layeredMtls.size() + g->m_binaryMtls.size());
    auto*          set   = new MdlMtlSet;
    set->key             = key;
    set->creationFlags   = c;
    for (uint32_t i = 0; i < MDL_BLIT_SLOTS; ++i)
        set->blit[i] = blit[i];
    // All four arrays have one entry per material, layered and binary together. Builds that do not
    // fill firstConst, endConst or effects, such as the white view, leave empty ranges and null
    // effects behind.
    set->materials.assign(count, nullptr);
    set->firstConst.assign(count, 0);
    set->endConst.assign(count, 0);
    set->effects.assign(count, nullptr);
    // The set keeps the effect table because the name and value indexes in its effects are looked
    // up there later.
    set->effectData = ModelEffectsGetTable((g->m_geometryFlags & MDL_GEOM_SECONDARY_EFFECTS) != 0)->data;
    switch (key) {
    case MDL_KEY_TRANSLUCENT: BuildTranslucent(g, set, effectTransformSlot); break;
    case MDL_KEY_IMPOSTOR: BuildImpostor(g, set); break;
    case MDL_KEY_MIP_VIEW: BuildMipView(g, set); break;
    case MDL_KEY_WHITE_VIEW:
        for (HGrMaterial& m : set->materials)
            m = MdlMtlDuplicateBuiltin(MDL_MTL_WHITE_VIEW);
        break;
    default: BuildGeneral(g, set, key, effectTransformSlot); break;
    }
    // The set must be on the record's list by now, since MdlMtlSetRelease asserts that it is
    // linked.
    g->m_lMtls.InsertTail(set);
    Point(g, set, slot, modelFlags);
}

bool MdlMtlSetMatches(const MdlMtlSet* set, uint32_t key, const HGrTexture blit[MDL_BLIT_SLOTS],
                      uint32_t modelFlags) {
    return Matches(set, key, MdlMtlCreationFlags(modelFlags), blit);
}

// Gives back one reference without destroying anything. At zero the set stays on the record's
// list, where a later build can find it, and also joins the unreferenced list until it ages out.
void MdlMtlSetRelease(ModelGeomRecord* g, MdlMtlSet* set) {
    ASSERTMSG(set->refCount, "mtl->refCount");
    --set->refCount;
    ASSERTMSG(set->cacheLink.IsLinked(), "m_lMtls.IsLinked(mtl)");
    // Each release moves the set to the tail, even while other models still hold it, so the sets
    // released longest ago are found first.
    g->m_lMtls.InsertTail(set);
    if (!set->refCount)
        MdlMtlSetUnreferenced(set);
}

// Looks only at materials that geosets use; a record without geosets is ready at once.
bool MdlMtlSetIsReady(const ModelGeomRecord* g, const MdlMtlSet* set) {
    if (ModelGetForceMaterialsReady())
        return true;
    bool ready = true;
    for (const ModelGeoset& geoset : g->m_geosets) {
        ASSERTMSG(geoset.material < set->materials.size() && set->materials[geoset.material], "mtls[mtlIndex]");
        // The call stands before the && so that every material is asked, even after one was found
        // not ready.
        ready = GrMaterialIsReady(set->materials[geoset.material]) && ready;
    }
    return ready;
}

void MdlMtlSetGetNamedConstants(const MdlMtlSet* set, std::vector<MdlMtlNamedConstant>* out) {
    out->clear();
    // m counts over layered and binary materials alike, so it can be reported as the material's
    // index in the set.
    for (uint32_t m = 0; m < set->effects.size(); ++m) {
        const AmetBinaryEffect* e = set->effects[m];
        if (!e)
            continue;
        for (size_t c = 0; c < e->constType.size(); ++c)
            if (e->constType[c] == AMET_CONST_FIXED)
                out->push_back({m, set->effectData->constNames[e->constName[c]].c_str(),
                                set->effectData->constValues[e->constIndex[c]].data()});
    }
}
