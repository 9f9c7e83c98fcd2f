// Streaks on models of the content writer's sample figure, moved by the
// test: segments made at the class's rate between the previous and the new
// edge points, their texture steps, the bounding box around every edge
// point, faded quads taken again (the set stops growing), the streak's end
// and its refusals; a projectile with a streak class starts one, and its
// streak drawn on llvmpipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Client/AgentView/AvProj.h"
#include "Client/AgentView/AvSteps.h"
#include "Client/AgentView/AvStreak.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Const/ConstStreak.h"
#include "Engine/Model/MdlAnimModel.h"
#include "Engine/Model/MdlModelRig.h"
#include "support/ModelGlScene.h"
#include "support/PixelReference.h"
#include "support/SourceTree.h"

namespace {

class AvStreakTest : public MdlModelTestBase {
protected:
    AvStreakTest() {
        // Edge points 10 and 40 units up the figure's chest (its bone flags
        // count the bone's attachment points).
        Put(BLADE, [](ContentExpFile& f) {
            f.skeleton.attachPoints = {{AV_STREAK_EDGE_ATTACH, 0, 0, std::bit_cast<uint32_t>(-10.0f), 1, 0},
                                       {AV_STREAK_EDGE_ATTACH, 0, 0, std::bit_cast<uint32_t>(-40.0f), 1, 0}};
            f.skeleton.bones[1].flags = (f.skeleton.bones[1].flags & ~0x1F00u) | 0x200u;
        });
        Put(PLAIN, [](ContentExpFile& f) {
            f.skeleton.attachPoints.clear();
            f.skeleton.bones[1].flags &= ~0x1F00u;
        });
        // Attachment 0 alone, 20 units up.
        Put(CENTRED, [](ContentExpFile& f) {
            f.skeleton.attachPoints = {{0, 0, 0, std::bit_cast<uint32_t>(-20.0f), 1, 0}};
            f.skeleton.bones[1].flags = (f.skeleton.bones[1].flags & ~0x1F00u) | 0x100u;
        });
    }
    ~AvStreakTest() override {
        AvStreakClear();
        AvProjClear();
        AvProjSetLineForTest(nullptr);
        EXPECT_EQ(AvStreakActiveCount(), 0u);
    }
    static void Drawn(TArray<HGrModel>* list) {
        for (HGrModel h : *list)
            HandleClose(HandleRecOf(h));
    }
    // The model at x along the x axis, updated so its attachments follow
    // (the update lists the model's own handles).
    static void Move(HModel m, float x) {
        ModelSetPositionOnly(m, {x, 0, 0});
        TArray<HGrModel> list;
        ModelUpdate(m, 0, &list, 0);
    }
    static uint32_t Frame(float seconds) {
        TArray<HGrModel> list;
        AvStreakRenderAll(seconds, &list);
        const uint32_t n = list.Count();
        Drawn(&list);
        return n;
    }
    static void Edges(HModel m, Vec3 e[2]) { ASSERT_TRUE(AvModelGetAttachPoints(m, AV_STREAK_EDGE_ATTACH, 2, e)); }
    static constexpr uint32_t BLADE = 0x6621, PLAIN = 0x6622, CENTRED = 0x6623;
};

bool Inside(const AvStreakStats& s, const Vec3& p) {
    return p.x >= s.boxMin.x && p.x <= s.boxMax.x && p.y >= s.boxMin.y && p.y <= s.boxMax.y && p.z >= s.boxMin.z &&
           p.z <= s.boxMax.z;
}

}  // namespace

// Class 11 (128 segments, 5 s fade) over 12.8 s makes 10 segments a
// second; the blade moves 100 units a second in frames of 0.25 s. Each
// frame's new segments end on the edge points read then; the texture steps
// 0.1 a segment; the box holds every edge point; once the first quads have
// faded (about 5 s) new segments take them and the set stops growing.
TEST_F(AvStreakTest, SegmentsFollowTheCreateRateAndFadedQuadsAreTakenAgain) {
    const ConstStreakRow* row = ConstStreakGet(11);
    ASSERT_EQ(row->word, 128u);
    ASSERT_EQ(row->divisor, 5.0f);
    HModel m = Make(BLADE);
    Move(m, 0);
    HStreak s = AvStreakCreate(11, m, 12.8f, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(AvStreakGetStats(s).createRate, 10);
    EXPECT_FLOAT_EQ(AvStreakGetStats(s).fadeRate, float(row->color >> 24) / 5);
    std::vector<Vec3> seen;
    Vec3              e[2];
    Edges(m, e);
    seen.insert(seen.end(), {e[0], e[1]});
    ASSERT_TRUE(std::isfinite(e[0].z) && std::isfinite(e[1].z));
    uint32_t maxQuads = 0, reused = 0;
    for (int k = 1; k <= 52; ++k) {
        const float t = 0.25f * float(k);
        Move(m, 100 * t);
        Edges(m, e);
        seen.insert(seen.end(), {e[0], e[1]});
        const AvStreakStats before = AvStreakGetStats(s);
        EXPECT_EQ(Frame(0.25f), 1u);
        const AvStreakStats a = AvStreakGetStats(s);
        SCOPED_TRACE(t);
        EXPECT_EQ(a.segments, std::min(128u, uint32_t(std::floor(10 * double(t) + 1e-6))));
        EXPECT_LE(a.quads, 60u) << "about 5 s of segments are ever visible";
        reused += a.quads - before.quads < a.segments - before.segments;
        maxQuads = std::max(maxQuads, a.quads);
        // The newest segment ends on this frame's points, its u one step past its start.
        ASSERT_GE(a.newest, 0);
        uint32_t              count = 0;
        const AvStreakVertex* v     = AvStreakVertices(s, &count) + size_t(a.newest) * 6;
        EXPECT_NEAR(v[5].x, e[1].x, 1e-3);
        EXPECT_NEAR(v[5].z, e[1].z, 1e-3);
        EXPECT_NEAR(v[2].x, e[0].x, 1e-3);
        EXPECT_NEAR(v[0].u, 0.1f * float(a.segments - 1), 1e-4);
        EXPECT_NEAR(v[2].u, 0.1f * float(a.segments), 1e-4);
        EXPECT_EQ(v[2].colour, (row->color & 0xFFFFFF) | (row->color & 0xFF000000)) << "fresh: the row's colour";
        for (const Vec3& p : seen)
            EXPECT_TRUE(Inside(a, p)) << p.x << " " << p.z;
    }
    EXPECT_GT(reused, 20u) << "faded quads taken again";
    EXPECT_EQ(AvStreakGetStats(s).segments, 128u);
    EXPECT_LT(maxQuads, 128u);
    // Done making: it fades away, still held by its handle.
    for (int k = 0; k < 30; ++k)
        Frame(0.25f);
    EXPECT_EQ(AvStreakActiveCount(), 0u);
    EXPECT_EQ(AvStreakGetStats(s).freeQuads, AvStreakGetStats(s).quads) << "every quad faded";
    AvStreakRelease(s);
}

// Frames shorter than one alpha step still fade the streak (a step of
// seconds x rate rounded each frame would be 0 at 100 frames a second).
TEST_F(AvStreakTest, ShortFramesFadeToo) {
    HModel m = Make(BLADE);
    Move(m, 0);
    ASSERT_EQ(AvStreakCreate(11, m, 1, 1, 0), nullptr) << "no handle asked";
    ASSERT_EQ(AvStreakActiveCount(), 1u);
    for (int k = 1; k <= 100; ++k) {
        Move(m, float(k));
        Frame(0.01f);
    }
    ASSERT_EQ(AvStreakActiveCount(), 1u);
    int frames = 0;
    while (AvStreakActiveCount() && frames < 2000)
        Frame(0.01f), ++frames;
    EXPECT_EQ(AvStreakActiveCount(), 0u);
    EXPECT_NEAR(frames * 0.01, 5.0, 0.1) << "the class's fade time";
}

// No model, no time, a time not finite, no edge points without the
// fallback, no attachment 0 with it: no streak. With the fallback,
// attachment 0 five units up and down. A minute or more from the server is
// cut to just below.
TEST_F(AvStreakTest, Refusals) {
    HModel blade = Make(BLADE), plain = Make(PLAIN), centred = Make(CENTRED);
    Move(blade, 0);
    Move(plain, 0);
    Move(centred, 0);
    EXPECT_EQ(AvStreakCreate(3, nullptr, 1, 0, 1), nullptr);
    EXPECT_EQ(AvStreakCreate(3, blade, 0, 0, 1), nullptr);
    EXPECT_EQ(AvStreakCreate(3, blade, -1, 0, 1), nullptr);
    EXPECT_EQ(AvStreakCreate(3, blade, NAN, 0, 1), nullptr);
    EXPECT_EQ(AvStreakCreate(3, centred, 1, 0, 0), nullptr);
    EXPECT_EQ(AvStreakCreate(3, plain, 1, 0, 1), nullptr) << "no point at all";
    EXPECT_EQ(AvStreakActiveCount(), 0u);
    HStreak fallback = AvStreakCreate(3, centred, 1, 0, 1);
    ASSERT_NE(fallback, nullptr);
    Vec3 p;
    Move(centred, 50);
    ASSERT_TRUE(AvModelGetAttachPoint(centred, 0, &p));
    Frame(0.5f);
    const AvStreakStats f = AvStreakGetStats(fallback);
    EXPECT_EQ(f.segments, 64u);
    EXPECT_NEAR(f.boxMax.z, p.z + 5, 1e-3);
    EXPECT_NEAR(f.boxMin.z, p.z - 5, 1e-3);
    EXPECT_NEAR(f.boxMax.x, p.x, 1e-3);
    HStreak minute = AvStreakCreate(3, blade, 90, 0, 0);
    ASSERT_NE(minute, nullptr);
    EXPECT_GE(AvStreakGetStats(minute).createRate, 128.0f / 60);
    EXPECT_LT(AvStreakGetStats(minute).createRate, 128.0f / 59.99f);
    AvStreakRelease(fallback);
    AvStreakRelease(minute);
    EXPECT_EQ(AvStreakActiveCount(), 2u) << "the list still holds them";
}

// A projectile with a streak class leaves one behind from its first frame
// (its model has no edge points: attachment 0 five units up and down), one
// only though its first frame passed no time.
TEST_F(AvStreakTest, AProjectileStartsItsStreak) {
    AvProjSetLineForTest([](const Vec2& a, const Vec2& b, TArray<Vec3>* line) {
        line->Add({a.x, a.y, 0});
        line->Add({b.x, b.y, 0});
    });
    Make(CENTRED);  // loaded
    AvProj* p = AvProjLaunch(ModelIdName(CENTRED).c_str(), {0, 0, -10}, {300, 400, -10}, 1, 0);
    ASSERT_NE(p, nullptr);
    AvProjSetStreak(p, 5);
    // A first frame of no time (a pause) starts it; the next does not again.
    TArray<HGrModel> list;  // the projectiles' own handles
    AvProjRenderAll(0, &list);
    EXPECT_EQ(AvStreakActiveCount(), 1u);
    AvProjRenderAll(0.1f, &list);
    EXPECT_EQ(AvStreakActiveCount(), 1u);
    EXPECT_EQ(Frame(0.1f), 1u);
}

// A projectile of a textured figure with edge points flies 300 units across
// the view in 1 s, its streak (class 11, a white texture tinted by the
// row's colour) behind it; drawn on llvmpipe at 0.3 s and 0.6 s and held
// against the stored pictures (tests/data/Client/AgentView,
// KV_WRITE_REFERENCE=1 writes them again). The streak reaches back from the
// projectile toward the launch point and grows between the two times; a
// streak not drawn (the projectile alone) is caught.
TEST(AvStreakDrawn, BehindAFlyingProjectileAtFixedTimes) {
    ModelGlScene scene(128, 96);
    if (!scene.Ready())
        GTEST_SKIP() << "no GL ES device here";
    constexpr uint32_t ARROW = 0x6631;
    ContentExpFile     file;
    ModelGlScene::TexturedFigure(&file, scene.Texture("arrow.dds", 4, 4, [](uint32_t, uint32_t) { return 0xFF20E020u; }),
                                 -6, -6, 6, 6);
    file.skeleton.attachPoints = {{AV_STREAK_EDGE_ATTACH, std::bit_cast<uint32_t>(-8.0f), 0, 0, 1, 0},
                                  {AV_STREAK_EDGE_ATTACH, std::bit_cast<uint32_t>(8.0f), 0, 0, 1, 0}};
    file.skeleton.bones[1].flags = (file.skeleton.bones[1].flags & ~0x1F00u) | 0x200u;
    file.skeleton.bones[1].pivot = {0, 0, 0};  // the points beside the figure's centre
    scene.Put(ARROW, file);
    scene.Create(ARROW, {0, 0, 300});  // loaded
    const std::u16string white = scene.Texture("streak.dds", 8, 8, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
    AvStreakSetTextureForTest(white.c_str());
    AvProjSetLineForTest([](const Vec2& a, const Vec2& b, TArray<Vec3>* line) {
        line->Add({a.x, a.y, 400});
        line->Add({b.x, b.y, 400});
    });
    struct Reset {
        ~Reset() {
            AvStreakClear();
            AvProjClear();
            AvProjSetLineForTest(nullptr);
            AvStreakSetTextureForTest(nullptr);
        }
    } reset;
    // Across the view at depth 400, its arc rising toward the camera.
    AvProj* p = AvProjLaunch(ModelIdName(ARROW).c_str(), {-150, 0, 400}, {150, 0, 400}, 1, 0);
    ASSERT_NE(p, nullptr);
    AvProjSetStreak(p, 11);
    const uint32_t clear = 0xFF000000;
    auto frame = [&](float seconds, bool withStreak) {
        TArray<HGrModel> list;  // the projectile's own handle
        AvProjRenderAll(seconds, &list);
        const uint32_t projectiles = list.Count();
        AvStreakRenderAll(seconds, &list);
        std::vector<HGrModel> drawn(list.Ptr(), list.Ptr() + (withStreak ? list.Count() : projectiles));
        for (HGrModel h : drawn)
            GrModelSetFrustum(h);
        std::vector<uint32_t> pixels;
        // Twice: the textures' first frame uploads them.
        for (int i = 0; i < 2; ++i)
            pixels = scene.gl.DrawModels(uint32_t(drawn.size()), drawn.data(), clear);
        for (uint32_t k = projectiles; k < list.Count(); ++k)
            HandleClose(HandleRecOf(list[k]));
        return pixels;
    };
    auto reference = [](const char* name) {
        return (SourceTreePath("tests/Client/AgentView") / "../../data/Client/AgentView" / name).string();
    };
    auto matches = [&](const std::vector<uint32_t>& pixels, const std::string& path) {
        const std::vector<uint8_t> rgb = PixelRgb(pixels);
        ASSERT_TRUE(PixelWriteReferenceIfAsked(path, rgb));
        const std::vector<uint8_t> ref = PixelReadReference(path, rgb.size());
        ASSERT_FALSE(ref.empty()) << path;
        const PixelDifference d = PixelCompare(rgb, ref);
        EXPECT_TRUE(d.Within()) << path << ": mean " << d.mean << ", largest " << d.largest;
    };
    frame(0, true);  // the first update starts the streak
    ASSERT_EQ(AvStreakActiveCount(), 1u);
    std::vector<uint32_t> at;
    for (int k = 0; k < 6; ++k)
        at = frame(0.05f, true);
    const std::string early = reference("StreakAt300ms.rgb.gz");
    matches(at, early);
    const ModelGlScene::Box b300 = scene.Covered(at, clear);
    for (int k = 0; k < 6; ++k)
        at = frame(0.05f, true);
    matches(at, reference("StreakAt600ms.rgb.gz"));
    const ModelGlScene::Box b600 = scene.Covered(at, clear);
    EXPECT_LT(b600.x0, b300.x0 + 2) << "the streak still reaches back";
    EXPECT_GT(b600.x1, b300.x1) << "and follows the projectile";
    const std::vector<uint8_t> alone = PixelRgb(frame(0, false));
    EXPECT_FALSE(PixelCompare(alone, PixelReadReference(reference("StreakAt600ms.rgb.gz"), alone.size())).Within())
        << "the projectile without its streak was not caught";
}
