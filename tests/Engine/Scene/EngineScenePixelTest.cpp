// The engine scene on llvmpipe against its stored reference picture
// (tests/data/Engine/Scene/EngineScene.rgb.gz, looked at once by a person;
// KV_WRITE_REFERENCE=1 writes it again): the generated map's terrain with its
// grass tiles and light maps, the figure standing on it part-way through its
// sequence, the prop beside it and a line of text, every file of it
// downloaded from the loopback file peer into a fresh Kv.dat. Each deliberate
// fault below changes one thing a player would see and must be caught by the
// comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapPriv.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "content/Content.h"
#include "support/Dx9Recorder.h"
#include "support/EngineSceneSuite.h"
#include "support/LogCapture.h"
#include "support/PixelReference.h"
#include "support/SourceTree.h"

namespace {

std::string ReferencePath() {
    return (SourceTreePath("tests/Engine/Scene") / "../../data/Engine/Scene/EngineScene.rgb.gz").string();
}

std::vector<uint8_t> ReadReference(size_t bytes) {
    return PixelReadReference(ReferencePath(), bytes);
}

class EngineScenePixel : public EngineSceneSuite {
protected:
    // The frame of a setup; empty (after a failure) when the scene did not load.
    static std::vector<uint8_t> Frame(const EngineSceneSetup& setup) {
        EngineScene scene(*s_archive, setup);
        EXPECT_TRUE(scene.Ready()) << scene.Error();
        if (!scene.Ready())
            return {};
        return PixelRgb(scene.Draw());
    }

};

TEST_F(EngineScenePixel, TheFrameMatchesTheStoredReference) {
    ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
    EngineSceneSetup setup;
    LogCapture       log;
    EngineScene      scene(*s_archive, setup);
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    // The figure stands where the terrain's query puts the ground.
    float      altitude = 0;
    const Vec3 at       = scene.FigurePosition();
    ASSERT_TRUE(TerrainQueryAltitude(scene.Terrain(), Vec3{at.x, at.y, 20}, &altitude, nullptr));
    EXPECT_EQ(at.z, altitude);
    const std::vector<uint8_t> rgb = PixelRgb(scene.Draw());
    ASSERT_EQ(rgb.size(), size_t(setup.width) * setup.height * 3);
    // Everything loaded as it is: nothing substituted, refused or missing.
    // The download keeps terrain textures as they came, so the first load
    // bloats the grass tile; the generated map has corners where four grounds
    // meet, of which the texture set draws three.
    const std::u16string known[] = {u"Bloating terrain texture: ",
                                    u"Terrain: a tile needs more than 3 texture layers"};
    for (const std::u16string& line : log.lines)
        EXPECT_TRUE(std::any_of(std::begin(known), std::end(known),
                                [&](const std::u16string& k) { return line.rfind(k, 0) == 0; }))
            << testing::PrintToString(line);

    ASSERT_TRUE(PixelWriteReferenceIfAsked(ReferencePath(), rgb));
    const std::vector<uint8_t> ref = ReadReference(rgb.size());
    ASSERT_FALSE(ref.empty()) << ReferencePath();
    const PixelDifference d = PixelCompare(rgb, ref);
    EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
    // A second frame of the same scene is the same frame.
    EXPECT_EQ(PixelRgb(scene.Draw()), rgb);
}

// The scene's ground is its own map made by MapCreate from its file id: the
// map's rectangle and mission camera as the file carries them (the camera is
// the scene's own), and its terrain the scene's terrain element as that is
// written, imported here on its own: the same altitude and normal at every
// tile corner and tile middle.
TEST_F(EngineScenePixel, TheScenesGroundIsItsMapsTerrainMadeByMapCreate) {
    ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
    const EngineSceneSetup setup;
    EngineScene            scene(*s_archive, setup);
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    ASSERT_TRUE(MapIsCreated());
    MapRect rect{};
    MapGetRect(&rect);
    EXPECT_EQ(std::vector<float>({rect.x0, rect.y0, rect.x1, rect.y1}), std::vector<float>({0, 0, 96 * 96, 64 * 96}));
    Vec3 eye{}, target{};
    MapGetMissionCamera(&eye, &target);
    EXPECT_EQ(std::vector<float>({eye.x, eye.y, eye.z, target.x, target.y, target.z}),
              std::vector<float>({setup.eye.x, setup.eye.y, setup.eye.z, setup.target.x, setup.target.y,
                                  setup.target.z}));
    ASSERT_NE(scene.Terrain(), nullptr);
    EXPECT_EQ(scene.Terrain(), MapGetCurrent()->terrain);

    // The element as the scene loaded it before it had a map: bloated and
    // imported over the map's rectangle with its seven tile types.
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(ContentFileIdOf(ENGINE_SCENE_TERRAIN), name);
    HFile file = FileOpen(name, FILE_OPEN_READ, nullptr);
    ASSERT_TRUE(file);
    uint32_t        bytes = 0;
    const auto*     data  = static_cast<const uint8_t*>(FileLock(file, &bytes));
    TArray<uint8_t> bloated;
    const Rect      mapRect = {0, 0, 96 * 96, 64 * 96};
    const bool      ok      = data && TerrainBloatRecords(mapRect, bytes, data, nullptr, &bloated);
    FileUnlock(file, data);
    HandleClose(HandleRecOf(file));
    ASSERT_TRUE(ok);
    FileIdToName(ContentFileIdOf(ENGINE_SCENE_TILE), name);
    std::u16string deps;
    for (uint32_t k = 0; k < 7; ++k) {
        deps += k % 2 ? std::u16string(TERRAIN_SOLID_TILE) : std::u16string(name);
        deps += char16_t(0);
    }
    deps += char16_t(0);
    CTerrain* const element =
        TerrainImport(mapRect, 0, bloated.Count(), bloated.Ptr(), deps.data(), uint32_t(deps.size()), nullptr);
    ASSERT_NE(element, nullptr);
    uint32_t compared = 0, differing = 0;
    for (uint32_t y = 0; y <= 2 * 64; ++y)
        for (uint32_t x = 0; x <= 2 * 96; ++x) {
            // Inside the rectangle: its far edges half a unit in.
            const Vec3 at{std::fmin(float(x) * 48, 96 * 96 - 0.5f), std::fmin(float(y) * 48, 64 * 96 - 0.5f), 20};
            float      a = 0, b = 0;
            Vec3       na{}, nb{};
            const bool hitA = TerrainQueryAltitude(element, at, &a, &na);
            const bool hitB = TerrainQueryAltitude(scene.Terrain(), at, &b, &nb);
            ++compared;
            if (hitA != hitB || a != b || na.x != nb.x || na.y != nb.y || na.z != nb.z) {
                if (++differing <= 5)
                    ADD_FAILURE() << "at " << at.x << ", " << at.y << ": " << a << " against " << b;
            }
        }
    EXPECT_EQ(differing, 0u) << "of " << compared;
    TerrainFree(element);
}

// The light the scene's ground is drawn under comes from its map's
// environment, and it is the light the scene set itself before it had a
// map, float for float: a warm diffuse (0xFFF0D8) at 0.75 and a bluish
// ambient (0x90A0C0) at 0.45 under a sun at height 0.9, as the ground's
// constant sums them (ambient x its intensity + diffuse x its intensity x
// the sun's height, per channel).
TEST_F(EngineScenePixel, TheMapsEnvironmentLightsTheGroundAsTheSceneDid) {
    ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
    EngineScene scene(*s_archive);
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    ASSERT_FALSE(scene.Draw().empty());
    uint32_t     count  = 0;
    const float* values = nullptr;
    GrDeviceGetConstants(IGrDeviceFromHandle(scene.Device())->m_id, &count, &values);
    const uint32_t id = GrMatConstGetId("lightDiffusePlusAmbient");
    ASSERT_LT(id, count);
    const uint32_t diffuse[3] = {0xFF, 0xF0, 0xD8}, ambient[3] = {0x90, 0xA0, 0xC0};
    for (uint32_t i = 0; i < 3; ++i) {
        const float want = 0.45f * (float(ambient[i]) / 255.0f) + 0.75f * 0.9f * (float(diffuse[i]) / 255.0f);
        EXPECT_EQ(values[4 * id + i], want) << "channel " << i;
    }
}

// Every fault below moves whole regions or glyphs: its largest difference is
// past 200.
struct Fault {
    const char*                            name;
    std::function<void(EngineSceneSetup*)> apply;
};

const Fault kFaults[] = {
    {"CameraMovedHalfAMetre", [](EngineSceneSetup* s) { s->eye.x += 50; }},
    {"CameraTurned", [](EngineSceneSetup* s) { s->target.x -= 40; }},
    {"FigureAtAnotherTime", [](EngineSceneSetup* s) { s->figureSeconds = 0.07f; }},
    {"TileTextureMissing", [](EngineSceneSetup* s) { s->missing = {ENGINE_SCENE_TILE}; }},
    {"FigureTextureMissing", [](EngineSceneSetup* s) { s->missing = {ENGINE_SCENE_FIGURE_TEXTURE}; }},
    {"FontMissing", [](EngineSceneSetup* s) { s->missing = {ENGINE_SCENE_FONT}; }},
    {"TextChanged", [](EngineSceneSetup* s) { s->text = u"Kestrovane 0.61"; }},
};

TEST_F(EngineScenePixel, EachDeliberateFaultIsCaughtByTheComparison) {
    ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
    const std::vector<uint8_t> ref = ReadReference(size_t(EngineSceneSetup{}.width) * EngineSceneSetup{}.height * 3);
    ASSERT_FALSE(ref.empty()) << ReferencePath();
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        EngineSceneSetup setup;
        fault.apply(&setup);
        const std::vector<uint8_t> rgb = Frame(setup);
        ASSERT_EQ(rgb.size(), ref.size());
        const PixelDifference d = PixelCompare(rgb, ref);
        EXPECT_FALSE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
    }
}

// The same scene on the Direct3D 9 back end over the recording device: every
// level of its DXT textures goes up (down to the 1 x 1 level, smaller than a
// block: under the sanitizers a lock too small for it shows), and the frame
// draws.
TEST_F(EngineScenePixel, OnTheDirect3D9RecordingDeviceTheSceneUploadsAndDraws) {
    ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
    EngineSceneSetup setup;
    setup.backEnd = EngineSceneBackEnd::Dx9;
    EngineScene scene(*s_archive, setup);
    ASSERT_TRUE(scene.Ready()) << scene.Error();
    ASSERT_NE(scene.Recorder(), nullptr);
    EXPECT_TRUE(scene.Draw().empty());
    EXPECT_FALSE(scene.Recorder()->Matching("DrawIndexedPrimitive").empty());
    // The light maps (DXT5, 16-byte blocks) and the leaf texture (DXT1, 8-byte ones) with their whole chains.
    for (const std::string& chain : {"256, 256, 9, 0x0, " + std::to_string(D3DFMT_DXT5),
                                     "64, 64, 7, 0x0, " + std::to_string(D3DFMT_DXT1)})
        EXPECT_FALSE(scene.Recorder()->Matching("CreateTexture(" + chain).empty())
            << chain << testing::PrintToString(scene.Recorder()->Matching("CreateTexture"));
}

}  // namespace
