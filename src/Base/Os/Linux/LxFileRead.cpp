/*
 * Loads a regular file of at most 64 MiB into one heap block; the outputs are set only once as
 * many bytes have arrived as fstat reported.
 */
#include "Base/Os/Linux/LxFileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Base/Os/Linux/LxFile.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

// Files handed to the readers here are small (response files, settings).
constexpr off_t MAX_READ_BYTES = 64 << 20;

}  // namespace

bool LxFileReadAll(const char16_t path[], uint8_t** data, size_t* bytes) {
    char utf8[4096];
    if (StrUtf8Bytes(path, ~0u) > sizeof(utf8))
        return false;
    StrUnicodeToUtf8(utf8, path, sizeof(utf8));

    int fd = LxOpenRegular(utf8, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MAX_READ_BYTES) {
        close(fd);
        return false;
    }
    size_t size = size_t(st.st_size);
    // The extra byte keeps the request above zero for an empty file, which succeeds with a size of
    // 0.
    uint8_t* buffer = static_cast<uint8_t*>(MEMALLOC(size + 1, 0));
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    close(fd);
    // A read error, or a file that shrank after fstat, ends the loop short, and the partial block
    // is dropped.
    if (done != size) {
        MemFree(buffer);
        return false;
    }
    *data = buffer;
    *bytes = size;
    return true;
}
