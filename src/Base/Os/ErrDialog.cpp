// The error dialog, drawn in software through the dialog window class. Its
// controls keep the places and sizes of the classic dialog template, given in
// dialog units of an 8-point dialog font.
#include "Base/Os/ErrDialog.h"

#include <cstring>

#include "Base/Os/ErrDump.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Linux/LxMachine.h"
#include "Base/Os/Linux/LxMessageBox.h"
#include "Base/Os/Linux/LxSync.h"
#include "Base/Os/Linux/LxThread.h"
#include "Base/Os/Linux/LxTime.h"
#include "Base/Os/Linux/LxWindow.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/OsQuit.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf.h"

namespace {

enum Kind : uint8_t { kStatic, kButton, kDefaultButton, kCheck, kEdit, kReadOnly };

struct Control {
    uint32_t id;
    Kind     kind;
    int16_t  x, y, w, h;  // dialog units
    int8_t   text;        // dialog text index, -1 for none
};

// A row's index is also its bit in m_hidden and m_disabled, so the table can hold 32 rows at most.
// Rows are painted and hit-tested in this order: where the reply check box (y 64 to 74) and the
// label (from 73) overlap, ControlAt returns the check box while it is shown and enabled.
const Control kControls[] = {
    {ERR_DLG_TEXT, kStatic, 10, 3, 399, 24, 2},
    {ERR_DLG_TEXT2, kStatic, 10, 30, 399, 16, 3},
    {ERR_DLG_DETAILS, kButton, 10, 49, 66, 14, 9},
    {ERR_DLG_SEND, kDefaultButton, 212, 49, 120, 14, 0},
    {ERR_DLG_CLOSE, kButton, 339, 49, 70, 14, 1},
    {ERR_DLG_REPLY, kCheck, 212, 64, 185, 10, 5},
    {ERR_DLG_LABEL, kStatic, 10, 73, 399, 8, 4},
    {ERR_DLG_NOTES, kEdit, 10, 84, 399, 33, -1},
    {ERR_DLG_REPORT, kReadOnly, 10, 121, 399, 126, -1},
};
constexpr uint32_t kControlCount = sizeof(kControls) / sizeof(kControls[0]);

// Dialog units of the 8-point dialog font: a quarter of its average character
// width across, an eighth of its height down.
int32_t Dx(int32_t units) { return units * 3 / 2; }
// Both round down: the dialog's 420 by 122 units come to 630 by 198 pixels.
int32_t Dy(int32_t units) { return units * 13 / 8; }

// The window starts tall enough for the notes, which end at 117; the report box from 121 on comes
// into view when ShowDetails grows the window.
constexpr int32_t  kDialogWidth  = 420;
constexpr int32_t  kDialogHeight = 122;
constexpr uint32_t kTimerMs      = 50;
constexpr uint32_t kVideoWaitMs  = 1000;
constexpr uint32_t kVideoPollMs  = 10;
// The mail block sits at the end of the report's text area and cuts the
// mailed report there.
constexpr uint32_t kMailedReportBytes = 0x80000 - 2332 - 1;
constexpr uint32_t kNotesBytes        = 1536;

constexpr uint32_t kFaceColour     = 0xE1E1E1;
constexpr uint32_t kBorderColour   = 0xADADAD;
constexpr uint32_t kDefaultColour  = 0x0078D7;
constexpr uint32_t kTextColour     = 0x000000;
constexpr uint32_t kGreyTextColour = 0x6D6D6D;
constexpr uint32_t kBoxColour      = 0xFFFFFF;
constexpr uint32_t kEditBorder     = 0x7A7A7A;

// An unknown id gives kControlCount, one past the table, and Bit then yields a bit no control
// uses.
uint32_t IndexOf(uint32_t id) {
    for (uint32_t i = 0; i < kControlCount; ++i)
        if (kControls[i].id == id)
            return i;
    return kControlCount;
}

uint32_t Bit(uint32_t id) {
    return 1u << IndexOf(id);
}

void BoxProcDefault(const char title[], const char text[]) {
    LxMessageBox(title, text);
}
ErrDialogBoxProc s_boxProc = BoxProcDefault;

// A dialog text without its "&" mnemonic marks ("&&" stays one "&").
void Label(char16_t out[], uint32_t capacity, const char text[]) {
    char16_t wide[512];
    StrUtf8ToUnicode(wide, text, 512);
    uint32_t n = 0;
    // Stops one short of capacity to keep room for the terminator. "&Save && exit" becomes "Save &
    // exit", and a single "&" at the very end is dropped.
    for (uint32_t i = 0; wide[i] && n + 1 < capacity; ++i) {
        if (wide[i] == u'&') {
            if (wide[i + 1] != u'&')
                continue;
            ++i;
        }
        out[n++] = wide[i];
    }
    out[n] = 0;
}

// The back buffer Paint got.
struct Canvas {
    uint8_t* pixels;
    int32_t  width, height;
};

void Fill(const Canvas& c, const WndRect& r, uint32_t colour) {
    WndFillRect(c.pixels, c.width, c.height, r, colour);
}

void Frame(const Canvas& c, const WndRect& r, uint32_t colour, int32_t thickness) {
    WndFrameRect(c.pixels, c.width, c.height, r, colour, thickness);
}

bool Inside(const WndRect& r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

// Edges are in unscaled pixels, each converted from its own unit position so that rounding does
// not add up. The details button, 49 to 63 units down, gets 79 to 102. An unknown id gives an
// empty rectangle that Inside never hits.
WndRect ErrDialogControlRect(uint32_t id) {
    uint32_t i = IndexOf(id);
    if (i == kControlCount)
        return {0, 0, 0, 0};
    const Control& c = kControls[i];
    return {Dx(c.x), Dy(c.y), Dx(c.x + c.w), Dy(c.y + c.h)};
}

// The report's strings are read again in StartSend and Finish, so the caller must keep them alive
// until the dialog is gone. The send caption is kept apart from the table because the countdown
// replaces it.
ErrDialog::ErrDialog(const ErrReportInfo& report) : m_report(report), m_quits(OsQuitSignalCount()) {
    m_hidden = Bit(ERR_DLG_REPORT);
    Label(m_sendCaption, 64, ErrGetText(0));
}

// The mail thread works on members of this object, so it has to be gone before anything is torn
// down.
ErrDialog::~ErrDialog() {
    StopMail();
    if (m_slot != ~0u)
        WndDestroy(this);
    MemFree(m_reportText);
    MemFree(m_lineStarts);
}

bool ErrDialog::Open() {
    if (!LxVideoUsableHere() && !WaitForVideo())
        return false;
    // The report shown in the details box, one line per "\r\n".
    uint32_t bytes = m_report.textBytes;
    // UTF-8 never becomes more UTF-16 units than it has bytes, so one unit per byte plus the
    // terminator is enough. The size_t cast keeps the product from wrapping at 32 bits.
    m_reportText = static_cast<char16_t*>(MEMALLOC((size_t(bytes) + 1) * sizeof(char16_t), 0));
    uint32_t chars = StrUtf8ToUnicodeN(m_reportText, m_report.text, bytes, bytes + 1);
    // Compacts in place, as kept never passes i: "a\r\nb" becomes "a\nb" with two lines starting
    // at 0 and 2. The count starts at 1, so an empty report still has a line.
    uint32_t kept = 0, lines = 1;
    for (uint32_t i = 0; i < chars; ++i) {
        if (m_reportText[i] == u'\r')
            continue;
        lines += m_reportText[i] == u'\n';
        m_reportText[kept++] = m_reportText[i];
    }
    m_reportText[kept] = 0;
    m_lineStarts = static_cast<uint32_t*>(MEMALLOC(size_t(lines) * sizeof(uint32_t), 0));
    m_lineStarts[0] = 0;
    m_lineCount = 1;
    for (uint32_t i = 0; i < kept; ++i)
        if (m_reportText[i] == u'\n')
            m_lineStarts[m_lineCount++] = i + 1;

    char16_t title[260];
    StrUtf8ToUnicode(title, m_report.title ? m_report.title : "", 260);
    for (;;) {
        WndCreate(this, title, uint32_t(Dx(kDialogWidth)), uint32_t(Dy(kDialogHeight)), true);
        if (WndGetWindow(this))
            break;
        WndDestroy(this);
        // No display, or another thread took video first.
        if (LxVideoUsableHere() || !WaitForVideo())
            return false;
    }
    m_font       = WndAddFont(this, -11, false, false);
    m_reportFont = WndAddFont(this, 12, false, false);
    // The player needs the pointer, wherever the game had put it.
    LxRelativeMouseEnd();
    WndRedraw(this);
    return true;
}

// Another thread's display query holds video for a moment; its windows hold
// it for good, and then the report goes to stderr.
bool ErrDialog::WaitForVideo() {
    for (uint32_t waited = 0; waited < kVideoWaitMs; waited += kVideoPollMs) {
        LxTimeSleep(kVideoPollMs);
        if (LxVideoUsableHere())
            return true;
    }
    return false;
}

// Blocks until the dialog ends, with the work done in Message during the pump. A false return from
// WndPumpMessages also ends it.
void ErrDialog::Run() {
    // The game's own windows may still be open: the dialog's window going is
    // what ends the wait.
    // SIGTERM ends it too: a service manager stopping the program must not
    // find it waiting for a click. The program's own loop may take the
    // request first, so the count since the dialog was made tells.
    while (!m_ended && WndGetWindow(this) && !OsQuitSignalPending() && OsQuitSignalCount() == m_quits &&
           WndPumpMessages(true)) {
    }
}

bool ErrDialog::Visible(uint32_t id) const {
    return !(m_hidden & Bit(id));
}

bool ErrDialog::Enabled(uint32_t id) const {
    return !(m_disabled & Bit(id));
}

// Takes button clicks and the Escape key, which can close the dialog even while the close button
// is hidden.
void ErrDialog::Command(uint32_t id) {
    switch (id) {
        case ERR_DLG_CLOSE:
            End();
            break;
        case ERR_DLG_SEND:
            if (m_thread)
                End();
            else
                StartSend();
            break;
        case ERR_DLG_DETAILS:
            ShowDetails();
            break;
        case ERR_DLG_REPLY:
            if (Enabled(ERR_DLG_REPLY))
                m_reply = !m_reply;
            break;
        default:
            return;
    }
    if (!m_ended)
        WndRedraw(this);
}

// Makes one attempt with the next report server. Tick calls it again after a failure or a timeout,
// so the servers are tried in turn: with two of them the third call gets null and Finish shows
// text 7, leaving the dialog open.
void ErrDialog::StartSend() {
    const ErrReportServer* relay = ErrGetReportServer(m_server);
    if (!relay) {
        Finish(7, false);
        return;
    }
    ++m_server;
    // A send that timed out may still be running and reading m_mail and m_stop, which are refilled
    // below.
    StopMail();
    if (++m_attempts == 1) {
        WndSetTimer(this, kTimerMs);
        m_timer = true;
    }
    // The notes and the reply choice are frozen, so every server gets the same ones.
    m_hidden |= Bit(ERR_DLG_REPLY) | Bit(ERR_DLG_CLOSE);
    m_disabled |= Bit(ERR_DLG_REPLY) | Bit(ERR_DLG_NOTES);
    char notes[kNotesBytes + 1];
    char* out = notes;
    StrTranscode<char>(m_notes, kNotesBytes, [&](const char* units, unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            *out++ = units[i];
    });
    *out = 0;
    uint32_t reportBytes = m_report.textBytes < kMailedReportBytes ? m_report.textBytes
                                                                   : kMailedReportBytes;
    ErrMailPrepare(&m_mail, *relay, m_report.kind, m_report.title, m_report.file, m_report.line,
                   notes, m_reply, m_report.text, reportBytes);
    // StopMail may have left the flag set; it has to be clear before the new thread can read it.
    m_stop = false;
    int error = 0;
    m_thread = LxThreadStart(MailThread, this, &error);
    // A thread that cannot start is a send that timed out at once.
    m_deadline = ExeTimeGetMs() + (m_thread ? relay->timeoutMs : 0);
    m_secondsShown = ~0u;
    ShowSecondsLeft();
}

// Runs on its own thread and touches just m_mail and m_stop; the other members are left to the
// window's thread. Tick takes a result of 0 as sent.
uint32_t ErrDialog::MailThread(void* param) {
    auto* self = static_cast<ErrDialog*>(param);
    return ErrMailSend(self->m_mail, &self->m_stop);
}

void ErrDialog::ShowSecondsLeft() {
    // The signed difference stays right when the millisecond clock wraps: a deadline of 100 seen
    // at 0xFFFFFFF0 leaves 116 ms.
    int32_t  left = int32_t(m_deadline - ExeTimeGetMs());
    uint32_t seconds = left > 0 ? uint32_t(left) / 1000 : 0;
    // Ticks come every 50 ms, but the window is redrawn just when the number changes: 4999 ms and
    // 4000 ms both show 4.
    if (seconds == m_secondsShown)
        return;
    m_secondsShown = seconds;
    char caption[64];
    StrPrintfA(caption, sizeof(caption), ErrGetText(8), seconds);
    Label(m_sendCaption, 64, caption);
    WndRedraw(this);
}

void ErrDialog::Tick() {
    if (m_ended || !m_timer)
        return;
    ShowSecondsLeft();
    // A wait of 0 asks whether the thread has ended without blocking. This test comes before the
    // deadline, so a send that finished just in time still counts.
    if (m_thread && LxThreadWait(m_thread, 0)) {
        uint32_t code = LxThreadResult(m_thread);
        // The handle is closed and cleared before Finish or StartSend, whose StopMail would
        // otherwise wait on it.
        LxThreadClose(m_thread);
        m_thread = nullptr;
        if (code == 0)
            Finish(6, true);
        else
            StartSend();
    } else if (int32_t(ExeTimeGetMs() - m_deadline) >= 0) {
        StartSend();
    }
}

// Shows the outcome in a message box, and closes the dialog if end is set. The timer goes first,
// so that a late Tick cannot start another send while the box is up.
void ErrDialog::Finish(uint32_t textIndex, bool end) {
    StopMail();
    if (m_timer) {
        WndKillTimer(this);
        m_timer = false;
    }
    m_hidden |= Bit(ERR_DLG_SEND);
    WndRedraw(this);
    s_boxProc(m_report.title ? m_report.title : "", ErrGetText(textIndex));
    if (end)
        End();
}

void ErrDialog::StopMail() {
    if (!m_thread)
        return;
    // The flag has to be set before the wait, which has no time limit. Once StopMail returns, the
    // mail thread no longer uses this object.
    m_stop = true;
    LxThreadWait(m_thread, LX_INFINITE);
    LxThreadClose(m_thread);
    m_thread = nullptr;
}

// Can be called again without effect, as thread, timer and window are each checked first.
void ErrDialog::End() {
    StopMail();
    if (m_timer) {
        WndKillTimer(this);
        m_timer = false;
    }
    m_ended = true;
    if (WndGetWindow(this))
        WndDestroyWindow(this);
}

void ErrDialog::ShowDetails() {
    if (m_details)
        return;
    m_details = true;
    m_hidden = (m_hidden | Bit(ERR_DLG_DETAILS)) & ~Bit(ERR_DLG_REPORT);
    // Grow by the distance between the bottoms of the notes and the report,
    // the top moving up by half of it.
    float   scale = WndGetDpiScale();
    // At scale 1 this is 401 - 190 = 211 pixels, with the top moving up 105; at 1.5 it is 316. The
    // control rectangles are unscaled while the window's is not, hence the factor.
    int32_t grow = int32_t(float(ErrDialogControlRect(ERR_DLG_REPORT).bottom -
                                 ErrDialogControlRect(ERR_DLG_NOTES).bottom) * scale);
    OsWindow window = WndGetWindow(this);
    int32_t  x, y, w, h;
    LxWindowGetRect(window, &x, &y, &w, &h);
    int32_t  top = y - grow / 2;
    LxWindowSetRect(window, x, top < 0 ? 0 : top, w, h + grow);
}

int32_t ErrDialog::ControlAt(int32_t x, int32_t y) const {
    for (uint32_t i = 0; i < kControlCount; ++i) {
        uint32_t id = kControls[i].id;
        if (Visible(id) && Enabled(id) && Inside(ErrDialogControlRect(id), x, y))
            return int32_t(id);
    }
    return -1;
}

void ErrDialog::Type(uint32_t unit) {
    if (!Enabled(ERR_DLG_NOTES))
        return;
    // 8 is Backspace and drops the last unit. When the box is full further units are ignored; the
    // terminator goes one past the last unit, so m_notes needs ERR_DLG_NOTES_CHARS + 1 places.
    if (unit == 8) {
        if (m_notesChars)
            m_notes[--m_notesChars] = 0;
    } else if (m_notesChars < ERR_DLG_NOTES_CHARS) {
        m_notes[m_notesChars++] = char16_t(unit);
        m_notes[m_notesChars] = 0;
    }
    WndRedraw(this);
}

void ErrDialog::Message(const OsMsg& msg) {
    switch (msg.type) {
        case OS_MSG_BUTTON_DOWN:
            // A click counts when press and release land on the same control, so moving off before
            // letting go cancels it.
            if (msg.value == 0)
                m_pressed = ControlAt(msg.x, msg.y);
            break;
        case OS_MSG_BUTTON_UP:
            if (msg.value == 0 && m_pressed >= 0 && ControlAt(msg.x, msg.y) == m_pressed &&
                m_pressed != int32_t(ERR_DLG_NOTES))
                Command(uint32_t(m_pressed));
            m_pressed = -1;
            break;
        case OS_MSG_CHAR:
            Type(msg.value);
            break;
        case OS_MSG_KEY_DOWN:
            // Keys that type no character: the notes box takes Enter and
            // Backspace, Escape closes the dialog as its close button does.
            if (msg.value == OsInputKeyOfVirtualKey(0x08))
                Type(8);
            else if (msg.value == OsInputKeyOfVirtualKey(0x0D))
                Type(u'\n');
            else if (msg.value == OsInputKeyOfVirtualKey(0x1B))
                Command(ERR_DLG_CLOSE);
            break;
        case OS_MSG_WHEEL:
            if (m_details) {
                // A wheel value of 120 scrolls up 3 lines, and the result is held between 0 and
                // the last line; Open makes m_lineCount at least 1, so m_lineCount - 1 cannot
                // wrap.
                int32_t lines = int32_t(m_reportTop) - int32_t(msg.value) / 40;
                m_reportTop = lines < 0 ? 0 : uint32_t(lines) >= m_lineCount ? m_lineCount - 1
                                                                           : uint32_t(lines);
                WndRedraw(this);
            }
            break;
        case OS_MSG_TIMER:
            Tick();
            break;
        default:
            break;
    }
    // This handler frees msg.data for all message types, so a case must break and not return.
    MemFree(msg.data);
}

void ErrDialog::Paint(uint8_t* pixels, int32_t width, int32_t height) {
    Canvas canvas{pixels, width, height};
    int32_t lineHeight = WndGetFontHeight(this, m_font) + 2;
    for (uint32_t i = 0; i < kControlCount; ++i) {
        const Control& c = kControls[i];
        if (!Visible(c.id))
            continue;
        WndRect  r = ErrDialogControlRect(c.id);
        bool     enabled = Enabled(c.id);
        uint32_t ink = enabled ? kTextColour : kGreyTextColour;
        char16_t label[512] = {};
        if (c.text >= 0)
            Label(label, 512, ErrGetText(uint32_t(c.text)));
        switch (c.kind) {
            case kStatic: {
                const char16_t* text = label;
                // The loop counts on WndDrawText drawing one line and moving text on to the rest.
                // The 2 pixels of slack let in a last line whose extra spacing alone sticks out.
                for (int32_t top = r.top; *text && top + lineHeight <= r.bottom + 2; top += lineHeight)
                    WndDrawText(this, m_font, ink, {r.left, top, r.right, top + lineHeight},
                                WND_TEXT_WRAP, text, &text);
                break;
            }
            case kButton:
            case kDefaultButton:
                Fill(canvas, r, kFaceColour);
                Frame(canvas, r, c.kind == kDefaultButton ? kDefaultColour : kBorderColour,
                      c.kind == kDefaultButton ? 2 : 1);
                WndDrawText(this, m_font, ink, r, WND_TEXT_CENTER | WND_TEXT_VCENTER,
                            c.id == ERR_DLG_SEND ? m_sendCaption : label, nullptr);
                break;
            case kCheck: {
                int32_t mid = (r.top + r.bottom) / 2;
                WndRect box{r.left, mid - 6, r.left + 13, mid + 7};
                Fill(canvas, box, enabled ? kBoxColour : kFaceColour);
                Frame(canvas, box, kEditBorder, 1);
                if (m_reply)
                    Fill(canvas, {box.left + 3, box.top + 3, box.right - 3, box.bottom - 3}, ink);
                WndDrawText(this, m_font, ink, {r.left + 18, r.top - 2, r.right, r.bottom + 2},
                            WND_TEXT_VCENTER, label, nullptr);
                break;
            }
            case kEdit: {
                Fill(canvas, r, enabled ? kBoxColour : kFaceColour);
                Frame(canvas, r, kEditBorder, 1);
                const char16_t* text = m_notes;
                for (int32_t top = r.top + 2; *text && top + lineHeight <= r.bottom;
                     top += lineHeight)
                    WndDrawText(this, m_font, ink, {r.left + 3, top, r.right - 3, top + lineHeight},
                                WND_TEXT_WRAP, text, &text);
                break;
            }
            case kReadOnly: {
                Fill(canvas, r, kBoxColour);
                Frame(canvas, r, kEditBorder, 1);
                int32_t step = WndGetFontHeight(this, m_reportFont) + 1;
                int32_t top = r.top + 2;
                // One row for each report line from the scroll position; long lines are not
                // wrapped, so line numbers and rows stay in step.
                for (uint32_t line = m_reportTop; line < m_lineCount && top + step <= r.bottom;
                     ++line, top += step)
                    WndDrawText(this, m_reportFont, kTextColour,
                                {r.left + 3, top, r.right - 3, top + step}, 0,
                                m_reportText + m_lineStarts[line], nullptr);
                break;
            }
        }
    }
}

void ErrDialogShow(const char kind[], const char file[], int line, const char title[],
                   const char text[], uint32_t textBytes) {
    {
        // The inner block ends the dialog, and with it its window and buffers, before the fallback
        // writes to stderr.
        ErrDialog dialog({kind, file, line, title, text, textBytes});
        if (dialog.Open()) {
            dialog.Run();
            return;
        }
    }
    // No window here: the report goes where a person running the game from a
    // terminal sees it.
    LxStderrWrite(text, textBytes);
}

void ErrDialogInstall() {
    ErrSetReportHooks({nullptr, ErrDialogShow});
}

void ErrDialogSetBoxProc(ErrDialogBoxProc proc) {
    s_boxProc = proc ? proc : BoxProcDefault;
}
