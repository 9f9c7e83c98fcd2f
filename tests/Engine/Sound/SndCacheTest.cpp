/*
 * Plays small generated files through a SoundRig and checks which samples the cache holds, how
 * many bytes it counts and when it lets samples go. Files are read and decoded while frames run,
 * so a test steps the rig with Started or Run before it looks at a result. SndCacheFind then shows
 * the cache's entry for a name and its flags, whether or not a sound still plays. Each test makes
 * its own rig, and most end by closing their handles and comparing the cache's two byte counts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/Sound.h"
#include "content/ContentPlain.h"
#include "support/LogCapture.h"
#include "support/SoundMp3.h"
#include "support/SoundRig.h"
#include "support/StepUntil.h"

namespace {

// Changes only the letters a to z, so the path stays the same but for its case, which the cache
// must ignore.
std::u16string Upper(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    return s;
}

// Frames until the sound holds a device sound or is gone.
bool Started(SoundRig& rig, HSound h) {
    // Either outcome ends the wait, so a dropped sound does not hold it up. SndSoundOf is read
    // only once SoundIsPlaying has said yes, and the return asks again to tell the two outcomes
    // apart.
    StepUntil([&] { rig.Frame(); }, [&] { return !SoundIsPlaying(h) || SndSoundOf(h)->m_buffer; },
              "the sound started or gone");
    return SoundIsPlaying(h) && SndSoundOf(h)->m_buffer;
}

// The two counts must agree after loads, evictions, drops and streaming, so call this once the
// cache has changed.
void ExpectBytesAddUp() {
    EXPECT_EQ(SndCacheBytes(), SndCacheSampleBytes());
}

}  // namespace

TEST(SndCache, SamplesByNameAndPlayCapabilities) {
    SoundRig rig;
    std::u16string mono = rig.Write("voice.mp3", SoundMp3(false, 1000));
    const float pos[3] = {10, 0, 0};
    HSound a = SoundPlay(mono.c_str(), 0);
    EXPECT_TRUE(Started(rig, a));
    HSound b = SoundPlay(Upper(mono).c_str(), SND_FLAG_LOOPING);  // the same sample
    EXPECT_TRUE(Started(rig, b));
    // Still one sample after two sounds: neither the case of the name nor the looping flag is part
    // of what tells samples apart.
    EXPECT_EQ(SndCacheSampleCount(), 1u);
    HSound c = SoundPlay3d(mono.c_str(), 0, pos, 0);  // other 3D flags: another sample
    EXPECT_TRUE(Started(rig, c));
    EXPECT_EQ(SndCacheSampleCount(), 2u);
    EXPECT_NE(SndCacheFind(mono.c_str(), 0), SndCacheFind(mono.c_str(), SND_FLAG_3D));
    EXPECT_EQ(SndCacheFind(Upper(mono).c_str(), SND_FLAG_LOOPING), SndCacheFind(mono.c_str(), 0));
    ExpectBytesAddUp();
    for (HSound h : {a, b, c})
        SoundClose(h);
}

TEST(SndCache, NoOverlapSkipsWhileASoundExists) {
    SoundRig rig;
    std::u16string mono = rig.Write("click.mp3", SoundMp3(false, 250));
    // The low bits of the flags are the sound type, here 2; the flag bits are added to it.
    HSound first = SoundPlay(mono.c_str(), 2 | SND_FLAG_NO_OVERLAP);
    HSound skipped = SoundPlay(mono.c_str(), 2 | SND_FLAG_NO_OVERLAP);  // while the first waits for its data
    EXPECT_FALSE(SoundIsPlaying(skipped));
    EXPECT_TRUE(Started(rig, first));
    HSound skipped2 = SoundPlay(mono.c_str(), 2 | SND_FLAG_NO_OVERLAP);
    EXPECT_FALSE(SoundIsPlaying(skipped2));
    EXPECT_EQ(SndSoundsCount(), 1u);
    // 800 ms outlasts the 250 ms clip, so the first sound ends by itself and no longer blocks the
    // next one.
    rig.Run(800);
    EXPECT_FALSE(SoundIsPlaying(first));
    HSound again = SoundPlay(mono.c_str(), 2 | SND_FLAG_NO_OVERLAP);
    EXPECT_TRUE(SoundIsPlaying(again));
    for (HSound h : {first, skipped, skipped2, again})
        SoundClose(h);
}

TEST(SndCache, BudgetByMemoryAndDevice) {
    struct Case {
        uint32_t memoryMb, setting, mib;
    };
    // Pairs of sizes sit on both sides of each step: 271 and 272 MB, 399 and 400 MB. OpenAL and
    // the default device stay at 16 MiB even with 8192 MB.
    const Case cases[] = {
        {200, SND_DEVICE_MUTE, 16},  {271, SND_DEVICE_MUTE, 16},    {272, SND_DEVICE_MUTE, 32},
        {300, SND_DEVICE_MUTE, 32},  {399, SND_DEVICE_FMOD, 32},    {400, SND_DEVICE_MUTE, 64},
        {8192, SND_DEVICE_DSOUND, 64}, {8192, SND_DEVICE_OPENAL, 16}, {8192, SND_DEVICE_DEFAULT, 16},
        {300, SND_DEVICE_OPENAL, 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SndCacheBudgetFor(c.memoryMb, c.setting), c.mib << 20) << c.memoryMb << " " << c.setting;
    // The rig's third argument is the memory size in MB; 300 falls in the 32 MiB step.
    SoundRig rig(nullptr, nullptr, 300);
    EXPECT_EQ(SndCacheBudget(), 32u << 20);
}

// Over its budget the cache frees samples that no sound uses, least recently
// used first.
TEST(SndCache, EvictsLeastRecentlyUsed) {
    SoundRig rig(nullptr, nullptr, 200);  // 16 MiB
    const std::vector<uint8_t>& tenSeconds = SoundMp3(true, 10000);  // about 1.7 MB decoded
    std::vector<std::u16string> files;
    for (int i = 0; i < 10; ++i)
        files.push_back(rig.Write("s" + std::to_string(i) + ".mp3", tenSeconds));
    // Leaves the sample loaded but unused: only samples without a sound may be freed, so the
    // handle is stopped and closed before the next file needs room.
    auto playAndStop = [&](int i) {
        HSound h = SoundPlay(files[i].c_str(), 0);
        EXPECT_TRUE(Started(rig, h)) << i;
        SoundStop(h, 0);
        SoundClose(h);
        rig.Frame();
    };
    // Nine samples of about 1.7 MB make some 15.3 MB and fit in 16 MiB (16.8 MB); a tenth would
    // make about 17 MB.
    for (int i = 0; i < 9; ++i)
        playAndStop(i);
    EXPECT_EQ(SndCacheSampleCount(), 9u);
    EXPECT_LT(SndCacheBytes(), SndCacheBudget());
    playAndStop(0);  // used again: now the most recent
    playAndStop(9);
    EXPECT_EQ(SndCacheSampleCount(), 9u);
    // The order of use was 1 to 8, then 0, so file 1 made room for file 9. Without the replay,
    // file 0 would have been the oldest.
    EXPECT_EQ(SndCacheFind(files[1].c_str(), 0), nullptr);
    for (int i : {0, 2, 9})
        EXPECT_NE(SndCacheFind(files[i].c_str(), 0), nullptr) << i;
    EXPECT_LT(SndCacheBytes(), SndCacheBudget());
    ExpectBytesAddUp();
}

// A sample dropped undecoded (its type muted, or decodes at their limit) is
// read again at its next request, so that raising the volume brings it back.
TEST(SndCache, DroppedSamplesComeBack) {
    SoundRig rig;
    std::u16string mono = rig.Write("step.mp3", SoundMp3(false, 500));
    SoundSetVolume(1, 0.0f);
    HSound muted = SoundPlay(mono.c_str(), 1);
    rig.Run(300);
    EXPECT_FALSE(SoundIsPlaying(muted));
    // The entry outlives the drop and is marked as dropped, with no bytes counted for it.
    SndSample* s = SndCacheFind(mono.c_str(), 1);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->dropped);
    EXPECT_EQ(s->m_cacheBytes, 0u);
    SoundSetVolume(1, 1.0f);
    HSound back = SoundPlay(mono.c_str(), 1);
    EXPECT_TRUE(Started(rig, back));
    // Looping and music-like types are never dropped.
    SoundSetVolume(1, 0.0f);
    // Types 1 and 4 are both silent now, so the next two sounds start only because of their
    // exemption.
    SoundSetVolume(4, 0.0f);
    std::u16string other = rig.Write("other.mp3", SoundMp3(false, 500));
    HSound loop = SoundPlay(other.c_str(), 1 | SND_FLAG_LOOPING);
    HSound type4 = SoundPlay(rig.Write("four.mp3", SoundMp3(false, 500)).c_str(), 4);
    EXPECT_TRUE(Started(rig, loop));
    EXPECT_TRUE(Started(rig, type4));

    for (HSound h : {muted, back, loop, type4})
        SoundStop(h, 0);
    // Eleven new samples at once: the decode limit (10 at quality 2) drops one.
    std::vector<HSound> burst;
    // Each file has its own name and so needs its own decode; one shared name would give one
    // sample. Type 0 was not muted, which leaves the limit as the reason for a drop.
    for (int i = 0; i < 11; ++i)
        burst.push_back(SoundPlay(rig.Write("b" + std::to_string(i) + ".mp3", SoundMp3(false, 500)).c_str(), 0));
    rig.Run(300);
    int playing = 0;
    for (HSound h : burst)
        playing += SoundIsPlaying(h);
    // The clips last 500 ms and only 300 have passed, so a sound that is missing here was dropped,
    // not finished.
    EXPECT_EQ(playing, 10);
    // The eleventh file again, now that the burst's decodes are over.
    HSound last = SoundPlay(rig.temp.PathW("b10.mp3").c_str(), 0);
    EXPECT_TRUE(Started(rig, last));
    ExpectBytesAddUp();
    for (HSound h : burst)
        SoundClose(h);
    for (HSound h : {muted, back, loop, type4, last})
        SoundClose(h);
}

TEST(SndCache, FilesThatCannotPlay) {
    SoundRig rig;
    ContentRng rng(5);
    ContentBytes script, cut, noise;
    ContentWriteRiffPlain(rng, 3, &script);
    ContentWriteRiffMalformed(CONTENT_RIFF_TYPE_PLAIN, CONTENT_RIFF_SIZE_PAST_END, &cut);
    ContentWritePlain(rng, 3000, &noise);
    // Two characters that name a file in an archive instead of a path; the log shows such a name
    // as a hex number.
    const char16_t archiveName[] = {0xAF57, 0x0102, 0};
    struct Case {
        std::u16string name;
        const char16_t* line;
        bool script;
    };
    // The last column tells whether the file yields a script and so counts as available. A null
    // line means that the log is not checked.
    const Case cases[] = {
        {u"/nonexistent/x.mp3", u"Sound '/nonexistent/x.mp3' not found", false},
        {archiveName, u"Sound '0x02ac58' not found", false},
        {rig.Write("empty.mp3", {}), nullptr, false},
        {rig.Write("cut.bin", cut), nullptr, true},  // its chunks are read as far as they go
        {rig.Write("noise.mp3", noise), nullptr, false},
        {rig.Write("script.bin", script), nullptr, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        HSound h = SoundPlay(c.name.c_str(), 0);
        rig.Run(300);
        EXPECT_FALSE(SoundIsPlaying(h));
        SndSample* s = SndCacheFind(c.name.c_str(), 0);
        // A failed load leaves an entry too, even for a file that does not exist.
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->available, c.script);
        EXPECT_EQ(s->script != nullptr, c.script);
        if (c.line) {
            EXPECT_TRUE(log.Has(c.line));
        }
        SoundClose(h);
    }
    ExpectBytesAddUp();
}

// Data above 256 KiB streams: one ring buffer per voice, counted while it plays.
TEST(SndCache, LongSamplesStreamPerVoice) {
    SoundRig rig;
    const std::vector<uint8_t>& long_ = SoundMp3(true, 20000);
    // Guards the premise: 262144 bytes are 256 KiB, and a smaller file would not stream.
    ASSERT_GT(long_.size(), 262144u);
    std::u16string file = rig.Write("long.mp3", long_);
    HSound a = SoundPlay(file.c_str(), 0);
    HSound b = SoundPlay(file.c_str(), 0);
    EXPECT_TRUE(Started(rig, a));
    EXPECT_TRUE(Started(rig, b));
    EXPECT_EQ(SoundGetStat(1), 2u);
    uint32_t ring = SndSoundOf(a)->m_streamBytes;
    EXPECT_GT(ring, 0u);
    // Exactly two rings: the compressed data that both voices read adds nothing to the count.
    EXPECT_EQ(SndCacheBytes(), 2 * ring);
    ExpectBytesAddUp();
    SoundStop(a, 0);
    // Stopping without a fade gives the ring back at once, before another frame runs.
    EXPECT_EQ(SndCacheBytes(), ring);
    EXPECT_EQ(SoundGetStat(1), 1u);
    SoundStop(b, 500);
    // With a 500 ms fade the ring also leaves the count at the stop, not when the fade ends.
    EXPECT_EQ(SndCacheBytes(), 0u);
    rig.Run(700);
    SoundClose(a);
    SoundClose(b);
}
