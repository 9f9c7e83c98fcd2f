#include "SoundRig.h"

#include <cstdio>

#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/Sound.h"
#include "support/StepUntil.h"

namespace {

uint32_t s_now;
constexpr uint32_t START_MS = 0x7FFFF000;  // close to a wrap of the signed difference

uint32_t Clock() {
    return s_now;
}

}  // namespace

uint32_t SoundRig::Now() {
    return s_now;
}

// The engine keeps its mix across start-ups, and an interface start-up earlier
// in the same program applies its own settings (all zero from an empty
// record): each rig starts, and leaves, the mix at the engine's defaults.
void SoundRig::UseDefaultMix() {
    SoundSetMasterVolume(1.0f);
    for (uint32_t type = 0; type < SND_NUM_TYPES; ++type)
        SoundSetVolume(type, 0.8f);
    SoundSetAppActive(true);
    SoundSetQuality(2);
}

void SoundRig::UseTestClock(uint32_t memoryMb) {
    UseDefaultMix();
    s_now = START_MS;
    SoundTestSetClock(Clock);
    SoundTestSetManualDecode(true);
    SoundTestSetMemoryMb(memoryMb);
}

SoundRig::SoundRig(Start start) {
    UseTestClock(1024);
    start.start();
}

SoundRig::SoundRig(const char* categories, ISoundDevice* mute, uint32_t memoryMb) {
    UseTestClock(memoryMb);
    SoundTestSetMuteDevice(mute);
    SoundSetDeviceSetting(SND_DEVICE_MUTE);
    SndState().loadFactor = 1.0f;
    if (categories) {
        std::vector<uint8_t> text = SoundRigUtf16(categories);
        SndCategoryLoadText(text.data(), text.size());
    } else {
        SoundLoadCategories(nullptr);
    }
    SoundInit(1);
}

SoundRig::~SoundRig() {
    SoundShutdown();
    SoundTestSetMuteDevice(nullptr);
    SoundTestSetManualDecode(false);
    SoundTestSetClock(nullptr);
    SoundTestSetMemoryMb(0);
    SoundSetDeviceSetting(SND_DEVICE_DEFAULT);
    UseDefaultMix();
}

void SoundRig::Frame(uint32_t ms) {
    s_now += ms;
    // Files are read on the executive's workers, in real time, however long
    // a loaded machine makes that.
    EXPECT_TRUE(::StepUntil([] {}, [] { return !SndCacheWaitsForFiles() && !SndMusicWaitsForFile(); },
                            "the sound files to be read"));
    // A sample whose file came during the wait starts its decode now, as one
    // whose file was read by the time it was asked for did: how long a read
    // took never moves the frame its sound starts in.
    SndCacheLoadPending();
    // Whole decodes ask for a pass every millisecond: run them to the end.
    for (int i = 0; i < 1000 && SndThreadServicePass() == 1; ++i) {
    }
    if (listen)
        SoundSetListener(listener, facing);
    SoundUpdate();
}

void SoundRig::Run(uint32_t ms, uint32_t frameMs) {
    for (uint32_t t = 0; t < ms; t += frameMs)
        Frame(frameMs);
}

std::u16string SoundRig::Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = temp / name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return temp.PathW(name);
}

std::vector<uint8_t> SoundRigUtf16(const std::string& text) {
    std::vector<uint8_t> out = {0xFF, 0xFE};
    for (char c : text) {
        out.push_back(uint8_t(c));
        out.push_back(0);
    }
    return out;
}
