// Arbitrary bytes as a sound script file (names and code), played on the mute
// device with a clock of its own for a bounded number of frames (waits and
// all), beside a sample its names may reach: no assertion. The engine stays
// up from one input to the next (each script file has a name of its own), as
// starting the device for each would cost more than the run.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/Sound.h"

namespace {

uint32_t s_now = 1000;
uint32_t Clock() {
    return s_now;
}

std::string Folder() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/";
}

void Save(const std::string& path, const uint8_t* data, size_t size) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

// Four silent MPEG-1 Layer III frames: what a name "a.mp3" plays.
void WriteSample() {
    std::vector<uint8_t> file;
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> frame(417, 0);
        frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x90, frame[3] = 0xC0;
        file.insert(file.end(), frame.begin(), frame.end());
    }
    Save(Folder() + "a.mp3", file.data(), file.size());
}

void Frame(uint32_t ms) {
    s_now += ms;
    while (SndThreadServicePass() == 1) {
    }
    // Files are read on the executive's workers: each frame sees them read.
    for (int i = 0; i < 5000 && SndCacheWaitsForFiles(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const float listener[3] = {0, 0, 0};
    const float facing[3] = {0, 1, 0};
    SoundSetListener(listener, facing);
    SoundUpdate();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint32_t s_inputs = [] {
        SoundTestSetClock(Clock);
        SoundTestSetManualDecode(true);
        SoundTestSetMemoryMb(512);
        SoundSetDeviceSetting(SND_DEVICE_MUTE);
        SoundLoadCategories(nullptr);
        SoundInit(1);
        WriteSample();
        return 0u;
    }();
    if (size > (1u << 16))
        return 0;
    std::string name = Folder() + "kv-sndscript-fuzz-" + std::to_string(s_inputs++) + ".bin";
    std::u16string script(name.begin(), name.end());
    Save(name, data, size);
    const float at[3] = {100, 0, 0};
    HSound flat = SoundPlay(script.c_str(), 0);
    HSound placed = SoundPlay3d(script.c_str(), SND_FLAG_3D_MOVES, at, 10);
    SoundPlay(script.c_str(), SND_FLAG_NO_HANDLE);
    for (int i = 0; i < 8; ++i)
        Frame(i < 4 ? 100 : 90000);
    SoundSetScriptParam(flat, 1, 2);
    SoundSetHandleVolume(placed, 0.5f);
    // Now and then the device is opened again: every script starts over.
    if (size % 8 == 0) {
        SoundReinit();
        Frame(100);
    }
    SoundClose(flat);
    SoundClose(placed);
    SoundStopAll(0);
    Frame(100);
    std::remove(name.c_str());
    return 0;
}
