/*
 * Runs the sound decode tasks against a mute device that records what they ask of it, and checks
 * trimming, the choice between streaming and whole decoding, fades, stream refills and plug-in
 * streams. Most cases start no thread: the test calls SndThreadServicePass itself and moves a fake
 * clock, so each step is repeatable. A task is started, polled until it yields its result, and
 * retired once it has ended; the test then releases the sound it was given. The last case starts
 * the real decode thread and cancels streams while it runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "Base/Os/OsSync.h"
#include "Engine/Sound/Mp3/Mp3.h"
#include "Engine/Sound/SndFilter.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/SndTuning.h"
#include "Engine/Sound/Vidudidu/Vidudidu.h"
#include "content/ContentMp3.h"
#include "support/LogCapture.h"

namespace {

// The mute device, with a record of what the decode tasks asked of it.
class RecordingDevice final : public ISoundDevice {
public:
    struct Lock {
        uint32_t offset, bytes, playPosition;
    };
    ISoundDevice* m = MuteDevice();
    // Guards the records while device calls write them. The tests read them without it, which
    // holds because they run the service passes on their own thread, so no device call is under
    // way then.
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> created;  // data of static sounds
    std::vector<Lock> locks;
    std::vector<int32_t> volumes;
    int stopLooping = 0;

    void AddRefSound(HDevSound s) override { m->AddRefSound(s); }
    HDevSound CreateSound(uint32_t flags, const WAVEFORMATEX& f, uint32_t bytes, const void* data) override {
        if (data) {
            std::lock_guard<std::mutex> g(mutex);
            created.emplace_back((const uint8_t*)data, (const uint8_t*)data + bytes);
        }
        return m->CreateSound(flags, f, bytes, data);
    }
    void Shutdown() override { m->Shutdown(); }
    HDevSound DuplicateSound(HDevSound s) override { return m->DuplicateSound(s); }
    bool HasFailed() override { return false; }
    int GetSoundCount() override { return 0; }
    const char* GetDeviceName() override { return m->GetDeviceName(); }
    int GetEaxLevel() override { return 0; }
    int Get2dChannelCount() override { return 0; }
    int Get3dChannelCount() override { return 0; }
    bool GetPlayPosition(HDevSound s, uint32_t* p) override { return m->GetPlayPosition(s, p); }
    int GetSpeakerLayout() override { return 0; }
    const char* GetVendorName() override { return m->GetVendorName(); }
    bool Open() override { return m->Open(); }
    bool LockStream(HDevSound s, uint32_t offset, uint32_t bytes, void** p1, uint32_t* b1, void** p2,
                    uint32_t* b2) override {
        uint32_t play = 0;
        // Read before the call is passed on, since the record must show where playing stood when
        // the space was asked for; the stream test works out the free bytes from it.
        m->GetPlayPosition(s, &play);
        {
            std::lock_guard<std::mutex> g(mutex);
            locks.push_back({offset, bytes, play});
        }
        return m->LockStream(s, offset, bytes, p1, b1, p2, b2);
    }
    void Play(const SoundPlayRequest& r, const WAVEFORMATEX& f, HDevSound s) override { m->Play(r, f, s); }
    bool IsPlaying(HDevSound s) override { return m->IsPlaying(s); }
    void ReleaseSound(HDevSound s) override { m->ReleaseSound(s); }
    void SetMaxEaxLevel(int) override {}
    void SetMaxHardwareSounds(int) override {}
    void SetForceStereo(int) override {}
    void Set3dParams(float, float, float, float) override {}
    void ClearFailed() override {}
    void StopLooping(HDevSound s) override {
        {
            std::lock_guard<std::mutex> g(mutex);
            ++stopLooping;
        }
        m->StopLooping(s);
    }
    void Update() override {}
    void SetFrequency(HDevSound, uint32_t) override {}
    void UpdateListener(const float p[3], const float f[3]) override { m->UpdateListener(p, f); }
    void SetEnvironment(const SndEnvironment&) override {}
    void SetPan(HDevSound, float) override {}
    void SetPosition(HDevSound, const float[3]) override {}
    void SetSoundEnvironment(HDevSound, const SndSoundEnvironment&) override {}
    void SetVolume(HDevSound, int32_t v) override {
        std::lock_guard<std::mutex> g(mutex);
        volumes.push_back(v);
    }
    void UnlockStream(HDevSound s, void* p1, uint32_t b1, void* p2, uint32_t b2, uint32_t w) override {
        m->UnlockStream(s, p1, b1, p2, b2, w);
    }
};

// Milliseconds for the tasks, moved by the tests alone. The value carries over from one test to
// the next, so tests add to it and do not rely on its absolute value.
std::atomic<uint32_t> s_now{1000};
uint32_t FakeClock() {
    return s_now.load();
}

const float kThreadOrigin[3] = {0, 0, 0};
const float kThreadFacing[3] = {0, 1, 0};

class SndThreadTest : public testing::Test {
protected:
    void SetUp() override {
        Mp3Startup();
        ASSERT_TRUE(m_device.Open());
        SndSetDevice(&m_device);
        SndThreadSetClock(FakeClock);
    }
    void TearDown() override {
        // Stopping comes first so that no task still uses the fake clock or the device when they
        // are taken away.
        SndThreadStop();
        SndThreadSetClock(nullptr);
        SndSetDevice(nullptr);
        m_device.Shutdown();
    }
    // Services until the task has finished (or gives up).
    int PollAfterPasses(HDecodeTask* h, HDevSound* sound, uint32_t* bytes, WAVEFORMATEX* f) {
        for (int i = 0; i < 10000; ++i) {
            // With no decode thread running, nothing but this pass moves the task on. The bound on
            // passes turns a task that never finishes into a failed check instead of a hang.
            SndThreadServicePass();
            if (SndDecodePoll(h, sound, bytes, f))
                return 1;
        }
        return 0;
    }
    // Frame clock and fake clock step by the same amount, so that the device's playing and the
    // tasks' timing stay on one scale.
    void Tick(uint32_t ms) {
        SndSetFrameClock(0, ms);
        m_device.UpdateListener(kThreadOrigin, kThreadFacing);
        s_now += ms;
    }
    RecordingDevice m_device;
};

// Makes rate * ms / 1000 samples per channel, for example 44100 * 200 / 1000 = 8820. The product
// is 32-bit, so at 44100 Hz ms has to stay below about 97000.
std::vector<uint8_t> SmallFile(unsigned rate, Mp3ChannelMode mode, unsigned ms, uint32_t seed = 1) {
    unsigned channels = mode == Mp3ChannelMode::Mono ? 1 : 2;
    Mp3EncodeParams p;
    p.sampleRate = rate;
    p.mode = mode;
    p.kbps = rate >= 32000 ? 128 : 32;
    return Mp3Encode(Mp3MakeWave(Mp3Wave::Sweep, rate, channels, rate * ms / 1000, seed), p);
}

// Gives the untrimmed PCM that the trim cases are compared with, or an empty vector if the file
// does not open. The decoder state is static and set up anew by each Mp3Open, so two calls must
// not overlap.
std::vector<uint8_t> DecodeWhole(const std::vector<uint8_t>& file) {
    static Mp3Stream mp;
    std::vector<uint8_t> pcm;
    if (!Mp3Open(&mp, file.data(), (unsigned)file.size(), nullptr))
        return pcm;
    uint8_t buf[MP3_MAX_FRAME_PCM];
    for (;;) {
        uint8_t* p = buf;
        unsigned left = sizeof buf;
        if (Mp3Decode(&mp, &p, &left) != 1)
            break;
        pcm.insert(pcm.end(), buf, p);
    }
    return pcm;
}

}  // namespace

// Header counts are 16-bit values over both channels, two bytes each, and each end's trim is
// rounded down to whole 4-byte stereo frames. A skip of 3 is 6 bytes and becomes 4; a pad of 1 is
// 2 bytes and takes nothing. Without the rounding left and right would change places.
TEST_F(SndThreadTest, WholeDecodesTrimInWholeFrames) {
    const auto mp3 = SmallFile(44100, Mp3ChannelMode::JointStereo, 200);
    const auto pcm = DecodeWhole(mp3);
    ASSERT_GT(pcm.size(), 20000u);
    const size_t all = pcm.size();
    struct Case {
        const char* name;
        bool header;
        int32_t skip, pad;
        size_t front, size;  // expected slice; size 0: no device sound
    };
    // INT32_MIN must count as no trim, and INT32_MAX, whose byte count no longer fits a signed
    // 32-bit integer, must still mean that nothing is left. A skip of all / 2 values is exactly
    // all bytes, the smallest skip that leaves no sound.
    const Case cases[] = {
        {"no header", false, 0, 0, 0, all},
        {"skip 1152", true, 1152, 0, 2304, all - 2304},
        {"skip and pad", true, 1105, 300, 2208, all - 2208 - 600},  // 2210 bytes down to whole frames
        {"negative counts are 0", true, -7, INT32_MIN, 0, all},
        {"odd skip keeps the channels", true, 3, 1, 4, all - 4},
        {"huge skip leaves nothing", true, INT32_MAX, 0, 0, 0},
        {"trim of exactly all", true, (int32_t)(all / 2), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_device.created.clear();
        auto file = c.header ? Mp3WithAmpHeader(mp3, c.skip, c.pad) : mp3;
        HDecodeTask h = SndDecodeStart(nullptr, file.data(), (uint32_t)file.size(), 0, nullptr);
        HDevSound sound = nullptr;
        uint32_t bytes = 0;
        WAVEFORMATEX f{};
        ASSERT_EQ(PollAfterPasses(&h, &sound, &bytes, &f), 1);
        EXPECT_EQ(h, nullptr);
        if (!c.size) {
            EXPECT_EQ(sound, nullptr);
            EXPECT_TRUE(m_device.created.empty());
            continue;
        }
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(bytes, c.size);
        EXPECT_EQ(f.nChannels, 2);
        ASSERT_EQ(m_device.created.size(), 1u);
        EXPECT_TRUE(std::equal(m_device.created[0].begin(), m_device.created[0].end(), pcm.begin() + (long)c.front));
        m_device.ReleaseSound(sound);
        SndThreadRetire();
        s_now += 200;
    }
    SndThreadRetire();
    EXPECT_EQ(SndThreadTaskCount(), 0u);

    // Data that is no MP3 finishes without a sound.
    std::vector<uint8_t> junk(5000, 0x42);
    HDecodeTask h = SndDecodeStart(nullptr, junk.data(), (uint32_t)junk.size(), 0, nullptr);
    // Starts non-null, so the check after the poll proves that null was written and the variable
    // not just left alone.
    HDevSound sound = (HDevSound)1;
    uint32_t bytes = 0;
    WAVEFORMATEX f{};
    ASSERT_EQ(PollAfterPasses(&h, &sound, &bytes, &f), 1);
    EXPECT_EQ(sound, nullptr);
    EXPECT_EQ(h, nullptr);
}

TEST_F(SndThreadTest, StreamRule) {
    std::vector<uint8_t> big(SND_STREAM_RULE_BYTES + 1, 0);
    // Zeros fill the header up to the length of big, so the cases differ in their counts and flags
    // and not in their size.
    auto amp = [&](int32_t skip, int32_t pad) {
        std::vector<uint8_t> v = Mp3WithAmpHeader({}, skip, pad);
        v.resize(big.size(), 0);
        return v;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        uint32_t bytes;
        uint32_t flags;
        bool streamed;
    };
    // Above the limit a sound streams, except one that loops and has a non-zero skip or pad, which
    // is decoded whole. One of the two counts is enough, and a header with both at 0 changes
    // nothing.
    const Case cases[] = {
        {"at the limit", big, SND_STREAM_RULE_BYTES, 0, false},
        {"one byte more", big, SND_STREAM_RULE_BYTES + 1, 0, true},
        {"trimmed loop", amp(1105, 0), (uint32_t)big.size(), SND_FLAG_LOOPING, false},
        {"trimmed timed loop", amp(0, 3), (uint32_t)big.size(), SND_FLAG_LOOP_TIMED, false},
        {"trimmed, not looping", amp(1105, 0), (uint32_t)big.size(), 0, true},
        {"untrimmed loop", amp(0, 0), (uint32_t)big.size(), SND_FLAG_LOOPING, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SndDecodeStreamRule(c.data.data(), c.bytes, c.flags), c.streamed) << c.name;
}

TEST_F(SndThreadTest, FadesOutToSilence) {
    WAVEFORMATEX f = SndPcmFormat(2, 44100);
    HDevSound s = m_device.CreateSound(0, f, 100000, nullptr);
    // Volumes are hundredths of a decibel and the fade is linear in amplitude. After 500 of 1000
    // ms half the amplitude is left, 20 * log10(0.5) = -6.02 dB, so the volume is -500 - 602 =
    // -1102. At the end it is -500 - 10000 = -10500.
    SndFadeOut(s, 1000, -500);
    s_now += 500;
    // A pass returns how long the thread may sleep: 50 ms while a fade runs, OS_INFINITE when no
    // task needs the time.
    EXPECT_EQ(SndThreadServicePass(), 50u);
    s_now += 500;
    EXPECT_EQ(SndThreadServicePass(), OS_INFINITE);  // silent: the task ends
    ASSERT_EQ(m_device.volumes.size(), 2u);
    EXPECT_EQ(m_device.volumes[0], -1102);
    EXPECT_EQ(m_device.volumes[1], -10500);

    // A fade of no time is silent at once.
    SndFadeOut(s, 0, -500);
    EXPECT_EQ(SndThreadServicePass(), OS_INFINITE);
    EXPECT_EQ(m_device.volumes.back(), -10500);
    s_now += 200;
    SndThreadRetire();
    EXPECT_EQ(SndThreadTaskCount(), 0u);
    m_device.ReleaseSound(s);  // the tasks gave their references back
}

// The stream fills its whole buffer before the poll hands over the sound. After that each tick
// moves the play position and a service pass refills what has been played. When the data ends the
// task calls StopLooping once, and the device plays the rest out on its own.
TEST_F(SndThreadTest, StreamsRefillInGranulesAndPlayTheirLastBufferOut) {
    const auto mp3 = SmallFile(44100, Mp3ChannelMode::JointStereo, 1500);
    SndLevelMeter* meter = SndLevelMeterCreate(0);
    HDecodeTask h = SndDecodeStart(nullptr, mp3.data(), (uint32_t)mp3.size(), SND_FLAG_STREAMING, meter);
    HDevSound sound = nullptr;
    uint32_t buffer = 0;
    WAVEFORMATEX f{};
    ASSERT_EQ(PollAfterPasses(&h, &sound, &buffer, &f), 1);
    ASSERT_NE(sound, nullptr);
    EXPECT_NE(h, nullptr);  // the stream goes on with its handle
    // One MP3 frame of 1152 samples, in 2 channels of 2 bytes: 1152 * 4 = 4608.
    const uint32_t granule = 4608;
    EXPECT_EQ(buffer, SND_STREAM_GRANULES * granule);
    EXPECT_TRUE(meter->m_hasData.load());
    SoundPlayRequest req{};
    m_device.Play(req, f, sound);

    uint32_t writePos = 0;
    size_t seen = 1;  // the first lock filled the whole buffer
    int ticks = 0;
    while (m_device.stopLooping == 0 && ticks < 200) {
        Tick(100);
        ++ticks;
        SndThreadServicePass();
        for (; seen < m_device.locks.size(); ++seen) {
            const auto& l = m_device.locks[seen];
            // Free bytes from the write position round to the play position. Adding buffer first
            // keeps the unsigned difference from wrapping: play at 4608 and write at 9216 give
            // buffer - 4608. Equal positions give 0, so a writer that ran right up to the play
            // position would make full and empty look alike; the gap checked below prevents that.
            uint32_t free = (l.playPosition + buffer - writePos) % buffer;
            EXPECT_EQ(l.offset, writePos);
            EXPECT_EQ(l.bytes % granule, 0u);
            EXPECT_GT(l.bytes, 0u);
            EXPECT_LE(l.bytes + SND_STREAM_GAP, free);
            writePos = (writePos + l.bytes) % buffer;
        }
    }
    ASSERT_EQ(m_device.stopLooping, 1);
    // The data ended long ago; the last buffer still plays to its end.
    EXPECT_TRUE(m_device.IsPlaying(sound));
    // Ticks alone, without a service pass: playing out must not depend on the task.
    for (int i = 0; i < 60 && m_device.IsPlaying(sound); ++i)
        Tick(100);
    EXPECT_FALSE(m_device.IsPlaying(sound));
    uint32_t pos = 0;
    m_device.GetPlayPosition(sound, &pos);
    EXPECT_EQ(pos, buffer - 1);

    // The ended task goes once its handle is closed.
    HandleClose(HandleRecOf(h));
    s_now += 200;
    SndThreadRetire();
    EXPECT_EQ(SndThreadTaskCount(), 0u);
    m_device.ReleaseSound(sound);
    SndLevelMeterRelease(meter);
}

namespace {

struct PluginFake {
    static inline uint32_t rate = 22050;
    static inline uint16_t channels = 2, bits = 16, align = 4;
    static inline uint32_t left = 0;  // bytes until reads return 0
    static inline uint32_t reads = 0;
    static int Initialize() { return 1; }
    static void Nothing() {}
    static int Start(const int32_t*) { return 1; }
    static int GetFormat(uint8_t bytes[WAVE_FORMAT_BYTES]) {
        WAVEFORMATEX f = SndPcmFormat(channels, rate, bits);
        // Taken from align and not worked out from channels and bits, so a case can hand over a
        // format that contradicts itself, such as a block align of 0.
        f.nBlockAlign = align;
        f.nAvgBytesPerSec = rate * align;
        SndFormatWrite(f, bytes);
        return 1;
    }
    static uint32_t GetData(void* dest, uint32_t bytes) {
        ++reads;
        // 777 is no multiple of a 4-byte frame, so the reader has to gather several calls and cut
        // its writes at frame ends itself.
        uint32_t n = std::min({bytes, left, 777u});  // short reads
        memset(dest, 0x22, n);
        left -= n;
        return n;
    }
    static int GetVolume(uint32_t) { return 0; }
};

}  // namespace

TEST_F(SndThreadTest, PluginStreams) {
    SndPluginEntryPoints table = {PluginFake::Initialize, PluginFake::Nothing, PluginFake::Nothing,
                                  PluginFake::Start,      PluginFake::Nothing, PluginFake::GetFormat,
                                  PluginFake::GetData,    PluginFake::GetVolume};
    struct Case {
        const char* name;
        uint32_t rate;
        uint16_t channels, bits, align;
        uint32_t data;
        uint32_t buffer;  // 0: refused
    };
    // The buffer holds 4 s whatever the amount of data: 22050 * 4 * 4 = 352800 and 8000 * 1 * 4 =
    // 32000 bytes.
    const Case cases[] = {
        {"4 s of 22.05 kHz stereo", 22050, 2, 16, 4, 100000, 352800},
        {"8-bit mono", 8000, 1, 8, 1, 5000, 32000},
        {"nothing to read", 22050, 2, 16, 4, 0, 352800},
        {"24 bits", 22050, 2, 24, 6, 1000, 0},
        {"block align 0", 22050, 2, 16, 0, 1000, 0},
        {"too fast", 384000, 2, 16, 4, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        PluginFake::rate = c.rate;
        PluginFake::channels = c.channels;
        PluginFake::bits = c.bits;
        PluginFake::align = c.align;
        PluginFake::left = c.data;
        PluginFake::reads = 0;
        m_device.locks.clear();
        m_device.stopLooping = 0;
        ASSERT_TRUE(SndPluginBind(table));
        const int32_t params[SND_MUSIC_PARAMS] = {};
        uint32_t id = SndPluginStart(params);
        HDecodeTask h = SndPluginStreamStart(id);
        HDevSound sound = nullptr;
        uint32_t buffer = 0;
        WAVEFORMATEX f{};
        ASSERT_EQ(PollAfterPasses(&h, &sound, &buffer, &f), 1);
        if (!c.buffer) {
            EXPECT_EQ(sound, nullptr);
            EXPECT_TRUE(log.Has(u"refused its format"));
            SndPluginUnload();
            continue;
        }
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(buffer, c.buffer);
        // 100000 bytes at up to 777 a call need 129 calls, one more than 100000 / 777 = 128. With
        // no data the quotient is 0, and the one read that returns 0 is enough.
        EXPECT_GT(PluginFake::reads, c.data / 777);  // many short reads
        SoundPlayRequest req{};
        m_device.Play(req, f, sound);
        for (int i = 0; i < 200 && m_device.stopLooping == 0; ++i) {
            Tick(100);
            SndThreadServicePass();
        }
        EXPECT_EQ(m_device.stopLooping, 1);  // a read of 0 ends the stream
        // Index 0 is the first fill of the buffer. The case with block align 0 was refused above,
        // so the remainder is defined here.
        for (size_t i = 1; i < m_device.locks.size(); ++i)
            EXPECT_EQ(m_device.locks[i].bytes % c.align, 0u);
        HandleClose(HandleRecOf(h));
        s_now += 200;
        SndThreadRetire();
        EXPECT_EQ(SoundGetPluginState(), SND_PLUGIN_LOADED);  // the task stopped the stream
        m_device.ReleaseSound(sound);
        SndPluginUnload();
    }
}

// The decode thread itself, with the interactive side cancelling at random.
TEST(SndDecodeThread, WholeDecodesAndStreamsWithRandomCancels) {
    Mp3Startup();
    ISoundDevice* device = MuteDevice();
    ASSERT_TRUE(device->Open());
    SndSetDevice(device);
    // Tasks are given pointers into these files, so the vectors are complete before the thread
    // starts and stay until it has been stopped.
    std::vector<std::vector<uint8_t>> files;
    for (uint32_t i = 0; i < 5; ++i)
        files.push_back(SmallFile(i % 2 ? 22050 : 44100, i % 3 ? Mp3ChannelMode::Mono : Mp3ChannelMode::Stereo,
                                  100, i + 1));
    const auto streamFile = SmallFile(44100, Mp3ChannelMode::JointStereo, 300);

    ASSERT_EQ(SndThreadStart(), 1);
    std::mt19937 rng(5);
    std::vector<HDecodeTask> whole, streams;
    for (int i = 0; i < 50; ++i) {
        const auto& f = files[i % files.size()];
        SndLevelMeter* meter = i % 4 == 0 ? SndLevelMeterCreate(0) : nullptr;
        whole.push_back(SndDecodeStart(nullptr, f.data(), (uint32_t)f.size(), 0, meter));
        // The test's reference goes at once, so a task that is still decoding relies on its own.
        if (meter)
            SndLevelMeterRelease(meter);
    }
    std::atomic<int> callbacks{0};
    for (int i = 0; i < 8; ++i)
        streams.push_back(SndDecodeStart(nullptr, streamFile.data(), (uint32_t)streamFile.size(),
                                         SND_FLAG_STREAMING | (i % 2 ? SND_FLAG_LOOPING : 0), nullptr));
    std::vector<HDevSound> sounds;
    int finished = 0;
    SoundPlayRequest req{};
    // A stream leaves the list only by being cancelled, with a chance of 1 in 50 each round, so
    // looping streams do not keep the test going. The 4000 rounds sleep for at least 4 s in all
    // before it gives up.
    for (int round = 0; round < 4000 && (finished < 50 || !streams.empty()); ++round) {
        for (auto& h : whole) {
            // A delivered decode has a null handle, and skipping it makes each one count once,
            // which the final 50 relies on.
            if (!h)
                continue;
            HDevSound s = nullptr;
            uint32_t bytes = 0;
            WAVEFORMATEX f{};
            if (SndDecodePoll(&h, &s, &bytes, &f)) {
                ++finished;
                EXPECT_NE(s, nullptr);
                if (s)
                    sounds.push_back(s);
            }
        }
        for (size_t i = 0; i < streams.size(); ++i) {
            HDevSound s = nullptr;
            uint32_t bytes = 0;
            WAVEFORMATEX f{};
            if (streams[i] && SndDecodePoll(&streams[i], &s, &bytes, &f) && s) {
                device->Play(req, f, s);
                sounds.push_back(s);
            }
            // Cancel now and then: by closing the handle, or by asking for a callback.
            if (streams[i] && rng() % 50 == 0) {
                if (rng() % 2)
                    SndDecodeSetCallback(streams[i], [](void* p) { ++*(std::atomic<int>*)p; }, &callbacks);
                else
                    HandleClose(HandleRecOf(streams[i]));
                // Either way of cancelling gives the handle up, so it is dropped and not used
                // again. The erase moves the later streams down, hence the scan stops and resumes
                // next round.
                streams.erase(streams.begin() + (long)i);
                break;
            }
        }
        // 20 ms of frame time for about 1 ms of sleep lets the streams play and refill much faster
        // than real time.
        SndSetFrameClock(0, 20);
        device->UpdateListener(kThreadOrigin, kThreadFacing);
        SndThreadRetire();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(finished, 50);
    EXPECT_TRUE(streams.empty());
    // Stopping must also clear cancelled tasks that no retire has collected yet. It comes before
    // the sounds are released and before the file data goes out of scope.
    SndThreadStop();
    EXPECT_EQ(SndThreadTaskCount(), 0u);
    for (HDevSound s : sounds)
        device->ReleaseSound(s);
    device->Shutdown();
    SndSetDevice(nullptr);
}
