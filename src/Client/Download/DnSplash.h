// The download splash and the installer dialog: the loop that drives the file
// client through its stages while a splash window shows the progress, and the
// choice offered for an existing installation.
#pragma once
#include <cstdint>

#include "Net/FileCli/FcSrv.h"

enum DnInstallerResult : uint32_t {
    DN_INSTALLER_RUN_INSTALLED = 0,
    DN_INSTALLER_REINSTALL     = 1,
    DN_INSTALLER_UNINSTALL     = 2,
    DN_INSTALLER_CLOSED        = 3,
};

// What the splash loop asks of the file client; the file client itself unless
// a test puts its own in place.
struct DnSplashClient {
    void     (*pump)();
    uint32_t (*getState)(uint32_t* programFileId);
    uint32_t (*getTaskState)(uint32_t task);
    uint32_t (*getProgress)(FcProgress* progress);
    uint32_t (*requestProgramFile)();
    uint32_t (*request)(const uint32_t baseIds[], uint32_t count, uint32_t flags);
};
void DnSplashSetClient(const DnSplashClient* client);  // null: the file client
// What installing and a server's other program file do (null: DnInstallData
// and DnNewerClientNeeded); tests put their own in place.
void DnSplashSetInstaller(uint32_t (*installData)(const char16_t folder[]),
                          void (*newerClient)(uint32_t programFileId));
// The build's start files (base ids) and the executable's own program file id.
void DnSplashSetStart(const uint32_t baseIds[], uint32_t count, uint32_t exeProgramFileId);

// 1 when the game may start now; 0 when the program must end.
uint32_t DnSplashRun(uint32_t install, uint32_t image, uint32_t updateOrRepair);
void     DnSplashClose();
// Puts a downloaded executable in place and starts it; true when started.
bool     DnSplashLaunchExe(uint32_t programFileId);
uint32_t DnInstallerDialogRun(const char16_t installPath[], uint32_t uninstall);
