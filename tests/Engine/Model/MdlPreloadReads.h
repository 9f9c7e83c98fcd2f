// The preload cache's reads, arriving when a test says so: a file id given a
// state answers it, any other is ready at once.
#pragma once
#include <cstdint>
#include <map>

#include "Engine/Model/MdlPreload.h"

struct PreloadReads {
    PreloadReads() {
        s_self = this;
        ModelPreloadSetIo(&s_io);
    }
    ~PreloadReads() {
        ModelPreloadSetIo(nullptr);
        s_self = nullptr;
    }
    PreloadReads(const PreloadReads&)            = delete;
    PreloadReads& operator=(const PreloadReads&) = delete;

    std::map<uint32_t, ModelPreloadState> state;
    std::map<uint32_t, int>               open;  // files open by id

private:
    static void* Open(uint32_t id) {
        ++s_self->open[id];
        return reinterpret_cast<void*>(uintptr_t(id));
    }
    static ModelPreloadState Poll(void* file) {
        auto it = s_self->state.find(uint32_t(reinterpret_cast<uintptr_t>(file)));
        return it == s_self->state.end() ? MODEL_PRELOAD_READY : it->second;
    }
    static void Close(void* file) { --s_self->open[uint32_t(reinterpret_cast<uintptr_t>(file))]; }

    static inline PreloadReads*        s_self = nullptr;
    static inline const ModelPreloadIo s_io   = {Open, Poll, Close};
};
