// The animated selection ring: a ring along the inside of its frame whose
// texture runs around it without end. The ring is one model built once; each
// step only moves its texture.
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr uint32_t TIMER_STEP  = 0;
// Seconds between steps. The movement is worked out from the elapsed time, so this sets how smooth
// the ring looks and not how fast it runs.
constexpr float    STEP        = 1.0f / 60;  // 0.016666668
constexpr uint32_t RING_LAYER  = 9;
constexpr uint32_t FRAME_GROUP = 6;  // the frame system's render group
// Both halves modulated by the model's colour and blended, as the frame's art.
// The second half runs with the model's texture transform (layer flag 0x800).
constexpr uint32_t RING_TEX_OP = 7, RING_LAYER_FLAGS = 0x31A, RING_RUNNING = 0x800, RING_MATERIAL_FLAGS = 0x20003E0;

// Lives in the frame's instance slot and owns the model. offset is a fraction of the texture's
// width, and speed is in widths per second.
struct RingObj {
    FrameId  frame  = 0;
    float    offset = 0, speed = 0.5f;
    HGrModel model  = nullptr;
};

// The ring is built on a unit square, so a resized frame needs a new scale and not a new model.
// Null when the texture cannot be made; callers test for it.
HGrModel RingModel(bool thin) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(UI_CTL_ART_SELECTION_RING, name);
    HGrTexture texture = GrTextureCreateFromFile(name, 32);
    if (!texture)
        return nullptr;
    const float thickness = thin ? UI_CTL_RING_THIN : UI_CTL_RING_THICK;
    const Rect  unit{0, 0, 1, 1};
    // Both halves have the same shape and differ in the texture rows they show: the first runs
    // from 0.5 at the outer edge to 1 at the inner, the second from 0 to 0.5. Only the second gets
    // RING_RUNNING, so the first stands still while the other moves over it.
    HGrGeoset   geosets[2] = {UiCtlRingGeoset(unit, thickness, 0, 0.5f, 1.0f), UiCtlRingGeoset(unit, thickness, 0, 0.0f, 0.5f)};
    uint32_t      op = RING_TEX_OP;
    const uint32_t layerFlags[2] = {RING_LAYER_FLAGS, RING_LAYER_FLAGS | RING_RUNNING};
    const int32_t  transform[1]  = {0};
    HGrMaterial    materials[2];
    for (int i = 0; i < 2; ++i)
        materials[i] = GrMaterialCreate(1, &texture, &op, &layerFlags[i], nullptr, transform, RING_MATERIAL_FLAGS, 0);
    const HGrGeometry geometry[2] = {GrGeometryOf(geosets[0]), GrGeometryOf(geosets[1])};
    HGrModel          model       = GrModelCreate(2, geometry, materials, nullptr, nullptr);
    // The parts are closed whether or not the model was made, which leaves the model as the one
    // handle the caller has to close.
    for (HGrGeoset g : geosets)
        HandleClose(HandleRecOf(g));
    for (HGrMaterial m : materials)
        HandleClose(HandleRecOf(m));
    HandleClose(HandleRecOf(texture));
    if (model) {
        GrModelSetRenderGroup(model, FRAME_GROUP);
        // Its running half reads texture transform 0: set before any draw.
        UiCtlRingSetOffset(model, 0);
    }
    return model;
}


}  // namespace

// Works on the shared texture transform stack, so the push and pop must stay paired or later
// drawing would inherit the shift. With offset 0.25, the part of the texture mapped to the left
// top corner shows at the right top one.
void UiCtlRingSetOffset(HGrModel model, float offset) {
    GrTransPush(GR_TRANSFORM_TEXTURE);
    GrTransIdentity(GR_TRANSFORM_TEXTURE);
    const Vec3 by{-offset, 0, 0};
    GrTransTranslate(GR_TRANSFORM_TEXTURE, &by);
    GrModelSetLayerTransform(model, 0);
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
}

// Vertices 0 to 4 walk the outer edge from left top through right top, right bottom and left
// bottom; 5 to 9 follow the same corners moved in by inset. The first corner is repeated with u =
// 1, since sharing the vertex with u = 0 would make the last side run backwards through the
// texture.
HGrGeoset UiCtlRingGeoset(const Rect& outer, float inset, float z, float vOut, float vIn) {
    struct RingVertex {
        float x, y, z, u, v;
    };
    const float us[5]  = {0, 0.25f, 0.5f, 0.75f, 1};
    const float l = outer.x0, b = outer.y0, r = outer.x1, t = outer.y1;
    const float ox[5]  = {l, r, r, l, l}, oy[5] = {t, t, b, b, t};
    const float ix[5]  = {l + inset, r - inset, r - inset, l + inset, l + inset};
    const float iy[5]  = {t - inset, t - inset, b + inset, b + inset, t - inset};
    RingVertex  v[10];
    for (int i = 0; i < 5; ++i) {
        v[i]     = {ox[i], oy[i], z, us[i], vOut};
        v[5 + i] = {ix[i], iy[i], z, us[i], vIn};
    }
    // Two triangles for each of the four sides, all wound the same way; a changed order would turn
    // some of them to face the other way.
    static const uint16_t indices[24] = {0, 1, 6, 0, 6, 5, 6, 1, 2, 6, 2, 7, 8, 7, 2, 8, 2, 3, 4, 9, 8, 4, 8, 3};
    return GrGeosetCreate(10, GR_FVF_POSITION | GR_FVF_TEXCOORD0, v, 24, indices, 0);
}

// Keeps only the fraction, so the offset does not grow and lose precision: 0.9 at speed 0.5 after
// 0.3 seconds gives 1.05, stored as 0.05. A full lap takes 2 seconds at speed 0.5 and 5 at 0.2.
float UiCtlAnimSelectionAdvance(float offset, float speed, float seconds) {
    return std::fmod(offset + speed * seconds, 1.0f);
}

// The 0 set here is the answer when the frame has no ring instance, because the handler then
// writes nothing.
float UiCtlAnimSelectionGetOffset(FrameId frameId) {
    float offset = 0;
    FrameSendMsg(frameId, FRAME_MSG_EX, 0, reinterpret_cast<uintptr_t>(&offset));
    return offset;
}

int32_t UiCtlAnimSelectionProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(hdr->param && !*hdr->param, "!obj");
            RingObj* obj = CtlInstanceCreate<RingObj>(hdr);
            obj->frame   = id;
            // The style bit is read only at creation and decides both thickness and speed;
            // changing it later has no effect on the ring.
            const bool thin = hdr->style & 0x1000;
            obj->speed      = thin ? 0.2f : 0.5f;
            obj->model      = RingModel(thin);
            FrameSetTimer(id, TIMER_STEP, STEP);
            break;
        }
        case FRAME_MSG_DESTROY:
            if (hdr->param && *hdr->param) {
                RingObj* obj = CtlInstanceGet<RingObj>(hdr);
                // The model goes first, while the instance that holds its handle still exists.
                if (obj->model)
                    GrModelClose(obj->model);
                CtlInstanceDestroy<RingObj>(hdr);
            }
            break;
        case FRAME_MSG_CONTENT_REBUILD: {
            if (!hdr->param || !*hdr->param)
                break;
            RingObj*    obj = CtlInstanceGet<RingObj>(hdr);
            const auto& m   = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            if (obj->model && (m.layers & (1u << RING_LAYER))) {
                GrTransPush(GR_TRANSFORM_WORLD);
                GrTransIdentity(GR_TRANSFORM_WORLD);
                // The unit ring is stretched to the frame, and its thickness with it: in a 200 x
                // 100 frame the left and right sides come out twice as thick as the top and
                // bottom.
                const Vec3 scale{m.width, m.height, 1};
                GrTransScale(GR_TRANSFORM_WORLD, &scale);
                GrModelSetTransform(obj->model, 0);
                GrTransPop(GR_TRANSFORM_WORLD, 1);
                FrameContentAddModels(id, 1, &obj->model, RING_LAYER);
            }
            break;
        }
        case FRAME_MSG_TIMER: {
            if (!hdr->param || !*hdr->param)
                break;
            RingObj*    obj = CtlInstanceGet<RingObj>(hdr);
            const auto* t   = reinterpret_cast<const FrameMsgTimer*>(wparam);
            // Each timer message arms the next one; without this call the ring would stop after
            // one step.
            FrameSetTimer(id, TIMER_STEP, STEP);
            obj->offset = UiCtlAnimSelectionAdvance(obj->offset, obj->speed, t->elapsed);
            if (obj->model)
                UiCtlRingSetOffset(obj->model, obj->offset);
            FrameContentClear(id);
            break;
        }
        case FRAME_MSG_EX:
            if (lparam && hdr->param && *hdr->param)
                *reinterpret_cast<float*>(lparam) = CtlInstanceGet<RingObj>(hdr)->offset;
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
