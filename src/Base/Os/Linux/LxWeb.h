// HTTP and HTTPS requests for the account portal, served by one thread of
// their own. Every request is answered exactly once, on that thread, through
// its completion procedure. HTTPS always verifies the server's certificate and
// host name.
#pragma once
#include <cstdint>

// A response longer than this ends the request with LX_WEB_TOO_LARGE.
constexpr uint32_t LX_WEB_MAX_RESPONSE_BYTES = 1024 * 1024;

enum LxWebResult : uint32_t {
    LX_WEB_DONE        = 0,  // a whole response arrived, whatever its status
    LX_WEB_FAILED      = 1,  // no response: connection, protocol or time-out
    LX_WEB_CERTIFICATE = 2,  // the server's certificate was refused
    LX_WEB_TOO_LARGE   = 3,  // the response passed LX_WEB_MAX_RESPONSE_BYTES
};

struct LxWebHeader {
    const char* name;
    const char* value;  // an empty value leaves the header out
};

// Valid only during the completion procedure.
struct LxWebResponse {
    uint32_t       status;  // the HTTP status code
    const uint8_t* bytes;
    uint32_t       count;
};

// response is null unless result is LX_WEB_DONE.
using LxWebDoneProc = void (*)(uint32_t result, const LxWebResponse* response, void* context);

// Starts the request thread; the first call wins, later ones return true.
bool LxWebOpen(const char userAgent[]);
// Ends every outstanding request with LX_WEB_FAILED, then stops the thread.
void LxWebClose();

// Copies everything it is given. False (and no completion) when the client is
// not open or the request cannot be made; method is "GET" or "POST".
bool LxWebRequest(const char host[], bool secure, const char method[], uint32_t port,
                  const char path[], uint32_t headerCount, const LxWebHeader headers[],
                  uint32_t bodyBytes, const void* body, LxWebDoneProc proc, void* context);
