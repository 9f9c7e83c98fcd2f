/*
 * Runs a dialog that asks for three cells of a printed card. ActMatrixCardProc takes an
 * ActMatrixCardChallenge at creation, builds a grid of 100 cell frames and marks the headers and
 * the asked cells in it by message; a cell keeps just its type and picks its fill from it. Keypad
 * clicks climb from button to keypad to dialog as notifications, and the dialog turns them into
 * text in the answer edit. OK hands that text to the dialog's parent and then empties the edit if
 * the dialog still exists. The answer itself is not judged here.
 */
#include "Client/Ui/Account/ActMatrixCard.h"

#include <utility>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t MC_STR_TITLE     = 58760;
constexpr uint32_t MC_STR_CANCEL    = 24;
constexpr uint32_t MC_STR_OK        = 31;
constexpr uint32_t MC_STR_LABEL     = 58761;
constexpr uint32_t MC_STR_CLEAR     = 61655;
constexpr uint32_t MC_STR_LITERAL   = 8;
constexpr uint32_t MC_CARD_SIDE     = 9;
constexpr float    MC_GRID_SIZE     = 256.0f;
constexpr float    MC_BUTTON_WIDTH  = 120.0f;
constexpr float    MC_KEY_SIZE      = 32.0f;
// The top byte is alpha, so 0x7F leaves both fills about half transparent: blue for headers, green
// for asked cells.
constexpr ColorArgb MC_HEADER_FILL    = 0x7F0000FF;
constexpr ColorArgb MC_REQUESTED_FILL = 0x7F00FF00;

// Instance data of one cell, made on FRAME_MSG_CREATE and released on FRAME_MSG_DESTROY. A cell
// stays plain until a mark message changes it; the corner, cell 0, gets neither mark.
struct McCell {
    uint32_t type = ACT_MATRIX_CARD_PLAIN;
};

// order[d] is the slot of digit d, not the digit in slot d: with order[4] = 7 the button for 4
// stands in the third row, second column.
struct McKeypad {
    uint32_t order[ACT_MATRIX_CARD_DIGITS] = {};
};

// Wraps raw characters as a coded string, the form in which the buttons and cell texts here are
// given their text. The closing 0 ends the parameter list.
const char16_t* McLiteral(const char16_t text[]) {
    return TextEncodeStringParams(MC_STR_LITERAL, 7u, text, 0u);
}

FrameId McEdit(FrameId dlg) {
    return FrameGetChild(dlg, ACT_MATRIX_CARD_EDIT);
}

// Coordinates count from the parent's bottom left corner, so y grows upwards and the layouts below
// subtract to move down. A null frame is skipped, which lets a layout run while a child does not
// exist.
void McPlace(FrameId f, float x, float y, float w, float h) {
    if (f)
        FrameSetAnchoredRect(f, {x, y}, {w, h}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// Rows of ten from the top: the grid is as many cells wide as high.
void McGridLayout(const std::vector<FrameId>* items, uintptr_t record) {
    const auto& r  = *reinterpret_cast<const FrameMsgRectApply*>(record);
    const float cw = r.contentWidth / float(ACT_MATRIX_CARD_COLUMNS);
    const float ch = r.contentHeight / float(ACT_MATRIX_CARD_ROWS);
    // y is a cell's bottom edge, so the first row starts one cell height below the top. With a
    // content of 256 x 256 a cell is 25.6 wide and high; item 0 lands at (0, 230.4) and item 10 at
    // (0, 204.8).
    float       x = 0, y = r.contentHeight - ch;
    uint32_t    n = 0;
    for (FrameId item : *items) {
        McPlace(item, x, y, cw, ch);
        x += cw;
        if (++n % ACT_MATRIX_CARD_COLUMNS == 0) {
            x = 0;
            y -= ch;
        }
    }
}

// Sends a mark message to a cell found by its code; a code without an item is ignored. A second
// mark on the same cell replaces the first, so a position asked twice shows the later number.
void McMark(FrameId grid, uint32_t cell, uint32_t msg, char16_t c) {
    if (const FrameId f = CtlFrameListGetItemFrameId(grid, cell))
        FrameSendMsg(f, msg, c, 0);
}

// The cells must be added before the marks are sent, since McMark looks them up in the list. The
// challenge is read only during this call and need not outlive the dialog's creation.
void McBuildGrid(FrameId dlg, const ActMatrixCardChallenge& challenge) {
    // Placed by the dialog, not filling it.
    const FrameId grid = FrameCreate(dlg, 0, ACT_MATRIX_CARD_GRID, CtlFrameListProc, 0, nullptr);
    // The cast drops the function's type, so the compiler no longer checks McGridLayout's
    // parameters against what the list passes; change them only together with the list's contract.
    CtlFrameListSetSizeHandler(grid, reinterpret_cast<const void*>(McGridLayout));
    for (uint32_t code = 0; code < ACT_MATRIX_CARD_CELLS; ++code)
        CtlFrameListAddItem(grid, 256, code, ActMatrixCardCellProc, 0);
    // Item codes are row * 10 + column. Codes 10, 20 to 90 form the left column with 1 to 9, and
    // codes 1 to 9 form the top row with A to I.
    for (uint32_t i = 0; i < MC_CARD_SIDE; ++i) {
        McMark(grid, (i + 1) * ACT_MATRIX_CARD_COLUMNS, ACT_MATRIX_CARD_MSG_HEADER, char16_t(u'1' + i));
        McMark(grid, i + 1, ACT_MATRIX_CARD_MSG_HEADER, char16_t(u'A' + i));
    }
    // The number shown is the place in the challenge, not a running count: if the second position
    // is refused, the others still show 1 and 3.
    for (uint32_t j = 0; j < ACT_MATRIX_CARD_ASKED; ++j) {
        uint32_t cell = 0;
        if (ActMatrixCardCellOf(challenge.position[j], &cell))
            McMark(grid, cell, ACT_MATRIX_CARD_MSG_REQUESTED, char16_t(u'1' + j));
        else
            LogMsg(LOG_ERROR, "Security card: asked position %u is past the card", challenge.position[j]);
    }
}

// OK is usable only while the edit holds text. The length alone counts, so a short answer can be
// sent too.
void McEnableOk(FrameId dlg) {
    FrameEnable(FrameGetChild(dlg, ACT_MATRIX_CARD_BTN_OK), CtlEditGetTextLength(McEdit(dlg)) != 0);
}

// Creates the children once; McLayout and McMeasure later find them by their codes. OK starts
// disabled because the edit starts empty.
void McCreate(FrameId dlg, const ActMatrixCardChallenge& challenge) {
    const FrameId title = FrameCreate(dlg, 256, ACT_MATRIX_CARD_TXT_TITLE, CtlTextProc,
                                      uintptr_t(TextEncodeString(MC_STR_TITLE)), nullptr);
    FrameSetTextStyle(title, 7);
    FrameCreate(dlg, 0, ACT_MATRIX_CARD_BTN_CANCEL, UiCtlBtnProc, uintptr_t(TextEncodeString(MC_STR_CANCEL)), nullptr);
    const FrameId ok = FrameCreate(dlg, 0x40100, ACT_MATRIX_CARD_BTN_OK, UiCtlBtnProc,
                                   uintptr_t(TextEncodeString(MC_STR_OK)), nullptr);
    FrameEnable(ok, 0);
    const FrameId edit = FrameCreate(dlg, 0x1000100, ACT_MATRIX_CARD_EDIT, UiCtlEditProc, 0, nullptr);
    FrameSetTextStyle(edit, 1);
    // The edit counts its terminator.
    CtlEditSetMaxChars(edit, ACT_MATRIX_CARD_ANSWER + 1);
    FrameCreate(dlg, 0, ACT_MATRIX_CARD_TXT_LABEL, CtlTextProc, uintptr_t(TextEncodeString(MC_STR_LABEL)), nullptr);
    McBuildGrid(dlg, challenge);
    FrameCreate(dlg, 0, ACT_MATRIX_CARD_KEYPAD, ActMatrixCardKeypadProc, 0, nullptr);
}

// Three keys of 32 make the 96 and four rows of 32 the 128; the font adds two gaps of half its
// height across and three down. A font height of 16 gives 112 x 152.
FrameSize McKeypadSize(FrameId keypad) {
    const float f = FrameGetFontHeight(keypad);
    return {f + 96.0f, f * 1.5f + 128.0f};
}

// Top to bottom: the title, the grid with the keypad, label and answer beside
// it, and the two buttons in the bottom right corner.
void McLayout(FrameId dlg, float width, float height) {
    // Everything but the fixed sizes scales with the font: a height of 16 gives a margin of 8 and
    // a text line of 24. McMeasure repeats these sums, so a change here needs the same change
    // there.
    const float     f      = FrameGetFontHeight(dlg);
    const float     m      = f * 0.5f;
    const float     line   = f * 1.5f;
    const FrameSize keypad = McKeypadSize(FrameGetChild(dlg, ACT_MATRIX_CARD_KEYPAD));
    const float     right  = m + MC_GRID_SIZE + m;
    float           y      = height - m - line;
    McPlace(FrameGetChild(dlg, ACT_MATRIX_CARD_TXT_TITLE), m, y, width - 2 * m, line);
    y -= m + MC_GRID_SIZE;
    McPlace(FrameGetChild(dlg, ACT_MATRIX_CARD_GRID), m, y, MC_GRID_SIZE, MC_GRID_SIZE);
    // The keypad's top edge is level with the grid's. From there side moves down the right column,
    // past the label and then the edit, which is 8 higher than a text line.
    float side = y + MC_GRID_SIZE - keypad.height;
    // The keypad deals its digits anew whenever the dialog is laid out, even
    // where its own size stays the same.
    const FrameId pad = FrameGetChild(dlg, ACT_MATRIX_CARD_KEYPAD);
    McPlace(pad, right, side, keypad.width, keypad.height);
    FrameInvalidateLayout(pad);
    side -= m + line;
    McPlace(FrameGetChild(dlg, ACT_MATRIX_CARD_TXT_LABEL), right, side, MC_BUTTON_WIDTH, line);
    side -= line + 8.0f;
    McPlace(McEdit(dlg), right, side, MC_BUTTON_WIDTH, line + 8.0f);
    McPlace(FrameGetChild(dlg, ACT_MATRIX_CARD_BTN_CANCEL), width - m - MC_BUTTON_WIDTH, m, MC_BUTTON_WIDTH, line + 4);
    McPlace(FrameGetChild(dlg, ACT_MATRIX_CARD_BTN_OK), width - 2 * (m + MC_BUTTON_WIDTH), m, MC_BUTTON_WIDTH,
            line + 4);
}

// With a font height of 16 the keypad is 112 wide, so the button width of 120 decides the right
// column: the dialog becomes 8 + 256 + 8 + 120 + 8 = 400 wide and 340 high. The last line keeps
// room for two buttons and three margins should that ever be the wider.
FrameSize McMeasure(FrameId dlg) {
    const float     f      = FrameGetFontHeight(dlg);
    const float     m      = f * 0.5f;
    const FrameSize keypad = McKeypadSize(FrameGetChild(dlg, ACT_MATRIX_CARD_KEYPAD));
    const float     side   = keypad.width > MC_BUTTON_WIDTH ? keypad.width : MC_BUTTON_WIDTH;
    const float     width  = m + MC_GRID_SIZE + m + side + m;
    const float     height = m + f * 1.5f + m + MC_GRID_SIZE + m + (f * 1.5f + 4) + m;
    return {width > 2 * (m + MC_BUTTON_WIDTH) + m ? width : 2 * (m + MC_BUTTON_WIDTH) + m, height};
}

// Adds a digit at the end of the edit's text by reading it, extending it and writing it back
// whole. With 30 characters present the digit becomes the 31st; with 31 present it is dropped.
void McKeyTyped(FrameId dlg, uint32_t digit) {
    const FrameId edit = McEdit(dlg);
    char16_t      text[ACT_MATRIX_CARD_ANSWER + 2] = {};
    CtlEditGetText(edit, ACT_MATRIX_CARD_ANSWER + 1, text);
    uint32_t n = 0;
    while (text[n])
        ++n;
    if (n + 1 <= ACT_MATRIX_CARD_TYPED && digit < ACT_MATRIX_CARD_DIGITS) {
        text[n]     = char16_t(u'0' + digit);
        text[n + 1] = 0;
        CtlEditSetText(edit, text);
    }
}

// The child's code has to be tested before the notification number, because the numbers overlap: 7
// from the keypad carries a digit, 7 from the edit only leads to a new check of OK, and 7 sent to
// the parent means cancel.
void McNotify(FrameId dlg, const FrameNotifyRecord& n) {
    switch (n.childCode) {
        case ACT_MATRIX_CARD_BTN_CANCEL:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK)
                FrameNotifyParent(dlg, ACT_MATRIX_CARD_NOTIFY_CANCEL, 0, 0);
            break;
        case ACT_MATRIX_CARD_BTN_OK:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK) {
                // The answer lives on this stack frame, so the parent's pointer is good only until
                // its handler returns; a parent that needs the text later must copy it.
                char16_t answer[ACT_MATRIX_CARD_ANSWER + 1] = {};
                CtlEditGetText(McEdit(dlg), ACT_MATRIX_CARD_ANSWER + 1, answer);
                FrameNotifyParent(dlg, ACT_MATRIX_CARD_NOTIFY_ANSWER, reinterpret_cast<uintptr_t>(answer), 0);
                // The parent may destroy the dialog while it handles the answer, so the frame is
                // checked before its edit is touched again.
                if (FrameIsValid(dlg))
                    CtlEditSetText(McEdit(dlg), u"");
            }
            break;
        case ACT_MATRIX_CARD_EDIT:
            if (n.notifyId == 7)
                McEnableOk(dlg);
            break;
        case ACT_MATRIX_CARD_KEYPAD:
            if (n.notifyId == 7)
                McKeyTyped(dlg, uint32_t(n.wparam));
            else if (n.notifyId == 8)
                CtlEditSetText(McEdit(dlg), u"");
            // Both typing and clearing on the keypad change the text from code, so OK is set here
            // directly.
            McEnableOk(dlg);
            break;
        default:
            break;
    }
}

// A button's code is its digit, whatever slot it stands in. Moving buttons therefore never changes
// what a click reports, and Clear takes the next free code, 10.
void McKeypadCreate(FrameId keypad) {
    for (uint32_t d = 0; d < ACT_MATRIX_CARD_DIGITS; ++d) {
        const char16_t digit[2] = {char16_t(u'0' + d), 0};
        FrameCreate(keypad, 0, d, UiCtlBtnProc, uintptr_t(McLiteral(digit)), nullptr);
    }
    FrameCreate(keypad, 0, ACT_MATRIX_CARD_KEY_CLEAR, UiCtlBtnProc, uintptr_t(TextEncodeString(MC_STR_CLEAR)), nullptr);
}

// Deals a new order and moves the existing buttons into it. Slots run three to a row from the top:
// slot 5 is column 2 of row 1. Slot 9 is alone at the start of the fourth row, and Clear spans the
// two columns beside it.
void McKeypadLayout(FrameId keypad, McKeypad* obj, float height) {
    ActMatrixCardShuffle(obj->order);
    const float c = FrameGetFontHeight(keypad) * 0.5f + 32.0f;
    for (uint32_t d = 0; d < ACT_MATRIX_CARD_DIGITS; ++d) {
        const uint32_t s = obj->order[d];
        McPlace(FrameGetChild(keypad, d), c * float(s % 3), height - c * float(s / 3 + 1), MC_KEY_SIZE, MC_KEY_SIZE);
    }
    McPlace(FrameGetChild(keypad, ACT_MATRIX_CARD_KEY_CLEAR), c, height - 4 * c, MC_KEY_SIZE + c, MC_KEY_SIZE);
}

}  // namespace

// Skips the header row and header column: position 0 gives cell 11, position 10 gives 2 * 10 + 2 =
// 22 under B beside 2, and position 80 gives 99, the last cell.
bool ActMatrixCardCellOf(uint32_t position, uint32_t* cell) {
    *cell = 0;
    // Past the card the formula reaches beyond the grid's hundred cells.
    if (position >= ACT_MATRIX_CARD_POSITIONS)
        return false;
    *cell = (position / MC_CARD_SIDE + 1) * ACT_MATRIX_CARD_COLUMNS + (position % MC_CARD_SIDE + 1);
    return true;
}

// Starting from the identity and only swapping keeps the order a permutation, so no two digits can
// share a slot. The bounds 0 and 9 are written out for ten digits and must follow
// ACT_MATRIX_CARD_DIGITS.
void ActMatrixCardShuffle(uint32_t order[ACT_MATRIX_CARD_DIGITS]) {
    for (uint32_t i = 0; i < ACT_MATRIX_CARD_DIGITS; ++i)
        order[i] = i;
    for (uint32_t i = 0; i < ACT_MATRIX_CARD_DIGITS; ++i)
        std::swap(order[i], order[RandomInt(0, 9)]);
}

// The class is checked first because another class may give the same message number a different
// meaning. If the message is not sent, type keeps its starting value.
uint32_t ActMatrixCardCellType(FrameId cell) {
    uint32_t type = ACT_MATRIX_CARD_TYPES;
    if (FrameHasClass(cell, ActMatrixCardCellProc))
        FrameSendMsg(cell, FRAME_MSG_EX + 2, reinterpret_cast<uintptr_t>(&type), 0);
    return type;
}

int32_t ActMatrixCardProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The create parameter is required: McCreate gets it by reference and reads the asked
            // positions from it.
            const auto* challenge = reinterpret_cast<const ActMatrixCardChallenge*>(CtlCreateParam(wparam));
            ASSERTMSG(challenge, "msg.createParam");
            McCreate(id, *challenge);
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY:
            McNotify(id, *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            break;
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            McLayout(id, a.contentWidth, a.contentHeight);
            break;
        }
        case FRAME_MSG_MEASURE: {
            // The default handling runs first and its return value is kept, but the size it may
            // have set is overwritten with the dialog's own.
            const int32_t r = FrameDefProc(hdr, wparam, lparam);
            *reinterpret_cast<const FrameMsgMeasure*>(wparam)->result = McMeasure(id);
            return r;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t ActMatrixCardCellProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        CtlInstanceCreate<McCell>(hdr);
        FrameCreate(id, 0x24080, 0, CtlTextProc, 0, nullptr);
        return FrameDefProc(hdr, wparam, lparam);
    }
    // Without an instance, before creation or after destruction, messages go to the default
    // handling; the cases below all rely on obj.
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, wparam, lparam);
    McCell* obj = CtlInstanceGet<McCell>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<McCell>(hdr);
            break;
        case ACT_MATRIX_CARD_MSG_HEADER:
        case ACT_MATRIX_CARD_MSG_REQUESTED: {
            obj->type = hdr->msgId == ACT_MATRIX_CARD_MSG_HEADER ? ACT_MATRIX_CARD_HEADER : ACT_MATRIX_CARD_REQUESTED;
            const char16_t text[2] = {char16_t(wparam), 0};
            CtlTextSetText(FrameGetChild(id, 0), McLiteral(text));
            // The fill depends on the type, so content drawn for the old type has to go.
            FrameContentClear(id);
            return 0;
        }
        case FRAME_MSG_EX + 2:
            *reinterpret_cast<uint32_t*>(wparam) = obj->type;
            return 0;
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& r = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            if (obj->type == ACT_MATRIX_CARD_HEADER)
                CtlContentAddColor(id, r.content, MC_HEADER_FILL, 0, nullptr);
            else if (obj->type == ACT_MATRIX_CARD_REQUESTED)
                CtlContentAddColor(id, r.content, MC_REQUESTED_FILL, 0, nullptr);
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t ActMatrixCardKeypadProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        McKeypad* obj = CtlInstanceCreate<McKeypad>(hdr);
        // The order is valid from the start, although McKeypadLayout deals again before it places
        // any button.
        ActMatrixCardShuffle(obj->order);
        McKeypadCreate(id);
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, wparam, lparam);
    McKeypad* obj = CtlInstanceGet<McKeypad>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<McKeypad>(hdr);
            break;
        case FRAME_MSG_RECT_APPLY:
            McKeypadLayout(id, obj, reinterpret_cast<const FrameMsgRectApply*>(wparam)->contentHeight);
            break;
        case FRAME_MSG_MEASURE: {
            const int32_t r = FrameDefProc(hdr, wparam, lparam);
            *reinterpret_cast<const FrameMsgMeasure*>(wparam)->result = McKeypadSize(id);
            return r;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (n.notifyId != CTL_BTN_NOTIFY_CLICK)
                break;
            // Passes a click on to the dialog in the keypad's own terms: 7 with the digit, or 8
            // for Clear.
            if (n.childCode < ACT_MATRIX_CARD_DIGITS)
                FrameNotifyParent(id, 7, n.childCode, 0);
            else if (n.childCode == ACT_MATRIX_CARD_KEY_CLEAR)
                FrameNotifyParent(id, 8, 0, 0);
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
