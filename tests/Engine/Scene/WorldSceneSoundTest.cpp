// The set's map's ambient sound as the game hears it: the map made by
// MapCreate from the downloaded archive, each frame's view handing the
// camera's target to the map's sound, and the mix rendered by OpenAL Soft's
// loopback device. A source's effect starts when the target comes into its
// reach, at a volume that falls from its inner radius to its outer one. The
// music's channel is turned off, so that only the effects are heard.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Client/Main/MainCli.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Sound/MapSound.h"
#include "Engine/Sound/OpenAL/OpenALDevice.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/Sound.h"
#include "content/ContentMap.h"
#include "support/LogCapture.h"
#include "support/SoundRig.h"
#include "support/WorldSceneSuite.h"

namespace {

constexpr uint32_t kRate    = 44100;  // the loopback device's mix
constexpr uint32_t kFrameMs = 100;

class WorldSceneSound : public WorldSceneSuite {
protected:
    void SetUp() override { OpenALTestUseLoopback(true); }
    void TearDown() override { OpenALTestUseLoopback(false); }
};

// ms of frames with the camera's target at a point of the ground; the
// loudness (RMS of both ears) over them.
double HeardAt(WorldScene* scene, SoundRig* rig, float x, float y, uint32_t ms) {
    const Vec3 eye = scene->Eye();
    scene->SetCamera({x, y - 600, eye.z}, {x, y, 0});
    const uint32_t       samples = kRate * kFrameMs / 1000;
    std::vector<int16_t> pcm(2 * samples);
    double               sum = 0;
    size_t               n   = 0;
    for (uint32_t t = 0; t < ms; t += kFrameMs) {
        scene->Frame(false);
        rig->Frame(kFrameMs);
        EXPECT_TRUE(OpenALTestRender(pcm.data(), samples));
        for (int16_t s : pcm)
            sum += double(s) * s;
        n += pcm.size();
    }
    return n ? std::sqrt(sum / double(n)) : 0;
}

TEST_F(WorldSceneSound, ASourceIsHeardLouderNearItsCentre) {
    ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
    const ContentMap map = WorldSceneMap();
    ASSERT_FALSE(map.sound.sources.empty());
    const ContentMapSoundSource& source = map.sound.sources[0];
    WorldSceneSetup              setup;
    setup.ringRadius = 0;
    WorldScene scene(*s_archive, setup);
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    SoundRig rig(SoundRig::Start{MainCliStartSound});
    ASSERT_EQ(SndGetDevice(), OpenALDevice());
    ASSERT_NE(scene.Map()->sound, nullptr);
    MapSoundEnable(scene.Map()->sound, true, false);

    // A corner no source reaches, where whatever starts there has ended
    // before the target moves into the source's reach again.
    const float far[2] = {600, map.y1 - 600};
    for (const ContentMapSoundSource& s : map.sound.sources)
        ASSERT_GT(std::hypot(far[0] - float(s.x), far[1] - float(s.y)), float(std::max(s.outer, s.inner)));
    // Points due south of the source's middle at a weight w of its reach:
    // the squared distance runs from inner (weight 1) to outer (weight 0).
    auto at = [&](double w) {
        const double i2 = double(source.inner) * source.inner, o2 = double(source.outer) * source.outer;
        return float(std::sqrt(o2 - w * (o2 - i2)));
    };
    struct Point {
        const char* name;
        float       distance;
    } const points[] = {{"middle", 0}, {"half", at(0.5)}, {"edge", at(0.15)}};
    LogCapture log;
    double     heard[3] = {};
    for (int i = 0; i < 3; ++i) {
        HeardAt(&scene, &rig, far[0], far[1], 2000);
        heard[i] = HeardAt(&scene, &rig, float(source.x), float(source.y) - points[i].distance, 600);
    }
    const double quiet = HeardAt(&scene, &rig, far[0], far[1], 2000);
    const testing::Message all = testing::Message() << "middle " << heard[0] << ", half " << heard[1] << ", edge "
                                                    << heard[2] << ", after " << quiet << "\n"
                                                    << testing::PrintToString(log.lines);
    // The effect's level follows the weight of each point, worked out above
    // from the source's radii alone: half and 0.15 of the middle's (measured:
    // 1454, 727 and 218; a weight of 1 everywhere gives 1454 at all three).
    // Back in the far corner, the dither's floor (measured 0.5).
    EXPECT_GT(heard[0], 50) << all;
    EXPECT_NEAR(heard[1] / heard[0], 0.5, 0.05) << all;
    EXPECT_NEAR(heard[2] / heard[0], 0.15, 0.03) << all;
    EXPECT_LT(quiet, 5) << all;
}

}  // namespace
