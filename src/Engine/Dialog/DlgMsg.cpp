// The message dialog: its children by the style word, the answers, and the
// fixed layout (buttons along the bottom from the right, the icon at the top
// left, the check box above the buttons, the text filling the rest).
#include "Engine/Dialog/DlgMsg.h"

#include <algorithm>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Event/Evt.h"

namespace {

constexpr uint32_t BTN_ENTER        = 0x444300;  // Enter, keypad Enter and Space
constexpr uint32_t BTN_ESCAPE       = 0x442300;
constexpr uint32_t BTN_ENTER_ESCAPE = 0x446300;
constexpr uint32_t BTN_NO_KEY       = 0x440300;
constexpr uint32_t CHECK_STYLE      = 0x10300;
constexpr uint32_t TEXT_VIEW_STYLE  = 0x20300;
constexpr uint32_t CHILD_STYLE      = FRAME_STYLE_PARENT_QUEUE | FRAME_STYLE_PARENT_UPDATE;
constexpr float    BUTTON_MIN_WIDTH = 120;
constexpr float    ICON_SIZE        = 56;
// Has the value of EVENT_QUIT in Evt.h, so the shared image list is let go when the context that
// holds the handler dispatches its quit event.
constexpr EvtId    EVENT_RELEASE_ART = 6;
// Placement order, counted from the right edge. A dialog with buttons 2, 4 and 6 reads 6, 4, 2
// from left to right; Arrange skips codes the dialog lacks.
const uint32_t     kButtonOrder[]   = {DLG_MSG_CODE_BTN_2, DLG_MSG_CODE_BTN_5, DLG_MSG_CODE_BTN_4, DLG_MSG_CODE_BTN_6};

// A duplicate handle made by DlgMsgSetImageList and owned here. While it is null, Create makes the
// icon child but gives it no image.
HFrameImageList s_imageList;
bool            s_handlerRegistered;

bool HasIcon(uint32_t style) {
    return style & (DLG_MSG_STYLE_ICON_0 | DLG_MSG_STYLE_ICON_1 | DLG_MSG_STYLE_ICON_2);
}
// ICON_2 wins over ICON_0, and 1 is the fallback even with no icon bit set, so the result means
// something only after HasIcon has returned true.
uint32_t IconIndex(uint32_t style) {
    if (style & DLG_MSG_STYLE_ICON_2)
        return 2;
    if (style & DLG_MSG_STYLE_ICON_0)
        return 0;
    return 1;
}

void ReleaseList() {
    // Clearing the pointer after the close lets the quit handler and DlgMsgSetImageList both call
    // this without closing the same handle twice.
    if (s_imageList)
        HandleClose(HandleRecOf(s_imageList));
    s_imageList = nullptr;
}

void OnReleaseArt(const EvtMsg&, const void*) {
    ReleaseList();
}

struct Button {
    uint32_t code, style;
};

// The answer buttons of a style word, at most three.
uint32_t Buttons(uint32_t style, Button out[3]) {
    // The two-button case is tested first, so it wins when the three-button bits are set as well.
    // 0x9000 gives buttons 5 and 2, 0x14000 gives 6 and 2, and 0x15000 adds 4 as a third.
    const bool two   = (style & DLG_MSG_STYLE_BTN_MAIN_5) && (style & DLG_MSG_STYLE_BTN_SECOND);
    const bool three = (style & DLG_MSG_STYLE_BTN_THREE_A) && (style & DLG_MSG_STYLE_BTN_THREE_B);
    if (two) {
        out[0] = {DLG_MSG_CODE_BTN_5, BTN_ENTER};
        out[1] = {DLG_MSG_CODE_BTN_2, BTN_ESCAPE};
        return 2;
    }
    if (three) {
        out[0] = {DLG_MSG_CODE_BTN_6, BTN_ENTER};
        out[1] = {DLG_MSG_CODE_BTN_2, BTN_ESCAPE};
        if (!(style & DLG_MSG_STYLE_BTN_SECOND))
            return 2;
        out[2] = {DLG_MSG_CODE_BTN_4, BTN_NO_KEY};
        return 3;
    }
    // A lone button takes the combined key style, as there is no second button to carry Escape. A
    // style word without button bits ends here too and gets button 2.
    out[0] = {(style & DLG_MSG_STYLE_BTN_MAIN_5) ? DLG_MSG_CODE_BTN_5 : DLG_MSG_CODE_BTN_2, BTN_ENTER_ESCAPE};
    return 1;
}

// The text view is made for every style, the icon and check box only on their bits. No frame ids
// are kept: later code finds the children by code with FrameGetChild.
void Create(FrameId id, uint32_t style, const char16_t* coded) {
    if (HasIcon(style)) {
        const FrameId icon = FrameCreate(id, CHILD_STYLE, DLG_MSG_CODE_ICON, CtlImgProc, 0, nullptr);
        if (s_imageList) {
            FramePoint     uvSize, uvPos;
            const Coord2u  dims     = FrameImageListGetImageDims(s_imageList);
            HGrMaterial    material = FrameImageListGetImage(s_imageList, IconIndex(style), &uvSize, &uvPos);
            CtlImgSetImage(icon, material, {float(dims.x), float(dims.y)}, uvSize, uvPos);
            // Gives back the material handle obtained above; the image list itself stays held.
            HandleClose(HandleRecOf(material));
        }
    }
    // A local passed by address, so the view has to read it before FrameCreate returns.
    CtlViewPageParams page{CHILD_STYLE, CtlTextMlProc, 0};
    FrameCreate(id, TEXT_VIEW_STYLE, DLG_MSG_CODE_TEXT, CtlViewProc, reinterpret_cast<uintptr_t>(&page), nullptr);
    Button         buttons[3];
    const uint32_t count = Buttons(style, buttons);
    for (uint32_t i = 0; i < count; ++i)
        FrameCreate(id, buttons[i].style, buttons[i].code, CtlBtnProc, 0, nullptr);
    if (style & DLG_MSG_STYLE_BTN_CHECK)
        FrameCreate(id, CHECK_STYLE, DLG_MSG_CODE_CHECK, CtlBtnProc, 0, nullptr);
    if (coded)
        CtlTextMlSetText(FrameGetChild(id, DLG_MSG_CODE_TEXT), coded);
}

void Created(FrameId id) {
    // Zeroed so that when nothing answers message 85, no procedure is added below.
    DlgMsgSubclassProcs procs{};
    FrameSendMsg(id, 85, 0, reinterpret_cast<uintptr_t>(&procs));
    // The message may run a subclass that destroys the dialog, and the child lookups below need a
    // live frame.
    if (!FrameIsValid(id))
        return;
    // The check box (3) is a button too.
    if (procs.buttonProc)
        for (uint32_t code = DLG_MSG_CODE_BTN_2; code <= DLG_MSG_CODE_BTN_6; ++code)
            if (const FrameId b = FrameGetChild(id, code))
                FrameSubclass(b, procs.buttonProc, 0);
    if (procs.textProc)
        if (const FrameId t = FrameGetChild(id, DLG_MSG_CODE_TEXT))
            FrameSubclass(t, procs.textProc, 0);
}

// Tells the parent while the dialog still exists, then destroys it. The parent's handler may
// already have destroyed it or begun to, hence both tests before FrameDestroy. Callers must check
// the id again afterwards, as DlgMsgProc does.
void Answer(FrameId id, uint32_t style, uint32_t answer, uintptr_t value) {
    FrameNotifyParent(id, answer, value, 0);
    if (FrameIsValid(id) && !FrameIsDestroying(id) && !(style & DLG_MSG_STYLE_STAY))
        FrameDestroy(id);
}

void OnChild(FrameId id, uint32_t style, const FrameNotifyRecord& n) {
    switch (n.childCode) {
        case DLG_MSG_CODE_TEXT:
            if (n.notifyId == 8)
                Answer(id, style, 7, n.wparam);
            return;
        case DLG_MSG_CODE_CHECK:
            // Sent directly instead of through Answer, so ticking the box does not close the
            // dialog.
            if (n.notifyId == CTL_BTN_NOTIFY_CHECKED || n.notifyId == CTL_BTN_NOTIFY_UNCHECKED)
                FrameNotifyParent(id, 9, n.notifyId == CTL_BTN_NOTIFY_CHECKED ? 1 : 0, 0);
            return;
        case DLG_MSG_CODE_BTN_2:
        case DLG_MSG_CODE_BTN_4:
        case DLG_MSG_CODE_BTN_5:
        case DLG_MSG_CODE_BTN_6:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK) {
                // Button 2 answers 8 and the others their code plus 6: 4 gives 10, 5 gives 11, 6
                // gives 12.
                const uint32_t answer = n.childCode == DLG_MSG_CODE_BTN_2   ? 8
                                        : n.childCode == DLG_MSG_CODE_BTN_4 ? 10
                                        : n.childCode == DLG_MSG_CODE_BTN_5 ? 11
                                                                            : 12;
                Answer(id, style, answer, 0);
            }
            return;
    }
}

// ---- Layout and measure ----------------------------------------------------------------------
//
// One walk for both: placing, or only measuring what the placing would take.

struct Arrangement {
    float buttonsWidth = 0, buttonsHeight = 0;
    float checkWidth = 0, checkRowHeight = 0;
    float iconWidth = 0, iconHeight = 0;
    float textWidth = 0, textHeight = 0;
};

// Lets Arrange take the same steps for layout and measuring. In both modes it reads the sizes from
// the result fields of params and goes on with the rect as the call leaves it.
void Margins(bool place, FrameId child, uint32_t flags, FrameRect* rect, FrameMarginsParams* params, FrameSize* used) {
    if (place)
        FramePlaceInMargins(child, flags, rect, params);
    else
        FrameMeasureInMargins(child, flags, rect, used, params);
}

// Carves up the rect in a fixed order: buttons, icon, check box, then the text in what is left.
// Each step works on the rect the earlier ones shrank, so the order decides the layout. The
// vertical axis points up: bottom is the smaller value, and adding to it moves the edge up.
Arrangement Arrange(FrameId id, uint32_t style, FrameRect rect, bool place) {
    Arrangement a;
    const float fullLeft = rect.left, fullRight = rect.right;
    for (uint32_t code : kButtonOrder) {
        const FrameId b = FrameGetChild(id, code);
        if (!b)
            continue;
        FrameMarginsParams p{FrameMarginsParams::INPUT_WIDTH_MIN, BUTTON_MIN_WIDTH, 0, 0, 0, 0, 0};
        FrameSize          used{};
        Margins(place, b, FRAME_MARGIN_BOTTOM | FRAME_MARGIN_RIGHT | FRAME_MARGIN_CONSUME_H, &rect, &p, &used);
        a.buttonsWidth += p.resultWidth;
        a.buttonsHeight = std::max(a.buttonsHeight, p.resultHeight);
    }
    // The buttons used up width, but the rows above start again at full width. The bottom edge
    // rises by the tallest button and stops at the top edge, so a low dialog gets no inverted
    // rect: 0 to 130 with buttons 30 high becomes 30 to 130.
    rect.left   = fullLeft;
    rect.right  = fullRight;
    rect.bottom = std::min(rect.bottom + a.buttonsHeight, rect.top);
    if (const FrameId icon = FrameGetChild(id, DLG_MSG_CODE_ICON)) {
        FrameMarginsParams p{FrameMarginsParams::INPUT_WIDTH_FIXED | FrameMarginsParams::INPUT_HEIGHT_FIXED,
                             ICON_SIZE, ICON_SIZE, 0, 0, 0, 0};
        FrameSize used{};
        Margins(place, icon, FRAME_MARGIN_TOP | FRAME_MARGIN_LEFT | FRAME_MARGIN_CONSUME_H, &rect, &p, &used);
        FrameShrinkMargins(10, FRAME_MARGIN_LEFT, &rect);
        a.iconWidth  = ICON_SIZE + 10;
        a.iconHeight = ICON_SIZE;
    }
    if (const FrameId check = FrameGetChild(id, DLG_MSG_CODE_CHECK)) {
        // The gaps of 10 below and 16 above count towards the row, so a box 20 high takes 46.
        FrameShrinkMargins(10, FRAME_MARGIN_BOTTOM, &rect);
        FrameMarginsParams p{};
        FrameSize          used{};
        Margins(place, check, FRAME_MARGIN_BOTTOM | FRAME_MARGIN_LEFT | FRAME_MARGIN_CONSUME_V, &rect, &p, &used);
        FrameShrinkMargins(16, FRAME_MARGIN_BOTTOM, &rect);
        a.checkWidth     = p.resultWidth;
        a.checkRowHeight = 10 + p.resultHeight + 16;
    } else {
        FrameShrinkMargins(14, FRAME_MARGIN_BOTTOM, &rect);
        a.checkRowHeight = 14;
    }
    // Comes after the icon is placed, so the text starts 10 lower than the icon. Measure mirrors
    // this by adding 10 to the text height alone.
    FrameShrinkMargins(10, FRAME_MARGIN_TOP, &rect);
    if (a.iconWidth)
        FrameShrinkMargins(20, FRAME_MARGIN_RIGHT, &rect);
    if (const FrameId text = FrameGetChild(id, DLG_MSG_CODE_TEXT)) {
        FrameMarginsParams p{};
        FrameSize          used{};
        Margins(place, text, FRAME_MARGIN_TOP | FRAME_MARGIN_LEFT | FRAME_MARGIN_CONSUME_V, &rect, &p, &used);
        a.textWidth  = p.resultWidth;
        a.textHeight = p.resultHeight;
    }
    (void)style;
    return a;
}

FrameSize Measure(FrameId id, uint32_t style, float availHeight) {
    // A trial width for the text to wrap in, not the result: a wide dialog with an icon is tried
    // at 600.
    const float       w0 = ((style & DLG_MSG_STYLE_WIDE) ? 560.0f : 360.0f) + (HasIcon(style) ? 40.0f : 0.0f);
    const Arrangement a  = Arrange(id, style, {0, 0, w0, std::max(availHeight, 0.0f)}, false);
    const float       gapsRight = a.iconWidth ? 20.0f : 0.0f;
    // The rows stack, so the widest sets the width and the heights add up. With an icon, text of
    // 200 by 40, buttons 30 high and no check box, the text row needs 200 + 66 + 20 = 286 and the
    // height is 14 + 30 + max(56, 50) = 100. The minimums raise that to 330 by 130.
    float width  = std::max({a.buttonsWidth, a.checkWidth, a.textWidth + a.iconWidth + gapsRight});
    float height = a.checkRowHeight + a.buttonsHeight + std::max(a.iconHeight, a.textHeight + 10);
    return {std::max(width, 330.0f), std::max(height, 130.0f)};
}

}  // namespace

// Cases that break go on to FrameDefProc; messages 86 to 94 are answered here and return 0. Where
// an owner's or subclass's code may have destroyed the dialog, the id is checked first so that
// FrameDefProc is not called for a dead frame.
int32_t DlgMsgProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto* p      = reinterpret_cast<FrameClassCreateParams*>(wparam);
            *p->baseProc = CtlDefDlgProc;
            *p->style |= FRAME_STYLE_MODAL | FRAME_STYLE_POPUP;
            break;
        }
        case FRAME_MSG_CREATE: {
            const auto* rec = reinterpret_cast<const DlgMsgCreate*>(CtlCreateParam(wparam));
            Create(id, hdr->style, rec ? rec->codedText : nullptr);
            break;
        }
        case FRAME_MSG_CREATED:
            Created(id);
            if (!FrameIsValid(id))
                return 0;
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            OnChild(id, hdr->style, *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            if (!FrameIsValid(id))
                return 0;
            break;
        case FRAME_MSG_RECT_APPLY: {
            const auto& r = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            Arrange(id, hdr->style, {0, 0, r.contentWidth, r.contentHeight}, true);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = Measure(id, hdr->style, m.availHeight);
            break;
        }
        case 86: {
            // The caller passes the address of an int32_t in lparam. Asking a dialog without the
            // check box style asserts.
            auto* out = reinterpret_cast<int32_t*>(lparam);
            ASSERTMSG(out, "isChecked");
            ASSERTMSG(FrameTestStyles(id, DLG_MSG_STYLE_BTN_CHECK), "FrameTestStyles(frameId, DLG_MSG_STYLE_BTN_CHECK)");
            *out = CtlBtnIsChecked(FrameGetChild(id, DLG_MSG_CODE_CHECK));
            return 0;
        }
        case 87:
            CtlTextMlSetText(FrameGetChild(id, DLG_MSG_CODE_TEXT), reinterpret_cast<const char16_t*>(wparam));
            FrameContentClear(id);
            return 0;
        case 88:
        case 90:
        case 91:
        case 92:
        case 93: {
            // Button 2 has message 88 because 87 + 2 is 89, which sets the check mark. The others
            // are 87 plus the child code: 90 is the check box, 91 to 93 are buttons 4 to 6.
            const uint32_t code = hdr->msgId == 88 ? DLG_MSG_CODE_BTN_2 : hdr->msgId == 90 ? DLG_MSG_CODE_CHECK : hdr->msgId - 87;
            if (const FrameId b = FrameGetChild(id, code))
                CtlBtnSetText(b, reinterpret_cast<const char16_t*>(wparam));
            FrameContentClear(id);
            return 0;
        }
        case 89:
            ASSERTMSG(FrameTestStyles(id, DLG_MSG_STYLE_BTN_CHECK), "FrameTestStyles(frameId, DLG_MSG_STYLE_BTN_CHECK)");
            CtlBtnSetChecked(FrameGetChild(id, DLG_MSG_CODE_CHECK), int32_t(wparam));
            return 0;
        case 94:
            // This 87 is a message of the icon child, not the dialog's own text message. Without
            // an icon bit at creation there is no such child and the image is ignored.
            if (const FrameId icon = FrameGetChild(id, DLG_MSG_CODE_ICON))
                FrameSendMsg(icon, 87, wparam, 0);
            FrameContentClear(id);
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

void DlgMsgSetImageList(HFrameImageList imageList) {
    ASSERTMSG(imageList, "imageList");
    // Duplicated before the old handle is closed, so passing the list already held does not drop
    // its last reference in between.
    auto* held = reinterpret_cast<HFrameImageList>(HandleDuplicate(HandleRecOf(imageList)));
    ReleaseList();
    s_imageList = held;
    // Unregistering first keeps repeated calls from stacking up registrations. Both calls need a
    // current event context on this thread.
    if (s_handlerRegistered)
        EvtHandlerUnregister(EVENT_RELEASE_ART, OnReleaseArt);
    EvtHandlerRegister(EVENT_RELEASE_ART, OnReleaseArt, 0);
    s_handlerRegistered = true;
}

bool DlgMsgIsChecked(FrameId frameId) {
    // Stays 0, read as not ticked, if the frame leaves message 86 unanswered.
    int32_t checked = 0;
    FrameSendMsg(frameId, 86, 0, reinterpret_cast<uintptr_t>(&checked));
    return checked != 0;
}
void DlgMsgSetText(FrameId frameId, const char16_t codedText[]) {
    ASSERTMSG(codedText, "codedText");
    FrameSendMsg(frameId, 87, reinterpret_cast<uintptr_t>(codedText), 0);
}
void DlgMsgSetButtonText(FrameId frameId, uint32_t code, const char16_t codedText[]) {
    ASSERTMSG(codedText, "codedText");
    // Code 3 is refused, since the check box has DlgMsgSetCheckText. The accepted codes become
    // messages 88, 91, 92 and 93.
    ASSERTMSG(code == 2 || code == 4 || code == 5 || code == 6, "code");
    FrameSendMsg(frameId, code == 2 ? 88 : 87 + code, reinterpret_cast<uintptr_t>(codedText), 0);
}
void DlgMsgSetChecked(FrameId frameId, bool checked) {
    FrameSendMsg(frameId, 89, checked ? 1 : 0, 0);
}
void DlgMsgSetCheckText(FrameId frameId, const char16_t codedText[]) {
    ASSERTMSG(codedText, "codedText");
    FrameSendMsg(frameId, 90, reinterpret_cast<uintptr_t>(codedText), 0);
}
void DlgMsgSetIcon(FrameId frameId, const CtlImgImage* image) {
    ASSERTMSG(image, "image");
    FrameSendMsg(frameId, 94, reinterpret_cast<uintptr_t>(image), 0);
}
