/*
 * Host callbacks that act only on g_host: four log their call there, and the clock just returns
 * the now that tests set.
 */
#include "EvtHostFake.h"

EvtHostFake g_host;

const EvtHost kFakeHost = {
    [](uint32_t (*proc)(uint32_t, uint32_t)) {
        g_host.calls.push_back("idleAdd");
        g_host.idleProc = proc;
    },
    [](uint32_t (*)(uint32_t, uint32_t)) {
        g_host.calls.push_back("idleRemove");
        g_host.idleProc = nullptr;
    },
    [] { g_host.calls.push_back("stop"); },
    [](uint32_t ms) { g_host.calls.push_back("sleep" + std::to_string(ms)); },
    [] { return g_host.now; },
};
