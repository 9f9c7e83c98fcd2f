/*
 * Window procedure of a button that keeps its creation value as the frame's user value, adds its
 * art when asked for a fill and reports its shape on request. Other messages reach FrameDefProc,
 * as does creation after the value is stored.
 */
#include "Client/Ui/Game/GmStartMenuButton.h"

#include "Engine/Controls/CtlInstance.h"

namespace {

constexpr float START_BUTTON_EDGE = 0.65f;
constexpr uint32_t START_BUTTON_ART_OP = 7;

}  // namespace

int32_t GmStartMenuButtonProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The creation value is the button's shape (0: made without a parameter).
            FrameSetUserValue(id, uint32_t(CtlCreateParam(wparam)));
            break;
        case FRAME_MSG_ADD_FILL: {
            const auto& add = *reinterpret_cast<const FrameMsgAddFill*>(wparam);
            // Another kind of fill is left to FrameDefProc.
            if (add.kind != 0)
                break;
            FrameContentAddArt(id, add.rect, GM_START_MENU_BUTTON_ART, {128, 128}, {0, 0}, {128, 128},
                               START_BUTTON_ART_OP, 0, add.layer, add.outModel);
            return 0;
        }
        case GM_START_MENU_BUTTON_MSG_IGNORED:
            return 0;
        case GM_START_MENU_BUTTON_MSG_SHAPE:
            // A null pointer is answered with 0 too, just without a shape written.
            if (wparam)
                *reinterpret_cast<GmStartMenuButtonShape*>(wparam) = {FrameGetUserValue(id), START_BUTTON_EDGE};
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
