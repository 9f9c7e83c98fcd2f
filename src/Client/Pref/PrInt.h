// What the store's two halves (the store and its stored forms) share, and
// the seams through which tests stand in for the clock, timers and sends.
#pragma once
#include <cstdint>

#include "Engine/Event/Evt.h"

struct PrefHost {
    uint32_t (*now)();  // milliseconds on the event context's clock
    void (*timerAdd)(float seconds, EvtHandlerProc proc, uint32_t key);
    void (*timerCancel)(EvtHandlerProc proc, uint32_t key);
    uint32_t (*isPlayback)();
    // The blobs' way to the server: non-zero when handed over.
    uint32_t (*sendAccount)(uint32_t bytes, const void* data);
    uint32_t (*sendCharacter)(uint32_t bytes, const void* data);
};
const PrefHost& PrefGetHost();
// Null: the event context and the real clients.
void PrefSetHostForTest(const PrefHost* host);
