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

namespace {

// A back end this build cannot offer: it opens nothing and says why.
class CAbsentDevice final : public SndNullDevice {
public:
    explicit CAbsentDevice(const char* why) : m_why(why) {}
    bool Open() override {
        LogMsg(LOG_ERROR, "%s", m_why);
        return false;
    }

private:
    const char* m_why;
};

}  // namespace

ISoundDevice* DsDevice() {
    static CAbsentDevice s_device("Sound: DirectSound is not available on this system.");
    return &s_device;
}

ISoundDevice* OpenALDevice() {
    static CAbsentDevice s_device("Sound: OpenAL output is not available in this build.");
    return &s_device;
}
