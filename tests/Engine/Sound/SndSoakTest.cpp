// Ten minutes of game time on the mute device: random plays, stops, fades,
// volumes, listener moves, music and re-initialisations, with the engine's
// books checked after every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/Sound.h"
#include "content/ContentPlain.h"
#include "support/SoundMp3.h"
#include "support/SoundRig.h"

namespace {

// 600,000 ms in steps of 100 ms makes 6,000 frames, the number against which the closing totals
// are to be read.
constexpr uint32_t SOAK_MS  = 10 * 60 * 1000;
constexpr uint32_t FRAME_MS = 100;

// The limits are tight, at most 16, 4 and 3 sounds, so random plays run into them. The music
// section sets a volume only.
const char kCategories[] =
    "[default]\r\nMinSounds=4\r\nMaxSounds=16\r\n"
    "[amb]\r\nMinSounds=2\r\nMaxSounds=4\r\nVolume=-300\r\n"
    "[ui]\r\nMinSounds=1\r\nMaxSounds=3\r\nSoundType=2\r\n"
    "[music]\r\nVolume=-100\r\n";

// Playing counts equal the counted sounds of each category.
void CheckCategories() {
    // Only categories with a counted sound get an entry here, so an absent one stands for zero.
    std::map<SndCategory*, int32_t> counted;
    SndSoundsForEach(
        [](SndSound* s, void* param) {
            // Sounds without the counted flag are live but take no part in a category's playing
            // count, so they are left out here too.
            if (s->m_info.req.flags & SND_FLAG_COUNTED)
                ++(*static_cast<std::map<SndCategory*, int32_t>*>(param))[s->m_category];
        },
        &counted);
    SndCategoryForEach(
        [](SndCategory* c, void* param) {
            // Also visits categories without sounds, whose playing count must then be 0. The
            // count(c) test comes first because operator[] would insert an entry.
            auto& counted = *static_cast<std::map<SndCategory*, int32_t>*>(param);
            EXPECT_EQ(c->playing, counted.count(c) ? counted[c] : 0) << c->name;
        },
        &counted);
}

}  // namespace

TEST(SndSoak, TenMinutesOfRandomUse) {
    // Taken before the rig exists and compared after it is destroyed, so handles the rig opens for
    // itself must be given back as well.
    uint32_t handlesBefore = HandleAllocCount();
    std::vector<HSound> sounds;
    std::vector<HMusic> music;
    {
        SoundRig rig(kCategories);
        ContentRng contentRng(7);
        ContentBytes script;
        ContentWriteRiffPlain(contentRng, 2, &script);
        // The order matters, as the operations below choose by index: 0 to 2 are the short clips,
        // 3 the long one, 4 the script and 5 a path with no file.
        const std::vector<std::u16string> files = {
            rig.Write("short.mp3", SoundMp3(false, 250)),   rig.Write("mid.mp3", SoundMp3(false, 1000)),
            rig.Write("stereo.mp3", SoundMp3(true, 500)),   rig.Write("long.mp3", SoundMp3(true, 20000)),
            rig.Write("script.bin", script),                 u"/nonexistent/missing.mp3",
        };
        // The fixed seed repeats the same draws on each run. The order of draws among the
        // arguments of one call is up to the compiler, so another build may play another sequence.
        std::mt19937 rng(12345);
        // Gives 0 to n - 1. n must not be 0, hence the empty checks before a list size is passed
        // in.
        auto pick = [&](uint32_t n) { return (uint32_t)(rng() % n); };
        // Gives 0 to 1 with both ends included, in steps of 0.001.
        auto unit = [&] { return (float)(rng() % 1001) / 1000.0f; };
        // Null for an empty list. The callers test the result, which also skips a null handle that
        // was stored in the list.
        auto anySound = [&]() -> HSound { return sounds.empty() ? nullptr : sounds[pick((uint32_t)sounds.size())]; };
        // The last name has no section in kCategories, so plays with an unknown category key are
        // covered too.
        const char* categories[] = {"default", "amb", "ui", "nothere"};
        bool stereo = false;
        uint32_t mostVoices = 0, mostStreams = 0, musicFrames = 0;

        for (uint32_t t = 0; t < SOAK_MS; t += FRAME_MS) {
            // Runs 0 to 3 operations a frame, 1.5 on average, so about 9,000 in all and some 560
            // for each of the 16 case values.
            for (uint32_t op = pick(4); op > 0; --op) {
                // The streamed file decodes as it plays: now and then only.
                const std::u16string& file = pick(24) ? files[pick(5) < 3 ? pick(3) : 4 + pick(2)] : files[3];
                switch (pick(16)) {
                    case 0:
                    case 1: {
                        // The low bits hold the sound type, here 0 to 4; the other flags are added
                        // on top.
                        uint32_t flags = pick(5) | (pick(2) ? SND_FLAG_LOOPING : 0) |
                                         (pick(4) == 0 ? SND_FLAG_NO_OVERLAP : 0) | (pick(4) == 0 ? SND_FLAG_IMPORTANT : 0);
                        // Only a one-shot may go without a handle. A looping sound ends with its
                        // handle, so without one nothing here but a stop of everything or a new
                        // device would end it.
                        if (!(flags & SND_FLAG_LOOPING) && pick(4) == 0)
                            SoundPlay(file.c_str(), flags | SND_FLAG_NO_HANDLE);
                        else
                            sounds.push_back(SoundPlay(file.c_str(), flags));
                        break;
                    }
                    case 2:
                    case 3: {
                        // x and y reach 30,000 either way, beyond the 19,200 at which a sound of
                        // scale 0 is refused, so both outcomes occur.
                        const float pos[3] = {(unit() - 0.5f) * 60000, (unit() - 0.5f) * 60000, 0};
                        uint32_t flags = pick(3) | (pick(2) ? SND_FLAG_LOOPING : 0) | (pick(2) ? SND_FLAG_3D_MOVES : 0);
                        sounds.push_back(SoundPlay3d(file.c_str(), flags, pos, pick(3) ? 0.0f : unit() * 3000));
                        break;
                    }
                    case 4: {
                        SndPlayInfo info;
                        info.req.flags = SND_FLAG_CATEGORY | (pick(2) ? SND_FLAG_LOOPING : SND_FLAG_LOOP_TIMED) |
                                         SND_FLAG_VOLUME_ENVELOPE | (pick(2) ? SND_FLAG_3D | SND_FLAG_3D_MOVES : 0);
                        info.req.category = SndShortKeyA(categories[pick(4)]);
                        info.req.loopTime = (int32_t)pick(3000);
                        info.req.position[0] = unit() * 30000;
                        // Key times must rise: the second lies at 0 to 4999 and the third at 5000
                        // to 9999. pick is unsigned, so the cast has to come before the minus
                        // sign.
                        info.volume.Add(0, 0);
                        info.volume.Add(-(int32_t)pick(10001), pick(5000));
                        info.volume.Add(0, 5000 + pick(5000));
                        sounds.push_back(SndPlay(file.c_str(), &info));
                        break;
                    }
                    case 5:
                        if (HSound h = anySound())
                            SoundStop(h, pick(2) ? 0 : pick(1000));
                        break;
                    case 6:
                        // The index is drawn once because the same entry is closed and then
                        // erased. Handles of sounds that have ended stay in the list until then,
                        // so the other operations meet them as well.
                        if (!sounds.empty()) {
                            uint32_t i = pick((uint32_t)sounds.size());
                            SoundClose(sounds[i]);
                            sounds.erase(sounds.begin() + i);
                        }
                        break;
                    case 7:
                        if (HSound h = anySound())
                            SoundSetHandleVolume(h, unit());
                        break;
                    case 8:
                        if (HSound h = anySound()) {
                            const float pos[3] = {(unit() - 0.5f) * 40000, 0, 0};
                            SoundSetPosition(h, pos);
                        }
                        break;
                    case 9:
                        SoundSetVolume(pick(SND_NUM_TYPES), unit());
                        break;
                    case 10:
                        SoundFadeType(pick(SND_NUM_TYPES), unit(), pick(3000));
                        break;
                    case 11:
                        rig.listener[0] = (unit() - 0.5f) * 40000;
                        rig.listener[1] = (unit() - 0.5f) * 40000;
                        break;
                    case 12: {
                        SndPlayInfo info;
                        info.req.flags = pick(3) ? 0 : SND_FLAG_MUSIC_OVERLAY;
                        // Mostly the three short clips, and the long file once in 24. The script
                        // and the missing path are not used as music.
                        music.push_back(SndMusicPlay(files[pick(24) ? pick(3) : 3].c_str(), info));
                        break;
                    }
                    case 13:
                        if (pick(2)) {
                            SndMusicFade(pick(6000));
                        } else if (!music.empty()) {
                            uint32_t i = pick((uint32_t)music.size());
                            SndMusicClose(music[i]);
                            music.erase(music.begin() + i);
                        }
                        break;
                    case 14:
                        // Rare, as it empties everything: about 560 / 40, or 14 times in the run.
                        if (pick(40) == 0)
                            SoundStopAll(pick(2) ? 100 : 500);
                        else
                            SoundSetMasterVolume(unit());
                        break;
                    case 15:
                        // About nine times in the run. The handles in the lists are kept, so later
                        // operations also use handles from before the new device.
                        if (pick(60) == 0) {
                            stereo = !stereo;
                            SoundSetForceStereo(stereo);  // a new device: sounds and samples go
                        } else if (pick(20) == 0) {
                            SoundSetQuality(pick(5));
                        } else {
                            SoundSetAppActive(pick(4) != 0);
                        }
                        break;
                }
            }
            rig.Frame(FRAME_MS);
            // The running byte total must match the sum over the samples. A mismatch ends the test
            // at once and prints the game time.
            ASSERT_EQ(SndCacheBytes(), SndCacheSampleBytes()) << t;
            ASSERT_LE(SndSoundsInVoiceQueue(), 256u);
            CheckCategories();
            mostVoices = std::max(mostVoices, SoundGetStat(0));
            mostStreams = std::max(mostStreams, SoundGetStat(1));
            musicFrames += SndMusicPlayingSound() != nullptr;
            // The category check only records failures, so the loop is left here instead of
            // repeating the same message for thousands of frames. The handles below are still
            // closed.
            if (HasFailure())
                break;
        }
        // The run did play: sounds, streams and music.
        EXPECT_GT(mostVoices, 10u);
        EXPECT_GT(mostStreams, 0u);
        EXPECT_GT(musicFrames, 100u);
        // Must happen inside the block, before the rig goes, or these handles would still count in
        // the final comparison.
        for (HSound h : sounds)
            SoundClose(h);
        for (HMusic h : music)
            SndMusicClose(h);
        // The random draws may have left either switch in any state, so both are put back.
        SoundSetForceStereo(false);
        SoundSetAppActive(true);
    }
    // The rig shut sound down: nothing of it is left.
    EXPECT_EQ(SndSoundsCount(), 0u);
    EXPECT_EQ(SndCacheSampleCount(), 0u);
    EXPECT_EQ(SndCacheBytes(), 0u);
    EXPECT_EQ(SndMusicRecordCount(), 0u);
    EXPECT_EQ(HandleAllocCount(), handlesBefore);
}
