// The pre-game scene base with a scene of the test's own: the order of
// loading (the model view and post-processing reset before OnLoad), a
// destroy that skips OnUnload for a scene never loaded, the assertion on an
// early Setup, the camera answer without an override; and
// PreEnvironmentLookAt against glm's left-handed look-at on the moved and mirrored
// points.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <string>
#include <vector>

#include "Client/Ui/Pregame/PreChapter.h"
#include "Client/Ui/Pregame/PreEnvironment.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Services/PostProc/PostProcManager.h"
#include "support/GrGlm.h"

namespace {

// Each hook of TestScene appends one word, and so does its destructor, so the log has to outlive
// the scene. SetUp empties it, which lets a test compare the whole list and catch extra or
// misplaced calls.
std::vector<std::string> g_calls;

// Filled inside OnLoad, because values read after Load returns could not tell a reset made before
// the hook from one made after it.
struct LoadSeen {
    float position[3];
    bool  bloomAddSmooth;
} g_atLoad;

class TestScene final : public PreEnvironment {
public:
    HGrLightZone GetLightZone() override { return nullptr; }
    void         GetPlacement(Vec3*, Vec3*) override {}

protected:
    // Being protected, it keeps the tests from deleting a scene directly or putting one on the
    // stack. They create it with new and end it through Destroy.
    ~TestScene() override { g_calls.push_back("delete"); }
    void OnLoad() override {
        g_calls.push_back("load");
        const ModelView& v = ModelViewTop();
        g_atLoad           = {{v.position[0], v.position[1], v.position[2]}, PostProcGetState().bloomAddSmooth};
    }
    void     OnUnload() override { g_calls.push_back("unload"); }
    void     OnSetup() override { g_calls.push_back("apply"); }
    void OnRender(float, const Vec3&, const Vec3&) override { g_calls.push_back("draw"); }
    void OnFocus(UiChModel*) override { g_calls.push_back("subject"); }
};

class PreEnvironmentTest : public ::testing::Test {
protected:
    // The transform stacks are reached through free functions, not through a scene, so they are
    // reset on both sides of a test to keep one test's matrices out of the next.
    void SetUp() override {
        g_calls.clear();
        GrTransResetStacks();
    }
    void TearDown() override {
        GrTransResetStacks();
        PostProcResetTransitions();
    }
};

TEST_F(PreEnvironmentTest, LoadResetsTheSharedStateBeforeTheSceneLoads) {
    // A non-zero position and a smooth bloom make the reset visible. The assertion below proves
    // the flag was on, so finding it off in OnLoad means something.
    ModelSetView(5, 6, 7, 1, 0, 0);
    PostProcSetBloom(0.7f, 1);
    ASSERT_TRUE(PostProcGetState().bloomAddSmooth);
    auto* scene = new TestScene;
    scene->Load();
    EXPECT_EQ(g_calls, std::vector<std::string>{"load"});
    EXPECT_EQ(g_atLoad.position[0], 0.0f);
    EXPECT_EQ(g_atLoad.position[1], 0.0f);
    EXPECT_EQ(g_atLoad.position[2], 0.0f);
    EXPECT_FALSE(g_atLoad.bloomAddSmooth) << "post-processing was reset before OnLoad";
    EXPECT_TRUE(scene->IsStarted());
    EXPECT_TRUE(scene->IsLoaded());
    scene->Setup();
    Vec3 eye{1, 2, 3}, target{4, 5, 6};
    scene->Render(1.5f, eye, target);
    // Only a recognisable non-null address: no UiChModel lives there, and TestScene's OnFocus
    // ignores its argument.
    auto* subject = reinterpret_cast<UiChModel*>(&eye);
    scene->SetFocus(subject);
    // The same subject again must still reach OnFocus, hence two "subject" entries in the expected
    // log.
    scene->SetFocus(subject);
    EXPECT_EQ(scene->Focus(), subject);
    float extra = 9;
    EXPECT_EQ(scene->GetCamera(0, &eye, &target, &extra), 0u);
    EXPECT_EQ(eye.x, 1.0f) << "no camera: the outputs stay";
    EXPECT_EQ(extra, 9.0f);
    // The scene is gone after this call, so only the global log may be read.
    scene->Destroy();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"load", "apply", "draw", "subject", "subject", "unload", "delete"}));
}

TEST_F(PreEnvironmentTest, ASceneNeverLoadedIsFreedWithoutUnloading) {
    auto* scene = new TestScene;
    scene->Destroy();
    EXPECT_EQ(g_calls, std::vector<std::string>{"delete"});
}

// Named for death tests: GoogleTest runs them first, their children forked.
using PreEnvironmentDeathTest = PreEnvironmentTest;

TEST_F(PreEnvironmentDeathTest, SetupBeforeLoadFails) {
    // The statement runs in a child process, so the scene it leaves behind never exists in the
    // parent. The child's error output must contain m_loaded.
    EXPECT_DEATH(
        {
            auto* scene = new TestScene;
            scene->Setup();
        },
        "m_loaded");
}

TEST_F(PreEnvironmentTest, LookAtWithEachFlagMatchesGlm) {
    // Relative takes the eye's x and y from both points and keeps z: target (-1, 2, 0.5) less (3,
    // 4) gives (-4, -2, 0.5), and the eye becomes (0, 0, 5). Mirror negates z, so 5 becomes -5.
    struct Case {
        uint32_t mirror, relative;
        Vec3     eye, target;  // as glm must see them
    } cases[] = {
        {0, 0, {3, 4, 5}, {-1, 2, 0.5f}},
        {0, 1, {0, 0, 5}, {-4, -2, 0.5f}},
        {1, 0, {3, 4, -5}, {-1, 2, -0.5f}},
        {1, 1, {0, 0, -5}, {-4, -2, -0.5f}},
    };
    const Vec3 up{0, 0, 1}, down{0, 0, -1};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mirror " << c.mirror << ", relative " << c.relative);
        // Both sides get this same vector: the up direction is flipped here by the caller, while
        // the points go in unmirrored.
        const Vec3& u = c.mirror ? down : up;
        PreEnvironmentLookAt({3, 4, 5}, {-1, 2, 0.5f}, &u, c.mirror, c.relative);
        const glm::mat4 want = glm::lookAtLH(G(c.eye), G(c.target), G(u));
        const GrMatrix& got  = *GrTransGetMatrix(GR_TRANSFORM_VIEW);
        // glm indexes by column first, GrMatrix by row, hence the swapped subscripts. The fourth
        // row is not compared.
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 4; ++col)
                EXPECT_NEAR(got.m[r][col], want[col][r], 1e-4f) << r << "," << col;
    }
}

}  // namespace

// The wind follows its two sines at length 5.6; a vertical attachment
// direction faces (0, 1, 0) instead of a division by 0.
TEST(PreChapterWind, FollowsTheSinesAndRefusesZero) {
    float clock = 0;
    for (float step : {0.25f, 0.5f, 1.75f}) {
        const Vec3   w = PreChapterWind(&clock, step);
        // The clock is read after the call, so the expected sines use the time the call left in
        // it.
        const double t = clock, x = std::sin(2.223 * t), y = std::sin(3.223 * t + 0.1243123);
        const double len = std::sqrt(x * x + y * y);
        EXPECT_NEAR(w.x, 5.6 * x / len, 0.02) << t;
        EXPECT_NEAR(w.y, 5.6 * y / len, 0.02) << t;
        EXPECT_EQ(w.z, 0.0f);
    }

    const Vec3 up = PreChapterFacing(Vec3{0, 0, -1});
    EXPECT_EQ(up.x, 0.0f);
    EXPECT_EQ(up.y, 1.0f);
    // The height 9 is dropped and (3, -4) has length 5, which gives (0.6, -0.8, 0).
    const Vec3 f = PreChapterFacing(Vec3{3, -4, 9});
    EXPECT_NEAR(f.x, 0.6f, 2e-3f);
    EXPECT_NEAR(f.y, -0.8f, 2e-3f);
    EXPECT_EQ(f.z, 0.0f);
}
