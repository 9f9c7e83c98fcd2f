// Arbitrary bytes as an MP3 stream: open, then decode to the end, sometimes into
// a destination too small for a frame.
#include <cstddef>
#include <cstdint>

#include "Engine/Sound/Mp3/Mp3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Mp3Startup();
    static Mp3Stream mp;
    WAVEFORMATEX format;
    if (!Mp3Open(&mp, data, (unsigned)size, &format))
        return 0;
    if (format.nChannels != 1 && format.nChannels != 2)
        __builtin_trap();
    static uint8_t out[MP3_MAX_FRAME_PCM];
    unsigned frameBytes = Mp3FrameBytes(format.nSamplesPerSec, format.nChannels, 2);
    for (unsigned call = 0;; ++call) {
        uint8_t* p = out;
        unsigned left = call % 7 == 3 ? frameBytes / 2 : (unsigned)sizeof out;
        int rc = Mp3Decode(&mp, &p, &left);
        if (rc == 0)
            break;
        if (rc == 1 && (unsigned)(p - out) != frameBytes)
            __builtin_trap();  // every frame of a stream has the same size
    }
    return 0;
}
