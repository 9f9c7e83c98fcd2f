// The auth server's messages, as plain wire bytes, through the decoder and
// the auth client's receive handlers: no message may make a handler read or
// write outside its record or the client's own buffers.
#include <cstdint>

#include "Client/Net/Cli/GcApiInt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20)
        return 0;
    GcAuthCmdReceiveForTest(data, uint32_t(size));
    return 0;
}
