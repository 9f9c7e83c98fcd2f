/*
 * Runs the top-level game frame and decides which screen it holds: pre-game, loading, game view,
 * character creation or account. Broadcasts and child notifications enter through UiGameProc and
 * go to handlers that create or destroy children and call the mission client. No variable names
 * the current screen: StateOf derives it from the living children. The flags in s_game tell
 * OnDisconnect what a close means, so they must be set before the call that causes it.
 * UiRootOptionsProc serves the root frame instead and opens the escape menu and options according
 * to that state.
 */
#include "Client/Ui/UiGame.h"

#include <bit>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Engine/Agent/Agent.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Const/ConstMission.h"
#include "Client/Download/DnApi.h"
#include "Client/Friend/FriendApi.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Base/Rtl/Str.h"
#include "Client/Ui/Account/ActCreate.h"
#include "Client/Ui/Account/ActEdit.h"
#include "Client/Ui/Account/ActDlgConciseSkillTextOffer.h"
#include "Client/Ui/Char/UiChSelectPlay.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "Client/Ui/Dialog/DlgSmall.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/Pregame/UiPregame.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Ui/UiApi.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiRoot.h"
#include "Client/Ui/Loading/LdFrame.h"
#include "Client/Ui/UiNetStatus.h"
#include "Client/Ui/UiReconnect.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/Game/Controls/GmCtlSkImage.h"
#include "Client/Ui/UiIcon.h"
#include "Client/Ui/UiStandIns.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Event/Evt.h"
#include "Engine/Map/Map.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"

namespace {

// Set while a reconnect or the creation game is under way. OnLoading then leaves the screens
// alone, and OnDisconnect falls back to the login.
constexpr uint32_t FLAG_CONNECTING  = 0x1;
constexpr uint32_t FLAG_RECONNECT   = 0x2;
// Set by a leave whose second word is 0: the close that follows logs the account out, where it
// would otherwise lead to the character selection.
constexpr uint32_t FLAG_LEAVE_STAY  = 0x4;
// Makes StateOf report leaving instead of in game, which keeps the escape menu from opening again.
constexpr uint32_t FLAG_LEAVING     = 0x8;
// The shell closed the creation game itself: its close brings nothing down.
constexpr uint32_t FLAG_CREATION_CLOSING = 0x10;
constexpr uint32_t MISSION_TYPE_NO_PLAY = 21;
constexpr uint32_t DISTRICT_ANY     = uint32_t(-3);
constexpr uint32_t TERRITORY_KEEP   = 0xFFFFFFFD;
constexpr uint32_t LANGUAGE_ANY     = 0xFFFFFFFF;
constexpr uint32_t LANGUAGES        = 18;
constexpr uint32_t TERRITORIES      = 7;
constexpr int32_t  TERRITORY_INTERNATIONAL = -2;
constexpr uint32_t STR_OK           = 23;
constexpr uint32_t STR_ACCOUNT_PROBLEM = 1260;
constexpr uint32_t ACCOUNT_STYLE_PROBLEM  = 0x4000;
constexpr uint32_t URL_ACCOUNT_STORE      = 48;
constexpr uint32_t STR_RECONNECT_LOST     = 47342;
constexpr uint32_t STR_RECONNECT_REFUSED  = 47343;
constexpr uint32_t STR_RECONNECT_AT_LOGIN = 47344;
constexpr uint32_t STR_RECONNECT_FAILED   = 47358;

struct GameState {
    uint32_t      instance;
    FrameId       frame;
    uint32_t      flags;
    // Taken from the last successful map load. Bit 0 decides who ends the loading frame:
    // CreateGameView when clear, UI_MSG_LOADING_DONE when set.
    uint32_t      missionConnectFlags;
    uint32_t      downloadMode;
    uint32_t      downloadModeFrameCount;
    UiPlayRequest last = {{}, 0, -1, UI_MISSION_NONE, -3, 3};
    uint32_t      createPvp = 0;
    // Static rather than on the stack, so the pointer given to the creation frame stays valid
    // after OpenCharCreate returns.
    uintptr_t     createParam[2] = {};
};
GameState s_game;

// A missing payload reads as zeros, so handlers need no null check of their own.
uintptr_t Word(uintptr_t payload, uint32_t index) {
    return payload ? reinterpret_cast<const uintptr_t*>(payload)[index] : 0;
}

// A child counts when it exists and is not on its way out.
bool Alive(FrameId parent, uint32_t code) {
    const FrameId child = parent ? FrameGetChild(parent, code) : 0;
    return child && !FrameIsDestroying(child);
}

void DestroyChild(FrameId frame, uint32_t code) {
    if (FrameId child = FrameGetChild(frame, code))
        FrameDestroy(child);
}

// The order of the tests matters, because screens coexist: creation and account screens stand over
// a pre-game that is still alive, and would be reported as pre-game if that were asked first.
uint32_t StateOf(FrameId frame) {
    if (Alive(frame, UI_GAME_CHILD_CHAR_CREATE))
        return UI_STATE_CHAR_CREATE;
    if (Alive(frame, UI_GAME_CHILD_STORE))
        return UI_STATE_STORE;
    if (Alive(frame, CONTROL_GAME_VIEW))
        return s_game.flags & FLAG_LEAVING ? UI_STATE_LEAVING : UI_STATE_IN_GAME;
    if (Alive(frame, UI_GAME_CHILD_LOADING))
        return UI_STATE_LOADING;
    if (Alive(frame, UI_GAME_CHILD_ACCOUNT_CREATE) || Alive(frame, UI_GAME_CHILD_ACCOUNT_EDIT))
        return UI_STATE_ACCOUNT_CREATE;
    // The pre-game has several screens of its own and answers with the finer state, such as login
    // or creation being prepared.
    if (Alive(frame, UI_GAME_CHILD_PREGAME))
        return uint32_t(FrameSendMsg(FrameGetChild(frame, UI_GAME_CHILD_PREGAME), UI_PREGAME_MSG_STATE, 0, 0));
    return UI_STATE_NONE;
}

void EnterDownloadMode(FrameId frame, uint32_t mode) {
    s_game.downloadMode           = mode;
    s_game.downloadModeFrameCount = 0;
    // The update message drives OnDownloadTick. Entering a mode again before the second tick
    // restarts the count with the new mode.
    FrameRegisterMsg(frame, FRAME_MSG_UPDATE);
}

// The mode is handed over on the second tick, once the new screen settled.
void OnDownloadTick(FrameId frame) {
    ASSERTMSG(s_game.downloadModeFrameCount < 2, "s_downloadModeFrameCount < 2");
    // The first tick raises the count to 1 and returns; the second raises it to 2, sets the mode
    // and stops the updates.
    if (++s_game.downloadModeFrameCount < 2)
        return;
    DnSetMode(s_game.downloadMode);
    FrameUnregisterMsg(frame, FRAME_MSG_UPDATE);
}

const ClientSettings& Settings() {
    return UiGetSettings();
}

// The frame system destroys children of a finished frame only; the game
// frame shows the pre-game from its own create, before it has any.
void DestroyAllChildren(FrameId frame) {
    if (FrameGetRelative(frame, FRAME_REL_FIRST_CHILD, 0))
        FrameDestroyChildren(frame);
}

// The district number is no guide to where the pre-game opens: it is -1 again
// once a game is left, and a district 0 would skip the login after a logout.
void CreatePregame(FrameId frame, uintptr_t open) {
    DestroyAllChildren(frame);
    FrameCreate(frame, FRAME_STYLE_FILL_PARENT, UI_GAME_CHILD_PREGAME, UiPregameProc, open, u"Pregame");
}

// The character summary that a leave sends belongs to the character screens,
// which are not built yet.
void Leave() {
    CharCliLogControlledPlace();
    CompositeSetActivePlayer(nullptr);
    if (MapIsCreated()) {
        // The views are cleared before the map is destroyed; OnMapLoad keeps the same order.
        AvClear();
        MapDestroy();
    }
}

void Create(FrameId frame) {
    // The state is one static object, so two game frames cannot exist at once.
    ASSERTMSG(!s_game.instance++, "!s_instance++");
    ASSERTMSG(!MapIsCreated(), "!MapIsCreated()");
    s_game.frame = frame;
    FriendInit();
    MissionCliRegisterGameEvents();
    // Some of these have no case in OnUiMessage; it answers -1 for them and UiGameProc passes them
    // to FrameDefProc.
    static const uint32_t kMessages[] = {
        UI_MSG_AGENT_INIT_REPORTING, UI_MSG_GAME_VIEW_AGAIN, UI_MSG_LOADING_DONE, 0x1000008F,
        UI_MSG_CHAR_CREATE_START, UI_MSG_MAP_LOAD, 0x1000009B, UI_MSG_GAME_LEAVE, 0x100000AA,
        UI_MSG_DISCONNECTED, UI_MSG_LOADING, UI_MSG_CONNECT_RESULT, MISSION_UI_SKILL_FILES, 0x1000013E,
        UI_MSG_PLAY_DEFAULT, UI_MSG_STATE_QUERY, 0x1000017B, 0x1000017C, 0x1000017D, 0x1000017E, 0x1000017F,
    };
    for (uint32_t msg : kMessages)
        FrameRegisterMsg(frame, msg);
    // The skill icons' overlays and caches live with the views that show them.
    UiIconInit();
    GmCtlSkImageAddIconCacheRef();
    // Comes before the pre-game is shown, because that may start a sign-in at once.
    MissionCliSetAccountName(Settings().email);
    UiGameShowPregame(frame);
}

void Destroy() {
    ASSERTMSG(s_game.instance && !--s_game.instance, "!--s_instance");
    Leave();
    MissionCliShutdown();
    FriendShutdown();
    GmCtlSkImageReleaseIconCache();
    UiIconShutdown();
    // Restores the defaults of the last play request as well as clearing the flags.
    s_game = GameState{};
}

// ---- Game view, loading, leaving -----------------------------------------------------------

void CreateGameView(FrameId frame) {
    // A repeated report of the server must not end the program.
    if (FrameGetChild(frame, CONTROL_GAME_VIEW)) {
        LogMsg(LOG_ERROR, "UI_MSG_AGENT_INIT_REPORTING arrived again while the game view exists: ignored");
        return;
    }
    for (uint32_t code = 1; code <= 17; ++code)
        DestroyChild(frame, code);
    // The view's chat window restores its input from the chat client, which
    // a game entered without a play request (a travel) has not started yet.
    UiRootChatStart();
    const FrameId view =
        FrameCreate(frame, FRAME_STYLE_FILL_PARENT, CONTROL_GAME_VIEW, GmViewProc, s_game.missionConnectFlags, u"GmView");
    FrameSetLayer(view, -1);
    LogMilestone("game view created");
    // With bit 0 clear the loading frame is finished here; with it set, UI_MSG_LOADING_DONE does
    // so later.
    if (!(s_game.missionConnectFlags & 1)) {
        if (FrameId loading = FrameGetChild(frame, UI_GAME_CHILD_LOADING))
            FrameSendMsg(loading, UI_PREGAME_MSG_FINISH, 0, 0);
        else
            LogMsg(LOG_ERROR,
                   "UI_MSG_AGENT_INIT_REPORTING was received while there was no load screen. (s_flags = %u) "
                   "(s_missionConnectFlags = %u)",
                   s_game.flags, s_game.missionConnectFlags);
    }
    UiNetStatusSetDownloadsShown(true);
    // Explorable areas and map kinds 4 and 19 keep the district chosen before.
    const uint32_t kind = MissionCliGetMapKind();
    if (kind == 4 || kind == 19 || MissionCliGetMapCategory() == 2)
        return;
    const uint32_t language  = MissionCliGetLanguage();
    const int32_t  territory = MissionCliGetRegion();
    // International is tested before the cast, since -2 would become 0xFFFFFFFE and fail the range
    // check. Other negative territories fail that way on purpose: -1 becomes 0xFFFFFFFF and is
    // rejected.
    if (language >= LANGUAGES || (territory != TERRITORY_INTERNATIONAL && uint32_t(territory) >= TERRITORIES)) {
        LogMsg(LOG_ERROR, "The district (territory %d, language %u) is out of range: not stored", territory, language);
        return;
    }
    // Preferences 3 and 4 take the accepted district in either case, 5 and 6 only one outside
    // international. Moving to territory -2 thus leaves the previous regional district in 5 and 6.
    PrefSetValue(3, int32_t(language));
    PrefSetValue(4, territory);
    if (territory != TERRITORY_INTERNATIONAL) {
        PrefSetValue(5, int32_t(language));
        PrefSetValue(6, territory);
    }
}

void OnLoading(FrameId frame, uintptr_t p) {
    // Going on would destroy the pre-game, which OpenCharCreate needs when the creation game is
    // ready.
    if (s_game.flags & FLAG_CONNECTING)
        return;
    // Drops the marks of the game just left, so that the next game view is not reported as
    // leaving.
    s_game.flags = 0;
    UiNetStatusSetDownloadsShown(false);
    DestroyAllChildren(frame);
    // The mission client's words {mission, stay, from server}: the stay
    // allows the live view of the map already loaded.
    const auto*              words = reinterpret_cast<const uintptr_t*>(p);
    const LdFrameCreateParam param =
        words ? LdFrameCreateParam{uint32_t(words[0]), uint32_t(words[1]), uint32_t(words[2])} : LdFrameCreateParam{};
    const FrameId loading = FrameCreate(frame, FRAME_STYLE_FILL_PARENT, UI_GAME_CHILD_LOADING, LdFrameProc,
                                        reinterpret_cast<uintptr_t>(&param), u"Loading");
    FrameSetLayer(loading, 0);
    EnterDownloadMode(frame, UI_DOWNLOAD_LOADING);
    LogMilestone("loading frame shown");
}

// A creation frame's answer to one of its queries (0 without the frame).
uint32_t AskCharCreate(uint32_t query) {
    uint32_t answer = 0;
    FrameBroadcastMsg(query, reinterpret_cast<uintptr_t>(&answer), 0);
    return answer;
}

// Back from creation to the pre-game's PvP/PvM choice.
void EndCharCreate(FrameId frame) {
    DestroyChild(frame, UI_GAME_CHILD_CHAR_CREATE);
    if (FrameId pregame = FrameGetChild(frame, UI_GAME_CHILD_PREGAME))
        FrameSendMsg(pregame, UI_PREGAME_MSG_END_CREATION_MODEL, 0, 0);
    else
        LogMsg(LOG_ERROR, "Character creation ended without a pre-game frame");
    UiGameEnableScreens(frame, true);
    EnterDownloadMode(frame, UI_DOWNLOAD_PREGAME);
}

// Whether the game being connected to is the one the resume record names.
bool AtReconnectLocation() {
    uint8_t location[MISSION_LOCATION_BYTES];
    MissionCliGetConnectLocation(location);
    return MissionCliReconnectRecordMatches(location);
}

// The question after a login (child 10) waits before yes: a player who
// signs in on a reflex is not taken straight back into the lost game.
void ShowReconnect(FrameId frame, uint32_t stringId, uint32_t code = UI_GAME_CHILD_RECONNECT) {
    // A repeated question replaces the one already open instead of adding a second.
    DestroyChild(frame, code);
    const DlgReconnectCreate param{code == UI_GAME_CHILD_RECONNECT_ASK ? 1u : 0u, TextEncodeString(stringId)};
    FrameCreate(frame, FRAME_STYLE_POPUP, code, UiReconnectProc, reinterpret_cast<uintptr_t>(&param), nullptr);
}

void StartReconnect(FrameId frame) {
    s_game.flags |= FLAG_CONNECTING | FLAG_RECONNECT;
    DestroyChild(frame, UI_GAME_CHILD_NET_CANCEL);
    FrameCreate(frame, 0, UI_GAME_CHILD_NET_CANCEL, DlgNetCancelProc, 0, nullptr);
    // With the screens disabled, the cancel dialog is what remains to act on; its button clears
    // FLAG_CONNECTING and enables them again.
    UiGameEnableScreens(frame, false);
}

void OnReconnectAnswer(FrameId frame, uint32_t notification) {
    if (notification == DLG_RECONNECT_NOTIFY_NO) {
        // Forgotten before the login screen returns, because UiGameOnAccountData would compare the
        // record again after the next login.
        MissionCliForgetResume();
        UiGameReturnToPregame(frame);
        return;
    }
    if (notification != DLG_RECONNECT_NOTIFY_YES)
        return;
    DestroyChild(frame, UI_GAME_CHILD_RECONNECT);
    if (MissionCliReconnect()) {
        StartReconnect(frame);
        return;
    }
    // The error is shown after the return: building the pre-game destroys the frame's children,
    // and an error created earlier would go with them.
    UiGameReturnToPregame(frame);
    UiErrorShowMessage(frame, UI_GAME_CHILD_ERROR, TextEncodeString(STR_RECONNECT_FAILED), false, false);
}

// The question asked right after a login: the player is signed in and on the
// selection, so no keeps them there and yes enters the game as its character.
void OnReconnectAskAnswer(FrameId frame, uint32_t notification) {
    if (notification == DLG_RECONNECT_NOTIFY_NO) {
        DestroyChild(frame, UI_GAME_CHILD_RECONNECT_ASK);
        MissionCliForgetResume();
        return;
    }
    if (notification != DLG_RECONNECT_NOTIFY_YES)
        return;
    DestroyChild(frame, UI_GAME_CHILD_RECONNECT_ASK);
    // This path skips the selection's play record, which normally names the character, so id and
    // name come from the account's current character.
    GcCharacterSummary current{};
    GcApiGetCharacterInfo(nullptr, &current);
    MissionCliSetCharacter(current.characterId);
    MissionCliSetCharacterName(current.name);
    const uintptr_t on[2] = {1, 0};
    FrameBroadcastMsg(UI_MSG_PLAY_SESSION, reinterpret_cast<uintptr_t>(on), 0);
    FriendSetPlayerStatus(1);
    if (MissionCliReconnect()) {
        StartReconnect(frame);
        return;
    }
    // The pre-game is still in place here, so the error goes on top of it and the player stays
    // signed in, unlike in OnReconnectAnswer.
    UiErrorShowMessage(frame, UI_GAME_CHILD_ERROR, TextEncodeString(STR_RECONNECT_FAILED), false, false);
}

// The mission client broadcasts the close reason itself, not a record.
void OnDisconnect(FrameId frame, uintptr_t reasonValue) {
    // The game view goes before Leave destroys the map under it.
    DestroyChild(frame, CONTROL_GAME_VIEW);
    GmCtlSkImageTrimIconCache();
    Leave();
    if (s_game.flags & FLAG_CREATION_CLOSING) {
        // The mark covers one close and is used up by it, so a later real loss is handled in full.
        s_game.flags &= ~FLAG_CREATION_CLOSING;
        return;
    }
    // A created character awaits its selection: the creation game may end.
    if (AskCharCreate(UI_MSG_CHAR_CREATE_SELECTING))
        return;
    // This close belongs to a travel between games; the new connection decides the next screen.
    if (MissionCliIsTransferPending())
        return;
    if (AskCharCreate(UI_MSG_CHAR_CREATE_CANCELLED)) {
        EndCharCreate(frame);
        return;
    }
    const uint32_t reason = uint32_t(reasonValue);
    // Both conditions are needed: the close must allow resuming, and the resume record must name
    // this very game. Otherwise the question would offer a game that cannot be entered again.
    if (reason == MISSION_CLOSE_REASON_RESUME && AtReconnectLocation()) {
        ShowReconnect(frame, STR_RECONNECT_LOST);
    } else if (s_game.flags & (FLAG_CONNECTING | FLAG_LEAVE_STAY)) {
        // Logging out from the escape menu sends {1, 0}, which sets FLAG_LEAVE_STAY and leads here
        // to a logout and the login. Choosing the character selection sends {1, 1}, which leaves
        // it clear and takes the branch below, with the account still signed in.
        s_game.flags &= ~(FLAG_CONNECTING | FLAG_LEAVE_STAY);
        UiGameReturnToPregame(frame);
    } else {
        UiGameShowPregameSoft(frame);
    }
    // Reasons 0 and 1 bring no message; 1 is the client's own close. The error comes last because
    // the screen changes above destroy existing children.
    if (reason > 1) {
        const uint32_t rec[1] = {reason};
        UiErrorShowCode(frame, UI_GAME_CHILD_ERROR, GC_RECORD_GAME_LOST, rec, sizeof(rec));
    }
}

void OnConnectResult(FrameId frame, uintptr_t p) {
    DestroyChild(frame, UI_GAME_CHILD_NET_CANCEL_PLAY);
    // Without a payload the general cancel dialog stays, and the code below reads as 0, so nothing
    // else happens.
    if (p)
        DestroyChild(frame, UI_GAME_CHILD_NET_CANCEL);
    const uint32_t code = uint32_t(Word(p, 0));
    // A connection made is no error.
    if (code == 0)
        return;
    if ((code == 5 || code == 187) && AtReconnectLocation()) {
        ShowReconnect(frame, STR_RECONNECT_REFUSED);
        return;
    }
    // Reached by failures that offer no reconnect; the record is dropped so that the lost game is
    // not offered again.
    MissionCliForgetResume();
    // Code 1 shows no error. It returns to the login, except during a reconnect or a creation
    // request, which keep their screens.
    if (code == 1) {
        if (!(s_game.flags & FLAG_CONNECTING))
            UiGameReturnToPregame(frame);
        return;
    }
    if (code == 106 || code == 116) {
        UiGameShowAccountFrame(frame, ACCOUNT_STYLE_PROBLEM);
        UiErrorShowMessage(frame, UI_GAME_CHILD_ERROR_MESSAGE, TextEncodeString(STR_ACCOUNT_PROBLEM), false, false);
        return;
    }
    // The record's six location words are the server's address.
    GcGameRequestRecord rec{};
    rec.error = code;
    // Payload words have pointer width, so they are narrowed to 32 bits before being copied as one
    // block. A direct copy would carry the upper halves into the address on a 64-bit build.
    uint32_t location[6];
    for (uint32_t i = 0; i < 6; ++i)
        location[i] = uint32_t(Word(p, 1 + i));
    std::memcpy(&rec.address, location, sizeof(rec.address));
    UiErrorShowCode(frame, UI_GAME_CHILD_PLAY_ERROR, GC_RECORD_GAME_REQUEST, &rec, sizeof(rec));
}

// The one receiver of a map file: loads it for play and for the character
// creation scene; the mission client answers the server by the word set here.
void OnMapLoad(FrameId frame, uintptr_t p) {
    // While the loading screen shows, its downloads go at once; the
    // character creation scene downloads as the game does.
    if (!Alive(frame, UI_GAME_CHILD_LOADING)) {
        // Stops a pending OnDownloadTick, which would otherwise replace the mode set here a tick
        // later.
        FrameUnregisterMsg(frame, FRAME_MSG_UPDATE);
        s_game.downloadMode = UI_DOWNLOAD_CREATE_SCENE;
        DnSetMode(UI_DOWNLOAD_CREATE_SCENE);
    }
    SoundStopAll(500);
    const char16_t* name     = reinterpret_cast<const char16_t*>(Word(p, 0));
    uint32_t*       accepted = reinterpret_cast<uint32_t*>(Word(p, 7));
    // The old map goes before the new file is checked, so after a refusal no map is loaded.
    if (MapIsCreated()) {
        AvClear();
        MapDestroy();
    }
    // A map file the archive does not hold yet is refused: the mission
    // client tells the server, and the download brings the file.
    const FileId fileId = name && name[0] ? FileNameToId(name) : 0;
    if (fileId && !FileIdExists(nullptr, fileId, 0)) {
        LogMsg(LOG_DEBUG, "Map file %#x is not in the archive yet", fileId);
        if (accepted)
            *accepted = 0;
        return;
    }
    const bool loaded = name && name[0] && MapCreate(name);
    if (!loaded) {
        LogMsg(LOG_ERROR, "The map file could not be loaded");
    } else {
        // Stored only on success; CreateGameView reads these flags when the agents are reported.
        s_game.missionConnectFlags = uint32_t(Word(p, 6));
        // The agents the server reports in this map stand inside its
        // rectangle (outside it they are moved to its edge) and get their
        // views from here on: without them the camera has nobody to follow.
        MapRect rect;
        MapGetRect(&rect);
        AgentSetWorldRect({rect.x0, rect.y0, rect.x1, rect.y1});
        AvInit();
        LogMilestone("map loaded");
    }
    if (accepted)
        *accepted = loaded;
}

// The first word asks to leave, the second to keep the account signed in: {1, 0} sets both leave
// flags, {1, 1} sets only FLAG_LEAVING, and {0, 0}, as sent by a cancelled creation, changes
// neither.
void OnGameLeave(uintptr_t p) {
    const uintptr_t a = Word(p, 0), b = Word(p, 1);
    if (a) {
        s_game.flags |= FLAG_LEAVING;
        if (!b)
            s_game.flags |= FLAG_LEAVE_STAY;
    }
    // A later request for the selection overrides an earlier logout that has not been carried out
    // yet.
    if (b)
        s_game.flags &= ~FLAG_LEAVE_STAY;
    // A person leaving the game: the map connection's close (the client's
    // own, reason 1) then ends the game view.
    if (a && Alive(s_game.frame, CONTROL_GAME_VIEW))
        MissionCliLeaveMap();
}

// ---- Character creation ---------------------------------------------------------------------

// The PvP/PvM choice was made: the creation game is asked for.
void RequestCharCreate(FrameId frame, uint32_t pvp) {
    DestroyChild(frame, UI_GAME_CHILD_NET_CANCEL);
    FrameCreate(frame, 0, UI_GAME_CHILD_NET_CANCEL, DlgNetCancelProc, 0, nullptr);
    UiGameEnableScreens(frame, false);
    // Keeps OnLoading from replacing the pre-game while the creation game is being reached.
    s_game.flags |= FLAG_CONNECTING;
    // A mark left over from the previous creation would swallow the close of this new game in
    // OnDisconnect.
    s_game.flags &= ~FLAG_CREATION_CLOSING;
    s_game.createPvp = pvp ? 1 : 0;
    // No current character while one is made.
    const uint8_t none[16] = {};
    MissionCliSetCharacter(none);
    MissionCliSetCharacterName(u"");
    MissionCliRedirect(UI_GAME_TYPE_CHAR_CREATE, 0, TERRITORY_KEEP, 0, LANGUAGE_ANY);
}

// The creation game is ready (UI_MSG_CHAR_CREATE_START).
void OpenCharCreate(FrameId frame) {
    DestroyChild(frame, UI_GAME_CHILD_NET_CANCEL);
    const FrameId pregame = FrameGetChild(frame, UI_GAME_CHILD_PREGAME);
    // A repeated or late start of the server must not end the program.
    if (Alive(frame, UI_GAME_CHILD_CHAR_CREATE) || !pregame ||
        StateOf(frame) != UI_STATE_PREGAME_CHAR_CREATE_PREPARE) {
        LogMsg(LOG_ERROR, "Character creation start outside its preparation (state %u): ignored", StateOf(frame));
        return;
    }
    // The pre-game draws the new character and takes the camera's drags.
    UiGameEnableScreens(frame, true);
    // Clear when the request was given up meanwhile. The flag stays set while the creation screen
    // is up, so a lost creation game leads to the login; cancelling or finishing the creation
    // clears it.
    if (s_game.flags & FLAG_CONNECTING) {
        DnCancelAll();
        EnterDownloadMode(frame, UI_DOWNLOAD_CREATE);
        FrameSendMsg(pregame, UI_PREGAME_MSG_BEGIN_CREATION_MODEL, 0, 0);
    }
    s_game.createParam[0] = s_game.createPvp;
    s_game.createParam[1] = pregame;
    const FrameId create  = FrameCreate(frame, FRAME_STYLE_FILL_PARENT, UI_GAME_CHILD_CHAR_CREATE, CharCreateProc,
                                        reinterpret_cast<uintptr_t>(s_game.createParam), u"CharCreate");
    FrameSetLayer(create, 1);
}

// The new character exists and is the account's selected one: the
// selection lists it, selected, and the creation game is left.
void OnCharCreated(FrameId frame, const CharCreateRecord* record) {
    if (!record)
        return;
    uint8_t id[16];
    // Id and name are copied because the record comes from the creation frame, which is destroyed
    // below, while the name is still needed for the message to the pre-game.
    std::memcpy(id, record->block, sizeof(id));
    char16_t name[CHAR_CREATE_NAME_CHARS];
    StrCopy(name, record->name, CHAR_CREATE_NAME_CHARS);
    MissionCliSetCharacter(id);
    MissionCliSetCharacterName(name);
    GcApiCharacterAdded(name, id, record->summaryBytes, record->summary);
    DestroyChild(frame, UI_GAME_CHILD_CHAR_CREATE);
    // The creation game is left as a person leaves a game: its close, which
    // the server never answers, is reported by the mission client, so that
    // the next play does not find the creation game still up.
    if (MissionCliIsConnected()) {
        // Set before the leave, so that OnDisconnect already knows the close when the mission
        // client reports it.
        s_game.flags |= FLAG_CREATION_CLOSING;
        MissionCliLeaveMap();
    }
    UiGameEnableScreens(frame, true);
    EnterDownloadMode(frame, UI_DOWNLOAD_PREGAME);
    // Sent after GcApiCharacterAdded, so the account already holds the character when the
    // selection is told its name.
    if (FrameId pregame = FrameGetChild(frame, UI_GAME_CHILD_PREGAME))
        FrameSendMsg(pregame, UI_PREGAME_MSG_CREATED, reinterpret_cast<uintptr_t>(name), 0);
}

void OnCharCreateNotify(FrameId frame, const FrameNotifyRecord& rec) {
    switch (rec.notifyId) {
        case CHAR_CREATE_NOTIFY_FAILED:
            UiGameReturnToPregame(frame);
            break;
        case CHAR_CREATE_NOTIFY_CANCELLED: {
            s_game.flags &= ~FLAG_CONNECTING;
            // The leading 0 keeps OnGameLeave from setting a leave flag: this ends the creation,
            // not a played game.
            const uintptr_t stay[2] = {0, 0};
            FrameBroadcastMsg(UI_MSG_GAME_LEAVE, reinterpret_cast<uintptr_t>(stay), 0);
            // The creation game's close ends the frame; without a game it ends now.
            // The close is the client's own, which the server never answers, so
            // the mission client reports it itself.
            if (MissionCliIsConnected())
                MissionCliLeaveMap();
            else
                EndCharCreate(frame);
            break;
        }
        case CHAR_CREATE_NOTIFY_CREATED:
            s_game.flags &= ~FLAG_CONNECTING;
            OnCharCreated(frame, reinterpret_cast<const CharCreateRecord*>(rec.wparam));
            break;
        default:
            break;
    }
}

void ShowMessage(FrameId frame, uint32_t code, const char16_t coded[]) {
    UiDlgMsgCreate(frame, code, DLG_MSG_STYLE_BTN_MAIN_5, coded, STR_OK, 0);
}

// Returns 0 for a message handled here and -1 for one that should go on to FrameDefProc.
int32_t OnUiMessage(FrameId frame, uint32_t msg, uintptr_t p) {
    switch (msg) {
        case UI_MSG_STATE_QUERY:
            if (p)
                *reinterpret_cast<uint32_t*>(p) = StateOf(frame);
            return 0;
        case UI_MSG_AGENT_INIT_REPORTING:
            CreateGameView(frame);
            return 0;
        case UI_MSG_GAME_VIEW_AGAIN:
            // A repeat is expected for this message, so an existing view is left alone without the
            // error that CreateGameView would log.
            if (!FrameGetChild(frame, CONTROL_GAME_VIEW))
                CreateGameView(frame);
            return 0;
        case UI_MSG_LOADING_DONE:
            if (s_game.missionConnectFlags & 1)
                if (FrameId loading = FrameGetChild(frame, UI_GAME_CHILD_LOADING))
                    FrameSendMsg(loading, UI_PREGAME_MSG_FINISH, 0, 0);
            return 0;
        case UI_MSG_MAP_LOAD:
            OnMapLoad(frame, p);
            return 0;
        case UI_MSG_CHAR_CREATE_START:
            OpenCharCreate(frame);
            return 0;
        case UI_MSG_LOADING:
            OnLoading(frame, p);
            return 0;
        case UI_MSG_DISCONNECTED:
            OnDisconnect(frame, p);
            return 0;
        case MISSION_UI_SKILL_FILES:
            GmCtlSkImagePreloadIcons(uint32_t(Word(p, 0)), reinterpret_cast<const FileId*>(Word(p, 1)));
            return 0;
        case UI_MSG_CONNECT_RESULT:
            OnConnectResult(frame, p);
            return 0;
        case UI_MSG_GAME_LEAVE:
            OnGameLeave(p);
            return 0;
        case 0x100000AA:
            ShowMessage(frame, UI_GAME_CHILD_MESSAGE, reinterpret_cast<const char16_t*>(Word(p, 0)));
            return 0;
        case UI_MSG_PLAY_DEFAULT:
            MissionCliSetAccountName(Settings().email);
            UiGamePlay(frame, UI_MISSION_NONE, nullptr, 4, 0, 0);
            return 0;
        case 0x1000017B:
            UiGamePlay(frame, 549, nullptr, 4, 0, 0);
            return 0;
        case 0x1000017E: {
            UiPlayRequest r{};
            r.word     = -1;
            r.mission  = UI_MISSION_NONE;
            r.district = -3;
            // Kind 2 has no case in UiGameSendPlayRequest and ends in its default branch, which
            // enters the world. Going there directly also skips the session broadcast and friend
            // status of UiGamePlay.
            r.kind     = 2;
            UiGameSendPlayRequest(frame, r, 1);
            return 0;
        }
        default:
            return -1;
    }
}

void OnChildNotify(FrameId frame, const FrameNotifyRecord& rec) {
    if (rec.childCode == UI_GAME_CHILD_PREGAME_ERROR) {
        // Dismissing logs out and goes back to the login; accepting keeps the account signed in
        // and opens the selection.
        if (rec.notifyId == UI_ERROR_NOTIFY_DISMISSED)
            UiGameReturnToPregame(frame);
        else if (rec.notifyId == UI_ERROR_NOTIFY_ACCEPTED)
            UiGameShowPregameSoft(frame);
        return;
    }
    if (rec.childCode == UI_GAME_CHILD_PLAY_ERROR) {
        if (rec.notifyId == UI_ERROR_NOTIFY_DISMISSED) {
            UiGameReturnToPregame(frame);
            FrameBroadcastMsg(0x10000176, 0, 0);
        } else if (rec.notifyId == UI_ERROR_NOTIFY_ACCEPTED) {
            // The retry runs with the screens disabled, as the first attempt did.
            UiGameEnableScreens(frame, false);
            MissionCliRetryTravel();
        }
        return;
    }
    if (rec.childCode == UI_GAME_CHILD_NET_CANCEL || rec.childCode == UI_GAME_CHILD_NET_CANCEL_PLAY) {
        // The dialog's cancel button: the connection is given up (the
        // creation game's travel too, which would open the screen later).
        if (rec.notifyId == 8) {
            // Only the general dialog belongs to a reconnect or a creation request, so just that
            // one has FLAG_CONNECTING and a transfer to take back.
            if (rec.childCode == UI_GAME_CHILD_NET_CANCEL) {
                s_game.flags &= ~FLAG_CONNECTING;
                MissionCliCancelTransfer();
            }
            MissionCliCancelConnect();
            UiGameEnableScreens(frame, true);
            DestroyChild(frame, rec.childCode);
            if (rec.childCode == UI_GAME_CHILD_NET_CANCEL_PLAY)
                FrameBroadcastMsg(0x10000176, 0, 0);
        }
        return;
    }
    if (rec.childCode == UI_GAME_CHILD_CHAR_CREATE) {
        OnCharCreateNotify(frame, rec);
        return;
    }
    if (rec.childCode == UI_GAME_CHILD_RECONNECT) {
        OnReconnectAnswer(frame, rec.notifyId);
        return;
    }
    if (rec.childCode == UI_GAME_CHILD_RECONNECT_ASK) {
        OnReconnectAskAnswer(frame, rec.notifyId);
        return;
    }
    if (rec.childCode == UI_GAME_CHILD_ACCOUNT_CREATE || rec.childCode == UI_GAME_CHILD_ACCOUNT_EDIT) {
        // Brings back the pre-game that ShowAccount hid when it opened the account screen.
        if (rec.notifyId == 7) {
            if (FrameId pregame = FrameGetChild(frame, UI_GAME_CHILD_PREGAME))
                FrameSendMsg(pregame, UI_PREGAME_MSG_SHOW, 1, 0);
        } else if (rec.notifyId == 8 && rec.childCode == UI_GAME_CHILD_ACCOUNT_EDIT) {
            UiLaunchUrl(URL_ACCOUNT_STORE);
        }
        return;
    }
    if (rec.childCode != UI_GAME_CHILD_PREGAME)
        return;
    switch (rec.notifyId) {
        case UI_PREGAME_NOTIFY_ACCOUNT:
            UiGameOnAccountData(frame, rec.wparam);
            break;
        case UI_PREGAME_NOTIFY_CREATE:
            RequestCharCreate(frame, uint32_t(rec.wparam));
            break;
        case UI_PREGAME_NOTIFY_ACCOUNT_NEW:
            UiGameShowAccountCreation(frame, 0, rec.wparam);
            break;
        // The three requests that follow open the same account screen and differ only in the style
        // bits passed to it.
        case UI_PREGAME_NOTIFY_ACCOUNT_NEW + 1:
            UiGameShowAccountFrame(frame, 0);
            break;
        case UI_PREGAME_NOTIFY_ACCOUNT_NEW + 2:
            UiGameShowAccountFrame(frame, 0x8000);
            break;
        case UI_PREGAME_NOTIFY_ACCOUNT_NEW + 3:
            UiGameShowAccountFrame(frame, 0x2000);
            break;
        case UI_PREGAME_NOTIFY_PLAY: {
            // The selection's play record names the character the game is entered with.
            LogMilestone("game play record");
            // Character id and name must be set before UiGamePlay sends the request. Without a
            // record the character set earlier is kept and status 4 is used.
            if (const auto* play = reinterpret_cast<const UiChPlayRecord*>(rec.wparam)) {
                char16_t name[GC_CHARACTER_NAME_CHARS];
                StrCopy(name, play->name, GC_CHARACTER_NAME_CHARS);
                LogMsgW(LOG_DEBUG, u"Playing as %s", name);
                MissionCliSetCharacter(play->id);
                MissionCliSetCharacterName(name);
                UiGamePlay(frame, UI_MISSION_NONE, nullptr, play->statusOverride, 0, 0);
                break;
            }
            UiGamePlay(frame, UI_MISSION_NONE, nullptr, 4, 0, 0);
            break;
        }
        default:
            break;
    }
}

}  // namespace

int32_t UiGameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            Create(frame);
            break;
        case FRAME_MSG_DESTROY:
            Destroy();
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            OnChildNotify(frame, *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            break;
        case FRAME_MSG_UPDATE:
            OnDownloadTick(frame);
            return 0;
        default:
            // Ids from 0x10000000 up are the broadcast messages; lower ones belong to the frame
            // system and go straight to FrameDefProc.
            if (hdr->msgId >= 0x10000000) {
                const int32_t answer = OnUiMessage(frame, hdr->msgId, wparam);
                if (answer >= 0)
                    return answer;
            }
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

uint32_t UiGetState() {
    // The answer arrives through the pointer, so it stays UI_STATE_NONE when no game frame is
    // registered to receive the query.
    uint32_t state = UI_STATE_NONE;
    if (FrameIsInitialized())
        FrameBroadcastMsg(UI_MSG_STATE_QUERY, reinterpret_cast<uintptr_t>(&state), 0);
    return state;
}

// Returns to the pre-game without logging out, which is why it can open at the selection.
// CreatePregame destroys the other children, so dialogs meant to stay must be created after this
// call.
void UiGameShowPregameSoft(FrameId frame) {
    FriendSetPlayerStatus(0);
    const uintptr_t off[2] = {0, 0};
    FrameBroadcastMsg(UI_MSG_PLAY_SESSION, reinterpret_cast<uintptr_t>(off), 0);
    s_game.flags = 0;
    EnterDownloadMode(frame, UI_DOWNLOAD_PREGAME);
    CreatePregame(frame, UI_PREGAME_OPEN_SELECTION);
}

void UiGameShowPregame(FrameId frame) {
    s_game.flags = 0;
    EnterDownloadMode(frame, UI_DOWNLOAD_PREGAME);
    CreatePregame(frame, UI_PREGAME_OPEN_LOGIN);
    const ClientSettings& s = Settings();
    // The automatic sign-in needs email, password and character together; if one is empty, the
    // login screen waits for the player.
    if (s.email[0] && s.password[0] && s.character[0]) {
        const uintptr_t login[3] = {uintptr_t(MissionCliGetDistrict()), reinterpret_cast<uintptr_t>(s.password),
                                    reinterpret_cast<uintptr_t>(s.character)};
        FrameSendMsg(FrameGetChild(frame, UI_GAME_CHILD_PREGAME), UI_PREGAME_MSG_LOGIN,
                     reinterpret_cast<uintptr_t>(login), 0);
    } else {
        LogMsg(LOG_DEBUG, "No -email: the sign-in waits for the login screen");
    }
    FrameBroadcastMsg(UI_MSG_RATING_STOP, 0, 0);
}

void UiGameReturnToPregame(FrameId frame) {
    UiRootChatStop();
    FriendSetPlayerStatus(0);
    // The logout comes before the new pre-game, because UiGameShowPregame may sign in again at
    // once and a later logout would end that session.
    GcApiLogout();
    const uintptr_t off[2] = {0, 0};
    FrameBroadcastMsg(UI_MSG_PLAY_SESSION, reinterpret_cast<uintptr_t>(off), 0);
    UiGameShowPregame(frame);
}

void UiGameEnableScreens(FrameId frame, bool enable) {
    for (uint32_t code : {UI_GAME_CHILD_CHAR_CREATE, UI_GAME_CHILD_PREGAME, CONTROL_GAME_VIEW})
        if (FrameId child = FrameGetChild(frame, code))
            FrameEnable(child, enable);
}

namespace {

void ShowAccount(FrameId frame, uint32_t code, FrameProc proc, uint32_t style, uintptr_t record) {
    // The pre-game is hidden, not destroyed, so that closing the account screen can show it again
    // as it was.
    if (FrameId pregame = FrameGetChild(frame, UI_GAME_CHILD_PREGAME))
        FrameSendMsg(pregame, UI_PREGAME_MSG_SHOW, 0, 0);
    DestroyChild(frame, code);
    FrameCreate(frame, FRAME_STYLE_FILL_PARENT | style, code, proc, record, nullptr);
}

}  // namespace

void UiGameShowAccountCreation(FrameId frame, uint32_t style, uintptr_t record) {
    ShowAccount(frame, UI_GAME_CHILD_ACCOUNT_CREATE, ActCreateProc, style, record);
}

void UiGameShowAccountFrame(FrameId frame, uint32_t style) {
    ShowAccount(frame, UI_GAME_CHILD_ACCOUNT_EDIT, ActEditProc, style, 0);
}

void UiGameOnAccountData(FrameId frame, uintptr_t record) {
    // The stored server locations are reset before the account's data is taken in, so that the
    // reset cannot wipe what has just arrived.
    PrefResetServerLocations();
    MissionCliSetAccountName(Settings().email);
    TArray<uint8_t> blob;
    GcApiGetAuthData(&blob);
    // An empty blob is passed as null with count 0, so no element pointer is taken from an empty
    // array.
    PrefReceiveAccountData(blob.Count(), blob.Count() ? blob.Ptr() : nullptr);
    if (FrameId pregame = FrameGetChild(frame, UI_GAME_CHILD_PREGAME))
        FrameSendMsg(pregame, UI_PREGAME_MSG_ACCOUNT, record, 0);
    // The login record's address is the location a lost game's record names.
    static_assert(sizeof(NetAddress) == MISSION_LOCATION_BYTES);
    const auto* login = reinterpret_cast<const GcLoginRecord*>(record);
    // A login without a record asks nothing. The question uses its own child code, because its
    // answers act on a player who is already signed in.
    if (login && MissionCliReconnectRecordMatches(reinterpret_cast<const uint8_t*>(&login->address)))
        ShowReconnect(frame, STR_RECONNECT_AT_LOGIN, UI_GAME_CHILD_RECONNECT_ASK);
    UiGameOfferConciseText(frame);
}

void UiGameOfferConciseText(FrameId frame) {
    // The check for an existing child keeps a second login from opening the offer twice.
    if (PrefGetFlag(ACT_CONCISE_PREF_PENDING) && !FrameGetChild(frame, UI_GAME_CHILD_SKILL_OFFER))
        FrameCreate(frame, 0, UI_GAME_CHILD_SKILL_OFFER, ActDlgConciseSkillTextOfferProc, 0, nullptr);
}

uint32_t UiGamePlayableMission(uint32_t mission) {
    if (mission >= CONST_MISSIONS)
        return 0;
    const ConstMissionClientData* row = ConstMissionGetClientData(mission);
    // A mission outside the table or of the excluded type becomes 0; one in range without a table
    // row is kept.
    return row && row->word[3] == MISSION_TYPE_NO_PLAY ? 0 : mission;
}

void UiGamePlay(FrameId frame, uint32_t mission, const uint32_t locationKey[4], uint32_t status, uintptr_t pointer,
                uintptr_t data) {
    const uintptr_t on[2] = {1, 0};
    FrameBroadcastMsg(UI_MSG_PLAY_SESSION, reinterpret_cast<uintptr_t>(on), 0);
    // Status 4 stands for no particular choice and becomes 1; other values are passed on as they
    // are.
    FriendSetPlayerStatus(status == 4 ? 1 : status);
    UiPlayRequest r{};
    r.pointer  = pointer;
    r.word     = data ? int32_t(data) : -1;
    r.district = -3;
    // A key whose four words are all 0 counts as no key, the same as a null pointer.
    const bool byKey = locationKey && (locationKey[0] | locationKey[1] | locationKey[2] | locationKey[3]);
    if (mission == UI_MISSION_NONE && byKey) {
        std::memcpy(r.locationKey, locationKey, sizeof(r.locationKey));
        r.mission = UI_MISSION_NONE;
        r.kind    = 0;
    } else {
        // A given mission wins over a key. With neither, mission 0 is requested: UI_MISSION_NONE
        // becomes 0 here, and UiGamePlayableMission returns 0 for it again.
        r.kind    = 1;
        r.mission = mission == UI_MISSION_NONE ? 0 : mission;
    }
    if (r.kind == 1)
        r.mission = UiGamePlayableMission(r.mission);
    UiGameSendPlayRequest(frame, r, 0);
}

void UiGameSendPlayRequest(FrameId frame, const UiPlayRequest& r, uint32_t) {
    if (FrameId pregame = FrameGetChild(frame, UI_GAME_CHILD_PREGAME))
        FrameSendMsg(pregame, UI_PREGAME_MSG_STOP, 0, 0);
    // Kept before anything is sent, so UiGameLastPlayRequest already returns this request while
    // the connection is being made.
    s_game.last = r;
    DestroyChild(frame, UI_GAME_CHILD_NET_CANCEL_PLAY);
    FrameCreate(frame, 0, UI_GAME_CHILD_NET_CANCEL_PLAY, DlgNetCancelProc, 0, nullptr);
    UiGameEnableScreens(frame, false);
    switch (r.kind) {
        case 1: {
            const uint32_t type = MissionCliGetGameType(r.mission, 0);
            // District -3 means no particular one and is sent as 0; other numbers go through
            // unchanged.
            MissionCliRedirect(type, r.mission, TERRITORY_KEEP, r.district == -3 ? 0 : uint32_t(r.district),
                               LANGUAGE_ANY);
            break;
        }
        case 0: {
            uint8_t key[16];
            std::memcpy(key, r.locationKey, sizeof(key));
            MissionCliRequestJoin(MissionCliGetGameType(0, 0), key);
            break;
        }
        default:
            MissionCliEnterWorld(0);
            break;
    }
    (void)DISTRICT_ANY;
}

const UiPlayRequest& UiGameLastPlayRequest() {
    return s_game.last;
}

uint32_t UiGameDownloadMode() {
    return s_game.downloadMode;
}

// ---- Escape menu and options ----------------------------------------------------------------

namespace {

void OpenEscapeMenu(FrameId root) {
    const uint32_t state = UiGetState();
    if (state == UI_STATE_ACCOUNT_CREATE || state == UI_STATE_LOGIN || state == UI_STATE_LOADING ||
        state == UI_STATE_LEAVING)
        return;
    // An open menu is rebuilt rather than kept, because it is created for the current state, which
    // may have changed since.
    DestroyChild(root, UI_ROOT_CHILD_ESCAPE_MENU);
    const FrameId menu = FrameCreate(root, 48, UI_ROOT_CHILD_ESCAPE_MENU, UiEscapeMenuProc, state, u"EscapeMenu");
    FrameActivatePopup(menu);
}

void ToggleOptions(FrameId root, uint32_t action) {
    const uint32_t state = UiGetState();
    if (state == UI_STATE_LOADING || state == UI_STATE_NONE)
        return;
    uint32_t style = 0x1020;
    // In the game, the layout key selects a different style of the same dialog; outside it, that
    // key does nothing and does not close an open dialog either.
    if (state == UI_STATE_IN_GAME)
        style = action == UI_KEY_WINDOW_LAYOUT ? 0x2020 : 0x20;
    else if (action == UI_KEY_WINDOW_LAYOUT)
        return;
    // The second press closes the dialog, whichever of the two keys opened it.
    if (FrameId options = FrameGetChild(root, UI_ROOT_CHILD_OPTIONS)) {
        FrameDestroy(options);
        return;
    }
    const FrameId options = FrameCreate(root, style, UI_ROOT_CHILD_OPTIONS, DlgOptionsProc, 0, u"Options");
    FrameSubclass(options, UiCtlDlgProc, 89);
    FrameSetTitle(options, TextEncodeString(UI_STR_OPTIONS_TITLE));
    FrameApplyForm(root, u"UiOptions");
    FrameActivatePopup(options);
}

void OnEscapeMenuNotify(FrameId root, uint32_t notification) {
    // Asked again, because the state may have changed between opening the menu and pressing its
    // button.
    const uint32_t state = UiGetState();
    if (state == UI_STATE_LOGIN || state == UI_STATE_LOADING || state == UI_STATE_LEAVING)
        return;
    constexpr uint32_t RESUME      = UI_ESCAPE_NOTIFY_BASE + UI_ESCAPE_BTN_RESUME;
    constexpr uint32_t CHAR_SELECT = UI_ESCAPE_NOTIFY_BASE + UI_ESCAPE_BTN_CHAR_SELECT;
    constexpr uint32_t LOG_OUT     = UI_ESCAPE_NOTIFY_BASE + UI_ESCAPE_BTN_LOG_OUT;
    if (notification == UI_ESCAPE_NOTIFY_BASE + UI_ESCAPE_BTN_QUIT) {
        EvtQuit();
        return;
    }
    // The range test relies on resume being the lowest and log out the highest of the button ids
    // handled below; quit is taken out beforehand.
    if (notification < RESUME || notification > LOG_OUT)
        return;
    DestroyChild(root, UI_ROOT_CHILD_ESCAPE_MENU);
    if (notification == RESUME)
        return;
    if (notification == LOG_OUT) {
        // Cleared on a logout only; going to the character selection leaves both preferences
        // alone.
        PrefSetValue(42, 0);
        PrefSetFlag(104, 0);
    }
    DestroyChild(root, UI_ROOT_CHILD_OPTIONS);
    // The second word is 1 for the character selection and 0 for a logout, which is how
    // OnGameLeave tells them apart.
    const uintptr_t leave[2] = {1, notification == CHAR_SELECT};
    FrameBroadcastMsg(UI_MSG_GAME_LEAVE, reinterpret_cast<uintptr_t>(leave), 0);
}

}  // namespace

int32_t UiRootOptionsProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId root = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            for (uint32_t key : {UI_KEY_WINDOW_LAYOUT, UI_KEY_OPTIONS, UI_KEY_ESCAPE})
                FrameRegisterKey(root, key, FRAME_KEY_ANY_MODIFIERS);
            for (uint32_t msg : {UI_MSG_LOADING, UI_MSG_ESCAPE, UI_MSG_OPTIONS})
                FrameRegisterMsg(root, msg);
            break;
        case FRAME_MSG_DESTROY:
            for (uint32_t key : {UI_KEY_WINDOW_LAYOUT, UI_KEY_OPTIONS, UI_KEY_ESCAPE})
                FrameUnregisterKey(root, key, FRAME_KEY_ANY_MODIFIERS);
            break;
        case FRAME_MSG_KEY_DOWN: {
            const uint32_t action = reinterpret_cast<const uint32_t*>(wparam)[0];
            if (action == UI_KEY_ESCAPE) {
                OpenEscapeMenu(root);
                // Returning 1 ends the handling here, even if the state kept the menu from
                // opening; other keys continue to FrameDefProc.
                return 1;
            }
            if (action == UI_KEY_OPTIONS || action == UI_KEY_WINDOW_LAYOUT) {
                ToggleOptions(root, action);
                return 1;
            }
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& rec = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (rec.childCode == UI_ROOT_CHILD_ESCAPE_MENU) {
                OnEscapeMenuNotify(root, rec.notifyId);
                return 0;
            }
            break;
        }
        case UI_MSG_LOADING:
            // Both dialogs were opened for the state before the loading, so they are closed; the
            // message then still goes on to FrameDefProc.
            DestroyChild(root, UI_ROOT_CHILD_ESCAPE_MENU);
            DestroyChild(root, UI_ROOT_CHILD_OPTIONS);
            break;
        case UI_MSG_ESCAPE:
            OpenEscapeMenu(root);
            return 0;
        case UI_MSG_OPTIONS:
            ToggleOptions(root, UI_KEY_OPTIONS);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

