// The game frame "Game" (child 2 of the root): the top-level state machine.
// It keeps exactly the child frame of the current screen alive (account
// creation, pre-game, character creation, store, loading screen, game view)
// and answers UiGetState by looking at them; it turns play and travel
// requests into mission-client requests, reacts to connection results,
// loading and leaving, and is the one receiver of a map file to load.
// The root's second class (UiRootOptionsProc) gives the escape menu and the
// options dialog.
//
// Names other pieces use: MapLoad = MapCreate,
// MissionCliRegisterNetHandler = MissionCliRegisterGameEvents.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// UI states (UiGetState).
enum : uint32_t {
    UI_STATE_ACCOUNT_CREATE                = 0,
    UI_STATE_LOGIN                         = 1,
    UI_STATE_CHAR_SELECT                   = 2,
    UI_STATE_PREGAME_CHAR_CREATE_PREPARE   = 3,
    UI_STATE_CHAR_CREATE                   = 4,
    UI_STATE_PREGAME                       = 5,
    UI_STATE_STORE                         = 6,
    UI_STATE_LOADING                       = 7,
    UI_STATE_IN_GAME                       = 8,
    UI_STATE_LEAVING                       = 9,
    UI_STATE_NONE                          = 10,
};

// Child codes of the game frame.
enum : uint32_t {
    UI_GAME_CHILD_LOADING        = 0,
    UI_GAME_CHILD_ACCOUNT_CREATE = 1,
    UI_GAME_CHILD_ACCOUNT_EDIT   = 2,
    UI_GAME_CHILD_CHAR_CREATE    = 3,
    UI_GAME_CHILD_STORE          = 4,
    UI_GAME_CHILD_PREGAME        = 5,
    CONTROL_GAME_VIEW            = 6,
    UI_GAME_CHILD_SKILL_OFFER    = 7,
    UI_GAME_CHILD_NET_CANCEL     = 8,
    UI_GAME_CHILD_RECONNECT      = 9,
    UI_GAME_CHILD_RECONNECT_ASK  = 10,
    UI_GAME_CHILD_MESSAGE        = 11,
    UI_GAME_CHILD_QUESTION       = 12,
    UI_GAME_CHILD_NET_CANCEL_PLAY = 13,
    UI_GAME_CHILD_ERROR_MESSAGE  = 14,
    UI_GAME_CHILD_PREGAME_ERROR  = 15,
    UI_GAME_CHILD_PLAY_ERROR     = 16,
    UI_GAME_CHILD_ERROR          = 17,
};

// UI messages of the state machine.
enum : uint32_t {
    UI_MSG_AGENT_INIT_REPORTING = 0x10000013,
    UI_MSG_GAME_VIEW_AGAIN      = 0x10000070,
    UI_MSG_LOADING_DONE         = 0x10000076,
    UI_MSG_CHAR_CREATE_START    = 0x10000095,
    UI_MSG_MAP_LOAD             = 0x10000098,  // {name, mission, map kind, x, y, heading, extra, &accepted}
    UI_MSG_DISCONNECTED         = 0x10000110,  // {reason}
    UI_MSG_LOADING              = 0x10000111,  // {a, b, c}
    UI_MSG_CONNECT_RESULT       = 0x10000112,  // {code, ...}
    UI_MSG_STATE_QUERY          = 0x10000175,  // uint32_t* out, preset to UI_STATE_NONE
    UI_MSG_ESCAPE               = 0x10000171,
    UI_MSG_OPTIONS              = 0x10000172,
    UI_MSG_PLAY_DEFAULT         = 0x10000174,
};

// Pre-game frame messages (frame messages from 85 up) and notifications.
enum : uint32_t {
    UI_PREGAME_MSG_FINISH      = 85,
    UI_PREGAME_MSG_CREATE_SCENE = 86,
    UI_PREGAME_MSG_STATE       = 93,  // answers the state
    UI_PREGAME_MSG_LOGIN       = 94,  // {district, password, character name}
    UI_PREGAME_MSG_ACCOUNT     = 95,
    UI_PREGAME_MSG_STOP        = 96,
    UI_PREGAME_MSG_REFRESH     = 97,
    UI_PREGAME_MSG_SHOW        = 98,
    UI_PREGAME_NOTIFY_ACCOUNT_NEW = 7,  // the login's record; 8 to 10 the account frame
    UI_PREGAME_NOTIFY_ACCOUNT  = 12,  // the account record
    UI_PREGAME_NOTIFY_PLAY     = 13,
    UI_PREGAME_NOTIFY_CREATE   = 15,  // the PvP choice, 0 or 1
};

// The game request of a creation game: a game type no mission category uses.
constexpr uint32_t UI_GAME_TYPE_CHAR_CREATE = 14;

// Key actions of the escape menu and the options.
enum : uint32_t {
    UI_KEY_ESCAPE        = 135,
    UI_KEY_OPTIONS       = 141,
    UI_KEY_WINDOW_LAYOUT = 193,
};
constexpr uint32_t UI_STR_OPTIONS_TITLE = 1345;

// The escape menu's children; a click on button n notifies the root with
// UI_ESCAPE_NOTIFY_BASE + n.
enum : uint32_t {
    UI_ESCAPE_TEXT             = 0,
    UI_ESCAPE_BTN_RESUME       = 1,
    UI_ESCAPE_BTN_CHAR_SELECT  = 2,  // only in the game
    UI_ESCAPE_BTN_LOG_OUT      = 3,
    UI_ESCAPE_BTN_QUIT         = 4,
    UI_ESCAPE_NOTIFY_BASE      = 6,
};

// Download modes.
enum : uint32_t {
    UI_DOWNLOAD_PREGAME     = 1,
    UI_DOWNLOAD_CREATE      = 2,
    UI_DOWNLOAD_LOADING     = 3,
    UI_DOWNLOAD_CREATE_SCENE = 4,
};

// The play request (9 words).
struct UiPlayRequest {
    uint32_t  locationKey[4];
    uintptr_t pointer;
    int32_t   word;
    uint32_t  mission;
    int32_t   district;
    uint32_t  kind;  // 0 by location key, 1 by mission, 2 return, 3 by record
};
constexpr uint32_t UI_MISSION_NONE = 880;

int32_t UiGameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiRootOptionsProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiEscapeMenuProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

void UiGameShowPregame(FrameId frame);
void UiGameShowPregameSoft(FrameId frame);
void UiGameReturnToPregame(FrameId frame);
// The pre-game's account record arrived: the account's preference blob
// from the game server is loaded.
void UiGameOnAccountData(FrameId frame, uintptr_t record);
// While the account's concise-text offer is pending (flag 37), the offer is
// shown as child 7; an answer clears the flag, so it is asked once.
void UiGameOfferConciseText(FrameId frame);
void UiGameEnableScreens(FrameId frame, bool enable);
// The account creation wizard (child 1, with the login's record) or the
// account frame (child 2) over the hidden pre-game.
void UiGameShowAccountCreation(FrameId frame, uint32_t style, uintptr_t record);
void UiGameShowAccountFrame(FrameId frame, uint32_t style);
void UiGamePlay(FrameId frame, uint32_t mission, const uint32_t locationKey[4], uint32_t status, uintptr_t pointer,
                uintptr_t data);
void UiGameSendPlayRequest(FrameId frame, const UiPlayRequest& request, uint32_t partyFlag);

// The mission a play request for `mission` travels to: a mission past the
// table or of type 21 becomes mission 0.
uint32_t UiGamePlayableMission(uint32_t mission);
// The last play request and the download mode, for the tests.
const UiPlayRequest& UiGameLastPlayRequest();
uint32_t             UiGameDownloadMode();
