/*
 * Reads /proc/self/cmdline to its end and turns its null-terminated strings into an argv array,
 * held in one block so that a single free releases pointers and text.
 */
#include "Base/Os/Linux/LxCmdLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"

char** LxCmdLineArgs(unsigned* argc) {
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    TArray<char> bytes;
    for (;;) {
        char* at = bytes.New(4096);
        ssize_t n = read(fd, at, 4096);
        if (n < 0 && errno == EINTR) {
            // New has already added 4096 elements: an interrupted read gives them all back before
            // the retry.
            bytes.SetCount(bytes.Count() - 4096);
            continue;
        }
        bytes.SetCount(bytes.Count() - 4096 + uint32_t(n > 0 ? n : 0));
        if (n <= 0)
            break;
    }
    close(fd);
    if (!bytes.Count() || bytes.Top() != 0)
        bytes.Add(0);

    unsigned count = 0;
    for (char ch : bytes)
        count += ch == 0;
    // The pointers, a null after them, then the text they point into.
    size_t pointerBytes = (count + 1) * sizeof(char*);
    // For "a" and "bc" the count is 2: three pointers take 24 bytes, five bytes of text follow,
    // and argv[1] is text + 2.
    auto* block = static_cast<char*>(MEMALLOC(pointerBytes + bytes.Count(), 0));
    char** argv = reinterpret_cast<char**>(block);
    char* text = block + pointerBytes;
    MemCopy(text, bytes.Ptr(), bytes.Count());
    for (unsigned i = 0, at = 0; i < count; ++i) {
        argv[i] = text + at;
        while (text[at])
            ++at;
        ++at;
    }
    argv[count] = nullptr;
    *argc = count;
    return argv;
}

void LxCmdLineFree(char** argv) {
    MemFree(argv);
}
