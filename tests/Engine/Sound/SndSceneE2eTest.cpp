// The scene's sounds as the game plays them, from the Kv.dat that the
// download controller filled from the loopback file peer: sound started as the
// client starts it (the category and environment init files read from the
// archive, the OpenAL device opened; here on OpenAL Soft's loopback device,
// which mixes when asked), a 3D sound at the figure's position heard by a
// listener at the scene's camera, and the scene's music played by its script.
// What the mixer renders is held against the scene's geometry (the ear that
// faces the sound) and against libmpg123's decode of the same track.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Client/Main/MainCli.h"
#include "Engine/Sound/OpenAL/OpenALDevice.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/Sound.h"
#include "support/EngineSceneSuite.h"
#include "support/LogCapture.h"
#include "support/Mp3Reference.h"
#include "support/SoundRig.h"

namespace {

// The loopback device mixes 44.1 kHz stereo; the engine ticks every 100 ms
// and the mixer renders the tick's share after it.
constexpr uint32_t RATE     = 44100;
constexpr uint32_t FRAME_MS = 100;
constexpr uint32_t FRAME_SAMPLES = RATE * FRAME_MS / 1000;

struct Stereo {
    std::vector<double> left, right;
};

std::u16string ArchiveName(uint32_t baseId) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(baseId, name);
    return name;
}

double Rms(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v)
        sum += x * x;
    return v.empty() ? 0 : std::sqrt(sum / double(v.size()));
}

// The normalised correlation of ref[from, to) with got lagged by lag.
double Correlation(const std::vector<double>& ref, const std::vector<double>& got, size_t lag, size_t from,
                   size_t to) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = from; i < to && i < ref.size() && i + lag < got.size(); ++i) {
        xy += ref[i] * got[i + lag];
        xx += ref[i] * ref[i];
        yy += got[i + lag] * got[i + lag];
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
}

class SndScene : public EngineSceneSuite {
protected:

    void SetUp() override {
        ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
        // The scene makes the archive the file layer's default, as the game's
        // own start-up does, and stands the figure on its terrain. Its
        // pictures are not looked at: the recording Direct3D 9 platform is
        // the cheapest device that loads everything.
        EngineSceneSetup setup;
        setup.backEnd = EngineSceneBackEnd::Dx9;
        m_scene       = std::make_unique<EngineScene>(*s_archive, setup);
        ASSERT_TRUE(m_scene->Ready()) << m_scene->Error();
        OpenALTestUseLoopback(true);
        m_log = std::make_unique<LogCapture>();
        m_rig = std::make_unique<SoundRig>(SoundRig::Start{MainCliStartSound});
        ASSERT_EQ(SndGetDevice(), OpenALDevice());
        const Vec3 eye = m_scene->Setup().eye;
        m_rig->listener[0] = eye.x;
        m_rig->listener[1] = eye.y;
        m_rig->listener[2] = eye.z;
    }

    void TearDown() override {
        if (m_log) {
            EXPECT_TRUE(m_log->NotSounds().empty()) << testing::PrintToString(m_log->lines);
        }
        m_rig.reset();
        m_log.reset();
        OpenALTestUseLoopback(false);
        m_scene.reset();
    }

    // ms of play: each tick of the engine, then the mixer's share of it.
    Stereo Play(uint32_t ms) {
        Stereo out;
        std::vector<int16_t> pcm(2 * FRAME_SAMPLES);
        for (uint32_t t = 0; t < ms; t += FRAME_MS) {
            m_rig->Frame(FRAME_MS);
            if (!OpenALTestRender(pcm.data(), FRAME_SAMPLES)) {
                ADD_FAILURE() << "the device is no loopback device";
                break;
            }
            for (uint32_t i = 0; i < FRAME_SAMPLES; ++i) {
                out.left.push_back(pcm[2 * i]);
                out.right.push_back(pcm[2 * i + 1]);
            }
        }
        return out;
    }

    std::unique_ptr<EngineScene> m_scene;
    std::unique_ptr<LogCapture>  m_log;  // nothing logged from the start of sound on
    std::unique_ptr<SoundRig>    m_rig;
};

// The listener at the camera, facing its heading turned about the vertical,
// hears the figure's sound from the side that faces it. Which side that is
// comes from the world's own frame (x east, y north, z down, left-handed:
// facing f with the top (0, 0, -1), the right hand is (f.y, -f.x, 0)), not
// from the device's conventions.
//
// Limit: the ear that faces the sound at least 12 dB louder than the other.
// The camera looks down on the figure from about 780 units up, so the sound
// is as much below the listener as beside it; OpenAL Soft's stereo panning
// gives 21 to 22 dB between the ears (measured), and the wrong ear is as
// much quieter: a listener frame mirrored, a half turn not taken, or a sound
// that stays where it was all come out near -21 dB.
TEST_F(SndScene, TheEarThatFacesTheFigureHearsItLouder) {
    const Vec3 eye = m_scene->Setup().eye, target = m_scene->Setup().target;
    const Vec3 figure  = m_scene->FigurePosition();
    // Across the listener from the figure, at the figure's height.
    const Vec3 mirrored = {2 * eye.x - figure.x, 2 * eye.y - figure.y, figure.z};
    const float at[3]   = {figure.x, figure.y, figure.z};
    // A figure walks: its sound moves with it. The default distance scale.
    HSound h = SoundPlay3d(ArchiveName(ENGINE_SCENE_EFFECT).c_str(), SND_FLAG_LOOPING | SND_FLAG_3D_MOVES, at, 0.0f);
    ASSERT_TRUE(h);

    struct Case {
        const char* what;
        float       turnDeg;  // the camera's heading turned about the vertical
        bool        mirror;   // the sound put on the listener's other side
    };
    // In this order: the second turn is a half turn from the first (the
    // listener's ears swap), and the mirrored sound swaps them back.
    const Case cases[] = {
        {"turned a quarter one way", 90, false},
        {"turned half round", -90, false},
        {"the sound on the other side", -90, true},
    };
    // The camera's heading, level: a half turn of it is the exact reverse.
    const float heading[2] = {target.x - eye.x, target.y - eye.y};
    const float length     = std::hypot(heading[0], heading[1]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float a    = c.turnDeg * 3.14159265f / 180;
        const float f[3] = {(heading[0] * std::cos(a) - heading[1] * std::sin(a)) / length,
                            (heading[0] * std::sin(a) + heading[1] * std::cos(a)) / length, 0};
        std::copy(f, f + 3, m_rig->facing);
        const Vec3 sound = c.mirror ? mirrored : figure;
        const float position[3] = {sound.x, sound.y, sound.z};
        ASSERT_TRUE(SoundSetPosition(h, position));
        const double side = (sound.x - eye.x) * f[1] - (sound.y - eye.y) * f[0];
        ASSERT_GT(std::fabs(side), 100.0);
        // A tick for the change to reach the mixer, then half a second heard.
        Play(FRAME_MS);
        const Stereo heard = Play(500);
        const double left = Rms(heard.left), right = Rms(heard.right);
        ASSERT_GT(left + right, 100.0) << "nothing heard";
        const double louderDb = 20 * std::log10(side > 0 ? right / left : left / right);
        EXPECT_GE(louderDb, 12.0) << "left " << left << " right " << right;
    }
    SoundStop(h, 0);
    SoundClose(h);
}

// The music script plays the scene's track from the archive to its end,
// streamed through the decode thread's ring into the device: what the mixer
// renders is libmpg123's decode of the same stored bytes.
//
// Limit: a correlation of at least 0.999 in each channel over the whole
// track (measured: 1.000000 to six places; the device scales by the music's
// volume, mixes in float and dithers to 16 bits). The track's right channel
// sweeps a fifth above its left, so channels crossed correlate near 0
// (measured: -0.0006).
TEST_F(SndScene, TheMusicIsTheReferenceDecodeOfTheTrack) {
    std::vector<uint8_t> track;
    {
        uint32_t error = 0;
        HFile    file  = FileOpen(ArchiveName(ENGINE_SCENE_MUSIC).c_str(), FILE_OPEN_READ, &error);
        ASSERT_TRUE(file) << error;
        uint32_t    bytes = 0;
        const auto* data  = static_cast<const uint8_t*>(FileLock(file, &bytes));
        ASSERT_TRUE(data);
        track.assign(data, data + bytes);
        FileUnlock(file, data);
        HandleClose(HandleRecOf(file));
    }
    const Mp3RefResult ref = Mp3RefDecode(track);
    ASSERT_TRUE(ref.ok);
    ASSERT_EQ(ref.channels, 2u);
    ASSERT_EQ(ref.sampleRate, RATE);
    Stereo expected;
    for (size_t i = 0; i + 1 < ref.pcm.size(); i += 2) {
        expected.left.push_back(ref.pcm[i]);
        expected.right.push_back(ref.pcm[i + 1]);
    }

    HSound h = SoundPlay(ArchiveName(ENGINE_SCENE_MUSIC_SCRIPT).c_str(), 0);
    ASSERT_TRUE(h);
    // The track's 3 s, then the silence the stream writes after its end up
    // to the ring's end, played out (8.5 s in all, measured).
    Stereo heard;
    for (uint32_t ms = 0; ms < 15000 && (ms < 1000 || SndMusicRecordCount()); ms += FRAME_MS) {
        Stereo slice = Play(FRAME_MS);
        heard.left.insert(heard.left.end(), slice.left.begin(), slice.left.end());
        heard.right.insert(heard.right.end(), slice.right.begin(), slice.right.end());
    }
    EXPECT_EQ(SndMusicRecordCount(), 0u) << "the music did not end";
    // Its script ends with it, at its next look.
    Play(600);
    EXPECT_FALSE(SoundIsPlaying(h));
    SoundClose(h);

    // Where the track starts: the best match of 4096 frames of it, after its
    // first granule, within the first second.
    size_t lag  = 0;
    double best = -1;
    for (size_t l = 0; l < RATE; ++l) {
        const double c = Correlation(expected.left, heard.left, l, 1152, 1152 + 4096);
        if (c > best)
            best = c, lag = l;
    }
    const size_t all = expected.left.size();
    ASSERT_GE(heard.left.size(), lag + all) << "the track was cut short";
    EXPECT_GE(Correlation(expected.left, heard.left, lag, 0, all), 0.999);
    EXPECT_GE(Correlation(expected.right, heard.right, lag, 0, all), 0.999);
    EXPECT_LT(std::fabs(Correlation(expected.right, heard.left, lag, 0, all)), 0.5);
}

}  // namespace
