// The download splash and the installer dialog.
#pragma once
#include <cstdint>

enum DnInstallerResult : uint32_t {
    DN_INSTALLER_RUN_INSTALLED = 0,
    DN_INSTALLER_REINSTALL     = 1,
    DN_INSTALLER_UNINSTALL     = 2,
    DN_INSTALLER_CLOSED        = 3,
};

void     DnSplashClose();
uint32_t DnInstallerDialogRun(const char16_t installPath[], uint32_t uninstall);
