/*
 * Builds the alert's two forms on the download dialog and runs them to an answer. AlertShow and
 * AlertAsk put the window on the stack, open it with its controls, pump messages until something
 * ends the loop, then destroy it. Button presses arrive in AlertWindow::Command during that
 * pumping and leave their result in the window's members, which the loop and the caller read. When
 * no window can be opened, the text takes the unseen route instead.
 */
#include "Client/Alert/Alert.h"

#include <string>

#include "Base/Os/OsInput.h"
#include "Base/Os/OsQuit.h"
#include "Base/Os/OsShell.h"
#include "Base/Os/Wnd.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Url.h"
#include "Client/Alert/AlertCtl.h"
#include "Client/Const/ConstTxtEmb.h"
#include "Engine/Gr/GrDevice.h"

namespace {

constexpr uint32_t kUrlChars = 256;
// Resting the mouse on a button gives it the focus, so the alert's buttons
// track the mouse as its link does.
constexpr uint32_t kButton = DNCTL_HOVERABLE;

struct Form {
    WndRect text, detail, first, second, link;
};

// Rectangles are left, top, right, bottom. The buttons are centred on x = 300, half the window's
// width: OK spans 262 to 338, while Yes and No leave a gap of 8 between 296 and 304. The message
// form leaves detail and second empty, as its builder uses neither.
constexpr Form kMessageForm = {{16, 16, 584, 128}, {}, {262, 167, 338, 190}, {}, {16, 128, 584, 144}};
constexpr Form kQuestionForm = {{16, 16, 584, 96},    {16, 128, 584, 144}, {220, 167, 296, 190},
                                {304, 167, 380, 190}, {16, 96, 584, 128}};

std::u16string Wide(const char text[]) {
    // Valid UTF-8 never decodes to more UTF-16 units than it has bytes, so the byte length plus a
    // terminator is room enough; the string is then cut to the count the conversion returns.
    std::u16string wide(StrLenA(text) + 1, u'\0');
    wide.resize(StrUtf8ToUnicode(wide.data(), text, unsigned(wide.size())));
    return wide;
}

bool Open(AlertWindow* window) {
    if (WndHeadless() || !WndVideoUsableHere())
        return false;
    DnDlgCreate(window, Wide(ConstTxtEmbGet(ALERT_TEXT_TITLE)).c_str(),
                {int32_t(ALERT_WIDTH), int32_t(ALERT_HEIGHT)}, true);
    // Creation reports failure only through the missing window. The dialog is destroyed here, so a
    // caller that gets false must not destroy it again.
    if (!WndGetWindow(window)) {
        DnDlgDestroy(window);
        return false;
    }
    // The game's camera may hold the pointer; the player needs it here.
    OsInputEndRelativeMouse();
    return true;
}

// An alert that names no page has no link (there is no address to show).
DnCtl* Link(const Form& form, uint32_t urlId) {
    // The null goes into the builders' control list in the link's place.
    if (urlId == URL_ID_NONE)
        return nullptr;
    char url[kUrlChars];
    UrlGet(urlId, kUrlChars, url);
    return AlertCtlLink(form.link, ALERT_COLOUR_LINK, ALERT_COLOUR_LINK_HOVER, 0, url);
}

void Unseen(const char text[]) {
    WndDialogUnseen(Wide(ConstTxtEmbGet(ALERT_TEXT_TITLE)).c_str(), Wide(text).c_str());
}

}  // namespace

void AlertWindow::Command(int32_t key) {
    switch (key) {
        case ALERT_CTL_LINK: {
            // The browser would open behind a game that keeps its window on top.
            if (GrDeviceIsCreated()) {
                if (void* game = GrDeviceGetWindow(nullptr))
                    WndMinimize(OsWindow(uintptr_t(game)));
            }
            char url[kUrlChars];
            UrlGet(m_urlId, kUrlChars, url);
            // An empty address is not handed to the shell. Following the link leaves the alert
            // open, so the player can still answer.
            if (url[0])
                OsShellOpenUrl(url);
            break;
        }
        case ALERT_CTL_FIRST:
        case ALERT_CTL_SECOND:
            // Only the question form has a second button, so this key is ignored on a message.
            if (key == ALERT_CTL_SECOND && !m_question)
                break;
            // m_closed ends the loop in AlertWindowRun. Only Yes on a question sets the answer to
            // 1; OK on a message shares its key but leaves 0. Only the window goes here, and the
            // controls wait for AlertWindowDestroy.
            m_closed = 1;
            m_answer = m_question && key == ALERT_CTL_FIRST ? 1 : 0;
            if (WndGetWindow(this))
                WndDestroyWindow(this);
            break;
        default:
            break;
    }
}

bool AlertWindowCreateMessage(AlertWindow* window, const char text[], uint32_t urlId) {
    if (!Open(window))
        return false;
    // Kept because Command looks the address up again when the link is pressed.
    window->m_urlId = urlId;
    const Form& f   = kMessageForm;
    // The fill repeats ALERT_WIDTH and ALERT_HEIGHT as plain numbers, so a change of size must be
    // made here and in the question form too.
    DnDlgAddControls(window, {DnCtlFill(ALERT_CTL_NONE, {0, 0, 600, 200}, ALERT_COLOUR_FILL),
                              DnCtlText(ALERT_CTL_NONE, f.text, ALERT_COLOUR_TEXT, DNTEXT_WRAP, text),
                              DnCtlButton(ALERT_CTL_FIRST, f.first, ALERT_COLOUR_FILL, ALERT_COLOUR_TEXT,
                                          kButton | DNCTL_DEFAULT, ConstTxtEmbGet(ALERT_TEXT_OK)),
                              Link(f, urlId)});
    return true;
}

bool AlertWindowCreateQuestion(AlertWindow* window, const char text[], const char detailText[],
                               uint32_t urlId) {
    if (!Open(window))
        return false;
    window->m_urlId    = urlId;
    // Without this flag Command would ignore No and report Yes as 0.
    window->m_question = true;
    const Form& f      = kQuestionForm;
    DnDlgAddControls(window, {DnCtlFill(ALERT_CTL_NONE, {0, 0, 600, 200}, ALERT_COLOUR_FILL),
                              DnCtlText(ALERT_CTL_NONE, f.text, ALERT_COLOUR_TEXT, DNTEXT_WRAP, text),
                              DnCtlText(ALERT_CTL_NONE, f.detail, ALERT_COLOUR_TEXT, DNTEXT_WRAP, detailText),
                              DnCtlButton(ALERT_CTL_FIRST, f.first, ALERT_COLOUR_FILL, ALERT_COLOUR_TEXT,
                                          kButton | DNCTL_DEFAULT, ConstTxtEmbGet(ALERT_TEXT_YES)),
                              DnCtlButton(ALERT_CTL_SECOND, f.second, ALERT_COLOUR_FILL, ALERT_COLOUR_TEXT,
                                          kButton | ALERT_CTL_SECOND_BUTTON, ConstTxtEmbGet(ALERT_TEXT_NO)),
                              Link(f, urlId)});
    return true;
}

void AlertWindowRun(AlertWindow* window) {
    // A quit request may be taken by the program's own loop on another
    // thread: the count since the form opened tells.
    int quits = OsQuitSignalCount();
    // m_closed is tested first, so a pressed button ends the loop before the next wait for
    // messages. Leaving for any other reason keeps m_answer at its initial 0, which a question
    // reads as no.
    while (!window->m_closed && WndGetWindow(window) && !OsQuitSignalPending() &&
           OsQuitSignalCount() == quits && WndPumpMessages(true)) {
    }
}

void AlertWindowDestroy(AlertWindow* window) {
    DnDlgDestroy(window);
}

void AlertShow(const char text[], uint32_t urlId) {
    AlertWindow window;
    if (!AlertWindowCreateMessage(&window, text, urlId)) {
        Unseen(text);
        return;
    }
    AlertWindowRun(&window);
    AlertWindowDestroy(&window);
}

uint32_t AlertAsk(const char text[], const char detailText[], uint32_t urlId) {
    AlertWindow window;
    if (!AlertWindowCreateQuestion(&window, text, detailText, urlId)) {
        // Nobody can answer: the question is a no.
        Unseen((std::string(text) + "\n" + detailText).c_str());
        return 0;
    }
    AlertWindowRun(&window);
    AlertWindowDestroy(&window);
    // The answer is a member of the local object, so it outlives the window destroyed above.
    return window.m_answer;
}
