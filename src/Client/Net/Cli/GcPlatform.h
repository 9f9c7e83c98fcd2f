// The game client's platform services: Steam, the saved login, the platform
// record and the libraries the client runs on. Steam does not exist on this
// system: its start answers 0, never stops the game, and a ticket request is
// answered at once with no ticket. The libraries are the system's own: nothing
// is extracted from the archive or loaded at run time, and until the engine's
// back ends use them they answer "not loaded".
#pragma once
#include <cstdint>


#include "Client/Net/Cli/GcRecords.h"

// Errors of the saved-login records (GC_RECORD_SAVED_LOGIN_READ, _WRITE, _DELETE).
constexpr uint32_t GC_ERROR_NO_SAVED_LOGIN      = 254;
constexpr uint32_t GC_ERROR_SAVE_FAILED         = 255;
constexpr uint32_t GC_ERROR_DELETE_FAILED       = 256;

constexpr uint32_t GC_SAVED_ACCOUNT_CHARS  = 64;
constexpr uint32_t GC_SAVED_PASSWORD_CHARS = 101;

// Record GC_RECORD_SAVED_LOGIN_READ.
struct GcSavedLoginRecord {
    uint32_t error;  // 0, or GC_ERROR_NO_SAVED_LOGIN
    char16_t account[GC_SAVED_ACCOUNT_CHARS];
    char16_t password[GC_SAVED_PASSWORD_CHARS];
    uint16_t pad;
};
static_assert(sizeof(GcSavedLoginRecord) == 336);

// What a ticket request answers: kind 0 and the ticket's hexadecimal text, or
// null for none.
struct GcPlatformTicket {
    uint32_t    kind;
    const char* ticket;
};
using GcPlatformSteamProc = void (*)(const GcPlatformTicket* result, void* user);

// 1 when Steam is up; here always 0 with *outError 0.
uint32_t    GcPlatformSteamStart(uint32_t* outError, GcPlatformSteamProc callback, void* user);
void        GcPlatformSteamStop();
void        GcPlatformRequestTicket();
void        GcPlatformCancelTicket();
const char* GcPlatformGetTicket();  // null: no ticket
uint32_t    GcPlatformIsSteamDeck();
const char16_t* GcPlatformGetName();
const char* GcPlatformGetSteamIdText();  // empty without Steam
// What Steam reported as the player's id (decimal text); tests stand in for Steam.
void        GcPlatformSetSteamIdText(const char text[]);

// The platform record: two values of the system information, the platform's
// name and the user agent.
constexpr uint32_t GC_PLATFORM_NAME_CHARS  = 16;
constexpr uint32_t GC_PLATFORM_AGENT_CHARS = 128;
struct GcPlatformInfo {
    uint32_t processorCount;
    uint32_t physicalMemoryMb;
    char16_t name[GC_PLATFORM_NAME_CHARS];
    char16_t userAgent[GC_PLATFORM_AGENT_CHARS];
};
void GcPlatformGetInfo(GcPlatformInfo* info);

// The licence text of the libraries the game ships (archive file 382146) as
// THIRD-PARTY-LICENSES.md in the folder (the executable's when null); a file
// that already holds these bytes is left alone, and nothing is reported.
constexpr uint32_t GC_FILE_LICENCE_TEXT = 382146;
void GcExtractLicenceText(const char16_t folder[] = nullptr);

// The saved login in the system's credential store; each call posts its
// record to the game client's context (GcApiStart). Supported only while a
// credential store answers (the Secret Service here).
uint32_t GcPlatformSavedLoginSupported();
// Tests of the login screens: 0 or 1 stands for the store's answer, -1
// asks the store again.
void     GcPlatformSetSavedLoginSupportedForTest(int32_t supported);
void     GcPlatformSavedLoginRead();
void     GcPlatformSavedLoginWrite(const char16_t account[], const char16_t password[]);
void     GcPlatformSavedLoginDelete();

// 1 only when the library works; 0 with *outError 0 ("not loaded") until the
// engine's back end makes it work.
// The back ends' answer to whether their system library works (true), and
// why not; registered by the program before the game client starts.
using GcLibraryProbe = bool (*)(char reason[], uint32_t chars);
void GcPlatformSetLibraryProbes(GcLibraryProbe gles, GcLibraryProbe openAl);
// 1 when the library works. The system's libraries are linked, not loaded
// from the archive, so nothing here ever stops the start (outError stays 0).
uint32_t GcLoadGles(uint32_t* outError);
uint32_t GcLoadOpenAl(uint32_t* outError);
void     GcUnloadGles();
void     GcUnloadOpenAl();

// The platform's own texts for the login and link dialogs, by kind: 0 the
// file id of its icon's art, 1 to 9 string ids (1 the waiting text, 2 the
// create-with-the-platform button, 3 the create confirmation, 4 the creating
// text, 5 the link header and button, 6 the link description, 7 the
// do-not-link confirmation, 8 the unlinked-login warning, 9 the
// continue-with-the-platform button). Another kind is a caller's fault.
constexpr uint32_t GC_PLATFORM_TEXT_KINDS = 10;
constexpr uint32_t GC_FILE_PLATFORM_ICON  = 382150;
uint32_t GcPlatformGetText(uint32_t kind);

// Whether the platform layer runs (its login dialog replaces the account
// login), and whether it asks for its account to be linked to the game
// account. Steam never runs here: both answer 0 unless a test stands in for
// it.
uint32_t GcPlatformIsActive();
uint32_t GcPlatformIsAccountLinkRequired();
void     GcPlatformSetActiveForTest(uint32_t active, uint32_t linkRequired);
