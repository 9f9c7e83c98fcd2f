// The sound page against OpenAL Soft's loopback device: the content set's
// pre-game track played as music is rendered 6 dB lower with the music
// slider at 50, and after the page's reset (master slider left at 30) at the
// module's default category volume with the master volume back at full.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Base/Rtl/File.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "Client/Ui/UiPregame.h"
#include "Engine/Sound/OpenAL/OpenALDevice.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/Sound.h"
#include "content/Content.h"
#include "support/CtlRig.h"
#include "support/MapArchive.h"
#include "support/SoundRig.h"
#include "support/TempFolder.h"

namespace {

// Loudness is measured, not inferred: a test sends the page slider notifications, then Level()
// plays the same track from its start through the loopback and reduces the rendered samples to one
// RMS. Db() compares that figure with one taken while sliders 2 and 4 stood at 100, so the track's
// own loudness cancels out. The fixture's order matters, since the track must be in the archive
// and the loopback chosen before SoundRig starts the engine, and the page needs both rigs running.
constexpr uint32_t kLevelRate = 44100, kLevelFrameMs = 100, kLevelMs = 600;

// SoundRig runs this as its start hook. The device is chosen before SoundInit, and SetUp then
// asserts that the OpenAL device is the one in use.
void StartOpenALForPage() {
    SoundSetDeviceSetting(SND_DEVICE_OPENAL);
    SoundLoadCategories(nullptr);
    SoundInit(1);
}

class DlgOptSoundLevel : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        archive = std::make_unique<MapArchive>(dir / "Kv.dat");
        const ContentFile* row = ContentFind(UI_PREGAME_SOUND);
        ASSERT_TRUE(row);
        ContentBytes bytes;
        ContentWriteFile(*row, CONTENT_DEFAULT_SEED, &bytes);
        ASSERT_NO_FATAL_FAILURE(archive->Write(UI_PREGAME_SOUND, 0, bytes));
        OpenALTestUseLoopback(true);
        sound = std::make_unique<SoundRig>(SoundRig::Start{StartOpenALForPage});
        ASSERT_EQ(SndGetDevice(), OpenALDevice());
        rig = std::make_unique<CtlRig>(800, 600);
        ASSERT_TRUE(rig->Ready());
        page = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 9, DlgOptSoundProc, 0, nullptr);
        rig->Step();
    }
    void TearDown() override {
        // The page is still zero when an assertion ended SetUp early. It goes before the rig that
        // holds its frames and the engine its sliders write to.
        if (page)
            FrameDestroy(page);
        rig.reset();
        sound.reset();
        OpenALTestUseLoopback(false);
        archive.reset();
        PrefFixture::TearDown();
    }
    // Only the page hears of the new value, as notification 8 from the child; nothing here sets
    // the slider control's own position.
    void Slider(uint32_t code, int32_t value) { FrameNotifyParent(FrameGetChild(page, code), 8, uintptr_t(value), 0); }
    // The RMS of the track's first kLevelMs played as music, from its start.
    double Level() {
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(UI_PREGAME_SOUND, name);
        HSound handle = SoundPlay(name, SND_TYPE_MUSIC);
        EXPECT_TRUE(handle);
        // 44100 * 100 / 1000 gives 4410 samples a step, and the buffer takes two values for each,
        // 8820 in all.
        const uint32_t       samples = kLevelRate * kLevelFrameMs / 1000;
        std::vector<int16_t> pcm(2 * samples);
        double               sum = 0;
        for (uint32_t t = 0; t < kLevelMs; t += kLevelFrameMs) {
            sound->Frame(kLevelFrameMs);
            EXPECT_TRUE(OpenALTestRender(pcm.data(), samples));
            for (int16_t v : pcm)
                sum += double(v) * double(v);
        }
        if (handle)
            SoundClose(handle);
        SoundStopAll(0);
        // Another 300 ms are rendered and thrown away after the stop, so that what remains of this
        // track does not count in the next measurement.
        for (int i = 0; i < 3; ++i) {
            sound->Frame(kLevelFrameMs);
            OpenALTestRender(pcm.data(), samples);
        }
        // Six steps of 8820 values make 52920, the number of squares summed above.
        return std::sqrt(sum / double(kLevelMs / kLevelFrameMs * pcm.size()));
    }
    static double Db(double a, double b) { return 20.0 * std::log10(a / b); }

    TempFolder                  dir;
    std::unique_ptr<MapArchive> archive;
    std::unique_ptr<SoundRig>   sound;
    std::unique_ptr<CtlRig>     rig;
    FrameId                     page = 0;
};

TEST_F(DlgOptSoundLevel, TheMusicSliderAt50IsSixDecibelsDown) {
    Slider(2, 100);
    Slider(4, 100);
    const double full = Level();
    ASSERT_GT(full, 50.0) << "silent";
    Slider(4, 50);
    EXPECT_EQ(PrefGetValue(26), 50);
    EXPECT_NEAR(Db(Level(), full), -6.02, 0.5);
}

TEST_F(DlgOptSoundLevel, TheResetPlaysAtTheStoredFullMasterVolume) {
    Slider(2, 100);
    Slider(4, 100);
    const double full = Level();
    ASSERT_GT(full, 50.0) << "silent";
    Slider(2, 30);
    EXPECT_NEAR(Db(Level(), full), 20.0 * std::log10(0.3), 0.5) << "the master slider scales every category";
    FrameNotifyParent(FrameGetChild(page, 21), 7, 0, 0);
    ASSERT_EQ(PrefGetValue(38), 100);
    // A master volume still at 30 would put the level about 10.5 dB below this, far outside the
    // tolerance of 0.5.
    const double expected = 20.0 * std::log10(SoundGetTypeVolume(SND_TYPE_MUSIC));
    EXPECT_NEAR(Db(Level(), full), expected, 0.5) << "the master volume is back at full, as stored";
}

}  // namespace
