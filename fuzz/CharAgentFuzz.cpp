// The server's agent messages with arbitrary class ids, tokens and control
// values reaching the character records of definition 1, the pool and
// morale values of the server, and the player's steering, interleaved with
// ticks (without a map: steering finds no path and stops early): nothing
// may trip an assertion, and both worlds' queues (which hold the records'
// timers) must stay consistent.
#include <cstdint>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Engine/Agent/AgentInt.h"
#include "Net/Msg/MsgSchemas.h"
#include "support/AgentFuzz.h"

namespace {

using Input = AgentFuzzInput;


// Class ids of both bases and of none, with small indices.
uint32_t ClassId(Input* in) {
    static const uint32_t bases[] = {CHAR_CLASS_PLAYER_BASE, CHAR_CLASS_MONSTER_BASE, 0, 0x50000000};
    uint8_t b = in->Byte();
    return bases[b & 3] | (b >> 2) % 12;
}

void Message(Input* in, uint32_t row) {
    const MsgSendRow&     format = g_msgGameAgentMovementRecv[row];
    std::vector<uint32_t> slots  = {format.format[0]};
    for (uint32_t f = 1; f < format.count; ++f) {
        uint32_t words = (format.format[f] & 0xF) == MSG_FIELD_POINT2 ? 2 : 1;
        for (uint32_t k = 0; k < words; ++k) {
            bool agent = f == 1 && format.format[0] > 0x1F;
            if (agent)
                slots.push_back(in->Byte() % 8);
            else if (format.format[0] == 0x20 && f == 2)
                slots.push_back(ClassId(in));
            else if (format.format[0] == 0x20 && f == 3)
                slots.push_back(1 + in->Byte() % 2);  // characters, mostly
            else
                slots.push_back(in->Word());
        }
    }
    AgentMsgDispatch(slots.data(), nullptr);
}

void Steer(Input* in) {
    CharCliAgent* r = CharCliGetControlledChar();
    if (!r)
        return;
    float x = float(in->Word() % 3000), y = float(in->Word() % 3000);
    Vec2  d = {in->Real(), in->Real()};
    if (!(d.x * d.x + d.y * d.y > 0.01f && d.x * d.x + d.y * d.y < 100))
        d = {1, 0};
    MathNormalize2(&d);
    PathPoint at;
    AgentGetPoint(&at, r->m_agent);
    switch (in->Byte() % 8) {
    case 0: CharCliAgentMoveDirection(r, at, d, {d.x * 200, d.y * 200}, in->Byte() % 10); break;
    case 1: CharCliAgentMoveToPoint(r, {{x, y}, 0, nullptr}); break;
    case 2: CharCliAgentTurn(r, float(int(in->Byte() % 5) - 2) / 2); break;
    case 3: CharCliAgentSetFacing(r, d); break;
    case 4: CharCliSetAutoFace(r, in->Byte() & 1); break;
    case 5: CharCliAgentStop(r); break;
    case 6: CharCliAgentSetStatus(r, in->Word() & 0x110); break;
    default: CharCliAgentOnEvent(r, in->Byte(), in->Byte() % 8, in->Word()); break;
    }
}

void ServerValue(Input* in) {
    AgentId agent = in->Byte() % 2 ? in->Byte() % 8 : in->Word();
    switch (in->Byte() % 5) {
    case 0: CharCliAgentPoolsSetRates(agent, in->Real(), in->Real()); break;
    case 1: CharCliAgentPoolsApplyValue(agent, in->Byte(), in->Word()); break;
    case 2: CharCliAgentPoolsApplyModifier(agent, in->Byte(), in->Real()); break;
    case 3: CharCliAgentPoolsSetState(agent, in->Word()); break;
    default: CharCliMoraleSet(agent, in->Word()); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    {
        AgentSetWorldRect({0, 0, 3000, 3000});
        CharCliSetControlledPlayer(1);
        CharCliMonsterClassSetFlags(1, 0x1000);
        CharCliMonsterClassSetFlags(2, 0x30);
        Input in = {data, data + size};
        while (in.More()) {
            uint8_t op = in.Byte();
            if (op < 0x80)
                Message(&in, op % g_msgGameAgentMovementRecvCount);
            else if (op < 0xA0)
                ServerValue(&in);
            else if (op < 0xC0)
                AgentTick(uint32_t(op - 0xA0) * 16);
            else
                Steer(&in);
            AgentFuzzCheck();
        }
        AgentClearAll(1);
    }
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
