// The chat state that outlives the chat windows: the log of the last 512
// printed lines (dumped on request to a numbered file under "ChatDumps"), the
// reception of whispers and chat results from the game-server client's
// result records (event 36), and the chat input's edit state: the history of
// sent texts, the recent whisper partners, the unsent fragments and the name
// set offered for completion (broadcast as CHAT_UI_NAME_SET).
//
// Other names of the same operations: ChatLogStart, ChatLogStop,
// ChatLogWrite, ChatLogFlush, ChatLogClearPending and ChatEditRefreshChannels
// are ChatInit, ChatShutdown, ChatLogAdd, ChatLogResume, ChatLogSuspend and
// ChatEditRefreshNames; ChatCliReset is ChatShutdown then ChatInit;
// ChatEditGetReplyTarget is ChatGetLastWhisperName. ChatCopyNameBase takes
// (destination, source, capacity), whatever order other callers knew.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "Base/Rtl/Array.h"

struct EvtMsg;
struct GcStoredMessage;

constexpr uint32_t COMM_TYPES               = 15;
constexpr uint32_t CHAT_COMM_NOT_LOGGED     = 7;   // friend errors are printed here
constexpr uint32_t CHAT_COMM_NOTICE         = 10;
constexpr uint32_t CHAT_COMM_NOTICE_FLAG    = 13;
constexpr uint32_t CHAT_COMM_WHISPER        = 14;
constexpr uint32_t CHAT_LOG_LINES           = 512;
constexpr uint32_t CHAT_HISTORY_MAX         = 50;
constexpr uint32_t CHAT_WHISPER_NAMES_MAX   = 8;
constexpr uint32_t CHAT_NAME_CHARS          = 20;
constexpr uint32_t CHAT_RESULT_TEXT_CHARS   = 512;
constexpr uint32_t CHAT_SENDER_FORGET_MS    = 180000;
constexpr uint32_t CHAT_WHISPER_SOUND_FILE  = 152357;
constexpr uint32_t CHAT_WHISPER_SOUND_FLAGS = 0x40;
constexpr uint32_t CHAT_DUMP_NUMBERS        = 1000;
constexpr uint32_t CHAT_PREF_NONE           = 108;  // PREF_FLAGS
constexpr uint32_t CHAT_PREF_WHISPER_LIMIT  = 85;

// UI messages.
enum : uint32_t {
    CHAT_UI_NAME_SET  = 0x1000007e,  // the name set TArray<char16_t> (data, capacity, count, growth)
    CHAT_UI_PROMOTION = 0x1000014b,  // {0, 0, 1}
};

// String ids printed here.
enum : uint32_t {
    CHAT_STR_BLANK_LINE     = 2,
    CHAT_STR_NAME           = 8,
    CHAT_STR_WHISPER        = 1645,
    CHAT_STR_STORED_RESULT  = 1890,
    CHAT_STR_STORED_ADDED   = 1891,
    CHAT_STR_STORED_COUNT   = 1892,
    CHAT_STR_WHISPER_AWAY   = 1917,
    CHAT_STR_NOTICE_FLAG    = 1925,
    CHAT_STR_STORED_FULL    = 1926,
    CHAT_STR_DUMP_WRITTEN   = 37650,
    CHAT_STR_DUMP_NAMES_FULL = 37651,
};

// ---- Life cycle and log ----
void ChatInit();
void ChatShutdown();
void ChatLogResume();
void ChatLogSuspend();
void ChatLogAdd(const char16_t text[], uint32_t commType);
// Start with *index 0: oldest to newest, then null with comm type COMM_TYPES
// and time 0.
const char16_t* ChatLogGetNext(unsigned* index, unsigned* commType, uint64_t* time);
void ChatLogDump();
// The result of the dump's decoding: writes the numbered file.
void ChatLogWriteDump(const char16_t text[]);
uint32_t ChatCommTypeIsHidden(uint32_t commType);
uint32_t ChatCommTypeGetPrefFlag(uint32_t commType);
// Copies the words of a name up to one that opens with '(' or '['.
void ChatCopyNameBase(char16_t dest[], const char16_t source[], uint32_t destCharCount);
// Whether the server's coded texts can be framed as parameters of another
// string, a level deeper than the character client checked them: one already
// at the deepest nesting cannot, and its line is dropped with a log line.
bool ChatTextsFramable(std::initializer_list<const char16_t*> texts);

// ---- Edit state ----
void ChatEditEnable();
void ChatEditDisable();
void ChatEditRefreshNames();
void ChatEditClear();
void            ChatHistoryAdd(const char16_t text[]);
const char16_t* ChatHistoryPrev();
const char16_t* ChatHistoryNext();
void            ChatHistoryResetCursor();
void            ChatWhisperNameAdd(const char16_t name[]);
const char16_t* ChatGetLastWhisperName();
void     ChatEditSetMessageFragment(const char16_t text[], uint32_t hadFocus);
void     ChatEditSetWhisperNameFragment(const char16_t text[], uint32_t hadFocus);
uint32_t ChatEditGetMessageFragment(TArray<char16_t>* text, uint32_t* hadFocus);
uint32_t ChatEditGetWhisperNameFragment(TArray<char16_t>* text, uint32_t* hadFocus);
void     ChatEditGetNameSet(TArray<char16_t>* packedEncodedTextSet);

// The event-36 handlers that ChatInit registers.
void ChatOnNetEvent(const EvtMsg& msg, const void* data);
void ChatEditOnNetEvent(const EvtMsg& msg, const void* data);

// What the module reaches outside the game state; tests put their own in
// (null restores the real ones).
struct ChatOps {
    void (*print)(uint32_t commType, const char16_t coded[]);
    void (*playSound)(const char16_t fileName[], uint32_t flags);
    void (*login)();
    bool (*findStored)(const uint8_t key[16], GcStoredMessage* info);
    uint32_t (*clockMs)();
};
void ChatSetOpsForTest(const ChatOps* ops);
// The user data folder under which "ChatDumps" is made (null: the real one).
void ChatSetUserDataPathForTest(const char16_t folder[]);
