// The OpenAL device rendered through OpenAL Soft's loopback device: what the
// mixer makes of our volumes, pans, distances, pitches, reverb and filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Sound/OpenAL/OpenALDevice.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndEnvironment.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/Sound.h"
#include "support/LogCapture.h"
#include "support/Mp3Reference.h"
#include "support/SoundMp3.h"
#include "support/SoundRig.h"

namespace {

constexpr uint32_t RATE = 44100;
constexpr double PI = 3.14159265358979323846;

std::vector<int16_t> Sine(double hz, uint32_t frames, double amplitude = 0.9) {
    std::vector<int16_t> pcm(frames);
    for (uint32_t i = 0; i < frames; ++i)
        pcm[i] = (int16_t)std::lround(amplitude * 32767.0 * std::sin(2.0 * PI * hz * i / RATE));
    return pcm;
}

std::vector<int16_t> Noise(uint32_t frames, uint32_t seed = 7) {
    std::vector<int16_t> pcm(frames);
    uint32_t x = seed;
    for (uint32_t i = 0; i < frames; ++i) {
        x = x * 1664525u + 1013904223u;
        pcm[i] = (int16_t)((int32_t)(x >> 16) - 32768) / 2;
    }
    return pcm;
}

struct Channels {
    std::vector<double> left, right;
};

double Rms(const std::vector<double>& v, size_t from = 0) {
    double sum = 0;
    for (size_t i = from; i < v.size(); ++i)
        sum += v[i] * v[i];
    return std::sqrt(sum / (double)(v.size() - from));
}

// The strength of one frequency (Goertzel).
double Tone(const std::vector<double>& v, double hz) {
    double w = 2.0 * PI * hz / RATE, c = 2.0 * std::cos(w), s1 = 0, s2 = 0;
    for (double x : v) {
        double s = x + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) / (double)v.size();
}

class OpenALRig {
public:
    OpenALRig() {
        OpenALTestUseLoopback(true);
        d = OpenALDevice();
        ok = d->Open();
        d->Set3dParams(1.5f, 0.3f, 40.0f, 480.0f);
        const float origin[3] = {0, 0, 0}, forward[3] = {0, 1, 0};
        d->UpdateListener(origin, forward);
    }
    ~OpenALRig() {
        for (HDevSound s : sounds)
            d->ReleaseSound(s);
        d->Shutdown();
        d->SetMaxEaxLevel(5);
        OpenALTestUseLoopback(false);
    }
    // A voice on a static mono sample.
    HDevSound Voice(const std::vector<int16_t>& pcm) {
        format = SndPcmFormat(1, RATE);
        HDevSound sample = d->CreateSound(0, format, (uint32_t)pcm.size() * 2, pcm.data());
        EXPECT_NE(sample, nullptr);
        HDevSound voice = d->DuplicateSound(sample);
        sounds.push_back(sample);
        sounds.push_back(voice);
        return voice;
    }
    Channels Render(uint32_t frames) {
        std::vector<int16_t> out(2 * (size_t)frames);
        EXPECT_TRUE(OpenALTestRender(out.data(), frames));
        Channels c;
        for (uint32_t i = 0; i < frames; ++i) {
            c.left.push_back(out[2 * i] / 32768.0);
            c.right.push_back(out[2 * i + 1] / 32768.0);
        }
        return c;
    }
    void Drop(HDevSound voice) {
        d->ReleaseSound(voice);
        sounds.erase(std::find(sounds.begin(), sounds.end(), voice));
    }
    // Plays a voice of the sample with the request and renders it.
    Channels PlayAndRender(const std::vector<int16_t>& pcm, const SoundPlayRequest& r, uint32_t frames) {
        HDevSound v = Voice(pcm);
        d->Play(r, format, v);
        Channels c = Render(frames);
        Drop(v);
        return c;
    }

    ISoundDevice* d = nullptr;
    bool ok = false;
    WAVEFORMATEX format{};
    std::vector<HDevSound> sounds;
};

SoundPlayRequest Request(uint32_t flags, int32_t volume = 0) {
    SoundPlayRequest r{};
    r.flags = flags;
    r.attenuation = volume;
    r.pitch = 1.0f;
    return r;
}

}  // namespace

TEST(OpenALDevice, OpensWithReverbAndNames) {
    OpenALRig rig;
    ASSERT_TRUE(rig.ok);
    EXPECT_EQ(rig.d->GetEaxLevel(), 5);
    // The ends of every range (a decay of 20.1 s and an air absorption of
    // -100 mB lie just outside EFX's own) reach the reverb without an error.
    LogCapture log;
    rig.d->SetEnvironment(SND_ENV_MAX);
    rig.d->SetEnvironment(SND_ENV_MIN);
    EXPECT_FALSE(log.Has(u"OpenAL: error"));
    EXPECT_STRNE(rig.d->GetDeviceName(), "Unknown Device");
    EXPECT_STRNE(rig.d->GetVendorName(), "Unknown Vendor");
    EXPECT_EQ(rig.d->Get3dChannelCount(), 28);
    rig.d->Shutdown();
    rig.d->SetMaxEaxLevel(0);  // no EFX: level 0, environments ignored
    ASSERT_TRUE(rig.d->Open());
    EXPECT_EQ(rig.d->GetEaxLevel(), 0);
    rig.d->SetEnvironment(SND_ENV_DEFAULT);
}

TEST(OpenALDevice, RefusedFormats) {
    OpenALRig rig;
    LogCapture log;
    WAVEFORMATEX f = SndPcmFormat(1, RATE, 24);
    EXPECT_EQ(rig.d->CreateSound(0, f, 300, nullptr), nullptr);
    EXPECT_TRUE(log.Has(u"COpenALDevice::CreateSound() failed (unsupported bitrate 24)"));
    f = SndPcmFormat(6, RATE);
    EXPECT_EQ(rig.d->CreateSound(0, f, 1200, nullptr), nullptr);
    EXPECT_TRUE(log.Has(u"COpenALDevice::CreateSound() failed (unsupported channel count 6)"));
    EXPECT_EQ(rig.d->GetSoundCount(), 0);
}

// 0 and -600 hundredths of a decibel: amplitudes 10^-0.3 apart.
TEST(OpenALDevice, VolumeLaw) {
    OpenALRig rig;
    ASSERT_TRUE(rig.ok);
    std::vector<int16_t> tone = Sine(441, 20000);
    double full = Rms(rig.PlayAndRender(tone, Request(0, 0), 16384).left, 2048);
    double quiet = Rms(rig.PlayAndRender(tone, Request(0, -600), 16384).left, 2048);
    EXPECT_NEAR(quiet / full, std::pow(10.0, -0.3), 0.01 * std::pow(10.0, -0.3));
    double silent = Rms(rig.PlayAndRender(tone, Request(0, -10000), 16384).left, 2048);
    EXPECT_LT(silent / full, 2e-4);
}

TEST(OpenALDevice, PanByChannelBalance) {
    OpenALRig rig;
    ASSERT_TRUE(rig.ok);
    std::vector<int16_t> tone = Sine(441, 20000);
    double balance[3];
    const float pans[3] = {-1.0f, 0.0f, 1.0f};
    for (int i = 0; i < 3; ++i) {
        SoundPlayRequest r = Request(SND_FLAG_PAN);
        r.pan = pans[i];
        Channels c = rig.PlayAndRender(tone, r, 16384);
        balance[i] = Rms(c.left, 2048) / Rms(c.right, 2048);
    }
    EXPECT_GT(balance[0], 1.5);
    EXPECT_NEAR(balance[1], 1.0, 0.01);
    EXPECT_LT(balance[2], 1 / 1.5);
    EXPECT_NEAR(balance[0] * balance[2], 1.0, 0.01);  // mirrored
}

// Inverse distance, clamped: reference 0.3 x 480, maximum 40 x 480, rolloff 1.5.
TEST(OpenALDevice, DistanceGain) {
    OpenALRig rig;
    ASSERT_TRUE(rig.ok);
    std::vector<int16_t> tone = Sine(441, 20000);
    auto at = [&](float y) {
        SoundPlayRequest r = Request(SND_FLAG_3D);
        r.position[1] = y;
        Channels c = rig.PlayAndRender(tone, r, 16384);
        return Rms(c.left, 2048) + Rms(c.right, 2048);
    };
    const double ref = 144, max = 19200;
    double g1 = at((float)ref);
    EXPECT_NEAR(at((float)(2 * ref)) / g1, 1 / 2.5, 0.02 / 2.5);
    double far = ref / (ref + 1.5 * (max - ref));
    EXPECT_NEAR(at((float)(max + 5000)) / g1, far, 0.02 * far);
    // Its own distance scale: reference 0.3 x 1000.
    SoundPlayRequest r = Request(SND_FLAG_3D | SND_FLAG_DISTANCE);
    r.distanceScale = 1000;
    r.position[1] = 600;
    Channels c = rig.PlayAndRender(tone, r, 16384);
    EXPECT_NEAR((Rms(c.left, 2048) + Rms(c.right, 2048)) / g1, 1 / 2.5, 0.02 / 2.5);
}

TEST(OpenALDevice, PitchDoublesASine) {
    OpenALRig rig;
    ASSERT_TRUE(rig.ok);
    std::vector<int16_t> tone = Sine(441, 44100);
    SoundPlayRequest r = Request(SND_FLAG_PITCH);
    r.pitch = 2.0f;
    Channels c = rig.PlayAndRender(tone, r, 16384);
    EXPECT_GT(Tone(c.left, 882), 20 * Tone(c.left, 441));
    // SetFrequency: Hz over the sample's own rate.
    HDevSound v = rig.Voice(tone);
    rig.d->Play(Request(0), rig.format, v);
    rig.d->SetFrequency(v, RATE / 2);
    Channels half = rig.Render(16384);
    EXPECT_GT(Tone(half.left, 220.5), 20 * Tone(half.left, 441));
}

// A static sample comes out as it went in, and a non-looping one ends.
TEST(OpenALDevice, StaticSampleCorrelates) {
    OpenALRig rig;
    ASSERT_TRUE(rig.ok);
    std::vector<int16_t> noise = Noise(22050);
    HDevSound v = rig.Voice(noise);
    rig.d->Play(Request(0), rig.format, v);
    EXPECT_TRUE(rig.d->IsPlaying(v));
    Channels c = rig.Render(30000);
    double best = 0;
    for (size_t lag = 0; lag < 64; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = 256; i < noise.size(); ++i) {
            double x = noise[i], y = c.left[i + lag];
            xy += x * y, xx += x * x, yy += y * y;
        }
        best = std::max(best, xy / std::sqrt(xx * yy));
    }
    EXPECT_GE(best, 0.9999);
    EXPECT_FALSE(rig.d->IsPlaying(v));
    uint32_t position = 1;
    EXPECT_TRUE(rig.d->GetPlayPosition(v, &position));
}

TEST(OpenALDevice, StreamRingPieces) {
    OpenALRig rig;
    ASSERT_TRUE(rig.ok);
    WAVEFORMATEX f = SndPcmFormat(1, RATE);
    HDevSound s = rig.d->CreateSound(SND_FLAG_STREAMING, f, 1000, nullptr);
    ASSERT_NE(s, nullptr);
    rig.sounds.push_back(s);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t b1 = 0, b2 = 0;
    ASSERT_TRUE(rig.d->LockStream(s, 900, 300, &p1, &b1, &p2, &b2));
    EXPECT_EQ(b1, 100u);
    EXPECT_EQ(b2, 200u);
    EXPECT_EQ((uint8_t*)p1 - (uint8_t*)p2, 900);
    rig.d->UnlockStream(s, p1, b1, p2, b2, 0);  // nothing queued, the lock is gone
    ASSERT_TRUE(rig.d->LockStream(s, 0, 1000, &p1, &b1, &p2, &b2));
    EXPECT_EQ(b1, 1000u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(b2, 0u);
    std::vector<int16_t> tone = Sine(441, 500);
    std::memcpy(p1, tone.data(), 1000);
    rig.d->UnlockStream(s, p1, b1, p2, b2, 1000);
    rig.d->Play(Request(SND_FLAG_STREAMING), f, s);
    // 500 frames queued, 1100 rendered: the source runs dry but the stream
    // has not ended, so it still plays and the next piece starts it again.
    rig.Render(1100);
    EXPECT_TRUE(rig.d->IsPlaying(s));
    uint32_t position = 0;
    ASSERT_TRUE(rig.d->GetPlayPosition(s, &position));
    ASSERT_TRUE(rig.d->LockStream(s, 0, 600, &p1, &b1, &p2, &b2));
    std::memcpy(p1, tone.data(), 600);
    rig.d->UnlockStream(s, p1, b1, p2, b2, 600);
    Channels c = rig.Render(200);
    EXPECT_GT(Rms(c.left), 0.1);
    // The played bytes wrap at the ring's size: 1000 + 200 frames of 600 bytes.
    ASSERT_TRUE(rig.d->GetPlayPosition(s, &position));
    EXPECT_EQ(position, (1000u + 400u) % 1000u);
    // At its end the rest plays out and the stream stops by itself.
    rig.d->StopLooping(s);
    EXPECT_TRUE(rig.d->IsPlaying(s));
    rig.Render(400);
    EXPECT_FALSE(rig.d->IsPlaying(s));
}

// An impulse in a room: the reverb's tail dies away over the preset's decay
// time (RT60 from Schroeder's backward integration), and there is no tail
// with the reverb silenced.
TEST(OpenALDevice, ReverbTailFollowsDecayTime) {
    OpenALRig rig;
    ASSERT_TRUE(rig.ok);
    // A click past the start, where a voice may still be fading in.
    std::vector<int16_t> click(1024, 0);
    click[512] = 30000;
    auto tail = [&](const SndEnvironment& env) {
        rig.d->SetEnvironment(env);
        SoundPlayRequest r = Request(SND_FLAG_3D);
        r.position[1] = 144;
        HDevSound v = rig.Voice(click);
        rig.d->Play(r, rig.format, v);
        SndSoundEnvironment se = SND_SOUND_ENV_DEFAULT;
        se.direct = -10000;  // the wet path alone
        rig.d->SetSoundEnvironment(v, se);
        Channels c = rig.Render(RATE * 4);
        rig.Drop(v);
        std::vector<double> energy(c.left.size());
        double sum = 0;
        for (size_t i = c.left.size(); i-- > 0;) {
            sum += c.left[i] * c.left[i] + c.right[i] * c.right[i];
            energy[i] = sum;
        }
        return energy;
    };
    SndEnvironment off = SND_ENV_DEFAULT;
    off.room = -10000;
    std::vector<double> dry = tail(off);
    SndEnvironment env = SND_ENV_DEFAULT;
    env.decayTime = 2.0f;
    env.room = 0;
    std::vector<double> e = tail(env);
    ASSERT_GT(e[0], 0);
    auto when = [&](double db) {
        for (size_t i = 0; i < e.size(); ++i)
            if (10 * std::log10(e[i] / e[0]) <= db)
                return (double)i / RATE;
        return 1e9;
    };
    double rt60 = 3 * (when(-25) - when(-5));
    EXPECT_NEAR(rt60, 2.0, 0.4);
    // Past the click only the output's dither is left.
    size_t after = 512 + RATE / 10;
    EXPECT_LT(dry[after], 1e-3 * e[after]);
}

// Occlusion takes the high band of the direct sound more than the low one.
TEST(OpenALDevice, OcclusionLowersTheHighBand) {
    OpenALRig rig;
    ASSERT_TRUE(rig.ok);
    std::vector<int16_t> low = Sine(200, 30000, 0.4), high = Sine(6000, 30000, 0.4), mix(30000);
    for (size_t i = 0; i < mix.size(); ++i)
        mix[i] = (int16_t)(low[i] + high[i]);
    SndEnvironment silent = SND_ENV_DEFAULT;
    silent.room = -10000;
    rig.d->SetEnvironment(silent);
    auto bands = [&](int32_t occlusion) {
        SoundPlayRequest r = Request(SND_FLAG_3D);
        r.position[1] = 144;
        HDevSound v = rig.Voice(mix);
        rig.d->Play(r, rig.format, v);
        SndSoundEnvironment se = SND_SOUND_ENV_DEFAULT;
        se.room = se.roomHF = -10000;
        se.occlusion = occlusion;
        rig.d->SetSoundEnvironment(v, se);
        OpenALTestFilters f{};
        EXPECT_TRUE(OpenALTestGetFilters(v, &f));
        Channels c = rig.Render(16384);
        std::vector<double> tail(c.left.begin() + 4096, c.left.end());
        rig.Drop(v);
        return std::make_pair(Tone(tail, 200), Tone(tail, 6000));
    };
    auto open = bands(0);
    auto shut = bands(-3000);
    double lowDrop = shut.first / open.first, highDrop = shut.second / open.second;
    EXPECT_LT(highDrop, 0.5 * lowDrop);
    // A quarter of the occlusion (its LF ratio) reaches the low band.
    EXPECT_NEAR(lowDrop, std::pow(10.0, -750 / 2000.0), 0.01);
}

// A 2D sound gets no send and no filter.
TEST(OpenALDevice, TwoDimensionalSoundsStayDry) {
    OpenALRig rig;
    LogCapture log;
    ASSERT_TRUE(rig.ok);
    HDevSound v = rig.Voice(Sine(441, 1000));
    rig.d->Play(Request(0), rig.format, v);
    rig.d->SetSoundEnvironment(v, SND_SOUND_ENV_DEFAULT);
    OpenALTestFilters f{};
    EXPECT_TRUE(OpenALTestGetFilters(v, &f));
    EXPECT_FALSE(f.sendConnected);
    // Values no device takes are dropped, not passed on.
    const float nowhere[3] = {NAN, 0, INFINITY};
    rig.d->SetPosition(v, nowhere);
    rig.d->UpdateListener(nowhere, nowhere);
    rig.Render(256);
    EXPECT_FALSE(log.Has(u"OpenAL: error"));
}

// The engine streams a long MP3 through the device: the rendered sound is the
// reference decoder's, whole to its last granule (the end is not cut off).
TEST(OpenALDevice, StreamedMp3PlaysWhole) {
    OpenALTestUseLoopback(true);
    const std::vector<uint8_t>& mp3 = SoundMp3(true, 20000);
    ASSERT_GT(mp3.size(), SND_STREAM_RULE_BYTES);
    Mp3RefResult ref = Mp3RefDecode(mp3);
    ASSERT_TRUE(ref.ok);
    ASSERT_EQ(ref.channels, 2u);
    std::vector<double> left;
    {
        SoundRig rig(nullptr, OpenALDevice());
        ASSERT_EQ(SndGetDevice(), OpenALDevice());
        std::u16string file = rig.Write("long.mp3", mp3);
        HSound h = SoundPlay(file.c_str(), 0);
        std::vector<int16_t> out(2 * 4410);
        // 20 s, and up to a ring of silence written after the end (4 s).
        for (int frame = 0; frame < 300 && (frame < 10 || SoundIsPlaying(h)); ++frame) {
            rig.Frame(100);
            ASSERT_TRUE(OpenALTestRender(out.data(), 4410));
            for (size_t i = 0; i < 4410; ++i)
                left.push_back(out[2 * i]);
        }
        EXPECT_FALSE(SoundIsPlaying(h));
        SoundClose(h);
    }
    OpenALTestUseLoopback(false);
    std::vector<double> refLeft;
    for (size_t i = 0; i < ref.pcm.size(); i += 2)
        refLeft.push_back(ref.pcm[i]);
    // Where the rendered sound starts: the best match of the reference's
    // first 8192 frames (after its first granule) within the first 200 ms.
    auto correlate = [&](size_t lag, size_t from, size_t to) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = from; i < to && i + lag < left.size(); ++i) {
            double x = refLeft[i], y = left[i + lag];
            xy += x * y, xx += x * x, yy += y * y;
        }
        return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
    };
    size_t lag = 0;
    double best = -1;
    for (size_t l = 0; l < 8820; ++l) {
        double c = correlate(l, 1152, 1152 + 8192);
        if (c > best)
            best = c, lag = l;
    }
    EXPECT_GE(correlate(lag, 0, refLeft.size()), 0.999);
    auto lastSound = [](const std::vector<double>& v) {
        size_t i = v.size();
        while (i > 0 && std::fabs(v[i - 1]) < 2)
            --i;
        return i;
    };
    double heard = (double)lastSound(left) - (double)lag;
    EXPECT_NEAR(heard, (double)lastSound(refLeft), 576.0);
}

// The system's device opened ahead on its own thread (the program starts it
// before the interface, so that the system's wait passes beside it). Run on
// OpenAL Soft's null output, which every machine has.
class OpenALAhead : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 0);
        char reason[128];
        if (!OpenALProbe(reason, sizeof(reason)))
            GTEST_SKIP() << reason;
    }
    void TearDown() override {
        OpenALDropAhead();
        SoundSetDeviceSetting(SND_DEVICE_DEFAULT);
    }
    LogCapture log;
};

// Open takes the device opened ahead and plays on it; the next open, with
// none ahead, opens its own.
TEST_F(OpenALAhead, OpenTakesTheDeviceOpenedAhead) {
    ISoundDevice* d = OpenALDevice();
    OpenALOpenAhead();
    ASSERT_TRUE(d->Open());
    EXPECT_EQ(log.Count(u"OpenAL: took the device opened ahead"), 1u);
    EXPECT_STRNE(d->GetDeviceName(), "Unknown Device");
    EXPECT_GT(d->GetEaxLevel(), 0) << "its context has the reverb's send";
    const std::vector<int16_t> pcm = Sine(440, RATE / 10);
    const WAVEFORMATEX format = SndPcmFormat(1, RATE);
    HDevSound sample = d->CreateSound(0, format, uint32_t(pcm.size() * 2), pcm.data());
    EXPECT_NE(sample, nullptr);
    if (sample)
        d->ReleaseSound(sample);
    d->Shutdown();
    ASSERT_TRUE(d->Open());
    EXPECT_EQ(log.Count(u"OpenAL: took the device opened ahead"), 1u);
    d->Shutdown();
    OpenALDropAhead();
    EXPECT_EQ(log.Count(u"OpenAL: closed the device opened ahead"), 0u) << "taken, yet dropped";
}

// A device opened ahead that no open takes is closed once, by the drop or
// by the sound's shutdown; a loopback open neither opens ahead nor takes.
TEST_F(OpenALAhead, ADeviceNoOpenTookIsClosedOnce) {
    OpenALOpenAhead();
    OpenALDropAhead();
    OpenALDropAhead();
    EXPECT_EQ(log.Count(u"OpenAL: closed the device opened ahead"), 1u);

    OpenALOpenAhead();
    SoundShutdown();
    EXPECT_EQ(log.Count(u"OpenAL: closed the device opened ahead"), 2u);

    OpenALOpenAhead();
    OpenALTestUseLoopback(true);
    ISoundDevice* d = OpenALDevice();
    ASSERT_TRUE(d->Open());
    d->Shutdown();
    OpenALTestUseLoopback(false);
    EXPECT_EQ(log.Count(u"OpenAL: took the device opened ahead"), 0u) << "a loopback open took the system's";
    EXPECT_EQ(log.Count(u"OpenAL: closed the device opened ahead"), 2u);
    OpenALDropAhead();
    EXPECT_EQ(log.Count(u"OpenAL: closed the device opened ahead"), 3u);

    OpenALTestUseLoopback(true);
    OpenALOpenAhead();
    OpenALTestUseLoopback(false);
    OpenALDropAhead();
    EXPECT_EQ(log.Count(u"OpenAL: closed the device opened ahead"), 3u) << "opened ahead for a loopback device";
}

// Only the system's device opens ahead: the settings of the other devices
// start nothing.
TEST_F(OpenALAhead, OnlyTheSystemsDeviceSettingOpensAhead) {
    const struct {
        uint32_t setting;
        bool     ahead;
    } rows[] = {{SND_DEVICE_DEFAULT, true}, {SND_DEVICE_OPENAL, true}, {SND_DEVICE_FMOD, false},
                {SND_DEVICE_DSOUND, false}, {SND_DEVICE_MUTE, false},  {SND_DEVICE_NULL, false}};
    for (const auto& row : rows) {
        log.Clear();
        SoundSetDeviceSetting(row.setting);
        SoundOpenAhead();
        SoundDropAhead();
        EXPECT_EQ(log.Count(u"OpenAL: closed the device opened ahead"), row.ahead ? 1u : 0u) << row.setting;
    }
}
