/*
 * Follows music tracks from the request through the open, playing and stopping states until their
 * record is gone. A new request makes the current track fade out, or waits for its end if that
 * track is an overlay. Time moves as the rig runs frames, so the tests alternate between requests
 * and Run or RunUntil and can check a fade at an exact millisecond. A handle outlives its track
 * and is given back with SndMusicClose.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/Sound.h"
#include "content/ContentPlain.h"
#include "support/LogCapture.h"
#include "support/SoundMp3.h"
#include "support/SoundRig.h"

namespace {

// The mute device, with the volumes set on each device sound and when.
class VolumeRecorder final : public SndNullDevice {
public:
    struct Set {
        HDevSound sound;
        int32_t volume;
        uint32_t at;
    };
    // The overrides below, SetVolume excepted, pass their calls on to this device, because the
    // null base creates no sounds and no track could play on it.
    ISoundDevice* m = MuteDevice();
    std::vector<Set> sets;

    // The time has to match exactly, so a test must ask for a moment at which a frame ran and set
    // the volume.
    bool Has(HDevSound sound, int32_t volume, uint32_t at) const {
        for (const Set& s : sets)
            if (s.sound == sound && s.volume == volume && s.at == at)
                return true;
        return false;
    }

    void AddRefSound(HDevSound s) override { m->AddRefSound(s); }
    // The handle belongs to the mute device, so later calls that take it must go there too.
    HDevSound CreateSound(uint32_t flags, const WAVEFORMATEX& f, uint32_t bytes, const void* data) override {
        return m->CreateSound(flags, f, bytes, data);
    }
    void Shutdown() override { m->Shutdown(); }
    HDevSound DuplicateSound(HDevSound s) override { return m->DuplicateSound(s); }
    bool GetPlayPosition(HDevSound s, uint32_t* p) override { return m->GetPlayPosition(s, p); }
    bool Open() override { return m->Open(); }
    bool LockStream(HDevSound s, uint32_t offset, uint32_t bytes, void** p1, uint32_t* b1, void** p2,
                    uint32_t* b2) override {
        return m->LockStream(s, offset, bytes, p1, b1, p2, b2);
    }
    void Play(const SoundPlayRequest& r, const WAVEFORMATEX& f, HDevSound s) override { m->Play(r, f, s); }
    bool IsPlaying(HDevSound s) override { return m->IsPlaying(s); }
    void ReleaseSound(HDevSound s) override { m->ReleaseSound(s); }
    void StopLooping(HDevSound s) override { m->StopLooping(s); }
    // The mute device advances its sounds inside this call. If it were not passed on, tracks would
    // stand still and never reach their end.
    void UpdateListener(const float p[3], const float f[3]) override { m->UpdateListener(p, f); }
    // Recorded with the rig's clock and not passed on, so each step of a fade can be placed in
    // time.
    void SetVolume(HDevSound s, int32_t v) override { sets.push_back({s, v, SoundRig::Now()}); }
    void UnlockStream(HDevSound s, void* p1, uint32_t b1, void* p2, uint32_t b2, uint32_t w) override {
        m->UnlockStream(s, p1, b1, p2, b2, w);
    }
};

// Counts 100 ms a frame, so by default it gives up after 200 frames and a stuck track fails the
// test instead of hanging it. The state is read again after the loop, since the last frame may
// have reached it.
bool RunUntil(SoundRig& rig, HMusic h, int32_t state, uint32_t maxMs = 20000) {
    for (uint32_t t = 0; t < maxMs && SndMusicStateOf(h) != state; t += 100)
        rig.Frame();
    return SndMusicStateOf(h) == state;
}

const int32_t kBase = -193;  // type 3 at 0.8, no category volume

}  // namespace

// Three requests within a second while a track plays: it fades out over
// 1000 ms, and once it has ended only the newest request plays.
TEST(SndMusic, NewestRequestWins) {
    // Declared before the rig so that it is destroyed after it and is still there while the rig
    // shuts down.
    VolumeRecorder device;
    SoundRig rig(nullptr, &device);
    std::u16string a = rig.Write("a.mp3", SoundMp3(false, 3000));
    std::u16string other = rig.Write("b.mp3", SoundMp3(false, 3000));
    SndPlayInfo info;
    HMusic first = SndMusicPlay(a.c_str(), info);
    ASSERT_TRUE(RunUntil(rig, first, SND_MUSIC_PLAYING));
    HDevSound firstSound = SndMusicPlayingSound();
    uint32_t stopAt = SoundRig::Now();
    HMusic second = SndMusicPlay(other.c_str(), info);
    EXPECT_EQ(SndMusicStateOf(first), SND_MUSIC_STOPPING);
    // The requests come at 0, 300 and 600 ms of the 1000 ms fade, so the second and third are
    // replaced while they still wait.
    rig.Run(300);
    HMusic third = SndMusicPlay(other.c_str(), info);
    rig.Run(300);
    HMusic fourth = SndMusicPlay(a.c_str(), info);
    EXPECT_TRUE(RunUntil(rig, fourth, SND_MUSIC_PLAYING));
    EXPECT_FALSE(SndMusicIsPlaying(first));
    EXPECT_FALSE(SndMusicIsPlaying(second));
    EXPECT_FALSE(SndMusicIsPlaying(third));
    // All four handles are still open here, but only the playing track has a record.
    EXPECT_EQ(SndMusicRecordCount(), 1u);
    rig.Run(1000);
    // Fade and base volume add up in millibels: -193 - 602 = -795.
    EXPECT_TRUE(device.Has(firstSound, kBase - 602, stopAt + 500));  // half way: gain 0.5
    // The sum is not held at the floor of -10000: the fade ends on -10193.
    EXPECT_TRUE(device.Has(firstSound, -10000 + kBase, stopAt + 1000));
    SndMusicSetVolume(fourth, 0.5f);
    // No frame runs in between, so the volume must reach the device within the call itself.
    EXPECT_EQ(device.sets.back().volume, kBase - 602);
    for (HMusic h : {first, second, third, fourth})
        SndMusicClose(h);
}

// An overlay track is not faded by a newer request; the newer one starts once
// it has ended.
TEST(SndMusic, OverlayPlaysToItsEnd) {
    SoundRig rig;
    std::u16string a = rig.Write("a.mp3", SoundMp3(false, 1000));
    SndPlayInfo overlay;
    overlay.req.flags = SND_FLAG_MUSIC_OVERLAY;
    HMusic first = SndMusicPlay(a.c_str(), overlay);
    ASSERT_TRUE(RunUntil(rig, first, SND_MUSIC_PLAYING));
    HMusic next = SndMusicPlay(a.c_str(), SndPlayInfo{});
    rig.Run(500);
    // Without the overlay flag the first track would be stopping by now, as in the test above.
    EXPECT_EQ(SndMusicStateOf(first), SND_MUSIC_PLAYING);
    EXPECT_EQ(SndMusicStateOf(next), SND_MUSIC_OPEN);
    EXPECT_TRUE(RunUntil(rig, next, SND_MUSIC_PLAYING));
    EXPECT_FALSE(SndMusicIsPlaying(first));
    SndMusicClose(first);
    SndMusicClose(next);
}

TEST(SndMusic, FadeIsCappedAt3500) {
    VolumeRecorder device;
    SoundRig rig(nullptr, &device);
    std::u16string a = rig.Write("a.mp3", SoundMp3(false, 3000));
    HMusic h = SndMusicPlay(a.c_str(), SndPlayInfo{});
    ASSERT_TRUE(RunUntil(rig, h, SND_MUSIC_PLAYING));
    HDevSound sound = SndMusicPlayingSound();
    uint32_t at = SoundRig::Now();
    SndMusicFade(10000);
    // Steps of 50 ms put a frame exactly on 1750. Steps of 100 would go from 1700 to 1800, and the
    // check for half way would find nothing.
    rig.Run(3600, 50);
    EXPECT_TRUE(device.Has(sound, kBase - 602, at + 1750)) << "half of 3500 ms";
    EXPECT_FALSE(device.Has(sound, -10000 + kBase, at + 3000));
    SndMusicClose(h);
}

TEST(SndMusic, TracksThatDoNotPlay) {
    SoundRig rig;
    ContentRng rng(2);
    ContentBytes script;
    ContentWriteRiffPlain(rng, 2, &script);
    struct Case {
        std::u16string name;
        const char16_t* line;
    };
    // Only the missing file has a log line to match; a null line leaves the log unchecked.
    const Case cases[] = {
        {u"/nonexistent/m.mp3", u"Music '/nonexistent/m.mp3' failed to open ("},
        {rig.Write("script.bin", script), nullptr},
        {rig.Write("empty.mp3", {}), nullptr},
    };
    for (const Case& c : cases) {
        LogCapture log;
        HMusic h = SndMusicPlay(c.name.c_str(), SndPlayInfo{});
        // The request is accepted before the failure is known, so even a missing file counts as
        // playing until frames have run.
        EXPECT_TRUE(SndMusicIsPlaying(h));
        rig.Run(300);
        EXPECT_FALSE(SndMusicIsPlaying(h));
        EXPECT_EQ(SndMusicRecordCount(), 0u);
        if (c.line) {
            EXPECT_TRUE(log.Has(c.line));
        }
        SndMusicClose(h);
    }
}
