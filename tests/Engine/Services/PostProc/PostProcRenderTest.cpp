// The frame renderer over the recording back end: for each active mask the
// commands PostProcRender queues (render targets, viewports, clears, draws
// of the scene and of each pass, frame copies, resets) read back as one
// line, in the order the frame's steps give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Services/PostProc/PostProcManager.h"
#include "support/GrModelSceneTest.h"

namespace builtin {
#include "Engine/Services/PostProc/PostProcBuiltin.inc"
}

namespace {

const char* const kPassNames[POST_PASSES] = {
    "bloom", "smooth", "sat", "tint", "distort", "blurH", "blurV", "copy",
    "down",  "hdFirst", "hdDown", "hdUp", "fxaa", "motion", "transfer", "ssao",
};

constexpr uint32_t kCaps = 0x104000 | 0x40000 | 0x400000;  // render targets, any size, ps 3.0, INTZ

class PostProcRenderTest : public GrModelSceneTest {
protected:
    void SetUp() override {
        GrModelSceneTest::SetUp();
        Size(1280, 720);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS, int32_t(kCaps));
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, 64 << 20);
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        // One model in the first sort orders, one after them; the overlay in the last.
        models.Add(scene.Model({scene.Material(0, 0, 0, 2)}, {0, 0, 10}));
        models.Add(scene.Model({scene.Material(1, 3, 0, 5)}, {0, 0, 20}));
        overlay.Add(scene.Model({scene.Material(2, 3, 0, 16)}, {0, 0, 30}));
    }
    void CloseMore() override { PostProcShutdown(); }
    void Size(int32_t width, int32_t height) {
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, width);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, height);
    }
    // A started service with the effects and the state the case sets.
    void Start(uint32_t requested) {
        PostProcShutdown();
        PostProcStartup(requested);
        GrDeviceFlush(device);
    }

    // The frame as one line: T<surface>[d][z] a render target (with depth,
    // with the depth surface), v a viewport short of the whole target, c a
    // clear, a pass's name or "scene" for each draw batch, grab a frame
    // copy, reset a device reset.
    std::string Frame(bool withOverlay = false, bool clear = true) {
        recorder.Clear();
        // Named while drawn: a slot's replaced material gives its shader id to the next one.
        drawn.clear();
        recorder.onRecord = [this](uint32_t, const DdiCommand* cmd) {
            if (cmd->type == DDI_CMD_DRAW_BATCH) {
                const auto*          at = reinterpret_cast<const uint8_t*>(cmd);
                std::vector<uint8_t> bytes(at, at + DdiRecordAdvance(cmd, 0xFFFFFFFF));
                GrBatchSeen          batch = GrReadBatch(bytes);
                drawn.push_back(batch.draws.empty() ? "" : PassOf(batch.draws[0].shaderId));
            }
            return GrDdiRecorder::kNoAnswer;
        };
        lastResult = PostProcRender(models, withOverlay ? &overlay : nullptr, clear, 0xFF102030);
        recorder.onRecord = nullptr;
        return Trace();
    }
    std::string Trace() {
        std::map<uint32_t, uint32_t> surfaces;
        for (uint32_t s = POST_SURFACE_HALF_A; s < POST_SURFACES; ++s)
            if (HGrTexture t = PostProcGetSurface(s))
                surfaces[IGrTextureGetId(IGrTextureFromHandle(t))] = s;
        std::string line;
        size_t      batches = 0;
        auto        add = [&line](const std::string& word) { line += (line.empty() ? "" : " ") + word; };
        for (const GrDdiRecord& r : recorder.records) {
            switch (r.Type()) {
            case DDI_CMD_RENDER_TARGET: {
                auto        rec  = r.As<DdiCmdRenderTarget>();
                std::string word = "T" + std::to_string(rec.colorId == DDI_INVALID_ID ? 0 : surfaces[rec.colorId]);
                if (rec.useDepth)
                    word += "d";
                if (rec.depthId != DDI_INVALID_ID)
                    word += surfaces[rec.depthId] == POST_SURFACE_DEPTH ? "z" : "?";
                add(word);
                break;
            }
            case DDI_CMD_VIEWPORT: {
                auto rec = r.As<DdiCmdViewport>();
                if (rec.x0 != 0 || rec.y0 != 0 || rec.x1 != 1 || rec.y1 != 1)
                    add("v");
                break;
            }
            case DDI_CMD_CLEAR: add("c"); break;
            case DDI_CMD_COPY_TO_TEXTURE: add("grab"); break;
            case DDI_CMD_RESET_DEVICE: add("reset"); break;
            case DDI_CMD_DRAW_BATCH:
                if (batches < drawn.size() && !drawn[batches].empty())
                    add(drawn[batches]);
                ++batches;
                break;
            default: break;
            }
        }
        return line;
    }
    // The pass a material shader draws, known by its shader data; "scene" for any other.
    static std::string PassOf(uint32_t shaderId) {
        if (!GrMaterialDdiIsBinary(shaderId))
            return "scene";
        uint32_t        bytes = 0, flags = 0, kinds = 0, transforms = 0;
        const uint32_t* ids   = nullptr;
        const uint8_t*  chunk = GrMaterialDdiGetBinary(shaderId, AMAT_CHUNK_DX9S, &bytes, &flags, &kinds,
                                                       &transforms, &ids);
        for (uint32_t p = 0; p < POST_PASSES; ++p) {
            uint32_t       body = 0;
            const uint8_t* own  = GrMatFileFindChunk(builtin::kPostMaterials[p], builtin::kPostMaterialBytes[p],
                                                     AMAT_CHUNK_DX9S, &body);
            if (chunk && own && bytes == body + 8 && std::memcmp(chunk, own, bytes) == 0)
                return kPassNames[p];
        }
        return "scene";
    }

    std::vector<std::string> drawn;
    TArray<HGrModel>         models;
    TArray<HGrModel>         overlay;
    bool                     lastResult = false;
};

const char* const kQuarterBloom = "T4 down T5 blurH T4 blurV T5 blurH T4 blurV";

TEST_F(PostProcRenderTest, EachMaskQueuesItsStepsInOrder) {
    const std::string quarter = kQuarterBloom;
    struct Case {
        const char* name;
        uint32_t    requested;
        void (*state)();
        bool        overlay;
        int32_t     multisample;
        std::string trace;
    } cases[] = {
        {"bloom", 0x1, [] { PostProcSetBloom(0.5f, 0); }, false, 0,
         "T6d c scene " + quarter + " T0d bloom T0d"},
        {"bloom, smooth add", 0x1, [] { PostProcSetBloom(0.5f, 1); }, false, 0,
         "T6d c scene " + quarter + " T0d smooth T0d"},
        {"saturation", 0x10, [] { PostProcSetColorBase(0, 0xFFFFFFFF, 0.5f); }, false, 0,
         "T6d c scene " + quarter + " T0d sat T0d"},
        {"tint", 0x10, [] { PostProcSetColorBase(0.5f, 0xFFFF0000, 1); }, false, 0,
         "T6d c scene " + quarter + " T0d tint T0d"},
        // Add-smooth with colour active draws the colour combine.
        {"tint with add-smooth", 0x11, [] { PostProcSetBloom(0.48f, 1); PostProcSetColorBase(0.5f, 0xFFFF0000, 1); },
         false, 0, "T6d c scene " + quarter + " T0d tint T0d"},
        {"distortion", 0x11,
         [] { PostProcSetBloom(0.5f, 0); PostProcFadeIn(0); PostProcSetDistortTarget(0.01f, 3, 1); }, false, 0,
         "T6d c scene " + quarter + " T0d distort T0d"},
        {"overlay only", 0x4, [] {}, true, 0, "T6d c scene T0d copy scene T0d"},
        {"motion blur", 0x8,
         [] { PostProcFadeIn(0); PostProcSetFilterTarget(0.5f, 1); }, false, 0,
         "c scene motion grab copy"},
        {"bloom, multisampled", 0x1, [] { PostProcSetBloom(0.5f, 0); }, false, 1,
         "c scene grab " + quarter + " T0d bloom T0d"},
        {"HD bloom", 0x3, [] { PostProcSetBloom(0.5f, 0); }, false, 0,
         "T6d c scene T2 hdFirst T3 v hdDown T2 v hdDown T3 v hdUp T2 hdUp T0d bloom T0d"},
        {"FXAA", 0x21, [] { PostProcSetBloom(0.5f, 0); }, false, 0,
         "T6d c scene " + quarter + " T7 bloom T0d fxaa T0d"},
        {"SSAO", 0x41, [] { PostProcSetBloom(0.5f, 0); }, false, 0,
         "T6dz c scene T7 ssao T2 blurH T3 blurV T6 transfer T6dz scene " + quarter + " T0d bloom T0d"},
        {"SSAO, overlay, multisampled", 0x45, [] { PostProcSetBloom(0.5f, 0); }, true, 1,
         "T7dz c scene T7 ssao T3 blurH T2 blurV T0d c scene transfer scene grab " + quarter +
             " T0d bloom scene T0d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_MULTISAMPLE, c.multisample);
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        Start(c.requested);
        c.state();
        PostProcUpdate(0.016f);
        EXPECT_EQ(Frame(c.overlay), c.trace);
        EXPECT_TRUE(lastResult);
        PostProcResetTransitions();
    }
}

TEST_F(PostProcRenderTest, HdBloomLevelsFollowTheBackBufferDiagonal) {
    EXPECT_EQ(PostProcHdLevels(1920, 1080), 4);
    EXPECT_EQ(PostProcHdLevels(1280, 720), 3);
    EXPECT_LE(PostProcHdLevels(160, 90), 0);

    Size(1920, 1080);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    Start(0x3);
    PostProcSetBloom(0.5f, 0);
    PostProcUpdate(0.016f);
    EXPECT_EQ(Frame(), "T6d c scene T2 hdFirst T3 v hdDown T2 v hdDown T3 v hdDown "
                       "T2 v hdUp T3 v hdUp T2 hdUp T0d bloom T0d");
    // No level at all: the quarter-size blur instead of an empty chain.
    Size(160, 90);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    std::string frame = Frame();
    EXPECT_NE(frame.find(std::string(kQuarterBloom) + " T0d bloom T0d"), std::string::npos) << frame;
    EXPECT_EQ(frame.find("hd"), std::string::npos) << frame;
}

TEST_F(PostProcRenderTest, ResizingRecreatesTheSurfacesBeforeTheNextFrame) {
    Start(0x1);
    PostProcSetBloom(0.5f, 0);
    PostProcUpdate(0.016f);
    Frame();
    const uint32_t made = PostProcGetPassModelCount();
    const uint32_t resets = GrDeviceGetResetCount(device);
    Size(800, 600);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    // Each surface is bound alone to see that it takes drawing, then the device is reset.
    EXPECT_EQ(Frame(), "T6 T4 T5 T0d reset T6d c scene " + std::string(kQuarterBloom) + " T0d bloom T0d");
    EXPECT_EQ(GrDeviceGetResetCount(device), resets + 1);
    for (uint32_t s : {POST_SURFACE_SCENE, POST_SURFACE_QUARTER_A, POST_SURFACE_QUARTER_B}) {
        uint32_t dims[2], levels, flags;
        DdiTextureGetInfo(IGrTextureGetId(IGrTextureFromHandle(PostProcGetSurface(s))), dims, &levels, &flags);
        const uint32_t shift = s == POST_SURFACE_SCENE ? 0 : 2;
        EXPECT_EQ(dims[0], 800u >> shift);
        EXPECT_EQ(dims[1], 600u >> shift);
    }
    // Resized in place: the pass models keep their textures.
    EXPECT_EQ(PostProcGetPassModelCount(), made);
    // A reset of the device alone revalidates without a second reset.
    GrDeviceReset(device);
    EXPECT_EQ(Frame(), "T6 T4 T5 T0d T6d c scene " + std::string(kQuarterBloom) + " T0d bloom T0d");
}

TEST_F(PostProcRenderTest, SurfacesThatCannotBeBoundSwitchTheEffectsOff) {
    PostProcShutdown();
    // The first surface bound refuses: every surface goes and the frames take the plain path.
    recorder.AnswerOnce(DDI_CMD_RENDER_TARGET, DDI_UNAVAILABLE);
    PostProcStartup(0x1);
    EXPECT_EQ(PostProcGetSurface(POST_SURFACE_SCENE), nullptr);
    PostProcSetBloom(0.5f, 0);
    PostProcUpdate(0.016f);
    EXPECT_EQ(Frame(), "c scene");
    // A back buffer of size 0 skips the effects too.
    Start(0x1);
    Size(0, 0);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    PostProcSetBloom(0.5f, 0);
    PostProcUpdate(0.016f);
    EXPECT_EQ(Frame(), "c scene");
}

// The plain path: the models straight into the back buffer, with the
// fallback glow while bloom is up and the device is not in a debug mode
// above 1; its colour is floor(bloom x k x 255 + 128) in every byte.
TEST_F(PostProcRenderTest, PlainPathDrawsTheGlowUnlessADebugModeAboveOne) {
    struct Case {
        const char* name;
        uint32_t    requested;
        float       bloom;
        uint32_t    addSmooth;
        uint32_t    debugMode;
        uint32_t    shaderLevel;
        std::string trace;
        uint32_t    draws;
        uint32_t    glow;
    } cases[] = {
        {"nothing enabled", 0, 0.5f, 0, 0, 3, "c scene", 3, 0x9F9F9F9F},
        {"add-smooth", 0, 0.5f, 1, 0, 3, "c scene", 3, 0x8F8F8F8F},
        {"debug mode 1", 0, 0.5f, 0, 1, 3, "c scene", 3, 0x9F9F9F9F},
        {"bright", 0, 10.0f, 0, 0, 3, "c scene", 3, 0xFFFFFFFF},
        {"no bloom", 0, 0, 0, 0, 3, "c scene", 2, 0},
        {"debug mode 2", 0x1, 0.5f, 0, 2, 3, "c scene", 2, 0},
        {"shader level 0", 0x1, 0, 0, 0, 0, "c scene", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_SHADER_LEVEL, int32_t(c.shaderLevel));
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        GrDeviceSetDebugMode(device, c.debugMode);
        Start(c.requested);
        PostProcSetBloom(c.bloom, c.addSmooth);
        PostProcUpdate(0.016f);
        EXPECT_EQ(Frame(), c.trace);
        GrDeviceSetDebugMode(device, 0);
        std::vector<uint32_t> colours;
        for (const GrDdiRecord& r : recorder.OfType(DDI_CMD_DRAW_BATCH))
            for (const GrDrawSeen& d : GrReadBatch(r.bytes).draws)
                colours.push_back(d.item.color);
        // The scene's two models draw white; the glow has its own colour.
        EXPECT_EQ(colours.size(), c.draws);
        if (c.glow) {
            EXPECT_NE(std::find(colours.begin(), colours.end(), c.glow), colours.end());
        }
        EXPECT_TRUE(lastResult);
    }
}

}  // namespace
