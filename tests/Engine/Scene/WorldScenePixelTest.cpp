// The set's map as the game uses it, drawn on llvmpipe against its stored
// reference picture (tests/data/Engine/Scene/WorldScene.rgb.gz, looked at
// once by a person; KV_WRITE_REFERENCE=1 writes it again): downloaded from
// the loopback file peer into a fresh Kv.dat (bloated as it arrived), made
// by MapCreate, and drawn from its mission camera after a fixed number of
// steps through the post-processing. Each deliberate fault below changes one
// thing a player would see and must be caught by the comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPriv.h"
#include "Engine/Map/MsChunk.h"
#include "content/Content.h"
#include "content/ContentMap.h"
#include "support/LogCapture.h"
#include "support/PixelReference.h"
#include "support/WorldScenePicture.h"
#include "support/WorldSceneSuite.h"
#include "support/SourceTree.h"

namespace {

class WorldScenePixel : public WorldSceneSuite {
protected:
    // The frame of a setup as RGB bytes; empty (after a failure) when the scene did not load.
    static std::vector<uint8_t> Frame(const WorldSceneSetup& setup) {
        WorldScene scene(*s_archive, setup);
        EXPECT_TRUE(scene.Ready()) << scene.Error();
        if (!scene.Ready())
            return {};
        return PixelRgb(scene.Draw());
    }
    static size_t FrameBytes() { return size_t(WorldSceneSetup{}.width) * WorldSceneSetup{}.height * 3; }
};

std::vector<std::u16string> WorldErrorLines(const LogCapture& log) {
    std::vector<std::u16string> errors;
    for (size_t i = 0; i < log.lines.size() && i < log.severities.size(); ++i)
        if (log.severities[i] >= LOG_ERROR)
            errors.push_back(log.lines[i]);
    return errors;
}

TEST_F(WorldScenePixel, TheFrameMatchesTheStoredReference) {
    ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
    LogCapture log;
    WorldScene scene(*s_archive);
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    // The download's map expansion stored the bloated copy.
    EXPECT_TRUE(FileIdExists(scene.Archive(), ContentFileIdOf(WORLD_SCENE_MAP), MAP_STREAM_BLOATED));
    const std::vector<uint8_t> rgb = PixelRgb(scene.Draw());
    ASSERT_EQ(rgb.size(), FrameBytes());
    // Known: the generated ground has corners where four grounds meet, of
    // which the texture set draws three (as in the engine scene); and one of
    // the world's shaders has a technique whose name gives no level, still
    // to be found. Any other Error line is a fault: every file the map names
    // is served.
    std::vector<std::u16string> other;
    for (const std::u16string& line : WorldErrorLines(log)) {
        const bool known = line == u"Terrain: a tile needs more than 3 texture layers; the rest are left out." ||
                           line.rfind(u"Invalid shader technique name for ", 0) == 0;
        if (!known)
            other.push_back(line);
    }
    EXPECT_TRUE(other.empty()) << testing::PrintToString(other);

    ASSERT_TRUE(PixelWriteReferenceIfAsked(WorldReferencePath(), rgb));
    const std::vector<uint8_t> ref = PixelReadReference(WorldReferencePath(), rgb.size());
    ASSERT_FALSE(ref.empty()) << WorldReferencePath();
    const WorldDifference d = WorldCompare(rgb, ref);
    EXPECT_TRUE(d.Within()) << d;
    // The README's picture of the world is the reference, written with it.
    if (std::getenv("KV_WRITE_REFERENCE")) {
        const auto png = SourceTreePath("tests/Engine/Scene") / "../../../docs/world-scene.png";
        EXPECT_TRUE(PixelWritePng(png.string(), WorldSceneSetup{}.width, WorldSceneSetup{}.height, ref));
    }
}

}  // namespace


namespace {

// Every fault below changes one thing a player would see; each must be
// caught by the comparison.
struct WorldFault {
    const char*                           name;
    std::function<void(WorldSceneSetup*)> apply;
};

const WorldFault kWorldFaults[] = {
    {"CameraMovedOneCell", [](WorldSceneSetup* s) { s->shift = {96, 0, 0}; }},
    {"ZoneSeedChanged", [](WorldSceneSetup* s) { s->edit = [](ContentMap* m) { m->zones.zones[0].seed = 30; }; }},
    // The foggy hollow moved from its corner onto the near shore.
    {"EnvironmentLocalRegionMoved",
     [](WorldSceneSetup* s) {
         s->edit = [](ContentMap* m) {
             m->environment.locals[0].x = 4608;
             m->environment.locals[0].y = 4200;
         };
     }},
    {"RingTakenAway", [](WorldSceneSetup* s) { s->ringRadius = 0; }},
    {"SkyTextureMissing", [](WorldSceneSetup* s) { s->missing = {CONTENT_MAP_CLOUDS_LOW}; }},
    {"WaterPatternMissing", [](WorldSceneSetup* s) { s->missing = {CONTENT_MAP_WATER_PATTERN}; }},
    {"PropsChunkDropped", [](WorldSceneSetup* s) { s->dropElements = {MAP_ELEMENT_PROPS}; }},
};

TEST_F(WorldScenePixel, EachDeliberateFaultIsCaughtByTheComparison) {
    ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
    const std::vector<uint8_t> ref = PixelReadReference(WorldReferencePath(), FrameBytes());
    ASSERT_FALSE(ref.empty()) << WorldReferencePath();
    for (const WorldFault& fault : kWorldFaults) {
        SCOPED_TRACE(fault.name);
        WorldSceneSetup setup;
        fault.apply(&setup);
        const std::vector<uint8_t> rgb = Frame(setup);
        ASSERT_EQ(rgb.size(), ref.size());
        const WorldDifference d = WorldCompare(rgb, ref);
        EXPECT_FALSE(d.Within()) << d;
    }
}

// Each element drawn where it should be: the frame without it differs from
// the reference in more than a given number of pixels of the element's
// region, and most of the difference lies there.
struct WorldElement {
    const char*                           name;
    std::function<void(WorldSceneSetup*)> takeOut;
    uint32_t                              box[4];  // x0, y0, x1, y1 (inclusive), rows from the top
    uint32_t                              least;   // stray pixels inside at least
    // Or, for an element that shifts colours by less than a stray pixel's
    // step (the water's pattern under its reflection), the mean inside at least.
    double leastMean = 0;
};

const WorldElement kWorldElements[] = {
    {"Terrain", [](WorldSceneSetup* s) { s->dropElements = {MAP_ELEMENT_TERRAIN}; }, {0, 0, 319, 179}, 20000},
    // The environment's sky above the hills (without it the sky is the frame's grey).
    {"Sky", [](WorldSceneSetup* s) { s->dropElements = {MAP_ELEMENT_ENVIRONMENT}; }, {0, 0, 319, 75}, 20000},
    // The low cloud layer's streaks across the top of the sky.
    {"Clouds", [](WorldSceneSetup* s) { s->missing = {CONTENT_MAP_CLOUDS_LOW}; }, {0, 0, 319, 40}, 2000},
    // The lake in the middle: without the water its floor shows. The box
    // keeps to the water, off the far shore's hills and the right-hand bank.
    {"Water", [](WorldSceneSetup* s) { s->missing = {CONTENT_MAP_WATER_PATTERN}; }, {60, 105, 290, 145}, 0, 3},
    // The sky mirrored in the lake: without the absorption's alpha the water
    // asks for no reflection and weighs none in.
    {"Reflection",
     [](WorldSceneSetup* s) {
         s->edit = [](ContentMap* m) {
             for (ContentEnvWater& w : m->environment.waters)
                 w.absorption &= 0x00FFFFFF;
         };
     },
     {60, 112, 290, 148}, 3000},
    // The larger barrel on the near shore, right of the middle.
    {"Props", [](WorldSceneSetup* s) { s->dropElements = {MAP_ELEMENT_PROPS}; }, {205, 130, 240, 160}, 100},
    // The meadow's tufts and pebbles along the near shore (small and dark on the grass).
    {"GroundCover", [](WorldSceneSetup* s) { s->dropElements = {MAP_ELEMENT_ZONES}; }, {140, 150, 300, 168}, 0, 0.5},
    // The target ring on the near shore, left.
    {"Overlay", [](WorldSceneSetup* s) { s->ringRadius = 0; }, {30, 110, 130, 160}, 300},
    // The foam along the lake's far shore, a thin band across the middle
    // (128 pixels change when the shore's chunk is left out).
    {"ShoreFoam", [](WorldSceneSetup* s) { s->dropElements = {MAP_ELEMENT_SHORE}; }, {36, 104, 312, 146}, 60},
};

TEST_F(WorldScenePixel, EachElementShowsInItsRegion) {
    ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
    const std::vector<uint8_t> ref = PixelReadReference(WorldReferencePath(), FrameBytes());
    ASSERT_FALSE(ref.empty()) << WorldReferencePath();
    for (const WorldElement& e : kWorldElements) {
        SCOPED_TRACE(e.name);
        WorldSceneSetup setup;
        e.takeOut(&setup);
        const std::vector<uint8_t> rgb = Frame(setup);
        ASSERT_EQ(rgb.size(), ref.size());
        const WorldDifference whole = WorldCompare(rgb, ref), inside = WorldCompare(rgb, ref, e.box);
        const uint32_t area = (e.box[2] - e.box[0] + 1) * (e.box[3] - e.box[1] + 1);
        const uint32_t all  = WorldSceneSetup{}.width * WorldSceneSetup{}.height;
        if (e.leastMean > 0) {
            // The box's mean stands at least three times above the rest's.
            const double outside = (whole.mean * all - inside.mean * area) / double(all - area);
            EXPECT_GT(inside.mean, e.leastMean) << inside;
            EXPECT_GT(inside.mean, 3 * outside) << "outside " << outside;
        } else {
            EXPECT_GT(inside.stray, e.least) << inside;
            EXPECT_GE(inside.stray * 10, whole.stray * 6) << "of " << whole;
        }
    }
}

// The sun stands opposite the light's direction, (cos a, 0, sin a) for the
// map's sun angle a, on the sky's sphere of 33,941 units: west of the
// zenith, where the mission camera, looking north, never sees it. The sky is
// drawn from above the world's origin at the camera's height, so the camera
// is turned toward the sun as seen from there, and the view reaches as far as
// the game view's (48,000). The second cloud layer is drawn after the sun
// and in front of it (the set's low clouds would hide it): both frames go
// without them. The sun then stands at the middle of the frame, and the frame
// drawn without the sun's texture differs there and nowhere else.
TEST_F(WorldScenePixel, TheSunStandsWhereTheMapsAngleSetsIt) {
    ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
    const ContentMap map = WorldSceneMap();
    const double     a = map.environment.sunAngle * 2 * 3.14159265358979 / 256, radius = 33941;
    std::vector<uint8_t> frames[2];
    for (int withSun = 0; withSun < 2; ++withSun) {
        WorldSceneSetup setup;
        setup.depth   = 48000;
        setup.missing = {CONTENT_MAP_CLOUDS_LOW};
        if (!withSun)
            setup.missing.push_back(CONTENT_MAP_SUN);
        WorldScene scene(*s_archive, setup);
        ASSERT_TRUE(scene.Ready()) << scene.Error();
        const Vec3   eye = scene.Eye();
        const double to[3] = {-radius * std::cos(a), 0, -radius * std::sin(a) - eye.z};
        const double k     = 1000 / std::sqrt(to[0] * to[0] + to[2] * to[2]);
        scene.SetCamera(eye, {eye.x + float(k * to[0]), eye.y, eye.z + float(k * to[2])});
        frames[withSun] = PixelRgb(scene.Draw());
        ASSERT_EQ(frames[withSun].size(), FrameBytes());
    }
    const WorldDifference d = WorldCompare(frames[0], frames[1]);
    EXPECT_GT(d.stray, 100u) << d;
    const uint32_t w = WorldSceneSetup{}.width, h = WorldSceneSetup{}.height;
    EXPECT_NEAR((d.x0 + d.x1) / 2.0, (w - 1) / 2.0, 1.5) << d;
    EXPECT_NEAR((d.y0 + d.y1) / 2.0, (h - 1) / 2.0, 1.5) << d;
    // A sun, not the whole sky: the difference keeps to a small part of the frame.
    EXPECT_LT((d.x1 - d.x0 + 1) * (d.y1 - d.y0 + 1), w * h / 8) << d;
}

// A map whose bloated copy was cut in the archive: MapCreate refuses the
// copy, bloats the stripped one again and stores it whole, and the frame is
// the reference's.
TEST_F(WorldScenePixel, ACutBloatedCopyIsBloatedAgainAndDrawsTheSamePicture) {
    ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
    const std::vector<uint8_t> ref = PixelReadReference(WorldReferencePath(), FrameBytes());
    ASSERT_FALSE(ref.empty()) << WorldReferencePath();
    WorldSceneSetup setup;
    setup.cutBloated = true;
    LogCapture log;
    WorldScene scene(*s_archive, setup);
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    EXPECT_TRUE(log.Has(u"is cut short")) << testing::PrintToString(log.lines);

    const std::vector<uint8_t> rgb = PixelRgb(scene.Draw());
    ASSERT_EQ(rgb.size(), ref.size());
    const WorldDifference d = WorldCompare(rgb, ref);
    EXPECT_TRUE(d.Within()) << d;
    // Stored whole again: it loads from the archive as it is.
    HFile file = FileOpenIdInArchive(scene.Archive(), ContentFileIdOf(WORLD_SCENE_MAP), MAP_STREAM_BLOATED,
                                     FILE_OPEN_READ, nullptr);
    ASSERT_TRUE(file);
    uint32_t    bytes = 0;
    const auto* data  = static_cast<const uint8_t*>(FileLock(file, &bytes));
    MsProgress  progress;
    CMap*       again = data ? MapDataLoad(MAP_TYPE_CLIENT, u"again", bytes, data, &progress) : nullptr;
    EXPECT_NE(again, nullptr);
    if (again)
        MapDataDestroy(again);
    FileUnlock(file, data);
    HandleClose(HandleRecOf(file));
}

// Three hundred frames of the map from its mission camera, turning a little
// each frame, add no Error line to those of the load.
TEST_F(WorldScenePixel, ThreeHundredFramesAddNoErrorLine) {
    ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
    WorldScene scene(*s_archive);
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    scene.Frame(false);
    LogCapture log;
    const Vec3 eye = scene.Eye(), target = scene.Target();
    for (int i = 0; i < 300; ++i) {
        const float a = 0.002f * float(i);
        scene.SetCamera(eye, {target.x + (target.y - eye.y) * a, target.y, target.z});
        scene.Frame(false);
    }
    EXPECT_TRUE(WorldErrorLines(log).empty()) << testing::PrintToString(WorldErrorLines(log));
}

}  // namespace
