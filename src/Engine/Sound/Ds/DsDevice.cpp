// The DirectSound back end. Its library does not exist on this system, so
// Open fails at its first step and every other operation is that of a device
// that was never opened.
#include "Base/Os/OsError.h"
#include "Base/Os/OsModule.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/SndDevice.h"

namespace {

class CDsDevice final : public SndNullDevice {
public:
    bool Open() override {
        if (!OsLoadLibrary("dsound.dll")) {
            LogMsg(LOG_ERROR, "Sound: DirectSound is not available on this system (error %u)", OsGetLastError());
            return false;
        }
        // A library that loads is not one this back end can drive.
        return false;
    }
};

}  // namespace

ISoundDevice* DsDevice() {
    static CDsDevice s_device;
    return &s_device;
}
