#include "Engine/Sound/SndDevice.h"

#include <atomic>

namespace {

// Talks to nothing: every query answers 0, false, null or the unknown names.
class CNullDevice final : public ISoundDevice {
public:
    void AddRefSound(HDevSound) override {}
    HDevSound CreateSound(uint32_t, const WAVEFORMATEX&, uint32_t, const void*) override { return nullptr; }
    void Shutdown() override {}
    HDevSound DuplicateSound(HDevSound) override { return nullptr; }
    bool HasFailed() override { return false; }
    int GetSoundCount() override { return 0; }
    const char* GetDeviceName() override { return "Unknown Device"; }
    int GetEaxLevel() override { return 0; }
    int Get2dChannelCount() override { return 0; }
    int Get3dChannelCount() override { return 0; }
    bool GetPlayPosition(HDevSound, uint32_t*) override { return false; }
    int GetSpeakerLayout() override { return 0; }
    const char* GetVendorName() override { return "Unknown Vendor"; }
    bool Open() override { return false; }
    bool LockStream(HDevSound, uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*) override { return false; }
    void Play(const SoundPlayRequest&, const WAVEFORMATEX&, HDevSound) override {}
    bool IsPlaying(HDevSound) override { return false; }
    void ReleaseSound(HDevSound) override {}
    void SetMaxEaxLevel(int) override {}
    void SetMaxHardwareSounds(int) override {}
    void SetForceStereo(int) override {}
    void Set3dParams(float, float, float, float) override {}
    void ClearFailed() override {}
    void StopLooping(HDevSound) override {}
    void Update() override {}
    void SetFrequency(HDevSound, uint32_t) override {}
    void UpdateListener(const float[3], const float[3]) override {}
    void SetEnvironment(const SndEnvironment&) override {}
    void SetPan(HDevSound, float) override {}
    void SetPosition(HDevSound, const float[3]) override {}
    void SetSoundEnvironment(HDevSound, const SndSoundEnvironment&) override {}
    void SetVolume(HDevSound, int32_t) override {}
    void UnlockStream(HDevSound, void*, uint32_t, void*, uint32_t, uint32_t) override {}
};

CNullDevice s_nullDevice;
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
