// Arbitrary bytes as the category init file (section names, values), then a
// burst of plays in every category it made, 2D and 3D, looping and not, on
// the mute device with a clock of its own: no assertion, and shutdown leaves
// nothing behind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/Sound.h"

namespace {

uint32_t s_now = 1000;
uint32_t Clock() {
    return s_now;
}

// Four silent MPEG-1 Layer III frames, 44.1 kHz mono at 128 kbit/s: a header,
// then side information and main data that are all zero.
std::vector<uint8_t> SilentMp3() {
    constexpr size_t FRAME_BYTES = 417;
    std::vector<uint8_t> file;
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> frame(FRAME_BYTES, 0);
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        frame[2] = 0x90;
        frame[3] = 0xC0;
        file.insert(file.end(), frame.begin(), frame.end());
    }
    return file;
}

std::u16string WriteSample() {
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/kv-sndcategory-fuzz.mp3";
    std::vector<uint8_t> bytes = SilentMp3();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return std::u16string(path.begin(), path.end());
}

void CollectKey(SndCategory* c, void* param) {
    auto* keys = static_cast<std::vector<uint32_t>*>(param);
    if (keys->size() < 12)
        keys->push_back(c->key);
}

void Frame(uint32_t ms) {
    s_now += ms;
    while (SndThreadServicePass() == 1) {
    }
    const float listener[3] = {0, 0, 0};
    const float facing[3] = {0, 1, 0};
    SoundSetListener(listener, facing);
    SoundUpdate();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::u16string sample = [] {
        SoundTestSetClock(Clock);
        SoundTestSetManualDecode(true);
        SoundTestSetMemoryMb(512);
        SoundSetDeviceSetting(SND_DEVICE_MUTE);
        return WriteSample();
    }();
    if (size > (1u << 16))
        return 0;
    SndCategoryLoadText(data, size);
    SoundInit(1);
    std::vector<uint32_t> keys = {SND_CATEGORY_FALLBACK};
    SndCategoryForEach(CollectKey, &keys);
    std::vector<HSound> handles;
    for (uint32_t key : keys) {
        for (uint32_t variant = 0; variant < 4; ++variant) {
            SndPlayInfo info;
            info.req.flags = SND_FLAG_CATEGORY | (variant & 1 ? SND_FLAG_LOOPING : 0) |
                             (variant & 2 ? SND_FLAG_3D | SND_FLAG_3D_MOVES : 0);
            info.req.category = key;
            info.req.position[0] = 100.0f * (float)variant;
            handles.push_back(SndPlay(sample.c_str(), &info));
        }
    }
    for (int i = 0; i < 4; ++i)
        Frame(100);
    for (HSound h : handles)
        SoundClose(h);
    Frame(100);
    SoundShutdown();
    return 0;
}
