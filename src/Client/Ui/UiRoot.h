// The root frame "Root": the single top frame of the game interface. It owns
// the borderless window's buttons, the game frame, the mock-device overlay,
// the network graphs, the chat log around each game, the play-time notice,
// the screenshot and interface-hide keys, URL launching with its warning and
// the leave-game confirmation, and keeps the display-mode preferences in
// step with the device. Its render tick runs the per-frame duties of the
// modules below the interface (downloads, text, sound, the game server's
// message queue).
//
// Names other pieces use for these operations:
//   OsOpenUrl = OsShellOpenUrl, MsgPerfGetCounter = MsgPerfGetRate,
//   GcApiSetMsgQueueFlushMs = GcApiSetQueueFlushMs,
//   ChatLogStart / ChatLogStop / ChatLogWrite = ChatInit / ChatShutdown / ChatLogAdd
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// Child codes of the root.
enum : uint32_t {
    UI_ROOT_CHILD_OPTIONS      = 0,
    UI_ROOT_CHILD_ESCAPE_MENU  = 1,
    UI_ROOT_CHILD_GAME         = 2,
    UI_ROOT_CHILD_MOCK_DEVICE  = 3,
    UI_ROOT_CHILD_BTN_EXIT     = 4,
    UI_ROOT_CHILD_BTN_RESTORE  = 5,
    UI_ROOT_CHILD_BTN_MIN      = 6,
    UI_ROOT_CHILD_RATING       = 7,
    UI_ROOT_CHILD_URL_WARNING  = 9,
    UI_ROOT_CHILD_LEAVE_CONFIRM = 10,
};

// UI messages the root receives or broadcasts.
enum : uint32_t {
    UI_MSG_PLAY_SESSION    = 0x10000050,  // {a, b}: a game starts (either non-zero) or ends
    UI_MSG_CHAT_LOG_TEXT   = 0x1000007F,  // {channel, coded text}
    UI_MSG_CHAT_LOG_EMOTE  = 0x10000080,  // {channel, coded text, coded speaker name}
    UI_MSG_CHAT_LOG_GUILD  = 0x10000081,  // {channel, coded text, plain sender name, guild text}
    UI_MSG_CHAT_LOG_PLAYER = 0x10000082,  // {channel, coded text, player}
    UI_MSG_GAME_LEAVE      = 0x1000009D,  // {a, b}
    UI_MSG_RATING_START    = 0x10000147,
    UI_MSG_RATING_STOP     = 0x10000148,
    UI_MSG_URL_LAUNCH      = 0x10000180,  // 8-bit URL
    UI_MSG_URL_DECLINED    = 0x10000181,  // 8-bit URL
    UI_MSG_URL_OPENED      = 0x10000182,  // 8-bit URL
    UI_MSG_LEAVE_REQUEST   = 0x10000183,  // request pointer
    UI_MSG_LEAVE_REQUEST_GET = 0x10000185,
    UI_MSG_ROOT_POINTER_SET = 0x10000186,
    UI_MSG_ROOT_POINTER_GET = 0x10000187,
};

// Key actions the root registers.
enum : uint32_t {
    UI_KEY_NET_GRAPH  = 41,
    UI_KEY_HIDE_UI    = 72,
    UI_KEY_SCREENSHOT = 174,
    UI_KEY_LANGUAGE   = 187,
};

// Preference flags of the URL warning, by the URL's kind.
constexpr uint32_t UI_PREF_WARN_URL_GENERIC = 67;
constexpr uint32_t UI_PREF_WARN_URL_WIKI    = 68;

// Art and strings.
constexpr uint32_t UI_ROOT_DLG_ICON_FILE = 144535;  // 3 icons of 64 x 64 in 256 x 64

// The root's create parameter: the mock device to draw around the screen, or null.
struct UiMockDevice;
int32_t UiRootProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiMockDeviceProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiRatingProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The render tick's duties, once per pass: the download controller, the text
// module, the game server's message queue, the sound module and the
// "stress" self-test. The root runs them until the game view takes over.
void    UiRootRenderTick(const FrameMsgRenderBegin* begin);
void    UiRootLaunchUrl(const char url[]);
// The chat log around a game.
void    UiRootChatStart();
void    UiRootChatStop();
void    UiRootOpenUrl(const char url[]);
// Opens the game's web page of a URL id (1 .. 51) through the root's launch.
void    UiLaunchUrl(uint32_t urlId);
// A URL of the game's wiki (its own warning flag).
bool    UiUrlIsWiki(const char url[]);

// The interface scale a screen of width x height asks for; -1 (automatic
// small) on small screens.
int32_t UiRootComputeUiScale(uint32_t width, uint32_t height, bool steamDeck, int32_t deckValue,
                             int32_t scaleEnum);
// The play-time notice's string at minute `now`, 0 when none is due; moves
// *lastNotice when one is.
uint32_t UiRootPlayTimeNotice(uint32_t now, uint32_t startMinute, uint32_t* lastNotice);

// Tests put their own URL opener in (null restores the system's).
using UiRootUrlOpener = bool (*)(const char url[]);
void UiRootSetUrlOpener(UiRootUrlOpener opener);
// Whether the net graph shows, and how many samples it took.
bool     UiRootNetGraphShown();
uint32_t UiRootNetGraphSamples();
// The render tick's duties run so far.
uint32_t UiRootRenderTickCount();
