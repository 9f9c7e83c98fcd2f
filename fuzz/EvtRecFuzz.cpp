// A recording file over arbitrary bytes, replayed whole by a playback context
// whose handlers read every payload they are given, on a clock of our own.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Event/EvtFile.h"
#include "Engine/Event/EvtInput.h"

namespace {

uint32_t s_now = 0xFFFF0000;
volatile uint32_t s_sum;

const EvtHost s_host = {
    [](uint32_t (*)(uint32_t, uint32_t)) {},
    [](uint32_t (*)(uint32_t, uint32_t)) {},
    [] {},
    [](uint32_t) {},
    [] { return s_now; },
};

// Reads the payload to its last byte, and the posted data to the size its head gives.
void OnAny(const EvtMsg& msg, const void* data) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < msg.bytes; ++i)
        sum += bytes[i];
    if (msg.id == EVENT_POSTED) {
        EvtPostedHdr hdr;
        std::memcpy(&hdr, data, sizeof(hdr));
        for (uint32_t i = 0; i < hdr.bytes; ++i)
            sum += bytes[sizeof(hdr) + i];
    }
    if (msg.id == EVENT_START) {
        uint32_t extra;
        std::memcpy(&extra, bytes + 12, sizeof(extra));
        sum += extra;
    }
    if (msg.id == EVENT_RENDER && msg.bytes)
        static_cast<EvtCheckValues*>(msg.extra)->value = bytes[0];
    s_sum = s_sum + sum;
}

void OnTimer(const EvtMsg&, const void*) {
    EvtTimerAdd(0.01f, OnTimer, 2);
}

void OnCreate(const EvtMsg& msg, const void* data) {
    OnAny(msg, data);
    for (EvtId id = 0; id < EVENTS; ++id)
        if (id != EVENT_TIMER)
            EvtHandlerRegister(id, OnAny, 0);
    EvtTimerAdd(0.02f, OnTimer, 1);
}

void Quiet(LogSeverity, const char16_t[]) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_ready = [] {
        EvtSetHost(&s_host);
        return LogAddSink(Quiet);
    }();
    (void)s_ready;
    EvtOsReset();
    EvtContext* ctx = EvtCreateContext(EVT_CONTEXT_INTERACTIVE | EVT_CONTEXT_PLAYBACK | EVT_CONTEXT_QUIT_ON_END,
                                       OnCreate, 0, nullptr, nullptr,
                                       EvtFileCreateFromBytes(u"fuzz", data, size), nullptr);
    // Even a replay held at a sync point forever ends once the program quits.
    for (uint32_t pass = 0; pass < 4096 && EvtContextCount(); ++pass) {
        if (pass == 2048) {
            EvtSyncPoint(ctx, 1);
            EvtQuit();
        }
        s_now += 50;
        EvtIdleProc(s_now, 1);
    }
    EvtSystemReset();
    return 0;
}
