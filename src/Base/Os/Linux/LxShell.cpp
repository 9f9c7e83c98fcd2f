#include "Base/Os/Linux/LxShell.h"

#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "Base/Os/OsError.h"

extern char** environ;

static bool IsWebAddress(const char url[]) {
    if (strncasecmp(url, "http://", 7) && strncasecmp(url, "https://", 8))
        return false;
    // The address is one argument; a control character has no place in it.
    for (const char* p = url; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F)
            return false;
    return true;
}

static bool Open(const char target[]) {
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(target), nullptr};
    pid_t pid;
    int error = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    if (error) {
        OsSetLastError(OsErrorFromErrno(error));
        return false;
    }
    // Reap the opener whenever it ends; the caller never waits for a browser.
    std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool LxShellOpenUrl(const char url[]) {
    if (!url || !IsWebAddress(url)) {
        OsSetLastError(OS_ERROR_INVALID_PARAMETER);
        return false;
    }
    return Open(url);
}

bool LxShellOpenFile(const char path[]) {
    // An absolute path can't be taken for an option of the opener.
    if (!path || path[0] != '/') {
        OsSetLastError(OS_ERROR_INVALID_PARAMETER);
        return false;
    }
    return Open(path);
}
