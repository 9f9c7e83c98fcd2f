#include "Base/Os/Linux/LxFileWrite.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Base/Os/Linux/LxFile.h"
#include "Base/Os/OsError.h"
#include "Base/Rtl/Str.h"

namespace {

// Through the file layer's table, so that the faults tests put there reach
// these writes too. The error is the system's code.
uint32_t WriteAndSync(int fd, const uint8_t* data, size_t bytes) {
    const LxFileMethods* methods = LxFileGetMethods();
    uint64_t             offset  = 0;
    while (bytes) {
        const uint32_t chunk = bytes > (1u << 30) ? (1u << 30) : uint32_t(bytes);
        uint32_t       done  = 0;
        const uint32_t error = methods->write(fd, offset, data, chunk, &done);
        if (error || !done)
            return error ? error : OS_ERROR_DISK_FULL;
        data += done;
        bytes -= done;
        offset += done;
    }
    return methods->sync(fd);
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
    uint32_t error = WriteAndSync(fd, static_cast<const uint8_t*>(data), bytes);
    if (close(fd) != 0 && !error)
        error = OsErrorFromErrno(errno);
    if (!error && rename(aside, utf8) == 0) {
        SyncFolderOf(utf8);
        return true;
    }
    if (!error)
        error = OsErrorFromErrno(errno);
    unlink(aside);
    OsSetLastError(error);
    return false;
}
