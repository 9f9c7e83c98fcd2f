#include "Base/Os/Linux/LxFileWrite.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "Base/Rtl/Str.h"

namespace {

bool WriteFully(int fd, const uint8_t* data, size_t bytes) {
    while (bytes) {
        ssize_t n = write(fd, data, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        bytes -= size_t(n);
    }
    return true;
}

}  // namespace

bool LxFileWriteAll(const char16_t path[], const void* data, size_t bytes) {
    char utf8[4096];
    char aside[4096 + 8];
    if (StrUtf8Bytes(path, ~0u) > sizeof(utf8))
        return false;
    StrUnicodeToUtf8(utf8, path, sizeof(utf8));
    snprintf(aside, sizeof(aside), "%s.new", utf8);

    int fd = open(aside, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = WriteFully(fd, static_cast<const uint8_t*>(data), bytes) && fsync(fd) == 0;
    ok      = close(fd) == 0 && ok;
    if (ok && rename(aside, utf8) == 0)
        return true;
    unlink(aside);
    return false;
}
