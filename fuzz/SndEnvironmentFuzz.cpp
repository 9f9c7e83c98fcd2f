// Arbitrary bytes as the environment init file, then scripted sounds that
// choose its first presets (and one it lacks), blended and sent to the
// OpenAL device (on its loopback device) with each sound's sends and
// filters: no assertion, and every value the device takes stays in range.
// The engine and its device stay up from one input to the next.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Sound/OpenAL/OpenALDevice.h"
#include "Engine/Sound/SndEnvironment.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/Sound.h"

namespace {

uint32_t s_now = 1000;
uint32_t Clock() {
    return s_now;
}

// A script file: push the preset, choose it, wait 100 s.
std::u16string WriteScript(int32_t preset) {
    std::vector<uint8_t> file = {'f', 'f', 'x', 'v', 8, 2, 0, 0, 0, 12, 0, 0, 0, 2};
    for (int i = 0; i < 4; ++i)
        file.push_back(uint8_t(uint32_t(preset) >> (8 * i)));
    const uint8_t rest[] = {29, 2, 0xA0, 0x86, 0x01, 0x00, 11};
    file.insert(file.end(), rest, rest + sizeof(rest));
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/kv-sndenv-fuzz-" + std::to_string(preset + 1) + ".bin";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    return std::u16string(path.begin(), path.end());
}

void Frame(uint32_t ms) {
    s_now += ms;
    while (SndThreadServicePass() == 1) {
    }
    for (int i = 0; i < 5000 && SndCacheWaitsForFiles(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const float listener[3] = {0, 0, 0};
    const float facing[3] = {0, 1, 0};
    SoundSetListener(listener, facing);
    SoundUpdate();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<std::u16string> scripts = [] {
        SoundTestSetClock(Clock);
        SoundTestSetManualDecode(true);
        SoundTestSetMemoryMb(512);
        OpenALTestUseLoopback(true);
        SoundTestSetMuteDevice(OpenALDevice());
        SoundSetDeviceSetting(SND_DEVICE_MUTE);
        SoundLoadCategories(nullptr);
        SoundInit(1);
        return std::vector<std::u16string>{WriteScript(0), WriteScript(1), WriteScript(2), WriteScript(-1)};
    }();
    if (size > (1u << 16))
        return 0;
    SndEnvironmentLoadText(data, size);
    SoundSetEax(true);
    std::vector<HSound> handles;
    for (const std::u16string& s : scripts)
        handles.push_back(SoundPlay(s.c_str(), 0));
    SoundSetHandleVolume(handles[1], 0.3f);
    for (int i = 0; i < 4; ++i)
        Frame(100);
    for (uint32_t i = 0; i < SndEnvironmentPresetCount() && i < 8; ++i) {
        SndEnvironment e = *SndEnvironmentPreset(i);
        SndGetDevice()->SetEnvironment(e);
    }
    int16_t out[2 * 64];
    OpenALTestRender(out, 64);
    SoundSetEax(false);
    for (HSound h : handles)
        SoundClose(h);
    Frame(100);
    return 0;
}
