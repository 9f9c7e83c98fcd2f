// The map's ambient sound: the Sound chunk's reader on good and malformed
// chunks, and what the listener hears through OpenAL Soft's loopback mixer.
// Every source plays a tone of its own pitch, so each source's share of the
// mix is read back from the rendered samples at its frequency.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Sound/MapSound.h"
#include "Engine/Sound/OpenAL/OpenALDevice.h"
#include "Engine/Sound/Sound.h"
#include "content/ContentMapSound.h"
#include "content/ContentMp3.h"
#include "support/LogCapture.h"
#include "support/SoundRig.h"

namespace {

constexpr uint32_t RATE          = 44100;
constexpr uint32_t FRAME_MS      = 100;
constexpr uint32_t FRAME_SAMPLES = RATE * FRAME_MS / 1000;

// ---- The chunk, from the content set's writer ------------------------------------

using Entry = ContentMapSoundSource;

struct Chunk {
    uint16_t           default0 = MAP_SOUND_NO_NAME, default1 = MAP_SOUND_NO_NAME;
    std::vector<Entry> entries;
};

std::vector<uint8_t> Write(const Chunk& c, const std::vector<uint8_t>& order = {0, 1, 255}) {
    ContentMapSound sound;
    sound.default0 = c.default0;
    sound.default1 = c.default1;
    sound.sources  = c.entries;
    ContentBytes out;
    ContentMapSoundWrite(sound, &out, order);
    return out;
}

// NUL-terminated names ended by an empty one.
std::u16string NameList(const std::vector<std::u16string>& names) {
    std::u16string list;
    for (const std::u16string& n : names)
        list += n + u'\0';
    list += u'\0';
    return list;
}

MapSound* Load(const std::vector<uint8_t>& bytes, const std::u16string& names) {
    return MapSoundLoad(uint32_t(bytes.size()), bytes.data(), names.data(), uint32_t(names.size()));
}

TEST(MapSoundChunk, MalformedChunksFailAndBadEntriesAreSkipped) {
    const std::u16string names = NameList({u"a.mp3", u"b.mp3"});
    Chunk                good;
    good.default0 = 0;
    good.entries  = {{0, 1, 10, 20, 100, 200, 150},
                     {1, MAP_SOUND_NO_NAME, -10, 0, 100, 200, 50},  // middle below inner: ignored
                     {0, 0, 0, 0, 0, 10, 5},                        // inner 0: ignored
                     {0, 0, 0, 0, 80, 80, 80}};                     // equal radii: kept
    const uint32_t before = MapSoundInternedCount();
    MapSound*      s      = Load(Write(good), names);
    ASSERT_TRUE(s);
    EXPECT_EQ(MapSoundSourceCount(s), 2u);
    EXPECT_EQ(MapSoundInternedCount(), before + 2) << "one copy per name";
    MapSoundDestroy(s);
    EXPECT_EQ(MapSoundInternedCount(), before);

    std::vector<uint8_t> bytes = Write(good);
    const struct {
        const char*          what;
        std::vector<uint8_t> bytes;
    } bad[] = {
        {"empty", {}},
        {"magic", [&] { auto b = bytes; b[0] = 'x'; return b; }()},
        {"version 3", [&] { auto b = bytes; b[4] = 3; return b; }()},
        {"records 1 before 0", Write(good, {1, 0, 255})},
        {"no end", Write(good, {0, 1})},
        {"no defaults", Write(good, {1, 255})},
        {"cut in an entry", std::vector<uint8_t>(bytes.begin(), bytes.end() - 10)},
        {"default name index 2 of 2", [&] { Chunk c = good; c.default1 = 2; return Write(c); }()},
        {"entry name index 7", [&] { Chunk c = good; c.entries[0].name1 = 7; return Write(c); }()},
        {"count beyond the data", [&] { auto b = bytes; b[14] = 0xFF; return b; }()},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Load(c.bytes, names), nullptr);
        EXPECT_EQ(MapSoundInternedCount(), before) << "nothing kept";
    }
    EXPECT_EQ(MapSoundLoad(0, nullptr, nullptr, 0), nullptr);
}

// ---- What is heard --------------------------------------------------------------------

// The amplitude of one frequency in the samples.
double Tone(const std::vector<double>& x, double hz) {
    double re = 0, im = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        const double a = 2 * M_PI * hz * double(n) / RATE;
        re += x[n] * std::cos(a);
        im -= x[n] * std::sin(a);
    }
    return 2 * std::hypot(re, im) / double(x.size());
}

class MapSoundHeard : public testing::Test {
protected:
    void SetUp() override {
        OpenALTestUseLoopback(true);
        m_rig = std::make_unique<SoundRig>(nullptr, OpenALDevice());
        ASSERT_EQ(SndGetDevice(), OpenALDevice());
    }
    void TearDown() override {
        m_rig.reset();
        OpenALTestUseLoopback(false);
    }
    // A 4-s tone of its own pitch in the rig's folder; its name.
    std::u16string ToneFile(const std::string& name, double hz) {
        std::vector<int16_t> pcm(RATE * 4 * 2);
        for (size_t i = 0; i < pcm.size() / 2; ++i)
            pcm[2 * i] = pcm[2 * i + 1] = int16_t(8000 * std::sin(2 * M_PI * hz * double(i) / RATE));
        Mp3EncodeParams p;
        std::u16string  path = m_rig->Write(name, Mp3Encode(pcm, p));
        m_pitch[path]        = hz;
        return path;
    }
    // Updates the map's sound for the listener every frame; then the mix of
    // the last 500 ms, as the amplitude of each tone.
    std::map<double, double> Hear(MapSound* s, Vec2 at, uint32_t ms = 1000) {
        std::vector<double>  mono;
        std::vector<int16_t> pcm(2 * FRAME_SAMPLES);
        for (uint32_t t = 0; t < ms; t += FRAME_MS) {
            MapSoundUpdate(s, at);
            m_rig->Frame(FRAME_MS);
            EXPECT_TRUE(OpenALTestRender(pcm.data(), FRAME_SAMPLES));
            if (t + 500 >= ms)
                for (uint32_t i = 0; i < FRAME_SAMPLES; ++i)
                    mono.push_back((pcm[2 * i] + pcm[2 * i + 1]) / 2.0);
        }
        std::map<double, double> tones;
        for (const auto& [name, hz] : m_pitch)
            tones[hz] = Tone(mono, hz);
        return tones;
    }

    std::unique_ptr<SoundRig>          m_rig;
    std::map<std::u16string, double>   m_pitch;
};

constexpr double SILENT = 0.05;  // of a tone's level at full volume

// A full-volume tone's level, as the mixer renders it alone.
double FullLevel(std::map<double, double> heard, double hz) {
    return heard[hz];
}

TEST_F(MapSoundHeard, TwoSourcesInsideShareTheBedAndTheDefaultIsSilent) {
    const std::u16string a = ToneFile("a.mp3", 440), b = ToneFile("b.mp3", 660), d = ToneFile("d.mp3", 990);
    const std::u16string names = NameList({a, b, d});
    Chunk c;
    c.default0 = 2;
    c.entries  = {{0, MAP_SOUND_NO_NAME, 0, 0, 100, 300, 200}, {1, MAP_SOUND_NO_NAME, 50, 0, 100, 300, 200}};
    MapSound* s = Load(Write(c), names);
    ASSERT_TRUE(s);
    std::map<double, double> both = Hear(s, {25, 0});
    // The reference: the default alone, at full volume (nothing in range),
    // once the two beds have faded out.
    std::map<double, double> alone = Hear(s, {5000, 5000}, 2000);
    const double             full  = FullLevel(alone, 990);
    ASSERT_GT(full, 100);
    EXPECT_LT(alone[440], SILENT * full);
    EXPECT_NEAR(both[440] / both[660], 1.0, 0.15) << both[440] << " " << both[660];
    EXPECT_LT(both[990], SILENT * full) << "total 2 is not below 1";
    // Each at volume 0.5: each tone at the level the default had at volume
    // 1, as far as the device's volume curve keeps 0.5 of a tone below 1.
    EXPECT_LT(both[440], full * 0.95);
    EXPECT_GT(both[440], SILENT * full);
    MapSoundDestroy(s);
}

TEST_F(MapSoundHeard, HalfwayBetweenInnerAndOuterTheDefaultTakesTheOtherHalf) {
    const std::u16string a = ToneFile("a.mp3", 440), d = ToneFile("d.mp3", 990);
    Chunk c;
    c.default0 = 1;
    c.entries  = {{0, MAP_SOUND_NO_NAME, 0, 0, 100, 300, 200}};
    MapSound* s = Load(Write(c), NameList({a, d}));
    ASSERT_TRUE(s);
    // d^2 halfway between 100^2 and 300^2.
    const float              r     = std::sqrt((100.0f * 100 + 300.0f * 300) / 2);
    std::map<double, double> heard = Hear(s, {r, 0});
    ASSERT_GT(heard[440], 10);
    // Equal weights of equal tones: the same level (the files' tones differ
    // in pitch only).
    EXPECT_NEAR(heard[440] / heard[990], 1.0, 0.15) << heard[440] << " " << heard[990];
    MapSoundDestroy(s);
}

TEST_F(MapSoundHeard, OfFiveSourcesInRangeTheFourLargestWeightsPlay) {
    const double         hz[5] = {440, 550, 660, 880, 1100};
    std::vector<std::u16string> files;
    Chunk                c;
    for (uint16_t i = 0; i < 5; ++i) {
        files.push_back(ToneFile("s" + std::to_string(i) + ".mp3", hz[i]));
        // Source 4 is the farthest from the listener at the origin: the smallest weight.
        c.entries.push_back({i, MAP_SOUND_NO_NAME, int32_t(10 + 30 * i), 0, 50, 400, 100});
    }
    MapSound* s = Load(Write(c), NameList(files));
    ASSERT_TRUE(s);
    std::map<double, double> heard = Hear(s, {0, 0});
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(heard[hz[i]], 10) << hz[i];
    EXPECT_LT(heard[hz[4]], SILENT * heard[hz[0]]) << "the fifth";
    MapSoundDestroy(s);
}

TEST_F(MapSoundHeard, CrossingTheMiddleRadiusFadesTheThemeToTheDefault) {
    const std::u16string theme = ToneFile("t.mp3", 550), d = ToneFile("d.mp3", 825);
    Chunk c;
    c.default1 = 1;
    c.entries  = {{MAP_SOUND_NO_NAME, 0, 0, 0, 100, 400, 200}};
    MapSound* s = Load(Write(c), NameList({theme, d}));
    ASSERT_TRUE(s);
    std::map<double, double> inside = Hear(s, {50, 0});
    ASSERT_GT(inside[550], 10);
    EXPECT_LT(inside[825], SILENT * inside[550]);
    // Just outside the middle radius: the theme is gone, the default rises.
    std::map<double, double> beyond = Hear(s, {300, 0}, 2000);
    EXPECT_LT(beyond[550], SILENT * inside[550]);
    EXPECT_GT(beyond[825], 10);
    std::map<double, double> edge = Hear(s, {399, 0});
    EXPECT_GT(edge[825], beyond[825]) << "louder toward the outer radius";
    MapSoundDestroy(s);
}

TEST_F(MapSoundHeard, TheEntryWithMiddleBelowInnerIsNotHeard) {
    const std::u16string a = ToneFile("a.mp3", 440);
    Chunk c;
    c.entries = {{0, MAP_SOUND_NO_NAME, 0, 0, 100, 200, 50}};
    MapSound* s = Load(Write(c), NameList({a}));
    ASSERT_TRUE(s);
    EXPECT_EQ(MapSoundSourceCount(s), 0u);
    EXPECT_LT(Hear(s, {0, 0})[440], 10);
    MapSoundDestroy(s);
}

// Equal radii and a listener exactly on the circle: 0 / 0 would have
// reached the volume check as NaN.
TEST_F(MapSoundHeard, EqualRadiiOnTheCircleCountAsInside) {
    const std::u16string a = ToneFile("a.mp3", 440);
    Chunk c;
    c.entries = {{0, MAP_SOUND_NO_NAME, 0, 0, 100, 100, 100}};
    MapSound* s = Load(Write(c), NameList({a}));
    ASSERT_TRUE(s);
    EXPECT_GT(Hear(s, {100, 0})[440], 10);
    MapSoundDestroy(s);
}

TEST_F(MapSoundHeard, AFailingNameIsNotRetried) {
    const std::u16string a = ToneFile("a.mp3", 440);
    const std::u16string missing = m_rig->temp.PathW("missing.mp3");
    Chunk c;
    c.entries = {{0, MAP_SOUND_NO_NAME, 0, 0, 100, 300, 200}, {1, MAP_SOUND_NO_NAME, 10, 0, 100, 300, 200}};
    MapSound*  s = Load(Write(c), NameList({a, missing}));
    ASSERT_TRUE(s);
    LogCapture log;
    std::map<double, double> heard = Hear(s, {0, 0});
    EXPECT_GT(heard[440], 10);
    size_t failures = 0;
    for (const std::u16string& line : log.lines)
        failures += line.find(u"missing.mp3") != std::u16string::npos;
    EXPECT_EQ(failures, 1u) << testing::PrintToString(log.lines);
    MapSoundDestroy(s);
}

}  // namespace
