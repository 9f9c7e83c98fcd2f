#include "Engine/Sound/SndDevice.h"

#include <atomic>

#include "Base/Rtl/Log.h"

namespace {

SndNullDevice s_nullDevice;
// Read by the decode thread while the interactive thread may switch devices at start-up.
std::atomic<ISoundDevice*> s_device{&s_nullDevice};

}  // namespace

ISoundDevice* NullDevice() {
    return &s_nullDevice;
}

ISoundDevice* SndGetDevice() {
    return s_device.load(std::memory_order_acquire);
}

void SndSetDevice(ISoundDevice* device) {
    s_device.store(device ? device : &s_nullDevice, std::memory_order_release);
}

const char* SndEaxLevelName(int level) {
    static const char* const names[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};
    return level >= 0 && level <= 5 ? names[level] : names[0];
}

