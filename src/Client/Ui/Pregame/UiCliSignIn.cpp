// The command-line sign-in: a stand-in for the login screen. It signs in
// with the command line's -email, -password and -character, hands the
// account record to the game frame, selects the character and enters the
// world through the mission client, which travels, connects to the map and
// logs its steps. The "map" option is stored only: nothing reads it.
#include "Client/Ui/Pregame/UiPregame.h"

#include <cstring>

#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/OsProcess.h"
#include "Base/Os/OsQuit.h"
#include "Base/Os/Wnd.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Download/DnApi.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Param/Param.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiGame.h"
#include "Engine/Event/Evt.h"
#include "Engine/Text/Text.h"

namespace {

bool    s_signingIn;
FrameId s_pregame;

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

// A headless refusal says what the login screen's message would: its text
// once decoded, or the bare code when the strings do not come in time.
constexpr uint32_t REFUSAL_TEXT_WAIT_MS = 10000;
bool     s_refusalPending;
uint32_t s_refusalCode;
uint32_t s_refusalSince;

void OnRefusalText(void*, const char16_t text[]) {
    if (!s_refusalPending)
        return;
    s_refusalPending = false;
    char utf8[768];
    StrUnicodeToUtf8(utf8, text ? text : u"", sizeof(utf8));
    char line[896];
    StrPrintfA(line, sizeof(line), "Sign-in failed (error %u): %s", s_refusalCode, utf8);
    SignInFailed(line);
}

void RefusalTextLate() {
    if (!s_refusalPending || ExeTimeGetMs() - s_refusalSince < REFUSAL_TEXT_WAIT_MS)
        return;
    s_refusalPending = false;
    TextDecodeCancel(OnRefusalText, nullptr);
    LogFailure("Sign-in", s_refusalCode);
}

void OnLogin(const GcLoginRecord& rec) {
    if (rec.error && WndHeadless() && !s_refusalPending) {
        uint32_t        code = rec.error;
        const char16_t* text = UiErrorGetText(GC_RECORD_LOGIN, &rec, sizeof(rec), &code);
        s_refusalPending     = true;
        s_refusalCode        = code;
        s_refusalSince       = ExeTimeGetMs();
        TextDecode(UiErrorAppendCode(text, code), OnRefusalText, nullptr);
        return;
    }
    if (rec.error) {
        LogFailure("Sign-in", rec.error);
        return;
    }
    LogMsgW(LOG_DEBUG, u"Signed in as %s", rec.accountName);
    // The game frame loads the account's preference blob from the record.
    if (s_pregame && FrameIsValid(s_pregame))
        FrameNotifyParent(s_pregame, UI_PREGAME_NOTIFY_ACCOUNT, reinterpret_cast<uintptr_t>(&rec), 0);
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
        case GC_RECORD_GAME_LOST: {
            // A game closed in order (by the client, or the server's own end
            // of it) failed nothing; the game frame shows only the others.
            const uint32_t reason = Body<uint32_t>(hdr, data);
            if (reason > MISSION_CLOSE_REASON_OWN)
                LogMsg(LOG_ERROR, "The game connection failed (error %u)", reason);
            else
                LogMsg(LOG_DEBUG, "The game connection closed in order (reason %u)", reason);
            break;
        }
        default:
            break;
    }
}

// The loading screen's reading of the progress is what completes the game's
// downloads (a map's manifest); until it exists this reads it.
void OnTick(const EvtMsg&, const void*) {
    DnTrackStatus status;
    DnProgressEx(&status);
    RefusalTextLate();
}

}  // namespace

void UiCliSignInStart(FrameId pregame, const char16_t email[], const char16_t password[],
                      const char16_t character[]) {
    s_pregame = pregame;
    if (s_signingIn)
        return;
    s_signingIn = true;
    EvtHandlerRegister(EVENT_TICK, OnTick, 0);
    EvtHandlerRegister(EVENT_POSTED, OnPosted, 0);
    GcApiLogin(email, password, character[0] ? character : nullptr);
}

void UiCliSignInStop() {
    s_pregame = 0;
    if (!s_signingIn)
        return;
    s_signingIn = false;
    if (s_refusalPending) {
        s_refusalPending = false;
        TextDecodeCancel(OnRefusalText, nullptr);
    }
    EvtHandlerUnregister(EVENT_TICK, OnTick);
    EvtHandlerUnregister(EVENT_POSTED, OnPosted);
}
