// The stat line of the attribute and statistics windows (a name at one side,
// a framed value at the other) and two small one-purpose controls.
#include <algorithm>
#include <cstdlib>

#include "Base/Rtl/Assert.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

namespace {

// Lower limit for the value's width. Measuring and placing both apply it, so the space the line
// asks for matches the space the value takes.
constexpr float     ST_VALUE_MIN_WIDTH = 23;
constexpr float     ST_GAP             = 5;
constexpr ColorArgb ST_NAME_COLOUR     = 0xFFFFEAB8;
constexpr ColorArgb ST_VALUE_COLOUR    = 0xFFF0F0F0;

// The value's panel border sits 2 units lower into the line than the panel's own.
int32_t StValueBorderProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    // The default handling has to fill in the insets first, because the 2 is subtracted from its
    // result. Without a rectangle in lparam nothing is adjusted.
    const int32_t result = FrameDefProc(hdr, wparam, lparam);
    if (hdr->msgId == FRAME_MSG_GET_INSETS && lparam)
        reinterpret_cast<FrameRect*>(lparam)->bottom -= 2;
    return result;
}

// A zero id counts as a child of size 0 by 0, so callers can pass the result of a lookup
// unchecked.
FrameSize StMeasure(FrameId child, FrameSize available) {
    return child ? FrameMeasure(child, available) : FrameSize{0, 0};
}

}  // namespace

// Splits a signed number into a string id and a magnitude: 7 gives string 4 with 7, and -7 gives
// string 5 with 7. The negation is done in unsigned arithmetic because the lowest int32_t has no
// positive counterpart; it comes out as 2147483648.
void UiCtlStatNumberText(int32_t n, uint32_t* string, uint32_t* number) {
    *string = n < 0 ? 5 : 4;
    *number = n < 0 ? uint32_t(0) - uint32_t(n) : uint32_t(n);
}

// Messages that end in return 0 are fully answered here, while those that break still go on to
// FrameDefProc at the bottom.
int32_t UiCtlStatProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const FrameId name = FrameCreate(id, 0x80300, UI_CTL_STAT_CHILD_NAME, CtlTextProc, 0, nullptr);
            CtlTextSetColor(name, ST_NAME_COLOUR);
            FrameSetMouseFlags(name, 0, ~0u);
            const FrameId value = FrameCreate(id, 0xA4000, UI_CTL_STAT_CHILD_VALUE, CtlTextProc, 0, nullptr);
            CtlTextSetColor(value, ST_VALUE_COLOUR);
            FrameSendMsg90(value, 64);
            FrameSetMouseFlags(value, 0, ~0u);
            FrameSubclass(value, UiCtlPanelProc, 0);
            // Subclassed after the panel proc so that its FrameDefProc call picks up the panel's
            // insets before changing them.
            FrameSubclass(value, StValueBorderProc, 0);
            break;
        }
        case UI_CTL_STAT_MSG_NAME:
            ASSERTMSG(wparam, "codedName");
            CtlTextSetText(FrameGetChild(id, UI_CTL_STAT_CHILD_NAME), reinterpret_cast<const char16_t*>(wparam));
            return 0;
        case UI_CTL_STAT_MSG_TEXT:
            ASSERTMSG(wparam, "codedText");
            CtlTextSetText(FrameGetChild(id, UI_CTL_STAT_CHILD_VALUE), reinterpret_cast<const char16_t*>(wparam));
            return 0;
        // wparam carries a signed 32-bit number, cast back here so that negative values select the
        // other string.
        case UI_CTL_STAT_MSG_NUMBER: {
            uint32_t string = 0, number = 0;
            UiCtlStatNumberText(int32_t(wparam), &string, &number);
            CtlTextSetText(FrameGetChild(id, UI_CTL_STAT_CHILD_VALUE), TextEncodeStringParams(string, 1u, number, 0u));
            return 0;
        }
        case FRAME_MSG_GET_INSETS:
            ASSERTMSG(lparam, "clientBorder");
            *reinterpret_cast<FrameRect*>(lparam) = {0, 2, 0, 2};
            return 0;
        // Both children are placed against the full content rectangle, each through its own copy,
        // so one placement cannot disturb the other. The name is not narrowed by the value's
        // width.
        case FRAME_MSG_RECT_APPLY: {
            const auto&        a    = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            FrameRect          rect = {0, 0, a.contentWidth, a.contentHeight};
            FrameMarginsParams p{};
            if (const FrameId value = FrameGetChild(id, UI_CTL_STAT_CHILD_VALUE)) {
                FrameRect all = rect;
                const float w = std::max(ST_VALUE_MIN_WIDTH, StMeasure(value, {a.contentWidth, a.contentHeight}).width);
                p             = {FrameMarginsParams::INPUT_WIDTH_MIN, w, 0, 0, 0, 0, 0};
                FramePlaceInMargins(value, 0x8A, &all, &p);
            }
            // Cleared so that the value's minimum width does not carry over to the name.
            p = {};
            if (const FrameId name = FrameGetChild(id, UI_CTL_STAT_CHILD_NAME)) {
                FrameRect all = rect;
                FramePlaceInMargins(name, 0x86, &all, &p);
            }
            break;
        }
        // The default runs first and its size is then replaced. Widths add up and the taller child
        // sets the height: a 60 by 12 name and a 10 by 14 value give 60 + 5 + 23 = 88 wide and 14
        // high.
        case FRAME_MSG_MEASURE: {
            const int32_t r    = FrameDefProc(hdr, wparam, lparam);
            const auto&   m    = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            const FrameSize nm = StMeasure(FrameGetChild(id, UI_CTL_STAT_CHILD_NAME), {m.availWidth, m.availHeight});
            FrameSize vm = StMeasure(FrameGetChild(id, UI_CTL_STAT_CHILD_VALUE), {m.availWidth, m.availHeight});
            vm.width     = std::max(vm.width, ST_VALUE_MIN_WIDTH);
            if (m.result)
                *m.result = {nm.width + ST_GAP + vm.width, std::max(nm.height, vm.height)};
            return r;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlPlusBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            // The params hold pointers to the class settings. Style and flags are OR-ed in to keep
            // bits already set, while the base proc is replaced outright.
            auto* params = reinterpret_cast<FrameClassCreateParams*>(wparam);
            *params->style |= UI_CTL_BTN_STYLE_FACE;
            *params->baseProc = UiCtlBtnProc;
            *params->baseFlags |= UI_CTL_BTN_SMALL;
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_CREATE: {
            const int32_t r = FrameDefProc(hdr, wparam, lparam);
            // Set after the default creation has run. The 2 matches the literal's length including
            // its terminating zero.
            CtlTextBtnSetText(hdr->frameId, u"+", 2);
            return r;
        }
        case FRAME_MSG_MEASURE: {
            const int32_t r = FrameDefProc(hdr, wparam, lparam);
            const auto&   m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            // Widens the size the default handling has just stored, so it must come after that
            // call; 20 becomes 36.
            if (m.result)
                m.result->width += 16;
            return r;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlTextStyle3Proc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE)
        return UiCtlAnswerBase(hdr, wparam, lparam, CtlTextProc);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const int32_t r = FrameDefProc(hdr, wparam, lparam);
        // Applied once the default creation is done, so the style goes onto a text control that is
        // already set up.
        FrameSetTextStyle(hdr->frameId, 3);
        return r;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
