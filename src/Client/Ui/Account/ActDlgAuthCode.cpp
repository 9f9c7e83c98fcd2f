/*
 * Collects a sign-in code, passes it to the network client with the remember choice, and tells the
 * parent when the dialog is finished. The parent gets the same notice whether the player cancels
 * or a login record arrives, so the notice alone does not say which happened. The create parameter
 * only selects the prompt. Rows are placed when the frame gets its rectangle, and again when a
 * text reports late that its size is known.
 */
#include "Client/Ui/Account/ActDlgAuthCode.h"

#include <algorithm>

#include "Base/Rtl/Url.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Ui/Account/ActPosted.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/UiRoot.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t AUTH_STR_PROMPT     = 88922;
constexpr uint32_t AUTH_STR_PROMPT_APP = 99707;
constexpr uint32_t AUTH_STR_HELP       = 100278;
constexpr uint32_t AUTH_STR_LABEL      = 100276;
constexpr uint32_t AUTH_STR_REMEMBER   = 100277;
constexpr uint32_t AUTH_STR_LOGIN      = 173;
constexpr uint32_t AUTH_STR_CANCEL     = 24;
constexpr uint32_t AUTH_URL_SUPPORT    = 10;
// Size of both the narrow and the wide address buffer in AuthHelpText.
constexpr uint32_t AUTH_URL_BYTES      = 256;
constexpr float    AUTH_WIDTH          = 400.0f;
constexpr float    AUTH_HEIGHT         = 200.0f;

// Replies that end the sign-in before the server is reached keep the cancel
// button as it is.
bool AuthEndsAtOnce(uint32_t error) {
    return error == 42 || error == 49 || error == 241 || error == 244;
}

const char16_t* AuthHelpText() {
    char url[AUTH_URL_BYTES] = {};
    UrlGet(AUTH_URL_SUPPORT, sizeof(url), url);
    char16_t wide[AUTH_URL_BYTES] = {};
    // The address is plain ASCII; anything else is dropped rather than misread.
    uint32_t n = 0;
    // Stops at 255 characters, so the last element of the zeroed buffer stays as the terminator.
    // The index n moves only for kept characters, which leaves no gaps where others were dropped.
    for (const char* c = url; *c && n + 1 < AUTH_URL_BYTES; ++c)
        if (static_cast<unsigned char>(*c) < 0x80)
            wide[n++] = char16_t(*c);
    return TextEncodeStringParams(AUTH_STR_HELP, 7u, wide, 0u);
}

// The cancel button must stay the last child created: the notify handler takes its presence as the
// sign that the dialog is fully built and may be laid out again.
void AuthCreate(FrameId id, uint32_t kind) {
    FrameSetSize(id, {AUTH_WIDTH, AUTH_HEIGHT});
    FrameCreate(id, 0, ACT_AUTH_CODE_TXT_PROMPT, CtlTextMlProc, 0, nullptr);
    CtlTextMlSetText(FrameGetChild(id, ACT_AUTH_CODE_TXT_PROMPT),
                     TextEncodeString(kind == ACT_AUTH_CODE_KIND_APP ? AUTH_STR_PROMPT_APP : AUTH_STR_PROMPT));
    FrameCreate(id, 0, ACT_AUTH_CODE_TXT_HELP, CtlTextMlProc, 0, nullptr);
    CtlTextMlSetText(FrameGetChild(id, ACT_AUTH_CODE_TXT_HELP), AuthHelpText());
    FrameCreate(id, 0, ACT_AUTH_CODE_TXT_LABEL, CtlTextProc, uintptr_t(TextEncodeString(AUTH_STR_LABEL)), nullptr);
    const FrameId edit = FrameCreate(id, 0xc00100, ACT_AUTH_CODE_EDIT, UiCtlEditProc, 0, nullptr);
    // The edit counts its terminator.
    CtlEditSetMaxChars(edit, ACT_AUTH_CODE_CHARS + 1);
    const FrameId remember = FrameCreate(id, CTL_BTN_STYLE_CHECK, ACT_AUTH_CODE_BTN_REMEMBER, UiCtlBtnProc,
                                         uintptr_t(TextEncodeString(AUTH_STR_REMEMBER)), nullptr);
    CtlBtnSetChecked(remember, 1);
    FrameCreate(id, 0x44100, ACT_AUTH_CODE_BTN_LOGIN, UiCtlBtnProc, uintptr_t(TextEncodeString(AUTH_STR_LOGIN)),
                nullptr);
    FrameCreate(id, 0x42100, ACT_AUTH_CODE_BTN_CANCEL, UiCtlBtnProc, uintptr_t(TextEncodeString(AUTH_STR_CANCEL)),
                nullptr);
    // Registered from the start, not on submit, so a login record that arrives before a code is
    // sent also finishes the dialog.
    FrameRegisterMsg(id, FRAME_MSG_POSTED);
    FrameSetKeyFocus(edit);
}

void AuthSubmit(FrameId id) {
    // Disabled before the code is read and sent, so a second click cannot submit it twice.
    FrameEnable(FrameGetChild(id, ACT_AUTH_CODE_BTN_LOGIN), 0);
    char16_t code[ACT_AUTH_CODE_READ + 1] = {};
    CtlEditGetText(FrameGetChild(id, ACT_AUTH_CODE_EDIT), ACT_AUTH_CODE_READ + 1, code);
    const bool remember = CtlBtnIsChecked(FrameGetChild(id, ACT_AUTH_CODE_BTN_REMEMBER)) != 0;
    GcApiSubmitAuthCode(code, remember);
}

// The buttons along the bottom, the field's row (label, field, remember)
// above them, and the prompt and help from the top in what is left: at the
// dialog's 400 x 200 a column of all five rows ran into the buttons.
void AuthLayout(FrameId id, float width, float height) {
    // All spacing follows the font height. With a height of 12, a line is 18, the margin m is 6,
    // and a content width of 400 leaves inner at 388.
    const float f     = FrameGetFontHeight(id);
    const float line  = f * 1.5f;
    const float m     = f * 0.5f;
    const float inner = std::max(width - 2 * m, 0.0f);
    // Coordinates start at the bottom left and y grows upward. Negative sizes become 0, so a
    // dialog too small for its rows gives empty rectangles, not inverted ones.
    auto place = [id](uint32_t code, float x, float y, float w, float h) {
        FrameSetAnchoredRect(FrameGetChild(id, code), {x, y}, {std::max(w, 0.0f), std::max(h, 0.0f)},
                             FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    };
    const float bw = 120, bh = line + 4;
    // The two buttons sit either side of the centre with a gap of 2 * m. At width 400 and m 6 they
    // start at 74 and 206.
    place(ACT_AUTH_CODE_BTN_LOGIN, width * 0.5f - bw - m, m, bw, bh);
    place(ACT_AUTH_CODE_BTN_CANCEL, width * 0.5f + m, m, bw, bh);

    const float rowY = m + bh + m, rowH = line + 8;
    // A long label is held to a quarter of the inner width, 97 of 388, to leave room for the field
    // and the check box.
    const float label = std::min(FrameMeasure(FrameGetChild(id, ACT_AUTH_CODE_TXT_LABEL), {inner, 0}).width, inner / 4);
    const float fieldX = m + label + m, fieldW = 120;
    place(ACT_AUTH_CODE_TXT_LABEL, m, rowY + (rowH - line) / 2, label, line);
    place(ACT_AUTH_CODE_EDIT, fieldX, rowY, fieldW, rowH);
    // The check box takes what remains up to the right margin: with the label at 97 it starts at
    // 235 and is 159 wide.
    place(ACT_AUTH_CODE_BTN_REMEMBER, fieldX + fieldW + m, rowY, width - m - (fieldX + fieldW + m), rowH);

    // The lowest y the texts may reach. With font height 12 the buttons are 22 high, the row
    // starts at 34 and is 26 high, so floor is 66; at height 200 top starts at 194, leaving 128.
    const float floor = rowY + rowH + m;
    float       top   = height - m;
    for (uint32_t code : {ACT_AUTH_CODE_TXT_PROMPT, ACT_AUTH_CODE_TXT_HELP}) {
        // The prompt is served first and the help gets the rest. A prompt measuring 40 lands at y
        // 154 and moves top to 148, so the help may take up to 82; with no room left its height is
        // 0.
        const float h = std::min(FrameMeasure(FrameGetChild(id, code), {inner, 0}).height, std::max(top - floor, 0.0f));
        place(code, m, top - h, inner, h);
        top -= h + m;
    }
}

}  // namespace

int32_t ActDlgAuthCodeProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // Any kind other than ACT_AUTH_CODE_KIND_APP gets the general prompt.
            AuthCreate(id, uint32_t(CtlCreateParam(wparam)));
            break;
        case FRAME_MSG_DESTROY:
            FrameUnregisterMsg(id, FRAME_MSG_POSTED);
            break;
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            AuthLayout(id, a.contentWidth, a.contentHeight);
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (n.childCode == ACT_AUTH_CODE_BTN_LOGIN && n.notifyId == CTL_BTN_NOTIFY_CLICK) {
                AuthSubmit(id);
            } else if (n.childCode == ACT_AUTH_CODE_BTN_CANCEL && n.notifyId == CTL_BTN_NOTIFY_CLICK) {
                // Disabled before the parent is told, so the cancel cannot be repeated. The
                // handler then returns without touching the frame again or running the default
                // procedure.
                FrameEnable(n.childId, 0);
                FrameNotifyParent(id, ACT_AUTH_CODE_NOTIFY_DONE, 0, 0);
                return 0;
            } else if (n.childCode == ACT_AUTH_CODE_TXT_HELP && n.notifyId == 8 && n.wparam == 1) {
                // Opens the same address entry that AuthHelpText put into the text.
                UiLaunchUrl(AUTH_URL_SUPPORT);
            } else if ((n.childCode == ACT_AUTH_CODE_TXT_PROMPT || n.childCode == ACT_AUTH_CODE_TXT_HELP) &&
                       n.notifyId == 10 && FrameGetChild(id, ACT_AUTH_CODE_BTN_CANCEL)) {
                // A text decoded after the rows were placed measured nothing
                // then: the rows are placed again by its size (a text decoded
                // while the dialog is made, before its last child, waits for
                // the first placing).
                const FrameRect inside = FrameGetContentRect(id);
                // Height is top minus bottom because y grows upward.
                AuthLayout(id, inside.right - inside.left, inside.top - inside.bottom);
            }
            break;
        }
        case FRAME_MSG_POSTED: {
            const auto& posted = *reinterpret_cast<const FrameMsgPosted*>(wparam);
            if (posted.code != GC_RECORD_LOGIN)
                break;
            const uint32_t error = ActPostedBody<GcLoginRecord>(posted).error;
            // For other results, success included, cancelling is no longer offered once the answer
            // is in.
            if (!AuthEndsAtOnce(error))
                FrameEnable(FrameGetChild(id, ACT_AUTH_CODE_BTN_CANCEL), 0);
            // The error is not passed on; the parent learns only that this dialog is done.
            FrameNotifyParent(id, ACT_AUTH_CODE_NOTIFY_DONE, 0, 0);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
