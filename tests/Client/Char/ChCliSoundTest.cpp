// The server's 3D sounds (message 168) heard through OpenAL Soft's loopback
// device: the sound file from the archive under the message's file id, at
// the message's position on the map's ground, heard louder by the ear that
// faces it; and a long fight's sounds kept only while they play.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Sound/OpenAL/OpenALDevice.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/Sound.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/MapArchive.h"
#include "support/SoundMp3.h"
#include "support/SoundRig.h"
#include "support/TempFolder.h"

namespace {

constexpr uint32_t kSnProtocol = 0x52;
constexpr uint32_t kSnLong     = 0x20301;  // a sound of two seconds
constexpr uint32_t kSnShort    = 0x20302;  // of a quarter second
constexpr uint32_t kSnRate     = 44100;    // the loopback device's mix
constexpr uint32_t kSnFrameMs  = 100;

void SnStartOpenAL() {
    SoundSetDeviceSetting(SND_DEVICE_OPENAL);
    SoundLoadCategories(nullptr);
    SoundInit(1);
}

MsgSlot SnF(float value) {
    return std::bit_cast<uint32_t>(value);
}

double SnRms(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v)
        sum += x * x;
    return v.empty() ? 0 : std::sqrt(sum / double(v.size()));
}

class ChCliSound : public GameMsgTest {
protected:
    void SetUp() override {
        // The archive is the file layer's default outside any context.
        m_archive = std::make_unique<MapArchive>(m_dir / "Kv.dat");
        ASSERT_NO_FATAL_FAILURE(m_archive->Write(kSnLong, 0, SoundMp3(false, 2000)));
        ASSERT_NO_FATAL_FAILURE(m_archive->Write(kSnShort, 0, SoundMp3(false, 250)));
        OpenProtocol(kSnProtocol, {CharMsgRegisterMessages});
        TrnTableInit();
        ASSERT_TRUE(MapCreate(u"(null)"));
        OpenALTestUseLoopback(true);
        m_rig = std::make_unique<SoundRig>(SoundRig::Start{SnStartOpenAL});
        ASSERT_EQ(SndGetDevice(), OpenALDevice());
    }
    void TearDown() override {
        CharCliReset();  // the kept sounds go before the sound system
        m_rig.reset();
        OpenALTestUseLoopback(false);
        MapDestroy();
        CloseProtocol();
        m_archive.reset();
    }

    // The ms of play after a tick, per ear.
    void Play(uint32_t ms, std::vector<double>* left, std::vector<double>* right) {
        const uint32_t       samples = kSnRate * kSnFrameMs / 1000;
        std::vector<int16_t> pcm(2 * samples);
        for (uint32_t t = 0; t < ms; t += kSnFrameMs) {
            m_rig->Frame(kSnFrameMs);
            ASSERT_TRUE(OpenALTestRender(pcm.data(), samples));
            for (uint32_t i = 0; i < samples; ++i) {
                left->push_back(pcm[2 * i]);
                right->push_back(pcm[2 * i + 1]);
            }
        }
    }

    static TArray<void*>& Kept() { return CharCliGetContext()->soundArray; }

    TempFolder                  m_dir;
    std::unique_ptr<MapArchive> m_archive;
    std::unique_ptr<SoundRig>   m_rig;
};

// The listener stands on the ground facing north (+y); in the world's frame
// (x east, y north, z down) its right hand is east. A sound east of it is
// heard louder on the right, one west of it on the left.
//
// Limit: the facing ear at least 40 dB louder (measured: 48 and 69 dB, the
// other ear at the dither's floor). Listener and sound stand at one height
// 400 units apart, so OpenAL Soft pans the sound fully to a side; a
// mirrored frame or a sound left at the origin comes out near 0 dB or the
// other way round.
TEST_F(ChCliSound, TheSoundPlaysAtTheMessagesPositionLouderInTheEarFacingIt) {
    const float ground = MapGetAltitude({{1000, 1000}, 0, nullptr}, 1);
    ASSERT_TRUE(std::isfinite(ground));
    m_rig->listener[0] = 1000;
    m_rig->listener[1] = 1000;
    m_rig->listener[2] = ground;
    struct Case {
        const char* side;
        float       x;
        bool        rightLouder;
    } const cases[] = {{"east", 1400, true}, {"west", 600, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        LogCapture log;
        ASSERT_NO_FATAL_FAILURE(Recv({168, SnF(c.x), SnF(1000), 0, kSnLong}));
        ASSERT_EQ(Kept().Count(), 1u);
        const HSound h = static_cast<HSound>(Kept()[0]);
        ASSERT_TRUE(SoundIsPlaying(h));
        const float* at = SndSoundOf(h)->m_info.req.position;
        EXPECT_EQ(at[0], c.x);
        EXPECT_EQ(at[1], 1000.0f);
        EXPECT_EQ(at[2], MapGetAltitude({{c.x, 1000}, 0, nullptr}, 1));

        std::vector<double> left, right;
        ASSERT_NO_FATAL_FAILURE(Play(kSnFrameMs, &left, &right));  // the sound reaches the mixer
        left.clear();
        right.clear();
        ASSERT_NO_FATAL_FAILURE(Play(1000, &left, &right));
        const double l = SnRms(left), r = SnRms(right);
        ASSERT_GT(l + r, 100.0) << "nothing heard";
        const double louderDb = 20 * std::log10(c.rightLouder ? r / l : l / r);
        EXPECT_GE(louderDb, 40.0) << "left " << l << " right " << r;
        EXPECT_TRUE(log.NotSounds().empty()) << testing::PrintToString(log.lines);
        // Leaving the game stops the sound with a half-second fade: the next
        // case starts once it is over.
        CharCliReset();
        EXPECT_EQ(Kept().Count(), 0u);
        left.clear();
        right.clear();
        ASSERT_NO_FATAL_FAILURE(Play(600, &left, &right));
        const size_t tenth = kSnRate / 10;
        EXPECT_GT(SnRms({left.begin(), left.begin() + tenth}) + SnRms({right.begin(), right.begin() + tenth}), 10.0)
            << "faded, not cut";
        EXPECT_LT(SnRms({left.end() - tenth, left.end()}) + SnRms({right.end() - tenth, right.end()}), 5.0)
            << "over after the fade (the mix dithers: about 1.4)";
    }
}

// A thousand sounds over a fight of ten seconds: the list keeps those still
// playing (about a frame's worth, each a quarter second long), closing each
// finished one when the next arrives.
TEST_F(ChCliSound, AfterAThousandSoundsOnlyThosePlayingAreKept) {
    std::vector<double> left, right;
    // Ten sounds a frame; the list is looked at as the last one arrives.
    for (uint32_t i = 0; i < 1000; ++i) {
        if (i && i % 10 == 0) {
            ASSERT_NO_FATAL_FAILURE(Play(kSnFrameMs, &left, &right));
        }
        ASSERT_NO_FATAL_FAILURE(Recv({168, SnF(float(500 + i % 50 * 10)), SnF(1000), 0, kSnShort}));
    }
    EXPECT_GT(SnRms(left) + SnRms(right), 100.0) << "nothing heard";
    EXPECT_GT(Kept().Count(), 0u);
    EXPECT_LE(Kept().Count(), 40u);
    for (void* handle : Kept())
        EXPECT_TRUE(SoundIsPlaying(static_cast<HSound>(handle)));
    // Once all have ended the next one clears the list down to itself.
    ASSERT_NO_FATAL_FAILURE(Play(1000, &left, &right));
    ASSERT_NO_FATAL_FAILURE(Recv({168, SnF(700), SnF(1000), 0, kSnShort}));
    EXPECT_EQ(Kept().Count(), 1u);
}

// File ids the archive cannot name, 0 and those past the name's two
// characters (65280 * 65280), are dropped with a line and keep no sound: the
// name maker asserts both (found by CharMsgFuzz).
TEST_F(ChCliSound, AFileIdTheArchiveCannotNameIsDroppedWithALine) {
    for (uint32_t id : {0u, 4261478401u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(id);
        LogCapture        log;
        const uint32_t    dropped = CharCliGetDroppedCount();
        const std::string line    = "message 168: file id " + std::to_string(id) + " names no file";
        ASSERT_NO_FATAL_FAILURE(Recv({168, SnF(700), SnF(1000), 0, id}));
        EXPECT_EQ(log.Count(std::u16string(line.begin(), line.end()).c_str()), 1u);
        EXPECT_EQ(CharCliGetDroppedCount(), dropped + 1);
        EXPECT_EQ(Kept().Count(), 0u);
    }
}

} // namespace
