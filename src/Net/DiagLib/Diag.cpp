/*
 * Runs the network diagnostic and shows its progress, in a dialog or, without a display, in the
 * program's log. The tests run on the runner's thread, whose callbacks in the dialog only store
 * atomics. A timer on the window's side copies those values, moves the dialog's state on and asks
 * for a redraw. Either way the runner is closed before the object its callbacks point to goes
 * away. The log is opened only when the dialog ends with result 1.
 */
#include "Net/DiagLib/Diag.h"

#include <atomic>

#include "Base/Os/OsInput.h"
#include "Base/Os/OsQuit.h"
#include "Base/Os/OsShell.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/OsSync.h"
#include "Base/Os/Wnd.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Net/DiagLib/DiagTests.h"

namespace {

// Places in dialog units of the 8-point dialog font.
int32_t Dx(int32_t units) { return units * 3 / 2; }
// Integer division drops the fraction: a height of 100 units gives 1300 / 8 = 162 pixels.
int32_t Dy(int32_t units) { return units * 13 / 8; }

constexpr int32_t  kWidth = 190, kHeight = 100;
constexpr WndRect  kButton{70, 80, 120, 92};
constexpr uint32_t kTickMs = 50;

constexpr uint32_t kFace = 0xE1E1E1, kInk = 0x000000, kGreyInk = 0x6D6D6D, kDefault = 0x0078D7,
                   kButtonFace = 0xF0F0F0;

enum State : uint32_t { kRunning = 0, kCancelling = 1, kFinished = 2 };
// kNone must stay 0, as the zeroed status arrays start out with it.
enum Status : uint32_t { kNone, kTesting, kComplete };

WndRect Units(const WndRect& r) {
    return {Dx(r.left), Dy(r.top), Dx(r.right), Dy(r.bottom)};
}

class DiagDialog : public WndDialog {
public:
    int Run(const char16_t logPath[]) {
        if (!WndVideoUsableHere())
            return 0;
        WndCreate(this, u"Velmorax", uint32_t(Dx(kWidth)), uint32_t(Dy(kHeight)), true);
        if (!WndGetWindow(this)) {
            WndDestroy(this);
            return 0;
        }
        m_font = WndAddFont(this, -11, false, false);
        WndSetTimer(this, kTickMs);
        DiagSettings settings;
        DiagSettingsDefault(&settings);
        DiagSettingsFromEnvironment(&settings);
        // The runner keeps a pointer to this dialog, so the dialog must outlive it;
        // DiagRunnerClose below ensures that.
        m_runner = DiagRunnerStart(logPath, settings, DiagUi{TestPhase, Finished, this});
        if (!m_runner) {
            // No thread to run the tests: nothing to show or cancel.
            WndDestroy(this);
            return 0;
        }
        WndRedraw(this);
        // The loop ends through End() or when the window is gone.
        while (!m_ended && WndGetWindow(this) && WndPumpMessages(true)) {
        }
        // The window closed from outside: a cancel while running, the results once done.
        if (!m_ended && m_state == kFinished)
            m_result = 1;
        // Cancels whatever still runs and waits for the thread, so no callback can reach this
        // object afterwards. Closing the window in the middle of a test therefore blocks here
        // until that test lets go.
        DiagRunnerClose(m_runner);
        WndDestroy(this);
        return m_result;
    }

    void Message(const OsMsg& msg) override {
        switch (msg.type) {
            case OS_MSG_BUTTON_DOWN:
                // A click counts only if the press and the release both fall inside the button, so
                // dragging off it calls the command off.
                m_pressed = msg.value == 0 && Inside(msg.x, msg.y);
                break;
            case OS_MSG_BUTTON_UP:
                if (msg.value == 0 && m_pressed && Inside(msg.x, msg.y))
                    Command();
                m_pressed = false;
                break;
            case OS_MSG_KEY_DOWN:
                // Enter and Escape both do what the button currently says, so Escape on a finished
                // run shows the results.
                if (msg.value == OsInputKeyOfVirtualKey(0x0D) || msg.value == OsInputKeyOfVirtualKey(0x1B))
                    Command();
                break;
            case OS_MSG_TIMER:
                Tick();
                break;
            default:
                break;
        }
        // This method owns the data of each message it gets, so it is freed for ignored types too.
        MemFree(msg.data);
    }

    void Paint(uint8_t* pixels, int32_t width, int32_t height) override {
        WndFillRect(pixels, width, height, {0, 0, Dx(kWidth), Dy(kHeight)}, kFace);
        for (uint32_t row = 0; row < DIAG_TESTS; ++row) {
            int32_t  top = 10 + 10 * int32_t(row);
            char16_t label[64];
            StrToWide(label, DiagTestLabel(row), 64);
            WndDrawText(this, m_font, kInk, Units({10, top, 140, top + 8}), 0, label, nullptr);
            // Drawn from the copy that Tick() took, not from the atomics, so a row changes only
            // along with a requested redraw.
            Status status = Status(m_shown[row]);
            if (status != kNone)
                WndDrawText(this, m_font, kInk, Units({140, top, 310, top + 8}), 0,
                            status == kTesting ? u"Testing..." : u"Complete", nullptr);
        }
        WndRect r = Units(kButton);
        WndFillRect(pixels, width, height, r, kButtonFace);
        WndFrameRect(pixels, width, height, r, kDefault, 2);
        const char16_t* caption = m_state == kRunning      ? u"Cancel"
                                  : m_state == kCancelling ? u"Canceling"
                                                           : u"View results";
        WndDrawText(this, m_font, m_state == kCancelling ? kGreyInk : kInk, r,
                    WND_TEXT_CENTER | WND_TEXT_VCENTER, caption, nullptr);
    }

private:
    static void TestPhase(void* dialog, uint32_t test, uint32_t phase) {
        auto* self = static_cast<DiagDialog*>(dialog);
        // Called on the runner's thread, so it touches no window function; Tick() picks the value
        // up within about 50 ms.
        if (test < DIAG_TESTS)
            self->m_status[test] = phase ? kComplete : kTesting;
    }

    static void Finished(void* dialog, bool cancelled) {
        static_cast<DiagDialog*>(dialog)->m_finished = cancelled ? 1 : 2;
    }

    static bool Inside(int32_t x, int32_t y) {
        WndRect r = Units(kButton);
        // The right and bottom edges are outside. In pixels the button covers x 105 to 179 and y
        // 130 to 148.
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    }

    void Command() {
        switch (m_state) {
            case kRunning:
                // This only asks for the cancel. The dialog stays open with a grey caption until
                // the runner reports its end, and further presses do nothing.
                DiagRunnerCancel(m_runner);
                m_state = kCancelling;
                WndRedraw(this);
                break;
            case kCancelling:
                break;
            case kFinished:
                End(1);
                break;
        }
    }

    // The runner's news, taken on the window's own thread.
    void Tick() {
        bool changed = false;
        for (uint32_t row = 0; row < DIAG_TESTS; ++row) {
            uint32_t status = m_status[row];
            changed = changed || status != m_shown[row];
            m_shown[row] = status;
        }
        // Taking the value and putting 0 back handles the news once. A cancel that comes too late
        // still yields 2, and the button then goes from "Canceling" to "View results".
        switch (m_finished.exchange(0)) {
            case 1:
                End(0);
                return;
            case 2:
                m_state = kFinished;
                changed = true;
                break;
            default:
                break;
        }
        if (changed)
            WndRedraw(this);
    }

    void End(int result) {
        m_result = result;
        m_ended  = true;
        WndKillTimer(this);
    }

    DiagRunner*           m_runner = nullptr;
    uint32_t              m_font   = 0;
    State                 m_state  = kRunning;
    bool                  m_pressed = false;
    bool                  m_ended  = false;
    int                   m_result = 0;
    std::atomic<uint32_t> m_status[DIAG_TESTS] = {};
    // Used by Tick() and Paint() only, not by the runner's callbacks, so it needs no atomics.
    uint32_t              m_shown[DIAG_TESTS]  = {};
    std::atomic<uint32_t> m_finished{0};  // 1 cancelled, 2 complete
};

// Without a display the tests run all the same and their log is written; the
// log of the program says how far they got. A quit request cancels them.
struct Headless {
    OsEvent* done;
};

void HeadlessPhase(void*, uint32_t test, uint32_t phase) {
    if (test < DIAG_TESTS)
        LogMsg(LOG_DEBUG, "Network diagnostic: %s %s", DiagTestLabel(test), phase ? "complete" : "testing");
}

void HeadlessFinished(void* context, bool cancelled) {
    LogMsg(LOG_DEBUG, "Network diagnostic %s", cancelled ? "cancelled" : "complete");
    // Set last, because the waiting thread may start closing down as soon as it sees the event.
    OsEventSet(static_cast<Headless*>(context)->done);
}

int RunHeadless(const char16_t logPath[]) {
    DiagSettings settings;
    DiagSettingsDefault(&settings);
    DiagSettingsFromEnvironment(&settings);
    Headless headless{OsEventCreate(true, false)};
    DiagRunner* runner = DiagRunnerStart(logPath, settings, DiagUi{HeadlessPhase, HeadlessFinished, &headless});
    if (!runner) {
        LogMsg(LOG_ERROR, "Network diagnostic: its thread did not start");
        OsEventDestroy(headless.done);
        return 0;
    }
    bool cancelled = false;
    // The wait is also the polling interval for quit requests. After a cancel the loop goes on
    // until the runner reports its end.
    while (!OsEventWait(headless.done, kTickMs)) {
        if (!cancelled && OsQuitSignalTake()) {
            cancelled = true;
            DiagRunnerCancel(runner);
        }
    }
    // The runner's thread must be gone before the event is destroyed, as it may still be inside
    // OsEventSet.
    DiagRunnerClose(runner);
    OsEventDestroy(headless.done);
    LogMsgW(LOG_DEBUG, u"Network diagnostic written to %s", logPath);
    return 0;
}

}  // namespace

const char16_t* DiagGetLogName() {
    return u"NetworkDiag.log";
}

int DiagRun(const char16_t logPath[]) {
    if (WndHeadless())
        return RunHeadless(logPath);
    DiagDialog dialog;
    int result = dialog.Run(logPath);
    if (result == 1) {
        char path[260 * 3];
        StrToNarrow(path, logPath, sizeof(path));
        // When the log cannot be opened the caller gets 0, the same as for a cancelled run.
        result = OsShellOpenFile(path) ? 1 : 0;
    }
    return result;
}
