#include "Client/Download/DnError.h"

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/OsQuit.h"
#include "Base/Rtl/Str.h"
#include "Client/Download/DnCtl.h"
#include "Client/Download/DnSplashDlg.h"
#include "Client/Download/DnText.h"

namespace {

// Room for text 10 with a full path.
constexpr unsigned kMessageBytes = 4096;
constexpr uint32_t kPumpSleepMs  = 10;

}  // namespace

void DnErrorDialog::Command(int32_t key) {
    if (key == DN_ERROR_KEY_OK)
        m_done = true;
}

void DnErrorDialogCreate(DnErrorDialog* dlg, const char16_t text[]) {
    char message[kMessageBytes];
    StrUnicodeToUtf8(message, text, kMessageBytes);
    DnDlgCreate(dlg, DN_WINDOW_TITLE, DN_SMALL_WINDOW, true);
    DnSmallFrame(dlg);
    DnDlgAddControls(dlg, {DnCtlFill(0, {32, 158, 480, 294}, 0xF0804040), DnCtlFrame(0, {32, 158, 480, 294}, 0xFF000000),
                           DnCtlText(0, {36, 162, 476, 290}, 0xFFFFFFFF, DNTEXT_WRAP | DNTEXT_BOLD, message),
                           DnCtlButton(DN_ERROR_KEY_OK, {388, 258, 468, 282}, 0xFFD4D0C8, 0xFF000000, 0,
                                       DnTextGet(DNTEXT_OK))});
    WndRedraw(dlg);
}

// A quit request (SIGINT, SIGTERM) ends the wait as closing the window does.
void DnErrorDialogWait(DnErrorDialog* dlg) {
    while (!dlg->m_done && WndGetWindow(dlg) && !OsQuitSignalTake()) {
        WndPumpMessages(false);
        IoSleep(kPumpSleepMs);
    }
    DnDlgDestroy(dlg);
}

void DnError(const char16_t text[]) {
    DnErrorDialog dlg;
    DnErrorDialogCreate(&dlg, text);
    // Nobody to click OK: the text goes where it is read, and OK is taken.
    if (!WndGetWindow(&dlg))
        WndDialogUnseen(DN_WINDOW_TITLE, text);
    DnErrorDialogWait(&dlg);
}
