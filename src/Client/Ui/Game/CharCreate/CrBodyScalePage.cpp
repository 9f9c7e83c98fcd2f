// The body state's page: a vertical slider of the body scale (-8..7) that
// stands beside the pre-game scene's character, placed from the character's
// projected top and bottom, and fades out while the character is out of view.
#include <array>

#include "Base/Rtl/Log.h"
#include "Client/Const/Programmer/ConstCharAppearance.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/Game/CharCreate/CrAppearancePick.h"
#include "Client/Ui/UiFrameObjects.h"
#include "Client/Ui/UiPregame.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

namespace {

// Child codes of the page's frames; FrameGetChild and the notify record both identify a child by
// them.
constexpr uint32_t kScaleLabel        = 0;
constexpr uint32_t kSlider       = 1;
constexpr uint32_t kMarker       = 2;
// The range of a signed four-bit field, which is how the appearance word holds the scale.
constexpr int32_t  kScaleMin     = -8;
constexpr int32_t  kScaleMax     = 7;
constexpr float    kFadeSeconds  = 1.0f;
constexpr uint32_t kNotifyChange = 8, kNotifyRelease = 9;
constexpr uint32_t kScaleLabelStyle   = 0x24000;
constexpr uint32_t kScaleLabelString  = 418;
constexpr uint32_t kScaleLabelTextStyle = 8;
constexpr ColorArgb kScaleLabelColor  = 0xFFFFEAB8;

// One page's state, found again by its frame. The context is borrowed: the page keeps the bare
// pointer and does not free it, so the context must outlive the page.
struct CrScalePage {
    CrContext*       c     = nullptr;
    FrameId          frame = 0;
    CrScalePlacement placement;
    // False once a fade-out has begun. Without it each FRAME_MSG_PREPARE out of view would start
    // the one-second fade afresh.
    bool             shown = true;
};

// The marker beside the slider: its art stretched over the frame.
constexpr CrWholeArt kMarkerArt{CR_SCALE_ART_MARKER, {32, 32}};

UiFrameObjects<CrScalePage>& Pages() {
    static UiFrameObjects<CrScalePage> pages;
    return pages;
}

// Gives null for a frame created without a context, which the page's procedure then leaves to the
// default handling.
CrScalePage* Find(FrameId frame) {
    return Pages().Find(frame);
}

// Frame rectangles count from the bottom; the placement's from the top.
void SetFromTop(FrameId frame, const CrScaleRect& r, float height) {
    // A rectangle at y 118 and 300 high on a page of 600 gets its bottom edge at 600 - 118 - 300 =
    // 182.
    FrameSetRect(frame, {r.x, height - r.y - r.h}, {r.w, r.h});
}

// What fades with the slider.
std::array<FrameId, 3> Faded(const CrScalePage& p) {
    return {FrameGetChild(p.frame, kSlider), FrameGetChild(p.frame, kScaleLabel), FrameGetChild(p.frame, kMarker)};
}

// Asks the pre-game frame for the character's range, lets CrBodyScalePlace decide, and applies the
// result to the slider, marker and label together.
void Place(CrScalePage* p) {
    const FrameId slider = FrameGetChild(p->frame, kSlider);
    if (!slider)
        return;
    // The pre-game frame answers {bottom, top}: the feet, then the head.
    float range[2] = {0, 0};
    // With no pre-game frame the range stays {0, 0}, which CrBodyScalePlace answers with
    // CR_SCALE_HIDE.
    if (p->c->pregame)
        FrameSendMsg(p->c->pregame, UI_PREGAME_MSG_SCREEN_RANGE, reinterpret_cast<uintptr_t>(range), 0);
    const FrameRect page    = FrameGetContentRect(p->frame);
    const float     height  = page.top - page.bottom;
    // The slider's opacity stands for all three frames. Below 0.2 it forces a placement even when
    // the character has not moved, which is how the group comes back after a fade-out.
    const float     opacity = FrameGetOpacity(slider);
    CrScaleLayout   layout{};
    switch (CrBodyScalePlace(&p->placement, range[1], range[0], opacity, page.right - page.left, height, &layout)) {
        case CR_SCALE_HIDE:
            // The label names the slider and the marker stands beside it:
            // they go and come with it.
            if (p->shown)
                for (const FrameId f : Faded(*p))
                    FrameFadeOpacity(f, FrameGetOpacity(f), 0, kFadeSeconds, 0);
            p->shown = false;
            break;
        case CR_SCALE_PLACE:
            // Fades start from the present opacity, so turning round in the middle of a fade does
            // not jump.
            for (const FrameId f : Faded(*p))
                if (FrameGetOpacity(f) < 1)
                    FrameFadeOpacity(f, FrameGetOpacity(f), 1, kFadeSeconds, 0);
            p->shown = true;
            SetFromTop(slider, layout.slider, height);
            SetFromTop(FrameGetChild(p->frame, kMarker), layout.marker, height);
            if (const FrameId label = FrameGetChild(p->frame, kScaleLabel)) {
                const FrameSize size = FrameGetPreferredSize(label);
                // The layout gives the label's top edge, so its own height is taken off to find
                // the bottom: top 232 and height 20 on a page of 600 give 348.
                FrameSetRect(label, {layout.label.x, height - layout.label.y - size.height}, size);
            }
            break;
        case CR_SCALE_KEEP:
            break;
    }
}

// Copies the context's scale into the slider, then places the page again at once. Should setting
// the value send a notification back, CrSetAppearance finds the word unchanged and broadcasts
// nothing, so no loop arises.
void ReadValue(CrScalePage* p) {
    const uint32_t bits = CrGetProperty(*p->c, CHAR_APPEARANCE_HEIGHT);
    CtlSliderSetValue(FrameGetChild(p->frame, kSlider), CrBodyScaleSigned(bits));
    Place(p);
}

} // namespace

int32_t CrBodyScalePageProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // On creation wparam points to a cell that holds the create parameter, hence the second
        // read to reach the context.
        CrContext* c = wparam ? reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(wparam)) : nullptr;
        if (c) {
            auto* p  = new CrScalePage();
            p->c     = c;
            p->frame = id;
            Pages().Add(p);
            const FrameId label = FrameCreate(id, kScaleLabelStyle, kScaleLabel, CtlTextProc,
                                              reinterpret_cast<uintptr_t>(TextEncodeString(kScaleLabelString)), u"Label");
            FrameSetTextStyle(label, kScaleLabelTextStyle);
            CtlTextSetColor(label, kScaleLabelColor);
            FrameShow(label, 1);
            const FrameId slider =
                FrameCreate(id, CTL_SLIDER_STYLE_VERTICAL, kSlider, CtlSliderProc, 0, u"ScaleSlider");
            CtlSliderSetRange(slider, kScaleMin, kScaleMax);
            FrameShow(slider, 1);
            CharCreateRequestArt(CR_SCALE_ART_MARKER);
            const FrameId marker = FrameCreate(id, 0, kMarker, CrWholeArtProc,
                                               reinterpret_cast<uintptr_t>(&kMarkerArt), u"SliderMarker");
            FrameSetMouseFlags(marker, 0, 0xFF);
            FrameShow(marker, 1);
            // The three creation messages are sent by CrContext.cpp as broadcasts, and this page
            // registers for each one it handles.
            for (uint32_t msg : {uint32_t(FRAME_MSG_PREPARE), uint32_t(CREATE_MSG_APPEARANCE),
                                 uint32_t(CREATE_MSG_SEX), uint32_t(CREATE_MSG_PROFESSION)})
                FrameRegisterMsg(id, msg);
            // The scale was chosen before this page existed, so no message will announce it.
            // Placement is left to the first FRAME_MSG_PREPARE.
            CtlSliderSetValue(slider, CrBodyScaleSigned(CrGetProperty(*c, CHAR_APPEARANCE_HEIGHT)));
            FrameApplyForm(id, u"CharCreate-AppearanceBodyScale");
        }
        return FrameDefProc(hdr, wparam, lparam);
    }
    CrScalePage* p = Find(id);
    if (!p)
        return FrameDefProc(hdr, wparam, lparam);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // The record is dropped here, so p must not be used on the way to the default handling
            // below.
            Pages().Delete(p);
            break;
        case FRAME_MSG_PREPARE:
            Place(p);
            break;
        // Sex and profession each select a different stored word, so the scale can change although
        // nobody moved the slider.
        case CREATE_MSG_APPEARANCE:
        case CREATE_MSG_SEX:
        case CREATE_MSG_PROFESSION:
            ReadValue(p);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (n->childCode == kSlider && (n->notifyId == kNotifyChange || n->notifyId == kNotifyRelease)) {
                // The notification carries the signed value in an unsigned word: 0xFFFFFFF8 is
                // read back as -8.
                const int32_t value = int32_t(uint32_t(n->wparam));
                // Values outside the range are dropped, as packing to four bits would turn 8 into
                // -8. A valid -8 is stored as bits 1000.
                if (value >= kScaleMin && value <= kScaleMax)
                    CrSetAppearance(p->c, CHAR_APPEARANCE_HEIGHT, uint32_t(value));
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
