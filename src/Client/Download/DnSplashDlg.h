// The download splash's two looks and the installer dialog as windows: the
// install splash (512 x 360: connecting animation, folder choice, progress),
// the picture splash (1280 x 800, or halved: picture, status line, remaining
// files and a picture bar) and the run / reinstall / uninstall choice.
#pragma once
#include <cstdint>

#include "Client/Download/DnDlg.h"
#include "Client/Download/DnTrack.h"

constexpr uint32_t DN_FOLDER_CHARS = 260;
constexpr uint32_t DN_PATH_BYTES   = 780;
constexpr uint32_t DN_STATUS_BYTES = 64;

class DnSplash : public DnDlg {
public:
    DnSplash(DnSize base);
    // Stops the download tracker and closes the window.
    ~DnSplash() override;
    // One step of the window's own states; false ends the splash.
    virtual bool Update(uint32_t fcState, const FcProgress& progress) = 0;
    virtual bool ReadyToLaunch() = 0;

    DnSize  m_base;
    int32_t m_state = 0;
};

enum DnInstallSplashState : int32_t {
    DN_INSTALL_NEW = 0, DN_INSTALL_CONNECTING, DN_INSTALL_LOCATION, DN_INSTALL_CHOSEN, DN_INSTALL_DOWNLOADING,
    DN_INSTALL_CONNECT_FAILURE, DN_INSTALL_FAILURE, DN_INSTALL_CLOSING,
};
enum DnPatchSplashState : int32_t { DN_PATCH_NEW = 0, DN_PATCH_RUNNING, DN_PATCH_FAILURE, DN_PATCH_CLOSING };

// Control keys of the screens.
constexpr int32_t DN_KEY_SWEEP = 1, DN_KEY_CHANGE = 2, DN_KEY_OK = 3, DN_KEY_FAILURE_OK = 4, DN_KEY_PROGRESS = 5;
constexpr int32_t DN_KEY_BAR = 2, DN_KEY_STATUS = 3, DN_KEY_REMAINING = 4, DN_KEY_PANEL_OK = 6;

DnSplash* DnInstallSplashCreate();
DnSplash* DnPatchSplashCreate();
// The install splash's failure screen for an executable that could not be installed.
void      DnInstallSplashShowInstallFailure(DnSplash* splash);

// The folder the game is installed into or patched in.
char16_t* DnSplashInstallFolder();
// The clock of the animation and the status line (ExeTimeGetMs when null).
void      DnSplashSetClock(uint32_t (*clock)());
// The connecting bar's slow creep towards full: 0..4096 after elapsed ms.
uint32_t  DnSplashCreep(uint32_t elapsedMs);
// The picture splash's status line and remaining-files text, cut to their buffers.
void      DnSplashFormatStatus(const DnTrackStatus& status, char out[], uint32_t bytes);
void      DnSplashFormatRemaining(uint32_t remaining, char out[], uint32_t bytes);

constexpr DnSize DN_SMALL_WINDOW = {512, 360};
// The stripe backdrop of the small windows over rect.
DnCtl*    DnSmallStripes(const WndRect& rect);
// The backdrop and the artwork every small window starts with.
void      DnSmallFrame(DnDlg* dlg);

class DnInstallerDialog : public DnDlg {
public:
    void    Command(int32_t key) override;
    int32_t m_result = -1;
};

// Creates the installer dialog's window and its controls.
void DnInstallerDialogCreate(DnInstallerDialog* dlg, const char16_t installPath[], uint32_t uninstall);
