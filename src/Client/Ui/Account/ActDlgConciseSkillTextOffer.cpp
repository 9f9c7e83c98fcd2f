/*
 * Asks whether skill descriptions should be concise or full and stores the answer in two
 * preference flags. The texts show the same skill in both wordings, each with its own button. A
 * click writes the flags, notifies the parent and then destroys the frame, in that order.
 * Measuring and layout walk the same table of children, so the height asked for is the height used
 * as long as the width granted is the width measured.
 */
#include "Client/Ui/Account/ActDlgConciseSkillTextOffer.h"

#include <algorithm>

#include "Base/Rtl/Assert.h"
#include "Client/Const/ConstSkill.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Game/GmApi.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t CONCISE_STR_CONCISE  = 81865;
constexpr uint32_t CONCISE_STR_FULL     = 81866;
constexpr uint32_t CONCISE_STR_QUESTION = 81867;
constexpr uint32_t CONCISE_STR_EXAMPLE_CONCISE = 81868;
constexpr uint32_t CONCISE_STR_EXAMPLE_FULL    = 81869;
// Offered as the available width when a button is measured, so that its label reports its natural
// width and is not held to the dialog's.
constexpr float    CONCISE_UNBOUNDED    = 100000.0f;

struct ConciseObj {
    FrameId frame = 0;
};

// Builds one example line from the skill's name and its range text, inserted as two coded
// parameters; the closing 0u ends the parameter list. A skill that is not found falls back to
// string 0 for its name.
const char16_t* ConciseExample(uint32_t stringId, bool concise) {
    const SkillData* skill = ConstSkillGet(ACT_CONCISE_SKILL);
    const char16_t*  name  = TextEncodeString(skill ? skill->name : 0);
    return TextEncodeStringParams(stringId, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED1 + 1,
                                  GmApiGetSkillRangeText(ACT_CONCISE_SKILL, concise), 0u);
}

void ConciseCreate(FrameId id) {
    FrameCreate(id, 0x40300, ACT_CONCISE_BTN_CONCISE, UiCtlBtnProc, uintptr_t(TextEncodeString(CONCISE_STR_CONCISE)),
                nullptr);
    FrameCreate(id, 0x40300, ACT_CONCISE_BTN_FULL, UiCtlBtnProc, uintptr_t(TextEncodeString(CONCISE_STR_FULL)),
                nullptr);
    FrameCreate(id, 0x300, ACT_CONCISE_TXT_QUESTION, CtlTextMlProc, 0, nullptr);
    CtlTextMlSetText(FrameGetChild(id, ACT_CONCISE_TXT_QUESTION), TextEncodeString(CONCISE_STR_QUESTION));
    FrameCreate(id, 0x300, ACT_CONCISE_TXT_CONCISE, CtlTextMlProc, 0, nullptr);
    CtlTextMlSetText(FrameGetChild(id, ACT_CONCISE_TXT_CONCISE), ConciseExample(CONCISE_STR_EXAMPLE_CONCISE, true));
    FrameCreate(id, 0x300, ACT_CONCISE_TXT_FULL, CtlTextMlProc, 0, nullptr);
    CtlTextMlSetText(FrameGetChild(id, ACT_CONCISE_TXT_FULL), ConciseExample(CONCISE_STR_EXAMPLE_FULL, false));
}

// Either answer ends the offer for good.
void ConciseAnswer(FrameId id, bool concise) {
    // Both flags are written before the parent is told, so a parent that reads them in its handler
    // already sees the new answer.
    PrefSetFlag(ACT_CONCISE_PREF_CONCISE, concise ? 1 : 0);
    PrefSetFlag(ACT_CONCISE_PREF_PENDING, 0);
    FrameNotifyParent(id, concise ? ACT_CONCISE_NOTIFY_CONCISE : ACT_CONCISE_NOTIFY_FULL, 0, 0);
    // The parent may have destroyed the dialog while handling the notification, so the frame is
    // checked before it is destroyed here.
    if (FrameIsValid(id))
        FrameDestroy(id);
}

// Top to bottom: the question, the full example and its button, then the
// concise example and its button.
constexpr uint32_t kConciseOrder[] = {ACT_CONCISE_TXT_QUESTION, ACT_CONCISE_TXT_FULL, ACT_CONCISE_BTN_FULL,
                                      ACT_CONCISE_TXT_CONCISE, ACT_CONCISE_BTN_CONCISE};
// Runs parallel to kConciseOrder, entry for entry. The gaps add up to 6, the same 6 font heights
// that ConciseMeasure reserves, so a change here needs one there.
constexpr float kConciseGapAfter[] = {2, 1, 2, 1, 0};  // font heights

// Works down from the top edge while positions are anchored at the bottom. With a height of 400, a
// font height of 10 and a question 40 high, the question sits at 360 and the next child's top edge
// is at 340.
void ConciseLayout(FrameId id, float width, float height) {
    const float f = FrameGetFontHeight(id);
    float       y = height;
    for (uint32_t i = 0; i < std::size(kConciseOrder); ++i) {
        const FrameId   child  = FrameGetChild(id, kConciseOrder[i]);
        // Relies on the two button codes, 0 and 1, being lower than the codes of the texts.
        const bool      button = kConciseOrder[i] <= ACT_CONCISE_BTN_FULL;
        const FrameSize s      = FrameMeasure(child, {width, 0});
        // Buttons keep their measured width, capped at the dialog's, and are centred: 120 wide in
        // 400 starts at 140. Texts take the full width.
        const float     w      = button ? std::min(s.width, width) : width;
        y -= s.height;
        FrameSetAnchoredRect(child, {button ? (width - w) * 0.5f : 0.0f, y}, {w, s.height},
                             FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        y -= kConciseGapAfter[i] * f;
    }
}

// Width is settled before height, because wrapped text changes its height with the width. Buttons
// of 150 and 460 raise the minimum of 400 to 460; if a text then reports 500, all heights are
// measured at 500.
FrameSize ConciseMeasure(FrameId id) {
    float width = ACT_CONCISE_MIN_WIDTH;
    for (uint32_t code : {ACT_CONCISE_BTN_CONCISE, ACT_CONCISE_BTN_FULL})
        width = std::max(width, FrameMeasure(FrameGetChild(id, code), {CONCISE_UNBOUNDED, 0}).width);
    float texts = width;
    for (uint32_t code : {ACT_CONCISE_TXT_QUESTION, ACT_CONCISE_TXT_CONCISE, ACT_CONCISE_TXT_FULL})
        texts = std::max(texts, FrameMeasure(FrameGetChild(id, code), {width, 0}).width);
    float height = 6 * FrameGetFontHeight(id);
    for (uint32_t code : kConciseOrder)
        height += FrameMeasure(FrameGetChild(id, code), {texts, 0}).height;
    return {texts, height};
}

}  // namespace

// The first switch handles creation, when there may be no instance yet; the second is reached only
// with one.
int32_t ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto* params = reinterpret_cast<FrameClassCreateParams*>(wparam);
            *params->style |= 0x30;
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            CtlInstanceCreate<ConciseObj>(hdr)->frame = id;
            ConciseCreate(id);
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_CREATED:
            FrameSubclass(id, UiCtlDlgProc, 0);
            break;
        default:
            break;
    }
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, wparam, lparam);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<ConciseObj>(hdr);
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK &&
                (n.childCode == ACT_CONCISE_BTN_CONCISE || n.childCode == ACT_CONCISE_BTN_FULL)) {
                ConciseAnswer(id, n.childCode == ACT_CONCISE_BTN_CONCISE);
                // ConciseAnswer may have destroyed the frame, so the message is not passed on to
                // the default handling.
                return 0;
            }
            break;
        }
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            ConciseLayout(id, a.contentWidth, a.contentHeight);
            break;
        }
        case FRAME_MSG_MEASURE: {
            // The default handling goes first, as its result is replaced by the dialog's own
            // measure.
            const int32_t r = FrameDefProc(hdr, wparam, lparam);
            *reinterpret_cast<const FrameMsgMeasure*>(wparam)->result = ConciseMeasure(id);
            return r;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
