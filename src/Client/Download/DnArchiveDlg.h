// The archive's dialogs: the repair window with its progress bar, and the
// install window with its percent bar and the disc prompt laid over it.
#pragma once
#include <cstdint>

#include "Client/Download/DnDlg.h"

constexpr int32_t DN_REPAIR_KEY_BAR    = 1;
constexpr int32_t DN_INSTALL_KEY_BAR   = 2;
constexpr int32_t DN_INSTALL_KEY_RETRY = 1;
constexpr uint32_t DN_REPAIR_RANGE     = 4096;

// Hears the archive opener's repair progress: the dialog appears at the first
// step short of the end, follows the steps and goes at the end.
void   DnArchiveRepairProgress(uint32_t numerator, uint32_t denominator);
// The repair dialog while it shows, else null.
DnDlg* DnArchiveRepairDialog();
// Closes the repair dialog if a repair left it open (one that failed midway).
void   DnArchiveRepairEnd();

class DnInstallDialog : public DnDlg {
public:
    void Command(int32_t key) override;
    void DeviceArrival() override;
    bool m_retry = false;
};

void DnInstallDialogCreate(DnInstallDialog* dlg);
// Sets the percent bar, repaints and pumps; false once the window is gone.
bool DnInstallDialogPercent(DnInstallDialog* dlg, uint32_t percent);
// Lays the disc prompt over the dialog.
void DnInstallDialogPrompt(DnInstallDialog* dlg, uint32_t disc);
// Waits, sleeping 10 ms between pumps, for the button or a disc arriving
// (true: try again) or the window going (false: the player gave up); then
// takes the prompt away again.
bool DnInstallDialogWaitPrompt(DnInstallDialog* dlg);

// The one install dialog of a disc install, for DnArchiveInstallFromDisc.
void DnArchiveInstallBegin();
bool DnArchiveInstallPercent(uint32_t percent);
bool DnArchiveInsertDisc(uint32_t disc);
void DnArchiveInstallEnd();
