#include "AllocWatch.h"

#if KV_ALLOC_WATCH_HOOKS
// The sanitizer runtime's own entry point; g++ ships no header for it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#endif

namespace {

// Only the watching thread counts: workers of the same process allocate at
// any time.
thread_local bool              t_watching = false;
thread_local AllocWatchFigures t_figures;

}  // namespace

void AllocWatchNote(size_t bytes) {
    if (!t_watching)
        return;
    if (bytes > t_figures.largest)
        t_figures.largest = bytes;
    t_figures.total += bytes;
    ++t_figures.count;
}

namespace {

#if KV_ALLOC_WATCH_HOOKS
void OnMalloc(const volatile void*, size_t bytes) {
    AllocWatchNote(bytes);
}
void OnFree(const volatile void*) {}

struct Install {
    Install() { __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree); }
} s_install;
#endif

}  // namespace

void AllocWatchStart() {
    t_figures  = {};
    t_watching = true;
}

AllocWatchFigures AllocWatchStop() {
    t_watching = false;
    return t_figures;
}
