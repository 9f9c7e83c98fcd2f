#include "Base/Os/OsMutex.h"

#include "Base/Os/Linux/LxLockFile.h"
#include "Base/Os/Linux/LxWindow.h"
#include "Base/Os/Linux/LxX11.h"
#include "Base/Os/OsError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

int s_instanceFd = -1;

void LockPath(const char text[], char path[], unsigned chars) {
    // The name is cut to 255 characters as the mutex name was; a slash in the
    // title must not make a path of it.
    char name[256];
    StrPrintfA(name, sizeof(name), "VX-Mutex-Window-%s", text);
    for (char* c = name; *c; ++c)
        if (*c == '/')
            *c = '_';
    LxLockPath(name, path, chars);
}

}  // namespace

uint32_t OsSingleInstanceWait(const char text[], bool* failed, unsigned timeoutMs) {
    *failed = false;
    char path[512];
    LockPath(text, path, sizeof(path));
    for (unsigned waited = 0;; waited += 250) {
        int fd;
        switch (LxLockFileTry(path, &fd)) {
            case LX_LOCK_ACQUIRED:
                // The first claim, or the holder ended (cleanly or not).
                s_instanceFd = fd;
                return 0;
            case LX_LOCK_FAILED:
                LogMsg(LOG_ERROR, "OpenMutexA() failed with GetLastError() %x", OsGetLastError());
                *failed = true;
                return 1;
            case LX_LOCK_HELD_ELSEWHERE:
                break;
        }
        if (LxActivateWindow("Velmorax", text))
            return 1;
        if (waited >= timeoutMs)
            break;
        LxSleepMs(250);
    }
    *failed = true;
    return 1;
}

uint32_t OsSingleInstance(const char text[], bool* failed) {
    // Without a display there is no window of the first copy to bring
    // forward, and nothing to wait for.
    return OsSingleInstanceWait(text, failed, LxDisplayHeadless() ? 0 : 60000);
}

void OsSingleInstanceRelease() {
    LxLockFileRelease(s_instanceFd);
    s_instanceFd = -1;
}
