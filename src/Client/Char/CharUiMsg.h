// UI messages the character client broadcasts (FrameBroadcastMsg: the first
// parameter points at the payload, which lives on the broadcaster's stack
// only during the broadcast; receivers copy what they keep). Every payload
// word is pointer-sized, so texts travel as pointers beside the numbers.
#pragma once
#include <cstdint>

enum : uint32_t {
    CHAR_UI_ACCT_NAME_NEW    = 0x1000002a,  // payload: the CharCliAcctNameData record
    CHAR_UI_ACCT_NAME        = 0x1000002b,
    CHAR_UI_ACCT_VALUES      = 0x1000002c,
    CHAR_UI_TEXT             = 0x10000028,  // payload: the text's first character
    CHAR_UI_NOTICE           = 0x10000029,  // CharUiNotice
    CHAR_UI_FLOATS           = 0x10000071,  // CharUiFloats
    CHAR_UI_FLOATS_AGENT     = 0x10000073,  // CharUiFloatsAgent
    CHAR_UI_FLOATS_POSITION  = 0x10000074,  // CharUiFloatsPosition
    CHAR_UI_TENTHS           = 0x10000034,  // CharUiTenths
    CHAR_UI_HINT             = 0x100000e1,  // CharUiHint
    CHAR_UI_HINT_VALUE       = 0x100000e2,  // CharUiValue
    CHAR_UI_SERVER_NOTICE    = 0x100000a3,  // CharUiServerNotice
    CHAR_UI_DIALOG_TEXT      = 0x100000a6,  // CharUiDialogText
    CHAR_UI_NAMED_TEXT       = 0x1000000c,  // CharUiNamedText
    CHAR_UI_ID_TEXT          = 0x10000017,  // CharUiIdText
    CHAR_UI_NAME_KIND        = 0x1000006e,  // CharUiNameKind
    CHAR_UI_CHAT_PLAYER      = 0x1000007f,  // CharUiChatPlayer
    CHAR_UI_CHAT_AGENT       = 0x10000080,  // CharUiChatAgent
    CHAR_UI_CHAT_SENDER      = 0x10000081,  // CharUiChatSender
    CHAR_UI_CHAT_PLAYER_ID   = 0x10000082,  // CharUiChatPlayerId
    CHAR_UI_GROUP_MEMBER     = 0x10000048,  // no payload; the parameter is the member's player id
    CHAR_UI_MORALE           = 0x10000047,  // CharUiMorale
    CHAR_UI_QUESTS_RESET     = 0x10000013,  // no payload
    CHAR_UI_CONTROLLED       = 0x10000021,  // no payload; the parameter is the player id (0: not a player)
    CHAR_UI_STOPPED          = 0x1000004f,  // no payload
    CHAR_UI_ATTRIB_REMOVED   = 0x1000002d,  // CharUiAttribKind: the attribute left the agent's list
    CHAR_UI_ATTRIB_POINTS    = 0x1000002e,  // CharUiAgentValue: unspent points
    CHAR_UI_ATTRIB_TOTAL     = 0x1000002f,  // CharUiAgentValue: total points
    CHAR_UI_ATTRIB_ENTRY     = 0x10000030,  // CharUiAttribEntry
    CHAR_UI_PROFESSION       = 0x1000004e,  // CharUiProfession
    CHAR_UI_SKILL_INV_ADDED  = 0x10000051,  // CharUiSkillInvAdded
    CHAR_UI_AGENT_EVENT      = 0x10000025,  // CharUiAgentValue: agent event 48
    CHAR_UI_ADRENALINE_GAIN  = 0x10000058,  // CharUiAdrenalineGain
    CHAR_UI_ADRENALINE       = 0x10000059,  // CharUiAgent: the shown adrenaline changed
    CHAR_UI_SKILL_DISABLED   = 0x1000005a,  // CharUiSkillDisabled
    CHAR_UI_SKILL_PENDING    = 0x1000005b,  // CharUiSkillFlag: 1 added, 0 removed
    CHAR_UI_SKILL_ACTIVE     = 0x1000005c,  // CharUiSkillFlag: 1 on, 0 off
    CHAR_UI_SKILL_RECHARGE   = 0x1000005d,  // CharUiSkillRecharge
    CHAR_UI_SKILLBAR         = 0x1000005e,  // CharUiAgent: the bar's contents changed
    CHAR_UI_SKILL_INV        = 0x1000005f,  // no payload: the owned-skill bits were replaced
    CHAR_UI_SKILL_INV_REMOVED = 0x10000060,  // CharUiSkillCopy
    CHAR_UI_SKILL_REPLACED   = 0x10000054,  // no payload; the parameter is the target skill
    CHAR_UI_BUFF_SOURCE_ADDED   = 0x10000062,  // CharUiBuffEntry (a BuffSource)
    CHAR_UI_BUFF_SOURCE_REMOVED = 0x10000063,  // CharUiAgentValue: agent, buff id
    CHAR_UI_BUFF_TARGET_ADDED   = 0x10000055,  // CharUiBuffEntry (a BuffTarget)
    CHAR_UI_BUFF_EXTENDED       = 0x10000056,  // CharUiBuffExtended
    CHAR_UI_BUFF_TARGET_REMOVED = 0x10000057,  // no payload; the parameter is the buff id
    CHAR_UI_HERO_ACTIVATED   = 0x10000038,  // CharUiRecord (a CharCliHero)
    CHAR_UI_HERO_DATA_ADDED  = 0x10000039,  // CharUiRecord (a CharHeroData)
    CHAR_UI_HERO_AI_MODE     = 0x1000003a,  // CharUiRecord (a CharCliHero)
    CHAR_UI_HERO_DEACTIVATED = 0x1000003b,  // CharUiHeroWords: the removed CharCliHero
    CHAR_UI_HERO_DISABLED    = 0x1000003c,  // CharUiRecord (a CharHeroData)
    CHAR_UI_HERO_ENABLED     = 0x1000003d,  // CharUiRecord (a CharHeroData)
    CHAR_UI_HERO_VALUE       = 0x1000003e,  // CharUiRecord (a CharHeroData)
    CHAR_UI_HERO_FLAG_VALUE  = 0x1000003f,  // CharUiRecord (a CharCliHero)
    CHAR_UI_HERO_POINT       = 0x100000a0,  // CharUiHeroPoint
    CHAR_UI_PET_ADDED        = 0x10000049,  // CharUiAgentValue: agent, mode
    CHAR_UI_PET_REMOVED      = 0x1000004a,  // no payload; the parameter is the agent id
    CHAR_UI_PET_AI_MODE      = 0x1000004b,  // CharUiAgentValue: agent, mode
    CHAR_UI_PET_VALUE        = 0x1000004c,  // CharUiAgentValue: agent, value
    CHAR_UI_PET_RENAMED      = 0x100000ad,  // no payload; the parameter is the agent id
    CHAR_UI_SECONDARY_BITS   = 0x1000004d,  // CharUiAgentValue: agent, bits
    CHAR_UI_BADGES           = 0x10000067,  // CharUiBadges
    CHAR_UI_DISPLAY_TITLE    = 0x10000064,  // CharUiAgentValue: player id, display title
    CHAR_UI_TRACKED_ADDED    = 0x10000036,  // CharUiAgent
    CHAR_UI_TRACKED_REMOVED  = 0x10000037,  // CharUiAgent
    CHAR_UI_AGENT_NAME       = 0x1000001e,  // CharUiAgentValue: agent, the name's first character
    CHAR_UI_MODEL_REBUILT    = 0x10000007,  // no payload; the parameter is the agent id
    CHAR_UI_BUNDLE_TAKEN     = 0x10000031,  // CharUiAgentValue: agent, the bundle item
    CHAR_UI_BUNDLE_DROPPED   = 0x10000032,  // CharUiAgent
    CHAR_UI_OBSERVER_RANKING = 0x1000010e,  // CharUiList: the sides' team tokens, best first
    CHAR_UI_SCORES_LOADED    = 0x1000015e,  // no payload
    CHAR_UI_SCORE_SLICE      = 0x1000015f,  // CharUiValue: the new time-slice count
    CHAR_UI_QUEST_ADDED      = 0x1000014e,  // CharUiQuest (73, 80)
    CHAR_UI_QUEST_DETAIL     = 0x1000014f,  // CharUiQuest: word 5 carries nothing
    CHAR_UI_QUEST_ACTIVE_CLEARED = 0x10000150,  // no payload
    CHAR_UI_QUEST_ACTIVE_MARKER  = 0x10000151,  // CharUiQuest
    CHAR_UI_QUEST_REMOVED    = 0x10000152,  // CharUiValue: the quest id
    CHAR_UI_QUEST_ACTIVE_MOVED = 0x10000153,  // CharUiQuest (83)
    CHAR_UI_QUEST_MARKER     = 0x10000154,  // CharUiQuest (77)
    CHAR_UI_QUEST_LIST_A     = 0x10000155,  // CharUiEntryList (78)
    CHAR_UI_QUEST_LIST_B     = 0x10000156,  // CharUiEntryList (108)
    CHAR_UI_GROUP_ADDED      = 0x1000015a,  // CharUiGroup
    CHAR_UI_GROUP_FLAGGED    = 0x1000015b,  // CharUiValue: the group id
    CHAR_UI_GROUP_TEXT       = 0x1000015c,  // CharUiValue: the group id
    CHAR_UI_BUNDLE_ADDED     = 0x1000014c,  // CharUiBundle
    CHAR_UI_BUNDLES_EMPTIED  = 0x1000014d,  // no payload
    CHAR_UI_PROMOTION        = 0x1000014b,  // CharUiPromotion {0, 0, 1}
    CHAR_UI_MARKER_CHANGED   = 0x10000091,  // no payload; the parameter is the marker id
    CHAR_UI_MAP_EXPLORED     = 0x10000090,  // no payload
    CHAR_UI_MAP_PROGRESS     = 0x100000c7,  // no payload
    CHAR_UI_MAP_EXTRA        = 0x100000c2,  // CharUiAgentValue: map id, value
    CHAR_UI_MAP_UNLOCKED     = 0x10000159,  // CharUiEntryList (251)
    CHAR_UI_MAP_LIST         = 0x10000158,  // CharUiMapList (150)
    CHAR_UI_MINIMAP_DRAWING  = 0x1000009e,  // CharUiDrawing
    CHAR_UI_MINIMAP_PING     = 0x1000009f,  // CharUiPing
    CHAR_UI_PENDING_MOVE     = 0x100000a1,  // CharUiPoint
    CHAR_UI_AGENT_VALUE      = 0x10000046,  // CharUiAgentValue (147)
    CHAR_UI_ACCUM_LIST       = 0x10000157,  // CharUiAccumList
    CHAR_UI_PARTY_VALUE_A    = 0x10000035,  // {value}
    CHAR_UI_STATUS_VALUE     = 0x1000006d,  // {a, b}
    CHAR_UI_VALUE_PAIR       = 0x100000bd,  // {a, b}
    CHAR_UI_SKILL_OWNED      = 0x100000a5,  // {skill, agent, owned}
    CHAR_UI_AGENT_KIND_FLAGS = 0x10000040,  // {agent, value AND 1, value AND 2}
    CHAR_UI_AGENT_KIND_AGENT = 0x10000041,  // {agent}
    CHAR_UI_AGENT_KIND_VALUE = 0x10000042,  // {agent, value}
    CHAR_UI_AGENT_KIND_3     = 0x10000043,  // no payload
    CHAR_UI_AGENT_KIND_4     = 0x10000044,  // no payload
    CHAR_UI_AGENT_KIND_5     = 0x10000045,  // no payload
    CHAR_UI_DECK_SEED        = 0x10000061,  // no payload; the parameter is the seed
    CHAR_UI_STAT_CHANGED     = 0x10000066,  // no payload; the parameter is the stat
    CHAR_UI_FACTION_0        = 0x10000068,  // no payload; + 1, 2, 3 for the others
    CHAR_UI_VISIBILITY       = 0x1000006c,  // {mask, new flags}
    CHAR_UI_TITLE            = 0x10000065,  // no payload; the parameter is the title index
    // {kind, dialogue agent, word 2, opened flag, kind's words...}
    CHAR_UI_DIALOG_ITEM      = 0x100000b5,
    CHAR_UI_DIALOG_VALUE     = 0x100000b6,  // {a, b}
    CHAR_UI_DIALOG_BYTE      = 0x100000bb,  // {a}
    CHAR_UI_DIALOG_PAIR      = 0x100000bc,  // {15, a, b}
    CHAR_UI_LIST             = 0x100000b8,  // {a, count, list 0}
    CHAR_UI_LIST_PAIR        = 0x100000b9,  // {a, count, list 0, list 1}
    CHAR_UI_LISTS            = 0x10000052,  // {count 1, list 1, count 0, list 0}
    CHAR_UI_LISTS_TAGGED     = 0x100000ba,  // {a, count 0, list 0, count 1, list 1}
    CHAR_UI_LISTS_DONE       = 0x10000053,  // no payload
    CHAR_UI_ENTRIES          = 0x100000b7,  // {a, count, entries of 39 words}
    CHAR_UI_TWO_TEXTS        = 0x1000015d,  // {a, text1, b, text2, c}
};

// Hints raised by the client itself carry this bit; the server's never do.
constexpr uint32_t CHAR_UI_HINT_ID_BIT_CLIENT = 0x10000000;

struct CharUiNotice {
    uintptr_t title;  // null when empty
    uintptr_t body;   // null when empty
    uintptr_t kind;
    uintptr_t seconds;  // -1.0f bits
    uintptr_t color;
};
struct CharUiFloats {
    uintptr_t a, b;  // float bits
};
struct CharUiFloatsAgent {
    uintptr_t a, b, agentId;
};
struct CharUiFloatsPosition {
    uintptr_t a, b, x, y, plane, zero;  // b, x, y: float bits
};
struct CharUiTenths {
    uintptr_t value;
    uintptr_t fifths;  // float bits of the byte / 5
};
struct CharUiHint {
    uintptr_t hintId, text1, text2, text3, a, b, c, milliseconds, d;
};
struct CharUiValue {
    uintptr_t value;
};
struct CharUiServerNotice {
    uintptr_t kind, text, a, b;
};
struct CharUiDialogText {
    uintptr_t one, agentId, text;  // text null when none came
};
struct CharUiNamedText {
    uintptr_t id, name, text, zero, kind;
};
struct CharUiIdText {
    uintptr_t id, text, zero1, zero2;
};
struct CharUiNameKind {
    uintptr_t kind, name;
};
struct CharUiChatPlayer {
    uintptr_t channel, text;
};
struct CharUiChatAgent {
    uintptr_t channel, text, speaker, agentId, zero;
};
struct CharUiChatSender {
    uintptr_t channel, text, senderName, senderTag;
};
struct CharUiMorale {
    uintptr_t agentId, value;
};
struct CharUiChatPlayerId {
    uintptr_t channel, text, playerId;
};

// ---- Skills and attributes ----
struct CharUiAgent {
    uintptr_t agentId;
};
struct CharUiAgentValue {
    uintptr_t agentId, value;
};
struct CharUiAttribKind {
    uintptr_t agentId, attrib;
};
struct CharUiAttribEntry {
    uintptr_t agentId;
    uintptr_t entry;  // the CharCliAttribEntry, alive while the agent's state is
};
struct CharUiProfession {
    uintptr_t agentId, primary, secondary;
};
struct CharUiSkillInvAdded {
    uintptr_t skill, copy;
    uintptr_t minusOne;  // 0xFFFFFFFF
};
struct CharUiSkillCopy {
    uintptr_t skill, copy;
};
struct CharUiAdrenalineGain {
    uintptr_t agentId;
    uintptr_t strike;  // float bits of 25.0
};
struct CharUiSkillDisabled {
    uintptr_t agentId, hotKey, disabled;
};
struct CharUiSkillFlag {
    uintptr_t agentId, skill, copy, on;
};
struct CharUiSkillRecharge {
    uintptr_t agentId, skill, copy;
    uintptr_t total, remaining;  // float bits, seconds; +infinity for an indefinite recharge
};

// ---- Buffs, heroes and pets ----
struct CharUiBuffEntry {
    uintptr_t agentId;
    uintptr_t entry;  // alive while the agent's state is
};
struct CharUiBuffExtended {
    uintptr_t buffId, value;
    uintptr_t duration;  // float bits, seconds
};
struct CharUiRecord {
    uintptr_t record;  // alive until the table changes
};
// A CharCliHero's nine 32-bit words, each widened.
struct CharUiHeroWords {
    uintptr_t words[9];
};
struct CharUiHeroPoint {
    uintptr_t agentId;
    uintptr_t x, y;  // float bits
    uintptr_t plane, extra;
};
struct CharUiBadges {
    uintptr_t playerId, mask, badges;
};
// A count and the words it counts, valid during the broadcast.
struct CharUiList {
    uintptr_t count, words;
};
// ---- Quests, groups and markers ----
struct CharUiQuest {
    uintptr_t questId;
    uintptr_t x, y;  // float bits
    uintptr_t plane, hint, mapId, flags;
};
// A list of no entry or one: {0, count, pointer to the entry} and the entry.
struct CharUiEntryList {
    uintptr_t zero, count, entry;
    uintptr_t words[4];  // the entry: {4, ...}
};
struct CharUiGroup {
    uintptr_t groupId, text, flags;
};
struct CharUiBundle {
    uintptr_t text, value;
};
struct CharUiPromotion {
    uintptr_t a, b, c;
};
// 150's list: the entry after two words of its own.
struct CharUiMapList {
    uintptr_t zero, count, entry;
    uintptr_t b, a;  // each AND 3
    uintptr_t words[4];
};
struct CharUiDrawing {
    uintptr_t player, value, count;
    uintptr_t knots;  // count pairs {x, y} of 32-bit signed words
};
struct CharUiPing {
    uintptr_t x, y;  // signed
    uintptr_t value;
};
struct CharUiPoint {
    uintptr_t x, y;  // float bits
    uintptr_t plane, hint;
};
// The entries are CharCliAccumEntry records of eight 32-bit words.
struct CharUiAccumList {
    uintptr_t text, count, entries, id;
};
