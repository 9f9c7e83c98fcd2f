/*
 * Drives two small windows while the archive code works: one shows the progress of a repair, the
 * other the progress of a disc install and its requests for discs. Neither has a loop of its own
 * during the work: each progress call sets the bar, repaints and pumps messages, so the windows
 * react only as often as they are called. Waiting for a disc is the exception, as it pumps and
 * sleeps until there is an answer. Each window lives in a static pointer; the repair one is made
 * on demand, while the install one needs its begin call first and its end call last.
 */
#include "Client/Download/DnArchiveDlg.h"

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/OsQuit.h"
#include "Base/Rtl/Str.h"
#include "Client/Download/DnCtl.h"
#include "Client/Download/DnSplashDlg.h"
#include "Client/Download/DnText.h"

namespace {

constexpr uint32_t kGreyText     = 0xFF464646;
constexpr uint32_t kLightText    = 0xFFE0E0E0;
constexpr uint32_t kPumpSleepMs  = 10;
constexpr unsigned kPromptBytes  = 64;

DnDlg*           s_repair;
DnInstallDialog* s_install;

// Handlers run inside the pump, so the window may be gone or a retry recorded by the time this
// returns.
void Show(DnDlg* dlg) {
    dlg->m_dirty = 0;
    WndRedraw(dlg);
    WndPumpMessages(false);
}

void RepairCreate() {
    s_repair = new DnDlg;
    DnDlgCreate(s_repair, DN_WINDOW_TITLE, DN_SMALL_WINDOW, false);
    DnSmallFrame(s_repair);
    DnDlgAddControls(s_repair, {DnCtlText(0, {80, 298, 404, 326}, kGreyText, DNTEXT_SIZE2, DnTextGet(DNTEXT_REPAIRING)),
                                DnCtlProgress(DN_REPAIR_KEY_BAR, {80, 330, 404, 334}, kGreyText, 0)});
}

void InstallControls(DnInstallDialog* dlg, uint32_t percent) {
    DnSmallFrame(dlg);
    DnDlgAddControls(dlg, {DnCtlText(0, {28, 234, 484, 254}, kLightText, DNTEXT_BOLD, DnTextGet(DNTEXT_INSTALLING)),
                           DnCtlPercentBar(DN_INSTALL_KEY_BAR, {28, 254, 484, 278}, kGreyText, kLightText, percent),
                           DnCtlText(0, {56, 310, 484, 350}, kLightText, DNTEXT_WRAP | DNTEXT_BOLD,
                                     DnTextGet(DNTEXT_VIRUS_SCANNER))});
}

// A quit request (SIGINT, SIGTERM) gives up as closing the window does.
bool Gone(DnInstallDialog* dlg) {
    // The window is tested first, so a pending quit request is taken only while there is a window
    // to destroy for it.
    if (WndGetWindow(dlg) && OsQuitSignalTake())
        WndDestroyWindow(dlg);
    return !WndGetWindow(dlg);
}

}  // namespace

void DnArchiveRepairProgress(uint32_t numerator, uint32_t denominator) {
    if (!denominator)
        return;
    if (!s_repair && numerator < denominator)
        RepairCreate();
    if (!s_repair)
        return;
    // The product needs 64 bits: from a numerator of 1048576 on, times 4096 no longer fits in 32.
    // A step of 3 out of 8 gives 1536, and a numerator past the end counts as the end.
    uint32_t value = uint32_t(uint64_t(numerator < denominator ? numerator : denominator) * DN_REPAIR_RANGE / denominator);
    DnDlgSetValue(s_repair, DN_REPAIR_KEY_BAR, value);
    Show(s_repair);
    if (numerator >= denominator)
        DnArchiveRepairEnd();
}

void DnArchiveRepairEnd() {
    if (!s_repair)
        return;
    DnDlgDestroy(s_repair);
    delete s_repair;
    s_repair = nullptr;
}

DnDlg* DnArchiveRepairDialog() {
    return s_repair;
}

void DnInstallDialog::Command(int32_t key) {
    if (key == DN_INSTALL_KEY_RETRY)
        m_retry = true;
}

void DnInstallDialog::DeviceArrival() {
    m_retry = true;
}

void DnInstallDialogCreate(DnInstallDialog* dlg) {
    DnDlgCreate(dlg, DN_WINDOW_TITLE, DN_SMALL_WINDOW, true);
    InstallControls(dlg, 0);
    Show(dlg);
}

bool DnInstallDialogPercent(DnInstallDialog* dlg, uint32_t percent) {
    if (Gone(dlg))
        return false;
    DnDlgSetValue(dlg, DN_INSTALL_KEY_BAR, percent);
    Show(dlg);
    // Asked again because the pump in Show may have handled a close.
    return WndGetWindow(dlg) != 0;
}

void DnInstallDialogPrompt(DnInstallDialog* dlg, uint32_t disc) {
    char text[kPromptBytes];
    StrPrintfA(text, kPromptBytes, DnTextGet(DNTEXT_INSERT_DISC), disc);
    DnDlgAddControls(dlg, {DnSmallStripes({0, 230, 512, 360}),
                           DnCtlText(0, {28, 250, 484, 300}, kLightText, DNTEXT_SIZE2 | DNTEXT_WRAP, text),
                           DnCtlButton(DN_INSTALL_KEY_RETRY, {350, 308, 484, 332}, kGreyText, kLightText, DNCTL_DEFAULT,
                                       DnTextGet(DNTEXT_OK))});
    // Cleared before Show, whose pump may already deliver the button; this also drops a disc
    // arrival noted before the prompt.
    dlg->m_retry = false;
    Show(dlg);
}

bool DnInstallDialogWaitPrompt(DnInstallDialog* dlg) {
    while (!dlg->m_retry && !Gone(dlg)) {
        WndPumpMessages(false);
        IoSleep(kPumpSleepMs);
    }
    // A retry ends the loop without asking about the window, so a close in the same pump is caught
    // here and wins.
    if (!WndGetWindow(dlg))
        return false;
    DnCtl*   bar     = nullptr;
    for (DnCtl* control : dlg->m_controls)
        if (control->key == DN_INSTALL_KEY_BAR)
            bar = control;
    // Read before the controls are cleared, since the bar goes with them; a copy stopped at 40
    // percent is shown at 40 again.
    uint32_t percent = bar ? bar->Value() : 0;
    DnDlgClearControls(dlg);
    InstallControls(dlg, percent);
    Show(dlg);
    return true;
}

// Must precede the percent and disc calls, which use s_install without a null test.
void DnArchiveInstallBegin() {
    s_install = new DnInstallDialog;
    DnInstallDialogCreate(s_install);
}

bool DnArchiveInstallPercent(uint32_t percent) {
    return DnInstallDialogPercent(s_install, percent);
}

bool DnArchiveInsertDisc(uint32_t disc) {
    if (!WndGetWindow(s_install)) {
        // Nobody can change the disc: the copy stops here, as a cancel does.
        char     text[kPromptBytes];
        char16_t wide[kPromptBytes];
        StrPrintfA(text, kPromptBytes, DnTextGet(DNTEXT_INSERT_DISC), disc);
        StrUtf8ToUnicode(wide, text, kPromptBytes);
        WndDialogUnseen(DN_WINDOW_TITLE, wide);
        return false;
    }
    DnInstallDialogPrompt(s_install, disc);
    return DnInstallDialogWaitPrompt(s_install);
}

void DnArchiveInstallEnd() {
    DnDlgDestroy(s_install);
    delete s_install;
    s_install = nullptr;
}
