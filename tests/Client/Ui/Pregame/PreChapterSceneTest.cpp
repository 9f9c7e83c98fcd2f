// The chapter scenes from the content set: their files downloaded from the
// loopback file peer into Kv.dat, loaded by the scenes through the model
// system and the standalone water, and drawn headless by Mesa's llvmpipe at
// 1280 x 720 under a fixed camera at a fixed time, compared with reference
// pictures; a table of deliberate faults, each of which changes what a
// player sees, is caught.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Client/Ui/Pregame/PreChapter.h"
#include "Client/Ui/UiCharModel.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Dev.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Water/MapWater.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelRecord.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Services/PostProc/PostProcManager.h"
#include "content/Content.h"
#include "content/ContentPregame.h"
#include "support/BackEndContent.h"
#include "support/BackEndDraws.h"
#include "support/Dx9Recorder.h"
#include "support/EngineScene.h"
#include "support/GlCalls.h"
#include "support/GrGlDevice.h"
#include "support/LogCapture.h"
#include "support/PixelReference.h"
#include "support/PregameSlots.h"
#include "support/TempFolder.h"
#include "support/SourceTree.h"

namespace {

constexpr uint32_t W = 1280, H = 720;

const std::vector<uint32_t> kChapter2 = {0x2010, 0x2011, 0x2012, CONTENT_PREGAME_CH2_SCENE, CONTENT_PREGAME_CH2_FAR,
                                         CONTENT_PREGAME_PEDESTAL, CONTENT_PREGAME_CH2_SCALED, CONTENT_PREGAME_FLOCK,
                                         CONTENT_PREGAME_WATER_PATTERN, CONTENT_PREGAME_WATER_PERTURB};
const std::vector<uint32_t> kChapters34 = {
    CONTENT_PREGAME_CH3_SCENE,  CONTENT_PREGAME_CH3_FAR,      CONTENT_PREGAME_CH3_PROP_A,   CONTENT_PREGAME_CH3_PROP_B,
    CONTENT_PREGAME_GLOW_A,     CONTENT_PREGAME_GLOW_B,       CONTENT_PREGAME_SCALED,       CONTENT_PREGAME_CH4_SCENE,
    CONTENT_PREGAME_CH4_FAR,    CONTENT_PREGAME_CH4_HAND,     CONTENT_PREGAME_CH4_PAIR_LOW, CONTENT_PREGAME_CH4_PAIR_HIGH,
    CONTENT_PREGAME_CH4_PROP_A, CONTENT_PREGAME_CH4_PROP_B, CONTENT_PREGAME_CH1_CAMERA, CONTENT_PREGAME_CH1_SCENE,
    CONTENT_PREGAME_CH1_FLOCK,  CONTENT_PREGAME_CH1_PLACER,   CONTENT_PREGAME_CH1_PROP};

std::vector<uint32_t> SceneFiles() {
    std::vector<uint32_t> ids = kChapter2;
    ids.insert(ids.end(), kChapters34.begin(), kChapters34.end());
    return ids;
}

std::string Reference(const char* name) {
    return (SourceTreePath("tests/Client/Ui/Pregame") / "../../../data/Client/Ui/Pregame" / name).string();
}

class PreChapterSceneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_archive = new EngineSceneArchive(SceneFiles()); }
    static void TearDownTestSuite() {
        delete s_archive;
        s_archive = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
        if (!m_gl.Open(W, H))
            GTEST_SKIP() << "no GL ES device here";
        uint32_t error = 0;
        m_archive      = PregameOpenDefaultArchive(s_archive->Path(), &error);
        ASSERT_TRUE(m_archive) << error;
        MdlTexInit();
        for (uint32_t c = 1; c <= 4; ++c)
            m_saved[c - 1] = *PreChapterGetRow(c);
    }
    void TearDown() override {
        if (m_scene)
            m_scene->Destroy();
        if (PostProcIsStarted())
            PostProcShutdown();
        for (uint32_t c = 1; c <= 4; ++c)
            *PreChapterGetRow(c) = m_saved[c - 1];
        ModelSetAltMaterials(0);
        if (!m_gl.Ready())
            return;
        ModelPurgeUnused();
        MdlTexShutdown();
        GrTransResetStacks();
        ModelSetView(0, 0, 0, 0, 1, 0);
        m_gl.Close();
        FileArchiveSetDefault(nullptr);
        if (m_archive)
            HandleClose(HandleRecOf(m_archive));
    }

    // The scene loaded and set up with the birds' random numbers and the
// water's waves at their start.
    void Load(PreEnvironment* scene) {
        RandomSeed(7, 11);
        MapWaterResetWaves();
        // As the pre-game screen sets it before it loads a scene.
        ModelSetAltMaterials(scene->UsesAltMaterials());
        m_scene = scene;
        m_scene->Load();
        m_scene->Setup();
    }

    // The camera behind the character and above it, the projection 1280 x 720.
    void Camera(Vec3* eye, Vec3* target) {
        Vec3 at{}, facing{};
        m_scene->GetPlacement(&at, &facing);
        *eye    = Vec3{at.x - 40, at.y - 760, at.z - 300};
        *target = Vec3{at.x, at.y + 200, at.z - 160};
        GrTransResetStacks();
        const float depth = 48000, halfWidth = depth * 0.6f, halfHeight = halfWidth * float(H) / float(W);
        const Rect  window = {-halfWidth, -halfHeight, halfWidth, halfHeight};
        GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, depth);
    }

    // The first frame advances the scene by `seconds`; further frames (no
    // time passing) until the textures are in and two frames agree.
    std::vector<uint8_t> Draw(float seconds) {
        Vec3 eye, target;
        Camera(&eye, &target);
        std::vector<uint32_t> frame;
        for (int i = 0; i < 40; ++i) {
            IGrTextureResetWork();
            IGrTextureEndFrame();
            m_scene->Render(i == 0 ? seconds : 0, eye, target);
            std::vector<uint32_t> next = m_gl.Read();
            GrDeviceEndFrame(m_gl.device);
            if (i > 0 && next == frame && !GrTexture2dGetState().pendingTextures &&
                !GrTexture2dGetState().queuedFiles)
                break;
            frame.swap(next);
        }
        return PixelRgb(frame);
    }

    // The top 200 rows of two pictures compared: the sky, above any water.
    static PixelDifference SkyDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        const size_t sky = size_t(W) * 200 * 3;
        return PixelCompare({a.begin(), a.begin() + sky}, {b.begin(), b.begin() + sky});
    }

    // The model stored in the archive at the file id and expanded, as a
    // download leaves it.
    static bool Store(const ContentModelFile& file, uint32_t id) {
        ContentBytes bytes;
        ContentModelWrite(file, &bytes);
        HFile out = FileOpenIdInArchive(nullptr, id, MODEL_STREAM_STRIPPED, FILE_OPEN_WRITE, nullptr);
        if (!out)
            return false;
        FileWrite(out, bytes.data(), uint32_t(bytes.size()));
        HandleClose(HandleRecOf(out));
        ModelFileExpand(id, bytes.data(), uint32_t(bytes.size()), nullptr);
        return true;
    }

    static EngineSceneArchive* s_archive;
    GrGlDevice                 m_gl;
    HArchive                   m_archive = nullptr;
    PreEnvironment*            m_scene   = nullptr;
    PreChapterRow              m_saved[4]{};
};

EngineSceneArchive* PreChapterSceneTest::s_archive = nullptr;

}  // namespace

// Chapter 2 as the content set has it: its models are loaded from the
// archive, the character's place is the scene's placement point, and the
// flock carries its ten birds.
TEST_F(PreChapterSceneTest, ChapterTwoLoadsItsFilesAndPlacesTheCharacter) {
    for (uint32_t id : kChapter2) {
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(id, name);
        EXPECT_TRUE(FileNameExists(nullptr, name)) << "base id " << id;
        FileIdToName(ContentFileIdOf(id), name);
        EXPECT_TRUE(FileNameExists(nullptr, name)) << "file id " << id;
    }
    Load(PreChapter2Create());
    Vec3 at{}, facing{};
    m_scene->GetPlacement(&at, &facing);
    EXPECT_FLOAT_EQ(at.x, CONTENT_PREGAME_CH2_PLACE[0]);
    EXPECT_FLOAT_EQ(at.y, CONTENT_PREGAME_CH2_PLACE[1]);
    EXPECT_FLOAT_EQ(at.z, ContentPregameGroundHeight(at.x, at.y));
    EXPECT_NEAR(facing.y, 1.0f, 0.005f) << "the table's reciprocal square root";
    EXPECT_EQ(m_scene->GetLightZone(), nullptr);
    EXPECT_EQ(CharLightRefCount(), 1u) << "chapter 2 takes the shared character zone at load";
    Draw(3);
    EXPECT_EQ(PreChapterGetStats().birdsPlaced, PRE_CHAPTER_BIRDS);
}

// The picture of chapter 2 three seconds in, the flock above the stones,
// the water reflecting them and the sky; with the water's reflection off (no
// absorption in its parameters) one pass is made with the real elapsed time,
// and the lake no longer mirrors the stones: caught like each deliberate
// fault, which changes what a player sees.
TEST_F(PreChapterSceneTest, ChapterTwoMatchesItsPicturesAndFaultsAreCaught) {
    struct Case {
        const char*                         what;
        const char*                         reference;  // null: a fault against Chapter2
        std::function<void(PreChapterRow*)> apply;
    };
    const Case cases[] = {
        {"as written", "Chapter2.rgb.gz", [](PreChapterRow*) {}},
        {"reflection off", nullptr, [](PreChapterRow* r) { r->waterByte55 = 0; }},
        // A fog colour far from the chapter's own: the water hazes towards it.
        {"fog colour", nullptr, [](PreChapterRow* r) { r->background = r->fogColor = 0xFF806040; }},
        {"sun colour", nullptr, [](PreChapterRow* r) { r->sun.color = 0x504946; }},
        // A flock file without the ten bird points: the birds stay away.
        {"bird count", nullptr, [](PreChapterRow* r) { r->flock = CONTENT_PREGAME_PEDESTAL; }},
        {"placement point", nullptr, [](PreChapterRow* r) { r->placeKey = PRE_CHAPTER_KEY_BIRD_A; }},
        {"no water", nullptr, [](PreChapterRow* r) { r->waterPattern = 0; }},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *PreChapterGetRow(2) = m_saved[1];
        c.apply(PreChapterGetRow(2));
        const uint32_t reflections = PreChapterGetStats().reflectionPasses;
        Load(PreChapter2Create());
        const std::vector<uint8_t> rgb = Draw(3);
        ASSERT_EQ(rgb.size(), size_t(W) * H * 3);
        const std::string path = Reference(c.reference ? c.reference : "Chapter2.rgb.gz");
        if (&c == &cases[0]) {
            ASSERT_TRUE(PixelWriteReferenceIfAsked(path, rgb));
        }
        const std::vector<uint8_t> ref = PixelReadReference(path, rgb.size());
        ASSERT_FALSE(ref.empty()) << path;
        const PixelDifference d = PixelCompare(rgb, ref);
        if (c.reference) {
            EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
        } else {
            EXPECT_FALSE(d.Within()) << c.what << " was not caught";
        }
        if (&c == &cases[1]) {
            EXPECT_EQ(PreChapterGetStats().reflectionPasses, reflections) << "one pass";
            // The sky as in the reflecting picture: the one pass moved the
            // birds by the real elapsed time.
            const PixelDifference s = SkyDifference(rgb, ref);
            EXPECT_TRUE(s.Within()) << "mean " << s.mean << ", largest " << s.largest;
        } else if (c.reference) {
            EXPECT_GT(PreChapterGetStats().reflectionPasses, reflections);
        }
        m_scene->Destroy();
        m_scene = nullptr;
    }
    // The flock without its points was drawn many frames and said so once.
    EXPECT_EQ(log.Count(u"the flock has 0 bird points, not 10"), 1u);
}

// Chapters 3 and 4 with their own character zones, props and glow rings;
// chapter 4 on a device without the capability shows the plain model of its
// pair, and with it the finer one. The fog colour fault is caught in both.
// Chapter 3's lake, like chapter 2's, reflects in a pass of its own each
// frame; with the water's reflection off each frame is one pass and the lake
// no longer mirrors the vases. Chapter 4 has no water.
TEST_F(PreChapterSceneTest, ChaptersThreeAndFourMatchTheirPictures) {
    struct Case {
        uint32_t    chapter;
        const char* reference;
        bool        fog, capable, reflectionOff;
    };
    const Case cases[] = {
        {3, "Chapter3.rgb.gz", false, false, false},
        {3, "Chapter3.rgb.gz", true, false, false},
        {3, "Chapter3.rgb.gz", false, false, true},
        {4, "Chapter4.rgb.gz", false, false, false},
        {4, "Chapter4.rgb.gz", true, false, false},
        {4, "Chapter4.rgb.gz", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chapter) + (c.fog ? " fog fault" : "") + (c.capable ? " capable" : "") +
                     (c.reflectionOff ? " reflection off" : ""));
        *PreChapterGetRow(c.chapter) = m_saved[c.chapter - 1];
        if (c.fog)
            PreChapterGetRow(c.chapter)->background = PreChapterGetRow(c.chapter)->fogColor = 0xFF2B160E;
        if (c.reflectionOff)
            PreChapterGetRow(c.chapter)->waterByte55 = 0;
        // Chapter 3 on the device as it is: its water picks its technique
        // from the device's metrics.
        // Chapter 4's device as it is (it draws with post-processing) with
        // the capability the finer model of its pair needs, which it draws
        // only at a shader quality above 1.
        if (c.chapter == 4) {
            const uint32_t caps = uint32_t(GrDeviceGetMetric(m_gl.device, GR_METRIC_CAPS)) | PRE_CHAPTER_PAIR_CAP;
            GrDeviceSetModeMetric(m_gl.device, GR_MODE_WINDOWED, GR_METRIC_CAPS, int32_t(caps));
            GrDeviceSetModeMetric(m_gl.device, GR_MODE_WINDOWED, GR_METRIC_SHADER_QUALITY, c.capable ? 2 : 1);
        }
        const PreChapterStats before = PreChapterGetStats();
        // Post-processing as the interface starts it: the glow rings are
        // drawn over the finished frame.
        PostProcStartup(0x1D);
        Load(c.chapter == 3 ? PreChapter3Create() : PreChapter4Create());
        EXPECT_NE(m_scene->GetLightZone(), nullptr) << "its own character zone";
        const std::vector<uint8_t> rgb = Draw(3);
        EXPECT_EQ(PreChapterGetStats().pairChosen, c.capable ? 1u : 0u);
        const uint32_t frames = PreChapterGetStats().mainPasses - before.mainPasses;
        EXPECT_GT(frames, 1u);
        const uint32_t reflections = PreChapterGetStats().reflectionPasses - before.reflectionPasses;
        if (c.chapter == 4 || c.reflectionOff) {
            EXPECT_EQ(reflections, 0u) << "one pass a frame";
        } else {
            EXPECT_EQ(reflections, frames) << "the lake reflects every frame";
        }
        const std::string path = Reference(c.reference);
        const bool        fault = c.fog || c.capable || c.reflectionOff;
        if (!fault) {
            ASSERT_TRUE(PixelWriteReferenceIfAsked(path, rgb));
        }
        const std::vector<uint8_t> ref = PixelReadReference(path, rgb.size());
        ASSERT_FALSE(ref.empty()) << path;
        const PixelDifference d = PixelCompare(rgb, ref);
        if (fault) {
            EXPECT_FALSE(d.Within()) << "not caught";
        } else {
            EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
        }
        if (c.reflectionOff) {
            // The sky above the lake as in the reflecting picture: the one
            // pass moved the birds by the real elapsed time.
            const PixelDifference s = SkyDifference(rgb, ref);
            EXPECT_TRUE(s.Within()) << "mean " << s.mean << ", largest " << s.largest;
        }
        m_scene->Destroy();
        m_scene = nullptr;
        PostProcShutdown();
    }
}

// The glow rings of chapters 3 and 4 are drawn over the finished frame
// (post-processing started as the interface starts it, bloom and the overlay
// among its effects) and show the scene's surface: against the same frame
// without rings they stand out, and left showing their own texture (the
// surface not bound) they look otherwise; the surface is bound once, not
// again while it stays.
TEST_F(PreChapterSceneTest, TheGlowRingsShowTheSceneSurfaceOverTheFrame) {
    // The pixels where two pictures differ by more than a blended edge does.
    auto differing = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        size_t n = 0;
        for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3)
            for (size_t k = i; k < i + 3; ++k)
                if (std::abs(a[k] - b[k]) > 32) {
                    ++n;
                    break;
                }
        return n;
    };
    // The rings as written but for their texture's blit slot, stored where
    // the set leaves file ids free: they keep their own texture.
    uint32_t id = ContentFileIdOf(CONTENT_PREGAME_CH1_PLACER + 1);
    uint32_t unboundRings[2];
    for (uint32_t i = 0; i < 2; ++i) {
        ContentModelFile file;
        ContentPregameModelFile(i ? CONTENT_PREGAME_MODEL_GLOW_B : CONTENT_PREGAME_MODEL_GLOW_A, &file);
        ASSERT_EQ(file.geometry.binary.size(), 1u);
        file.geometry.binary[0].texRefs[0].blitSlot = 0;
        ASSERT_TRUE(Store(file, id));
        unboundRings[i] = id++;
    }
    enum Rings { WITH, WITHOUT, UNBOUND };
    auto draw = [&](uint32_t chapter, Rings rings) {
        PreChapterRow& row = *PreChapterGetRow(chapter);
        row                = m_saved[chapter - 1];
        if (rings == WITHOUT)
            row.glow[0] = row.glow[1] = 0;
        if (rings == UNBOUND) {
            row.glow[0] = unboundRings[0];
            row.glow[1] = row.glow[1] ? unboundRings[1] : 0;
        }
        PostProcStartup(0x1D);
        const uint32_t bound = PreChapterGetStats().glowBound;
        Load(chapter == 3 ? PreChapter3Create() : PreChapter4Create());
        std::vector<uint8_t> rgb = Draw(3);
        EXPECT_EQ(PreChapterGetStats().glowBound - bound, rings == WITHOUT ? 0u : 1u)
            << "bound once, when the surface came";
        m_scene->Destroy();
        m_scene = nullptr;
        PostProcShutdown();
        return rgb;
    };
    for (uint32_t chapter : {3u, 4u}) {
        SCOPED_TRACE(chapter);
        const std::vector<uint8_t> with = draw(chapter, WITH), without = draw(chapter, WITHOUT),
                                   unbound = draw(chapter, UNBOUND);
        EXPECT_GT(differing(with, without), 2000u) << "the rings do not show";
        EXPECT_GT(differing(with, unbound), 2000u) << "the rings do not show the scene surface";
    }
}

// Chapters 2, 3 and 4 sent to each back end, GL ES on llvmpipe and
// Direct3D 9 on the recording device given the same capabilities: once every
// texture is in, a frame is watched draw by draw (the lakes' reflection
// passes and the scenes: the item, what its geoset and textures held when the
// back end took them, the render target, the clip plane and the matrices).
// The two receive the same draws; chapter 4's with the same model of its
// pair on a device that can draw the finer one and on one that cannot.
TEST_F(PreChapterSceneTest, EachChapterOnTheDirect3D9BackEndReceivesTheSameDrawsAsGlEs) {
    const int32_t caps = GrDeviceGetMetric(m_gl.device, GR_METRIC_CAPS);
    const int32_t vram = GrDeviceGetMetric(m_gl.device, GR_METRIC_VIDEO_MEMORY);
    // The fixture's device goes: each back end's content is noted from its device's start.
    ModelPurgeUnused();
    MdlTexShutdown();
    m_gl.Close();
    struct Seen {
        std::vector<BackEndDraw> draws;
        uint32_t                 counted = 0;  // the back end's own count of its draw calls
    };
    auto drawOn = [&](uint32_t iface, uint32_t chapter, bool capable) {
        // Chapter 4's pair by the device: the capability with a shader
        // quality above 1, or a quality of 1; the other chapters on the
        // device as it is.
        const int32_t deviceCaps = chapter == 4 ? int32_t(uint32_t(caps) | PRE_CHAPTER_PAIR_CAP) : caps;
        const int32_t quality    = chapter != 4 ? -1 : capable ? 2 : 1;
        auto          setQuality = [&](HGrDevice d) {
            if (quality >= 0)
                GrDeviceSetModeMetric(d, GR_MODE_WINDOWED, GR_METRIC_SHADER_QUALITY, quality);
        };
        Seen                         seen;
        BackEndContent               content(iface);
        std::unique_ptr<Dx9Recorder> rec;
        HGrDevice                    device = nullptr;
        if (iface == GR_INTERFACE_DX9) {
            rec = std::make_unique<Dx9Recorder>();
            // Shader model 3.0, as GL ES runs the programs.
            rec->adapters[0].caps.vertexShaderVersion = 0xFFFE0300;
            rec->adapters[0].caps.pixelShaderVersion  = 0xFFFF0300;
            IDxBindSetPlatform(rec->Platform());
            rec->UseClock();
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
            EXPECT_NE(device, nullptr);
            if (!device)
                return seen;
            GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, int32_t(W));
            GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, int32_t(H));
            GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS, deviceCaps);
            GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, vram);
            setQuality(device);
            GrDeviceSetMode(device, GR_MODE_WINDOWED);
        } else {
            EXPECT_TRUE(m_gl.Open(W, H));
            device = m_gl.device;
            GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS, deviceCaps);
            setQuality(device);
        }
        MdlTexInit();
        ModelClockSetForTest(0);
        PostProcStartup(0x1D);
        Load(chapter == 2 ? PreChapter2Create() : chapter == 3 ? PreChapter3Create() : PreChapter4Create());
        Vec3 eye, target;
        Camera(&eye, &target);
        for (int i = 0; i < 40; ++i) {
            IGrTextureResetWork();
            IGrTextureEndFrame();
            m_scene->Render(i == 0 ? 3 : 0, eye, target);
            GrDeviceEndFrame(device);
            if (i > 0 && !GrTexture2dGetState().pendingTextures && !GrTexture2dGetState().queuedFiles)
                break;
        }
        const uint32_t id = IGrDeviceFromHandle(device)->m_id;
        const std::vector<uint32_t> matrices = {DX_CONST_WORLD, DX_CONST_VIEW_PROJ, DX_CONST_WORLD_VIEW_PROJ};
        {
            GlCalls calls;
            if (rec)
                rec->onCall = WatchDx9Draws(*rec, id, &seen.draws, matrices, &content);
            else
                calls.onDraw = WatchGlDraws(id, &seen.draws, matrices, &content);
            IGrTextureResetWork();
            IGrTextureEndFrame();
            m_scene->Render(0, eye, target);
            GrDeviceEndFrame(device);
            if (rec)
                rec->onCall = nullptr;
        }
        seen.counted = GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_LAST_FRAME);
        m_scene->Destroy();
        m_scene = nullptr;
        PostProcShutdown();
        ModelPurgeUnused();
        MdlTexShutdown();
        GrTransResetStacks();
        if (rec) {
            GrDeviceClose(device);
            IDxDeviceSetClock(nullptr);
            IDxBindSetPlatform(nullptr);
        } else {
            m_gl.Close();
        }
        return seen;
    };
    // Something to compare: the scene, the far model, the pedestals or the
    // props, the birds and the water, drawn into the back buffer and, in
    // chapters 2 and 3, into the lake's reflection under one clip plane;
    // with post-processing started, chapters 3 and 4 draw their scene into
    // surface 6 and their rings over the frame in the back buffer. Chapter 4 has no water; on devices with the capability and a
    // shader quality above 1 both draw the finer model of its pair, with a
    // quality of 1 the plain one.
    struct Case {
        uint32_t chapter;
        bool     capable;
        uint32_t draws, geosets, targets, clipped;
    };
    const Case cases[] = {{2, false, 10, 5, 2, 3}, {3, false, 10, 9, 3, 3}, {4, false, 5, 5, 2, 0},
                          {4, true, 5, 5, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chapter) + (c.capable ? " capable" : ""));
        const Seen     dx     = drawOn(GR_INTERFACE_DX9, c.chapter, c.capable);
        const uint32_t dxPair = PreChapterGetStats().pairChosen;
        const Seen     gl     = drawOn(GR_INTERFACE_GLES, c.chapter, c.capable);
        if (c.chapter == 4) {
            EXPECT_EQ(PreChapterGetStats().pairChosen, c.capable ? 1u : 0u);
        }
        EXPECT_EQ(dxPair, PreChapterGetStats().pairChosen) << "the same model of the pair";
        EXPECT_EQ(gl.counted, gl.draws.size());
        EXPECT_EQ(dx.counted, dx.draws.size());
        EXPECT_GE(gl.draws.size(), c.draws);
        std::set<std::string> geosets, targets;
        uint32_t              clipped = 0;
        for (const BackEndDraw& d : gl.draws) {
            EXPECT_FALSE(d.geometryKey.empty()) << "a geoset drawn that the back end never took";
            geosets.insert(d.geometryKey);
            targets.insert(d.target);
            clipped += d.target != "back buffer" && d.clipPlanes.size() == 4;
        }
        EXPECT_GE(geosets.size(), c.geosets) << testing::PrintToString(geosets);
        EXPECT_EQ(targets.size(), c.targets) << testing::PrintToString(targets);
        if (c.clipped) {
            EXPECT_GE(clipped, c.clipped) << "the reflection pass";
        } else {
            EXPECT_EQ(clipped, 0u) << "no reflection pass";
        }
        ExpectSameDraws(gl.draws, dx.draws);
    }
    // The fixture's device again, for its teardown.
    ASSERT_TRUE(m_gl.Open(W, H));
    MdlTexInit();
}

// Chapter 1's own camera: at each of the writer's keys (and half way between
// two, where the path is interpolated linearly) the eye is camera 0's
// position negated, looking along -y, with the camera's field of view.
TEST_F(PreChapterSceneTest, ChapterOneFliesAlongTheCarriersCamera) {
    Load(PreChapter1Create());
    EXPECT_EQ(m_scene->HasOwnProjection(), 1u);
    const ContentModelCameraPath path = ContentPregameCameraPath();
    float                        clock = 0;
    auto expectAt = [&](float t, std::array<float, 3> p, float value) {
        SCOPED_TRACE(t);
        Vec3  eye{}, lookAt{};
        float fov = 0;
        ASSERT_EQ(m_scene->GetCamera(t - clock, &eye, &lookAt, &fov), 1u);
        clock = t;
        EXPECT_NEAR(eye.x, -p[0], 0.01f);
        EXPECT_NEAR(eye.y, -p[1], 0.01f);
        EXPECT_NEAR(eye.z, -p[2], 0.01f);
        EXPECT_FLOAT_EQ(lookAt.x, eye.x);
        EXPECT_FLOAT_EQ(lookAt.y, eye.y - 1);
        EXPECT_FLOAT_EQ(lookAt.z, eye.z);
        EXPECT_NEAR(fov, value, 1e-5f);
    };
    for (size_t k = 0; k + 1 < path.times.size(); ++k) {
        expectAt(path.times[k], path.positions[k], path.values[k]);
        const float mid = (path.times[k] + path.times[k + 1]) / 2;
        std::array<float, 3> p;
        for (int i = 0; i < 3; ++i)
            p[i] = (path.positions[k][i] + path.positions[k + 1][i]) / 2;
        expectAt(mid, p, (path.values[k] + path.values[k + 1]) / 2);
    }
    // The other chapters give no camera.
    m_scene->Destroy();
    m_scene = nullptr;
    Load(PreChapter2Create());
    Vec3 eye{1, 2, 3};
    EXPECT_EQ(m_scene->GetCamera(1, &eye, nullptr, nullptr), 0u);
    EXPECT_EQ(eye.x, 1);
}

// Chapter 1 as the content set has it: the character stands at the fourth
// point of the placement carrier once its sequence ran (the scene model has
// no point of its own), the flock carries its ten birds, and the picture
// matches; each deliberate fault is caught. A carrier without four points
// (outside data) stands the character at the origin instead of reading
// past its points.
TEST_F(PreChapterSceneTest, ChapterOneStandsAtItsCarriersPointAndMatchesItsPicture) {
    struct Case {
        const char*                         what;
        bool                                fault;
        std::function<void(PreChapterRow*)> apply;
    };
    const Case cases[] = {
        {"as written", false, [](PreChapterRow*) {}},
        {"fog colour", true, [](PreChapterRow* r) { r->fogColor = 0xFF6A2A24; }},
        {"sun colour", true, [](PreChapterRow* r) { r->sun.color = 0x2040F0; }},
        {"bird count", true, [](PreChapterRow* r) { r->flock = CONTENT_PREGAME_PEDESTAL; }},
        // The camera carrier has no points: the origin, far from the picture's.
        {"placement carrier", true, [](PreChapterRow* r) { r->placer = CONTENT_PREGAME_CH1_CAMERA; }},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *PreChapterGetRow(1) = m_saved[0];
        c.apply(PreChapterGetRow(1));
        Load(PreChapter1Create());
        Vec3 at{}, facing{};
        m_scene->GetPlacement(&at, &facing);
        if (&c == &cases[4]) {
            EXPECT_EQ(at.x, 0.0f);
            EXPECT_EQ(at.y, 0.0f);
            EXPECT_EQ(at.z, 0.0f);
        } else {
            EXPECT_FLOAT_EQ(at.x, CONTENT_PREGAME_CH1_PLACE[0]);
            EXPECT_FLOAT_EQ(at.y, CONTENT_PREGAME_CH1_PLACE[1]);
            EXPECT_FLOAT_EQ(at.z, ContentPregameGroundHeight(at.x, at.y));
        }
        EXPECT_EQ(m_scene->GetLightZone(), nullptr) << "the shared character zone";
        // The fixed camera of the other chapters, behind the placement as
        // the screen's orbit is.
        const std::vector<uint8_t> rgb = Draw(3);
        if (&c != &cases[3]) {
            EXPECT_EQ(PreChapterGetStats().birdsPlaced, PRE_CHAPTER_BIRDS);
        }
        const std::string path = Reference("Chapter1.rgb.gz");
        if (!c.fault) {
            ASSERT_TRUE(PixelWriteReferenceIfAsked(path, rgb));
        }
        const std::vector<uint8_t> ref = PixelReadReference(path, rgb.size());
        ASSERT_FALSE(ref.empty()) << path;
        const PixelDifference d = PixelCompare(rgb, ref);
        if (c.fault) {
            EXPECT_FALSE(d.Within()) << c.what << " was not caught";
        } else {
            EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
        }
        m_scene->Destroy();
        m_scene = nullptr;
    }
    EXPECT_EQ(log.Count(u"the flock has 0 bird points, not 10"), 1u);
}

// A placement carrier with three points of the key (outside data, stored
// and expanded as a download leaves it): the character stands at the
// origin, not past the carrier's points; the same carrier with five points,
// stored the same way, gives its fourth.
TEST_F(PreChapterSceneTest, ChapterOnesCarrierOfThreePointsGivesTheOrigin) {
    struct Case {
        ContentPregameModel model;
        float               x, y;
    };
    const Case cases[] = {
        {CONTENT_PREGAME_MODEL_CH1_PLACER, CONTENT_PREGAME_CH1_PLACE[0], CONTENT_PREGAME_CH1_PLACE[1]},
        {CONTENT_PREGAME_MODEL_CH1_PLACER_THREE, 0, 0},
    };
    uint32_t id = ContentFileIdOf(CONTENT_PREGAME_CH1_PLACER + 1);  // file ids the set leaves free
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ContentModelFile file;
        ContentPregameModelFile(c.model, &file);
        ASSERT_TRUE(Store(file, id));
        *PreChapterGetRow(1)        = m_saved[0];
        PreChapterGetRow(1)->placer = id++;
        Load(PreChapter1Create());
        Vec3 at{1, 1, 1}, facing{};
        m_scene->GetPlacement(&at, &facing);
        EXPECT_FLOAT_EQ(at.x, c.x);
        EXPECT_FLOAT_EQ(at.y, c.y);
        m_scene->Destroy();
        m_scene = nullptr;
    }
}

