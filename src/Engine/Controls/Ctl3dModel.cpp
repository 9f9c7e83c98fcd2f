// A 3D preview of one model file: drawn by the frame system's 3D pass into
// the frame's clip rectangle under a fixed perspective camera and one
// directional light of the control's own zone.
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Controls/CtlModel.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlAnimModel.h"
#include "Engine/Model/MdlApi.h"

namespace {

// Keeps one model, one light in its own zone and a camera for each control frame, and draws them
// when the frame system sends its 3D render message. The senders at the end pack their arguments
// into numbered messages, which Ctl3dModelProc unpacks into the frame's Model3dObj. Those setters
// only change stored state; the drawing is done in Model3dRender, which needs both a model and a
// light. The object owns the model, light and zone handles, so they are released on replacement
// and again on destroy.
constexpr float    MODEL3D_FOV       = 0.5235988f;  // 30 degrees
constexpr float    MODEL3D_FAR       = 1000.0f;
constexpr uint32_t MODEL3D_CLEAR     = 2;
constexpr uint32_t MODEL3D_LOAD_FLAGS = 50;

// Message 86's record.
struct Model3dLight {
    // The second colour precedes the first here, and Ctl3dModelSetLight fills the record by
    // position, so the field order must stay in step with its initialiser.
    uint8_t color2[3];
    float   intensity2;
    Vec3    direction;
    uint8_t color[3];
    float   intensity;
};

class Model3dObj {
public:
    virtual ~Model3dObj() = default;
    virtual void BuildLayout() {}

    FrameId          frame = 0;
    Ui::CLayout      layout;
    // Both points start at the origin, which gives no viewing direction, so a camera has to be set
    // before the picture means anything.
    Vec3             eye{0, 0, 0}, target{0, 0, 0};
    // Light and zone are created and closed together; both are null while both intensities are
    // zero.
    HGrLight         light = nullptr;
    HGrLightZone     zone  = nullptr;
    HModel           model = nullptr;
    // Refilled by ModelUpdate on every drawn frame; it is emptied before the model is closed.
    TArray<HGrModel> instances;
};

ColorArgb Model3dColor(const uint8_t rgb[3]) {
    // Alpha is forced to opaque: the bytes {0x12, 0x34, 0x56} give 0xFF123456.
    return 0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
}

void Model3dReleaseLight(Model3dObj* obj) {
    // The light is closed before the zone it was created in. Clearing both handles afterwards lets
    // the function run again, on a replacement or on destroy, without closing anything twice.
    if (obj->light)
        GrLightClose(obj->light);
    if (obj->zone)
        GrLightZoneClose(obj->zone);
    obj->light = nullptr;
    obj->zone  = nullptr;
}

void Model3dReleaseModel(Model3dObj* obj) {
    // The instances come from the model, so the list is emptied before the model goes.
    obj->instances.Clear();
    if (obj->model)
        ModelClose(obj->model);
    obj->model = nullptr;
}

void Model3dSetLight(Model3dObj* obj, const Model3dLight& rec) {
    Model3dReleaseLight(obj);
    // With both intensities zero no light is made, which also hides the model, because
    // Model3dRender returns without a light.
    if (rec.intensity == 0 && rec.intensity2 == 0)
        return;
    obj->zone             = GrLightZoneCreate(1);
    const ColorArgb color = Model3dColor(rec.color), color2 = Model3dColor(rec.color2);
    obj->light            = GrLightCreateInZone(obj->zone, 0, &color, rec.intensity);
    GrLightSetDirection(obj->light, &rec.direction, false);
    GrLightSetSecondColor(obj->light, &color2, rec.intensity2);
    // The light stays disabled between frames; Model3dRender switches it on just around its own
    // draw call.
    GrLightDisable(obj->light);
}

void Model3dSetModel(Model3dObj* obj, const char16_t fileName[]) {
    Model3dReleaseModel(obj);
    obj->model = ModelCreate(fileName, Vec3{0, 0, 0}, MODEL3D_LOAD_FLAGS, nullptr);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    // An update with no elapsed time fills the instance list at once, so the check below can tell
    // whether the file gave anything to draw.
    ModelUpdate(obj->model, 0, &obj->instances, 0);
    // The file comes from the archive: one that gives nothing to draw (the
    // model stands in with a placeholder, or gives no graphics model) is not
    // shown rather than asserted on.
    if (!obj->instances.Count() || !ModelIsLoaded(obj->model)) {
        LogMsg(LOG_ERROR, "Ctl3dModel: model file gives no graphics model; nothing shown\n");
        Model3dReleaseModel(obj);
        return;
    }
    // Index 0 exists here because the empty case has returned above.
    GrModelSetTransform(obj->instances[0], 0);
}

void Model3dRender(Model3dObj* obj, const FrameMsgRender3d& msg) {
    // Without a light the model is not updated either, so its animation stands still until a light
    // is set.
    if (!obj->model || !obj->light)
        return;
    obj->instances.Clear();
    ModelUpdate(obj->model, msg.elapsed, &obj->instances, 0);
    // Both transforms are pushed here and popped at the end, and no path returns in between, so
    // the frame system gets its own projection and view back.
    GrTransPush(GR_TRANSFORM_PROJECTION);
    GrTransPush(GR_TRANSFORM_VIEW);
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    // Up is negative z: heights in the model's space grow towards smaller z.
    const Vec3 up{0, 0, -1};
    GrTransLookAt(GR_TRANSFORM_VIEW, &obj->eye, &obj->target, &up);
    FrameSetPerspective(obj->frame, MODEL3D_FOV, MODEL3D_FAR, 0);
    // The update may give no instances; the area is then still cleared, but nothing is drawn.
    const uint32_t count = obj->instances.Count();
    if (count) {
        GrModelsSetFrustum(count, obj->instances.Ptr());
        GrModelsSetLightZone(count, obj->instances.Ptr(), obj->zone);
    }
    HGrDevice      device = FrameGetDevice();
    const uint32_t black  = 0;
    if (device) {
        GrDeviceClear(device, MODEL3D_CLEAR, &black);
        // The light, the fog and the haze are set for this draw; the light is disabled and the fog
        // popped straight after it.
        GrLightEnable(obj->light);
        GrDevicePushFog(device);
        GrDeviceSetFog(device, &black, 0, 0);
        GrDeviceSetHaze(device, 0, 0);
        if (count)
            GrDeviceDrawModels(device, count, obj->instances.Ptr(), 0);
        GrLightDisable(obj->light);
        GrDevicePopFog(device);
    }
    GrTransPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransPop(GR_TRANSFORM_VIEW, 1);
}

}  // namespace

int32_t Ctl3dModelProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id     = hdr->frameId;
    int32_t       result = 0;
    // Class messages are settled first, with CtlDefProc named as the base class; a true answer
    // means the result is final.
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            Model3dObj* obj = CtlInstanceCreate<Model3dObj>(hdr);
            obj->frame      = id;
            obj->layout.SetFrame(id);
            FrameRegisterMsg(id, FRAME_MSG_RENDER_3D);
            obj->BuildLayout();
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_DESTROY: {
            Model3dObj* obj = CtlInstanceGet<Model3dObj>(hdr);
            // Model3dObj's destructor closes no handles, so they must be released before the
            // instance is destroyed.
            Model3dReleaseLight(obj);
            Model3dReleaseModel(obj);
            CtlInstanceDestroy<Model3dObj>(hdr);
            return FrameDefProc(hdr, wparam, lparam);
        }
        // These messages go to the default before the instance lookup below, so they never touch
        // the object.
        case 4:
        case 5:
        case 6:
            return FrameDefProc(hdr, wparam, lparam);
    }
    Model3dObj* obj = CtlInstanceGet<Model3dObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_RENDER_3D:
            Model3dRender(obj, *reinterpret_cast<const FrameMsgRender3d*>(wparam));
            break;
        case FRAME_MSG_RECT_APPLY: {
            const auto& m = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            obj->layout.Arrange({0, 0, m.contentWidth, m.contentHeight});
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            obj->layout.Measure(m.result, {m.availWidth, m.availHeight});
            break;
        }
        case 85:
            // The pointer leads to the sender's own argument, so the value is copied now and the
            // address is not kept.
            obj->eye = *reinterpret_cast<const Vec3*>(wparam);
            return 0;
        case 86:
            Model3dSetLight(obj, *reinterpret_cast<const Model3dLight*>(wparam));
            return 0;
        // Accepted without effect; returning here keeps it from the default procedure.
        case 87:
            return 0;
        case 88:
            Model3dSetModel(obj, reinterpret_cast<const char16_t*>(wparam));
            return 0;
        case 89: {
            // The record holds the flags first and the id second. With no model loaded the request
            // is dropped, not kept for a later model.
            const auto* ab = reinterpret_cast<const uint32_t*>(wparam);
            if (obj->model)
                ModelPlayAnim(obj->model, ab[1], ab[0]);
            return 0;
        }
        case CTL_3DMODEL_MSG_SET_TARGET:
            obj->target = *reinterpret_cast<const Vec3*>(wparam);
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

void Ctl3dModelSetCamera(FrameId frameId, const Vec3& eye) {
    FrameSendMsg(frameId, 85, reinterpret_cast<uintptr_t>(&eye), 0);
}
void Ctl3dModelSetTarget(FrameId frameId, const Vec3& target) {
    FrameSendMsg(frameId, CTL_3DMODEL_MSG_SET_TARGET, reinterpret_cast<uintptr_t>(&target), 0);
}
void Ctl3dModelSetLight(FrameId frameId, const Vec3& direction, uint32_t color, float intensity, uint32_t color2,
                        float intensity2) {
    // Each colour is split from 0xAARRGGBB and its alpha is dropped: 0xFF123456 becomes {0x12,
    // 0x34, 0x56}, and Model3dColor puts full alpha back.
    Model3dLight rec{{uint8_t(color2 >> 16), uint8_t(color2 >> 8), uint8_t(color2)},
                     intensity2,
                     direction,
                     {uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)},
                     intensity};
    FrameSendMsg(frameId, 86, reinterpret_cast<uintptr_t>(&rec), 0);
}
void Ctl3dModelSetModel(FrameId frameId, const char16_t fileName[]) {
    ASSERTMSG(fileName, "fileName");
    FrameSendMsg(frameId, 88, reinterpret_cast<uintptr_t>(fileName), 0);
}
void Ctl3dModelPlayAnim(FrameId frameId, uint32_t id, uint32_t flags) {
    const uint32_t rec[2] = {flags, id};
    FrameSendMsg(frameId, 89, reinterpret_cast<uintptr_t>(rec), 0);
}
