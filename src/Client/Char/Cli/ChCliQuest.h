// The player's quests, the quest log's groups and the completed quests: the
// server fills them, the quest log, task tracker and maps read them here and
// send the quest requests through them.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

constexpr uint32_t CHAR_CHALLENGE_FLAG_DESC_FILLED = 0x1;
constexpr uint32_t CHAR_CHALLENGE_FLAG_MARKER      = 0x2;
constexpr uint32_t CHAR_QUEST_NO_MAP               = 880;  // the mission table's row count
constexpr uint32_t CHAR_QUEST_NONE                 = 0xFFFFFFFF;
// Lists the server fills until a closing message: entries past this are
// dropped until it comes.
constexpr uint32_t CHAR_LIST_ENTRIES_MAX = 65536;
// Quest ids index the completed bits: an id at or past this is refused.
constexpr uint32_t CHAR_QUEST_ID_LIMIT = 1u << 20;

// A quest's texts are as long as their message fields: the three short ones
// string(7), the descriptions string(127).
constexpr uint32_t CHAR_QUEST_SHORT_CHARS = 8;
constexpr uint32_t CHAR_QUEST_LONG_CHARS  = 128;

// A marker point: x and y as float bits, plane, hint.
struct CharCliQuestPoint {
    uint32_t x, y, plane, hint;
};

struct CharCliQuest {
    // The long texts start as their terminators alone: a quest is made at
    // every add, and blanking their 512 bytes cost more than the add's work.
    CharCliQuest() { desc[0] = descSecond[0] = 0; }

    uint32_t          id    = 0;
    uint32_t          flags = 0;
    uint32_t          value = 0;
    CharCliQuestPoint marker{};
    uint32_t          mapId = CHAR_QUEST_NO_MAP;
    // Zero-ended, empty until set; held in the quest itself, so that a quest
    // and its texts come and go without an allocation of their own.
    char16_t name[CHAR_QUEST_SHORT_CHARS]       = {};
    char16_t second[CHAR_QUEST_SHORT_CHARS]     = {};
    char16_t third[CHAR_QUEST_SHORT_CHARS]      = {};
    char16_t desc[CHAR_QUEST_LONG_CHARS];
    char16_t descSecond[CHAR_QUEST_LONG_CHARS];
};

// The group's text is held in the record at its field's length.
struct CharCliQuestGroup {
    uint32_t id                          = 0;
    char16_t text[CHAR_QUEST_LONG_CHARS] = {};
    uint32_t flags                       = 0;
};
template <>
struct TArrayRelocatable<CharCliQuestGroup> : std::true_type {};

struct CharCliQuestInfo {
    const char16_t* name;
    const char16_t* second;
    uint32_t        flags;
};
struct CharCliQuestDetail {
    const char16_t* desc;
    const char16_t* descSecond;
    const char16_t* third;
    uint32_t        value;
};
struct CharCliQuestGroupInfo {
    const char16_t* text;
    uint32_t        flags;
};

// The marker point of a quest without one.
CharCliQuestPoint CharCliQuestNoMarker();

// Quest ids in table (id) order; CHAR_QUEST_NONE at the end.
uint32_t CharCliQuestEnumIds(uint32_t* iterator);
// The quest must exist. Absent texts read as empty. The texts lie in the
// quest list: they hold until the next quest message.
void     CharCliQuestGetInfo(uint32_t questId, CharCliQuestInfo* info);
// False, nothing filled, until the description has arrived.
bool     CharCliQuestGetDetail(uint32_t questId, CharCliQuestDetail* detail);
// The active quest's id, marker and map; 0, no marker and no map (false)
// when it does not exist. Each out may be null.
bool     CharCliQuestGetActive(uint32_t* questId, CharCliQuestPoint* marker, uint32_t* mapId);
void     CharCliQuestSetActive(uint32_t questId);
void     CharCliQuestClearActive();
void     CharCliQuestSendCommand(uint32_t questId);
void     CharCliQuestRequestDetail(uint32_t questId);
const TArray<uint32_t>& CharCliGetQuestCompletedBits();
// Group ids in table order; CHAR_QUEST_NONE at the end.
uint32_t CharCliQuestEnum(uint32_t* iterator);
void     CharCliQuestGroupGet(uint32_t groupId, CharCliQuestGroupInfo* info);

// For the server's messages: the quest, or null; a new one inserted in id
// order with the given flags.
CharCliQuest* CharCliQuestFind(uint32_t questId);
CharCliQuest* CharCliQuestFindOrInsert(uint32_t questId, uint32_t flags);
// Removes the quest when present (the active quest becomes 0).
void          CharCliQuestRemove(uint32_t questId);
CharCliQuestGroup* CharCliQuestGroupFind(uint32_t groupId);
// Sets the owned text from a zero-ended one.
void          CharCliQuestSetText(TArray<char16_t>* text, const char16_t source[]);
