// What the agent fuzz targets share: the input read as bytes and words (0
// past its end), and the check of both agent worlds after every step.
#pragma once
#include <bit>
#include <cstdint>

#include "Engine/Agent/AgentInt.h"

struct AgentFuzzInput {
    const uint8_t* cur;
    const uint8_t* end;
    bool     More() const { return cur < end; }
    uint8_t  Byte() { return cur < end ? *cur++ : 0; }
    uint32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(Byte()) << (8 * i);
        return v;
    }
    float Real() { return std::bit_cast<float>(Word()); }
};

// Both worlds' queues and copies consistent, or the input is kept.
inline void AgentFuzzCheck() {
    for (uint32_t w = 0; w < AGENT_WORLDS; ++w) {
        if (AgentCheckWorld(AgentContextGet(), w))
            __builtin_trap();
    }
}
