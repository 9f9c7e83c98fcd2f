// The C library's allocation calls, counted and passed on, for builds without
// a sanitizer's hooks. Include it in exactly one source of a program: its
// definitions come before the C library's for every library the program
// loads. Each forwards to the C library's own allocator, so free and
// malloc_usable_size stay the library's.
#pragma once
#include <malloc.h>

#include <cerrno>
#include <cstdlib>

#include "AllocWatch.h"

#if !KV_ALLOC_WATCH_HOOKS
extern "C" {
void* __libc_malloc(size_t) noexcept;
void* __libc_calloc(size_t, size_t) noexcept;
void* __libc_realloc(void*, size_t) noexcept;
void* __libc_memalign(size_t, size_t) noexcept;

void* malloc(size_t bytes) noexcept {
    AllocWatchNote(bytes);
    return __libc_malloc(bytes);
}
void* calloc(size_t count, size_t size) noexcept {
    AllocWatchNote(count * size);
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t bytes) noexcept {
    AllocWatchNote(bytes);
    return __libc_realloc(block, bytes);
}
void* memalign(size_t alignment, size_t bytes) noexcept {
    AllocWatchNote(bytes);
    return __libc_memalign(alignment, bytes);
}
void* aligned_alloc(size_t alignment, size_t bytes) noexcept {
    AllocWatchNote(bytes);
    return __libc_memalign(alignment, bytes);
}
int posix_memalign(void** out, size_t alignment, size_t bytes) noexcept {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)))
        return EINVAL;
    AllocWatchNote(bytes);
    void* block = __libc_memalign(alignment, bytes);
    if (!block)
        return ENOMEM;
    *out = block;
    return 0;
}
}
#endif
