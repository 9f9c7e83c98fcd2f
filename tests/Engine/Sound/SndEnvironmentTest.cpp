// Reverb presets from the environment init file (the content set's writer),
// their blend by the scripted sounds that chose them, and each sound's sends
// and occlusion, on the mute device with what reaches the device recorded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Engine/Sound/SndEnvironment.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndTuning.h"
#include "Engine/Sound/Sound.h"
#include "content/ContentSndEnvironment.h"
#include "content/ContentSndScript.h"
#include "support/LogCapture.h"
#include "support/SoundMp3.h"
#include "support/SoundRig.h"

namespace {

// The mute device, with the environments it is given kept.
class RecordingDevice final : public ISoundDevice {
public:
    void AddRefSound(HDevSound s) override { m->AddRefSound(s); }
    HDevSound CreateSound(uint32_t f, const WAVEFORMATEX& w, uint32_t b, const void* d) override {
        return m->CreateSound(f, w, b, d);
    }
    void Shutdown() override { m->Shutdown(); }
    HDevSound DuplicateSound(HDevSound s) override { return m->DuplicateSound(s); }
    bool HasFailed() override { return false; }
    int GetSoundCount() override { return 0; }
    const char* GetDeviceName() override { return "Recorder"; }
    int GetEaxLevel() override { return 5; }
    int Get2dChannelCount() override { return 28; }
    int Get3dChannelCount() override { return 28; }
    bool GetPlayPosition(HDevSound s, uint32_t* p) override { return m->GetPlayPosition(s, p); }
    int GetSpeakerLayout() override { return 0; }
    const char* GetVendorName() override { return "Tests"; }
    bool Open() override { return m->Open(); }
    bool LockStream(HDevSound s, uint32_t o, uint32_t b, void** p1, uint32_t* b1, void** p2, uint32_t* b2) override {
        return m->LockStream(s, o, b, p1, b1, p2, b2);
    }
    void Play(const SoundPlayRequest& r, const WAVEFORMATEX& w, HDevSound s) override { m->Play(r, w, s); }
    bool IsPlaying(HDevSound s) override { return m->IsPlaying(s); }
    void ReleaseSound(HDevSound s) override { m->ReleaseSound(s); }
    void SetMaxEaxLevel(int) override {}
    void SetMaxHardwareSounds(int) override {}
    void SetForceStereo(int) override {}
    void Set3dParams(float, float, float, float) override {}
    void ClearFailed() override {}
    void StopLooping(HDevSound s) override { m->StopLooping(s); }
    void Update() override {}
    void SetFrequency(HDevSound, uint32_t) override {}
    void UpdateListener(const float p[3], const float f[3]) override { m->UpdateListener(p, f); }
    void SetEnvironment(const SndEnvironment& e) override {
        environment = e;
        ++environments;
    }
    void SetPan(HDevSound, float) override {}
    void SetPosition(HDevSound, const float[3]) override {}
    void SetSoundEnvironment(HDevSound, const SndSoundEnvironment& e) override { sound = e; }
    void SetVolume(HDevSound, int32_t) override {}
    void UnlockStream(HDevSound s, void* p1, uint32_t b1, void* p2, uint32_t b2, uint32_t w) override {
        m->UnlockStream(s, p1, b1, p2, b2, w);
    }

    ISoundDevice* m = MuteDevice();
    SndEnvironment environment{};
    SndSoundEnvironment sound{};
    uint32_t environments = 0;
};

bool Same(const SndEnvironment& a, const SndEnvironment& b) {
    return !std::memcmp(&a, &b, sizeof(a));
}

// The device is made before the rig that opens it.
struct DeviceHolder {
    RecordingDevice device;
};

class EnvRig : public DeviceHolder, public SoundRig {
public:
    explicit EnvRig(const char* categories = nullptr) : SoundRig(categories, &device) {}
    // A scripted sound that chooses a preset and lives on.
    HSound Choose(int32_t preset) {
        ContentSndCode c;
        c.Push(preset).Op(SND_OP_SET_ENVIRONMENT).Push(100000).Op(SND_OP_WAIT);
        ContentSndScript s;
        s.code = c.bytes;
        ContentBytes file;
        ContentSndScriptFile(s, &file);
        std::u16string path = Write("env" + std::to_string(m_count++) + ".bin", file);
        return SoundPlay(path.c_str(), 0);
    }
    void Load(const std::string& text) {
        std::vector<uint8_t> bytes = SoundRigUtf16(text);
        SndEnvironmentLoadText(bytes.data(), bytes.size());
    }

private:
    int m_count = 0;
};

}  // namespace

// The writer's presets read back: every field, defaults for missing keys.
TEST(SndEnvironment, PresetsFromTheWriter) {
    ContentRng rng(11);
    ContentBytes file;
    ContentWriteSndEnvironments(rng, &file);
    ASSERT_TRUE(SndEnvironmentLoadText(file.data(), file.size()));
    ASSERT_EQ(SndEnvironmentPresetCount(), 6u);
    EXPECT_TRUE(Same(*SndEnvironmentPreset(0), SND_ENV_DEFAULT));
    for (uint32_t i = 1; i < 6; ++i) {
        SndEnvironment e = *SndEnvironmentPreset(i);
        EXPECT_FALSE(Same(e, SND_ENV_DEFAULT));
        SndEnvironment clamped = e;
        SndClampEnvironment(&clamped);
        EXPECT_TRUE(Same(e, clamped)) << i;  // the writer stays inside the ranges
        EXPECT_EQ(e.reflectionsPan[2], 0.0f);
        EXPECT_EQ(e.reverbPan[0], 0.0f);
    }
    SndEnvironmentFree();
    EXPECT_EQ(SndEnvironmentPresetCount(), 0u);
}

// Malformed files: what is read, and what the clamp makes of it.
TEST(SndEnvironment, MalformedFiles) {
    struct Case {
        ContentSndEnvironmentFault fault;
        uint32_t presets;
    };
    const Case cases[] = {
        {CONTENT_SND_ENV_OUT_OF_RANGE, 2}, {CONTENT_SND_ENV_NOT_FINITE, 2}, {CONTENT_SND_ENV_BAD_NUMBERS, 2},
        // Keys before any section make a section of their own, as in any profile.
        {CONTENT_SND_ENV_SHORT_PANS, 2},   {CONTENT_SND_ENV_NO_SECTIONS, 1}, {CONTENT_SND_ENV_CUT, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ContentBytes file;
        ContentWriteSndEnvironmentMalformed(c.fault, &file);
        EXPECT_EQ(SndEnvironmentLoadText(file.data(), file.size()), c.presets > 0);
        ASSERT_EQ(SndEnvironmentPresetCount(), c.presets);
        if (c.presets < 2)
            continue;
        SndEnvironment e = *SndEnvironmentPreset(1);
        SndClampEnvironment(&e);
        for (float v : {e.decayTime, e.decayHFRatio, e.echoDepth, e.reverbPan[0], e.reverbPan[1], e.roomRolloffFactor})
            EXPECT_TRUE(std::isfinite(v));
        switch (c.fault) {
            case CONTENT_SND_ENV_OUT_OF_RANGE:
                EXPECT_EQ(e.room, 0);
                EXPECT_EQ(e.roomHF, -10000);
                EXPECT_EQ(e.decayTime, 20.1f);
                EXPECT_EQ(e.reflections, 1000);
                EXPECT_EQ(e.reflectionsPan[0], 1.0f);
                EXPECT_EQ(e.reflectionsPan[1], -1.0f);
                EXPECT_EQ(e.echoTime, 0.075f);
                EXPECT_EQ(e.reverb, -10000);
                EXPECT_EQ(e.airAbsorptionHF, -100.0f);
                break;
            case CONTENT_SND_ENV_NOT_FINITE:
                // Not a number is no value: the field's default.
                EXPECT_EQ(e.decayTime, SND_ENV_DEFAULT.decayTime);
                EXPECT_EQ(e.reverbPan[0], SND_ENV_DEFAULT.reverbPan[0]);
                break;
            case CONTENT_SND_ENV_BAD_NUMBERS:
                EXPECT_EQ(e.decayTime, SND_ENV_DEFAULT.decayTime);
                break;
            default:
                break;
        }
    }
    SndEnvironmentFree();
}

TEST(SndEnvironment, FileLoading) {
    EnvRig rig;
    LogCapture log;
    SoundLoadEnvironments(u"/nonexistent/eax.ini");
    EXPECT_TRUE(log.Has(u"Sound: Failed to load eax init file /nonexistent/eax.ini"));
    EXPECT_EQ(SndEnvironmentPresetCount(), 0u);
    const char16_t archiveName[] = {0xAF57, 0x0102, 0};  // no archive is open
    SoundLoadEnvironments(archiveName);
    EXPECT_TRUE(log.Has(u"Sound: Failed to load eax init file 0x02ac58"));
    ContentRng rng(2);
    ContentBytes file;
    ContentWriteSndEnvironments(rng, &file);
    std::u16string path = rig.Write("eax.ini", file);
    SoundLoadEnvironments(path.c_str());
    EXPECT_EQ(SndEnvironmentPresetCount(), 6u);
}

// One sound at full volume gives its preset; two of weight 1 give twice the
// preset less the minimum, clamped; a weight follows the handle's volume.
TEST(SndEnvironment, Blend) {
    EnvRig rig;
    SoundSetEax(true);
    rig.Load("[quiet]\r\nRoomEffect=-6000\r\nDecayTime=15\r\nReflections=-7000\r\nReverb=-2000\r\n[big]\r\nRoomEffect=-100\r\n");
    HSound a = rig.Choose(0);
    rig.Run(300);
    SndEnvironment one = *SndEnvironmentPreset(0);
    SndClampEnvironment(&one);
    EXPECT_TRUE(Same(rig.device.environment, one));
    uint32_t sent = rig.device.environments;
    rig.Run(300);
    EXPECT_EQ(rig.device.environments, sent);  // unchanged: not sent again

    HSound b = rig.Choose(0);
    rig.Run(300);
    const SndEnvironment& two = rig.device.environment;
    EXPECT_EQ(two.room, 2 * -6000 + 10000);
    EXPECT_EQ(two.decayTime, 20.1f);  // 2 x 15 - 0.1 saturates
    EXPECT_EQ(two.reflections, 2 * -7000 + 10000);
    EXPECT_EQ(two.reverb, 2000);  // 2 x -2000 + 10000 saturates
    EXPECT_NEAR(two.decayHFRatio, std::min(2 * 0.83f - 0.1f, 2.0f), 1e-5f);

    SoundSetHandleVolume(b, 0.5f);  // weight 10^(-602 / 2000)
    rig.Run(300);
    double w = std::pow(10.0, SoundToMillibels(0.5f) / 2000.0);
    EXPECT_EQ(rig.device.environment.room, -6000 + (int32_t)(w * 4000));

    // A preset index the file does not have leaves that sound out.
    SoundClose(a);
    SoundClose(b);
    HSound c = rig.Choose(7);
    HSound d = rig.Choose(-1);
    SndEnvironment before = rig.device.environment;
    rig.Run(300);
    EXPECT_TRUE(Same(rig.device.environment, before));
    HSound e = rig.Choose(1);
    rig.Run(300);
    EXPECT_EQ(rig.device.environment.room, -100);
    // Off: the silenced default, and blends are not sent.
    SoundSetEax(false);
    EXPECT_EQ(rig.device.environment.room, -10000);
    SoundClose(e);
    HSound f = rig.Choose(0);
    rig.Run(300);
    EXPECT_EQ(rig.device.environment.room, -10000);
    for (HSound h : {c, d, f})
        SoundClose(h);
}

namespace {

float s_hitFraction = 0.5f;
uint32_t s_tests;
bool MapThere() {
    return true;
}
bool Wall(const float[3], const float[3], uint32_t flags, float* fraction, void*) {
    EXPECT_EQ(flags, 28u);
    ++s_tests;
    *fraction = s_hitFraction;
    return true;
}

}  // namespace

// A sound 300 units behind a wall at quality 4: the occlusion level moves
// at 0.5 a second from 0 toward about -796; fields 3 and 4 carry the
// category's reverb send.
TEST(SndEnvironment, Occlusion) {
    EnvRig rig("[default]\r\nEffects=-700\r\n");
    SoundSetEax(true);
    SoundSetQuality(4);
    SndEnvironmentTestSetMap(MapThere, Wall);
    std::u16string loop = rig.Write("loop.mp3", SoundMp3(false, 500));
    const float pos[3] = {0, 300, -120};  // the ear is 120 above the listener
    HSound h = SoundPlay3d(loop.c_str(), SND_FLAG_LOOPING, pos, 0);
    rig.Frame(100);
    rig.Frame(100);
    ASSERT_NE(SndSoundOf(h)->m_buffer, nullptr);
    EXPECT_EQ(rig.device.sound.room, -700);
    EXPECT_EQ(rig.device.sound.roomHF, -700);
    int32_t previous = rig.device.sound.occlusion;
    EXPECT_LT(previous, 0);
    for (int i = 0; i < 5; ++i) {
        rig.Frame(100);
        float current = std::pow(10.0f, rig.device.sound.occlusion / 2000.0f);
        float before = std::pow(10.0f, previous / 2000.0f);
        EXPECT_NEAR(before - current, 0.05f, 0.002f);  // 0.5 a second
        previous = rig.device.sound.occlusion;
    }
    rig.Run(1500);
    float target = 0.4f - 0.2f * (90000.0f / 35942400.0f);
    EXPECT_EQ(rig.device.sound.occlusion, SoundToMillibels(target));
    EXPECT_EQ(SoundToMillibels(target), -796);
    // At most one test every 1.5 to 2 seconds.
    uint32_t tests = s_tests;
    rig.Run(1000);
    EXPECT_LE(s_tests - tests, 1u);
    // A hit far along the segment is no wall.
    s_hitFraction = 0.8f;
    rig.Run(3000);
    EXPECT_EQ(rig.device.sound.occlusion, 0);
    // The environment fader caps every occlusion level.
    SndEnvironmentFade(0.5f, 0);
    rig.Frame(100);
    EXPECT_EQ(rig.device.sound.occlusion, SoundToMillibels(0.5f));
    SndEnvironmentFade(1.0f, 0);
    // Quality 2: no tests at all.
    s_hitFraction = 0.5f;
    SoundSetQuality(2);
    tests = s_tests;
    rig.Run(3000);
    EXPECT_EQ(s_tests, tests);
    EXPECT_EQ(rig.device.sound.occlusion, 0);
    // Sends off with the environment.
    SoundSetEax(false);
    rig.Frame(100);
    EXPECT_EQ(rig.device.sound.room, -10000);
    SoundClose(h);
    SndEnvironmentTestSetMap(nullptr, nullptr);
    s_hitFraction = 0.5f;
}
