// Inside the party client: its context and what its modules share.
#pragma once
#include <cstdint>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Pool.h"
#include "Client/Party/Cli/PartyCli.h"

namespace PartyClient {

enum PartyList : uint32_t { LIST_NONE = 0, LIST_IN = 1, LIST_OUT = 2 };

struct Party {
    uint32_t                         partyId = 0;
    std::vector<PartyPlayer>         players;
    std::vector<PartyHenchman>       henchmen;
    std::vector<PartyHero>           heroes;
    std::vector<PartyAgentId>        minions;
    std::vector<PartyRosterEntry>    roster;
    // Sorted by id: the id in the low word, the roster position in the high
    // word, so that an entry moves as one word.
    std::vector<uint64_t>            agentIndex;
    std::vector<uint64_t>            playerIndex;
    uint32_t                         value       = 0;
    bool                             rosterDirty = false;
    PartyList                        link        = LIST_NONE;
};

} // namespace PartyClient

struct PartySearchState {
    uint32_t                          ownListing = 0;
    BitArray                          requestsTo;
    BitArray                          requestsFrom;
    std::vector<PartySearchListing*>  listings;
};

struct PartyClientContext {
    uint32_t                            m_summaryValid = 0;
    std::vector<PartyGuideEntry*>       m_guideEntries;
    uint32_t                            m_flags        = 0;
    uint32_t                            m_guideValue   = 0;
    std::vector<PartyClient::Party*>    m_invitesIn;
    std::vector<PartyClient::Party*>    m_invitesOut;
    uint32_t                            m_membershipLockRefCount = 0;
    std::vector<PartyClient::Party*>    m_parties;
    PartyClient::Party*                 m_partyBuilding = nullptr;
    PartyClient::Party*                 m_partyClient   = nullptr;
    uint32_t                            m_entryState    = 0;
    BlockPool                           m_pool{};
    std::vector<uint32_t>               m_callerOrder;
    std::vector<uint32_t>               m_summaryValues;
    std::vector<uint32_t>               m_summaryTriples;  // three words each
    PartySearchState                    m_search;
    uint32_t                            m_droppedCount = 0;
};

PartyClientContext* PartyCliContext();

// The party of a party number (0: own party); null when missing.
PartyClient::Party* PartyCliFindParty(uint32_t party);
// The party number of a record in payloads: 0 for the own party.
uint32_t            PartyCliNumberOf(const PartyClient::Party* party);
PartyClient::Party* PartyCliNewParty(uint32_t partyId);
void                PartyCliFreeParty(PartyClientContext* c, PartyClient::Party* party);
void                PartyCliStoreParty(PartyClient::Party* party);
void                PartyCliLock();
void                PartyCliUnlock();
void                PartyCliClearGuide(PartyClientContext* c);
void                PartyCliSearchClear(PartyClientContext* c);
void                PartyCliBroadcast(uint32_t code, const uintptr_t* payload);

void PartyCliDrop(uint32_t msgId, const char format[], ...) __attribute__((format(printf, 2, 3)));
void PartyCliSend(const void* msg, uint32_t bytes);

class MsgFields;
bool PartyCliSearchHandle(uint32_t msgId, const MsgFields& m);
