#include "Client/Net/Cli/GcPlatform.h"

#include "Base/Os/OsCred.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/GcApiInt.h"

namespace {

GcPlatformSteamProc s_callback;
void*               s_user;

void OnRead(const OsCredRecord* cred, void*) {
    GcSavedLoginRecord record = {};
    record.error = GC_ERROR_NO_SAVED_LOGIN;
    if (cred) {
        record.error = 0;
        StrCopy(record.account, cred->userName, GC_SAVED_ACCOUNT_CHARS);
        StrCopy(record.password, cred->secret, GC_SAVED_PASSWORD_CHARS);
    }
    GcApiPost(GC_RECORD_SAVED_LOGIN_READ, &record, sizeof(record));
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
    return "";
}

uint32_t GcPlatformSavedLoginSupported() {
    return PropGetProgramId();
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

uint32_t GcLoadGles(uint32_t* outError) {
    ASSERT(outError);
    *outError = 0;
    return 1;
}

uint32_t GcLoadOpenAl(uint32_t* outError) {
    ASSERT(outError);
    *outError = 0;
    return 1;
}

void GcUnloadGles() {}

void GcUnloadOpenAl() {}
