// The preload cache's reads (ModelPreload and its per-frame step are in
// MdlApi.h): how it starts reading an expanded model and learns that the
// bytes have arrived. The file layer unless a test installs its own.
#pragma once
#include <cstdint>

enum ModelPreloadState : uint32_t {
    MODEL_PRELOAD_READING = 0,
    MODEL_PRELOAD_READY   = 1,
    MODEL_PRELOAD_FAILED  = 2,  // the read ended in an error: no model will come of it
};

struct ModelPreloadIo {
    // Starts reading the expanded stream of the file id without waiting;
    // null when it cannot be opened.
    void* (*open)(uint32_t fileId);
    ModelPreloadState (*poll)(void* file);
    void (*close)(void* file);
};
// Null restores the file layer.
void     ModelPreloadSetIo(const ModelPreloadIo* io);
// Entries, pending and finished.
uint32_t ModelPreloadCount();
