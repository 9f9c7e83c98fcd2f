/*
 * Turns a draw batch into GL draw calls. IGlDrawBuildItems walks the batch's records into g_items
 * and links them in drawing order by index; IGlDrawBatch then runs over the links, repeating a run
 * of items that share a material record for every further pass of that material. Before a draw it
 * sets the states, selects the program, sends uniforms and binds buffers, in that order, because
 * the choice of program depends on the states and the light counts. c->drawSelected and the caches
 * of the program mirror what GL was last given, so that equal values cost no GL call.
 * IGlDrawResetCache brings the mirror and GL back to a common start.
 */
#include "Engine/Gr/Gles3/GlDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Dx9/Dx9Api.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlTex.h"
#include "Engine/Gr/GrBackEnd.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTransDdi.h"

namespace {

// Stands for "no entry": a texture stage without a transform, or a frustum id that matches no item
// and so forces the matrices to be fetched.
constexpr uint32_t NONE          = 0xFFFFFFFF;
// Bounds the uniform locations that are cached. uniformCache and builtinCache are indexed by
// location below this value, so both need at least this many entries of four floats.
constexpr uint32_t CACHE_SIZE    = 256;
// The texture unit IGlDrawSetDepthState puts the depth texture on.
constexpr uint32_t DEPTH_UNIT    = 8;

constexpr uint32_t PASS_NO_DEPTH_TEST  = 0x20;
constexpr uint32_t PASS_NO_DEPTH_WRITE = 0x40;
// Tested in the transform word of a stage, not in the pass flags like the two bits above.
constexpr uint32_t PASS_PERTURB_STAGE  = 0x100;

// Cleared and refilled by IGlDrawBuildItems. The items point at the batch's records instead of
// copying them, so the list is of use only while the batch's memory stands.
std::vector<GlDrawItem> g_items;
// Never null: IGlDrawSetBoneSource puts the default back when it is given null.
GlBoneSource            g_boneSource = GrTransDdiGetBoneMatrices3x4;

const DdiCallbacks& Core() {
    return GlCallbacks();
}

// ---- Draw state ------------------------------------------------------------------------

void SetColorMask(GlContext* c, uint32_t passFlags) {
    // Bit 0 is red, bit 1 green, bit 2 blue and bit 3 alpha: 8 leaves alpha alone writable, -1 has
    // all four bits set. DX_PASS_NO_COLOR wins when both flags are present.
    int32_t value = (passFlags & DX_PASS_NO_COLOR)     ? 0
                    : (passFlags & DX_PASS_ALPHA_ONLY) ? 8
                                                       : -1;
    GlDrawSelected& s = c->drawSelected;
    if (value == s.colorMask)
        return;
    s.colorMask = value;
    g_gl.glColorMask(GLboolean(value & 1), GLboolean((value >> 1) & 1),
                     GLboolean((value >> 2) & 1), GLboolean((value >> 3) & 1));
}

void SetTextureFactor(GlContext* c, uint32_t materialFlags, uint32_t color) {
    GlDrawSelected& s = c->drawSelected;
    if (GrBackEndTextureFactor(materialFlags, color, &s.textureFactor))
        IGlShaderSetRenderState(c, D3DRS_TEXTUREFACTOR, s.textureFactor);
}

void SetFogFlags(GlContext* c, uint32_t itemFlags) {
    GlDrawSelected& s = c->drawSelected;
    // The flag is negative and the render state positive: a set DDI_ITEM_NO_FOG sends 0 to
    // D3DRS_FOGENABLE. The state is sent only when the helper's result has the fog bit.
    if (GrBackEndItemFlags(itemFlags, c->fogEnabled != 0, &s.fogFlags) & DDI_ITEM_NO_FOG)
        IGlShaderSetRenderState(c, D3DRS_FOGENABLE, (s.fogFlags & DDI_ITEM_NO_FOG) ? 0 : 1);
}

const GlLight& LightAt(const GlContext* c, int32_t index) {
    // The cast lets one comparison catch negative indices too: -1 becomes 0xFFFFFFFF.
    ASSERTMSG(uint32_t(index) < GR_LIGHT_SLOTS, "lightIndex < arrsize(context->lights)");
    return c->lights[index];
}

void ListLights(GlContext* c, const GlDrawItem& item) {
    GlDrawSelected& s = c->drawSelected;
    // An unlit material, or vertices that carry their own diffuse colour, get an empty light mask.
    // The list is still made, so the counts handed to IGlShaderSelectProgram are those of this
    // item and not of the one before.
    bool lit = (item.material->flags & DDI_MATERIAL_LIT) && !(item.buffers.fvf & GR_FVF_DIFFUSE);
    GrBackEndListLights(c->lights, lit ? item.draw->lightMask : 0, item.draw->flags, -1,
                        &s.dirCount, s.dirLights, &s.omniCount, s.omniLights, s.ambient);
}

// Sends the lights ListLights chose. The slots are those of the selected program, so this runs
// after IGlShaderSelectProgram.
void SetLights(GlContext* c) {
    GlDrawSelected& s = c->drawSelected;
    IGlUniformSetBuiltin4(c, s.slots[DX_CONST_LIGHT_AMBIENT], s.ambient);
    for (uint32_t n = 0; n < s.dirCount; ++n) {
        const GlLight& light = LightAt(c, s.dirLights[n]);
        float          dir[4] = {light.vector[0], light.vector[1], light.vector[2], 0};
        float          diffuse[4] = {light.diffuse[0], light.diffuse[1], light.diffuse[2], 0};
        IGlUniformSetBuiltin4(c, s.slots[DX_CONST_LIGHT_DIR_DIR0 + n], dir);
        IGlUniformSetBuiltin4(c, s.slots[DX_CONST_LIGHT_DIR_DIFFUSE0 + n], diffuse);
    }
    for (uint32_t n = 0; n < s.omniCount; ++n) {
        const GlLight& light = LightAt(c, s.omniLights[n]);
        // The range travels in both fourth components, scaled in one of them: a range of 64 gives
        // 2 beside the position and 64 beside the colour.
        float pos[4]     = {light.vector[0], light.vector[1], light.vector[2], light.range / 32.0f};
        float diffuse[4] = {light.diffuse[0], light.diffuse[1], light.diffuse[2], light.range};
        IGlUniformSetBuiltin4(c, s.slots[DX_CONST_LIGHT_PT_POS0 + n], pos);
        IGlUniformSetBuiltin4(c, s.slots[DX_CONST_LIGHT_PT_DIFFUSE0 + n], diffuse);
    }
    // A GL program keeps its uniforms between draws, so without this an item with no directional
    // light could still be lit by the light of an earlier item.
    if (!s.dirCount) {
        const float zero[4] = {};
        IGlUniformSetBuiltin4(c, s.slots[DX_CONST_LIGHT_DIR_DIR0], zero);
        IGlUniformSetBuiltin4(c, s.slots[DX_CONST_LIGHT_DIR_DIFFUSE0], zero);
    }
}

// A 4x4 matrix uploaded as the rows its column-vector form has.
void SetMatrix(GlContext* c, GlUniformSlot slot, const float m[16]) {
    if (slot.location < 0)
        return;
    float t[16];
    std::memcpy(t, m, sizeof(t));
    GrMatrix4Transpose(t);
    // The slot is a copy, so the cut stays local. A slot with fewer than four registers gets only
    // the leading rows: with a count of 3 the last row is not sent.
    slot.count = std::min(slot.count, 4u);
    IGlUniformSetBuiltinArray(c, slot, t);
}

void SetTransforms(GlContext* c, const GlDrawItem& item) {
    GlDrawSelected&       s    = c->drawSelected;
    const DdiCmdDrawItem* draw = item.draw;
    // The matrices are fetched and combined once for a run of items with the same frustum. The
    // uploads below stand outside this test because the program may have changed while the frustum
    // did not.
    if (draw->frustumId != s.frustumId) {
        s.frustumId = draw->frustumId;
        float view[16], projection[16], eye[3];
        Core().GrTransDdiGetFrustumMatrices(draw->frustumId, view, projection, eye);
        s.camera[0] = eye[0], s.camera[1] = eye[1], s.camera[2] = eye[2], s.camera[3] = 1.0f;
        if (c->clipPlanes) {
            ASSERTMSG(c->clipPlanes == 1, "context->clipPlanes == 1");
            ASSERT(!c->clipPlaneArray.empty());
            // The plane in clip space becomes the near plane of the projection.
            float inverse[16];
            // A plane is carried over by the inverse transpose of the matrix that carries points,
            // here view times projection. This uses the projection before its depth range is
            // converted below.
            GrMatrix4Multiply(inverse, view, projection);
            GrMatrix4Inverse(inverse);
            GrMatrix4Transpose(inverse);
            GrBackEndClipNearPlane(c->clipPlaneArray[0].data(), inverse, projection);
        }
        // Depth 0..1 of the device form to GL's -1..1.
        const float depth[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, -1, 1};
        // With row vectors the depth matrix gives z' = 2z - w and leaves w alone: a depth z/w of 0
        // becomes -1, 0.5 becomes 0 and 1 stays 1. The products made from s.projection, here and
        // for the world matrices, therefore already have GL's range.
        GrMatrix4Multiply(s.projection, projection, depth);
        std::memcpy(s.view, view, sizeof(view));
        GrMatrix4Multiply(s.viewProj, s.view, s.projection);
    }
    SetMatrix(c, s.slots[DX_CONST_VIEW], s.view);
    SetMatrix(c, s.slots[DX_CONST_PROJECTION], s.projection);
    SetMatrix(c, s.slots[DX_CONST_VIEW_PROJ], s.viewProj);

    float        world[16];
    uint32_t     count = 0;
    const float* bones = nullptr;
    // For cpuTransformed buffers no palette is fetched: count stays 0 and bones null, and the
    // world matrix is built as for a submodel without bones.
    if (!item.buffers.cpuTransformed) {
        g_boneSource(draw->modelId, draw->submodel, &count, &bones);
        GlUniformSlot slot = s.slots[DX_CONST_BONES];
        // A bone is a 3x4 matrix and takes three registers. With 20 bones and a slot of 48
        // registers, min(60, 48) sends the first 16 bones.
        if (count && slot.location >= 0) {
            // The uniform holds boneLimit matrices: a larger palette is cut.
            slot.count = std::min(3 * count, slot.count);
            IGlUniformSetBuiltinArray(c, slot, bones);
        }
    }
    // A submodel without bones (model data) stays where it is rather than
    // ending the program.
    GrBackEndBoneWorld(bones, count, world);
    IGlUniformSetBuiltin4(c, s.slots[DX_CONST_CAMERA_POSITION], s.camera);
    SetMatrix(c, s.slots[DX_CONST_WORLD], world);
    float worldView[16], worldViewProj[16];
    // Row-vector order: world is applied first, then view, then projection. SetMatrix transposes
    // on upload, so these products must stay untransposed.
    GrMatrix4Multiply(worldView, world, s.view);
    GrMatrix4Multiply(worldViewProj, worldView, s.projection);
    SetMatrix(c, s.slots[DX_CONST_WORLD_VIEW], worldView);
    SetMatrix(c, s.slots[DX_CONST_WORLD_VIEW_PROJ], worldViewProj);
}

// Sends the constants the pass lists. Ids from DX_CONST_MATERIAL upwards are material parameters,
// looked up in the program by the remaining offset; lower ids are built-in values with a slot of
// their own.
void SetPassConstants(GlContext* c, const DxConstMap& list, const GlDrawItem& item) {
    GlDrawSelected&       s    = c->drawSelected;
    const DdiCmdDrawItem* draw = item.draw;
    DxMaterialConstants   constants(draw->constants, draw->constantCount, &Core(), c->deviceIndex);
    const float           zero[4] = {};
    for (const DxConstPair& pair : list) {
        float        value[4] = {};
        const float* source   = zero;
        GLint        location = -1;
        if (pair.id >= DX_CONST_MATERIAL) {
            uint32_t id = pair.id - DX_CONST_MATERIAL;
            location    = IGlShaderConstLocation(s.program, id);
            // A parameter without a value is sent as zero, so that the value of an earlier item
            // does not stay in the program.
            if (const float* v = constants.Value(id))
                source = v;
        } else {
            location = s.slots[pair.id].location;
            switch (pair.id) {
            case DX_CONST_LIGHT_AMBIENT: source = s.ambient; break;
            case DX_CONST_LIGHT_DIR_DIFFUSE0:
                if (s.dirCount && !(draw->flags & DDI_ITEM_NO_DIRECTIONAL))
                    source = LightAt(c, s.dirLights[0]).diffuse;
                break;
            case DX_CONST_LIGHT_DIR_DIR0:
                if (s.dirCount)
                    source = LightAt(c, s.dirLights[0]).vector;
                break;
            case DX_CONST_MODEL_COLOR: GrBackEndColorFloats(draw->color, value); source = value; break;
            case DX_CONST_HAZE_COLOR: source = c->fogColor; break;
            // Other built-in ids are left out here; IGlDrawBatch and its helpers send such values,
            // matrices and time among them, through the slots.
            default: location = -1; break;
            }
        }
        if (location < 0)
            continue;
        // A light direction has only its first 12 bytes copied, so w keeps the 0 it was
        // initialised with. When source is value itself, the colour is already in place.
        if (source != value)
            std::memcpy(value, source, pair.id == DX_CONST_LIGHT_DIR_DIR0 ? 12 : 16);
        IGlUniformSet4(c, location, value);
    }
}

void SetTexTransforms(GlContext* c, const GlDrawItem& item, const DxPassInfo& info) {
    GlDrawSelected& s     = c->drawSelected;
    uint32_t        count = s.texCoordCount;
    if (!count)
        return;
    // Holds one mode per texture coordinate. IGlDrawBatch asserts that texCoordCount is within
    // SHADER_MAX_STAGES before this is reached.
    uint32_t modes[SHADER_MAX_STAGES];
    for (uint32_t i = 0; i < count; ++i)
        modes[i] = DxTexGenMatrixMode(info.texSources[i]);
    const float* matrices = nullptr;
    Core().GrTransDdiGetTexTransforms4x4(item.draw->modelId, count,
                                         reinterpret_cast<const int32_t*>(info.transforms), modes,
                                         &matrices);
    // The matrices are packed 16 floats apart by stage, so stage 2 starts at float 32 even when
    // stage 1 has no transform. A stage marked NONE sends nothing.
    for (uint32_t i = 0; i < count; ++i)
        if (info.transforms[i] != NONE && s.slots[DX_CONST_TEX_TRANS0 + i].location >= 0)
            SetMatrix(c, s.slots[DX_CONST_TEX_TRANS0 + i], matrices + 16 * i);
}

void BindTextures(GlContext* c, const GlDrawItem& item, const DxPassInfo& info) {
    uint32_t ids[SHADER_MAX_STAGES];
    // The count is cut to the size of ids. item.textures is null when no texture record came
    // before the item in the batch, and is handed on that way.
    uint32_t count = std::min<uint32_t>(info.stageCount, SHADER_MAX_STAGES);
    GrBackEndStageTextures(Core(), item.textures, count, info.layers, ids);
    IGlTextureBindStages(c, count, ids);
}

}  // namespace

// ---- Uniforms ----------------------------------------------------------------------------

void IGlUniformSet4(GlContext* c, GLint location, const float value[4]) {
    // glUniform4fv writes to the program current in GL while the cache belongs to
    // drawSelected.program, so the two must be the same program when this is called.
    IGlProgram* program = c->drawSelected.program;
    // A location of -1 turns into a large unsigned number, passes by the cache and reaches GL,
    // which ignores it.
    if (uint32_t(location) < CACHE_SIZE) {
        float* cached = program->uniformCache[location];
        // Floats compare as floats: a sign of zero is no change.
        if (cached[0] == value[0] && cached[1] == value[1] && cached[2] == value[2] &&
            cached[3] == value[3])
            return;
        std::memcpy(cached, value, 16);
    }
    g_gl.glUniform4fv(location, 1, value);
}

void IGlUniformSetBuiltin4(GlContext* c, GlUniformSlot slot, const float value[4]) {
    if (slot.location < 0)
        return;
    if (uint32_t(slot.location) < CACHE_SIZE) {
        float* cached = c->drawSelected.program->builtinCache[slot.location];
        // Compares bits, unlike IGlUniformSet4: 0 and -0 count as different here, while a NaN with
        // the same bits counts as unchanged.
        if (std::memcmp(cached, value, 16) == 0)
            return;
        std::memcpy(cached, value, 16);
    }
    g_gl.glUniform4fv(slot.location, 1, value);
}

// Sends slot.count registers of four floats each; registers must hold that many. An array at
// location 200 with 48 registers ends at 248 and is cached; one at 230 would end at 278 and is
// not.
void IGlUniformSetBuiltinArray(GlContext* c, GlUniformSlot slot, const float* registers) {
    if (slot.location < 0 || !slot.count)
        return;
    size_t bytes = size_t(slot.count) * 16;
    // An array whose registers run past the cache is sent as it stands.
    if (uint32_t(slot.location) + slot.count <= CACHE_SIZE) {
        float* cached = c->drawSelected.program->builtinCache[slot.location];
        if (std::memcmp(cached, registers, bytes) == 0)
            return;
        std::memcpy(cached, registers, bytes);
    }
    g_gl.glUniform4fv(slot.location, GLsizei(slot.count), registers);
}

void IGlDrawSetBoneSource(GlBoneSource source) {
    g_boneSource = source ? source : GrTransDdiGetBoneMatrices3x4;
}

// Perturbation matrices come from model texture animation: an entry outside
// [-1, 1] (or not a number) is clamped rather than trusted.
void IGlDrawSetTexPerturb(GlContext* c, const GlDrawItem& item, uint32_t count,
                          const uint32_t* stageWords) {
    if (!count)
        return;
    count = std::min<uint32_t>(count, SHADER_MAX_STAGES);
    const float* matrices = nullptr;
    Core().GrTransDdiGetTexTransforms2x2(item.draw->modelId, count,
                                         reinterpret_cast<const int32_t*>(stageWords),
                                         &matrices);
    bool changed = false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t word = stageWords[i];
        // Stages passed over here keep the matrix they had in the fragment state.
        if (word == NONE || !(word & PASS_PERTURB_STAGE))
            continue;
        float m[4];
        for (int k = 0; k < 4; ++k) {
            float v = matrices[4 * i + k];
            m[k]    = GrBackEndPerturbEntry(v);
        }
        float* stage = c->fragmentState.bumpEnvMat[i];
        if (std::memcmp(stage, m, sizeof(m)) != 0) {
            std::memcpy(stage, m, sizeof(m));
            changed = true;
        }
    }
    // The block goes up at most once, after all stages are compared, and not at all when the
    // matrices are the same as before.
    if (changed) {
        c->fragmentStateChanged = true;
        IGlShaderUploadBlock(c);
    }
}

// ---- Items -------------------------------------------------------------------------------

const std::vector<GlDrawItem>& IGlDrawItems() {
    // The items of the last batch built, in record order; follow the next indices for drawing
    // order. The next build empties the list.
    return g_items;
}

// Returns the index of the first item to draw, negative when there is none. A material or texture
// record holds for the geosets and dynasets after it until another of its kind replaces it.
int32_t IGlDrawBuildItems(GlContext* c, const DdiCmdDrawBatch* batch) {
    g_items.clear();
    GrDrawOrder<GlDrawItem>    order(g_items);
    const DdiCmdBatchMaterial* material = nullptr;
    const DdiCmdBatchTextures* textures = nullptr;
    DdiBatchWalk               walk(batch);
    for (const DdiCommand* rec = walk.Next(); rec; rec = walk.Next()) {
        if (rec->type == DDI_CMD_BATCH_MATERIAL) {
            material = reinterpret_cast<const DdiCmdBatchMaterial*>(rec);
            continue;
        }
        if (rec->type == DDI_CMD_BATCH_TEXTURES) {
            textures = reinterpret_cast<const DdiCmdBatchTextures*>(rec);
            continue;
        }
        if (rec->type != DDI_CMD_BATCH_GEOSET && rec->type != DDI_CMD_BATCH_DYNASET)
            continue;
        auto* draw = reinterpret_cast<const DdiCmdDrawItem*>(rec);
        ASSERTMSG(material, "curr->shader");
        // Items are linked by index because emplace_back may move the vector's storage. The
        // reference below is good only until the next item is added.
        int32_t     index = int32_t(g_items.size());
        GlDrawItem& item  = g_items.emplace_back();
        item.draw         = draw;
        item.textures     = textures;
        item.material     = material;
        if (rec->type == DDI_CMD_BATCH_GEOSET)
            IGlBufferPrepareGeoset(c, material->flags, draw, &item.buffers);
        else
            IGlBufferPrepareDynaset(c, draw, &item.buffers);
        // Comes after the buffers are prepared, since that step fills in the vertex format the
        // order is given.
        order.Add(index, draw->serial, item.buffers.fvf);
    }
    return order.Finish();
}

// ---- Depth -------------------------------------------------------------------------------

void IGlDrawSetDepthState(GlContext* c, uint32_t pass, uint32_t passFlags, const GlDrawItem& item) {
    GlDrawSelected& s             = c->drawSelected;
    uint32_t        materialFlags = item.material->flags;
    uint32_t        itemFlags     = item.draw->flags;
    GLenum          func;
    bool            write, test;
    // With depth disabled the test stays on but passes everything, and nothing is written.
    if (c->depthDisabled) {
        func  = GL_ALWAYS;
        write = false;
        test  = true;
    } else {
        // Every pass passes at the depth it or an earlier pass wrote: a later
        // pass drawn over its first (and an item asking for equal depth) needs
        // LEQUAL, where LESS would lose all of it.
        func = GL_LEQUAL;
        // Any one of these three bits stops depth writes.
        write = !(materialFlags & 0x3800000);
        // Bit 0x4000000 stops writes as well, with one exception: when 0x400000 is also set and
        // the item carries none of the three sort flags, the write decided above stands.
        if ((materialFlags & 0x4000000) &&
            (!(materialFlags & 0x400000) ||
             (itemFlags & (DDI_ITEM_SORT_MIN | DDI_ITEM_SORT_SUM | DDI_ITEM_SORT_MAX))))
            write = false;
        if ((materialFlags & DDI_MATERIAL_NO_DEPTH_WRITE) || (passFlags & PASS_NO_DEPTH_WRITE))
            write = false;
        // In GL a disabled depth test also stops depth writes, whatever the depth mask says.
        test = !((materialFlags & DDI_MATERIAL_NO_DEPTH_TEST) || (passFlags & PASS_NO_DEPTH_TEST));
    }
    if (func != s.depthFunc) {
        s.depthFunc = func;
        g_gl.glDepthFunc(func);
    }
    if (write != s.depthWrite) {
        s.depthWrite = write;
        g_gl.glDepthMask(write ? GL_TRUE : GL_FALSE);
    }
    if (test != s.depthTest) {
        s.depthTest = test;
        if (test)
            g_gl.glEnable(GL_DEPTH_TEST);
        else
            g_gl.glDisable(GL_DEPTH_TEST);
    }

    // Later passes of a biased material are pulled towards the viewer, on
    // sloped faces as well as on flat ones.
    float offset = (pass > 0 && (materialFlags & DDI_MATERIAL_DEPTH_BIAS)) ? -float(pass) : 0.0f;
    // The offset grows with the pass: pass 2 of a biased material uses -2 both as the slope factor
    // and as the constant units. Pass 0 always has 0, which switches the offset off.
    if (offset != s.polygonOffset) {
        s.polygonOffset = offset;
        if (offset == 0.0f) {
            g_gl.glDisable(GL_POLYGON_OFFSET_FILL);
        } else {
            g_gl.glEnable(GL_POLYGON_OFFSET_FILL);
            g_gl.glPolygonOffset(offset, offset);
        }
    }

    // The depth texture is offered to the shader only when the item is depth tested, framebuffer 0
    // is bound and a depth texture exists. Otherwise the flag is 0 and the unit is given texture
    // 0.
    bool  readable = test && c->boundFramebuffer == 0 && c->depthTexture;
    float flag     = readable ? 1.0f : 0.0f;
    if (flag != c->fragmentState.discardSettings[2]) {
        c->fragmentState.discardSettings[2] = flag;
        c->fragmentStateChanged             = true;
        IGlShaderUploadBlock(c);
        IGlTextureBindUnit(c, DEPTH_UNIT, DDI_TEXTURE_2D, readable ? c->depthTexture : 0);
    }
}

// ---- Batch -------------------------------------------------------------------------------

void IGlDrawResetCache(GlContext* c) {
    GlDrawSelected& s = c->drawSelected;
    GlDrawSelected  fresh;
    // The shader module's selection survives; the draw states start over.
    fresh.shader         = s.shader;
    // What is not copied here falls back to its default, the frustum, material and texture list
    // included. A new member that belongs to the shader selection has to be added to these lines
    // or it is lost on reset.
    fresh.pass           = s.pass;
    fresh.lastPass       = s.lastPass;
    fresh.fragmentVariants = s.fragmentVariants;
    fresh.fragmentShader = s.fragmentShader;
    fresh.vertexShader   = s.vertexShader;
    fresh.program        = s.program;
    s                    = fresh;
    // GL keeps its states across a new surface: they are put back to what
    // the cache now says.
    g_gl.glDepthFunc(s.depthFunc);
    // These fixed values must agree with the defaults of GlDrawSelected. If they differ, the first
    // change to a state looks like no change and its GL call is left out.
    g_gl.glDepthMask(GL_TRUE);
    g_gl.glDisable(GL_DEPTH_TEST);
    g_gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_gl.glDisable(GL_POLYGON_OFFSET_FILL);
}

uint32_t IGlDrawBatch(GlContext* c, const DdiCommand* cmd) {
    ASSERTMSG(c->devContext != EGL_NO_CONTEXT, "context->devContext");
    auto*   batch   = reinterpret_cast<const DdiCmdDrawBatch*>(cmd);
    int32_t current = IGlDrawBuildItems(c, batch);
    if (current < 0)
        return DDI_OK;

    GlDrawSelected& s = c->drawSelected;
    // Stays set for the whole loop and is cleared after it; the loop has no return that could
    // leave it set.
    c->drawInBatch    = 1;
    uint32_t   draws = 0, materials = 0, passes = 0;
    bool       newGroup   = true;
    uint32_t   pass       = 0;
    int32_t    groupFirst = current;
    DxPassInfo info;
    // Read once, so that all items and passes of a batch are animated at the same instant.
    const float time = GrBackEndTime(TimeGetFileTime());

    // Runs on past the end of the list while the last group still has passes to come. With items A
    // A B and a two-pass A, the loop draws both A for pass 0, meets B with newGroup false, goes
    // back to groupFirst for pass 1, draws both A again, and then meets B with newGroup true and
    // starts its group.
    while (current >= 0 || !newGroup) {
        bool selected = false;
        // Compares record pointers, not material ids: two records with the same id make two
        // groups.
        if (current < 0 || g_items[size_t(current)].material != s.material) {
            if (newGroup) {
                if (current < 0)
                    break;
                s.material = g_items[size_t(current)].material;
                pass       = 0;
                groupFirst = current;
            } else {
                ++pass;
                current = groupFirst;
            }
            info = DxPassInfo{};
            if (!IGlShaderSelectPass(c, s.material->materialId, pass, &info)) {
                newGroup   = true;
                s.material = nullptr;
                current    = g_items[size_t(current)].next;
                continue;
            }
            // Set on the last pass: the next change of material, or the end of the list, then
            // closes the group instead of starting another pass.
            newGroup        = s.lastPass != 0;
            s.samplerCount  = info.stageCount;
            s.texCoordCount = info.wordCount;
            ASSERTMSG(s.texCoordCount <= SHADER_MAX_STAGES,
                      "selected->texCoordCount <= arrsize(sourceCoords3d)");
            selected = true;
        }
        const GlDrawItem& item = g_items[size_t(current)];
        s.item                 = item.draw;
        ASSERTMSG(item.material, "!curr || curr->shader");
        if (!item.buffers.vertex) {
            current = item.next;
            continue;
        }

        if (selected || item.textures != s.textureList || pass != s.pass) {
            s.textureList = item.textures;
            s.pass        = pass;
            BindTextures(c, item, info);
            // Counts texture selections, so a change of texture list within one pass adds to it as
            // well.
            ++passes;
            if (pass == 0)
                ++materials;
        }

        const DdiCmdDrawItem* draw          = item.draw;
        uint32_t              materialFlags = item.material->flags;
        // The item's states first: the fragment shader carries only the
        // ending parts (alpha test, depth comparison, fog) they turn on.
        SetColorMask(c, info.passFlags);
        SetTextureFactor(c, materialFlags, draw->color);
        SetFogFlags(c, draw->flags);
        IGlDrawSetDepthState(c, pass, info.passFlags, item);
        // Has to come before the program is selected, which takes the two light counts as part of
        // its choice.
        ListLights(c, item);
        IGlShaderSelectProgram(c, item.material->materialId, draw->flags, pass, item.buffers.fvf,
                               s.dirCount, s.omniCount, draw->constants, draw->constantCount,
                               s.slots);
        if ((materialFlags & DDI_MATERIAL_LIT) && !(item.buffers.fvf & GR_FVF_DIFFUSE))
            SetLights(c);

        float color[4];
        GrBackEndColorFloats(draw->color, color);
        IGlUniformSetBuiltin4(c, s.slots[DX_CONST_MODEL_COLOR], color);
        IGlUniformSetBuiltin4(c, s.slots[DX_CONST_HAZE_COLOR], c->fogColor);
        IGlUniformSetBuiltin4(c, s.slots[DX_CONST_HAZE_HEIGHT], c->hazeParams);
        IGlUniformSetBuiltin4(c, s.slots[DX_CONST_HAZE_PARAMS], c->fogParams);
        SetTransforms(c, item);
        if (info.constMap && !info.constMap->empty())
            SetPassConstants(c, *info.constMap, item);
        const float times[4] = {time, time, time, time};
        IGlUniformSetBuiltin4(c, s.slots[DX_CONST_TIME], times);
        if (info.passFlags & DX_PASS_TRANSFORM)
            SetTexTransforms(c, item, info);
        // Both steps read the same transform words: the one above fetches 4x4 matrices for texture
        // coordinates, this one 2x2 matrices for the stages with PASS_PERTURB_STAGE.
        if (info.passFlags & DX_PASS_TRANSFORM_ADD)
            IGlDrawSetTexPerturb(c, item, s.texCoordCount, info.transforms);

        IGlBufferBindForDraw(c, draw, item.buffers.vertex, item.buffers.index);
        uint32_t first, count;
        if (item.buffers.index) {
            IGlBufferGetRange(item.buffers.index, &first, &count);
            // With an index buffer bound, the last argument is a byte offset. Indices are 16 bits
            // wide, so a first index of 300 gives offset 600.
            g_gl.glDrawElements(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_SHORT,
                                reinterpret_cast<const void*>(uintptr_t(2) * first));
        } else {
            IGlBufferGetRange(item.buffers.vertex, &first, &count);
            g_gl.glDrawArrays(GL_TRIANGLES, 0, GLsizei(count));
        }
        ++draws;
        current = item.next;
    }

    c->drawInBatch = 0;
    IGlTextureUnbindAll(c);
    // The mirror must not outlive the batch: the textures were just unbound, and the list and
    // material pointers lead into the batch's records. A record of a later batch at the same
    // address would otherwise pass for the selected material and skip its pass selection.
    s.textureList = nullptr;
    s.material    = nullptr;
    // Makes the next batch fetch its matrices again, even when it uses the same frustum id.
    s.frustumId   = NONE;
    Core().GrPerfAddCounter(GR_COUNTER_DRAW_CALLS, draws);
    Core().GrPerfAddCounter(GR_COUNTER_MATERIALS, materials);
    Core().GrPerfAddCounter(GR_COUNTER_MATERIAL_PASSES, passes);
    return DDI_OK;
}
