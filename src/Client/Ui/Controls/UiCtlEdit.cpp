// The game edit box, labelled edit, auto-complete edit and its list, the IME
// windows, the game list and the game drop list: the engine's text-entry and
// list controls answering their look hooks with the game's art and colours.
#include <algorithm>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/UiArtHighlight.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t TEXT_LAYER = 6;

// Shared by all edit boxes: created on FRAME_MSG_CLASS_INIT and released on FRAME_MSG_CLASS_TERM
// of UiCtlEditBoxProc.
HGrMaterial     s_editCaretMaterial;
HGrMaterial     s_editSelectionMaterial;
HFrameImageList s_imeImageList;

// Message 86 of the IME candidate window.
struct ImeCandLook {
    // UiCtlImeCandProc fills this by position, so the order of the fields matters: its 2.0f lands
    // in gapPrev and its final 24.0f in numberWidthVertical.
    FrameProc nextProc, prevProc, entryProc, scrollProc, pageTextProc;
    float     gapPrev, gapScroll, gapPageText, numberWidth, minWidthVertical, numberWidthVertical;
};


// Views the message's argument as a fill request without a null check, so it may be used only for
// messages that carry one.
const FrameMsgAddFill& Fill(uintptr_t wparam) {
    return *reinterpret_cast<const FrameMsgAddFill*>(wparam);
}

// Draws a text record as the control prepared it. The two extra arguments can add layout and style
// flags but not remove any, and the colour is the caller's choice.
void AddText(FrameId id, const FrameTextMsgRecord& rec, uint32_t layoutOr, uint32_t styleOr, ColorArgb color) {
    FrameContentAddText(id, rec.text, rec.length, {rec.rect[0], rec.rect[1], rec.rect[2], rec.rect[3]},
                        uint32_t(rec.layoutFlags) | layoutOr, FRAME_TEXT_STYLE_DEFAULT,
                        uint32_t(rec.styleFlags) | styleOr, color, reinterpret_cast<FrameTextParams*>(rec.data),
                        reinterpret_cast<std::vector<HGrModel>*>(rec.outModels), TEXT_LAYER);
}
const FrameTextMsgRecord& Text(uintptr_t wparam) {
    return *reinterpret_cast<const FrameTextMsgRecord*>(wparam);
}

void AddQuad(FrameId id, const FrameMsgAddFill& add, HGrMaterial material) {
    // A material that is not there draws nothing, so the caret and selection are simply left out
    // when their materials are missing.
    if (material)
        FrameContentAddMaterial(id, add.rect, material, {1, 1}, {0, 0}, add.layer, add.outModel);
}

// The caller owns the returned handle; the edit box materials are closed in ReleaseEditResources.
HGrMaterial ColorMaterial(ColorArgb color) {
    return GrBuildColorMaterial(&color, 0x20003E0, 0);
}

void CreateEditResources() {
    // Catches a second creation without a release in between, which would lose the handles already
    // held.
    ASSERTMSG(!s_editCaretMaterial, "!s_editCaretMaterial");
    s_editCaretMaterial     = ColorMaterial(0xFFF0F0F0);
    s_editSelectionMaterial = ColorMaterial(0x60A096DC);
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(UI_CTL_ART_IME_INDICATORS, name);
    // The list is created for UI_CTL_IME_IMAGES images, the same limit that UiCtlImeIndicatorImage
    // checks its result against.
    s_imeImageList =
        FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, {17, 17}, {128, 128}, name, UI_CTL_IME_IMAGES);
}

void ReleaseEditResources() {
    // Goes through the addresses of the statics so that each one can be nulled. That lets
    // CreateEditResources pass its assertion again and makes later drawing skip them.
    for (HGrMaterial* m : {&s_editCaretMaterial, &s_editSelectionMaterial}) {
        if (*m)
            HandleClose(HandleRecOf(*m));
        *m = nullptr;
    }
    if (s_imeImageList)
        FrameImageListDestroy(s_imeImageList);
    s_imeImageList = nullptr;
}

bool IsReadOnly(FrameId id) {
    // Starts at 0, so a control that does not answer the query counts as editable.
    int32_t readOnly = 0;
    FrameSendMsg(id, FRAME_MSG_EX, 0, reinterpret_cast<uintptr_t>(&readOnly));
    return readOnly != 0;
}

// ---- Labelled edit ------------------------------------------------------------------------

constexpr uint32_t LABEL_EDIT_CHILD_EDIT = 0, LABEL_EDIT_CHILD_LABEL = 1;

// State kept for each labelled edit, created on FRAME_MSG_CREATE and freed on FRAME_MSG_DESTROY of
// its frame.
struct LabelEditObj {
    FrameId     frame = 0;
    Ui::CLayout layout;
};

// Places the label first, at its own size on the left, and then gives the edit the width that
// remains.
void ArrangeLabelEdit(FrameId id, float w, float h) {
    const FrameId edit = FrameGetChild(id, LABEL_EDIT_CHILD_EDIT), label = FrameGetChild(id, LABEL_EDIT_CHILD_LABEL);
    FrameRect     margins{0, 0, w, h};
    const FrameSize labelSize = FrameMeasure(label, {0, 0}), editSize = FrameMeasure(edit, {0, 0});
    // Lowers the label by half the difference in height so that both share a middle: an edit of 24
    // and a label of 16 move it down by 4.
    FrameShrinkMargins((editSize.height - labelSize.height) / 2, FRAME_MARGIN_TOP, &margins);
    FrameMarginsParams p{};
    FramePlaceInMargins(label, FRAME_MARGIN_LEFT | FRAME_MARGIN_TOP | FRAME_MARGIN_CONSUME_H, &margins, &p);
    // The top margin was lowered for the label alone, so the full height is restored for the edit.
    // The left margin keeps the room the label consumed.
    margins.bottom = 0;
    margins.top    = h;
    // Leaves a gap of half the font height between the two: a font height of 16 gives 8.
    margins.left += FrameGetFontHeight(id) / 2;
    FrameMarginsParams q{};
    FramePlaceInMargins(edit, FRAME_MARGIN_FILL_H | FRAME_MARGIN_TOP, &margins, &q);
}

}  // namespace

// ---- Pure rules -------------------------------------------------------------------------

int32_t UiCtlImeIndicatorImage(bool keyFocus, uint32_t language, uint32_t state) {
    // An image number of -1 means that nothing is drawn. That is the answer for a box without key
    // focus and for languages 0 and 5.
    if (!keyFocus || language == 0 || language == 5)
        return -1;
    // The upper 16 bits of the state hold the input method. When they are zero, the rest only says
    // whether the state is set at all.
    const uint32_t method = state >> 16;
    int32_t        image;
    if (!method) {
        // Without a method, a set state picks the image numbered like the language and a clear one
        // picks image 0: language 3 with state 1 gives 3.
        image = state ? int32_t(language) : 0;
    } else if (language == IME_LANG_CHT) {
        // Each of the two Chinese languages has its own run of images. A state of 0x00020001 holds
        // method 2, which gives image 6 here and 17 in the branch below.
        image = int32_t(method) + 4;
    } else if (language == IME_LANG_CHS) {
        image = int32_t(method) + 15;
    } else {
        // The state comes from the system's input method: a Chinese input
        // method under another language draws nothing.
        LogMsg(LOG_ERROR, "UiCtlEditBox: input method %u under language %u", unsigned(method), unsigned(language));
        return -1;
    }
    // The method can be as large as 0xFFFF, so the sum is checked before it is used as an index
    // into the image list.
    if (image >= int32_t(UI_CTL_IME_IMAGES)) {
        LogMsg(LOG_ERROR, "UiCtlEditBox: no indicator image %d", int(image));
        return -1;
    }
    return image;
}

FrameRect UiCtlAutoCompleteListInsets(bool flipped) {
    // The sides run left, bottom, right, top. The list's art is mirrored when flipped, so the
    // bottom and top insets trade places: 4 and 2 become 2 and 4.
    return flipped ? FrameRect{4, 2, 4, 4} : FrameRect{4, 4, 4, 2};
}

bool UiCtlAutoCompleteListIsFlipped(FrameId list) {
    // The list counts as flipped when its middle lies above the edit's.
    const FrameRect l = FrameGetOuterRect(list), e = FrameGetOuterRect(FrameGetParent(list));
    // Heights grow upwards. An edit from 100 to 120 has its middle at 110 and a list from 120 to
    // 200 at 160, so that list is flipped. Equal middles count as not flipped.
    return (e.bottom + e.top) / 2 < (l.bottom + l.top) / 2;
}

// Returns the size both through out, which must not be null, and as the result. It is zeroed
// first, so a frame that does not answer the message gives 0 by 0.
FrameSize UiCtlLabelEditGetLabelSize(FrameSize* out, FrameId frameId) {
    *out = {0, 0};
    FrameSendMsg(frameId, FRAME_MSG_EX + 12, 0, reinterpret_cast<uintptr_t>(out));
    return *out;
}

// ---- Edit box -----------------------------------------------------------------------------

int32_t UiCtlEditBoxProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    // Gives an edit control its look as a subclass: UiCtlEditProc and UiCtlEditAutoCompleteProc
    // both attach it when a frame is created. What it does not answer goes on to FrameDefProc.
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            CreateEditResources();
            break;
        case FRAME_MSG_CLASS_TERM:
            ReleaseEditResources();
            break;
        case FRAME_MSG_ADD_FILL: {
            const auto& add = Fill(wparam);
            // The kind says which part is wanted: 0 the background, 1 the caret, 12 the input
            // method indicator and 13 the selection. Other kinds are left to the default.
            switch (add.kind) {
                case 0:
                    // The focused art promises that typing works, so a read-only box keeps the
                    // plain art even with key focus.
                    UiCtlAddArtThirds(id, add.rect,
                                      FrameHasKeyFocus(id) && !IsReadOnly(id) ? UI_CTL_ART_EDIT_FOCUS : UI_CTL_ART_EDIT,
                                      {32, 16}, add.layer, add.outModel);
                    return 0;
                case 1: AddQuad(id, add, s_editCaretMaterial); return 0;
                case 12: {
                    const int32_t image =
                        UiCtlImeIndicatorImage(FrameHasKeyFocus(id), EvtOsGetImeLanguage(), EvtOsGetImeOpenState());
                    // The message counts as answered even when there is no indicator, so the
                    // default draws nothing in its place.
                    if (image >= 0 && s_imeImageList)
                        FrameContentAddImage(id, add.rect, s_imeImageList, uint32_t(image), add.layer, add.outModel);
                    return 0;
                }
                case 13: AddQuad(id, add, s_editSelectionMaterial); return 0;
            }
            break;
        }
        case FRAME_MSG_ENABLE:
            // The text colour depends on whether the box is enabled, so the content has to be
            // built again.
            FrameContentClear(id);
            break;
        case FRAME_MSG_GET_INSETS:
            UiCtlAnswerInsets(lparam, {6, 3, 6, 3});
            return 0;
        case FRAME_MSG_EX + 9:
            AddText(id, Text(wparam), 0, 0, FrameIsInputEnabled(id) ? 0xFFF0F0F0 : 0xFFA0A0A0);
            return 0;
        case FRAME_MSG_EX + 10:
            // The answer is written only when the sender gave room for it, and the message still
            // goes on to FrameDefProc.
            if (lparam)
                *reinterpret_cast<CtlEditCapsWarning*>(lparam) = {reinterpret_cast<uintptr_t>(TextEncodeString(42)),
                                                                   UiCtlTipProc};
            break;
        case FRAME_MSG_EX + 11:
            // Here the sender must supply the record. It receives the procs for the candidate
            // window, the reading window and the scroll bar.
            ASSERTMSG(lparam, "param");
            *reinterpret_cast<CtlEditProcs*>(lparam) = {UiCtlImeCandProc, UiCtlImeReadingProc, UiCtlScrollProc};
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// Names CtlEditProc as the base of the class and attaches UiCtlEditBoxProc to each frame as it is
// created. Both messages also go on to FrameDefProc.
int32_t UiCtlEditProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE)
        *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = CtlEditProc;
    else if (hdr->msgId == FRAME_MSG_CREATE)
        FrameSubclass(hdr->frameId, UiCtlEditBoxProc, 0);
    return FrameDefProc(hdr, wparam, lparam);
}

// A label and an edit that act as one control: messages up to FRAME_MSG_EX + 11 go to the edit,
// the two after them concern the label, and the edit's notifications are sent on as the frame's
// own.
int32_t UiCtlLabelEditProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            LabelEditObj* obj = CtlInstanceCreate<LabelEditObj>(hdr);
            obj->frame        = id;
            obj->layout.SetFrame(id);
            const auto*    rec       = reinterpret_cast<const UiCtlLabelEditCreate*>(CtlCreateParam(wparam));
            // The create record may be missing; the edit then gets no extra style and the label a
            // null text.
            const uint32_t editStyle = rec ? rec->editStyle : 0;
            const auto*    label     = rec ? rec->codedLabel : nullptr;
            FrameCreate(id, editStyle | 0x300, LABEL_EDIT_CHILD_EDIT, UiCtlEditProc, 0, nullptr);
            const FrameId text = FrameCreate(id, 0x300, LABEL_EDIT_CHILD_LABEL, CtlTextMlProc, uintptr_t(label), nullptr);
            CtlTextMlSetTextStyle(text, FRAME_TEXT_SINGLE_LINE);
            // The label takes no mouse input.
            FrameSetMouseFlags(text, 0, ~0u);
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<LabelEditObj>(hdr);
            return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_ENABLE:
            // Only the edit is switched here; the label is not told.
            FrameEnable(FrameGetChild(id, LABEL_EDIT_CHILD_EDIT), uint32_t(wparam));
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // Notifications 7 to 12 from the edit go to the parent with the same id and arguments,
            // and the parent's answer is returned. The owner can thus handle this frame like a
            // plain edit.
            if (n->childCode == LABEL_EDIT_CHILD_EDIT && n->notifyId >= 7 && n->notifyId <= 12)
                return FrameNotifyParent(id, n->notifyId, n->wparam, n->lparam);
            break;
        }
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            ArrangeLabelEdit(id, a.contentWidth, a.contentHeight);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            // The default runs first because its size is then overwritten: the full width offered
            // and the greater of the two heights. An edit of 24 and a label of 16 give 24.
            const int32_t r = FrameDefProc(hdr, wparam, lparam);
            const auto&   m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            const FrameSize e = FrameMeasure(FrameGetChild(id, LABEL_EDIT_CHILD_EDIT), {m.availWidth, m.availHeight});
            const FrameSize l = FrameMeasure(FrameGetChild(id, LABEL_EDIT_CHILD_LABEL), {m.availWidth, m.availHeight});
            *m.result         = {m.availWidth, std::max(e.height, l.height)};
            return r;
        }
        // Answers UiCtlLabelEditGetLabelSize with the label's size measured on its own, not the
        // size it has been given on screen.
        case FRAME_MSG_EX + 12: {
            auto* out = reinterpret_cast<FrameSize*>(lparam);
            if (out)
                *out = FrameMeasure(FrameGetChild(id, LABEL_EDIT_CHILD_LABEL), {0, 0});
            return 0;
        }
        case FRAME_MSG_EX + 13:
            // Message numbers belong to the control that receives them: 13 here becomes 8 for the
            // label, while the auto-complete edit uses 13 for its look.
            FrameSendMsg(FrameGetChild(id, LABEL_EDIT_CHILD_LABEL), FRAME_MSG_EX + 8, wparam, 0);
            return 0;
        default:
            // The edit's return value is dropped and FrameDefProc supplies the result. Answers
            // written through a pointer still arrive, as the arguments are passed on unchanged;
            // IsReadOnly gets its answer that way.
            if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId <= FRAME_MSG_EX + 11)
                FrameSendMsg(FrameGetChild(id, LABEL_EDIT_CHILD_EDIT), hdr->msgId, wparam, lparam);
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlEditAutoCompleteProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = CtlEditAutoCompleteProc;
            return 0;
        case FRAME_MSG_CREATE:
            // The same subclass as for the plain edit, so both kinds share one background, caret
            // and indicator.
            FrameSubclass(hdr->frameId, UiCtlEditBoxProc, 0);
            return 0;
        case FRAME_MSG_EX + 13:
            // Names the proc for the suggestions and the one for the list that holds them,
            // followed by the list's layout values.
            if (lparam)
                *reinterpret_cast<CtlEditAutoCompleteLook*>(lparam) = {
                    UiCtlSelectableTextProc, UiCtlAutoCompleteListProc, 1.0f, -1.0f, 0.0f, 0.0f, 100.0f};
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlAutoCompleteListProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_ADD_FILL: {
            const auto& add = Fill(wparam);
            if (add.kind != 0)
                break;
            // The rectangle is kept because the mirroring below needs its bottom and top again.
            FrameRect r = add.rect;
            if (!UiCtlAutoCompleteListIsFlipped(id)) {
                UiCtlAddArtThirds(id, r, UI_CTL_ART_AUTO_COMPLETE, {32, 32}, add.layer, add.outModel);
                return 0;
            }
            // Upside down: the art mirrored about the rectangle's middle.
            HGrModel model = nullptr;
            // The model is taken into a local variable because it has to be transformed even when
            // the sender did not ask for it.
            UiCtlAddArtThirds(id, r, UI_CTL_ART_AUTO_COMPLETE, {32, 32}, add.layer, &model);
            if (model) {
                // The second row maps y to bottom + top - y. For a rectangle from 10 to 50, the
                // height 10 becomes 50 and 50 becomes 10, so the art turns over in place.
                const float r0[4] = {1, 0, 0, 0}, r1[4] = {0, -1, 0, r.bottom + r.top}, r2[4] = {0, 0, 1, 0};
                // The world transform is shared state. It is pushed, reset and set for this one
                // model, then popped so that later drawing is unaffected.
                GrTransPush(GR_TRANSFORM_WORLD);
                GrTransIdentity(GR_TRANSFORM_WORLD);
                GrTransMultiply(GR_TRANSFORM_WORLD, r0, r1, r2);
                GrModelSetTransform(model, 0);
                GrTransPop(GR_TRANSFORM_WORLD, 1);
                // The handle is either passed to the sender, who then holds it, or closed here;
                // otherwise it would leak.
                if (add.outModel)
                    *add.outModel = model;
                else
                    GrModelClose(model);
            }
            return 0;
        }
        case FRAME_MSG_GET_INSETS:
            UiCtlAnswerInsets(lparam, UiCtlAutoCompleteListInsets(UiCtlAutoCompleteListIsFlipped(id)));
            return 0;
    }
    // Other messages go to UiCtlViewProc, not to FrameDefProc, because the list is a view with its
    // own background and insets.
    return UiCtlViewProc(hdr, wparam, lparam);
}

int32_t UiCtlSelectableTextProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    // Worked out at each drawing, so it follows the current state. Disabled wins over selected.
    auto color = [id] {
        if (!FrameIsInputEnabled(id))
            return ColorArgb(0xFFA0A0A0);
        return CtlTextSelectableIsSelected(id) ? ColorArgb(0xFFFFEAB8) : ColorArgb(0xFFF0F0F0);
    };
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = CtlTextSelectableProc;
            return 0;
        case FRAME_MSG_GET_INSETS:
            UiCtlAnswerInsets(lparam, {1, 0, 1, 2});
            return 0;
        case FRAME_MSG_EX + 10:
            // This message and the next differ in one style bit, 0x10 against 0x11.
            // UiCtlImeCandEntryProc changes only the second.
            AddText(id, Text(wparam), FRAME_TEXT_CENTER_V, 0x10, color());
            return 0;
        case FRAME_MSG_EX + 11:
            AddText(id, Text(wparam), FRAME_TEXT_CENTER_V, 0x11, color());
            return 0;
        case FRAME_MSG_EX + 12: {
            const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            // Bit 0x20 stands for layer 5, the layer the highlight is drawn in. Hover counts only
            // for a line that can be selected, while a selected line is highlighted in any case.
            if (m.layers & 0x20)
                UiArtDrawHighlight(id, m.outer, 5, CtlTextSelectableIsSelected(id),
                                   CtlTextSelectableIsSelectable(id) && FrameHasMouseFocus(id), nullptr);
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- IME windows ----------------------------------------------------------------------------

int32_t UiCtlImeCandProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return UiCtlAnswerBase(hdr, wparam, lparam, CtlImeCandProc);
        case FRAME_MSG_CREATE:
            // The panel proc is attached as a subclass and supplies the window's frame. The
            // control's own content rebuild is answered below without drawing anything.
            FrameSubclass(hdr->frameId, UiCtlPanelProc, UI_CTL_PANEL_4);
            break;
        case FRAME_MSG_CONTENT_REBUILD:
            return 0;
        case FRAME_MSG_EX + 1:
            // The sender must supply the record; its procs dress the window's buttons, entries,
            // scroll bar and page text.
            ASSERTMSG(lparam, "param");
            *reinterpret_cast<ImeCandLook*>(lparam) = {UiCtlImeNextBtnProc, UiCtlImePrevBtnProc, UiCtlImeCandEntryProc,
                                                       UiCtlScrollProc, UiCtlImePageTextProc, 2.0f, 3.0f, 6.0f, 16.0f,
                                                       60.0f, 24.0f};
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlImeReadingProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return UiCtlAnswerBase(hdr, wparam, lparam, CtlImeReadingProc);
        case FRAME_MSG_CREATE:
            FrameSubclass(hdr->frameId, UiCtlPanelProc, UI_CTL_PANEL_4);
            break;
        case FRAME_MSG_ADD_FILL:
            // The control's own background is answered but not drawn, since the panel attached on
            // creation takes that part.
            if (Fill(wparam).kind == 0)
                return 0;
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlImePageBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return UiCtlAnswerBase(hdr, wparam, lparam, UiCtlBtnProc);
        case FRAME_MSG_ADD_FILL: {
            const auto& add = Fill(wparam);
            if (add.kind == 0) {
                // Pushed is tested before hover, as a pushed button usually has the mouse too. At
                // rest the button has no background at all.
                if (CtlBtnIsPushed(id))
                    UiCtlAddArtThirds(id, add.rect, UI_CTL_ART_PANEL, {32, 32}, 0, add.outModel);
                else if (FrameHasMouseFocus(id))
                    UiCtlAddArtThirds(id, add.rect, UI_CTL_ART_PANEL_2, {32, 32}, add.layer, add.outModel);
                return 0;
            }
            if (add.kind == 1) {
                // The mark is drawn only while the button is checked, but the request is answered
                // either way.
                if (CtlBtnIsChecked(id)) {
                    char16_t name[FILE_ID_MAX_PATH];
                    FileIdToName(UI_CTL_ART_IME_CHECK, name);
                    FrameContentAddArt(id, add.rect, name, {64, 64}, {32, 0}, {32, 32}, 7, 0, 4, add.outModel);
                }
                return 0;
            }
            break;
        }
        case FRAME_MSG_GET_INSETS:
            // Pushing moves the content 2 units right and 2 down. Opposite insets still add up to
            // 20, so the room for the content does not change.
            UiCtlAnswerInsets(lparam, CtlBtnIsPushed(id) ? FrameRect{12, 8, 8, 12} : FrameRect{10, 10, 10, 10});
            return 0;
        case FRAME_MSG_EX + 10:
            if (lparam)
                *reinterpret_cast<CtlBtnLayoutParams*>(lparam) = {32, 32, 8, 0, 0, 0, 0, 0};
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

namespace {
// Shared by the two arrow buttons, which differ only in their caption. Everything else, the
// class's base included, comes from UiCtlImePageBtnProc.
int32_t ImeArrowBtn(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam, const char16_t caption[]) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The create message is handled first, so the button is set up by the time its caption
            // is given. The result of that call is what is returned.
            const int32_t r = UiCtlImePageBtnProc(hdr, wparam, lparam);
            CtlBtnSetUnencodedText(hdr->frameId, caption);
            return r;
        }
        case FRAME_MSG_GET_INSETS:
            // The same shift of 2 units when pushed as on the page button, with smaller insets
            // that add up to 8.
            UiCtlAnswerInsets(lparam, CtlBtnIsPushed(hdr->frameId) ? FrameRect{6, 2, 2, 6} : FrameRect{4, 4, 4, 4});
            return 0;
    }
    return UiCtlImePageBtnProc(hdr, wparam, lparam);
}
}  // namespace

int32_t UiCtlImeNextBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return ImeArrowBtn(hdr, wparam, lparam, u">");
}

int32_t UiCtlImePrevBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return ImeArrowBtn(hdr, wparam, lparam, u"<");
}

int32_t UiCtlImeCandEntryProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_EX + 11) {
        // The sender's record is read-only here, so a copy takes the extra centring flag. It lives
        // on the stack, long enough for the call that draws from it.
        FrameTextMsgRecord copy = Text(wparam);
        copy.layoutFlags |= FRAME_TEXT_CENTER_H;
        return UiCtlSelectableTextProc(hdr, reinterpret_cast<uintptr_t>(&copy), lparam);
    }
    return UiCtlSelectableTextProc(hdr, wparam, lparam);
}

int32_t UiCtlImePageTextProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    // The text control runs first, so on creation it is already set up when the message below
    // reaches it. The frame is checked before it is used again.
    const int32_t r = CtlTextProc(hdr, wparam, lparam);
    if (hdr->msgId == FRAME_MSG_CREATE && FrameIsValid(hdr->frameId))
        FrameSendMsg(hdr->frameId, FRAME_MSG_EX + 5, 17, 0);
    return r;
}

// ---- Lists ----------------------------------------------------------------------------------

int32_t UiCtlListProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return UiCtlAnswerBase(hdr, wparam, lparam, CtlListProc);
        case FRAME_MSG_ADD_FILL: {
            const auto& add = Fill(wparam);
            if (add.kind != 1)
                break;
            // Grows the rectangle by 3 on the left, 5 on the right and 1 at the bottom and top:
            // {10, 20, 110, 36} becomes {7, 19, 115, 37}.
            const FrameRect r{add.rect.left - 3, add.rect.bottom - 1, add.rect.right + 5, add.rect.top + 1};
            UiArtDrawHighlight(id, r, 4, true, false, add.outModel);
            return 0;
        }
        case FRAME_MSG_EX + 8:
            if (lparam)
                *reinterpret_cast<CtlListMetrics*>(lparam) = {UiCtlScrollProc, 4.0f, 2.0f, 4.0f, 2.0f, 2.0f, 2.0f};
            return 0;
        // The three text messages differ only in colour: near white, grey and pale yellow.
        case 104: AddText(id, Text(wparam), 0, 0x10, 0xFFF0F0F0); return 0;
        case 105: AddText(id, Text(wparam), 0, 0x10, 0xFFA0A0A0); return 0;
        case 106: AddText(id, Text(wparam), 0, 0x10, 0xFFFFEAB8); return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// The list that a drop list opens. It builds on UiCtlListProc and replaces the background and
// insets; the highlight of kind 1 and the text colours still come from there.
int32_t UiCtlDropListFrameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return UiCtlAnswerBase(hdr, wparam, lparam, UiCtlListProc);
        case FRAME_MSG_ADD_FILL: {
            const auto& add = Fill(wparam);
            if (add.kind != 0)
                break;
            UiCtlAddArtThirds(hdr->frameId, add.rect, UI_CTL_ART_DROP_LIST_FRAME, {32, 32}, add.layer, add.outModel);
            return 0;
        }
        case FRAME_MSG_GET_INSETS:
            UiCtlAnswerInsets(lparam, {4, 4, 4, 2});
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlDropListProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = CtlDropListProc;
            return 0;
        case FRAME_MSG_ADD_FILL: {
            const auto& add = Fill(wparam);
            if (add.kind != 0)
                break;
            // Open is tested first, so an open list shows the open art whether or not it is
            // enabled.
            const FileId art = CtlDropListIsOpen(id)       ? UI_CTL_ART_DROP_OPEN
                               : FrameIsInputEnabled(id)   ? UI_CTL_ART_DROP
                                                           : UI_CTL_ART_DROP_OFF;
            UiCtlAddArtThirds(id, add.rect, art, {128, 32}, 0, add.outModel);
            // The highlight goes over the art, 3 units in from each side: a 128 by 32 control gets
            // one of 122 by 26. Its model is not reported, as outModel already belongs to the art.
            if (FrameHasMouseFocus(id)) {
                char16_t name[FILE_ID_MAX_PATH];
                FileIdToName(UI_CTL_ART_BTN_HIGHLIGHT, name);
                const FrameRect r{add.rect.left + 3, add.rect.bottom + 3, add.rect.right - 3, add.rect.top - 3};
                FrameContentAddArt(id, r, name, {32, 32}, {0, 0}, {32, 32}, 14, 0x100000, add.layer, nullptr);
            }
            return 0;
        }
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_MOUSE_FOCUS:
            // Both the art and the highlight depend on these two states, so each change has the
            // content built again.
            FrameContentClear(id);
            break;
        case FRAME_MSG_GAMEPAD_ANCHOR: {
            FrameSize size{};
            FramePoint offset{};
            FrameSize  parent{};
            uint32_t   anchors = 0;
            FrameGetMetrics(id, &offset, &size, &parent, &anchors);
            if (lparam) {
                auto* out = reinterpret_cast<float*>(lparam);
                // The numbers 36, 9 and 11 are the right, bottom and top insets answered below, so
                // they must change together. A control of 200 by 32 gives 169.4 and 6. The first
                // float is left as the sender set it.
                out[1]    = size.width - 36 * 0.85f;
                out[2]    = (size.height - 9 - 11) / 2;
            }
            break;
        }
        case FRAME_MSG_GET_INSETS:
            UiCtlAnswerInsets(lparam, {14, 9, 36, 11});
            return 0;
        case FRAME_MSG_EX + 5:
            // Makes UiCtlDropListFrameProc the proc of the opened list. A null pointer is skipped,
            // and the message goes on to FrameDefProc either way.
            if (lparam)
                *reinterpret_cast<CtlDropListLook*>(lparam) = {UiCtlDropListFrameProc, 4.0f, -4.0f, 5.0f, -5.0f};
            break;
        case FRAME_MSG_EX + 14:
            // The closed control shows its text in full white, brighter than the 0xFFF0F0F0 used
            // for lines in the list.
            AddText(id, Text(wparam), FRAME_TEXT_CENTER_V, 0x10, FrameIsInputEnabled(id) ? 0xFFFFFFFF : 0xFFA0A0A0);
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
