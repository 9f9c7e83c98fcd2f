// The pre-game screen's two sounds as the content set serves them, played
// by the sound layer the way the screen plays them (by file id, flags 0x41
// and 0x43) through OpenAL Soft's loopback device: each decodes and is heard.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Base/Rtl/File.h"
#include "Client/Ui/UiPregame.h"
#include "Engine/Sound/OpenAL/OpenALDevice.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/Sound.h"
#include "content/Content.h"
#include "support/LogCapture.h"
#include "support/MapArchive.h"
#include "support/SoundRig.h"
#include "support/TempFolder.h"

namespace {

constexpr uint32_t kRate = 44100, kFrameMs = 100;

void StartOpenAL() {
    SoundSetDeviceSetting(SND_DEVICE_OPENAL);
    SoundLoadCategories(nullptr);
    SoundInit(1);
}

}  // namespace

TEST(PreSound, BothPregameSoundsOfTheSetPlayAndAreHeard) {
    TempFolder dir;
    MapArchive archive(dir / "Kv.dat");
    for (uint32_t id : {UI_PREGAME_SOUND, UI_PREGAME_SOUND_LATE}) {
        const ContentFile* row = ContentFind(id);
        ASSERT_TRUE(row) << "the set has no file " << id;
        ContentBytes bytes;
        ContentWriteFile(*row, CONTENT_DEFAULT_SEED, &bytes);
        ASSERT_NO_FATAL_FAILURE(archive.Write(id, 0, bytes));
    }
    OpenALTestUseLoopback(true);
    {
        SoundRig rig(SoundRig::Start{StartOpenAL});
        ASSERT_EQ(SndGetDevice(), OpenALDevice());
        LogCapture log;
        for (auto [id, flags] : {std::pair{UI_PREGAME_SOUND, 0x41u}, std::pair{UI_PREGAME_SOUND_LATE, 0x43u}}) {
            SCOPED_TRACE(id);
            char16_t name[FILE_ID_MAX_PATH];
            FileIdToName(id, name);
            // Played without a handle (0x40), as the screen plays them.
            EXPECT_FALSE(SoundPlay(name, flags));
            const uint32_t       samples = kRate * kFrameMs / 1000;
            std::vector<int16_t> pcm(2 * samples);
            double               sum = 0;
            for (uint32_t t = 0; t < 500; t += kFrameMs) {
                rig.Frame(kFrameMs);
                ASSERT_TRUE(OpenALTestRender(pcm.data(), samples));
                for (int16_t v : pcm)
                    sum += double(v) * double(v);
            }
            EXPECT_GT(std::sqrt(sum / double(5 * pcm.size())), 50.0) << "silent";
            SoundStopAll(0);
            rig.Frame(kFrameMs);
        }
        for (const std::u16string& line : log.lines)
            ADD_FAILURE() << std::string(line.begin(), line.end());
    }
    OpenALTestUseLoopback(false);
}
