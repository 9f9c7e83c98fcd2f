/*
 * Carries the program's web requests to the LxWeb client and its answers back in the program's own
 * types. Each request travels with a heap-allocated Pending as its context, which OnDone unpacks,
 * frees and uses to call the caller's procedure.
 */
#include "Base/Os/OsWeb.h"

#include <new>

#include "Base/Os/Linux/LxWeb.h"
#include "Base/Rtl/Str.h"

static_assert(OS_WEB_MAX_RESPONSE_BYTES == LX_WEB_MAX_RESPONSE_BYTES);
// OnDone passes the result number on unchanged, so both enumerations must agree.
static_assert(uint32_t(OS_WEB_DONE) == LX_WEB_DONE && uint32_t(OS_WEB_FAILED) == LX_WEB_FAILED &&
              uint32_t(OS_WEB_CERTIFICATE) == LX_WEB_CERTIFICATE &&
              uint32_t(OS_WEB_TOO_LARGE) == LX_WEB_TOO_LARGE);

namespace {

constexpr uint32_t MAX_HEADERS = 16;

struct Pending {
    OsWebDoneProc proc;
    void*         context;
};

void OnDone(uint32_t result, const LxWebResponse* response, void* context) {
    // Copied and freed before the call, so the record is gone whatever the procedure does.
    Pending pending = *static_cast<Pending*>(context);
    delete static_cast<Pending*>(context);
    OsWebResponse os{};
    if (response)
        os = OsWebResponse{response->status, response->bytes, response->count};
    // os lives on this stack frame, so the response ends with the call.
    pending.proc(result, response ? &os : nullptr, pending.context);
}

}  // namespace

bool OsWebOpen(const char product[]) {
    char agent[256];
    StrPrintfA(agent, sizeof(agent), "%s (Linux)", product);
    return LxWebOpen(agent);
}

void OsWebClose() {
    LxWebClose();
}

bool OsWebRequest(const char host[], bool secure, const char method[], uint32_t port,
                  const char path[], uint32_t headerCount, const OsWebHeader headers[],
                  uint32_t bodyBytes, const void* body, OsWebDoneProc proc, void* context) {
    if (headerCount > MAX_HEADERS)
        return false;
    LxWebHeader lx[MAX_HEADERS];
    for (uint32_t i = 0; i < headerCount; ++i)
        lx[i] = LxWebHeader{headers[i].name, headers[i].value};
    auto* pending = new (std::nothrow) Pending{proc, context};
    if (!pending)
        return false;
    if (LxWebRequest(host, secure, method, port, path, headerCount, lx, bodyBytes, body, OnDone,
                     pending))
        return true;
    // A refused request gets no completion, so OnDone will not free the record.
    delete pending;
    return false;
}
