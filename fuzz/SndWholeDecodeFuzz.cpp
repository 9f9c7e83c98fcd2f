// Arbitrary bytes as a sound file decoded whole, "AMP" header included, on the
// mute device: the decode ends with or without a device sound and leaves no task.
#include <cstddef>
#include <cstdint>

#include "Engine/Sound/Mp3/Mp3.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndFilter.h"
#include "Engine/Sound/SndThread.h"

namespace {

uint32_t s_now = 0;
uint32_t Clock() {
    return s_now += 200;  // every retire pass is due
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        Mp3Startup();
        MuteDevice()->Open();
        SndSetDevice(MuteDevice());
        SndThreadSetClock(Clock);
        return true;
    }();
    (void)ready;
    if (size > (1u << 20))
        return 0;
    static const uint8_t empty = 0;
    SndLevelMeter* meter = size % 2 ? SndLevelMeterCreate(0) : nullptr;
    HDecodeTask h = SndDecodeStart(nullptr, size ? data : &empty, (uint32_t)size, 0, meter);
    HDevSound sound = nullptr;
    uint32_t bytes = 0;
    WAVEFORMATEX format{};
    while (!SndDecodePoll(&h, &sound, &bytes, &format))
        SndThreadServicePass();
    if (sound) {
        if (bytes == 0 || bytes % format.nBlockAlign)
            __builtin_trap();  // never a partial frame
        MuteDevice()->ReleaseSound(sound);
    }
    if (meter)
        SndLevelMeterRelease(meter);
    SndThreadRetire();
    if (SndThreadTaskCount())
        __builtin_trap();
    return 0;
}
