// No window can be shown yet: the splash is never open and the installer
// dialog answers as if it was closed.
#include "Client/Download/DnSplash.h"

void DnSplashClose() {}

uint32_t DnInstallerDialogRun(const char16_t[], uint32_t) {
    return DN_INSTALLER_CLOSED;
}
