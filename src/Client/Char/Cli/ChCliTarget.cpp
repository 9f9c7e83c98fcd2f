// How another character stands towards the player (its allegiance), and
// whether it is a valid target of a skill's target kind for the controlled
// character.
#include "Base/Rtl/Assert.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Party/Cli/PartyCli.h"

namespace {

constexpr uint32_t ALLEGIANCE_ALLY    = 1;
constexpr uint32_t ALLEGIANCE_ANIMAL  = 2;
constexpr uint32_t ALLEGIANCE_HOSTILE = 3;
constexpr uint32_t ALLEGIANCE_MONSTER = 4;
constexpr uint32_t ALLEGIANCE_FLAG_A  = 5;
constexpr uint32_t ALLEGIANCE_FLAG_B  = 6;

constexpr uint32_t CLASS_TEAM_MEMBER = 0x10 | 0x20;
constexpr uint32_t CLASS_ALLEGIANCE_A = 0x100;
constexpr uint32_t CLASS_ALLEGIANCE_B = 0x200;
constexpr uint32_t CLASS_CORPSE_TARGET = 0x8;
constexpr uint32_t CLASS_SPECIAL_TARGET = 0x4000;
constexpr uint32_t STATUS_CORPSE_USED = 0x4;

constexpr uint32_t OWN_PARTY = 0;

bool IsPlayerClass(uint32_t classId) {
    // The base bits tell players from other classes; for a player the remaining bits hold the
    // player id, which InOwnParty uses.
    return (classId & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE;
}

// The class flags word of the agent's own class; 0 for no class.
uint32_t ClassFlags(const CharCliAgent* r) {
    const uint32_t* data = CharCliClassGetInfo(r->m_class);
    return data ? data[4] : 0;
}

uint32_t Allegiance(const CharCliAgent* r, uint32_t token) {
    // The team decides first: class flags count only for agents that share the player's team
    // token.
    if (token != CharCliGetContext()->playerTeamToken) {
        if (token == CHAR_TEAM_ANIMAL)
            return ALLEGIANCE_ANIMAL;
        if (token == CHAR_TEAM_NEUTRAL_C || token == CHAR_TEAM_NEUTRAL_N)
            return ALLEGIANCE_FLAG_B;
        return ALLEGIANCE_HOSTILE;
    }
    uint32_t flags = ClassFlags(r);
    if (IsPlayerClass(r->m_class) || (flags & CLASS_TEAM_MEMBER))
        return ALLEGIANCE_ALLY;
    // B is tested before A, so a class with both flags answers ALLEGIANCE_FLAG_B.
    if (flags & CLASS_ALLEGIANCE_B)
        return ALLEGIANCE_FLAG_B;
    if (flags & CLASS_ALLEGIANCE_A)
        return ALLEGIANCE_FLAG_A;
    return ALLEGIANCE_MONSTER;
}

bool InOwnParty(const CharCliAgent* t) {
    // The roster lists players by player id and other members by agent id, so each sort needs its
    // own lookup.
    if (IsPlayerClass(t->m_class))
        return PartyCliFindRosterPlayer(OWN_PARTY, t->m_class & ~CHAR_CLASS_BASE_MASK) != nullptr;
    return PartyCliFindRosterAgent(OWN_PARTY, t->m_agent) != nullptr;
}

bool IsOwnPet(AgentId agent) {
    CharCliPetInfo pet;
    // The owner must be nonzero, or a pet without an owner would match when the controlled agent
    // is 0.
    return CharCliPetGet(agent, &pet) && pet.owner && pet.owner == CharCliAgentGetControlled();
}

} // namespace

uint32_t CharCliAgentGetAllegiance(AgentId agent) {
    CharCliAgentInfoGrow(agent);
    uint32_t            token = AgentGetTeamToken(agent);
    const CharCliAgent* r     = CharCliAgentLookUp(agent);
    // An agent without a record counts as hostile.
    return r ? Allegiance(r, token) : ALLEGIANCE_HOSTILE;
}

bool CharCliAllegianceIsFriendly(uint32_t allegiance) {
    // Animals, monsters and both flag allegiances count as friendly here, so the friendly target
    // kinds accept them too.
    return allegiance != ALLEGIANCE_HOSTILE;
}

bool CharCliTargetIsValid(uint32_t kind, AgentId target) {
    // The windows ask with whatever is selected, also nothing, and before the
    // player has a character: no target then.
    const CharCliAgent* t = CharCliAgentLookUp(target);
    const CharCliAgent* c = CharCliAgentLookUp(CharCliAgentGetControlled());
    if (!t || !c)
        return false;
    bool     friendly = CharCliAllegianceIsFriendly(CharCliAgentGetAllegiance(target));
    uint32_t flags    = ClassFlags(t);
    bool     living   = !(t->m_status & CHAR_STATUS_DEAD);
    bool     self     = t == c;
    bool     player   = IsPlayerClass(t->m_class);
    // Kind 17 has no case and ends in the default, as does a kind above 19.
    switch (kind) {
    case 0: return self && living;
    case 1: return living;
    case 2: return living && !self;
    case 3: return friendly && living;
    case 4: return friendly && living && !self;
    case 5:
    case 16: return !friendly && living;
    // Needs a dead member of the player's own party. The roster search stands last, so it is
    // skipped for the living and for the player.
    case 6: return !living && !self && InOwnParty(t);
    case 7: return !living && IsOwnPet(target);
    // These two kinds accept no agent at all, but are known and so must not reach the default.
    case 8:
    case 10: return false;
    case 9: return living && (flags & CLASS_ALLEGIANCE_B);
    // A corpse serves while its used bit is clear, and only if its class carries the corpse flag.
    case 11: return !living && !(t->m_status & STATUS_CORPSE_USED) && (flags & CLASS_CORPSE_TARGET);
    case 12: return living && player;
    case 13: return living && player && !self;
    case 14: return friendly && living && (flags & CLASS_ALLEGIANCE_A);
    // Wider than kind 6: a dead friendly agent outside the party passes as well.
    case 15: return friendly && !living && !self;
    case 18: return friendly && living && (flags & CLASS_SPECIAL_TARGET);
    case 19: return living && (flags & CLASS_SPECIAL_TARGET);
    default: FATAL("No valid case for switch variable 'targetType'"); return false;
    }
}
