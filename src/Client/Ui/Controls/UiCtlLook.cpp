/*
 * Keeps one set of look flags for all controls and gives control procedures shared answers for
 * insets, hit tests and a tint held in the frame's slot.
 */
#include "Client/Ui/Controls/UiCtl.h"

namespace {
uint32_t s_lookFlags;
}

void UiCtlSetLookFlags(uint32_t set, uint32_t mask) {
    s_lookFlags = set | (s_lookFlags & ~mask);
}

// True only if all the bits are set; with flags 0x5, 0x4 passes and 0x6 fails.
bool UiCtlTestLookFlags(uint32_t bits) {
    return (s_lookFlags & bits) == bits;
}

bool UiCtlAnswerShape(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam, UiCtlInsetsFn insets,
                      UiCtlHitCodeFn hitCode) {
    if (hdr->msgId == FRAME_MSG_GET_INSETS) {
        if (lparam)
            *reinterpret_cast<FrameRect*>(lparam) = insets(hdr->flags);
        return true;
    }
    if (hdr->msgId == FRAME_MSG_HIT_TEST_CHILD) {
        const auto& t = *reinterpret_cast<const FrameMsgHitTest*>(wparam);
        // A zero code leaves the result as the sender set it.
        if (const uint32_t code = hitCode(hdr->flags, t.x, t.y, t.width, t.height))
            *t.result = code;
        return true;
    }
    return false;
}

void UiCtlSetSlotTint(const FrameMsgHdr* hdr, ColorArgb tint) {
    // An unchanged tint causes no redraw.
    if (hdr->param && tint != ColorArgb(*hdr->param)) {
        *hdr->param = tint;
        FrameContentClear(hdr->frameId);
    }
}
