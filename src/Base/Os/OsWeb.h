// HTTP and HTTPS requests for the account portal, served by one thread of
// their own. Every request is answered exactly once, on that thread, through
// its completion procedure. HTTPS always verifies the server's certificate and
// host name.
#pragma once
#include <cstdint>

// A response longer than this ends the request with OS_WEB_TOO_LARGE.
constexpr uint32_t OS_WEB_MAX_RESPONSE_BYTES = 1024 * 1024;

enum OsWebResult : uint32_t {
    OS_WEB_DONE        = 0,  // a whole response arrived, whatever its status
    OS_WEB_FAILED      = 1,  // no response: connection, protocol or time-out
    OS_WEB_CERTIFICATE = 2,  // the server's certificate was refused
    OS_WEB_TOO_LARGE   = 3,  // the response passed OS_WEB_MAX_RESPONSE_BYTES
};

struct OsWebHeader {
    const char* name;
    const char* value;  // an empty value leaves the header out
};

// Valid only during the completion procedure.
struct OsWebResponse {
    uint32_t       status;  // the HTTP status code
    const uint8_t* bytes;
    uint32_t       count;
};

// response is null unless result is OS_WEB_DONE.
using OsWebDoneProc = void (*)(uint32_t result, const OsWebResponse* response, void* context);

// Starts the request thread; the first call wins, later ones return true. The
// system's name is added to the user agent.
bool OsWebOpen(const char product[]);
// Ends every outstanding request with OS_WEB_FAILED, then stops the thread.
void OsWebClose();
// Copies everything it is given. False (and no completion) when the client is
// not open or the request cannot be made; method is "GET" or "POST".
bool OsWebRequest(const char host[], bool secure, const char method[], uint32_t port,
                  const char path[], uint32_t headerCount, const OsWebHeader headers[],
                  uint32_t bodyBytes, const void* body, OsWebDoneProc proc, void* context);
