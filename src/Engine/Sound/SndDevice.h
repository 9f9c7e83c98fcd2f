// The one sound device the engine talks to. Back ends implement ISoundDevice;
// the engine reaches the current one through SndGetDevice.
#pragma once
#include <cstdint>

#include "Engine/Sound/SndFormat.h"

// Device sound: opaque to the engine, reference counted by the back end.
struct SndDevSound;
using HDevSound = SndDevSound*;

// The sound flags the devices read.
constexpr uint32_t SND_FLAG_LOOPING   = 0x10;
constexpr uint32_t SND_FLAG_PAN       = 0x100;
constexpr uint32_t SND_FLAG_PITCH     = 0x200;
constexpr uint32_t SND_FLAG_3D        = 0x400;
constexpr uint32_t SND_FLAG_DISTANCE  = 0x1000;
constexpr uint32_t SND_FLAG_LOOP_TIMED = 0x4000;
constexpr uint32_t SND_FLAG_LEVEL_METER = 0x10000;
constexpr uint32_t SND_FLAG_STREAMING = 0x40000000;

// The play parameters of one sound (the engine keeps the envelopes beside them).
struct SoundPlayRequest {
    uint32_t flags;
    int32_t  volume;
    int32_t  volume2;
    int32_t  attenuation;  // what Play applies as the volume, hundredths of a decibel
    float    pan;
    float    pitch;
    float    distanceScale;
    int32_t  loopTime;
    float    position[3];
    uint32_t category;
};

// Listener reverb: the EAX reverb quantities (mB: hundredths of a decibel).
struct SndEnvironment {
    int32_t room;
    int32_t roomHF;
    int32_t roomLF;
    float   roomRolloffFactor;
    float   decayTime;
    float   decayHFRatio;
    float   decayLFRatio;
    int32_t reflections;
    float   reflectionsDelay;
    float   reflectionsPan[3];
    float   echoTime;
    float   echoDepth;
    float   modulationTime;
    float   modulationDepth;
    int32_t reverb;
    float   reverbDelay;
    float   reverbPan[3];
    float   environmentDiffusion;
    float   airAbsorptionHF;
};
static_assert(sizeof(SndEnvironment) == 23 * 4, "23 fields of 32 bits");

// Sends and filters of one sound.
struct SndSoundEnvironment {
    int32_t direct;
    int32_t directHF;
    int32_t room;
    int32_t roomHF;
    float   roomRolloffFactor;
    int32_t obstruction;
    float   unused;
    float   obstructionLFRatio;
    int32_t occlusion;
    float   occlusionLFRatio;
    int32_t exclusion;
    float   exclusionLFRatio;
};
static_assert(sizeof(SndSoundEnvironment) == 12 * 4, "12 fields of 32 bits");

constexpr unsigned SND_DEVICE_TEXT_CHARS = 48;

class ISoundDevice {
public:
    virtual void        AddRefSound(HDevSound sound) = 0;
    virtual HDevSound   CreateSound(uint32_t flags, const WAVEFORMATEX& format, uint32_t bytes, const void* data) = 0;
    virtual void        Shutdown() = 0;
    virtual HDevSound   DuplicateSound(HDevSound sound) = 0;
    virtual bool        HasFailed() = 0;
    virtual int         GetSoundCount() = 0;
    virtual const char* GetDeviceName() = 0;
    virtual int         GetEaxLevel() = 0;
    virtual int         Get2dChannelCount() = 0;
    virtual int         Get3dChannelCount() = 0;
    virtual bool        GetPlayPosition(HDevSound sound, uint32_t* position) = 0;
    virtual int         GetSpeakerLayout() = 0;
    virtual const char* GetVendorName() = 0;
    virtual bool        Open() = 0;
    virtual bool        LockStream(HDevSound sound, uint32_t offset, uint32_t bytes, void** ptr1, uint32_t* bytes1,
                                   void** ptr2, uint32_t* bytes2) = 0;
    virtual void        Play(const SoundPlayRequest& request, const WAVEFORMATEX& format, HDevSound sound) = 0;
    virtual bool        IsPlaying(HDevSound sound) = 0;
    virtual void        ReleaseSound(HDevSound sound) = 0;
    virtual void        SetMaxEaxLevel(int level) = 0;
    virtual void        SetMaxHardwareSounds(int count) = 0;
    virtual void        SetForceStereo(int force) = 0;
    virtual void        Set3dParams(float rolloff, float minFactor, float maxFactor, float defaultScale) = 0;
    virtual void        ClearFailed() = 0;
    virtual void        StopLooping(HDevSound sound) = 0;
    virtual void        Update() = 0;
    virtual void        SetFrequency(HDevSound sound, uint32_t hz) = 0;
    virtual void        UpdateListener(const float position[3], const float forward[3]) = 0;
    virtual void        SetEnvironment(const SndEnvironment& environment) = 0;
    virtual void        SetPan(HDevSound sound, float pan) = 0;
    virtual void        SetPosition(HDevSound sound, const float position[3]) = 0;
    virtual void        SetSoundEnvironment(HDevSound sound, const SndSoundEnvironment& environment) = 0;
    virtual void        SetVolume(HDevSound sound, int32_t volume) = 0;
    virtual void        UnlockStream(HDevSound sound, void* ptr1, uint32_t bytes1, void* ptr2, uint32_t bytes2,
                                     uint32_t written) = 0;

protected:
    ~ISoundDevice() = default;
};

// Talks to nothing: every query answers 0, false, null or the unknown names.
// The back ends that cannot exist here build on it.
class SndNullDevice : public ISoundDevice {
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

// The device in use: the null device until the engine chooses another.
ISoundDevice* SndGetDevice();
void          SndSetDevice(ISoundDevice* device);

// The back ends, each one static instance.
ISoundDevice* NullDevice();
ISoundDevice* MuteDevice();
// Not on this system: its Open logs why and fails.
ISoundDevice* FModDevice();
// Its library never loads here: Open fails at its first step.
ISoundDevice* DsDevice();
// The system's device (Engine/Sound/OpenAL).
ISoundDevice* OpenALDevice();

// Names of EAX levels for logs (index = level 0..5).
const char* SndEaxLevelName(int level);
