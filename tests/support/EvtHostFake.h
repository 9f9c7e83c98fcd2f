// The executive as the event system sees it, recorded: tests drive the idle
// procedure themselves and move the clock by hand.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Event/EvtContext.h"

struct EvtHostFake {
    std::vector<std::string> calls;
    uint32_t now = 0xFFFFF000;  // close to the wrap, as the executive's clock starts
    uint32_t (*idleProc)(uint32_t, uint32_t) = nullptr;
};
extern EvtHostFake g_host;
extern const EvtHost kFakeHost;
