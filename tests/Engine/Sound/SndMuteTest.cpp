/*
 * Checks the volume and tuning helpers and the two devices that make no sound. The null device
 * refuses what it is asked, while the mute device moves each sound's play position by the frame
 * clock. A mute sound is created, played, advanced by ticks and released. MuteDevice hands out a
 * shared device, so each test that uses it opens it first and shuts it down at the end.
 */
#include <gtest/gtest.h>

#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndTuning.h"

namespace {

const float kOrigin[3] = {0, 0, 0};
const float kFacing[3] = {0, 1, 0};

// Advances every mute sound's clock by one tick of ms milliseconds.
void Tick(ISoundDevice* device, uint32_t ms) {
    // The clock must be set first, as the device takes the tick's length from it inside
    // UpdateListener. The first argument stays 0: sounds advance by the length of the ticks, not
    // by an absolute time.
    SndSetFrameClock(0, ms);
    device->UpdateListener(kOrigin, kFacing);
}

}  // namespace

TEST(SndTuning, MillibelsOfLinearVolumes) {
    struct Case {
        float volume;
        int32_t millibels;
    };
    // Results are cut towards zero. As a float, 0.1 is slightly more than a tenth, so it lands
    // just above -2000 and becomes -1999. 0.01 is still converted, while 0.0099 drops to the
    // floor.
    const Case cases[] = {{1.0f, 0}, {0.8f, -193}, {0.5f, -602}, {0.1f, -1999}, {0.01f, -4000},
                          {0.0099f, -10000}, {0.0f, -10000}};
    for (const Case& c : cases)
        EXPECT_EQ(SoundToMillibels(c.volume), c.millibels) << c.volume;
    // The way back is not exact: 10^(-602 / 2000) is about 0.50003.
    EXPECT_NEAR(SndMillibelsToGain(-602), 0.5f, 0.001f);
    EXPECT_EQ(SndTuningRow(2).decodeChunksPerService, 8u);
    EXPECT_EQ(SndTuningRow(9).maxVoices, 92u);  // clamped to the last row
}

TEST(SndNullDevice, AnswersNothing) {
    ISoundDevice* d = NullDevice();
    EXPECT_FALSE(d->Open());
    EXPECT_STREQ(d->GetDeviceName(), "Unknown Device");
    EXPECT_STREQ(d->GetVendorName(), "Unknown Vendor");
    WAVEFORMATEX f = SndPcmFormat(2, 44100);
    EXPECT_EQ(d->CreateSound(0, f, 100, nullptr), nullptr);
    uint32_t pos = 7;
    EXPECT_FALSE(d->GetPlayPosition(nullptr, &pos));
    EXPECT_EQ(SndGetDevice(), d);  // until the engine chooses another
}

TEST(SndMuteDevice, SoundsKeepRealTimeAndEndOrWrap) {
    ISoundDevice* d = MuteDevice();
    ASSERT_TRUE(d->Open());
    WAVEFORMATEX f = SndPcmFormat(2, 44100);  // 176,400 bytes a second
    SoundPlayRequest req{};
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t bytes;
        uint32_t tickMs;
        unsigned ticks;
        bool playing;
        uint32_t position;
    };
    // A tick of 7 ms is 1234.8 bytes; three make 3704.4, where cutting each tick would give 3702.
    // Two ticks of 60 ms make 21168 bytes, past the end of 17640: a plain sound stops on byte
    // 17639, the others wrap to 3528.
    const Case cases[] = {
        {"one tick", 0, 176400, 100, 1, true, 17640},
        {"fractions add up", 0, 176400, 7, 3, true, 3704},  // 3 x 1234.8
        {"ends on its last byte", 0, 17640, 60, 2, false, 17639},
        {"loops", SND_FLAG_LOOPING, 17640, 60, 2, true, 21168 - 17640},
        {"timed loop", SND_FLAG_LOOP_TIMED, 17640, 60, 2, true, 21168 - 17640},
        {"stream", SND_FLAG_STREAMING, 17640, 60, 2, true, 21168 - 17640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HDevSound s = d->CreateSound(c.flags, f, c.bytes, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(d->IsPlaying(s));
        d->Play(req, f, s);
        for (unsigned i = 0; i < c.ticks; ++i)
            Tick(d, c.tickMs);
        uint32_t pos = 0;
        // A sound that has ended still reports its position until it is released.
        EXPECT_TRUE(d->GetPlayPosition(s, &pos));
        EXPECT_EQ(pos, c.position);
        EXPECT_EQ(d->IsPlaying(s), c.playing);
        d->ReleaseSound(s);
    }

    // A stream told to stop looping plays to its end and stops.
    HDevSound s = d->CreateSound(SND_FLAG_STREAMING, f, 17640, nullptr);
    d->Play(req, f, s);
    // This tick covers 10584 of the 17640 bytes. The next one passes the end, where the stream
    // would otherwise wrap.
    Tick(d, 60);
    d->StopLooping(s);
    Tick(d, 60);
    EXPECT_FALSE(d->IsPlaying(s));

    // A duplicate shares the record: playing either restarts both.
    HDevSound dup = d->DuplicateSound(s);
    EXPECT_EQ(dup, s);
    d->Play(req, f, dup);
    EXPECT_TRUE(d->IsPlaying(s));
    // The duplicate is the same pointer but holds a reference of its own, so two releases are
    // needed.
    d->ReleaseSound(dup);
    d->ReleaseSound(s);
    d->Shutdown();
}

TEST(SndMuteDeviceDeathTest, RefusesEmptySoundsAndGrowsTheScratchOnce) {
    ISoundDevice* d = MuteDevice();
    ASSERT_TRUE(d->Open());
    WAVEFORMATEX f = SndPcmFormat(1, 22050);
    // A sound of no bytes has no last byte to stop on and no length to wrap by.
    EXPECT_EQ(d->CreateSound(SND_FLAG_LOOPING, f, 0, nullptr), nullptr);

    HDevSound s = d->CreateSound(SND_FLAG_STREAMING, f, 8000000, nullptr);
    void* p1 = nullptr;
    // Preset to values other than null and 0, so the checks below prove that LockStream clears the
    // second part.
    void* p2 = &p1;
    uint32_t b1 = 0, b2 = 9;
    ASSERT_TRUE(d->LockStream(s, 1234, 5000000, &p1, &b1, &p2, &b2));
    EXPECT_EQ(b1, 5000000u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(b2, 0u);
    static_cast<uint8_t*>(p1)[5000000 + 4095] = 1;  // request + 4096 bytes
    void* grown = p1;
    d->UnlockStream(s, p1, b1, p2, b2, b1);
    ASSERT_TRUE(d->LockStream(s, 0, 1000, &p1, &b1, nullptr, nullptr));
    // A smaller request reuses the grown buffer instead of shrinking it.
    EXPECT_EQ(p1, grown);
    // Only the child process dies, so the lock taken above still stands and must be undone.
    EXPECT_DEATH(d->LockStream(s, 0, 10, &p1, &b1, nullptr, nullptr), "!s_bufferLocked");
    d->UnlockStream(s, p1, b1, nullptr, 0, b1);
    EXPECT_DEATH(d->UnlockStream(s, p1, b1, nullptr, 0, b1), "s_bufferLocked");
    d->ReleaseSound(s);
    d->Shutdown();
}
