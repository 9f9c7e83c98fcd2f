// The attributes of the agents the server reports: ranks, unspent and total
// points, and the player's raises and lowerings that the server has not yet
// confirmed. A change applies locally at once; its acknowledgement takes the
// local copy back, since the server's values come by their own messages.
//
// The character client's public operations that hand on to these (ChCliApi.h):
//   CharCliAttribRankDown = CharCliAttribLower
//   CharCliAttribRankUp = CharCliAttribRaise
//   CharCliAttribSetRanks = CharCliAttribSendSet
//   CharCliAttribEnumEntries = CharCliAttribEnum
//   CharCliAttribGet = CharCliAttribGetEntry
//   CharCliAttribGetPointsAvail = CharCliAttribGetPointsAvail2
//   CharCliAttribGetPointTotal = CharCliAttribGetPointsTotal
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Client/Const/ConstAttrib.h"
#include "Engine/Agent/Agent.h"

// Most pairs one set request carries.
constexpr uint32_t CHAR_ATTRIB_SET_MAX = 16;

struct CharCliAttribEntry {
    uint32_t kind;
    int32_t  baseValue;  // the rank the player set
    int32_t  value;      // with bonuses
    int32_t  refund;     // points lowering one rank returns
    int32_t  raiseCost;  // points raising one rank costs; -1 when the agent may not
};

struct CharCliAttribChange {
    uint32_t sequence;  // the request id
    uint32_t kind;
    int32_t  rankDelta;
    int32_t  pointsDelta;
};

struct CharCliAttribState {
    AgentId                     agent = 0;
    CharCliAttribEntry          attrib[CHAR_ATTRIBS]{};
    TArray<CharCliAttribChange> changes{16};  // oldest first
    TArray<uint32_t>            freeIds{64};
    uint32_t                    nextId = 0;
    TArray<uint32_t>            order{64};  // the kinds shown, ascending
    int32_t                     attribPointsAvail = 0;
    uint32_t                    pointsTotal       = 0;
    // The professions whose kinds the shown kinds last took in; none at
    // first, and none again once a load empties the kinds.
    uint32_t                    shownPrimary   = UINT32_MAX;
    uint32_t                    shownSecondary = UINT32_MAX;
};
template <>
struct TArrayRelocatable<CharCliAttribState> : std::true_type {};

// ---- Requests of the interface (nothing without a state) ----

void CharCliAttribRaise(AgentId agent, uint32_t kind);
void CharCliAttribLower(AgentId agent, uint32_t kind);
void CharCliAttribSendSet(AgentId agent, uint32_t count, const uint32_t kinds[], const uint32_t ranks[]);

// ---- Queries (null or 0 without a state) ----

const CharCliAttribEntry* CharCliAttribGetEntry(AgentId agent, uint32_t kind);
// The shown entries in order from *index 0; null after the last.
const CharCliAttribEntry* CharCliAttribEnum(AgentId agent, uint32_t* index);
int32_t                   CharCliAttribGetPointsAvail2(AgentId agent);
uint32_t                  CharCliAttribGetPointsTotal(AgentId agent);
const CharCliAttribState* CharCliAttribFind(AgentId agent);

// ---- The server's updates ----

void CharCliAttribSetPoints(AgentId agent, uint32_t pointsAvail, uint32_t pointsTotal);  // 55
void CharCliAttribUpdatePoints(AgentId agent, uint32_t pointsAvail);                     // 56
void CharCliAttribUpdateTotal(AgentId agent, uint32_t pointsTotal);                      // 57
void CharCliAttribLoad(AgentId agent, uint32_t count, const uint32_t kinds[], const uint32_t baseRanks[],
                       const uint32_t ranks[]);                                          // 58
void CharCliAttribSetValue(AgentId agent, uint32_t kind, uint32_t baseRank, uint32_t rank);  // 59
void CharCliAttribAckChange(AgentId agent, uint32_t sequence);                           // 54
void CharCliAttribRecompute(AgentId agent);                                              // 183
void CharCliAttribRemove(AgentId agent);                                                 // 248
