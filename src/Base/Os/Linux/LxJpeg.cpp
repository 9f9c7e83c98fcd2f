#include "Base/Os/Linux/LxJpeg.h"

#include <turbojpeg.h>

namespace {

// One compressor per thread, kept for the thread's later pictures.
class Compressor {
public:
    ~Compressor() {
        if (m_handle)
            tjDestroy(m_handle);
    }
    tjhandle Get() {
        if (!m_handle)
            m_handle = tjInitCompress();
        return m_handle;
    }

private:
    tjhandle m_handle = nullptr;
};

thread_local Compressor t_compressor;

}  // namespace

bool LxJpegSetUp() {
    tjhandle handle = tjInitCompress();
    if (!handle)
        return false;
    tjDestroy(handle);
    return true;
}

uint64_t LxJpegBound(uint32_t width, uint32_t height) {
    unsigned long bound = tjBufSize(int(width), int(height), TJSAMP_444);
    return bound == static_cast<unsigned long>(-1) ? 0 : bound;
}

bool LxJpegEncodeBgrx(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t quality,
                      uint8_t* out, uint64_t capacity, uint64_t* written) {
    *written = 0;
    tjhandle handle = t_compressor.Get();
    if (!handle || !width || !height || width > 0x7FFFFFFF / 4 || height > 0x7FFFFFFF ||
        capacity < LxJpegBound(width, height))
        return false;
    unsigned char* dest = out;
    unsigned long  size = static_cast<unsigned long>(capacity);
    // The buffer is the caller's and large enough: the library must not swap it.
    if (tjCompress2(handle, pixels, int(width), int(width) * 4, int(height), TJPF_BGRX, &dest, &size,
                    TJSAMP_444, int(quality), TJFLAG_NOREALLOC) != 0 ||
        dest != out)
        return false;
    *written = size;
    return true;
}
