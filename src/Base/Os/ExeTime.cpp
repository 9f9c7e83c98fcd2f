#include "Base/Os/ExeTime.h"

#include <atomic>

#include "Base/Os/Linux/LxTime.h"

// The clock starts within about 65 seconds of a signed or an unsigned wrap, so
// code that compares times without a signed difference fails early. Always odd,
// so 0 means "not yet computed".
static std::atomic<uint32_t> s_offset{0};

uint32_t ExeTimeCalcOffset(uint32_t t) {
    uint32_t h = ~(t << 24);
    uint32_t base = ((h & 0xFFFF0000u) | (t & 0xFFFFu)) | 0x7FFF0000u;
    return (base - t) | 1u;
}

static uint32_t Offset() {
    uint32_t offset = s_offset.load(std::memory_order_relaxed);
    if (!offset) {
        // The first thread to get here fixes it for everyone.
        uint32_t fresh = ExeTimeCalcOffset(LxTimeGetTickCount());
        if (s_offset.compare_exchange_strong(offset, fresh, std::memory_order_relaxed))
            offset = fresh;
    }
    return offset;
}

[[maybe_unused]] static const uint32_t s_offsetAtLoad = Offset();

uint32_t ExeTimeGetMs() {
    return LxTimeGetTickCount() + Offset();
}

uint64_t TimeGetSystemFileTime() {
    return LxTimeGetFileTime();
}
