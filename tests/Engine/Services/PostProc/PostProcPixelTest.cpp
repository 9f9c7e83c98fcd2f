// The passes drawn through the whole graphics core on the GL ES back end,
// headless on llvmpipe, and read back: each effect against the same scene
// drawn without post-processing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/NullDdi.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Services/PostProc/PostProcManager.h"

namespace {

constexpr uint32_t kWidth = 128, kHeight = 64;

struct Pixel {
    int r, g, b;
};

Pixel At(const std::vector<uint32_t>& frame, uint32_t x, uint32_t y) {
    const uint32_t p = frame[y * kWidth + x];
    return {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
}

class PostProcPixelTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        device = GrDeviceCreate(GR_INTERFACE_GLES, 0, nullptr);
        ASSERT_NE(device, nullptr);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, kWidth);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, kHeight);
        ASSERT_TRUE(GrDeviceSetMode(device, GR_MODE_WINDOWED));
        // Window units, y up, the scene one unit deep.
        GrTransResetStacks();
        const Rect window = {0, 0, float(kWidth), float(kHeight)};
        GrTransOrtho(GR_TRANSFORM_PROJECTION, &window, 100);
        const Vec3 back = {0, 0, 1};
        GrTransTranslate(GR_TRANSFORM_VIEW, &back);
        PostProcStartup(0x1D);
        ASSERT_EQ(PostProcGetState().enabledMask, 0x1Du);
    }
    void TearDown() override {
        PostProcShutdown();
        Clear(&scene);
        Clear(&overlay);
        GrDeviceClose(device);
        GrTransResetStacks();
    }
    static void Clear(TArray<HGrModel>* models) {
        for (HGrModel m : *models)
            GrModelClose(m);
        models->SetCount(0);
    }
    // A rectangle of one colour in window units.
    static HGrModel Quad(float x0, float y0, float x1, float y1, ColorArgb color, float z = 0) {
        HGrMaterial material = GrBuildColorMaterial(&color, GR_MATERIAL_DISABLE_CULLING, 0);
        const Rect  rect     = {x0, y0, x1, y1};
        HGrModel    model    = GrBuildQuad(&rect, z, 0, material);
        HandleClose(HandleRecOf(material));
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
        GrModelSetFrustum(model);
        return model;
    }
    // Four coloured bands and a white 4 x 4 block on the quarter grid.
    void Bands() {
        const ColorArgb colors[4] = {0xFFC03010, 0xFF20A040, 0xFF3050D0, 0xFF808080};
        for (uint32_t i = 0; i < 4; ++i)
            scene.Add(Quad(float(i * 32), 0, float(i * 32 + 32), float(kHeight), colors[i]));
        scene.Add(Quad(16, 8, 20, 12, 0xFFFFFFFF));
    }
    // Black with one white 4 x 4 block.
    void Spot() {
        scene.Add(Quad(64, 32, 68, 36, 0xFFFFFFFF));
    }

    std::vector<uint32_t> Render(bool withOverlay = false) {
        PostProcUpdate(0.016f);
        EXPECT_TRUE(PostProcRender(scene, withOverlay ? &overlay : nullptr, true, 0xFF000000));
        std::vector<uint32_t> frame(kWidth * kHeight);
        const uint32_t        dims[2] = {kWidth, kHeight};
        EXPECT_TRUE(GrDeviceReadPixels(device, GR_FORMAT_ARGB_8888, dims, frame.data()));
        GrDeviceEndFrame(device);
        return frame;
    }
    // The scene without effects.
    std::vector<uint32_t> Plain() {
        PostProcResetTransitions();
        return Render();
    }
    static int MaxDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        int worst = 0;
        for (size_t i = 0; i < a.size(); ++i)
            for (int shift : {0, 8, 16})
                worst = std::max(worst, std::abs(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF)));
        return worst;
    }

    HGrDevice        device = nullptr;
    TArray<HGrModel> scene;
    TArray<HGrModel> overlay;
};

TEST_F(PostProcPixelTest, WithNoVisibleEffectTheFrameIsTheSceneAsDrawn) {
    Bands();
    const std::vector<uint32_t> plain = Plain();
    EXPECT_NE(At(plain, 0, 0).r, 0);
    // An overlay list that draws nothing sends the scene through surface 6 and the copy pass.
    overlay.Add(Quad(-50, -50, -40, -40, 0xFFFFFFFF));
    EXPECT_EQ(MaxDifference(Render(true), plain), 0);
    // Colour active with a neutral saturation: the whole chain with nothing to add.
    PostProcSetColorBase(0.0025f, 0xFFFFFFFF, 1);
    EXPECT_LE(MaxDifference(Render(), plain), 1);
}

TEST_F(PostProcPixelTest, BloomOfABrightSpotSpreadsSymmetricallyAndFollowsTheAmount) {
    Spot();
    const std::vector<uint32_t> plain = Plain();
    // The spot's bounds in the frame (rows top first).
    uint32_t x0 = kWidth, x1 = 0, y0 = kHeight, y1 = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            if (At(plain, x, y).g == 255) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    ASSERT_EQ(x1 - x0, 3u);
    ASSERT_EQ(y1 - y0, 3u);

    std::vector<double> added[2];
    // Whole multiples of the 8-bit bloom surface's steps, so that the frame rounds nothing.
    const float         amounts[2] = {1.0f, 2.0f};
    for (int k = 0; k < 2; ++k) {
        PostProcResetTransitions();
        PostProcSetBloom(amounts[k], 0);
        const std::vector<uint32_t> frame = Render();
        added[k].resize(frame.size());
        for (size_t i = 0; i < frame.size(); ++i)
            added[k][i] = double(frame[i] >> 8 & 0xFF) - double(plain[i] >> 8 & 0xFF);
    }
    const auto light = [&](int k, uint32_t x, uint32_t y) { return added[k][y * kWidth + x]; };
    // Mirror images around the spot's centre receive the same light.
    double worst = 0, total[2] = {0, 0};
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const int mx = int(x0 + x1) - int(x), my = int(y0 + y1) - int(y);
            if (mx >= 0 && mx < int(kWidth) && my >= 0 && my < int(kHeight))
                worst = std::max(worst, std::abs(light(1, x, y) - light(1, mx, my)));
            for (int k = 0; k < 2; ++k)
                total[k] += light(k, x, y);
        }
    EXPECT_LE(worst, 1);
    // The light reaches well beyond the spot and fades with distance.
    const uint32_t cx = x0 + 1, cy = y0 + 1;
    EXPECT_GT(light(1, cx + 8, cy), 0);
    EXPECT_GT(light(1, cx + 4, cy), light(1, cx + 10, cy));
    EXPECT_EQ(light(1, cx + 40, cy), 0);
    // Twice the amount, twice the light, pixel by pixel away from the spot.
    EXPECT_NEAR(total[1] / total[0], 2.0, 0.05);
    for (uint32_t x = x1 + 1; x < kWidth; ++x)
        EXPECT_NEAR(light(1, x, cy), 2 * light(0, x, cy), 1.0) << x;
}

TEST_F(PostProcPixelTest, SaturationAndTint) {
    Bands();
    const std::vector<uint32_t> plain = Plain();
    struct Case {
        const char* name;
        float       tint;
        ColorArgb   color;
        float       saturation;
    } cases[] = {{"grey", 0, 0xFFFFFFFF, 0}, {"red", 1, 0xFFFF0000, 1}, {"half blue", 0.5f, 0xFF0000FF, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostProcResetTransitions();
        PostProcSetColorBase(c.tint, c.color, c.saturation);
        const std::vector<uint32_t> frame = Render();
        int worst = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const Pixel p = At(plain, x, y), q = At(frame, x, y);
                Pixel       want;
                if (c.saturation == 0) {
                    const int grey = int(std::lround(0.299 * p.r + 0.587 * p.g + 0.114 * p.b));
                    want           = {grey, grey, grey};
                } else {
                    const double r = (c.color >> 16 & 0xFF) / 255.0, g = (c.color >> 8 & 0xFF) / 255.0,
                                 b = (c.color & 0xFF) / 255.0;
                    auto tint = [&c](int v, double t) { return int(std::lround(v * (1 - c.tint * (1 - t)))); };
                    want = {tint(p.r, r), tint(p.g, g), tint(p.b, b)};
                }
                worst = std::max({worst, std::abs(q.r - want.r), std::abs(q.g - want.g), std::abs(q.b - want.b)});
            }
        EXPECT_LE(worst, 1);
    }
}

TEST_F(PostProcPixelTest, MotionBlurMixesThePreviousFrameInByItsAmount) {
    Bands();
    overlay.Add(Quad(-50, -50, -40, -40, 0xFFFFFFFF));
    const std::vector<uint32_t> first = Plain();
    // Surface 6 takes the first scene (motion blur off, the overlay sends it through).
    Render(true);
    // The second scene: the bands moved by 16 pixels.
    Clear(&scene);
    const ColorArgb colors[4] = {0xFF10E0E0, 0xFFF0F020, 0xFF400020, 0xFF20FF80};
    for (uint32_t i = 0; i < 4; ++i)
        scene.Add(Quad(float(i * 32 + 16), 0, float(i * 32 + 48), float(kHeight), colors[i]));
    const std::vector<uint32_t> second = Plain();
    const float amount = 0.4f;
    PostProcResetTransitions();
    PostProcFadeIn(0);
    PostProcSetFilterTarget(amount, 1);
    const std::vector<uint32_t> frame = Render();
    int worst = 0;
    for (size_t i = 0; i < frame.size(); ++i)
        for (int shift : {0, 8, 16}) {
            const double a = first[i] >> shift & 0xFF, b = second[i] >> shift & 0xFF;
            worst = std::max(worst, std::abs(int(frame[i] >> shift & 0xFF) - int(std::lround(b + (a - b) * amount))));
        }
    EXPECT_LE(worst, 1);
}

// The overlay (sort order 16, translucent) is drawn over the finished frame
// and tested against the scene's depth, not against depth an earlier frame
// left in the back buffer: with a texture of one colour it shows that
// colour, and with the scene surface it shows the scene drawn that frame,
// under bloom as without it.
TEST_F(PostProcPixelTest, TheOverlayDrawsItsTexturesOverTheFinishedFrame) {
    Bands();
    const std::vector<uint32_t> plain = Plain();
    auto textured = [](const Rect& rect, HGrTexture texture) {
        const uint32_t op       = 7;  // blended by the texture's alpha: the overlay is translucent
        HGrMaterial    material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr,
                                                   GR_MATERIAL_DISABLE_CULLING, GR_SORTS - 1);
        HGrModel       model    = GrBuildQuad(&rect, 0, GR_BUILD_TEXTURE_UNIT_SQUARE, material);
        HandleClose(HandleRecOf(material));
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
        GrModelSetFrustum(model);
        return model;
    };
    const ColorArgb magenta = 0xFFFF00FF;
    HGrTexture      colour  = GrBuildColorTexture(&magenta);
    HGrTexture      surface = PostProcGetSurface(POST_SURFACE_SCENE);
    ASSERT_NE(surface, nullptr);
    for (float bloom : {0.0f, 0.5f}) {
        SCOPED_TRACE(bloom);
        // A frame drawn straight into the back buffer first, a quad nearer
        // than the overlay over all of it: the back buffer's depth keeps it
        // until the next clear of the scene's depth.
        PostProcSetBloom(0, 0);
        TArray<HGrModel> bands = scene;
        scene.Add(Quad(0, 0, float(kWidth), float(kHeight), 0xFF000000, -0.5f));
        Plain();
        GrModelClose(scene[scene.Count() - 1]);
        scene = bands;
        PostProcSetBloom(bloom, 0);
        Clear(&overlay);
        overlay.Add(textured(Rect{8, 40, 24, 56}, colour));
        std::vector<uint32_t> frame = Render(true);
        const Pixel           c     = At(frame, 16, kHeight - 48);
        EXPECT_LE(std::abs(c.r - 255) + std::abs(c.g) + std::abs(c.b - 255), 3) << c.r << " " << c.g << " " << c.b;
        // The scene surface over the whole screen: the scene as drawn, the
        // bloom covered. The bands stand the height of the screen.
        Clear(&overlay);
        overlay.Add(textured(Rect{0, 0, float(kWidth), float(kHeight)}, surface));
        frame = Render(true);
        for (uint32_t x : {8u, 40u, 72u, 104u}) {
            const Pixel p = At(frame, x, 20), want = At(plain, x, 20);
            EXPECT_LE(std::abs(p.r - want.r) + std::abs(p.g - want.g) + std::abs(p.b - want.b), 3)
                << x << ": " << p.r << " " << p.g << " " << p.b << " against " << want.r << " " << want.g << " "
                << want.b;
        }
    }
    HandleClose(HandleRecOf(colour));
}

// Without effects the glow doubles the frame by its grey g / 255 (a modulate
// by two), g = floor(bloom x k x 255 + 128) with k 0.25, or 0.125 with add-smooth.
TEST_F(PostProcPixelTest, PlainPathGlowBrightensByItsGrey) {
    Bands();
    PostProcShutdown();
    PostProcStartup(0);
    const std::vector<uint32_t> plain = Plain();
    struct Case {
        float    bloom;
        uint32_t addSmooth;
        int      grey;
    } cases[] = {{0.5f, 0, 159}, {0.5f, 1, 143}, {10, 0, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grey);
        PostProcSetBloom(c.bloom, c.addSmooth);
        const std::vector<uint32_t> frame = Render();
        int worst = 0;
        for (size_t i = 0; i < frame.size(); ++i)
            for (int shift : {0, 8, 16}) {
                const int want = std::min(255, int(std::lround((plain[i] >> shift & 0xFF) * 2.0 * c.grey / 255)));
                worst          = std::max(worst, std::abs(int(frame[i] >> shift & 0xFF) - want));
            }
        EXPECT_LE(worst, 1);
    }
}

}  // namespace
