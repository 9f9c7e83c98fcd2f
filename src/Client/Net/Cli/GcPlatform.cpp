/*
 * Answers the client's questions about its platform, with Steam reported as absent. Saved-login
 * calls go to the credential store, whose answers come back through OnRead, OnWritten and
 * OnDeleted and are posted to the game client as records. The library checks run the probes handed
 * to GcPlatformSetLibraryProbes, so those have to be registered before GcLoadGles or GcLoadOpenAl
 * is called. State is kept in plain static variables without a lock, and tests replace some of it.
 */
#include "Client/Net/Cli/GcPlatform.h"

#include <cstring>

#include "Base/Os/OsCred.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/GcApiInt.h"

namespace {

GcPlatformSteamProc s_callback;
void*               s_user;
char                s_steamId[64];

// A null cred means that nothing is saved: the record then carries GC_ERROR_NO_SAVED_LOGIN and
// empty texts, since it starts as zeros.
void OnRead(const OsCredRecord* cred, void*) {
    GcSavedLoginRecord record = {};
    record.error = GC_ERROR_NO_SAVED_LOGIN;
    if (cred) {
        record.error = 0;
        StrCopy(record.account, cred->userName, GC_SAVED_ACCOUNT_CHARS);
        StrCopy(record.password, cred->secret, GC_SAVED_PASSWORD_CHARS);
    }
    GcApiPost(GC_RECORD_SAVED_LOGIN_READ, &record, sizeof(record));
    // Takes the password off the stack once the record is posted.
    MemZero(&record, sizeof(record));
}

void OnWritten(uint32_t success, void*) {
    uint32_t error = success ? 0 : GC_ERROR_SAVE_FAILED;
    GcApiPost(GC_RECORD_SAVED_LOGIN_WRITE, &error, sizeof(error));
}

void OnDeleted(uint32_t success, void*) {
    uint32_t error = success ? 0 : GC_ERROR_DELETE_FAILED;
    GcApiPost(GC_RECORD_SAVED_LOGIN_DELETE, &error, sizeof(error));
}

}  // namespace

uint32_t GcPlatformSteamStart(uint32_t* outError, GcPlatformSteamProc callback, void* user) {
    ASSERT(outError);
    *outError  = 0;
    // Kept although Steam does not start, because GcPlatformRequestTicket answers through it.
    s_callback = callback;
    s_user     = user;
    LogMsg(LOG_DEBUG, "Steam is not available on this system");
    return 0;
}

void GcPlatformSteamStop() {
    s_callback = nullptr;
    s_user     = nullptr;
}

void GcPlatformRequestTicket() {
    // No request can be made: the answer is "no ticket", at once.
    const GcPlatformTicket none = {0, nullptr};
    // Runs inside the request, and the ticket lives only until the callback returns. After
    // GcPlatformSteamStop there is no one to answer.
    if (s_callback)
        s_callback(&none, s_user);
}

void GcPlatformCancelTicket() {}

const char* GcPlatformGetTicket() {
    return nullptr;
}

uint32_t GcPlatformIsSteamDeck() {
    return 0;
}

const char16_t* GcPlatformGetName() {
    return u"Steam";
}

const char* GcPlatformGetSteamIdText() {
    return s_steamId;
}

void GcPlatformSetSteamIdText(const char text[]) {
    StrCopyA(s_steamId, text ? text : "", sizeof(s_steamId));
}

namespace {
// Below 0 the store is asked; 0 or more is the answer itself.
int32_t s_savedLoginSupported = -1;
}  // namespace

uint32_t GcPlatformSavedLoginSupported() {
    if (s_savedLoginSupported >= 0)
        return uint32_t(s_savedLoginSupported);
    return PropGetProgramId() && OsCredAvailable() ? 1 : 0;
}

void GcPlatformSetSavedLoginSupportedForTest(int32_t supported) {
    s_savedLoginSupported = supported;
}

void GcPlatformSavedLoginRead() {
    OsCredRead(OnRead, nullptr);
}

void GcPlatformSavedLoginWrite(const char16_t account[], const char16_t password[]) {
    ASSERT(account && password);
    OsCredWrite(account, password, OnWritten, nullptr);
}

void GcPlatformSavedLoginDelete() {
    OsCredDelete(OnDeleted, nullptr);
}

namespace {

GcLibraryProbe s_probeGles   = nullptr;
GcLibraryProbe s_probeOpenAl = nullptr;

// The result alone tells whether the library works: *outError is 0 on each path, also when no
// probe is registered or the probe says no.
uint32_t Probe(GcLibraryProbe probe, const char what[], uint32_t* outError) {
    ASSERT(outError);
    *outError = 0;
    if (!probe) {
        LogMsg(LOG_DEBUG, "%s: the system's library is linked; no back end was asked whether it works", what);
        return 0;
    }
    char reason[160] = "";
    if (!probe(reason, sizeof(reason))) {
        LogMsg(LOG_ERROR, "%s: the system's library is linked but does not work here: %s", what, reason);
        return 0;
    }
    LogMsg(LOG_DEBUG, "%s: the system's library is linked and works", what);
    return 1;
}

}  // namespace

void GcPlatformSetLibraryProbes(GcLibraryProbe gles, GcLibraryProbe openAl) {
    s_probeGles   = gles;
    s_probeOpenAl = openAl;
}

uint32_t GcLoadGles(uint32_t* outError) {
    return Probe(s_probeGles, "GLES", outError);
}

uint32_t GcLoadOpenAl(uint32_t* outError) {
    return Probe(s_probeOpenAl, "OpenAL", outError);
}

void GcPlatformGetInfo(GcPlatformInfo* info) {
    ASSERT(info);
    *info = GcPlatformInfo{};
    OsSystemInfo system;
    OsGetSystemInfo(&system);
    info->processorCount   = system.processorCount;
    info->physicalMemoryMb = system.physicalMemoryMb;
    StrCopy(info->name, GcPlatformIsSteamDeck() ? u"Steam Deck" : u"Linux", GC_PLATFORM_NAME_CHARS);
    StrPrintf(info->userAgent, GC_PLATFORM_AGENT_CHARS, u"%s/%u.0 (Linux)", PropGetProductCode(), PropGetBuildId());
}

void GcExtractLicenceText(const char16_t folder[]) {
    uint32_t error = 0;
    HFile    file  = FileArchiveHasDefault() ? FileOpenId(GC_FILE_LICENCE_TEXT, FILE_OPEN_READ, &error) : nullptr;
    if (!file)
        return;
    char16_t dir[1024], target[1024];
    // With no folder given and no executable directory found, dir stays empty, which skips the
    // writing but still releases the file below.
    if (folder)
        StrCopy(dir, folder, 1024);
    else if (!PathGetExeDir(dir, 1024))
        dir[0] = 0;
    uint32_t    bytes = 0;
    const void* data  = FileLock(file, &bytes);
    if (dir[0] && PathCombine(target, dir, u"THIRD-PARTY-LICENSES.md", 1024)) {
        uint8_t* old      = nullptr;
        size_t   oldBytes = 0;
        // Lengths are compared before bytes, so memcmp never reads past the shorter file, and it
        // is left out when there are 0 bytes.
        bool     same     = OsFileReadAll(target, &old, &oldBytes) && oldBytes == bytes &&
                    (!bytes || !std::memcmp(old, data, bytes));
        MemFree(old);
        if (!same)
            OsFileWriteAll(target, data, bytes);
    }
    // data is held by the lock, so it is released only after the comparison and the write.
    FileUnlock(file, data);
    HandleClose(HandleRecOf(file));
}

void GcUnloadGles() {}

void GcUnloadOpenAl() {}

uint32_t GcPlatformGetText(uint32_t kind) {
    // Indexed by kind, but the ids do not rise in step with it: kind 1 is 79626, kind 2 is 79624
    // and kind 9 is 79625.
    static constexpr uint32_t kTexts[GC_PLATFORM_TEXT_KINDS] = {
        GC_FILE_PLATFORM_ICON, 79626, 79624, 79627, 79628, 79629, 79630, 79631, 79632, 79625};
    ASSERT(kind < GC_PLATFORM_TEXT_KINDS);
    // Where the assertion is compiled out, a kind of 12 falls back to entry 1, which is 79626.
    return kTexts[kind < GC_PLATFORM_TEXT_KINDS ? kind : 1];
}

namespace {
uint32_t s_active       = 0;
uint32_t s_linkRequired = 0;
}  // namespace

uint32_t GcPlatformIsActive() {
    return s_active;
}

uint32_t GcPlatformIsAccountLinkRequired() {
    return s_active ? s_linkRequired : 0;
}

void GcPlatformSetActiveForTest(uint32_t active, uint32_t linkRequired) {
    s_active       = active;
    s_linkRequired = linkRequired;
}
