// The container reader over arbitrary bytes taken as outside data: every
// chunk read, one rewritten, and the whole saved and opened again.
#include <cstddef>
#include <cstdint>

#include "Base/Rtl/Riff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX)
        return 0;
    HRiff riff = RiffTryOpen(RIFF_CREATE_WRITE, uint32_t(size), data);
    if (!riff)
        return 0;
    for (size_t offset = 5; offset + 4 <= size; offset += 4) {
        uint32_t id = uint32_t(data[offset]) | uint32_t(data[offset + 1]) << 8 |
                      uint32_t(data[offset + 2]) << 16 | uint32_t(data[offset + 3]) << 24;
        uint32_t bytes;
        if (RiffChunkLockRead(riff, id, &bytes))
            RiffChunkUnlockRead(riff, id);
    }
    RiffChunkLockWrite(riff, 1)->Add(uint8_t(size));
    RiffChunkUnlockWrite(riff, 1);
    TArray<uint8_t> saved;
    RiffSave(riff, &saved);
    RiffClose(riff);
    HRiff again = RiffOpen(0, saved.Count(), saved.Ptr());
    RiffClose(again);
    return 0;
}
