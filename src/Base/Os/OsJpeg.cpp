/*
 * Puts a one-time set-up of the platform's JPEG encoder in front of both public calls.
 */
#include "Base/Os/OsJpeg.h"

#include <mutex>

#include "Base/Os/Linux/LxJpeg.h"

namespace {

std::once_flag s_setUpOnce;
bool           s_usable = false;

bool SetUp() {
    // Concurrent first callers wait here until the lambda has finished, so s_usable can be read
    // without a lock.
    std::call_once(s_setUpOnce, [] { s_usable = LxJpegSetUp(); });
    return s_usable;
}

}  // namespace

uint64_t OsJpegBound(uint32_t width, uint32_t height) {
    return SetUp() ? LxJpegBound(width, height) : 0;
}

bool OsJpegEncodeBgrx(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t quality,
                      uint8_t* out, uint64_t capacity, uint64_t* written) {
    *written = 0;
    return SetUp() && LxJpegEncodeBgrx(pixels, width, height, quality, out, capacity, written);
}
