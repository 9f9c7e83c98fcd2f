// The game's scroll view, scroll bar and message dialog: the engine classes
// with the game's arrow art, the touch look and the game's button and view.
#include "Base/Rtl/Assert.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"

namespace {

// Layers the game's look over the engine's view, scroll bar and message dialog. Each procedure
// names its engine base at class creation, answers the few messages where the game differs and
// hands the rest to FrameDefProc. The classes chain through these answers: the dialog is given
// UiCtlViewProc for its view, and the view names UiCtlScrollProc for its bars. The arrow image
// lists are static, made at class init and released at class term.
constexpr uint32_t MSG_VIEW_SCROLL_CLASS = 0x7FFFFFFD;  // the view asks its bars' class
constexpr uint32_t MSG_SCROLL_SIZES      = FRAME_MSG_EX;
constexpr uint32_t MSG_SCROLL_ELEMENT    = FRAME_MSG_EX + 1;  // out: the pressed element
// Shares its value with MSG_SCROLL_SIZES. Numbers from FRAME_MSG_EX up are private to a class, and
// the two are answered by different procedures.
constexpr uint32_t MSG_DLG_MSG_CLASSES   = FRAME_MSG_EX;

HFrameImageList s_arrowLists[2];  // vertical, horizontal

HFrameImageList ArrowList(FileId art) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(art, name);
    // The 64 x 16 strip is cut into four cells of 16 x 16, so the valid image indexes are 0 to 3.
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, {16, 16}, {64, 16}, name, 4);
}

int32_t AnswerBase(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam, FrameProc base) {
    *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = base;
    return FrameDefProc(hdr, wparam, lparam);
}

}  // namespace

uint32_t UiCtlScrollArrowImage(uint32_t fillKind, bool pressed) {
    // Kind 2 gives 1, or 3 when pressed; other kinds give 0, or 2 when pressed.
    if (fillKind == 2)
        return pressed ? 3 : 1;
    return pressed ? 2 : 0;
}

int32_t UiCtlViewProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            if (UiCtlTestLookFlags(UI_CTL_LOOK_TOUCH))
                *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseFlags = 1;
            return AnswerBase(hdr, wparam, lparam, CtlViewProc);
        case MSG_VIEW_SCROLL_CLASS:
            if (lparam)
                *reinterpret_cast<FrameProc*>(lparam) = UiCtlScrollProc;
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlScrollProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const bool touch = UiCtlTestLookFlags(UI_CTL_LOOK_TOUCH);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return AnswerBase(hdr, wparam, lparam, CtlScrollProc);
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_arrowLists[0], "!s_arrowImgList");
            s_arrowLists[0] = ArrowList(UI_CTL_ART_SCROLL_ARROWS_V);
            s_arrowLists[1] = ArrowList(UI_CTL_ART_SCROLL_ARROWS_H);
            break;
        case FRAME_MSG_CLASS_TERM:
            // The handles are nulled as they go, so a later class init passes its assertion.
            for (HFrameImageList& list : s_arrowLists) {
                if (list)
                    FrameImageListDestroy(list);
                list = nullptr;
            }
            break;
        case FRAME_MSG_CREATE:
            // Input flags are set just once, at creation, while the bar sizes below are answered
            // from the look in force when they are asked for.
            if (touch) {
                FrameSetMouseFlags(hdr->frameId, 0, ~0u);
                FrameSetTouchFlags(hdr->frameId, FRAME_TOUCH_DOWN, 0);
            }
            break;
        case FRAME_MSG_ADD_FILL: {
            const auto&     add  = *reinterpret_cast<const FrameMsgAddFill*>(wparam);
            HFrameImageList list = s_arrowLists[(hdr->style & CTL_SCROLL_STYLE_HORIZONTAL) ? 1 : 0];
            // Other fill kinds, and arrows without a list, fall through to the engine bar's own
            // drawing.
            if ((add.kind == 1 || add.kind == 2) && list) {
                // The engine bar's elements 1 and 2 are the arrows of fill kinds 1 and 2.
                int32_t element = 0;
                FrameSendMsg(hdr->frameId, MSG_SCROLL_ELEMENT, 0, reinterpret_cast<uintptr_t>(&element));
                FrameContentAddImage(hdr->frameId, add.rect, list, UiCtlScrollArrowImage(add.kind, element == int32_t(add.kind)),
                                     add.layer, add.outModel);
                return 0;
            }
            break;
        }
        case MSG_SCROLL_SIZES:
            if (lparam)
                *reinterpret_cast<CtlScrollSizes*>(lparam) = touch ? CtlScrollSizes{8, -1} : CtlScrollSizes{16, 16};
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlDlgMsgProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return AnswerBase(hdr, wparam, lparam, DlgMsgProc);
        case MSG_DLG_MSG_CLASSES:
            if (lparam)
                *reinterpret_cast<DlgMsgSubclassProcs*>(lparam) = {UiCtlBtnProc, UiCtlViewProc};
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
