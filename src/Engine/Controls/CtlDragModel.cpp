// The drag picture: one graphics model held as the frame's own duplicate.
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlModel.h"

namespace {

// Shows one graphics model in a frame. The create message and the set message both go through
// DragModelHold, which keeps a duplicate of the handle in the instance, and the rebuild message
// adds that duplicate to the frame's content. Destroy passes null through the same function, so
// the duplicate is closed before the instance goes.
struct DragModelObj {
    HGrModel model = nullptr;
};

void DragModelHold(DragModelObj* obj, HGrModel model) {
    // The new handle is duplicated before the old one is closed: given the very handle already
    // held, closing first could free the model before it was duplicated. A null model just leaves
    // nothing held.
    HGrModel held = model ? reinterpret_cast<HGrModel>(HandleDuplicate(HandleRecOf(model))) : nullptr;
    if (obj->model)
        HandleClose(HandleRecOf(obj->model));
    obj->model = held;
}

}  // namespace

int32_t CtlDragModelProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            DragModelObj* obj = CtlInstanceCreate<DragModelObj>(hdr);
            FrameSetMouseFlags(id, 0, 0xFFFFFFFFu);
            if (auto* model = reinterpret_cast<const HGrModel*>(CtlCreateParam(wparam))) {
                DragModelHold(obj, *model);
                FrameContentClear(id);
            }
            return 0;
        }
        case FRAME_MSG_DESTROY:
            DragModelHold(CtlInstanceGet<DragModelObj>(hdr), nullptr);
            CtlInstanceDestroy<DragModelObj>(hdr);
            return 0;
        case FRAME_MSG_CONTENT_REBUILD: {
            // Without an instance there is no model to add.
            if (!hdr->param || !*hdr->param)
                return 0;
            DragModelObj* obj = CtlInstanceGet<DragModelObj>(hdr);
            // The bit of the layer it adds to: a partial rebuild of another
            // layer must not add here.
            const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            if (obj->model && (m.layers & 1u << CTL_DRAG_MODEL_LAYER))
                FrameContentAddModels(id, 1, &obj->model, CTL_DRAG_MODEL_LAYER);
            return 0;
        }
        case CTL_DRAG_MODEL_MSG_SET_MODEL: {
            ASSERTMSG(hdr->param && *hdr->param, "prop");
            const auto* model = reinterpret_cast<const HGrModel*>(wparam);
            ASSERTMSG(model, "model");
            DragModelHold(CtlInstanceGet<DragModelObj>(hdr), *model);
            FrameContentClear(id);
            return 0;
        }
    }
    return 0;
}
