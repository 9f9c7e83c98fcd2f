/*
 * Passes what the character client says about a character on to its view. The entry points first
 * report their name and arguments to an optional test tap, then find the view by agent id and call
 * it, or hand over to the interaction and aura functions. The tap comes before the lookup, so it
 * also hears of calls for agents that have no view; those calls change no view here.
 */
#include "Client/AgentView/AvCharStandIn.h"

#include "Client/AgentView/AvCharView.h"

#include <iterator>
#include <vector>

namespace {

AvCharStandInTap s_charTap;

template <class... Args>
void CharTap(const char call[], Args... args) {
    // The extra 0 keeps the array from being empty when a call has no arguments. The count leaves
    // it out: three arguments fill four words and report 3.
    const uint32_t words[] = {uint32_t(args)..., 0};
    if (s_charTap)
        s_charTap(call, uint32_t(std::size(words) - 1), words);
}

} // namespace

void AvCharSetMonsterClass(uint32_t agent, uint32_t classId) {
    CharTap("AvCharSetMonsterClass", agent, classId);
    if (CAvChar* v = AvCharFind(agent))
        v->Transform(classId);
}
void AvCharClearMonsterClass(uint32_t agent) {
    CharTap("AvCharClearMonsterClass", agent);
    if (CAvChar* v = AvCharFind(agent))
        v->Untransform();
}
void AvCharRebuildModel(uint32_t agent, uint32_t value) {
    CharTap("AvCharRebuildModel", agent, value);
    if (CAvChar* v = AvCharFind(agent))
        v->RebuildComposite();
}
void AvCharSetLink(uint32_t target, uint32_t value) {
    CharTap("AvCharSetLink", target, value);
    AvCharSetInteractState(target, value);
}
void AvCharSetEffect(uint32_t agent, uint32_t aura, uint32_t on) {
    CharTap("AvCharSetEffect", agent, aura, on);
    AvCharSetAura(agent, aura, on);
}
void AvCharEquip(uint32_t agent, uint32_t viewSlot, uint32_t item) {
    CharTap("AvCharEquip", agent, viewSlot, item);
    if (CAvChar* v = AvCharFind(agent))
        v->Equip(viewSlot, item);
}
void AvCharUnequip(uint32_t agent, uint32_t viewSlot) {
    CharTap("AvCharUnequip", agent, viewSlot);
    if (CAvChar* v = AvCharFind(agent))
        v->Unequip(viewSlot);
}

void AvCharStandInSetTapForTest(AvCharStandInTap tap) { s_charTap = tap; }

void AvCharStandInReport(const char call[], uint32_t count, const uint32_t args[]) {
    if (s_charTap)
        s_charTap(call, count, args);
}

void AvCharStandInReportArgs(const char call[], uint32_t agent, uint32_t code, std::initializer_list<uint32_t> args) {
    // Leaves before the vector is built, so a call without a tap allocates nothing.
    if (!s_charTap)
        return;
    // The agent and code lead and the list follows: (5, 9, {1, 2}) reports four words. They live
    // only until this returns.
    std::vector<uint32_t> words{agent, code};
    words.insert(words.end(), args.begin(), args.end());
    s_charTap(call, uint32_t(words.size()), words.data());
}
