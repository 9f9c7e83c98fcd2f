#include "Base/Os/Linux/LxLockFile.h"

#include "Base/Os/OsError.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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
        flock(fd, LOCK_UN);
        close(fd);
    }
}

const char* LxLockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return runtime;
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

void LxSleepMs(unsigned ms) {
    timespec t{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}
