// A character's speech through OpenAL Soft's loopback device (which mixes
// when asked): the mouth layer of a model the writer gives a mouth sequence
// and its deformer group takes the driving sound's level as its phase, frame
// by frame; stopping, or the sound ending, ends the layer and lets both
// handles go.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvCharSpeech.h"
#include "Engine/Model/MdlModelRig.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Sound/OpenAL/OpenALDevice.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/Sound.h"
#include "support/SoundMp3.h"
#include "support/SoundRig.h"

namespace {

constexpr uint32_t kSpModel   = 0x7301;
constexpr uint32_t kSpRate    = 44100;  // the loopback device's mix
constexpr uint32_t kSpFrameMs = 100;
constexpr uint32_t kSpMouthTicks = 1000;  // the mouth sequence's length

void SpStartOpenAL() {
    SoundSetDeviceSetting(SND_DEVICE_OPENAL);
    SoundLoadCategories(nullptr);
    SoundInit(1);
}

class AvCharSpeechTest : public MdlModelTestBase {
protected:
    void SetUp() override {
        OpenALTestUseLoopback(true);
        m_sound = std::make_unique<SoundRig>(SoundRig::Start{SpStartOpenAL});
        ASSERT_EQ(SndGetDevice(), OpenALDevice());
    }
    void TearDown() override {
        m_sound.reset();
        OpenALTestUseLoopback(false);
    }

    // A figure with a mouth sequence whose deformers move bone 1.
    HModel MouthModel() {
        Put(kSpModel, [](ContentExpFile& f) {
            ContentExpSequence mouth;
            mouth.id    = CHAR_MOUTH_SEQUENCE;
            mouth.start = 0;
            mouth.end   = kSpMouthTicks;
            f.skeleton.sequences = {ContentExpSequence{}, mouth};
            f.skeleton.sounds.clear();
            ContentExpDeformer group;
            group.sequenceId     = CHAR_MOUTH_SEQUENCE;
            f.skeleton.deformers = {group};
        });
        return Make(kSpModel);
    }

    // The mouth layer's phase as a fraction of its sequence; -1 when it plays not.
    static float Phase(HModel model) {
        for (const DeformerEntry& e : ModelFromHandle(model)->m_anim.deformers)
            if (e.sequence->id == CHAR_MOUTH_SEQUENCE)
                return float(e.time) / float(kSpMouthTicks);
        return -1;
    }

    // One engine tick and the mixer's share of it, its energy in either ear added up.
    void Frame(double* left = nullptr, double* right = nullptr) {
        std::vector<int16_t> pcm(2 * kSpRate * kSpFrameMs / 1000);
        m_sound->Frame(kSpFrameMs);
        ASSERT_TRUE(OpenALTestRender(pcm.data(), uint32_t(pcm.size() / 2))) << "the device is no loopback device";
        for (size_t i = 0; left && i + 1 < pcm.size(); i += 2) {
            *left += double(pcm[i]) * pcm[i];
            *right += double(pcm[i + 1]) * pcm[i + 1];
        }
    }

    std::unique_ptr<SoundRig> m_sound;
};

TEST_F(AvCharSpeechTest, TheMouthFollowsTheSpeechLevelAndStoppingReleasesBothHandles) {
    HModel model = MouthModel();
    const std::u16string speech = m_sound->Write("speech.mp3", SoundMp3(false, 2000));
    const uint32_t handles = HandleAllocCount();
    CharSpeech s;
    ASSERT_TRUE(CharSpeechPlay(&s, model, speech.c_str(), CHAR_SPEECH_LIP_SYNC, true, {10, 20, 0}));
    ASSERT_TRUE(s.speech && s.lipSync);
    EXPECT_NE(s.speech, s.lipSync) << "the mouth holds a handle of its own";
    EXPECT_EQ(Phase(model), 0.0f) << "the layer starts at its beginning";
    EXPECT_FALSE(CharSpeechPlay(&s, model, speech.c_str(), CHAR_SPEECH_LIP_SYNC, true, {0, 0, 0}))
        << "a speech that still plays is not cut off";

    float highest = 0;
    for (int frame = 0; frame < 15; ++frame) {
        ASSERT_NO_FATAL_FAILURE(Frame());
        CharSpeechStep(&s, model, {10.0f + float(frame), 20, 0});
        ASSERT_TRUE(s.lipSync) << "frame " << frame;
        const float level = SoundGetLevel(s.lipSync);
        ASSERT_GE(level, 0.0f);
        ASSERT_LE(level, 1.0f);
        // The phase is kept in whole ticks of the sequence.
        EXPECT_NEAR(Phase(model), level, 1.5f / kSpMouthTicks) << "frame " << frame;
        highest = std::max(highest, level);
    }
    EXPECT_GT(highest, 0.05f) << "the sweep was heard: the mouth opened";

    CharLipSyncStop(&s, model);
    EXPECT_EQ(s.lipSync, nullptr);
    EXPECT_EQ(Phase(model), -1.0f) << "the mouth layer stopped";
    ASSERT_TRUE(s.speech);
    EXPECT_FALSE(SoundIsPlaying(s.speech)) << "the speech itself was the driving sound";
    CharSpeechStep(&s, model, {0, 0, 0});
    EXPECT_EQ(s.speech, nullptr) << "a finished speech is let go";
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_NO_FATAL_FAILURE(Frame());
    EXPECT_EQ(HandleAllocCount(), handles) << "both handles closed";
}

// The sound a script plays drives the mouth through a handle of the
// character's own: the script closing its handle ends nothing, the sound
// ending ends the layer.
TEST_F(AvCharSpeechTest, AGivenSoundDrivesTheMouthUntilItEnds) {
    HModel model = MouthModel();
    const std::u16string line = m_sound->Write("line.mp3", SoundMp3(false, 300));
    const uint32_t handles = HandleAllocCount();
    const float at[3] = {0, 0, 0};
    HSound given = SoundPlay3d(line.c_str(), SND_FLAG_LEVEL_METER, at, 0);
    ASSERT_TRUE(given);
    CharSpeech s;
    CharLipSyncStart(&s, model, given);
    SoundClose(given);
    ASSERT_TRUE(s.lipSync);
    EXPECT_TRUE(SoundIsPlaying(s.lipSync));
    EXPECT_EQ(s.speech, nullptr);
    int frames = 0;
    for (; s.lipSync && frames < 30; ++frames) {
        ASSERT_NO_FATAL_FAILURE(Frame());
        CharSpeechStep(&s, model, {0, 0, 0});
    }
    EXPECT_EQ(s.lipSync, nullptr) << "the layer ends with its sound";
    EXPECT_GE(frames, 3) << "the 300 ms sound drove the mouth while it played";
    EXPECT_EQ(Phase(model), -1.0f);
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_NO_FATAL_FAILURE(Frame());
    EXPECT_EQ(HandleAllocCount(), handles);
}

// The speech moves with its character: the ear it is louder in follows the
// character across the listener, who stands at the origin facing +y.
TEST_F(AvCharSpeechTest, TheSpeechFollowsItsCharacterFromEarToEar) {
    const std::u16string speech = m_sound->Write("aside.mp3", SoundMp3(false, 3000));
    const Vec3           one{300, 0, 0}, other{-300, 0, 0};
    CharSpeech           s;
    ASSERT_TRUE(CharSpeechPlay(&s, nullptr, speech.c_str(), 0, false, one));
    // Frames of a character standing at `at`; the first after a move is left
    // out, the mixer's block in flight being where the sound was.
    auto ears = [&](const Vec3& at) {
        double left = 0, right = 0, ignored = 0;
        for (int frame = 0; frame < 6; ++frame) {
            CharSpeechStep(&s, nullptr, at);
            if (frame == 0)
                Frame(&ignored, &ignored);
            else
                Frame(&left, &right);
        }
        return std::pair{left, right};
    };
    const auto [l1, r1] = ears(one);
    const auto [l2, r2] = ears(other);
    ASSERT_GT(l1 + r1, 0.0) << "the speech was heard";
    ASSERT_GT(l2 + r2, 0.0) << "the speech was heard after the move";
    const bool firstLeft = l1 > r1, secondLeft = l2 > r2;
    EXPECT_NE(firstLeft, secondLeft) << "the louder ear stayed: ears " << l1 << " " << r1 << ", then " << l2 << " "
                                     << r2;
    EXPECT_GT(std::max(l1, r1), 2 * std::min(l1, r1)) << "300 units aside is heard in one ear more";
    EXPECT_GT(std::max(l2, r2), 2 * std::min(l2, r2));
    SoundStop(s.speech, 0);
    CharSpeechRelease(&s, nullptr);
}

} // namespace
