// Screen capture while a recording plays back: when the working folder holds
// "Capture", the device draws at 640 x 480 and every drawn frame is written
// there as a BMP file, numbered from 00000000.bmp.
#include <cstdio>
#include <vector>

#include "Base/Os/OsFile.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrImage.h"

namespace {

// The mode metrics, both buffers and the image size passed on are derived from these two, so a
// change here reaches all of them.
constexpr uint32_t CAPTURE_WIDTH  = 640;
constexpr uint32_t CAPTURE_HEIGHT = 480;

// Doubles as the on switch: while it is null FrameCapture returns at once. The handle is stored as
// passed in, and shutdown only forgets it.
HGrDevice            s_captureDevice;
std::vector<uint8_t> s_captureBits;  // ARGB 8888
std::vector<uint8_t> s_bufferBits;   // RGB 888
uint32_t             s_captureCount;

}  // namespace

void FrameCaptureInit(HGrDevice device) {
    const uint32_t attributes = OsGetFileAttributes(u"Capture");
    if (attributes == OS_INVALID_FILE_ATTRIBUTES || !(attributes & OS_FILE_ATTRIBUTE_DIRECTORY))
        return;
    GrDeviceSetModeMetric(device, GR_MODE_HIDDEN, GR_METRIC_WIDTH, int32_t(CAPTURE_WIDTH));
    GrDeviceSetModeMetric(device, GR_MODE_HIDDEN, GR_METRIC_HEIGHT, int32_t(CAPTURE_HEIGHT));
    GrDeviceSetMode(device, GR_MODE_HIDDEN);
    // A second init without a shutdown between them stops here, since the buffers are still
    // filled.
    ASSERTMSG(s_captureBits.empty(), "!s_captureBits");
    ASSERTMSG(s_bufferBits.empty(), "!s_bufferBits");
    // 640 x 480 pixels take 1,228,800 bytes at four bytes each, and 921,600 in the three-byte
    // buffer.
    s_captureBits.resize(size_t(CAPTURE_WIDTH) * CAPTURE_HEIGHT * 4);
    s_bufferBits.resize(size_t(CAPTURE_WIDTH) * CAPTURE_HEIGHT * 3);
    s_captureDevice = device;
    s_captureCount  = 0;
}

void FrameCapture() {
    if (!s_captureDevice)
        return;
    char name[32];
    // The number is taken before the read, so a failed frame leaves a gap in the file names. Even
    // a ten-digit count gives 22 characters, which fits with the terminator.
    std::snprintf(name, sizeof(name), "Capture/%08u.bmp", s_captureCount++);
    char16_t path[32];
    // The name is plain ASCII, so widening each char gives valid UTF-16, and the copied terminator
    // ends the path.
    for (size_t i = 0; i < sizeof(name); ++i)
        path[i] = char16_t(name[i]);
    const uint32_t dims[2] = {CAPTURE_WIDTH, CAPTURE_HEIGHT};
    if (!GrDeviceReadPixels(s_captureDevice, GR_FORMAT_ARGB_8888, dims, s_captureBits.data())) {
        LogMsg(LOG_ERROR, "Frame: capture %s not read\n", name);
        return;
    }
    const Coord2u size{CAPTURE_WIDTH, CAPTURE_HEIGHT};
    uint8_t*      source = s_captureBits.data();
    uint8_t*      dest   = s_bufferBits.data();
    // The alpha byte is dropped here, because the file is saved from the three-byte format.
    GrImageBlt(&dest, nullptr, GR_FORMAT_RGB_888, &source, nullptr, GR_FORMAT_ARGB_8888, &size, 1, 0);
    if (!GrImageSaveFile(path, &dest, nullptr, GR_FORMAT_RGB_888, &size, 1))
        LogMsg(LOG_ERROR, "Frame: capture %s not written\n", name);
}

void FrameCaptureShutdown() {
    // Device and buffers are set together or not at all, so shutdown also passes when capture was
    // never turned on.
    ASSERTMSG(s_bufferBits.empty() == !s_captureDevice, "s_bufferBits");
    s_captureBits.clear();
    // clear() alone keeps the capacity; this asks for the memory back.
    s_captureBits.shrink_to_fit();
    s_bufferBits.clear();
    s_bufferBits.shrink_to_fit();
    s_captureDevice = nullptr;
}
