// The client starts with no connection: nothing is sent until the server
// client exists.
#include "Client/Net/Cli/GcApi.h"

void GcApiSetAuthServer(const char16_t[]) {}

uint32_t GcApiStart(uint32_t) {
    return 1;
}

void GcApiStop() {}
