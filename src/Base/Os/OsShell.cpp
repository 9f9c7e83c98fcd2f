/*
 * Passes both open requests to the Linux layer and returns its answer.
 */
#include "Base/Os/OsShell.h"

#include "Base/Os/Linux/LxShell.h"

bool OsShellOpenUrl(const char url[]) {
    return LxShellOpenUrl(url);
}

bool OsShellOpenFile(const char path[]) {
    return LxShellOpenFile(path);
}
