#include "Base/Os/Linux/LxFileWrite.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Base/Os/OsError.h"
#include "Base/Rtl/Str.h"

namespace {

bool WriteFully(int fd, const uint8_t* data, size_t bytes) {
    while (bytes) {
        ssize_t n = write(fd, data, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        bytes -= size_t(n);
    }
    return true;
}

// The rename is only durable once the folder that holds the name is flushed.
void SyncFolderOf(const char path[]) {
    char folder[4096];
    const char* slash = strrchr(path, '/');
    if (!slash)
        return;
    size_t n = slash == path ? 1 : size_t(slash - path);
    memcpy(folder, path, n);
    folder[n] = 0;
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

bool LxFileWriteAll(const char16_t path[], const void* data, size_t bytes, uint32_t mode) {
    char utf8[4096];
    char aside[4096 + 8];
    if (StrUtf8Bytes(path, ~0u) > sizeof(utf8)) {
        OsSetLastError(OS_ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    StrUnicodeToUtf8(utf8, path, sizeof(utf8));
    snprintf(aside, sizeof(aside), "%s.new", utf8);

    // A file left there by a crash would keep its own permission bits.
    unlink(aside);
    int fd = open(aside, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
    if (fd < 0) {
        OsSetLastError(OsErrorFromErrno(errno));
        return false;
    }
    bool ok = WriteFully(fd, static_cast<const uint8_t*>(data), bytes) && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && ok) {
        ok    = false;
        error = errno;
    }
    if (ok && rename(aside, utf8) == 0) {
        SyncFolderOf(utf8);
        return true;
    }
    if (ok)
        error = errno;
    unlink(aside);
    OsSetLastError(OsErrorFromErrno(error));
    return false;
}
