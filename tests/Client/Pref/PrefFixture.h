// The preference store on a hand-moved clock, with its timers and its blob
// sends recorded instead of reaching the event context and the servers.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Client/Pref/PrInt.h"
#include "Client/Pref/Pref.h"

struct PrefTimerCall {
    bool     add;  // false: a cancel
    uint32_t at;
    uint32_t key;
    float    seconds;
};

struct PrefFakeHost {
    uint32_t now = 0xFFFFF000;  // close to the wrap, as the event clock starts
    uint32_t playback = 0;
    uint32_t sendResult = 1;
    std::vector<PrefTimerCall>        timers;
    std::vector<std::vector<uint8_t>> sentAccount, sentCharacter;
    EvtHandlerProc                    flushProc = nullptr;
};
inline PrefFakeHost g_prefHost;

inline const PrefHost kPrefFakeHost = {
    [] { return g_prefHost.now; },
    [](float seconds, EvtHandlerProc proc, uint32_t key) {
        g_prefHost.flushProc = proc;
        g_prefHost.timers.push_back({true, g_prefHost.now, key, seconds});
    },
    [](EvtHandlerProc, uint32_t key) { g_prefHost.timers.push_back({false, g_prefHost.now, key, 0}); },
    [] { return g_prefHost.playback; },
    [](uint32_t bytes, const void* data) {
        auto* p = static_cast<const uint8_t*>(data);
        g_prefHost.sentAccount.emplace_back(p, p + bytes);
        return g_prefHost.sendResult;
    },
    [](uint32_t bytes, const void* data) {
        auto* p = static_cast<const uint8_t*>(data);
        g_prefHost.sentCharacter.emplace_back(p, p + bytes);
        return g_prefHost.sendResult;
    },
};

class PrefFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_prefHost = PrefFakeHost{};
        PrefShutdownForTest();
        PrefSetHostForTest(&kPrefFakeHost);
        PrefInit();
        g_prefHost.timers.clear();
    }
    void TearDown() override {
        PrefShutdownForTest();
        PrefSetHostForTest(nullptr);
    }
    // The last timer armed for a location.
    const PrefTimerCall* LastArmed(uint32_t location) const {
        for (auto it = g_prefHost.timers.rbegin(); it != g_prefHost.timers.rend(); ++it)
            if (it->add && it->key == location)
                return &*it;
        return nullptr;
    }
};
