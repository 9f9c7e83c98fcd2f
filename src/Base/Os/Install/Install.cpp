// The program is not installed anywhere yet: no path is registered, the data
// lives beside the executable, and there is nothing to uninstall.
#include "Base/Os/Install/Install.h"

#include "Base/Rtl/Assert.h"
#include "Base/Os/OsPath.h"

namespace {

bool s_initialized;

}  // namespace

void InstallInit(const char* const texts[INSTALL_TEXTS], const InstallGuid&) {
    ASSERT(texts);
    ASSERTMSG(!s_initialized, "!s_registryFolder[0]");
    s_initialized = true;
}

bool InstallGetPath(unsigned chars, char16_t out[]) {
    if (chars)
        out[0] = 0;
    return false;
}

void InstallGetUserDataPath(char16_t out[], unsigned chars) {
    PathGetExeDir(out, chars);
}

bool InstallCheckElevation() {
    return true;
}

bool InstallRelaunchRequested() {
    return false;
}

void InstallRelaunchElevated() {}

void InstallUninstall() {}
