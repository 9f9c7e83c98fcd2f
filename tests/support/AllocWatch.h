// Watches the heap requests one thread makes between Start and Stop: the
// largest single request and the sum of them. Sanitizer builds see every
// request through the runtime's allocation hooks; other builds only once the
// program includes AllocWatchMalloc.h in one of its sources.
#pragma once
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KV_ALLOC_WATCH_HOOKS 1
#else
#define KV_ALLOC_WATCH_HOOKS 0
#endif

struct AllocWatchFigures {
    size_t largest = 0;
    size_t total   = 0;
    size_t count   = 0;
};

void              AllocWatchStart();
AllocWatchFigures AllocWatchStop();
// Counts one request when the calling thread is watching.
void AllocWatchNote(size_t bytes);
