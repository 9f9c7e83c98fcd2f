// The game's floating frames: the tooltip frame (also the base of drop lists,
// drop menus and the edit box's hint), the button framed as a tooltip, and the
// hint frame with its three looks.
#include "Base/Rtl/Assert.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"

namespace {

// The hit functions return this code over the close image and 0 elsewhere; the drawing compares
// trackElement and clickElement with it.
constexpr uint32_t CODE_CLOSE = 2;

// The four lists are shared by all frames of a class: class init creates them, class term frees
// them, and the drawing tests for null first.
HFrameImageList s_closeImgList;
HFrameImageList s_closeStandardImgList;
HFrameImageList s_closeWarningImgList;
HFrameImageList s_closeThirdImgList;

// Cells are 16 by 16 and artSize is the whole strip: {128, 16} has room for eight cells, of which
// the tooltip asks for three.
HFrameImageList CloseList(FileId art, Coord2u artSize, uint32_t count) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(art, name);
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, {16, 16}, artSize, name, count);
}

// Nulling the handle lets a later class init pass its assertion and keeps a second call from
// destroying the list twice.
void FreeList(HFrameImageList* list) {
    if (*list)
        FrameImageListDestroy(*list);
    *list = nullptr;
}

void AddThirds(FrameId id, const FrameRect& r, FileId art) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(art, name);
    FrameContentAddArtSlicedThirds(id, r, name, {32, 32}, 0, 0, 1, nullptr);
}

// The low edges count as inside and the high edges do not.
bool In(float x, float y, float x0, float x1, float y0, float y1) {
    return x0 <= x && x < x1 && y0 <= y && y < y1;
}

// Only the close image shows the mouse: its layer goes when the state changes.
void NonclientState(FrameId id, uintptr_t wparam) {
    const auto* rec = reinterpret_cast<const uint32_t*>(wparam);
    // 0x4 is the layer that holds the close image, so the border and the fill keep their content.
    // A null record changes nothing.
    if (rec && (rec[1] & 0x4))
        FrameContentClearLayers(id, 0x4);
}

void TipDraw(const FrameMsgHdr* hdr, const FrameMsgContentRebuild& m) {
    const FrameId   id     = hdr->frameId;
    // The frame's slot holds the tint value itself, not a pointer to an object; a frame without a
    // slot is untinted.
    const ColorArgb tint   = hdr->param ? ColorArgb(*hdr->param) : 0;
    // The alpha byte alone decides: 0x80FF0000 is a tint, 0x00FF0000 is none.
    const bool      tinted = (tint >> 24) != 0;
    const FrameRect R      = m.outer;
    // Each layer is rebuilt only when its bit is asked for. Y grows upwards here, so bottom + 2
    // and top - 2 both move inwards.
    if ((m.layers & 0x1) && tinted)
        CtlContentAddColor(id, {R.left + 2, R.bottom + 2, R.right - 2, R.top - 2}, tint, 0, nullptr);
    if (m.layers & 0x2)
        AddThirds(id, R, tinted ? UI_CTL_ART_TIP_TINTED : UI_CTL_ART_TIP);
    if ((m.layers & 0x4) && (hdr->flags & UI_CTL_TIP_CLOSE) && s_closeImgList) {
        const bool     over  = m.trackElement == CODE_CLOSE;
        // Cell 2 is pressed with the mouse still over the image, 1 is mouse over, 0 is idle. A
        // press dragged off the image shows 0 again.
        const uint32_t index = over && m.clickElement == CODE_CLOSE ? 2 : over ? 1 : 0;
        // This must stay the square that UiCtlTipHitCode tests, or clicks would miss the picture.
        // In a 200 by 100 frame at the origin it spans x 180 to 196 and y 80 to 96.
        FrameContentAddImage(id, {R.right - 20, R.top - 20, R.right - 4, R.top - 4}, s_closeImgList, index, 2, nullptr);
    }
}

// Warning wins when both flags are set. UiCtlHintArt tests in the same order, which keeps the
// close image matched to its border.
HFrameImageList HintCloseList(uint32_t classFlags) {
    if (classFlags & UI_CTL_HINT_WARNING)
        return s_closeWarningImgList;
    if (classFlags & UI_CTL_HINT_THIRD)
        return s_closeThirdImgList;
    return s_closeStandardImgList;
}

void HintDraw(const FrameMsgHdr* hdr, const FrameMsgContentRebuild& m) {
    const FrameId   id = hdr->frameId;
    const FrameRect R  = m.outer;
    if (m.layers & 0x2)
        AddThirds(id, R, UiCtlHintArt(hdr->flags));
    HFrameImageList list = HintCloseList(hdr->flags);
    if ((m.layers & 0x4) && (hdr->flags & UI_CTL_HINT_CLOSE) && list) {
        // The hint art has two cells, so hover and press share cell 1, and a press dragged off the
        // image stays lit, unlike the tooltip's.
        const uint32_t index = (m.trackElement == CODE_CLOSE || m.clickElement == CODE_CLOSE) ? 1 : 0;
        FrameContentAddImage(id, {R.right - 18, R.top - 26, R.right - 2, R.top - 10}, list, index, 2, nullptr);
    }
}

}  // namespace

// The order is left, bottom, right, top. With the close flag the top inset grows from 9 to 20,
// which keeps the content below the image.
FrameRect UiCtlTipInsets(uint32_t classFlags) {
    return {7, 9, 7, (classFlags & UI_CTL_TIP_CLOSE) ? 20.0f : 9.0f};
}

// Coordinates start at the lower left corner. At 200 by 100 the point (180, 80) hits, while (196,
// 80) is already outside.
uint32_t UiCtlTipHitCode(uint32_t classFlags, float x, float y, float w, float h) {
    return (classFlags & UI_CTL_TIP_CLOSE) && In(x, y, w - 20, w - 4, h - 20, h - 4) ? CODE_CLOSE : 0;
}

// The close image reaches 26 down from the top edge, hence the larger top inset.
FrameRect UiCtlHintInsets(uint32_t classFlags) {
    return {10, 12, 10, (classFlags & UI_CTL_HINT_CLOSE) ? 26.0f : 12.0f};
}

// Tests the square where HintDraw puts the image: 2 to 18 in from the right, 10 to 26 down from
// the top.
uint32_t UiCtlHintHitCode(uint32_t classFlags, float x, float y, float w, float h) {
    return (classFlags & UI_CTL_HINT_CLOSE) && In(x, y, w - 18, w - 2, h - 26, h - 10) ? CODE_CLOSE : 0;
}

FileId UiCtlHintArt(uint32_t classFlags) {
    if (classFlags & UI_CTL_HINT_WARNING)
        return UI_CTL_ART_HINT_WARNING;
    if (classFlags & UI_CTL_HINT_THIRD)
        return UI_CTL_ART_HINT_THIRD;
    return UI_CTL_ART_HINT;
}

int32_t UiCtlTipProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    // Shape questions are answered from this class's two functions; the messages handled below
    // still go on to FrameDefProc.
    if (UiCtlAnswerShape(hdr, wparam, lparam, UiCtlTipInsets, UiCtlTipHitCode))
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_closeImgList, "!s_closeImgList");
            s_closeImgList = CloseList(UI_CTL_ART_TIP_CLOSE, {128, 16}, 3);
            break;
        case FRAME_MSG_CLASS_TERM:
            FreeList(&s_closeImgList);
            break;
        case FRAME_MSG_CREATE:
            // TipDraw reads the slot as a colour, so it has to start at 0 for the frame to be
            // untinted until a tint is set.
            if (hdr->param)
                *hdr->param = 0;
            break;
        case FRAME_MSG_CONTENT_REBUILD:
            TipDraw(hdr, *reinterpret_cast<const FrameMsgContentRebuild*>(wparam));
            break;
        case FRAME_MSG_NONCLIENT_STATE:
            NonclientState(hdr->frameId, wparam);
            break;
        case UI_CTL_TIP_MSG_SET_TINT:
            UiCtlSetSlotTint(hdr, ColorArgb(wparam));
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlTipBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        // With the tooltip as base class, border and insets come from there, and this procedure
        // handles just what the inner button adds.
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = UiCtlTipProc;
            break;
        case FRAME_MSG_CREATE: {
            // The low 12 style bits are replaced and the rest is inherited: 0x12345 gives 0x12280.
            // Child code 0 is how the other cases find the button.
            const FrameId btn =
                FrameCreate(id, (hdr->style & ~0xFFFu) | 0x280, 0, UiCtlBtnProc, CtlCreateParam(wparam), nullptr);
            FrameSetSubclassFlags(btn, UiCtlBtnProc, UI_CTL_BTN_SMALL, 0);
            break;
        }
        case FRAME_MSG_ENABLE: {
            const uint32_t enabled = uint32_t(wparam) != 0;
            const FrameId  btn     = FrameGetChild(id, 0);
            if (btn)
                FrameEnable(btn, enabled);
            // The outer frame and the button must change together; a missing button is skipped.
            for (FrameId f : {id, btn})
                if (f)
                    FrameSetMouseFlags(f, enabled ? 17 : 0, ~0u);
            break;
        }
        case FRAME_MSG_GET_INSETS: {
            // The base fills in the insets first, then each side shrinks by 2: the tooltip's 7, 9,
            // 7, 9 become 5, 7, 5, 7.
            const int32_t result = FrameDefProc(hdr, wparam, lparam);
            if (auto* r = reinterpret_cast<FrameRect*>(lparam))
                *r = {r->left - 2, r->bottom - 2, r->right - 2, r->top - 2};
            return result;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // Sent again from this frame's id, so the parent deals with the outer frame and need
            // not know of the inner button.
            if (n.notifyId >= FRAME_NOTIFY_EX)
                return FrameNotifyParent(id, n.notifyId, n.wparam, n.lparam);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto&   m   = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            const FrameId btn = FrameGetChild(id, 0);
            if (btn)
                *m.result = FrameMeasure(btn, {m.availWidth, m.availHeight});
            return 0;
        }
        default:
            // Class messages go straight to the inner button, so callers can treat the outer frame
            // as if it were the button.
            if (hdr->msgId >= FRAME_MSG_EX) {
                const FrameId btn = FrameGetChild(id, 0);
                return btn ? FrameSendMsg(btn, hdr->msgId, wparam, lparam) : 0;
            }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlHintProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (UiCtlAnswerShape(hdr, wparam, lparam, UiCtlHintInsets, UiCtlHintHitCode))
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            ASSERTMSG(!s_closeStandardImgList, "!s_closeStandardImgList");
            ASSERTMSG(!s_closeWarningImgList, "!s_closeWarningImgList");
            s_closeStandardImgList = CloseList(UI_CTL_ART_HINT_CLOSE, {32, 16}, 2);
            s_closeWarningImgList  = CloseList(UI_CTL_ART_HINT_WARNING_CLOSE, {32, 16}, 2);
            // The third look uses the warning's close art but owns a separate list, so class term
            // can free all three without destroying one twice.
            if (!s_closeThirdImgList)
                s_closeThirdImgList = CloseList(UI_CTL_ART_HINT_WARNING_CLOSE, {32, 16}, 2);
            break;
        case FRAME_MSG_CLASS_TERM:
            FreeList(&s_closeStandardImgList);
            FreeList(&s_closeWarningImgList);
            FreeList(&s_closeThirdImgList);
            break;
        case FRAME_MSG_CONTENT_REBUILD:
            HintDraw(hdr, *reinterpret_cast<const FrameMsgContentRebuild*>(wparam));
            break;
        case FRAME_MSG_NONCLIENT_STATE:
            NonclientState(hdr->frameId, wparam);
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
