// One material of a set: a layered material with the stages its effect adds,
// or a binary material from its material file or the file its effect names.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Os/OsPath.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Model/Amet/Amet.h"
#include "Engine/Model/MdlMtl.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/ModelRecord.h"

namespace {

// Makes one graphics material from a material of a geometry record, with or without an effect key.
// For a layered material the stages are read into parallel arrays, the effect's layers are
// appended, and the result goes to a pixel-shader or plain layer material. For a binary material
// the effect may replace both the material file and the texture list before the file is opened.
// Both kinds resolve their own textures through MdlStageTexture, and a key the effect data cannot
// serve gives the built-in error material instead of null. The material records hold counts but no
// start positions, so callers pass the first stage, reference or binding.
constexpr uint32_t kAltFileFlag = 0x4000;  // material files made while the switch is off

HGrMaterial Error() {
    return MdlMtlDuplicateBuiltin(MDL_MTL_ERROR);
}

// For log text: a character outside ASCII becomes a question mark, one per UTF-16 unit, so a
// surrogate pair gives two.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text)
        out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

}  // namespace

const AmetData* MdlEffectDataOf(const ModelGeomRecord* g) {
    // A bare pointer that holds no reference; a set keeps the data alive through its effectData.
    return ModelEffectsGetTable((g->m_geometryFlags & MDL_GEOM_SECONDARY_EFFECTS) != 0)->data.get();
}

HGrTexture MdlStageTexture(const ModelGeomRecord* g, uint32_t pathWord, uint32_t slotWord,
                           const HGrTexture blit[MDL_BLIT_SLOTS]) {
    const uint32_t p = pathWord & MODEL_TEXPATH_INDEX_MASK;
    // The low five bits give 0 to 31, of which values below MDL_BLIT_SLOTS name a slot; 0x22 gives
    // slot 2, and 9 means the path's texture.
    const uint32_t b = slotWord & 0x1F;
    // Tested before the blit slot, so a bad path index gives the missing-texture texture even when
    // the slot is filled.
    if (p >= g->m_texPaths.size())
        return MdlTexGetBuiltin(MDL_TEX_MISSING);
    if (b < MDL_BLIT_SLOTS && blit[b])
        return blit[b];
    // A blit stage whose slot the model left empty has no base texture loaded.
    if (p >= g->m_baseTexs.size() || !g->m_baseTexs[p])
        return MdlTexGetBuiltin(MDL_TEX_MISSING);
    return g->m_baseTexs[p];
}

// Appends after the stages already counted in *count. When it returns false, none of the outputs
// has been touched.
bool MdlEffectApplyLayers(const AmetData* data, uint32_t key, uint32_t* count, HGrTexture textures[],
                          uint32_t texOp[], uint32_t texFlags[], int32_t texArray[], int32_t transforms[],
                          uint32_t effectTransformSlot, uint32_t* setFlagBits, uint32_t* effectFlags) {
    const AmetLayeredEffect* e = data ? data->FindLayered(key) : nullptr;
    if (!e)
        return false;
    // Layers beyond the limit are dropped silently: with 14 stages and a limit of 16, an effect of
    // four layers adds two.
    for (uint32_t i = 0; i < e->LayerCount() && *count < MDL_MAX_STAGES; ++i) {
        const uint32_t n = (*count)++;
        switch (e->texType[i]) {
        case AMET_LAYER_COLOR:
            ASSERTMSG(e->texIndex[i] < data->colorTextures.size(), "effect->texIndex[layerIndex]<effectData->colorCount");
            textures[n] = data->colorTextures[e->texIndex[i]];
            break;
        case AMET_LAYER_TEXTURE:
            ASSERTMSG(e->texIndex[i] < data->textures.size(), "effect->texIndex[layerIndex]<effectData->texCount");
            textures[n] = data->textures[e->texIndex[i]];
            break;
        case AMET_LAYER_NONE:
            // The layer materials need a texture on every layer: one that
            // changes nothing the layer's operation reads.
            textures[n] = MdlTexGetBuiltin(MDL_TEX_WHITE);
            break;
        default:
            FATAL("No valid case for switch variable 'effect->texType'");
        }
        texOp[n]      = e->texOp[i];
        texFlags[n]   = e->texFlags[i];
        texArray[n]   = e->texArray[i];
        // The projection flag belongs to the whole effect, so its layers share the one transform
        // slot.
        transforms[n] = (e->flags & AMET_EFFECT_PROJECTION) ? int32_t(effectTransformSlot) : 0;
    }
    // Bits are added and not cleared, so a caller can collect them over several materials in one
    // word.
    if (e->flags & AMET_EFFECT_TINT)
        *setFlagBits |= MDL_SET_TINT;
    if (e->flags & AMET_EFFECT_PROJECTION)
        *setFlagBits |= MDL_SET_PROJECTION;
    *effectFlags = e->flags;
    return true;
}

MdlStages MdlReadStages(const ModelGeomRecord* g, const ModelLayeredMtl& m, uint32_t s,
                        const HGrTexture blit[MDL_BLIT_SLOTS]) {
    // Strictly less, which leaves at least one place free for an effect layer.
    ASSERTMSG(m.shaderCount < MDL_MAX_STAGES, "mtlData->shaderCount < MDLEXP_MAX_MTL_SHADERS");
    // The stages lie in a row in the record's arrays: a start of 40 and a count of 3 read entries
    // 40, 41 and 42.
    ASSERT(s + m.shaderCount <= g->shaders.texOp.size());
    MdlStages st;
    st.n = m.shaderCount;
    for (uint32_t k = 0; k < st.n; ++k) {
        st.textures[k]   = MdlStageTexture(g, g->shaders.texPathIndex[s + k], g->shaders.blitSlot[s + k], blit);
        st.texOp[k]      = g->shaders.texOp[s + k];
        st.texFlags[k]   = g->shaders.texFlags[s + k];
        st.texArray[k]   = g->shaders.texArray[s + k];
        st.transforms[k] = int32_t(g->shaders.transformSlot[s + k]);
    }
    return st;
}

HGrMaterial MdlLayeredMtlBuild(const ModelGeomRecord* g, uint32_t material, uint32_t s, uint32_t key,
                               const HGrTexture blit[MDL_BLIT_SLOTS], uint32_t effectTransformSlot,
                               uint32_t creationFlags, uint32_t* setFlagBits) {
    const ModelLayeredMtl& m  = g->m_layeredMtls[material];
    ASSERTMSG(m.shaderCount < MDL_MAX_STAGES, "layerCount < MDLEXP_MAX_MTL_SHADERS");
    MdlStages              st = MdlReadStages(g, m, s, blit);
    uint32_t effectFlags = 0;
    // Sort order 11 and a first operation of 3 exempt a material from effects: it is built
    // plainly, without an error. A material with no stages still takes the effect.
    if (key != MDL_KEY_NONE && m.sortOrder != 11 && (!st.n || st.texOp[0] != 3)) {
        if (!MdlEffectApplyLayers(MdlEffectDataOf(g), key, &st.n, st.textures, st.texOp, st.texFlags, st.texArray,
                                  st.transforms, effectTransformSlot, setFlagBits, &effectFlags)) {
            LogMsg(LOG_PERF, "no effect found for 0x%x", key);
            return Error();
        }
    }
    // Tested after the effect, whose layers may be the first ones the material gets.
    if (!st.n)
        return Error();  // nothing to draw: the loader lets no such material through
    const uint32_t flags = m.flags | creationFlags;
    switch (m.pixelShaderId) {
    case 1:
    case 2:
        // A null result is no failure: control leaves the switch and the same stages go into a
        // plain layer material. The effect's flags reach the pixel-shader path alone.
        if (HGrMaterial ps = MdlMtlCreatePixelShader(st.n, st.textures, st.texOp, st.texFlags, st.texArray,
                                                     st.transforms, flags, m.sortOrder, effectFlags, 0))
            return ps;
        break;
    case 0:
        break;
    default:
        FATAL("No valid case for switch variable 'mtlData->pixelShaderId'");
    }
    HGrMaterial result = MdlMtlCreateLayers(st.n, st.textures, st.texOp, st.texFlags, st.texArray, st.transforms,
                                            flags, m.sortOrder);
    ASSERTMSG(result, "material");
    return result;
}

HGrMaterial MdlMtlCreateFromFile(const char16_t base[], const char16_t name[], uint32_t textureCount,
                                 const HGrTexture textures[], uint32_t transformCount, const uint32_t transforms[],
                                 uint32_t flags) {
    char16_t path[MDL_PATH_CHARS];
    // Without a base, or when resolving fails, the name is used as it stands. One too long for the
    // buffer is dropped whole, since a shortened path could name another file.
    if (!base || !MdlResolvePath(base, name, path))
        StrCopy(path, StrLen(name) < MDL_PATH_CHARS ? name : u"", MDL_PATH_CHARS);
    if (!ModelGetAltMaterials())
        flags |= kAltFileFlag;
    return GrMaterialCreateFromFile(path, textureCount, textures, transformCount, transforms, flags);
}

// With an effect, the file and texture list come from the effect's record; without one, from the
// material itself. *effect is set only once a replacement has been found, so it is null on the
// error returns and for an unreplaced material.
HGrMaterial MdlBinaryMtlBuild(const ModelGeomRecord* g, uint32_t material, uint32_t r,
                              const HGrTexture blit[MDL_BLIT_SLOTS], uint32_t t, uint32_t creationFlags,
                              uint32_t key, const AmetData* d, const AmetBinaryEffect** effect) {
    ASSERTMSG(effect, "effect");
    *effect                 = nullptr;
    const ModelBinaryMtl& m = g->m_binaryMtls[material];
    ASSERT(m.amatIndex < g->m_mtlPaths.size());
    // r and t are the first texture reference and first binding of this material; both runs must
    // lie inside the record's lists.
    ASSERT(r + m.texRefCount <= g->m_mtlTexRefs.size() && t + m.bindingCount <= g->m_mtlBindings.size());
    const char16_t*         fileName = g->m_mtlPaths[m.amatIndex].c_str();
    const char16_t*         base     = g->m_name.c_str();
    // Declared out here because fileName points into it until the material is created.
    std::u16string          replacement;
    std::vector<HGrTexture> textures;
    // A key without effect data falls through to the material's own file, whereas a layered
    // material gives the error material in that case.
    if (key != MDL_KEY_NONE && d) {
        uint32_t keyIndex, index;
        if (!d->FindKey(key, &keyIndex)) {
            LogMsg(LOG_ERROR, "no effect found for 0x%x", key);
            return Error();
        }
        const AmetBinaryEffect* record = nullptr;
        if (d->ById()) {
            const uint32_t id = FileNameToId(fileName);
            // An entry with file id 0 counts as absent.
            if (!d->FindMaterialById(id, &index) || !d->BinaryRecord(keyIndex, index).fileId) {
                LogMsg(LOG_PERF, "binary material 0x%x lacks effect entry for for 0x%x", id, key);
                return Error();
            }
            record = &d->BinaryRecord(keyIndex, index);
            char16_t name[FILE_ID_MAX_PATH];
            FileIdToName(record->fileId, name);
            replacement = name;
            // The replacement is not relative to the model file, so there is no base to resolve it
            // against.
            base        = nullptr;
        } else {
            // The material's name relative to the art root, as the effect file lists it.
            char16_t full[MDL_PATH_CHARS], relative[MDL_PATH_CHARS];
            const char16_t* root = ModelEffectsGetArtRoot();
            // The name is resolved against the model file first and then expressed relative to the
            // art root; with no root set, no lookup name can be made.
            if (!MdlResolvePath(g->m_name.c_str(), fileName, full) || !root[0] ||
                !PathMakeRelative(relative, MDL_PATH_CHARS, root, PATH_FLAG_IS_DIR, full, 0)) {
                char16_t display[FILE_DISPLAY_CHARS];
                FileNameForDisplay(g->m_name.c_str(), display);
                LogMsg(LOG_PERF, "unable to create effect key for model %S", display);
                return Error();
            }
            // The relative form begins with the current folder's mark.
            const char16_t* effectName = relative;
            // Turns .\a\b into a\b. A path that begins with two dots is left alone, since its
            // second character is no slash.
            if (effectName[0] == u'.' && PathIsSlash(effectName[1]))
                effectName += 2;
            // Listed lower-case with backslashes, as the effect files are written.
            char16_t lower[MDL_PATH_CHARS];
            StrCopy(lower, effectName, MDL_PATH_CHARS);
            StrLower(lower, MDL_PATH_CHARS);
            for (char16_t* c = lower; *c; ++c)
                if (*c == u'/')
                    *c = u'\\';
            // An empty path in the entry means the effect has no replacement for this material.
            if (!d->FindMaterialByPath(lower, &index) || d->BinaryRecord(keyIndex, index).path.empty()) {
                LogMsg(LOG_PERF, "binary material '%s' lacks effect entry for 0x%x", Narrow(lower).c_str(), key);
                return Error();
            }
            record      = &d->BinaryRecord(keyIndex, index);
            replacement = record->path;
            base        = nullptr;
            // The listed path is relative to the art root, so it is joined to it here and needs no
            // base later.
            if (!PathCombine(full, root, replacement.c_str(), MDL_PATH_CHARS))
                return Error();
            replacement = full;
        }
        *effect  = record;
        // Taken after the last assignment to replacement, which could move the string's buffer.
        fileName = replacement.c_str();
        // The record's list fixes the number and order of the textures; the material's own
        // references are used just where an entry asks for them by index.
        for (size_t i = 0; i < record->texType.size(); ++i) {
            switch (record->texType[i]) {
            case AMET_BINARY_EFFECT_TEXTURE:
                textures.push_back(d->textures[record->texIndex[i]]);
                break;
            case AMET_BINARY_MATERIAL_TEXTURE:
                // The file cannot know the model: an index past the material's
                // references draws with the missing-texture texture.
                textures.push_back(record->texIndex[i] < m.texRefCount
                                       ? MdlStageTexture(g, g->m_mtlTexRefs[r + record->texIndex[i]].pathWord,
                                                         g->m_mtlTexRefs[r + record->texIndex[i]].slotWord, blit)
                                       : MdlTexGetBuiltin(MDL_TEX_MISSING));
                break;
            default:
                FATAL("No valid case for switch variable '(*effect)->texType[i]'");
            }
        }
    } else {
        for (uint32_t i = 0; i < m.texRefCount; ++i)
            textures.push_back(MdlStageTexture(g, g->m_mtlTexRefs[r + i].pathWord, g->m_mtlTexRefs[r + i].slotWord,
                                               blit));
    }
    std::vector<uint32_t> transforms;
    // The bindings come from the material even when an effect has replaced its file.
    for (uint32_t i = 0; i < m.bindingCount; ++i)
        transforms.push_back(g->m_mtlBindings[t + i].transformSlot);
    // The mask applies to the material's own flags; the creation flags pass unmasked.
    HGrMaterial result = MdlMtlCreateFromFile(base, fileName, uint32_t(textures.size()), textures.data(),
                                              uint32_t(transforms.size()), transforms.data(),
                                              creationFlags | (m.flags & ~AMAT_INVALID_MATERIAL_FLAGS));
    ASSERTMSG(result, "material");
    return result;
}
