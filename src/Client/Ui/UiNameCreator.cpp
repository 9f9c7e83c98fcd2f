/*
 * Lets the player type a name under a chosen name mode and shows, rule by rule, whether it is
 * acceptable. The creator frame owns a mode list, an edit box, a message, an explanation and one
 * child frame for each rule line. A change of mode first rebuilds the rule lines and the
 * explanation; that change or an edit then validates the text, marks the offending characters,
 * sends each line its result and notifies the parent. The rule lines keep their own state, change
 * it only through messages and share one image list that lives as long as their frame class.
 */
#include "Client/Ui/UiNameCreator.h"

#include <algorithm>

#include "Base/Rtl/Assert.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Text/Text.h"
#include "Net/GameLib/GmName.h"

namespace {

// One past the last valid mode, so each test against NAME_MODES also rejects "no mode".
constexpr uint32_t NAME_MODE_NONE   = NAME_MODES;
constexpr uint32_t STRING_NONE      = 100298;
constexpr uint32_t STRING_LABEL     = 1165;
constexpr uint32_t STRING_MODE      = 1166;  // + mode
constexpr uint32_t STRING_VACANT    = 1171;
constexpr uint32_t STRING_FITS      = 1172;
constexpr uint32_t STRING_TOO_LONG  = 1173;
// Mode 1 therefore reads string 1175. Mode 0 has no explanation, and UpdateExplanation gives it
// string 1 in a hidden frame.
constexpr uint32_t STRING_EXPLAIN   = 1174;  // + mode, modes 1 to 4
constexpr uint32_t EDIT_STYLE_TAG   = 0x922300;
constexpr uint32_t EDIT_STYLE_NAME  = 0x92E300;
constexpr uint32_t DROP_MSG_SELECT  = 96;

// The rule flags in the order they are consumed, and the check that shows each.
struct RuleRow {
    uint32_t bits, check;
};
// The first row that matches a remaining flag is taken, so this order is also the order in which
// lines are created and shown; check 2 comes last despite its number. Its row joins two flags, so
// a single line stands for both rules.
constexpr RuleRow kRuleRows[] = {
    {NAME_RULE_FLAG_MAXIMUM_CHARS, 0}, {NAME_RULE_FLAG_MINIMUM_CHARS, 1},
    {NAME_RULE_FLAG_NATIVE_CHARS, 3},  {NAME_RULE_FLAG_TWO_WORDS, 4},
    {NAME_RULE_FLAG_NO_SPACES, 5},     {NAME_RULE_FLAG_NO_FOREIGN_CHARS | NAME_RULE_FLAG_NO_DIGITS, 2},
};

using Validator = void (*)(char16_t[], const char16_t[], unsigned, int, uint32_t*, unsigned*);
using LimitsFn  = void (*)(unsigned, unsigned*, unsigned*);
// The validator and the length limits of one creator type must come from the same family, or the
// numbers in the rule lines would disagree with the verdict.
struct CreatorType {
    Validator validate;
    LimitsFn  limits;
};
// Indexed directly by creator type, so the rows must stay in the order of the NAME_CREATOR values.
const CreatorType kTypes[NAME_CREATOR_TYPES] = {
    {GmNameValidate, GmNameGetLimits},
    {GmNameValidateLong, GmNameGetLongLimits},
    {GmNameValidateShort, GmNameGetShortLimits},
};

// The tag's rules do not depend on the mode; the other creator types share one rule set per mode.
uint32_t RulesOf(uint32_t creatorType, uint32_t nameMode) {
    return creatorType == NAME_CREATOR_TAG ? GmNameGetShortRules() : GmNameGetRules(nameMode);
}

const int* ModesOf(uint32_t creatorType, unsigned* count) {
    unsigned territory = GcApiGetHomeTerritory();
    // A territory beyond 6 is treated as territory 0 before it reaches the mode tables.
    if (territory > 6)
        territory = 0;
    return creatorType == NAME_CREATOR_TAG ? GmNameGetPreferredModes(territory, count)
                                           : GmNameGetModes(territory, count);
}

// ---- Rule lines -----------------------------------------------------------------------

HFrameImageList sm_imageList = nullptr;

// State of one rule line. It starts failed and without a mode, and stays so until the creator
// sends the mode and then the result.
struct RuleLine {
    FrameId  frameId     = 0;
    uint32_t creatorType = 0;
    uint32_t rulesCheck  = 0;
    uint32_t passed      = 0;
    uint32_t nameMode    = NAME_MODE_NONE;
};

// Rewrites both children from the line's state, so it must run after every change to that state
// and after the children exist.
void RuleLineRefresh(const RuleLine* line) {
    const FrameId  id  = line->frameId;
    const uint32_t str = UiNameCreatorRuleString(line->rulesCheck, line->creatorType, line->nameMode, line->passed);
    unsigned       cchMin = 0, cchMax = 0;
    if (line->nameMode < NAME_MODES)
        kTypes[line->creatorType].limits(line->nameMode, &cchMin, &cchMax);
    // Only the two length checks carry a number. With limits of 3 and 19, check 0 shows 19 and
    // check 1 shows 3. Zero selects the plain string without a parameter, which also covers a line
    // that has no mode yet.
    const uint32_t number = line->nameMode >= NAME_MODES ? 0 : line->rulesCheck == 0 ? cchMax
                          : line->rulesCheck == 1                                 ? cchMin
                                                                                  : 0;
    CtlTextSetText(FrameGetChild(id, 1), number ? TextEncodeStringParams(str, 1u, number, 0u) : TextEncodeString(str));
    CtlImageListSetImage(FrameGetChild(id, 0), sm_imageList,
                         int32_t(line->passed ? NAME_CREATOR_IMAGE_PASSED : NAME_CREATOR_IMAGE_FAILED));
}

// The image and the text side by side, the text taking the rest of the width.
FrameSize RuleLineLayout(FrameId id, float W, float H, bool apply) {
    const FrameId   image = FrameGetChild(id, 0), text = FrameGetChild(id, 1);
    const FrameSize is    = {32, 32};
    const float     gap   = FrameGetFontHeight(id) / 4;
    // The width left for the text is clamped at zero, since a narrow frame could otherwise give a
    // negative width.
    const FrameSize ts    = FrameMeasure(text, {std::max(0.0f, W - is.width - gap), H});
    const float     h     = std::max(is.height, ts.height);
    if (apply) {
        // Positions count up from the bottom edge, so the row hangs from H and both children are
        // centred in it. With H 40, row height 32 and text height 20, the image starts at 8 and
        // the text at 14, and both have their middle at 24.
        FrameSetRect(image, {0, H - (h + is.height) / 2}, is);
        FrameSetRect(text, {is.width + gap, H - (h + ts.height) / 2}, ts);
    }
    return {is.width + gap + ts.width, h};
}

// ---- The creator --------------------------------------------------------------------------

struct NameCreator {
    // State of one creator. The validity is the result of the last Validate call and is what the
    // validity message reports.
    FrameId  frameId     = 0;
    uint32_t creatorType = 0;
    uint32_t nameIsValid = 0;
};

FrameId Child(FrameId id, uint32_t code) {
    return FrameGetChild(id, code);
}

uint32_t SelectedMode(FrameId id) {
    const FrameId list = Child(id, NAME_CREATOR_CHILD_MODES);
    const int32_t sel  = CtlDropListGetSelection(list);
    // The mode is read from the item's data, not from its position, because the offered modes need
    // not start at 0 or be consecutive.
    return sel < 0 ? NAME_MODE_NONE : CtlDropListGetItemData(list, uint32_t(sel));
}

// Shows just the lines the selected mode needs. Lines made for earlier modes are hidden and kept
// for reuse, so switching back creates no new frames. A reused line still holds its old result,
// which is why callers run Validate afterwards.
void RebuildRuleLines(const NameCreator* obj) {
    const FrameId  id   = obj->frameId;
    const uint32_t mode = SelectedMode(id);
    ASSERTMSG(mode < NAME_MODES, "nameMode < NAME_MODES");
    for (uint32_t code = NAME_CREATOR_CHILD_RULES; code < CHILD_RULES_CHECK_TERM; ++code)
        if (FrameId line = Child(id, code))
            FrameShow(line, 0);
    uint32_t       checks[RULE_CHECKS], bits[RULE_CHECKS];
    const uint32_t count = UiNameCreatorRuleChecks(obj->creatorType, mode, checks, bits);
    for (uint32_t i = 0; i < count; ++i) {
        FrameId line = Child(id, NAME_CREATOR_CHILD_RULES + checks[i]);
        if (!line) {
            // This local is passed by address; the rule line copies both fields while it handles
            // its create message and keeps no pointer to it.
            const UiNameCreatorRuleCreate create{checks[i], obj->creatorType};
            line = FrameCreate(id, 0x300, NAME_CREATOR_CHILD_RULES + checks[i], UiNameCreatorRuleProc,
                               reinterpret_cast<uintptr_t>(&create), nullptr);
        } else {
            // Layout walks the children in sibling order, so a reused line has its place among
            // them set again here.
            FrameSetChildOrder(line, FRAME_ORDER_BEFORE, 0);
        }
        FrameShow(line, 1);
        FrameSendMsg(line, NAME_CREATOR_RULE_MSG_MODE, mode, 0);
    }
    FrameInvalidateLayout(id);
    FrameUpdateLayout(id);
}

void UpdateExplanation(const NameCreator* obj) {
    const FrameId  explain = Child(obj->frameId, NAME_CREATOR_CHILD_EXPLAIN);
    const uint32_t mode    = SelectedMode(obj->frameId);
    // The tag creator never shows an explanation, and the others show one only from mode 1
    // upwards.
    const bool     show    = obj->creatorType != NAME_CREATOR_TAG && mode >= 1 && mode < NAME_MODES;
    if (obj->creatorType != NAME_CREATOR_TAG)
        CtlTextSetText(explain, TextEncodeString(mode == 0 ? 1 : STRING_EXPLAIN + mode));
    // The layout is invalidated only when the visibility really changes.
    if (FrameIsShown(explain) != show) {
        FrameShow(explain, show);
        FrameInvalidateLayout(obj->frameId);
    }
}

// Runs the creator type's validator on the edit box text and spreads the outcome to the character
// marks, the message and the rule lines. The lines for the current mode must already exist, so
// RebuildRuleLines has to come first after a mode change.
uint32_t Validate(NameCreator* obj) {
    const FrameId  id   = obj->frameId;
    const FrameId  edit = Child(id, NAME_CREATOR_CHILD_EDIT);
    const uint32_t mode = SelectedMode(id);
    ASSERTMSG(mode < NAME_MODES, "nameMode < NAME_MODES");
    char16_t text[NAME_CREATOR_MAX_CHARS] = {};
    CtlEditGetText(edit, NAME_CREATOR_MAX_CHARS, text);
    char16_t out[NAME_CREATOR_MAX_CHARS] = {};
    uint32_t failed = 0;
    unsigned vacant = 0;
    kTypes[obj->creatorType].validate(out, text, NAME_CREATOR_MAX_CHARS, int(mode), &failed, &vacant);

    // A typed character is marked where the validator's output holds '#', and from the point where
    // that output ends. For the text "Ab1c" and the output "Ab#", the marks are 0, 0, 1, 1. The
    // flag stays set once the output has ended, so nothing behind its terminator is read as a
    // result.
    uint32_t    marks[NAME_CREATOR_MAX_CHARS];
    uint32_t    count = 0;
    bool        ended = false;
    for (; text[count]; ++count) {
        ended        = ended || !out[count];
        marks[count] = ended || out[count] == u'#';
    }
    CtlEditSetCharIndexList(edit, count, marks);

    // Too long takes precedence over the vacant count. The last text speaks of length alone and
    // can appear while another rule still fails.
    const FrameId message = Child(id, NAME_CREATOR_CHILD_MESSAGE);
    if (failed & NAME_RULE_FLAG_MAXIMUM_CHARS)
        CtlTextMlSetText(message, TextEncodeString(STRING_TOO_LONG));
    else if (vacant)
        CtlTextMlSetText(message, TextEncodeStringParams(STRING_VACANT, 1u, uint32_t(vacant), 0u));
    else
        CtlTextMlSetText(message, TextEncodeString(STRING_FITS));

    // The same call as in RebuildRuleLines gives the same checks, so each message finds its line.
    // A row with two flags passes only when neither of them failed.
    uint32_t       checks[RULE_CHECKS], bits[RULE_CHECKS];
    const uint32_t rows = UiNameCreatorRuleChecks(obj->creatorType, mode, checks, bits);
    for (uint32_t i = 0; i < rows; ++i)
        FrameSendMsg(Child(id, NAME_CREATOR_CHILD_RULES + checks[i]), NAME_CREATOR_RULE_MSG_PASSED,
                     !(failed & bits[i]), 0);
    obj->nameIsValid = failed == 0;
    return obj->nameIsValid;
}

// Children one under another from the top: label and mode list, the edit box
// (250 wide), the message, the explanation, then each visible rule line.
FrameSize Layout(FrameId id, float W, float H, bool apply) {
    const float L        = FrameGetFontHeight(id);
    FrameRect   margins  = {0, 0, W, H};
    FrameSize   occupied = {0, 0};
    // One routine serves measuring and placing, so the two cannot drift apart. The margins shrink
    // in both cases, while the occupied size returned is of use only when measuring.
    const uint32_t flags = FRAME_MARGIN_LEFT | FRAME_MARGIN_TOP | FRAME_MARGIN_CONSUME_V;
    auto place = [&](FrameId child, FrameMarginsParams params) {
        if (apply)
            FramePlaceInMargins(child, flags, &margins, &params);
        else
            FrameMeasureInMargins(child, flags, &margins, &occupied, &params);
    };
    auto gap = [&](float amount) {
        if (apply)
            FrameShrinkMargins(amount, FRAME_MARGIN_TOP, &margins);
        else
            FrameShrinkMarginsMeasure(amount, FRAME_MARGIN_TOP, &margins, &occupied);
    };
    const FrameId label = Child(id, NAME_CREATOR_CHILD_LABEL), modes = Child(id, NAME_CREATOR_CHILD_MODES);
    // The label and the list share a row that is placed by hand and centred on the taller one.
    // With L 16, a label of 60 by 18 and a list of 150 by 24, the row is 218 wide and takes 28
    // from the top margin. When the label is hidden, the row takes no space.
    if (FrameIsShown(label)) {
        const FrameSize ls = FrameMeasure(label, {W, H}), ms = FrameMeasure(modes, {W, H});
        const float     h  = std::max(ls.height, ms.height);
        if (apply) {
            FrameSetRect(label, {0, margins.top - (h + ls.height) / 2}, ls);
            FrameSetRect(modes, {ls.width + L / 2, margins.top - (h + ms.height) / 2}, ms);
        }
        occupied.width = std::max(occupied.width, ls.width + L / 2 + ms.width);
        gap(h + 0.25f * L);
    }
    place(Child(id, NAME_CREATOR_CHILD_EDIT), {FrameMarginsParams::INPUT_WIDTH_FIXED, 250, 0, 0, 0, 0, 0});
    gap(0.5f * L);
    place(Child(id, NAME_CREATOR_CHILD_MESSAGE), {});
    const FrameId explain = Child(id, NAME_CREATOR_CHILD_EXPLAIN);
    if (FrameIsShown(explain)) {
        gap(L);
        place(explain, {});
    }
    for (FrameId c = FrameGetRelative(id, FRAME_REL_FIRST_CHILD, 0); c; c = FrameGetRelative(id, FRAME_REL_NEXT_CHILD, c)) {
        const uint32_t code = FrameGetCode(c);
        // The code range filters out the children already placed above, and hidden lines from
        // other modes take no space.
        if (code < NAME_CREATOR_CHILD_RULES || code >= CHILD_RULES_CHECK_TERM || !FrameIsShown(c))
            continue;
        gap(0.5f * L);
        place(c, {});
    }
    return occupied;
}

// Builds the children first, then fills and selects the mode list, because the three refresh calls
// at the end read the selected mode and write to the children.
void Create(const FrameMsgHdr* hdr, uint32_t creatorType) {
    const FrameId id  = hdr->frameId;
    NameCreator*  obj = CtlInstanceCreate<NameCreator>(hdr);
    obj->frameId      = id;
    obj->creatorType  = creatorType;
    ASSERTMSG(obj->creatorType < NAME_CREATOR_TYPES, "m_creatorType < NAME_CREATOR_TYPES");
    const FrameId modes = FrameCreate(id, 0x300, NAME_CREATOR_CHILD_MODES, UiCtlDropListProc, 0, nullptr);
    FrameCreate(id, creatorType == NAME_CREATOR_TAG ? EDIT_STYLE_TAG : EDIT_STYLE_NAME, NAME_CREATOR_CHILD_EDIT,
                UiCtlEditProc, 0, nullptr);
    FrameCreate(id, 0x300, NAME_CREATOR_CHILD_EXPLAIN, CtlTextProc, 0, nullptr);
    const FrameId label = FrameCreate(id, 0x300, NAME_CREATOR_CHILD_LABEL, CtlTextProc,
                                      reinterpret_cast<uintptr_t>(TextEncodeString(STRING_LABEL)), nullptr);
    FrameCreate(id, 0x300, NAME_CREATOR_CHILD_MESSAGE, CtlTextMlProc, 0, nullptr);

    unsigned   count = 0;
    const int* offered = ModesOf(creatorType, &count);
    ASSERTMSG(offered, "nameModes");
    ASSERTMSG(count, "nameModeCount");
    for (unsigned i = 0; i < count; ++i) {
        // The mode goes along as item data. If modes 3 and 1 are offered, item 0 shows string 1169
        // and carries 3.
        const bool known = offered[i] >= 0 && offered[i] < NAME_MODES;
        ASSERTMSG(known, "TEXTSTRS != nameModeTextStr");
        CtlDropListAddItem(modes, TextEncodeString(known ? STRING_MODE + uint32_t(offered[i]) : STRING_NONE),
                           uint32_t(offered[i]));
    }
    // Selects the first offered mode; without a selection RebuildRuleLines and Validate would
    // assert.
    FrameSendMsg(modes, DROP_MSG_SELECT, 0, 0);
    // A single mode leaves nothing to choose, so the list is hidden but still holds the selection
    // that SelectedMode reads.
    if (count == 1) {
        FrameShow(modes, 0);
        FrameShow(label, 0);
    }
    // Validate comes last because it sends results to the lines created here.
    RebuildRuleLines(obj);
    UpdateExplanation(obj);
    Validate(obj);
}

}  // namespace

// Breaks the mode's rule flags into checks in table order and returns how many there are. Maximum,
// minimum and no digits give the checks 0, 1 and 2; the bits returned for check 2 cover foreign
// characters too, even if only digits are ruled out.
uint32_t UiNameCreatorRuleChecks(uint32_t creatorType, uint32_t nameMode, uint32_t checks[RULE_CHECKS],
                                 uint32_t bits[RULE_CHECKS]) {
    uint32_t remaining = RulesOf(creatorType, nameMode), count = 0;
    while (remaining) {
        const RuleRow* row = std::find_if(std::begin(kRuleRows), std::end(kRuleRows),
                                          [&](const RuleRow& r) { return r.bits & remaining; });
        // A flag without a row could never be cleared from the remainder, so it is asserted on
        // here.
        ASSERTMSG(row != std::end(kRuleRows), "rulesCheck < RULE_CHECKS");
        ASSERTMSG(count < RULE_CHECKS, "consumedNameRuleFlags");
        checks[count] = row->check;
        bits[count]   = row->bits;
        ++count;
        // Clearing the whole row at once keeps a two-flag row from being listed twice, and
        // guarantees that the loop ends.
        remaining &= ~row->bits;
    }
    return count;
}

// Each rule text is a pair: the failed wording, then the passed wording one id higher. Check 2 in
// mode 3 gives 1193 + 6 = 1199 when failed and 1200 when passed.
uint32_t UiNameCreatorRuleString(uint32_t rulesCheck, uint32_t creatorType, uint32_t nameMode, bool passed) {
    if (nameMode >= NAME_MODES)
        return 3;
    uint32_t failed = 0;
    switch (rulesCheck) {
        case 0: failed = 1179; break;
        case 1: failed = 1181; break;
        case 2:
            // Modes 0 to 3 take the ids 1193, 1195, 1197 and 1199 for a failure; from mode 4 on,
            // the creator type decides.
            failed = nameMode < 4 ? 1193 + 2 * nameMode : creatorType == NAME_CREATOR_TAG ? 1203 : 1201;
            break;
        case 3: {
            const uint32_t m_nameMode = nameMode;
            // Mode 2 has no text for the native character check, so its rules must not include
            // that flag.
            switch (m_nameMode) {
                case 0: failed = 18430; break;
                case 1: failed = 1185; break;
                case 3: failed = 1187; break;
                case 4: failed = 1189; break;
                default: NO_VALID_CASE(m_nameMode);
            }
            break;
        }
        case 4: failed = 1191; break;
        case 5: failed = 1205; break;
        default: ASSERTMSG(false, "m_rulesCheck < RULE_CHECKS");
    }
    return failed + (passed ? 1 : 0);
}

int32_t UiNameCreatorRuleProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    int32_t result = 0;
    // The class messages are handled before CtlClassMsg, because a message which that call takes
    // returns straight away.
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT: {
            ASSERTMSG(!sm_imageList, "!sm_imageList");
            char16_t name[FILE_ID_MAX_PATH];
            FileIdToName(NAME_CREATOR_ART_RULES, name);
            // The 64 by 64 art holds four 32 by 32 images, two across and two down.
            sm_imageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 7, 0, {32, 32}, {64, 64}, name, 4);
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_CLASS_TERM:
            ASSERTMSG(sm_imageList, "sm_imageList");
            FrameImageListDestroy(sm_imageList);
            // Reset so that the assertion at the next class initialisation holds.
            sm_imageList = nullptr;
            return FrameDefProc(hdr, wparam, lparam);
    }
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* create = reinterpret_cast<const UiNameCreatorRuleCreate*>(CtlCreateParam(wparam));
            ASSERTMSG(create, "msg.createParam");
            RuleLine* line    = CtlInstanceCreate<RuleLine>(hdr);
            line->frameId     = id;
            line->rulesCheck  = create->rulesCheck;
            line->creatorType = create->creatorType;
            ASSERTMSG(line->creatorType < NAME_CREATOR_TYPES, "m_creatorType < NAME_CREATOR_TYPES");
            ASSERTMSG(line->rulesCheck < RULE_CHECKS, "m_rulesCheck < RULE_CHECKS");
            // The child codes 0 for the image and 1 for the text are the ones the refresh and the
            // layout look up, and both children must exist before the refresh below.
            FrameCreate(id, 0x300, 0, CtlImageListProc, 0, nullptr);
            FrameCreate(id, 0x20300, 1, CtlTextProc, 0, nullptr);
            RuleLineRefresh(line);
            break;
        }
        case FRAME_MSG_DESTROY: CtlInstanceDestroy<RuleLine>(hdr); break;
        case NAME_CREATOR_RULE_MSG_MODE: {
            // NAME_MODES itself is accepted and puts the line back to having no mode.
            ASSERTMSG(wparam <= NAME_MODES, "nameMode <= NAME_MODES");
            RuleLine* line = CtlInstanceGet<RuleLine>(hdr);
            line->nameMode = uint32_t(wparam);
            RuleLineRefresh(line);
            return 0;
        }
        case NAME_CREATOR_RULE_MSG_PASSED: {
            RuleLine* line = CtlInstanceGet<RuleLine>(hdr);
            line->passed   = wparam != 0;
            RuleLineRefresh(line);
            return 0;
        }
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            RuleLineLayout(id, a.contentWidth, a.contentHeight, true);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = RuleLineLayout(id, m.availWidth, m.availHeight, false);
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiNameCreatorProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    int32_t result = 0;
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: Create(hdr, uint32_t(CtlCreateParam(wparam))); break;
        case FRAME_MSG_DESTROY: CtlInstanceDestroy<NameCreator>(hdr); break;
        case FRAME_MSG_ENABLE:
            // Enabling is passed on to each direct child, including rule lines that are hidden at
            // the moment.
            for (FrameId c = FrameGetRelative(id, FRAME_REL_FIRST_CHILD, 0); c;
                 c = FrameGetRelative(id, FRAME_REL_NEXT_CHILD, c))
                FrameEnable(c, uint32_t(wparam));
            break;
        case FRAME_MSG_KEY_FOCUS:
            // The creator takes no typing itself, so focus given to it moves on to the edit box.
            if (wparam)
                FrameSetKeyFocus(Child(id, NAME_CREATOR_CHILD_EDIT));
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto*  n   = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            NameCreator* obj = CtlInstanceGet<NameCreator>(hdr);
            // Only notification 7 from a direct child counts; everything else goes to the default
            // procedure.
            if (n->notifyId != 7 || FrameGetParent(n->childId) != id)
                break;
            // A mode change needs new lines before the validation below, while an edit goes
            // straight to it.
            if (n->childCode == NAME_CREATOR_CHILD_MODES) {
                RebuildRuleLines(obj);
                UpdateExplanation(obj);
            } else if (n->childCode != NAME_CREATOR_CHILD_EDIT) {
                break;
            }
            Validate(obj);
            // Sent after Validate, so a parent that asks for the validity in response gets the new
            // result.
            FrameNotifyParent(id, 7, 0, 0);
            return 0;
        }
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            Layout(id, a.contentWidth, a.contentHeight, true);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = Layout(id, m.availWidth, m.availHeight, false);
            return 0;
        }
        case NAME_CREATOR_MSG_GET_NAME:
            ASSERTMSG(lparam, "dest");
            // wparam is the size of the caller's buffer and lparam its address.
            CtlEditGetText(Child(id, NAME_CREATOR_CHILD_EDIT), uint32_t(wparam), reinterpret_cast<char16_t*>(lparam));
            return 0;
        case NAME_CREATOR_MSG_GET_LENGTH:
            ASSERTMSG(lparam, "textLen");
            *reinterpret_cast<uint32_t*>(lparam) = CtlEditGetTextLength(Child(id, NAME_CREATOR_CHILD_EDIT));
            return 0;
        case NAME_CREATOR_MSG_IS_VALID:
            // Answers with the stored result and does not validate again.
            ASSERTMSG(lparam, "nameIsValid");
            *reinterpret_cast<uint32_t*>(lparam) = CtlInstanceGet<NameCreator>(hdr)->nameIsValid;
            return 0;
        // Returns 1 if the edit box had the key focus and gave it up, and 0 if there was nothing
        // to drop.
        case NAME_CREATOR_MSG_DROP_FOCUS: {
            const FrameId edit = Child(id, NAME_CREATOR_CHILD_EDIT);
            if (!FrameHasKeyFocus(edit))
                return 0;
            FrameSetKeyFocus(0);
            return 1;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}
