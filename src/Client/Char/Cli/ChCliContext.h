// Inside the character client: its context record. Members whose records
// belong to later modules hold plain words until those modules give them
// their own types; every member has its growth step from the start.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "Base/Rtl/Hash.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Char/Cli/ChCliAttrib.h"
#include "Client/Char/Cli/ChCliBuff.h"
#include "Client/Char/Cli/ChCliHero.h"
#include "Client/Char/Cli/ChCliMarker.h"
#include "Client/Char/Cli/ChCliObserver.h"
#include "Client/Char/Cli/ChCliPet.h"
#include "Client/Char/Cli/ChCliQuest.h"
#include "Client/Char/Cli/ChCliScore.h"
#include "Client/Char/Cli/ChCliSkill.h"
#include "Client/Char/Cli/ChCliTitle.h"
#include "Engine/Agent/AgentTimer.h"

struct CharCliPlayer {
    AgentId          agentId = 0;
    uint32_t         data[CHAR_PLAYER_DATA_WORDS]{};
    TArray<char16_t> codedName{8};  // zero-ended; count 0: none
    TArray<char16_t> name{8};
    PlayerId         groupOwner   = 0;
    uint32_t         displayTitle = 0;
    uint32_t         badges       = 0;
    CharCliGroup     group;
};
template <>
struct TArrayRelocatable<CharCliPlayer> : std::true_type {};
template <>
struct TArrayRelocatable<CharCliGroup> : std::true_type {};

struct CharCliPosition {
    uint32_t x, y;  // float bits
    uint32_t plane, hint;
};

// The morale of one agent.
struct CharCliMorale {
    AgentId   agent;
    THashLink link;
    uint32_t  value;
    bool operator==(const THashKeyU32& key) const { return agent == key.m_key; }
};

// What the client keeps of one agent beyond its record, by agent id: the
// agent's values, level and appearance, and its name.
constexpr uint32_t CHAR_AGENT_INFO_WORDS = 13;  // word 12: the appearance word
struct CharCliAgentInfo {
    uint32_t         words[CHAR_AGENT_INFO_WORDS]{};
    TArray<char16_t> name{8};  // coded, zero-ended; count 0: none
};
template <>
struct TArrayRelocatable<CharCliAgentInfo> : std::true_type {};

// An agent shown with a monster class (message 170).
struct CharCliDisplay {
    AgentId  agent;
    uint32_t teamKey;
    uint32_t classId;
};

struct CharCliBundle {
    uint32_t value                       = 0;
    char16_t text[CHAR_QUEST_LONG_CHARS] = {};  // zero-ended, at its field's length
};
template <>
struct TArrayRelocatable<CharCliBundle> : std::true_type {};

struct CharCliAccumEntry {
    uint32_t words[8];
};

struct CharCliAgentValue {
    AgentId  agent;
    uint32_t value;
};

struct CharCliProfession {
    AgentId  agent;
    uint32_t primary, secondary;
    uint32_t secondaryBits;
    uint32_t value;
};

// m_flags of a character record.
constexpr uint32_t CHAR_AGENT_LOCKED      = 0x01;  // moves stop the agent; no turning
constexpr uint32_t CHAR_AGENT_CONTROLLED  = 0x02;  // FLAG_CONTROLLED
constexpr uint32_t CHAR_AGENT_AUTO_FACE   = 0x04;
constexpr uint32_t CHAR_AGENT_TEAM_A      = 0x08;  // monster class flag 0x10
constexpr uint32_t CHAR_AGENT_TEAM_B      = 0x10;  // monster class flag 0x20
constexpr uint32_t CHAR_AGENT_NEVER_TURNS = 0x20;  // monster class flag 0x1000
constexpr uint32_t CHAR_AGENT_DISPLAYED   = 0x40;  // in displayArray at creation on a game map

constexpr uint32_t CHAR_STATUS_LOCKED = 0x100;
constexpr uint32_t CHAR_PATH_POINTS   = 8;

// What the character client knows of one character agent beyond its
// movement; for the controlled character also its steering. The agent
// world's timer queue fires it (the facing and velocity timers).
struct CharCliAgent : CAgentTimer {
    explicit CharCliAgent(AgentId agent, uint32_t classId);

    AgentId   m_agent;
    uint32_t  m_class;
    uint32_t  m_classShown    = 0;
    uint32_t  m_compositeHide = 0;
    uint32_t  m_equip[9]{};
    uint32_t  m_heldType      = 46;
    Vec2      m_facing{0, 0};
    Vec2      m_moveDir{0, 0};
    uint32_t  m_moveType      = 1;
    uint32_t  m_movePoint     = 1;
    uint32_t  m_flags         = 0;
    uint32_t  m_moveSeq       = 0;
    float     m_speedFactor   = 1.0f;
    PathPoint m_path[CHAR_PATH_POINTS];
    PathPoint m_trackPoint;
    float     m_turnInput     = 0;
    float     m_turnSentAngle = 0;
    float     m_turnSentRate  = 0;
    uint32_t  m_status        = 0;
    uint32_t  m_timerBits     = 0;
    uint32_t  m_timerDue[2]{};
    uint32_t  m_trackTime     = 0;
    uint32_t  m_moveInputTime = 0;
    float     m_eventValue    = 0;
};

struct CharCliContext {
    CharCliAcctNameData* acctNameData = nullptr;
    // Room for a line of four chunks (121 units each) at its first chunk.
    TArray<char16_t> textAccum[2]{TArray<char16_t>(4 * 121 + 1), TArray<char16_t>(4 * 121 + 1)};
    bool             textTooLong[2]{};  // the line passed the bound: its chunks are dropped
    // The last chat line as parsed for the interface, which copies it during
    // the broadcast: one block a game, not a text pool buffer a line.
    TArray<char16_t> chatLine{4 * 121 + 1};
    TArray<uint32_t> accumIntList[2]{TArray<uint32_t>(64), TArray<uint32_t>(64)};
    TArray<uint8_t>  accumMapInitData{64};
    uint32_t         accumMapInitDims[2]{};
    uint32_t         accumMapInitOffset = 0;
    uint32_t         accumMapInitSize   = 0;  // the image's bytes; they arrive in chunks
    TArray<CharCliAccumEntry> accumData{8};  // message 152's entries
    TArray<uint32_t> accumWordList{64};
    TArray<CharCliAgentPools> poolArray{4};
    TArray<CharCliDisplay> displayArray{21};  // sorted by agent
    CharCliPosition  pendingMove{};
    TArray<CharCliAttribState> attrib{1};
    TArray<CharCliAgent*> agentList{4};  // in creation order
    TArray<CharCliBundle> bundleList{32};
    TArray<BuffState> effectArray{7};
    BitArray         questCompletedBits{64};
    uint32_t         activeQuest = 0;
    TArray<CharCliQuest> challengeSortArray{4};  // sorted by quest id
    uint32_t         clientFlags = 0;
    TArray<uint32_t> requestedFileIds{64};
    uint32_t         dispatchWords[5]{};  // the agent events' pending words (types 23-27)
    TArray<CharCliQuestGroup> questGroupArray{21};  // sorted by group id
    TArray<AgentId>  trackedAgentSet{64};
    TArray<CharCliHero> heroArray{7};
    TArray<CharHeroData> heroPool{1};
    TArray<uint32_t> mapBits{64};
    uint32_t         mapDims[2]{};
    // A complete image not decoded yet: the map's first read decodes it, so
    // that one the next image replaces unread costs no decode.
    TArray<uint8_t>  mapImageData{64};
    uint32_t         mapImageDims[2]{};
    bool             mapImagePending = false;
    TArray<CharCliAgentValue> agentValueList{32};  // unsorted
    BitArray         mapProgressBits[4]{BitArray(64), BitArray(64), BitArray(64), BitArray(64)};
    BitArray         mapExtraBits{64};
    THash<CharCliMorale, THashKeyU32> moraleHash{offsetof(CharCliMorale, link), 1u << 16, 8};
    uint32_t         pendingEventValue = 0;  // event 10's value for the next pool change
    CharCliObserver  observer;
    uint32_t         pendingStat        = 0;
    PlayerId         controlledPlayerId = 0;
    CharCliAgent*    playerControlledChar = nullptr;
    uint32_t         partyValueA  = 0;
    uint32_t         summaryValue = 0;
    TArray<char16_t> controlledName{8};  // zero-ended; count 0: none
    uint32_t         serverValue = 0;
    CharCliPosition  moveTarget{};
    AgentId          eventAgent       = 0;
    uint32_t         playerTeamToken  = 0;
    TArray<CharCliPet> petArray{9};
    TArray<CharCliProfession> professionArray{12};
    TArray<TArray<CharCliScoreEntry>> scoreTables{16};  // by score type
    uint32_t         timeSliceCount = 0;
    TArray<AgentId>  skillAdrenalineUpdateArray{64};
    TArray<CharCliHotKeyState> skillbar{1};
    CharCliSkillInventory skillInventory;
    TArray<void*>    soundArray{64};  // HSound handles still playing
    uint32_t         stat[15][2]{};
    uint32_t         faction[4]{};
    uint32_t         visibilityFlags = 0;
    TArray<CharCliAgentInfo> agentInfoArray{4};
    TArray<uint32_t> wordArray{8};
    TArray<CharCliMarkerRecord> markerArray{6};  // by marker id
    TArray<CharCliMonsterClass> monsterClassArray{5};
    TArray<CharCliPlayer> playerArray{3};
    TArray<CharCliTitle> titleArray{5};  // by title index
    TArray<CharCliDisplayTitle> displayTitleArray{21};
    BitArray         mapUnlockBits{64};
    uint32_t         statusValue[2]{};

    uint32_t droppedCount = 0;
};

// A list that grows a record or a few at a time: empty, it takes its growth
// step (the records a game's list usually holds) at once, or `count` if more,
// instead of moving its records at each doubling up to it.
template <class Record>
void CharCliReserveFirst(TArray<Record>* records, uint32_t count) {
    if (!records->Capacity())
        records->Reserve(std::max(count, records->GrowthStep()));
}

// Records kept sorted by their agent id: the index of the agent's record, or
// of where it would go; the record when there is one.
template <class Record>
uint32_t CharCliSortedLowerBound(const TArray<Record>& records, AgentId agent) {
    const Record* at = std::lower_bound(records.begin(), records.end(), agent,
                                        [](const Record& r, AgentId a) { return r.agent < a; });
    return uint32_t(at - records.begin());
}
template <class Record>
Record* CharCliSortedFind(TArray<Record>& records, AgentId agent) {
    uint32_t at = CharCliSortedLowerBound(records, agent);
    return at < records.Count() && records[at].agent == agent ? &records[at] : nullptr;
}
template <class Record>
void CharCliSortedRemove(TArray<Record>& records, AgentId agent) {
    if (Record* record = CharCliSortedFind(records, agent))
        records.DeleteOrdered(uint32_t(record - records.begin()));
}

// A message the character client cannot apply: one line, counted.
void CharCliDrop(uint32_t msgId, const char format[], ...) __attribute__((format(printf, 2, 3)));
void CharCliAcctNameFree(CharCliContext* context);
// Frees the records of the agents still there (the agent world frees its
// agents without notifications when it goes first).
void CharCliAgentsFree(CharCliContext* context);
void CharCliMoraleFree(CharCliContext* context);
// The agent's info record, grown to cover it (new records zeroed); null,
// logged, for an id at or above AGENT_ID_LIMIT.
CharCliAgentInfo* CharCliAgentInfoGrow(AgentId agent);
// The record of a character agent through the agent world; null for no agent
// or one of another definition.
CharCliAgent* CharCliAgentLookUp(AgentId agent);
// Frees the name and zeroes the record when the array covers the agent.
void CharCliAgentInfoClear(AgentId agent);
