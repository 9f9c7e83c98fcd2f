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
