/*
 * Asks for an install folder in a window of its own, with one line of editable text and two
 * buttons. Run pumps window messages until Message has set an answer, and Paint draws from the
 * same text, length and pressed-button members that Message changes. A mouse answer takes a press
 * and a release on the same button, while the keyboard answers at once. The caller's buffer is
 * written only when "OK" is accepted.
 */
#include "Base/Os/Install/InFolderDlg.h"

#include <initializer_list>

#include "Base/Os/OsInput.h"
#include "Base/Os/OsQuit.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr uint32_t kFace   = 0xD4D0C8;
constexpr uint32_t kBlack  = 0x000000;
constexpr uint32_t kWhite  = 0xFFFFFF;
constexpr uint32_t kShadow = 0x404040;

constexpr uint32_t VK_BACK   = 0x08;
constexpr uint32_t VK_RETURN = 0x0D;
constexpr uint32_t VK_ESCAPE = 0x1B;

bool Inside(const WndRect& r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Drops the access-key marks ("&Location").
void Plain(char16_t out[], uint32_t chars, const char16_t text[]) {
    // chars counts the terminator, so a long text is cut to chars - 1 characters; chars must be at
    // least 1 for the final zero.
    uint32_t n = 0;
    for (; *text && n + 1 < chars; ++text)
        if (*text != u'&')
            out[n++] = *text;
    out[n] = 0;
}

}  // namespace

InFolderDialog::InFolderDialog(const char16_t title[], const char16_t label[], const char16_t ok[],
                               const char16_t cancel[], const char16_t folder[]) {
    // These buffers have no initial value and Paint reads them, so they are filled before the
    // window exists.
    Plain(m_label, 64, label);
    Plain(m_ok, 32, ok);
    Plain(m_cancel, 32, cancel);
    StrCopy(m_text, folder, IN_FOLDER_DLG_CHARS);
    // Measured on the stored copy, so the length agrees with m_text whatever folder held.
    m_length = StrLen(m_text);
    WndCreate(this, title, IN_FOLDER_DLG_WIDTH, IN_FOLDER_DLG_HEIGHT, true);
    m_font = WndAddFont(this, -13, false, false);
    WndRedraw(this);
}

InFolderDialog::~InFolderDialog() {
    WndDestroy(this);
}

bool InFolderDialog::Run(char16_t folder[], uint32_t chars, bool (*check)(const char16_t folder[])) {
    for (;;) {
        // Closing the window or a quit request cancels, as the "Cancel" button does.
        while (m_answer == NONE) {
            // This test comes after the pump, so a quit request seen in the same pass overrides an
            // "OK" that Message has just set.
            if (!WndGetWindow(this) || !WndPumpMessages(true) || OsQuitSignalPending())
                m_answer = CANCEL;
        }
        if (m_answer == CANCEL)
            return false;
        // Empty text, text that would not fit in the caller's buffer with its terminator, and a
        // failed check all clear the answer and go on pumping.
        if (m_length && m_length < chars && (!check || check(m_text))) {
            StrCopy(folder, m_text, chars);
            return true;
        }
        m_answer = NONE;
    }
}

void InFolderDialog::Press(const WndRect& rect, Answer answer, int32_t x, int32_t y) {
    // A press only arms the button; Message answers on release.
    if (Inside(rect, x, y)) {
        m_pressed = answer;
        WndRedraw(this);
    }
}

void InFolderDialog::Message(const OsMsg& msg) {
    switch (msg.type) {
        case OS_MSG_CHAR:
            // One place stays free for the terminator, so the text stops at 1023 characters.
            if (m_length + 1 < IN_FOLDER_DLG_CHARS) {
                m_text[m_length++] = char16_t(msg.value);
                m_text[m_length]   = 0;
                WndRedraw(this);
            }
            break;
        case OS_MSG_KEY_DOWN:
            if (msg.value == OsInputKeyOfVirtualKey(VK_BACK) && m_length) {
                // U+1F600 is stored as D83D DE00: this drops DE00, and the test below then drops
                // D83D, which must not stay alone.
                m_text[--m_length] = 0;
                // A surrogate pair goes whole.
                if (m_length && m_text[m_length - 1] >= 0xD800 && m_text[m_length - 1] < 0xDC00)
                    m_text[--m_length] = 0;
                WndRedraw(this);
            } else if (msg.value == OsInputKeyOfVirtualKey(VK_RETURN)) {
                m_answer = OK;
            } else if (msg.value == OsInputKeyOfVirtualKey(VK_ESCAPE)) {
                m_answer = CANCEL;
            }
            break;
        case OS_MSG_BUTTON_DOWN:
            Press(IN_FOLDER_DLG_OK, OK, msg.x, msg.y);
            Press(IN_FOLDER_DLG_CANCEL, CANCEL, msg.x, msg.y);
            break;
        case OS_MSG_BUTTON_UP:
            // A release elsewhere answers nothing, so the player can back out of a press by
            // dragging off the button.
            if (m_pressed == OK && Inside(IN_FOLDER_DLG_OK, msg.x, msg.y))
                m_answer = OK;
            else if (m_pressed == CANCEL && Inside(IN_FOLDER_DLG_CANCEL, msg.x, msg.y))
                m_answer = CANCEL;
            m_pressed = NONE;
            WndRedraw(this);
            break;
        default:
            break;
    }
}

void InFolderDialog::Paint(uint8_t* pixels, int32_t width, int32_t height) {
    WndFillRect(pixels, width, height, {0, 0, IN_FOLDER_DLG_WIDTH, IN_FOLDER_DLG_HEIGHT}, kFace);
    WndDrawText(this, m_font, 0xFF000000, {12, 12, 408, 30}, WND_TEXT_VCENTER, m_label, nullptr);
    const WndRect& edit = IN_FOLDER_DLG_EDIT;
    WndFillRect(pixels, width, height, edit, kWhite);
    WndFrameRect(pixels, width, height, edit, kShadow, 1);
    // The end of a long path shows, as the caret is there.
    const char16_t* shown = m_text;
    // The edit box gives 408 - 12 - 12 = 384 units. Characters are dropped from the front until
    // the rest fits, so the caret lands at most at 16 + 384 + 1 = 401, inside the right margin at
    // 404.
    int32_t         room  = edit.right - edit.left - 12;
    while (*shown && WndMeasureText(this, m_font, shown) > room)
        ++shown;
    WndRect inner = {edit.left + 4, edit.top, edit.right - 4, edit.bottom};
    WndDrawText(this, m_font, 0xFF000000, inner, WND_TEXT_VCENTER, shown, nullptr);
    int32_t caret = inner.left + WndMeasureText(this, m_font, shown) + 1;
    WndFillRect(pixels, width, height, {caret, edit.top + 5, caret + 1, edit.bottom - 5}, kBlack);
    struct Button {
        const WndRect*  rect;
        const char16_t* text;
        Answer          answer;
    };
    for (const Button& b : {Button{&IN_FOLDER_DLG_OK, m_ok, OK}, Button{&IN_FOLDER_DLG_CANCEL, m_cancel, CANCEL}}) {
        WndFrameRect(pixels, width, height, *b.rect, m_pressed == b.answer ? kBlack : kShadow,
                     m_pressed == b.answer ? 2 : 1);
        WndDrawText(this, m_font, 0xFF000000, *b.rect, WND_TEXT_CENTER | WND_TEXT_VCENTER, b.text, nullptr);
    }
}
