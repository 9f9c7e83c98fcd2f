// Sequences of the server's agent messages with arbitrary values, decoded as
// the message layer hands them over, interleaved with ticks and the player's
// orders: after every step both worlds' queues and copies must be consistent.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgentInt.h"
#include "Net/Msg/MsgSchemas.h"
#include "support/AgentFuzz.h"

namespace {

using Input = AgentFuzzInput;

void Factory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, void** object, float[3], uint32_t[2]) {
    *func   = [](const AgentNotification*) {};
    *object = nullptr;
}

void Message(Input* in, uint32_t row) {
    const MsgSendRow& format = g_msgGameAgentMovementRecv[row];
    std::vector<uint32_t> slots = {format.format[0]};
    for (uint32_t f = 1; f < format.count; ++f) {
        uint32_t words = (format.format[f] & 0xF) == MSG_FIELD_POINT2 ? 2 : 1;
        for (uint32_t k = 0; k < words; ++k) {
            // The agent field names few ids, so that messages meet agents.
            bool agent = f == 1 && format.format[0] > 0x1F;
            slots.push_back(agent ? in->Byte() % 8 : in->Word());
        }
    }
    AgentMsgDispatch(slots.data(), nullptr);
}

void PlayerOrder(Input* in) {
    AgentId id = in->Byte() % 8;
    if (!AgentIsValid(id))
        return;
    float x = float(in->Word() % 12000) - 1000, y = float(in->Word() % 12000) - 1000;
    switch (in->Byte() % 4) {
    case 0: AgentMoveTo(id, {{x, y}, 0, nullptr}, 0.5f, in->Byte() % 16, 1); break;
    case 1: AgentSetFacing(id, {x + 0.5f, y}, in->Byte() % 16); break;
    case 2: AgentStop(id, 2); break;
    default: AgentReleaseControl(id); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    AgentDefRegister(1, Factory);
    AgentDefRegister(2, Factory);
    AgentSetWorldRect({0, 0, 10000, 10000});
    Input in = {data, data + size};
    while (in.More()) {
        uint8_t op = in.Byte();
        if (op < 0x90)
            Message(&in, op % g_msgGameAgentMovementRecvCount);
        else if (op < 0xC0)
            AgentTick(uint32_t(op - 0x90) * 16);
        else
            PlayerOrder(&in);
        AgentFuzzCheck();
    }
    AgentClearAll(1);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
