/*
 * Takes, waits for and frees exclusive flock locks, and works out where the lock files go.
 * LxLockPath builds a path, LxLockFileTry or LxLockFileWait opens it and hands out a descriptor
 * that stands for the lock, and LxLockFileRelease ends it. The lock file itself stays on disk.
 */
#include "Base/Os/Linux/LxLockFile.h"

#include "Base/Os/OsError.h"
#include "Base/Rtl/Log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

LxLockResult LxLockFileTry(const char path[], int* fd) {
    *fd = -1;
    int f = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (f < 0) {
        OsSetLastError(OsErrorFromErrno(errno));
        return LX_LOCK_FAILED;
    }
    if (flock(f, LOCK_EX | LOCK_NB) == 0) {
        *fd = f;
        return LX_LOCK_ACQUIRED;
    }
    // Saved before close, which may overwrite errno.
    int error = errno;
    close(f);
    OsSetLastError(OsErrorFromErrno(error));
    return error == EWOULDBLOCK ? LX_LOCK_HELD_ELSEWHERE : LX_LOCK_FAILED;
}

bool LxLockFileWait(const char path[], int* fd) {
    *fd = -1;
    // Close-on-exec: a process started while the lock is held must not share it.
    int f = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (f < 0) {
        OsSetLastError(OsErrorFromErrno(errno));
        return false;
    }
    int result;
    while ((result = flock(f, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        OsSetLastError(OsErrorFromErrno(errno));
        close(f);
        return false;
    }
    *fd = f;
    return true;
}

void LxLockFileRelease(int fd) {
    if (fd >= 0) {
        // Unlocking first frees the lock even if a forked child still has a copy of the
        // descriptor; close alone would not.
        flock(fd, LOCK_UN);
        close(fd);
    }
}

namespace {

// Why the folder cannot take lock files; nullptr when it can.
const char* Unusable(const char folder[]) {
    if (!folder || !*folder)
        return "not set";
    if (folder[0] != '/')
        return "not an absolute path";
    // Longest case: 224 + "/" + 272 + "-u" + 10 digits + terminator = 510, within the 512 of a
    // lock path.
    if (std::strlen(folder) > LX_LOCK_FOLDER_CHARS)
        return "too long";
    struct stat st;
    if (stat(folder, &st) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return "not a folder";
    if (access(folder, W_OK | X_OK) != 0)
        return "not writable";
    return nullptr;
}

const char* TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return Unusable(tmp) ? "/tmp" : tmp;
}

}  // namespace

const char* LxRuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* why     = Unusable(runtime);
    if (!why)
        return runtime;
    // An unset or empty variable falls back silently; only a wrong value is logged.
    if (runtime && *runtime)
        LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__, "XDG_RUNTIME_DIR \"%s\" is not usable (%s); lock files go to %s",
                    runtime, why, TempFolder());
    return nullptr;
}

const char* LxLockFolder() {
    const char* runtime = LxRuntimeFolder();
    return runtime ? runtime : TempFolder();
}

void LxLockPath(const char name[], char path[], unsigned chars) {
    // Asks for the runtime folder itself, since only the fallback gets the suffix: uid 1000 gives
    // "/tmp/name-u1000".
    if (const char* runtime = LxRuntimeFolder())
        std::snprintf(path, chars, "%s/%s", runtime, name);
    else
        std::snprintf(path, chars, "%s/%s-u%u", TempFolder(), name, unsigned(getuid()));
}

void LxSleepMs(unsigned ms) {
    // 1500 ms becomes 1 s and 500000000 ns. An interrupted nanosleep leaves the remainder in t, so
    // the loop sleeps only what is left.
    timespec t{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}
