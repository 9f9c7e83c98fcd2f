// Arbitrary bytes as a raw download read back from disk: a stream the trailer
// check accepts names data inside the stream, within the size limit, and
// rebuilds to a stream that parses the same.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Net/FileCli/FcArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    FcRawTrailer t;
    uint32_t     dataBytes = 0;
    if (!FcArchiveRawParse(data, uint32_t(size), &t, &dataBytes))
        return 0;
    bool bounded = dataBytes && dataBytes <= size - FC_RAW_TRAILER_BYTES &&
                   t.outputBytes <= FC_RAW_MAX_OUTPUT && t.compressedBytes <= t.outputBytes;
    std::vector<uint8_t> rebuilt;
    FcArchiveRawBuild(t, data, &rebuilt);
    FcRawTrailer again;
    uint32_t     againBytes = 0;
    bool same = FcArchiveRawParse(rebuilt.data(), uint32_t(rebuilt.size()), &again, &againBytes) &&
                againBytes == dataBytes && again.check == t.check &&
                again.outputBytes == t.outputBytes && again.compressedBytes == t.compressedBytes &&
                std::memcmp(rebuilt.data(), data, dataBytes) == 0;
    if (!bounded || !same)
        __builtin_trap();
    return 0;
}
