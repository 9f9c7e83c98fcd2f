// The character client: what the game server tells the client about the
// players of the current game and their characters. All operations act on
// the calling thread's context (module slot 11); the interactive thread is
// the only one that uses it.
//
// Names other pieces use for these operations:
//   CharCliResetNameData = CharCliReset
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Engine/Agent/Agent.h"

// Class ids of character agents: a base in the top four bits.
constexpr uint32_t CHAR_CLASS_BASE_MASK    = 0xF0000000;
constexpr uint32_t CHAR_CLASS_MONSTER_BASE = 0x20000000;
constexpr uint32_t CHAR_CLASS_PLAYER_BASE  = 0x30000000;

constexpr uint32_t CHAR_PLAYER_DATA_WORDS = 8;
constexpr uint32_t CHAR_ACCT_VALUES       = 6;

// A player's group: its owner, a value and the member player ids.
struct CharCliGroup {
    PlayerId           owner = 0;
    uint32_t           value = 0;
    TArray<PlayerId>   members{64};
};

// The account name data of message 48; `name` points at `storage`.
struct CharCliAcctNameData {
    const char16_t* name;
    uint32_t        values[CHAR_ACCT_VALUES];
    uint32_t        reserved;
    char16_t*       storage;
};

struct CharCliContext;

// Slot 11's record; the slot's create and destroy procedures call these.
CharCliContext* CharCliContextCreate();
void            CharCliContextFree(CharCliContext* context);
// The calling thread's context.
CharCliContext* CharCliGetContext();
// Empties what belongs to the game the player leaves; the account's state
// (explored map, progress, completed quests, scores, titles) stays.
void CharCliReset();

// Players and the controlled character. Player ids carry no class bits.
AgentId         CharCliAgentGetControlled();
AgentId         CharCliPlayerGetAgentId(PlayerId playerId);
uint32_t*       CharCliPlayerGetRecord(PlayerId playerId);
const char16_t* CharCliPlayerGetName(PlayerId playerId);
const char16_t* CharCliPlayerGetAcctName(PlayerId playerId);
const char16_t* CharCliPlayerGetAcctNameAlt(PlayerId playerId);
uint32_t        CharCliPlayerGetBadge(PlayerId playerId);
bool            CharCliPlayerTestBadge(PlayerId playerId, uint32_t badge);
uint32_t        CharCliPlayerGetDisplayTitle(PlayerId playerId);
CharCliGroup*   CharCliPlayerGetGroup(PlayerId playerId);
uint32_t        CharCliIsPvpCharacter();
const CharCliAcctNameData* CharCliGetAcctNameData();
// Count of the player records (ids below it have one).
uint32_t        CharCliPlayerGetCount();

// Setters of the player records for the server handlers of the players'
// messages (and tests): texts are copied, null clears.
void CharCliPlayerSetAgentId(PlayerId playerId, AgentId agentId);
void CharCliPlayerSetNames(PlayerId playerId, const char16_t coded[], const char16_t plain[]);
void CharCliSetControlledPlayer(PlayerId playerId);
void CharCliSetControlledName(const char16_t name[]);

// Groups: members are appended; removal moves the last member into the gap;
// setting the owner tells the interface once per member (0x10000048).
void CharCliGroupAddMember(CharCliGroup* group, PlayerId playerId);
void CharCliGroupRemoveMember(CharCliGroup* group, PlayerId playerId);
void CharCliGroupSet(CharCliGroup* group, PlayerId owner, uint32_t value);

// Values the server sets and the interface reads.
uint32_t        CharCliGetPartyValue();
uint32_t        CharCliGetSummaryValue();
const char16_t* CharCliGetControlledName();
AgentId         CharCliGetEventAgent();
uint32_t        CharCliGetStatusValue();
uint32_t        CharCliGetStatusFlag();

// Broadcasts a notice to the interface (0x100000a3 {kind, text, a, b});
// the gadget client's notices come here too.
void CharCliBroadcastNotice(uint32_t kind, const char16_t text[], uint32_t a, uint32_t b);

// Server messages the character client could not apply (each dropped with
// one log line).
uint32_t CharCliGetDroppedCount();
