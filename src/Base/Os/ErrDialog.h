// The error dialog of a crash report: it tells the player what happened, takes
// their notes and mails the report to the maker's relays, one after another,
// while it counts down the seconds left.
#pragma once
#include <atomic>
#include <cstdint>

#include "Base/Os/ErrDumpMail.h"
#include "Base/Os/Wnd.h"

struct LxThread;

// Control ids.
enum ErrDlgControl : uint32_t {
    ERR_DLG_SEND = 1, ERR_DLG_CLOSE = 2,
    ERR_DLG_TEXT = 1000, ERR_DLG_TEXT2, ERR_DLG_LABEL, ERR_DLG_REPORT, ERR_DLG_NOTES,
    ERR_DLG_REPLY, ERR_DLG_DETAILS,
};

constexpr uint32_t ERR_DLG_NOTES_CHARS = 512;

struct ErrReportInfo {
    const char* kind;   // "Assertion" or "Exception"
    const char* file;
    int         line;
    const char* title;  // the executable's file name
    const char* text;
    uint32_t    textBytes;
};

// A control's rectangle in the dialog's base units (dialog units converted).
WndRect ErrDialogControlRect(uint32_t id);

class ErrDialog : public WndDialog {
public:
    explicit ErrDialog(const ErrReportInfo& report);
    ~ErrDialog() override;

    // False when no window can be shown here: no display, or another thread
    // keeps video (a moment's hold is waited out).
    bool Open();
    // Pumps until the player closed the dialog.
    void Run();
    bool Ended() const { return m_ended; }
    void Command(uint32_t id);

    void Message(const OsMsg& msg) override;
    void Paint(uint8_t* pixels, int32_t width, int32_t height) override;

    bool Visible(uint32_t id) const;
    bool Enabled(uint32_t id) const;
    bool DetailsShown() const { return m_details; }
    bool ReplyChecked() const { return m_reply; }
    const char16_t* Notes() const { return m_notes; }
    const char16_t* SendCaption() const { return m_sendCaption; }
    const ErrMail& Mail() const { return m_mail; }

private:
    static bool WaitForVideo();
    void StartSend();
    void Tick();
    void Finish(uint32_t textIndex, bool end);
    void StopMail();
    void End();
    void ShowDetails();
    void ShowSecondsLeft();
    void Type(uint32_t unit);
    int32_t ControlAt(int32_t x, int32_t y) const;
    static uint32_t MailThread(void* param);

    ErrReportInfo     m_report;
    int               m_quits;  // quit requests before the dialog
    ErrMail           m_mail{};
    LxThread*         m_thread = nullptr;
    std::atomic<bool> m_stop{false};
    uint32_t          m_server = 0;
    uint32_t          m_attempts = 0;
    uint32_t          m_deadline = 0;
    uint32_t          m_secondsShown = ~0u;
    uint32_t          m_hidden = 0;    // bit per control of the table
    uint32_t          m_disabled = 0;
    bool              m_reply = true;
    bool              m_details = false;
    bool              m_ended = false;
    bool              m_timer = false;
    int32_t           m_pressed = -1;
    uint32_t          m_font = 0, m_reportFont = 0;
    uint32_t          m_reportTop = 0;  // first line shown
    char16_t          m_notes[ERR_DLG_NOTES_CHARS + 1] = {};
    uint32_t          m_notesChars = 0;
    char16_t          m_sendCaption[64] = {};
    char16_t*         m_reportText = nullptr;  // UTF-16 copy, lines split at "\n"
    uint32_t*         m_lineStarts = nullptr;
    uint32_t          m_lineCount = 0;
};

// The crash reporter's showReport: the dialog, or the report on the error
// stream when no window can be shown on this thread.
void ErrDialogShow(const char kind[], const char file[], int line, const char title[],
                   const char text[], uint32_t textBytes);
// Makes the dialog the crash reporter's way of showing reports.
void ErrDialogInstall();

// How the dialog tells the outcome of a send (a message box; tests replace it).
using ErrDialogBoxProc = void (*)(const char title[], const char text[]);
void ErrDialogSetBoxProc(ErrDialogBoxProc proc);
