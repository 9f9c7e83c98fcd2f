// The command-line sign-in: a stand-in for the login screen. It signs in
// with the command line's -email and -password (and -character), selects the
// character and enters the world through the mission client, which travels,
// connects to the map and logs its steps. The "map" option is stored only:
// nothing reads it.
#include "Client/Ui/Ui.h"

#include <cstring>

#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Os/OsProcess.h"
#include "Base/Os/OsQuit.h"
#include "Base/Os/Wnd.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Download/DnApi.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Param/Param.h"
#include "Engine/Event/Evt.h"

namespace {

// The "MsgQueueFlushMs" setting's default; the call on every frame is what
// sends the game client's queued messages.
constexpr uint32_t MSG_QUEUE_FLUSH_MS = 16;

bool s_signingIn;

// A record's fixed part; a shorter record leaves the rest zero.
template <class T>
T Body(const EvtPostedHdr& hdr, const void* data) {
    T rec{};
    std::memcpy(&rec, static_cast<const uint8_t*>(data) + sizeof(hdr),
                hdr.bytes < sizeof(T) ? hdr.bytes : sizeof(T));
    return rec;
}

// Without a window nobody can sign in again: the command-line sign-in ends
// the program, on the error stream and with a failing exit code, as the
// other unseen dialogs do.
void SignInFailed(const char text[]) {
    LogMsg(LOG_ERROR, "%s", text);
    if (!WndHeadless())
        return;
    OsStderrLine(text);
    OsExitCodeSet(1);
    EvtQuit();
}

void LogFailure(const char step[], uint32_t error) {
    char text[128];
    StrPrintfA(text, sizeof(text), "%s failed (error %u)", step, error);
    SignInFailed(text);
}

void OnLogin(const GcLoginRecord& rec) {
    if (rec.error) {
        LogFailure("Sign-in", rec.error);
        return;
    }
    LogMsgW(LOG_DEBUG, u"Signed in as %s", rec.accountName);
    GcCharacterSummary current;
    GcApiGetCharacterInfo(nullptr, &current);
    if (!current.name[0]) {
        SignInFailed("Sign-in failed: the account has no character to play");
        return;
    }
    GcApiCharacterSelect(current.name);
}

void OnCharacterSelect(const GcCharacterSelectRecord& rec) {
    if (rec.error) {
        LogFailure("Character select", rec.error);
        return;
    }
    LogMsgW(LOG_DEBUG, u"Playing as %s", rec.name);
    MissionCliSetCharacter(rec.characterId);
    MissionCliSetCharacterName(rec.name);
    MissionCliEnterWorld(0);
}

// The mission client connects and logs the steps; a failure ends the
// command-line sign-in as the others do.
void OnGameRequest(const GcGameRequestRecord& rec) {
    if (rec.error && rec.error != GC_ERROR_CANCELLED)
        LogFailure("Game request", rec.error);
}

void OnGamePlay(const GcGamePlayRecord& rec) {
    if (rec.error && rec.error != GC_ERROR_CANCELLED)
        LogFailure("Entering the game", rec.error);
}

void OnPosted(const EvtMsg&, const void* data) {
    EvtPostedHdr hdr;
    std::memcpy(&hdr, data, sizeof(hdr));
    switch (hdr.code) {
        case GC_RECORD_LOGIN:
            OnLogin(Body<GcLoginRecord>(hdr, data));
            break;
        case GC_RECORD_CHARACTER_SELECT:
            OnCharacterSelect(Body<GcCharacterSelectRecord>(hdr, data));
            break;
        case GC_RECORD_GAME_REQUEST:
            OnGameRequest(Body<GcGameRequestRecord>(hdr, data));
            break;
        case GC_RECORD_GAME_PLAY:
            OnGamePlay(Body<GcGamePlayRecord>(hdr, data));
            break;
        case GC_RECORD_SECOND_FACTOR: {
            char text[160];
            StrPrintfA(text, sizeof(text),
                       "Sign-in failed: the account asks for a one-time password (kind %u), which only "
                       "the login screen takes", Body<uint32_t>(hdr, data));
            SignInFailed(text);
            break;
        }
        case GC_RECORD_GAME_LOST:
            LogMsg(LOG_ERROR, "The game connection failed (error %u)", Body<uint32_t>(hdr, data));
            break;
        default:
            break;
    }
}

void OnTick(const EvtMsg&, const void*) {
    GcApiSetQueueFlushMs(MSG_QUEUE_FLUSH_MS);
    // The loading screen's reading of the progress is what completes the
    // game's downloads (a map's manifest); until it exists this reads it.
    if (s_signingIn) {
        DnTrackStatus status;
        DnProgressEx(&status);
    }
}

void StartSignIn(const MainStartRecord& record) {
    s_signingIn = true;
    EvtHandlerRegister(EVENT_POSTED, OnPosted, 0);
    MissionCliRegisterGameEvents();
    GcApiLogin(record.email, record.password, record.character[0] ? record.character : nullptr);
}

}  // namespace

void UiCliSignInStart(const ClientSettings& settings) {
    EvtHandlerRegister(EVENT_TICK, OnTick, 0);
    if (ParamGetString(PARAM_EMAIL)[0])
        StartSignIn(settings);
    else
        LogMsg(LOG_DEBUG, "No -email: the sign-in waits for the login screen");
}

void UiCliSignInStop() {
    EvtHandlerUnregister(EVENT_TICK, OnTick);
    if (!s_signingIn)
        return;
    s_signingIn = false;
    EvtHandlerUnregister(EVENT_POSTED, OnPosted);
    MissionCliShutdown();
}
