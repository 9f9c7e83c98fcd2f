/*
 * Runs a small panel with a text and one button through a single frame procedure. Creation
 * allocates a Reauth, keeps its pointer in the frame's param slot and builds both children;
 * destruction frees it and clears the slot. A dismissed notice from the button disables the button
 * and opens the error frame as a third child, and the same notice from that third child enables
 * the button again.
 */
#include "Client/Ui/UiReauth.h"

#include "Base/Rtl/Assert.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/UiError.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t REAUTH_STR_EXPLAIN = 484;
constexpr uint32_t REAUTH_STR_BUTTON  = 485;

struct Reauth {
    FrameId frameId = 0;
};

// Works in fractions of the content size, so W = 800 puts the text at x = 100 with a width of 600.
// The button keeps its measured size and is centred: 200 wide, it starts at x = 300.
void Arrange(FrameId id, float W, float H) {
    FrameSetRect(FrameGetChild(id, UI_REAUTH_CHILD_TEXT), {0.125f * W, 0.45f * H}, {0.75f * W, 0.5f * H});
    const FrameId   button = FrameGetChild(id, UI_REAUTH_CHILD_BUTTON);
    const FrameSize s      = FrameMeasure(button, {W, H});
    FrameSetRect(button, {(W - s.width) / 2, 0.25f * H}, s);
}

}  // namespace

int32_t UiReauthProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!obj");
            auto* obj    = new Reauth();
            obj->frameId = id;
            *hdr->param  = reinterpret_cast<uintptr_t>(obj);
            FrameCreate(id, 0x644000, UI_REAUTH_CHILD_BUTTON, UiCtlBtnProc,
                        reinterpret_cast<uintptr_t>(TextEncodeString(REAUTH_STR_BUTTON)), nullptr);
            FrameCreate(id, 0x24000, UI_REAUTH_CHILD_TEXT, CtlTextProc,
                        reinterpret_cast<uintptr_t>(TextEncodeString(REAUTH_STR_EXPLAIN)), nullptr);
            break;
        }
        case FRAME_MSG_DESTROY:
            ASSERTMSG(*hdr->param, "obj");
            delete reinterpret_cast<Reauth*>(*hdr->param);
            *hdr->param = 0;
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // The child codes below have a meaning only among this frame's own children, so a
            // notice whose sender has another parent is dropped.
            if (n->notifyId != UI_ERROR_NOTIFY_DISMISSED || FrameGetParent(n->childId) != id)
                break;
            const FrameId button = FrameGetChild(id, UI_REAUTH_CHILD_BUTTON);
            if (n->childCode == UI_REAUTH_CHILD_BUTTON) {
                // Disabled before the frame opens, so a second press cannot ask for another one
                // under the same child code.
                FrameEnable(button, 0);
                UiErrorShowReauth(id, UI_REAUTH_CHILD_FRAME);
            } else if (n->childCode == UI_REAUTH_CHILD_FRAME) {
                FrameEnable(button, 1);
            }
            break;
        }
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            Arrange(id, a.contentWidth, a.contentHeight);
            break;
        }
        default: break;
    }
    return 0;
}
