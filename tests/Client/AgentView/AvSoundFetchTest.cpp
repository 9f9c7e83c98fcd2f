// Agent sounds whose files the archive does not hold yet, against the file
// peer (a process of its own serving the content set) through the real
// download controller and OpenAL Soft's loopback device: the first play
// asks for the file, waits for it and is heard whole; a file no file server
// has is reported once, however often it is played.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Base/Os/OsSync.h"
#include "Base/Rtl/File.h"
#include "Client/AgentView/AvSound.h"
#include "Client/AgentView/AvTrigger.h"
#include "Client/Download/DnApi.h"
#include "Engine/Sound/OpenAL/OpenALDevice.h"
#include "Engine/Sound/SndEnvironment.h"
#include "Engine/Sound/Sound.h"
#include "content/ContentAgentSound.h"
#include "support/DnPeerSet.h"
#include "support/LogCapture.h"
#include "support/SoundRig.h"
#include "AvSoundListen.h"

namespace {

// As the client's start-up wires it.
SoundFileState FetchSource(uint32_t fileId) {
    return DnFileOnDemand(fileId) ? SOUND_FILE_COMING : SOUND_FILE_NOT_SERVED;
}

class AvSoundFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_set.Start());
        OpenALTestUseLoopback(true);
        m_sound = std::make_unique<SoundRig>(SoundRig::Start{ShStartOpenAL});
        ASSERT_EQ(SndGetDevice(), OpenALDevice());
        SndEnvironmentApply(false);  // the dry sound: no reverb tail
        SoundSetFileSource(FetchSource);
        AvTriggerResetClock();
        AvSoundInit();
    }
    void TearDown() override {
        AvSoundClear();
        AvTriggerClear();
        AvTriggerResetClock();
        m_sound.reset();
        SoundSetFileSource(nullptr);
        OpenALTestUseLoopback(false);
        m_set.Stop();
    }

    // Frames of 100 ms, the download's turn before each (its progress read,
    // which runs its callbacks), until something was heard and 600 ms of
    // silence followed, or 30 s of wall time went by.
    ShHeard HearWhatComes() {
        ShHeard        all;
        uint32_t       t = 0, quietSince = 0;
        const auto     start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
            const ShHeard h = ShListen(*m_sound, kShFrameMs, kShFrameMs, [&](uint32_t) {
                m_download.Pump(false);
                uint32_t percent = 0;
                DnProgress(&percent);
            });
            if (h.any) {
                if (!all.any)
                    all.firstMs = t + h.firstMs;
                all.lastMs = t + h.lastMs;
                all.any    = true;
                quietSince = t + kShFrameMs;
            } else if (all.any && t + kShFrameMs - quietSince >= 600) {
                break;
            }
            t += kShFrameMs;
            OsSleep(5);
        }
        return all;
    }

    DnPeerSet                 m_set;
    DnLoopback&               m_download = m_set.download;
    std::unique_ptr<SoundRig> m_sound;
};

// Each kind of agent sound that plays a file by id, its file absent from
// the archive at the play: heard whole once it has come (the length tells
// the file: each sweep's own), with no "not found". The flight is a script
// that plays a sweep of its own, fetched in its turn.
TEST_F(AvSoundFetchTest, ASoundNotYetInTheArchiveIsFetchedAndHeardWhole) {
    const Vec3 at = {0, 5, 0};
    const struct {
        const char*           what;
        uint32_t              file, sweep;
        std::function<void()> play;
    } sounds[] = {
        {"the interrupt", 230194, 230194, [&] { AvSoundPlayInterrupt(0, at, true); }},
        {"an armour step", 230139, 230139, [&] { AvSoundPlayArmorStep(0, 0x20, at, true); }},
        {"a class 10 hit", 111859, 111859, [&] { AvSoundPlayHit(nullptr, 10, 1, at, 1.0f, false, false, true); }},
        {"a flight", 301114, CONTENT_AGENT_SOUND_FLIGHT_SWEEP, [&] { AvSoundPlayFlight(0.25f, at, at, true); }},
    };
    for (const auto& s : sounds) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(ContentAgentSoundServes(s.file));
        ASSERT_FALSE(FileIdExists(nullptr, s.file, 0)) << "not in the archive before the play";
        LogCapture log;
        s.play();
        const ShHeard h = HearWhatComes();
        ASSERT_TRUE(h.any) << "never heard";
        EXPECT_TRUE(FileIdExists(nullptr, s.file, 0));
        EXPECT_NEAR(double(h.Ms()), double(ContentAgentSoundMs(s.sweep)), 30.0);
        EXPECT_EQ(log.Count(u"not found"), 0u);
        AvTriggerUpdate(13.0f);  // each hit a window of its own: no crowd
    }
}

// A file no file server has: once the download has nothing left to do, one
// "not found" line, then silence for every later play of it.
TEST_F(AvSoundFetchTest, AFileNoServerHasIsNotFoundOnceAndStaysSilent) {
    constexpr uint32_t ABSENT = 0x7FFF0000;
    ASSERT_FALSE(ContentAgentSoundServes(ABSENT));
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(ABSENT, name);
    LogCapture log;
    bool       heard = false;
    for (int play = 0; play < 4; ++play) {
        AvSoundPlayFileOnce(name, {0, 5, 0}, true);
        for (int i = 0; i < 200 && !log.Count(u"not found"); ++i) {
            heard |= ShListen(*m_sound, kShFrameMs, kShFrameMs, [&](uint32_t) {
                         m_download.Pump(false);
                         uint32_t percent = 0;
                         DnProgress(&percent);
                     }).any;
            OsSleep(5);
        }
        heard |= ShListen(*m_sound, 500).any;
    }
    EXPECT_FALSE(heard);
    EXPECT_EQ(log.Count(u"Sound '0x7fff0000' not found"), 1u);
    EXPECT_EQ(log.Count(u"not found"), 1u);
    EXPECT_FALSE(DnFileOnDemand(ABSENT)) << "known not to come";
}

}  // namespace
