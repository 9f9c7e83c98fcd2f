/*
 * Runs the sound engine on a test rig and checks exact voice counts, limits and attenuations. Each
 * test builds a SoundRig, with category text where it needs its own limits or volumes, writes
 * small sound files, plays them and lets game time pass with Frame or Run. That wait matters
 * because a started sound may get its buffer only some frames later. Results are read from the
 * sound behind a handle, so a test must know the sound is still alive before it looks inside. Each
 * test closes its own handles before its rig is destroyed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/Sound.h"
#include "content/ContentPlain.h"
#include "support/SoundMp3.h"
#include "support/SoundRig.h"

namespace {

// Plays with a category chosen by the caller. The key is set together with SND_FLAG_CATEGORY, and
// x is the only coordinate given.
HSound PlayIn(const std::u16string& name, const char* category, uint32_t flags, float x = 0) {
    SndPlayInfo info;
    info.req.flags = flags | SND_FLAG_CATEGORY;
    info.req.category = SndShortKeyA(category);
    info.req.position[0] = x;
    return SndPlay(name.c_str(), &info);
}

// Stricter than SoundIsPlaying: a virtual sound plays on without a voice and gives false here. So
// does a handle whose sound has ended.
bool HoldsVoice(HSound h) {
    SndSound* s = SndSoundOf(h);
    return s && !s->m_virtual && s->m_buffer;
}

// Has no null check, so the sound must be alive. Values are in hundredths of a decibel, with
// -10000 as silence.
int32_t Attenuation(HSound h) {
    return SndSoundOf(h)->m_info.req.attenuation;
}

// Equal limits keep the category at 300 whatever the load factor is, above the 255 of the voice
// queue, so the queue is what fills first.
const char kRoomy[] = "[default]\r\nMinSounds=300\r\nMaxSounds=300\r\n";

}  // namespace

// The voice queue keeps 255 sounds: a further one of the same class is
// refused, a looping one (class 6) takes the place of a class-0 sound.
TEST(SndSound, VoiceQueueLimit) {
    SoundRig rig(kRoomy);
    std::u16string mono = rig.Write("a.mp3", SoundMp3(false, 2000));
    std::vector<HSound> sounds;
    for (int i = 0; i < 255; ++i)
        sounds.push_back(SoundPlay(mono.c_str(), 0));
    rig.Run(300);
    for (HSound h : sounds)
        ASSERT_TRUE(HoldsVoice(h));
    EXPECT_EQ(SndSoundsInVoiceQueue(), 255u);

    // The 256th sound has the same class as those in the queue, so it finds none to displace.
    HSound refused = SoundPlay(mono.c_str(), 0);
    EXPECT_FALSE(SoundIsPlaying(refused));
    // No frame runs between these plays and their checks, so the place must change hands within
    // the play call.
    HSound important = SoundPlay(mono.c_str(), SND_FLAG_IMPORTANT);  // class 2 beats class 0 too
    EXPECT_TRUE(HoldsVoice(important));
    HSound looping = SoundPlay(mono.c_str(), SND_FLAG_LOOPING);
    EXPECT_TRUE(HoldsVoice(looping));
    EXPECT_EQ(SndSoundsInVoiceQueue(), 255u);
    int lost = 0;
    for (HSound h : sounds)
        lost += !SoundIsPlaying(h);
    // One sound gave way to the important play and one to the looping play; the refused play cost
    // none.
    EXPECT_EQ(lost, 2);
    for (HSound h : sounds)
        SoundClose(h);
    for (HSound h : {refused, important, looping})
        SoundClose(h);
}

TEST(SndSound, ThreeDLimitsAndStereoSamples) {
    SoundRig rig;
    std::u16string mono = rig.Write("mono.mp3", SoundMp3(false, 2000));
    std::u16string stereo = rig.Write("stereo.mp3", SoundMp3(true, 2000));
    struct Case {
        const std::u16string* file;
        float x;
        float scale;
        bool plays;
        bool threeD;
    };
    // The range is 40 times the scale, and scale 0 counts as 480. That gives 19,200 for the first
    // pair and 40 x 2000 = 80,000 for the second, each tested 100 to either side.
    const Case cases[] = {
        {&mono, 19100, 0, true, true},   {&mono, 19300, 0, false, false},  // 40 x 480
        {&mono, 79900, 2000, true, true}, {&mono, 80100, 2000, false, false},
        {&stereo, 100, 0, true, false},  // a stereo sample plays as 2D ...
        {&stereo, 50000, 0, true, false},  // ... so distance does not refuse it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        const float pos[3] = {c.x, 0, 0};
        HSound h = SoundPlay3d(c.file->c_str(), 0, pos, c.scale);
        rig.Run(300);
        EXPECT_EQ(SoundIsPlaying(h), c.plays);
        // A refused sound has nothing behind its handle to read flags from.
        if (c.plays) {
            EXPECT_EQ((SndSoundOf(h)->m_info.req.flags & SND_FLAG_3D) != 0, c.threeD);
        }
        SoundStop(h, 0);
        SoundClose(h);
    }
}

// Looping 3D sounds: the nearest of a category hold its voices, the rest wait
// virtual, and the next voice pass swaps them as they move.
TEST(SndSound, LoopingThreeDVoicesFollowDistance) {
    // With both limits at 2 the load factor cannot change how many voices there are to share.
    SoundRig rig("[amb]\r\nMinSounds=2\r\nMaxSounds=2\r\n[default]\r\n");
    std::u16string mono = rig.Write("loop.mp3", SoundMp3(false, 500));
    std::vector<HSound> sounds;
    for (int i = 0; i < 5; ++i)
        sounds.push_back(PlayIn(mono, "amb", SND_FLAG_LOOPING | SND_FLAG_3D | SND_FLAG_3D_MOVES, 100.0f * (i + 1)));
    rig.Run(400);
    // Collects indices in rising order, so the comparisons below do not depend on which sound got
    // its voice first.
    auto voiced = [&] {
        std::vector<int> v;
        for (int i = 0; i < 5; ++i)
            if (HoldsVoice(sounds[i]))
                v.push_back(i);
        return v;
    };
    EXPECT_EQ(voiced(), (std::vector<int>{0, 1}));
    for (HSound h : sounds)
        EXPECT_TRUE(SoundIsPlaying(h));  // virtual sounds live on

    // With sound 0 at 1000, the nearest two are those at 200 and 300, which are 1 and 2.
    const float away[3] = {1000, 0, 0};
    EXPECT_TRUE(SoundSetPosition(sounds[0], away));
    rig.Run(200);
    EXPECT_EQ(voiced(), (std::vector<int>{1, 2}));
    // From 1000 the distances are 0, 800, 700, 600 and 500 for sounds 0 to 4, so 0 and 4 win.
    rig.listener[0] = 1000;  // the listener walks to the far sound
    rig.Run(200);
    EXPECT_EQ(voiced(), (std::vector<int>{0, 4}));

    // Out of range altogether: virtual, no voice.
    const float gone[3] = {1e6f, 0, 0};
    // Sound 0 gives up its voice and sound 3, at 600, is next in line after sound 4.
    SoundSetPosition(sounds[0], gone);
    rig.Run(200);
    EXPECT_EQ(voiced(), (std::vector<int>{3, 4}));
    for (HSound h : sounds)
        SoundClose(h);  // a looping sound ends with its handle
    EXPECT_EQ(SndSoundsCount(), 0u);
}

// The built-in limits 4/8/12: 8 until the first tick, then by the load factor.
TEST(SndSound, CategoryLimits) {
    SoundRig rig;
    SndCategory* fallback = SndCategoryFind(SND_CATEGORY_FALLBACK);
    EXPECT_EQ(fallback->limit, 8);
    std::u16string mono = rig.Write("a.mp3", SoundMp3(false, 3000));
    HSound first = SoundPlay(mono.c_str(), 0);
    rig.Run(200);
    EXPECT_EQ(fallback->limit, 12);
    std::vector<HSound> sounds = {first};
    // Twelve more on top of the first make 13 plays for a limit of 12, so exactly one is refused.
    for (int i = 0; i < 12; ++i)
        sounds.push_back(SoundPlay(mono.c_str(), 0));
    int playing = 0;
    for (HSound h : sounds)
        playing += SoundIsPlaying(h);
    EXPECT_EQ(playing, 12);
    EXPECT_EQ(fallback->playing, 12);
    // Set by hand and applied directly, since a frame would work out the load factor anew. Factor
    // 0 selects the lowest limit.
    SndState().loadFactor = 0;
    SndCategoryUpdateLimits();
    EXPECT_EQ(fallback->limit, 4);
    // The count goes from 12 to 11, which shows that lowering the limit to 4 did not stop sounds
    // already playing.
    SoundStop(sounds[0], 0);
    EXPECT_EQ(fallback->playing, 11);
    for (HSound h : sounds)
        SoundClose(h);
}

// The load factor falls as the voice queue fills, and the limits with it.
TEST(SndSound, LoadFactorFollowsTheVoiceQueue) {
    SoundRig rig(kRoomy);
    std::u16string mono = rig.Write("a.mp3", SoundMp3(false, 2000));
    std::vector<HSound> sounds;
    // Looping, so none of them ends by itself while the factor is being measured.
    for (int i = 0; i < 44; ++i)  // as many as quality 2 has voices
        sounds.push_back(SoundPlay(mono.c_str(), SND_FLAG_LOOPING));
    rig.Frame(200);
    rig.Frame(200);
    float before = SndState().loadFactor;
    rig.Frame(200);
    // Target 0: falls by at most 0.5 a second, here 0.1 in 200 ms.
    EXPECT_NEAR(SndState().loadFactor, before - 0.1f, 1e-5f);
    for (HSound h : sounds)
        SoundClose(h);
    rig.Frame(200);
    // Read one frame after the closes, so the measured step starts with the sounds gone. At 0.03 a
    // second, 0.2 s adds 0.006; a full rise takes about 33 s, a full fall 2 s.
    before = SndState().loadFactor;
    rig.Frame(200);
    // Target 1: rises by at most 0.03 a second.
    EXPECT_NEAR(SndState().loadFactor, before + 0.006f, 1e-5f);
}

TEST(SndSound, SoloAndMute) {
    struct Case {
        const char* file;
        bool defaultPlays, uiPlays;
    };
    // A solo category silences those without solo, and mute wins over solo: in the last case
    // neither sound plays.
    const Case cases[] = {
        {"[default]\r\n[ui]\r\nMute=1\r\n", true, false},
        {"[default]\r\n[ui]\r\nSolo=1\r\n", false, true},
        {"[default]\r\nMute=1\r\n[ui]\r\nSolo=1\r\nMute=1\r\n", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The category text is given when the rig is built, so each case needs a new one.
        SoundRig rig(c.file);
        std::u16string mono = rig.Write("a.mp3", SoundMp3(false, 1000));
        HSound d = SoundPlay(mono.c_str(), 0);
        HSound ui = PlayIn(mono, "ui", 0);
        rig.Run(300);
        EXPECT_EQ(SoundIsPlaying(d), c.defaultPlays);
        EXPECT_EQ(SoundIsPlaying(ui), c.uiPlays);
        SoundClose(d);
        SoundClose(ui);
    }
}

TEST(SndSound, TypeFadesMasterVolumeAndActivation) {
    SoundRig rig("[default]\r\n[ui]\r\nVolume=-100\r\n");
    std::u16string mono = rig.Write("a.mp3", SoundMp3(false, 500));
    HSound world = SoundPlay(mono.c_str(), 1 | SND_FLAG_LOOPING);
    HSound ui = PlayIn(mono, "ui", 2 | SND_FLAG_LOOPING);
    rig.Run(300);
    // The -193 is the share of the starting type volume: it disappears below once type 1 is set to
    // 1. The ui sound adds its category's -100.
    EXPECT_EQ(Attenuation(world), -193);
    EXPECT_EQ(Attenuation(ui), -293);

    // A factor f adds 2000 * log10(f), cut toward zero: 0.75 gives -249 and 0.5 gives -602. The ui
    // sound is of type 2 and must not move.
    SoundFadeType(1, 0.5f, 1000);
    rig.Run(500);
    EXPECT_EQ(Attenuation(world), -193 - 249);  // 0.75 halfway
    rig.Run(600);
    EXPECT_EQ(Attenuation(world), -193 - 602);
    EXPECT_EQ(Attenuation(ui), -293);

    SoundSetMasterVolume(0.5f);
    rig.Frame();
    EXPECT_EQ(Attenuation(world), -193 - 1204);  // 0.5 of 0.5
    EXPECT_EQ(Attenuation(ui), -293 - 602);
    // Replaces the type volume but not the fade, so 0.5 from the fade and 0.5 from the master
    // remain: -602 - 602 = -1204. No frame is needed for it to show.
    SoundSetVolume(1, 1.0f);
    EXPECT_EQ(Attenuation(world), -1204);
    // The logarithm alone would give about -4602 here, yet the result is full silence: so small a
    // volume counts as off.
    SoundSetVolume(2, 0.005f);
    EXPECT_EQ(Attenuation(ui), -10000);

    SoundSetAppActive(false);
    EXPECT_EQ(Attenuation(world), -10000);
    SoundSetPlayInBackground(true);
    // Called again after the background setting has changed, and the inactive application is then
    // heard at its former level.
    SoundSetAppActive(false);
    EXPECT_EQ(Attenuation(world), -1204);
    SoundSetPlayInBackground(false);
    SoundClose(world);
    SoundClose(ui);
}

TEST(SndSound, VolumeEnvelope) {
    SoundRig rig;
    std::u16string mono = rig.Write("a.mp3", SoundMp3(false, 500));
    SndPlayInfo info;
    info.req.flags = SND_FLAG_LOOPING | SND_FLAG_VOLUME_ENVELOPE;
    info.volume.Add(0, 0);
    info.volume.Add(-2000, 1000);
    HSound h = SndPlay(mono.c_str(), &info);
    // Waits for the buffer because the envelope is timed from when the sound really starts; its
    // volume is still 0 at that point.
    rig.Frame();
    while (!SndSoundOf(h)->m_buffer)
        rig.Frame();
    // The pointer may be kept across frames because the sound loops and its handle stays open
    // until the end.
    SndSound* s = SndSoundOf(h);
    EXPECT_EQ(s->m_info.req.volume, 0);
    // Halfway to the key at 1000 ms gives -1000, and the type volume's -193 makes it -1193.
    rig.Run(500);
    EXPECT_EQ(s->m_info.req.volume, -1000);
    EXPECT_EQ(s->m_info.req.attenuation, -1193);
    rig.Run(600);
    EXPECT_EQ(s->m_info.req.volume, -2000);
    // Once past the last key the envelope is dropped and its final value stays.
    EXPECT_FALSE(s->m_info.req.flags & SND_FLAG_VOLUME_ENVELOPE);
    SoundClose(h);

    // Key times come from scripts: the interpolation takes 64 bits.
    SndEnvelope<int32_t> e;
    e.Add(0, 0);
    e.Add(-10000, 4000000000u);
    // Step takes elapsed time and adds it up. The product 10000 * 2,000,000,000 is far beyond 32
    // bits, while the summed time of 4,000,000,000 still fits unsigned.
    EXPECT_EQ(e.Step(2000000000u), -5000);
    EXPECT_EQ(e.Step(2000000000u), -10000);
    SndEnvelope<float> pan;
    pan.Add(-1.0f, 100);
    pan.Add(1.0f, 300);
    EXPECT_EQ(pan.Step(50), -1.0f);  // before its first key
    // 50 + 150 = 200 lies midway between the keys at 100 and 300, so the pan is midway between -1
    // and 1.
    EXPECT_FLOAT_EQ(pan.Step(150), 0.0f);
}

TEST(SndSound, FinishedSoundsEnd) {
    SoundRig rig;
    std::u16string mono = rig.Write("a.mp3", SoundMp3(false, 250));
    HSound once = SoundPlay(mono.c_str(), 0);
    SndPlayInfo info;
    // Repeats the 250 ms file until loopTime has passed: at 700 ms only the one-shot is over, at
    // 1200 ms both are.
    info.req.flags = SND_FLAG_LOOP_TIMED;
    info.req.loopTime = 800;
    HSound timed = SndPlay(mono.c_str(), &info);
    rig.Run(300);
    EXPECT_TRUE(SoundIsPlaying(once));
    EXPECT_TRUE(SoundIsPlaying(timed));
    rig.Run(400);
    EXPECT_FALSE(SoundIsPlaying(once));
    EXPECT_TRUE(SoundIsPlaying(timed));
    rig.Run(500);
    EXPECT_FALSE(SoundIsPlaying(timed));
    // Checked before the handles are closed, so an ended sound must leave its category by itself.
    EXPECT_EQ(SndCategoryFind(SND_CATEGORY_FALLBACK)->playing, 0);
    SoundClose(once);
    SoundClose(timed);
}

TEST(SndSound, StopAll) {
    SoundRig rig;
    std::u16string mono = rig.Write("a.mp3", SoundMp3(false, 500));
    std::vector<HSound> sounds;
    for (uint32_t flags : {0u, SND_FLAG_LOOPING, 2u | SND_FLAG_LOOPING})
        sounds.push_back(SoundPlay(mono.c_str(), flags));
    const float pos[3] = {100, 0, 0};
    sounds.push_back(SoundPlay3d(mono.c_str(), SND_FLAG_LOOPING, pos, 0));
    SndPlayInfo music;
    HMusic track = SndMusicPlay(mono.c_str(), music);
    rig.Run(300);
    for (HSound h : sounds)
        EXPECT_TRUE(SoundIsPlaying(h));
    SoundStopAll(100);
    for (HSound h : sounds)
        EXPECT_FALSE(SoundIsPlaying(h));
    // Sounds and music records are gone as soon as the call returns, while the fades carry on as
    // thread tasks. The playing count is therefore read only after 400 ms, well past the 100 ms
    // fade.
    EXPECT_EQ(SndSoundsCount(), 0u);
    EXPECT_EQ(SndMusicRecordCount(), 0u);
    EXPECT_FALSE(SndMusicIsPlaying(track));
    EXPECT_GE(SndThreadTaskCount(), 3u);  // the fades
    rig.Run(400);
    EXPECT_EQ(SndCategoryFind(SND_CATEGORY_FALLBACK)->playing, 0);
    for (HSound h : sounds)
        SoundClose(h);
    SndMusicClose(track);
}

// A re-initialisation keeps the categories and the script samples and drops
// every other sound and sample.
TEST(SndSound, ReinitKeepsCategoriesAndScripts) {
    SoundRig rig("[default]\r\n[ui]\r\nVolume=-100\r\n");
    std::u16string mono = rig.Write("a.mp3", SoundMp3(false, 500));
    ContentRng rng(3);
    ContentBytes script;
    ContentWriteRiffPlain(rng, 2, &script);
    std::u16string scriptFile = rig.Write("script.bin", script);
    HSound loop = PlayIn(mono, "ui", SND_FLAG_LOOPING);
    HSound scripted = SoundPlay(scriptFile.c_str(), 0);
    rig.Run(300);
    EXPECT_TRUE(SoundIsPlaying(loop));
    EXPECT_FALSE(SoundIsPlaying(scripted));  // scripts are not run yet
    // One sample for the mp3 and one for the script, which is cached although it does not play.
    EXPECT_EQ(SndCacheSampleCount(), 2u);

    SoundSetForceStereo(true);
    EXPECT_EQ(SndGetDevice(), MuteDevice());
    EXPECT_FALSE(SoundIsPlaying(loop));
    EXPECT_EQ(SndSoundsCount(), 0u);
    EXPECT_EQ(SndCacheSampleCount(), 1u);
    // Equality with the script's size shows that no bytes of the dropped mp3 sample are still
    // counted.
    EXPECT_EQ(SndCacheBytes(), script.size());
    // An assertion that ends the test, because the next line reads through the pointer.
    ASSERT_NE(SndCategoryPeek(SndShortKeyA("ui")), nullptr);
    EXPECT_EQ(SndCategoryPeek(SndShortKeyA("ui"))->volume, -100);

    // The mp3 sample was dropped, so this play has to load it again. Its -293 is the kept category
    // volume of -100 plus -193.
    HSound again = PlayIn(mono, "ui", SND_FLAG_LOOPING);
    rig.Run(300);
    EXPECT_TRUE(HoldsVoice(again));
    EXPECT_EQ(Attenuation(again), -293);
    SoundSetForceStereo(false);
    // The first two handles outlived their sounds and still have to be closed.
    for (HSound h : {loop, scripted, again})
        SoundClose(h);
}
