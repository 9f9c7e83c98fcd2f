/*
 * Turns one batch command into Direct3D 9 draw calls. IDxDrawBatch opens the scene and has
 * IDxDrawParse fill the shared list g_items, linked by index into draw order. It then walks that
 * list in runs of items with the same material record, repeating a run for each further pass, and
 * DrawItem sends the states, constants and buffers of one item. What was last sent is kept in the
 * context's drawSelected, so equal values are skipped; that cache has to be reset whenever the
 * device no longer matches it.
 */
#include "Engine/Gr/Dx9/Dx9Draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Const.h"
#include "Engine/Gr/Dx9/Dx9Dev.h"
#include "Engine/Gr/Dx9/Dx9Frame.h"
#include "Engine/Gr/Dx9/Dx9Fvf.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Engine/Gr/Dx9/Dx9ShaderStage.h"
#include "Engine/Gr/Dx9/Dx9Tex.h"
#include "Engine/Gr/GrBackEnd.h"
#include "Engine/Gr/GrTransDdi.h"

namespace {

// Stands for a constant register the program does not read, a texture transform word that is not
// set, and a frustum not yet selected.
constexpr uint32_t NONE = 0xFFFFFFFF;

constexpr uint32_t PASS_NO_DEPTH_TEST  = 0x20;
constexpr uint32_t PASS_NO_DEPTH_WRITE = 0x40;
// Tested in a stage's transform word, unlike the two bits above, which are tested in the pass
// flags.
constexpr uint32_t PASS_PERTURB_STAGE  = 0x100;
constexpr uint32_t kSortFlags          = DDI_ITEM_SORT_MIN | DDI_ITEM_SORT_SUM | DDI_ITEM_SORT_MAX;

// Refilled by each parse. The entries point into the batch command's records, so they may be used
// only while that command's memory stands.
std::vector<DxDrawItem> g_items;
DxBoneSource            g_boneSource = GrTransDdiGetBoneMatrices3x4;

const DdiCallbacks& Core(const Dx9Context* c) {
    return *c->callbacks;
}

// SetRenderState and SetTextureStageState take 32-bit words, so a float state has to travel as its
// bit pattern: -1.0f goes out as 0xBF800000, not as a converted integer.
uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

const DxLight& LightAt(const Dx9Context* c, uint32_t index) {
    ASSERTMSG(index < GR_LIGHT_SLOTS, "lightIndex < arrsize(context->lights)");
    return c->lights[index];
}

// A built-in vertex constant the program reads (its register word is not -1).
void SetConst(Dx9Context* c, uint32_t id, const float value[4]) {
    uint32_t reg = c->drawSelected.constRegs[id];
    if (reg != NONE)
        IDxConstSetVertex(c, reg, value);
}

// A 4x4 matrix as the four registers of its column-vector form, or as many
// of them as the program reads.
void SetMatrix(Dx9Context* c, uint32_t id, const float m[16]) {
    // A register word holds the first register in its low half and a register count in its high
    // half.
    uint32_t reg = c->drawSelected.constRegs[id];
    if (reg == NONE)
        return;
    float t[16];
    // The transpose works on a copy, because the callers go on multiplying with the matrix they
    // passed.
    std::memcpy(t, m, sizeof(t));
    GrMatrix4Transpose(t);
    // A count of 0 or above 4 means the whole matrix. The word 0x0003000A gives three registers
    // from register 10, so the fourth row of the transposed matrix is not sent.
    uint32_t count = reg >> 16;
    count          = count && count < 4 ? count : 4;
    IDxConstSetVertexRange(c, (reg & 0xFFFF) | count << 16, t);
}

// The draw loop's states have no default in the state blocks, so the
// blocks' cache never holds them: the draw cache filters them instead.
void SetRenderState(Dx9Context* c, uint32_t state, uint32_t value) {
    c->device->SetRenderState(state, value);
}

// ---- Item states -------------------------------------------------------------------------

void ListLights(Dx9Context* c, const DxDrawItem& item) {
    // Has to run before the vertex program is bound, since the light counts found here help to
    // choose the program. Vertices with their own diffuse colour count as unlit even under a lit
    // material, and a light mask of 0 is then passed on.
    DxDrawSelected& s   = c->drawSelected;
    bool            lit = (item.material->flags & DDI_MATERIAL_LIT) &&
               !(IDxBufferGetFvf(item.buffers.vertex) & D3DFVF_DIFFUSE);
    GrBackEndListLights(c->lights, lit ? item.draw->lightMask : 0, item.draw->flags, NONE,
                        &s.dirCount, s.dirLights, &s.pointCount, s.pointLights, s.ambient);
}

// Sends the lights that ListLights chose. The register words must already be those of the bound
// program, or the values would land in registers of the previous one.
void SetLights(Dx9Context* c) {
    DxDrawSelected& s = c->drawSelected;
    for (uint32_t n = 0; n < s.dirCount; ++n) {
        const DxLight& light      = LightAt(c, s.dirLights[n]);
        float          dir[4]     = {light.vector[0], light.vector[1], light.vector[2], 0};
        float          diffuse[4] = {light.diffuse[0], light.diffuse[1], light.diffuse[2], 0};
        SetConst(c, DX_CONST_LIGHT_DIR_DIR0 + n, dir);
        SetConst(c, DX_CONST_LIGHT_DIR_DIFFUSE0 + n, diffuse);
    }
    for (uint32_t n = 0; n < s.pointCount; ++n) {
        const DxLight& light = LightAt(c, s.pointLights[n]);
        // The spare fourth components carry the range: divided by 32 beside the position and
        // unscaled beside the colour. A range of 64 gives 2 and 64.
        float pos[4]     = {light.vector[0], light.vector[1], light.vector[2], light.range / 32.0f};
        float diffuse[4] = {light.diffuse[0], light.diffuse[1], light.diffuse[2], light.range};
        SetConst(c, DX_CONST_LIGHT_PT_POS0 + n, pos);
        SetConst(c, DX_CONST_LIGHT_PT_DIFFUSE0 + n, diffuse);
    }
    SetConst(c, DX_CONST_LIGHT_AMBIENT, s.ambient);
    // Without a directional light the first slot is cleared, so a program that reads it does not
    // light the item with what an earlier draw left there.
    if (!s.dirCount) {
        const float zero[4] = {};
        SetConst(c, DX_CONST_LIGHT_DIR_DIR0, zero);
        SetConst(c, DX_CONST_LIGHT_DIR_DIFFUSE0, zero);
    }
}

void SetColorWrite(Dx9Context* c, uint32_t passFlags) {
    // The mask has one bit per channel, with alpha as 8 and all four as 15. A pass flagged both
    // without colour and alpha-only writes nothing, because the first test wins.
    uint32_t value = (passFlags & DX_PASS_NO_COLOR) ? 0 : (passFlags & DX_PASS_ALPHA_ONLY) ? 8 : 15;
    if (value == c->drawSelected.colorWrite)
        return;
    c->drawSelected.colorWrite = value;
    SetRenderState(c, D3DRS_COLORWRITEENABLE, value);
}

void SetTextureFactor(Dx9Context* c, uint32_t materialFlags, uint32_t color) {
    DxDrawSelected& s = c->drawSelected;
    // The helper is given the cached factor to update and its result decides whether the device is
    // told, so the cache and the device change together.
    if (GrBackEndTextureFactor(materialFlags, color, &s.textureFactor))
        SetRenderState(c, D3DRS_TEXTUREFACTOR, s.textureFactor);
}

void SetItemFlags(Dx9Context* c, uint32_t itemFlags) {
    DxDrawSelected& s       = c->drawSelected;
    // The helper gets the cached flags by address, so they are read only after the call. The bits
    // it returns are those whose state has to be sent again.
    uint32_t        changed = GrBackEndItemFlags(itemFlags, c->fogEnabled != 0, &s.itemFlags);
    uint32_t        flags   = s.itemFlags;
    if (changed & DDI_ITEM_NO_FOG)
        SetRenderState(c, D3DRS_FOGENABLE, (flags & DDI_ITEM_NO_FOG) ? 0 : 1);
    // Without a multisample type on the context the state is left alone, whatever the item asks
    // for.
    if ((changed & DDI_ITEM_NO_MULTISAMPLE) && c->multisampleType)
        SetRenderState(c, D3DRS_MULTISAMPLEANTIALIAS, (flags & DDI_ITEM_NO_MULTISAMPLE) ? 0 : 1);
}

// Works out the four depth states from the pass, material and item, then sends those that differ
// from the cache. The steps build on each other: the later tests can only take depth writes away,
// never give them back.
void SetDepthStates(Dx9Context* c, uint32_t pass, uint32_t passFlags, const DxDrawItem& item) {
    DxDrawSelected& s             = c->drawSelected;
    uint32_t        materialFlags = item.material->flags;
    uint32_t        itemFlags     = item.draw->flags;
    uint32_t        func, write, enable;
    if (c->depthDisabled) {
        // With depth disabled each pixel passes and none is written; the test itself may still be
        // enabled further down.
        func  = D3DCMP_ALWAYS;
        write = 0;
    } else {
        // The first pass lays down the depth, and later passes match it with an equal test, so
        // they touch only the pixels that stayed visible. The pass flag or the item flag keeps
        // less-or-equal for later passes too.
        func = (pass == 0 || (passFlags & DX_PASS_AFTER_FIRST) || (itemFlags & DDI_ITEM_DEPTH_LESS_EQUAL))
                   ? D3DCMP_LESSEQUAL
                   : D3DCMP_EQUAL;
        // Comes after the choice above so that it overrides it, even for pass 0.
        if (itemFlags & DDI_ITEM_DEPTH_EQUAL)
            func = D3DCMP_EQUAL;
        // Any one of these three material bits turns depth writes off.
        write = !(materialFlags & 0x3800000);
        // Material flags of 0x4000000 alone do not write depth. With 0x4400000 the item writes,
        // unless it carries one of the sort flags.
        if ((materialFlags & 0x4000000) &&
            (!(materialFlags & 0x400000) || (itemFlags & kSortFlags)))
            write = 0;
    }
    if ((materialFlags & DDI_MATERIAL_NO_DEPTH_WRITE) || (passFlags & PASS_NO_DEPTH_WRITE))
        write = 0;
    enable = !((materialFlags & DDI_MATERIAL_NO_DEPTH_TEST) || (passFlags & PASS_NO_DEPTH_TEST));
    // Each pass after the first is pulled one step of 1/65535 nearer to the viewer: pass 2 gets
    // -2/65535, about -0.00003. Pass 0 gets plain zero bits, which also takes back the bias of an
    // earlier item.
    uint32_t bias = (pass && (materialFlags & DDI_MATERIAL_DEPTH_BIAS))
                        ? FloatBits(-float(pass) / 65535.0f)
                        : 0;
    if (func != s.depthFunc) {
        s.depthFunc = func;
        SetRenderState(c, D3DRS_ZFUNC, func);
    }
    if (write != s.depthWrite) {
        s.depthWrite = write;
        SetRenderState(c, D3DRS_ZWRITEENABLE, write);
    }
    if (enable != s.depthEnable) {
        s.depthEnable = enable;
        SetRenderState(c, D3DRS_ZENABLE, enable);
    }
    if (bias != s.depthBias) {
        s.depthBias = bias;
        SetRenderState(c, D3DRS_DEPTHBIAS, bias);
    }
}

// Fetches the view and projection only when the frustum changes, but sends the matrices for each
// item, because the program bound for this item may keep them in other registers.
void SetTransforms(Dx9Context* c, const DxDrawItem& item) {
    DxDrawSelected&       s    = c->drawSelected;
    const DdiCmdDrawItem* draw = item.draw;
    if (draw->frustumId != s.frustum) {
        s.frustum = draw->frustumId;
        float view[16], projection[16], eye[3];
        Core(c).GrTransDdiGetFrustumMatrices(draw->frustumId, view, projection, eye);
        s.camera[0] = eye[0], s.camera[1] = eye[1], s.camera[2] = eye[2], s.camera[3] = 1.0f;
        // A plane is carried into clip space by the inverse transpose of the matrix that carries
        // points there, here view times projection. Direct3D 9 takes user clip planes in clip
        // space when a vertex shader runs.
        float toClip[16];
        GrMatrix4Multiply(toClip, view, projection);
        GrMatrix4Inverse(toClip);
        GrMatrix4Transpose(toClip);
        if (c->clipPlanes && (c->adapter.compatFlags & COMPAT_NO_USER_CLIP_PLANES)) {
            // The device does not clip: the plane becomes the projection's near plane.
            ASSERTMSG(c->clipPlanes == 1, "context->clipPlanes == 1");
            // Has to happen before the projection is copied into the cache, so that the cached
            // view-projection and the products made from it hold the changed near plane too.
            GrBackEndClipNearPlane(c->clipPlaneArray[0].v, toClip, projection);
        } else if (c->clipPlanes && IDxDeviceGetClipFrustum(c) != draw->frustumId) {
            IDxDeviceSetClipFrustum(c, toClip, draw->frustumId);
        }
        std::memcpy(s.view, view, sizeof(view));
        std::memcpy(s.projection, projection, sizeof(projection));
        GrMatrix4Multiply(s.viewProj, s.view, s.projection);
    }
    SetMatrix(c, DX_CONST_VIEW, s.view);
    SetMatrix(c, DX_CONST_PROJECTION, s.projection);
    SetMatrix(c, DX_CONST_VIEW_PROJ, s.viewProj);

    float    world[16];
    uint32_t count = 0;
    const float* bones = nullptr;
    // For software buffers no bones are asked for: the count stays 0, no palette is sent, and the
    // world matrix is built without bones.
    if (!item.buffers.software) {
        g_boneSource(draw->modelId, draw->submodel, &count, &bones);
        uint32_t reg = s.constRegs[DX_CONST_BONES];
        if (count && reg != NONE) {
            // The program's palette holds maxBones matrices: a larger one is cut.
            uint32_t registers = std::min(3 * count, reg >> 16 ? reg >> 16 : 3 * count);
            IDxConstSetVertexRange(c, (reg & 0xFFFF) | registers << 16, bones);
        }
    }
    // A submodel without bones (model data) stays where it is rather than
    // ending the program.
    GrBackEndBoneWorld(bones, count, world);
    SetConst(c, DX_CONST_CAMERA_POSITION, s.camera);
    SetMatrix(c, DX_CONST_WORLD, world);
    float worldView[16], worldViewProj[16];
    // Vectors are rows here, so the matrix applied first stands on the left: world, then view,
    // then projection.
    GrMatrix4Multiply(worldView, world, s.view);
    GrMatrix4Multiply(worldViewProj, world, s.viewProj);
    SetMatrix(c, DX_CONST_WORLD_VIEW, worldView);
    SetMatrix(c, DX_CONST_WORLD_VIEW_PROJ, worldViewProj);
}

// Fills the pixel shader constants that the pass lists. Ids from DX_CONST_MATERIAL up are looked
// up in the item's own constants; the lower ones come from the context's lights and fog or from
// the item's colour.
void SetPassConstants(Dx9Context* c, const DxConstMap& map, const DxDrawItem& item) {
    DxDrawSelected&       s    = c->drawSelected;
    const DdiCmdDrawItem* draw = item.draw;
    DxMaterialConstants   constants(draw->constants, draw->constantCount, c->callbacks, c->deviceIndex);
    for (const DxConstPair& pair : map) {
        // Starting from zero settles the missing cases: a material constant that is not found, or
        // a light that is not there, is sent as zeros instead of leaving an old value in the
        // register.
        float value[4] = {};
        if (pair.id >= DX_CONST_MATERIAL) {
            uint32_t id = pair.id - DX_CONST_MATERIAL;
            if (const float* v = constants.Value(id)) {
                std::memcpy(value, v, 16);
            } else {
                // The warning's hook does nothing in the program.
                Core(c).MemNop();
            }
        } else {
            switch (pair.id) {
            case DX_CONST_LIGHT_AMBIENT: std::memcpy(value, s.ambient, 16); break;
            case DX_CONST_LIGHT_DIR_DIFFUSE0:
                // The item flag blacks out the light's colour only; its direction is still sent
                // below.
                if (s.dirCount && !(draw->flags & DDI_ITEM_NO_DIRECTIONAL))
                    std::memcpy(value, LightAt(c, s.dirLights[0]).diffuse, 16);
                break;
            case DX_CONST_LIGHT_DIR_DIR0:
                if (s.dirCount)
                    std::memcpy(value, LightAt(c, s.dirLights[0]).vector, 12);
                break;
            case DX_CONST_MODEL_COLOR: GrBackEndColorFloats(draw->color, value); break;
            case DX_CONST_HAZE_COLOR: std::memcpy(value, c->fogColor, 16); break;
            // Continues the loop over the pairs, so a built-in id without a case here sends
            // nothing and its register keeps its value.
            default: continue;
            }
        }
        IDxConstSetPixel(c, pair.reg & 0xFFFF, value);
    }
}

void SetTexTransforms(Dx9Context* c, const DxDrawItem& item, const DxPassInfo& info) {
    // Never above SHADER_MAX_STAGES when called from the batch loop, which sets it to 0 for a pass
    // with more sets; the array below relies on that.
    uint32_t count = c->drawSelected.texCoordCount;
    if (!count)
        return;
    uint32_t modes[SHADER_MAX_STAGES];
    for (uint32_t i = 0; i < count; ++i)
        modes[i] = DxTexGenMatrixMode(info.texSources[i]);
    const float* matrices = nullptr;
    // All sets are asked for in one call, so the result is indexed by set, 16 floats each, and
    // unset sets keep their place in it.
    Core(c).GrTransDdiGetTexTransforms4x4(item.draw->modelId, count,
                                          reinterpret_cast<const int32_t*>(info.transforms), modes,
                                          &matrices);
    for (uint32_t i = 0; i < count; ++i)
        if (info.transforms[i] != NONE)
            SetMatrix(c, DX_CONST_TEX_TRANS0 + i, matrices + 16 * i);
}

// Perturbation matrices come from model texture animation: an entry outside
// [-1, 1] (or not a number) is clamped rather than trusted.
void SetTexPerturb(Dx9Context* c, const DxDrawItem& item, uint32_t count, const uint32_t* words) {
    if (!count)
        return;
    count                 = std::min<uint32_t>(count, SHADER_MAX_STAGES);
    const float* matrices = nullptr;
    Core(c).GrTransDdiGetTexTransforms2x2(item.draw->modelId, count,
                                          reinterpret_cast<const int32_t*>(words), &matrices);
    static const uint32_t kStates[4] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01,
                                        D3DTSS_BUMPENVMAT10, D3DTSS_BUMPENVMAT11};
    for (uint32_t i = 0; i < count; ++i) {
        // The unset word has all bits on and would pass the flag test, so it has to be ruled out
        // by itself.
        if (words[i] == NONE || !(words[i] & PASS_PERTURB_STAGE))
            continue;
        for (int k = 0; k < 4; ++k) {
            // Four floats per stage in the order of the state list: entry 1 of stage 2 is
            // matrices[9].
            float v = GrBackEndPerturbEntry(matrices[4 * i + k]);
            DX9_CHECK(c->device->SetTextureStageState(i, kStates[k], FloatBits(v)));
        }
    }
}

// Draws one item in one pass. The order matters: the lights are listed first, then the program is
// bound, which takes their counts and fills the register words, and only then can constants be
// sent, since SetConst and SetMatrix look their registers up in those words.
void DrawItem(Dx9Context* c, const DxDrawItem& item, uint32_t pass, const DxPassInfo& info,
              float time) {
    DxDrawSelected&       s             = c->drawSelected;
    const DdiCmdDrawItem* draw          = item.draw;
    uint32_t              materialFlags = item.material->flags;
    uint32_t              fvf           = IDxBufferGetFvf(item.buffers.vertex);

    ListLights(c, item);
    IDxShaderBindVertexProgram(c, item.material->materialId, draw->flags, pass, fvf, s.dirCount,
                               s.pointCount, draw->constants, draw->constantCount, s.constRegs);
    // The same condition as in ListLights; an unlit item leaves the light registers untouched.
    if ((materialFlags & DDI_MATERIAL_LIT) && !(fvf & D3DFVF_DIFFUSE))
        SetLights(c);
    SetColorWrite(c, info.passFlags);
    SetTextureFactor(c, materialFlags, draw->color);
    float color[4];
    GrBackEndColorFloats(draw->color, color);
    SetConst(c, DX_CONST_MODEL_COLOR, color);
    SetItemFlags(c, draw->flags);
    SetDepthStates(c, pass, info.passFlags, item);
    SetConst(c, DX_CONST_HAZE_COLOR, c->fogColor);
    SetConst(c, DX_CONST_HAZE_HEIGHT, c->hazeParams);
    SetConst(c, DX_CONST_HAZE_PARAMS, c->fogParams);
    SetTransforms(c, item);
    if (info.constMap && !info.constMap->empty())
        SetPassConstants(c, *info.constMap, item);
    // The time fills all four components, so a program may read it from any of them.
    const float times[4] = {time, time, time, time};
    SetConst(c, DX_CONST_TIME, times);
    if (info.passFlags & DX_PASS_TRANSFORM)
        SetTexTransforms(c, item, info);
    if (info.passFlags & DX_PASS_TRANSFORM_ADD)
        SetTexPerturb(c, item, s.texCoordCount, info.transforms);

    IDxBufferSetVertices(c, item.buffers.vertex);
    uint32_t  first, count;
    Dx9Result result;
    IDxBufferGetRange(item.buffers.vertex, &first, &count);
    if (!item.buffers.index) {
        // Three vertices make a triangle and a remainder is left out: 10 vertices give 3
        // triangles.
        result = c->device->DrawPrimitive(D3DPT_TRIANGLELIST, first, count / 3);
    } else {
        IDxBufferSetIndices(c, item.buffers.index);
        uint32_t firstIndex, indexCount;
        IDxBufferGetRange(item.buffers.index, &firstIndex, &indexCount);
        // The first vertex goes in as the base that the device adds to each index, so the indices
        // count from the start of the item's own vertices, wherever those lie in the buffer.
        result = c->device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, int32_t(first), 0,
                                                 item.buffers.vertexCount, firstIndex,
                                                 indexCount / 3);
    }
    // Asks for a reset instead of failing here; the batch loop looks at resetPending before it
    // takes the next item.
    if (result == D3DERR_DRIVERINTERNALERROR)
        IDxDeviceRequestReset(c);
}

}  // namespace

// ---- Items ---------------------------------------------------------------------------------

const std::vector<DxDrawItem>& IDxDrawItems() {
    // This is the live list, not a copy: the next parse clears it and may move its storage.
    return g_items;
}

// Turns the batch's records into items and returns the index of the first one in draw order, or a
// negative value when there is none. Material and textures records draw nothing; each stays in
// force for the items after it until another of its kind follows. Items before the first textures
// record keep a null one.
int32_t IDxDrawParse(Dx9Context* c, const DdiCmdDrawBatch* batch) {
    g_items.clear();
    GrDrawOrder<DxDrawItem>    order(g_items);
    const DdiCmdBatchMaterial* material = nullptr;
    const DdiCmdBatchTextures* textures = nullptr;
    DdiBatchWalk               walk(batch);
    const DdiCommand*          rec = walk.Next();
    while (rec) {
        // The walk stays one record ahead, so that a material or textures record at the very end,
        // with no item to apply to, is noticed.
        const DdiCommand* next = walk.Next();
        if (rec->type == DDI_CMD_BATCH_MATERIAL || rec->type == DDI_CMD_BATCH_TEXTURES) {
            ASSERTMSG(next, "curr != term");
            if (rec->type == DDI_CMD_BATCH_MATERIAL)
                material = reinterpret_cast<const DdiCmdBatchMaterial*>(rec);
            else
                textures = reinterpret_cast<const DdiCmdBatchTextures*>(rec);
        } else if (rec->type == DDI_CMD_BATCH_GEOSET || rec->type == DDI_CMD_BATCH_DYNASET) {
            auto* draw = reinterpret_cast<const DdiCmdDrawItem*>(rec);
            ASSERTMSG(material, "curr->shader");
            int32_t     index = int32_t(g_items.size());
            // Good only until the next item is added, since the vector may then move. The draw
            // order is therefore given indices, not pointers.
            DxDrawItem& item  = g_items.emplace_back();
            item.draw         = draw;
            item.textures     = textures;
            item.material     = material;
            if (rec->type == DDI_CMD_BATCH_GEOSET)
                IDxBufferGetGeoset(c, material->flags, draw, &item.buffers);
            else
                IDxBufferGetDynaset(c, draw, &item.buffers);
            // Follows the buffer lookup because it needs the vertex format found there.
            order.Add(index, draw->serial, item.buffers.fvf);
        }
        rec = next;
    }
    return order.Finish();
}

// ---- Batch ---------------------------------------------------------------------------------

void IDxDrawResetCache(Dx9Context* c) {
    // Needed when the device's states may no longer be what the cache says; otherwise a value
    // equal to the cached one would be skipped and never reach the device.
    c->drawSelected = DxDrawSelected{};
}

// Forgets only the shader choice and keeps the other cached states. With no material held, the
// next item looked at selects its pass again.
void IDxDrawForgetShader(Dx9Context* c) {
    c->drawSelected.shaderId = DDI_INVALID_ID;
    c->drawSelected.material = nullptr;
}

void IDxDrawSetBoneSource(DxBoneSource source) {
    // Null brings back the default source.
    g_boneSource = source ? source : GrTransDdiGetBoneMatrices3x4;
}

// Parses and draws one batch. An error from opening the scene is passed on, a lost device answers
// DDI_DEVICE_LOST, a batch without items answers DDI_OK, and a pending reset answers
// DDI_NOT_READY.
uint32_t IDxDrawBatch(Dx9Context* c, const DdiCommand* cmd) {
    ASSERTMSG(c->device, "context->device");
    uint32_t opened = IDxDeviceBeginScene(c);
    if (opened != DDI_OK)
        return opened;
    if (c->devLost)
        return DDI_DEVICE_LOST;
    auto* batch = reinterpret_cast<const DdiCmdDrawBatch*>(cmd);
    // This state has its own cache in the context, so resetting the draw cache does not touch it.
    if (batch->ambient != c->ambientCache) {
        DX9_CHECK(c->device->SetRenderState(D3DRS_AMBIENT, batch->ambient));
        c->ambientCache = batch->ambient;
    }
    // Parsed before the reset test, so an empty batch answers DDI_OK even while a reset is
    // pending.
    int32_t current = IDxDrawParse(c, batch);
    if (current < 0)
        return DDI_OK;
    if (c->resetPending)
        return DDI_NOT_READY;

    DxDrawSelected& s = c->drawSelected;
    c->drawInBatch    = 1;
    uint32_t   draws = 0, materials = 0, passes = 0;
    bool       newMaterial = true;  // the run's passes are done: the next item selects
    bool       dropped     = false;  // the current pass is not drawn
    uint32_t   pass = 0, isLast = 1;
    int32_t    runFirst = current;
    DxPassInfo info;
    // Read once, so that all passes of an item use the same time and their animated parts line up.
    const float time = GrBackEndTime(TimeGetFileTime());

    while (!c->resetPending && !c->devLost) {
        bool selected = false;
        // A run ends at the list's end or at another material record. Take items A and B with a
        // two-pass material and C with another: pass 0 draws A and B, C sends the walk back to A
        // for pass 1, and when C comes up again the passes are done and its own material is
        // selected.
        if (current < 0 || g_items[size_t(current)].material != s.material) {
            if (newMaterial) {
                if (current < 0)
                    break;
                s.material = g_items[size_t(current)].material;
                pass       = 0;
                runFirst   = current;
            } else {
                ++pass;
                current = runFirst;
            }
            info = DxPassInfo{};
            // Clearing the material makes the next item start over at pass 0, even when it shares
            // this material record.
            if (!IDxShaderApplyPass(c, s.material->materialId, pass, &info, &isLast)) {
                newMaterial = true;
                s.material  = nullptr;
                current     = g_items[size_t(current)].next;
                continue;
            }
            // Decides what the end of this run does: select the next material, or go back to the
            // run's first item for another pass.
            newMaterial = isLast != 0;
            // Seven coordinate sets are all a vertex program and the
            // transforms take: a pass asking for more (material data) is not drawn.
            dropped = info.wordCount > SHADER_MAX_STAGES;
            if (dropped)
                LogMsg(LOG_ERROR, "Material %u pass %u: %u coordinate sets; not drawn\n",
                       s.material->materialId, pass, info.wordCount);
            s.stageCount    = info.stageCount;
            s.texCoordCount = dropped ? 0 : info.wordCount;
            selected        = true;
        }
        const DxDrawItem& item = g_items[size_t(current)];
        s.item                 = item.draw;
        // Items that are not drawn are still walked over, so the run reaches its end and its
        // remaining passes get their turn.
        if (!item.buffers.vertex || dropped) {
            current = item.next;
            continue;
        }
        // Items of one run may name different textures records, so the textures can change without
        // a new pass being selected.
        if (selected || item.textures != s.textureList || pass != s.pass) {
            s.textureList = item.textures;
            s.pass        = pass;
            uint32_t ids[SHADER_MAX_STAGES];
            uint32_t count = std::min<uint32_t>(info.stageCount, SHADER_MAX_STAGES);
            // Each stage's texture comes from the item's textures record, which may be null, by
            // way of the layers the pass named.
            GrBackEndStageTextures(Core(c), item.textures, count, info.layers, ids);
            IDxTexBind(c, count, ids, item.textures ? item.textures->nearest : 0.0f);
            // Both counters rise with a texture bind: a run whose drawn items use two textures
            // records in turn adds 2 to each of them in pass 0.
            ++passes;
            if (pass == 0)
                ++materials;
        }
        DrawItem(c, item, pass, info, time);
        ++draws;
        current = item.next;
    }

    // The device holds references to what is bound, so buffers, textures and shaders are let go at
    // the end of the batch. The cached pointers are cleared with them; a stale one would make a
    // later bind look unnecessary.
    DX9_CHECK(c->device->SetStreamSource(0, nullptr, 0, 0));
    DX9_CHECK(c->device->SetIndices(nullptr));
    c->drawInBatch = 0;
    IDxTexUnbindAll(c);
    c->device->SetPixelShader(nullptr);
    c->device->SetVertexShader(nullptr);
    c->pixelShader  = nullptr;
    c->vertexShader = nullptr;
    s.textureList   = nullptr;
    // Makes the next batch fetch the frustum's matrices again, even under the same id.
    s.frustum       = NONE;
    s.indexBuffer   = nullptr;
    // Points into this batch's records, as the textures list did. A later record at the same
    // address would otherwise pass for the material already selected.
    s.material      = nullptr;
    s.vertexBuffer  = nullptr;
    s.stride        = 0;
    Core(c).GrPerfAddCounter(GR_COUNTER_DRAW_CALLS, draws);
    Core(c).GrPerfAddCounter(GR_COUNTER_MATERIALS, materials);
    Core(c).GrPerfAddCounter(GR_COUNTER_MATERIAL_PASSES, passes);
    // A reset asked for during the loop gets the same answer as one found before it, although some
    // of the items may have been drawn.
    return c->resetPending ? DDI_NOT_READY : DDI_OK;
}
