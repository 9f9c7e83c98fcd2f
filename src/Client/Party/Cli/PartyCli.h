// The party client: the parties the game server describes while the player
// is in a game area, the own party, invitations, the battle guide, the entry
// state and the party search listings. Interactive thread only.
// A party number is 0 for the own party, otherwise the server's party id.
#pragma once
#include <cstdint>
#include <vector>

using PartyPlayerId = uint32_t;
using PartyAgentId  = uint32_t;

// Counted in char16_t units, not bytes: a name array of 20 takes 40 bytes.
constexpr uint32_t PARTY_NAME_CHARS       = 20;
constexpr uint32_t PARTY_GUIDE_NAME_CHARS = 32;
constexpr uint32_t PARTY_GUIDE_SLOTS      = 20;
// Codes run from 0 to 80, so this one number is both their count and the first value without a
// text.
constexpr uint32_t PARTY_TEXTS            = 81;  // party text code meaning "no code"
constexpr uint32_t PARTY_TEXT_STRINGS     = 8;   // text string index meaning "none"
constexpr uint32_t PARTY_MISSIONS         = 880;

// Each name is a single bit, so several can stand in one word: 0x84 is PARTY_FLAG_LEADER together
// with PARTY_FLAG_START_PENDING. Test with a bitwise and, not by equality.
enum PartyFlag : uint32_t {
    PARTY_FLAG_GUIDE_PENDING  = 1u << 0,
    PARTY_FLAG_CANCEL_PENDING = 1u << 1,
    PARTY_FLAG_START_PENDING  = 1u << 2,
    PARTY_FLAG_NOTICE         = 1u << 3,
    PARTY_FLAG_MODE           = 1u << 4,
    PARTY_FLAG_BIT5           = 1u << 5,
    PARTY_FLAG_GUIDE_OPEN     = 1u << 6,
    PARTY_FLAG_LEADER         = 1u << 7,
    PARTY_FLAG_BIT8           = 1u << 8,
};

// Player and agent ids are both plain uint32_t aliases, so the compiler accepts one where the
// other is meant. Here playerId and callTarget differ in just that way.
struct PartyPlayer {
    PartyPlayerId playerId;
    PartyAgentId  callTarget;
    uint32_t      flags;
};

// The hero is known by its agent id and its owner by a player id; the two are not interchangeable.
struct PartyHero {
    PartyAgentId  agentId;
    PartyPlayerId owner;
    uint32_t      heroId;
    uint32_t      zero[2];
    uint32_t      value;
};

struct PartyHenchman {
    PartyAgentId agentId;
    char16_t     name[PARTY_NAME_CHARS];
    uint32_t     value1;
    uint32_t     value2;
};

struct PartyRosterEntry {
    uint32_t position;
    // Kind 1 does not tell a hero from a henchman or a minion; that takes a further lookup by id.
    uint32_t kind;  // 0 player, 1 hero, henchman or minion
    uint32_t id;
};

struct PartyGuideEntry {
    uint32_t slot;
    uint32_t kind;
    char16_t name[PARTY_GUIDE_NAME_CHARS];
    uint32_t value;
    uint32_t byteValue;
    uint32_t tournamentId;
};

// The text length is a literal 32, so changing PARTY_NAME_CHARS resizes posterName alone. The
// whole is 28 + 64 + 40 + 16 = 148 bytes.
struct PartySearchListing {
    uint32_t listingId;
    uint32_t type;
    uint32_t valueB, valueC, valueD, valueE, valueF;
    char16_t text[32];
    char16_t posterName[PARTY_NAME_CHARS];
    uint32_t valueG, valueH, valueI, valueJ;
};

void PartyCliRegisterMessages(uint32_t protocol);
// Messages the handlers could not apply (each logged once).
uint32_t PartyCliGetDroppedCount();

// The result is a party number in the sense above, fit to pass as the party argument of the
// lookups that follow.
uint32_t             PartyCliGetPlayerPartyId();
uint32_t             PartyCliGetPlayerCount(uint32_t party);
const PartyPlayer*   PartyCliGetPlayer(uint32_t party, uint32_t index);
// The returned bool is the only sign of a hit: index 0 is a valid position, so the index alone
// cannot mean "not found".
bool                 PartyCliFindPlayer(uint32_t party, PartyPlayerId player, uint32_t* index);
uint32_t             PartyCliGetHeroCount(uint32_t party);
const PartyHero*     PartyCliGetHero(uint32_t party, uint32_t index);
// Gives back the owner, not an index as the player and henchman searches do.
bool                 PartyCliFindHero(uint32_t party, PartyAgentId agent, PartyPlayerId* owner);
uint32_t             PartyCliGetHenchmanCount(uint32_t party);
const PartyHenchman* PartyCliGetHenchman(uint32_t party, uint32_t index);
bool                 PartyCliFindHenchman(uint32_t party, PartyAgentId agent, uint32_t* index);
uint32_t             PartyCliGetMinionCount(uint32_t party);
// A minion is nothing but an agent id, so the pointer leads to the id itself and has to be read
// through.
const PartyAgentId*  PartyCliGetMinion(uint32_t party, uint32_t index);
uint32_t             PartyCliGetPartyValue(uint32_t party);
const PartyRosterEntry* PartyCliGetRosterEntry(uint32_t party, uint32_t position);
const PartyRosterEntry* PartyCliFindRosterAgent(uint32_t party, PartyAgentId agent);
const PartyRosterEntry* PartyCliFindRosterPlayer(uint32_t party, PartyPlayerId player);
uint32_t                PartyCliGetRosterCount(uint32_t party);
// Takes no party number, unlike the lookups around it.
const PartyPlayer*      PartyCliGetCaller(uint32_t n);
uint32_t                PartyCliPlayerTestFlag1(uint32_t party, PartyPlayerId player);
// The list is delivered into a vector the caller owns, so it can be walked while invitations
// change.
void                    PartyCliGetInvitesIn(std::vector<uint32_t>* ids);
void                    PartyCliGetInvitesOut(std::vector<uint32_t>* ids);
bool                    PartyCliIsPlayerInvited(PartyPlayerId player);
bool                    PartyCliIsMembershipLocked();
bool                    PartyCliIsEntering();
bool                    PartyCliTestEntryState();
uint32_t                PartyCliGetFlags();
uint32_t                PartyCliTestFlag4();
uint32_t                PartyCliTestFlag6();
uint32_t                PartyCliTestFlag7();
uint32_t                PartyCliTestFlag8();
const PartyGuideEntry*  PartyCliGuideGetEntry(uint32_t slot);
// The place in the walk is kept in the caller's variable and passed by pointer; two walks at once
// need a cursor each.
const PartyGuideEntry*  PartyCliGuideNextEntry(uint32_t* cursor);
uint32_t                PartyCliGetGuideValue();
uint32_t                PartyCliGetEntryState();
// A reference, not a copy: a caller that needs the values after the summary changes has to copy
// them. In the flat list of triples below, triple 2 takes indices 6 to 8.
const std::vector<uint32_t>& PartyCliGetSummaryValues();
// Three words per triple of the summary.
const std::vector<uint32_t>& PartyCliGetSummaryTriples();

void PartyCliSetPlayerTarget(PartyPlayerId player, PartyAgentId target);
void PartyCliAddMinion(uint32_t partyId, PartyAgentId agent);
void PartyCliRemoveMinion(uint32_t partyId, PartyAgentId agent);
void PartyCliReset();

// Requests.
void PartyCliGuideOpen();
// Like the other requests it returns nothing, so the call itself does not tell the caller how the
// request fared.
void PartyCliGuideClose();
void PartyCliRequestSummary();
void PartyCliSetMode(uint32_t mode);
void PartyCliAcceptInvite(uint32_t partyId);
void PartyCliWithdrawInvite(uint32_t partyId);
void PartyCliDeclineInvite(uint32_t partyId);
// An invitation is made by agent, player or name, but accepted, withdrawn and declined by party
// id, so the value used to invite cannot be used to withdraw.
void PartyCliInviteAgent(PartyAgentId agent);
void PartyCliInvitePlayer(PartyPlayerId player);
void PartyCliInviteName(const char16_t name[]);
void PartyCliLeave();
void PartyCliCancelEntry();
void PartyCliGuideChoose(uint32_t slot, const char16_t text[]);
void PartyCliGuideChooseTourn(uint32_t tournamentId);
void PartyCliEnterMap(uint32_t value);
void PartyCliEnterMission(uint32_t mission, uint32_t value, uint32_t byteValue);
void PartyCliRequest167();
void PartyCliKickHenchman(PartyAgentId agent);
void PartyCliKickPlayer(PartyPlayerId player);
void PartyCliSetOwnFlag1(uint32_t value);
// The 4 in the parameter is not enforced, since an array parameter is only a pointer; the caller
// has to supply four words.
void PartyCliTravel(const uint32_t block[4], uint32_t value);
void PartyCliTravelMission(uint32_t mission, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4);
void PartyCliTravelBack(uint32_t value);

// The coded text of a party text code; null for "no code" and beyond.
const char16_t* PartyCliTextOf(uint32_t code);
// Numbered apart from the text codes: 8 means "none" here but is an ordinary code for
// PartyCliTextOf.
const char16_t* PartyCliTextStringOf(uint32_t index);

// Party search.
const PartySearchListing* PartyCliGetListing(uint32_t listingId);
// Walks with a caller-held cursor in the same way as PartyCliGuideNextEntry.
const PartySearchListing* PartyCliSearchNextListing(uint32_t* cursor);
uint32_t                  PartyCliSearchGetOwnListing();
bool                      PartyCliSearchHasRequestTo(uint32_t listingId);
bool                      PartyCliSearchHasRequestFrom(uint32_t listingId);
void PartyCliSearchPost(uint32_t type, const char16_t text[], uint32_t listingId);
void PartyCliSearchWithdraw();
void PartyCliSearchSendRequest(uint32_t listingId);
void PartyCliSearchCancelRequest(uint32_t listingId);
void PartyCliSearchSetType(uint32_t type);

// UI messages.
enum PartyUiMsg : uint32_t {
    // Only this value is written out and the rest count up from it, so PARTY_UI_CALL_TARGET is
    // 0x10000115. A name added in the middle shifts all those after it; new ones belong at the
    // end.
    PARTY_UI_OWN_PARTY = 0x10000114,
    PARTY_UI_CALL_TARGET, PARTY_UI_GUIDE_CHANGED, PARTY_UI_GUIDE_REFUSED, PARTY_UI_GUIDE_OPEN,
    PARTY_UI_REFUSED, PARTY_UI_MODE, PARTY_UI_HENCHMAN_ADDED, PARTY_UI_HENCHMAN_REMOVED,
    PARTY_UI_HENCHMEN_CLEARED, PARTY_UI_HERO_ADDED, PARTY_UI_HERO_REMOVED, PARTY_UI_INVITE_IN,
    // Set and cleared messages are not paired in order: flag 0 has 0x10000124 and 0x10000126, flag
    // 2 has 0x10000127 and 0x10000125. One cannot be computed from the other by a common step.
    PARTY_UI_INVITE_OUT, PARTY_UI_LEADER, PARTY_UI_PLAYER_ADDED, PARTY_UI_PLAYER_FLAG0_SET,
    PARTY_UI_PLAYER_FLAG2_CLEARED, PARTY_UI_PLAYER_FLAG0_CLEARED, PARTY_UI_PLAYER_FLAG2_SET,
    PARTY_UI_PLAYER_REMOVED, PARTY_UI_PLAYER_FLAG1, PARTY_UI_LOCK, PARTY_UI_BIT8, PARTY_UI_CANCEL_REPLY,
    PARTY_UI_NOTICE, PARTY_UI_SUMMARY, PARTY_UI_BIT5, PARTY_UI_ENTERING, PARTY_UI_INVITE_LEFT,
    PARTY_UI_VALUE, PARTY_UI_LISTING_NEW, PARTY_UI_OWN_LISTING, PARTY_UI_LISTING_REMOVED,
    PARTY_UI_LISTING_CHANGED, PARTY_UI_REQUEST_FROM, PARTY_UI_REQUEST_CLOSED, PARTY_UI_REQUEST_TO,
    PARTY_UI_RESULT, PARTY_UI_MINION_ADDED, PARTY_UI_MINION_REMOVED, PARTY_UI_UNUSED_13D,
    PARTY_UI_TEXT_STRING,
};
// Catches a name added or dropped before the last one. Two names swapped keep the total and pass
// unnoticed, so the order itself has to be watched.
static_assert(PARTY_UI_TEXT_STRING == 0x1000013e);
