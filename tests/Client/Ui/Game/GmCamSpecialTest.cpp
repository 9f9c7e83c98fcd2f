// The special camera controllers on a fake agent view, cinematic client and
// map: construction and leave values, the orbit, the fly camera's keys and
// speeds, the cutscene track against a double-precision run of the
// smoothing, the observer cameras' cases, and each mended input as a row.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmCamCtlSpecial.h"
#include "peer/PeerCinematic.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "GmCamFakeWorld.h"
#include "GmCamSmoothRef.h"

namespace {

// Reference values are worked out in double with this constant, so rounding in the expected
// numbers stays far below the tolerances of the checks.
constexpr double kPiD = 3.14159265358979;

// State behind kFakeSpecialOps. A test fills stance, markers, ground and poses as input, and the
// operations append to budgets, lines and rects what the camera code asked for. It is a member of
// the fixture, so each test begins with empty records.
struct FakeSpecial {
    std::map<AgentId, uint32_t> stance;
    std::map<uint32_t, Vec2>    markers;
    // Smaller z is higher here, so a point 100 above this ground has z = -40 - 100 = -140.
    float                       ground = -40;
    std::vector<uint32_t>       budgets;
    std::vector<CineCamera>     poses;  // one a frame, first first
    // Index of the pose the next frame gets. Once it reaches the size of poses, the cinematic
    // operation returns false.
    size_t                      next = 0;
    std::vector<std::u16string> lines;
    std::vector<Rect>           rects;
};
// The operations are lambdas without captures, so they reach the running test's data through this
// pointer. SetUp sets it before the operations are installed, and TearDown clears it after they
// are removed.
FakeSpecial* g_special = nullptr;

// The lambdas are matched to the members by position, so their order has to follow the declaration
// of GmCamSpecialWorldOps.
const GmCamSpecialWorldOps kFakeSpecialOps{
    [](AgentId a) {
        // Uses find and not the index operator, so asking about an unlisted agent reports stance 0
        // without adding an entry.
        auto it = g_special->stance.find(a);
        return it == g_special->stance.end() ? 0u : it->second;
    },
    // Every agent that passes the mask, as the partition cells may give more than the rectangle.
    [](const Rect& rect, uint32_t mask, TArray<AgentId>* out) {
        // The rectangle is recorded but does not filter, so the camera code has to check distances
        // itself. ActionCameraCases reads the records to verify the bounds of both searches.
        g_special->rects.push_back(rect);
        for (auto& [id, agent] : g_world->agents)
            if (agent.masks & mask)
                out->Add(id);
    },
    [](uint32_t marker, Vec2* point) {
        // An unknown marker returns false and leaves the point unwritten, which is how the tests
        // present a marker that is not held.
        auto it = g_special->markers.find(marker);
        if (it == g_special->markers.end())
            return false;
        *point = it->second;
        return true;
    },
    [](const Vec2&) { return g_special->ground; },
    [](uint32_t budget) { g_special->budgets.push_back(budget); },
    [](float, CineCamera* pose) {
        // Hands out one pose per call in the order given. With none left it returns false and
        // leaves the pose as the caller had it.
        if (g_special->next >= g_special->poses.size())
            return false;
        *pose = g_special->poses[g_special->next++];
        return true;
    },
    [](const char16_t* text) { g_special->lines.emplace_back(text); },
};

struct GmCamSpecial : testing::Test {
    // The data pointers are set before the operations that read them, and the camera is
    // initialised only after both sets of operations are in place. Fly keys are reset too, because
    // they are kept outside the fixture and would carry over from an earlier test.
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        g_world         = &world;
        g_special       = &special;
        world.agents[1] = FakeAgent{};
        GmCamSetWorld(&kFakeOps);
        GmCamSetSpecialWorld(&kFakeSpecialOps);
        GmCamSetFovDegrees(75);
        GmCamSetRotateSensitivity(1);
        GmCamResetFlyKeys();
        GmCamInit();
        GmCamReset();
        rig = GmCamGetRig();
        // Comes after GmCamReset. Tests that reset the camera midway and go on set this flag again
        // straight afterwards.
        rig->flags |= GMCAM_RIG_NO_PROFILE;
    }
    // Undoes SetUp in an order that matters: the camera is reset while its worlds still answer,
    // then the operations go, then the pointers they read. The property context is deselected
    // before it is destroyed.
    void TearDown() override {
        GmCamReset();
        GmCamResetFlyKeys();
        GmCamSetSpecialWorld(nullptr);
        GmCamSetWorld(nullptr);
        g_world   = nullptr;
        g_special = nullptr;
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    // Runs one update and tells whether it wrote a view. The outputs are filled with 7 beforehand,
    // and 7 radians is no field of view a camera would give, so an unchanged fov means the outputs
    // were left alone.
    bool Frame(float dt = 1 / 60.0f) {
        eye = target = {7, 7, 7};
        fov          = 7;
        GmCamUpdate(dt, &eye, &target, &fov);
        return fov != 7;
    }
    // A follow camera on agent 1 settled, so the rig has a view.
    void Follow() {
        // 120 frames of 1/60 s give the follow camera 2 s to settle.
        GmCamSetAgent(1);
        for (int i = 0; i < 120; ++i)
            Frame();
    }
    // Fetched anew for each check, because a change of mode or marker can replace the controller
    // or leave none.
    const GmCamController* Ctl() const { return GmCamGetController(); }
    bool                   Down(uint32_t key) {
        // Starts as true, so a false result proves that GmCamFlyKeyDown wrote it.
        bool handled = true;
        GmCamFlyKeyDown(key, &handled);
        return handled;
    }

    FakeWorld    world;
    FakeSpecial  special;
    PropContext* m_context = nullptr;
    GmCamRig*    rig       = nullptr;
    Vec3         eye{}, target{};
    float        fov = 0;
};

// Multiplies in double and rounds once to float: 45 degrees gives about 0.785398.
float Deg(float degrees) {
    return float(degrees * kPiD / 180.0);
}

}  // namespace

TEST_F(GmCamSpecial, ConstructionAndLeaveValues) {
    // One row per controller that replaces the follow camera's limits: the distance range, the two
    // ends of the pitch curve in degrees, the starting distance, and the rig flags it must raise
    // or drop.
    const struct {
        uint32_t mode, kind;
        float    minD, maxD, curveNear, pitchNear, curveFar, pitchFar, distance;
        uint32_t mode0, flagsSet, flagsCleared;
    } rows[] = {
        {GMCAM_MODE_ORBIT, GMCAM_KIND_ORBIT, 150, 900, 150, 15, 700, 45, 700, 0, 0, GMCAM_RIG_PERSISTENT},
        {GMCAM_MODE_OVERVIEW, GMCAM_KIND_OVERVIEW, 150, 1400, 150, 15, 1400, 36, 700, 0,
         GMCAM_RIG_GROUND_CLAMP | GMCAM_RIG_NO_SIGHT, GMCAM_RIG_PERSISTENT},
        {GMCAM_MODE_ACTION, GMCAM_KIND_ACTION, 500, 2250, 500, 22.5f, 2250, 45, 500, 0,
         GMCAM_RIG_GROUND_CLAMP | GMCAM_RIG_NO_SIGHT, GMCAM_RIG_PERSISTENT},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.kind);
        Follow();
        // The rows expect this flag to be cleared, which proves nothing unless it was set
        // beforehand.
        ASSERT_TRUE(rig->flags & GMCAM_RIG_PERSISTENT);
        // Heading from eye to target before the switch. The new controller has to start from it,
        // or the view would jump when the mode is raised.
        const float viewYaw = std::atan2(rig->target.current.y - rig->eye.current.y,
                                         rig->target.current.x - rig->eye.current.x);
        GmCamSetMode(r.mode, 1);
        ASSERT_NE(Ctl(), nullptr);
        EXPECT_EQ(Ctl()->kind, r.kind);
        EXPECT_EQ(rig->minDistance, r.minD);
        EXPECT_EQ(rig->maxDistance, r.maxD);
        EXPECT_EQ(rig->curveNear, r.curveNear);
        EXPECT_NEAR(rig->pitchNear, Deg(r.pitchNear), 1e-6);
        EXPECT_EQ(rig->curveFar, r.curveFar);
        EXPECT_NEAR(rig->pitchFar, Deg(r.pitchFar), 1e-6);
        EXPECT_EQ(rig->desiredDistance, r.distance);
        EXPECT_EQ(rig->mode, r.mode0);
        EXPECT_NEAR(rig->desiredYaw, viewYaw, 1e-5);
        EXPECT_EQ(rig->flags & r.flagsSet, r.flagsSet);
        EXPECT_EQ(rig->flags & r.flagsCleared, 0u);
        // Lowering the mode brings the follow camera back, with its own near limit of 25 and
        // without the two flags that the overview and action rows raise.
        GmCamSetMode(r.mode, 0);
        EXPECT_EQ(Ctl()->kind, GMCAM_KIND_FOLLOW);
        EXPECT_EQ(rig->minDistance, 25);
        EXPECT_EQ(rig->flags & (GMCAM_RIG_GROUND_CLAMP | GMCAM_RIG_NO_SIGHT), 0u);
        // The curve stays with the pitch following it: closer in than its near
        // end the pitch is the near end's, and the view stays finite.
        rig->desiredDistance = rig->persistentDistance = 100;
        ASSERT_TRUE(Frame());
        EXPECT_EQ(rig->mode, 0u);
        EXPECT_NEAR(rig->desiredPitch, Deg(r.pitchNear), 1e-6);
        EXPECT_TRUE(std::isfinite(rig->pitch) && std::isfinite(eye.z));
        // Drops the curve this row left on the rig, so that the next row starts from a plain
        // follow camera.
        GmCamReset();
        rig->flags |= GMCAM_RIG_NO_PROFILE;
    }

    // Fly: the eye as its position, persistence on, collision and profile
    // off, terrain budget 1 while it exists and 0 after.
    Follow();
    // A copy, not a reference, since the rig's eye may change once the fly camera is in charge.
    const Vec3 at = rig->eye.current;
    GmCamSetMode(GMCAM_MODE_FLY, 1);
    ASSERT_EQ(Ctl()->kind, GMCAM_KIND_FLY);
    EXPECT_EQ(Ctl()->position.x, at.x);
    EXPECT_EQ(Ctl()->position.z, at.z);
    EXPECT_EQ(Ctl()->moveSpeed, 50);
    EXPECT_EQ(rig->flags & (GMCAM_RIG_NO_SIGHT | GMCAM_RIG_NO_PROFILE | GMCAM_RIG_PERSISTENT),
              GMCAM_RIG_NO_SIGHT | GMCAM_RIG_NO_PROFILE | GMCAM_RIG_PERSISTENT);
    // The whole list is compared, so this also shows that none of the controllers in the rows
    // above asked for a budget.
    EXPECT_EQ(special.budgets, std::vector<uint32_t>{1});
    GmCamSetMode(GMCAM_MODE_FLY, 0);
    EXPECT_EQ(special.budgets, (std::vector<uint32_t>{1, 0}));
    // The profile flag was set by the test before the fly camera began, and it is still expected
    // to be gone after leaving.
    EXPECT_EQ(rig->flags & (GMCAM_RIG_NO_SIGHT | GMCAM_RIG_NO_PROFILE), 0u);
}

TEST_F(GmCamSpecial, BuiltRightAfterAResetTheViewIsFinite) {
    // As the view root sets up an observer with the map: no frame has run,
    // the rig's yaws are unset.
    for (uint32_t mode : {GMCAM_MODE_ORBIT, GMCAM_MODE_OVERVIEW, GMCAM_MODE_ACTION}) {
        SCOPED_TRACE(mode);
        GmCamReset();
        rig->flags |= GMCAM_RIG_NO_PROFILE;
        GmCamSetAgent(1);
        // Raised straight after GmCamSetAgent with no frame between, so the controller cannot take
        // its heading from an existing view.
        GmCamSetMode(mode, 1);
        ASSERT_NE(Ctl(), nullptr);
        // 3 s of frames. A value that is not finite stays so through the smoothing, so checking
        // once at the end is enough to reveal a bad start.
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(Frame(0.1f));
        EXPECT_TRUE(std::isfinite(eye.x) && std::isfinite(eye.z) && std::isfinite(rig->yaw)) << eye.x;
        GmCamSetMode(mode, 0);
    }
}

TEST_F(GmCamSpecial, OrbitTurnsLowersAndStopsOnInput) {
    world.agents[1].height = 100;
    // Runs the orbit both ways round, since the side the agent faces decides the direction of the
    // turn.
    for (float side : {1.0f, -1.0f}) {
        SCOPED_TRACE(side);
        Follow();
        // The agent faces a quarter turn to one side of the view.
        const float view        = std::atan2(rig->target.current.y - rig->eye.current.y,
                                             rig->target.current.x - rig->eye.current.x);
        // 1.5 radians is about 86 degrees, just short of a quarter turn, so the side is
        // unambiguous.
        world.agents[1].facing  = {std::cos(view + side * 1.5f), std::sin(view + side * 1.5f)};
        GmCamSetMode(GMCAM_MODE_ORBIT, 1);
        ASSERT_EQ(Ctl()->kind, GMCAM_KIND_ORBIT);
        EXPECT_EQ(Ctl()->direction, side);
        const float yaw0 = rig->desiredYaw;
        // 60 frames of 0.05 s make 3 s, in which 0.04 radians a second add up to 0.12. The height
        // offset needs only 0.92 s to reach -92 at 100 a second, so the check after the loop also
        // shows that it stops there.
        for (int i = 0; i < 60; ++i)
            Frame(0.05f);  // 3 s
        EXPECT_NEAR(rig->desiredYaw - yaw0, side * 0.04f * 3, 1e-4);
        // Height offset: 100 per second toward -92.
        EXPECT_NEAR(Ctl()->heightOffset, -92, 1e-3);
        EXPECT_EQ(rig->desiredHeight, Ctl()->heightOffset);
        GmCamSetMode(GMCAM_MODE_ORBIT, 0);
        GmCamReset();
        rig->flags |= GMCAM_RIG_NO_PROFILE;
    }
    Follow();
    GmCamSetMode(GMCAM_MODE_ORBIT, 1);
    // Half a second at 100 a second reaches -50, still short of -92, so the rate itself is
    // visible.
    Frame(0.5f);
    EXPECT_NEAR(Ctl()->heightOffset, -50, 1e-3) << "at most 100 units a second";
    // The change of stance turns the movement round at the same rate: 0.25 s brings -50 back to
    // -25.
    special.stance[1] = 0x10;  // lying: back toward 0
    Frame(0.25f);
    EXPECT_NEAR(Ctl()->heightOffset, -25, 1e-3);

    // Input and zoom each stop the orbit for good and free the pitch.
    for (int step = 0; step < 2; ++step) {
        // Leaving and entering again builds a new controller, so the stop by input in the first
        // step cannot pass for the stop by zoom in the second.
        GmCamSetMode(GMCAM_MODE_ORBIT, 0);
        GmCamSetMode(GMCAM_MODE_ORBIT, 1);
        EXPECT_EQ(rig->mode, 0u);
        if (step == 0)
            GmCamInput(0x4, {10, 0});
        else
            GmCamZoom(1);
        EXPECT_EQ(Ctl()->orbitFactor, 0);
        // Mode 0 lets the pitch follow the distance curve. Mode 1 leaves it where the player puts
        // it.
        EXPECT_EQ(rig->mode, 1u);
        const float yaw = rig->desiredYaw;
        // A running orbit would turn by 0.04 radians in this second, so an equal yaw proves the
        // stop.
        Frame(1);
        EXPECT_EQ(rig->desiredYaw, yaw);
    }
    GmCamSetMode(GMCAM_MODE_ORBIT, 0);
    EXPECT_EQ(rig->minDistance, 25);

    // A missing agent: the view stays.
    GmCamSetMode(GMCAM_MODE_ORBIT, 1);
    // Removed while the controller still refers to it, so the next update finds no agent and must
    // leave the outputs unwritten.
    world.agents.erase(1);
    EXPECT_FALSE(Frame());
}

TEST_F(GmCamSpecial, FlyKeysBitsAndHandling) {
    // A key down sets its bit and clears its opposite; key 0 is not handled.
    const struct {
        // The set and cleared columns mirror each other between two rows, which lets the test find
        // the opposite of a key by its bit.
        uint32_t key, set, cleared;
    } rows[] = {
        {0x57, 0x1, 0x2},     {0x53, 0x2, 0x1},     {0x41, 0x4, 0x8},     {0x44, 0x8, 0x4},
        {0x1B, 0x10, 0x20},   {0x1A, 0x20, 0x10},   {0x51, 0x80, 0x100},  {0x45, 0x100, 0x80},
        {0x32, 0x200, 0x400}, {0x5A, 0x400, 0x200},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key);
        GmCamResetFlyKeys();
        EXPECT_TRUE(Down(r.key));
        EXPECT_TRUE(GmCamGetFlyKeys() & r.set);
        // The opposite key first, then this one: only this one's bit.
        GmCamResetFlyKeys();
        // Looks up the row whose own bit is the one this key clears, and presses that key first.
        for (const auto& o : rows) {
            if (o.set == r.cleared) {
                EXPECT_TRUE(Down(o.key));
            }
        }
        EXPECT_TRUE(Down(r.key));
        // Compares the whole mask, so a leftover bit of the opposite key fails here. The check
        // after a single press above looks only at the key's own bit.
        EXPECT_EQ(GmCamGetFlyKeys(), r.set);
        GmCamFlyKeyUp(r.key);
        EXPECT_EQ(GmCamGetFlyKeys(), 0u);
    }
    // Key 0 does set a bit, GMCAM_FLY_PRINT, yet reports that it was not handled. The loop ended
    // with an empty mask, so no other bit can be present.
    EXPECT_FALSE(Down(0));
    EXPECT_EQ(GmCamGetFlyKeys(), uint32_t(GMCAM_FLY_PRINT));
    EXPECT_FALSE(Down(0x99)) << "not a fly key";
}

TEST_F(GmCamSpecial, FlySpeedsAndMoves) {
    Follow();
    // The factor scales acceleration, braking and both speed limits. One press of key 7 multiplies
    // it by 0.75.
    for (float factor : {1.0f, 0.75f}) {
        SCOPED_TRACE(factor);
        GmCamResetFlyKeys();
        if (factor != 1.0f)
            Down(7);
        EXPECT_EQ(GmCamGetFlySpeedFactor(), factor);
        GmCamSetMode(GMCAM_MODE_FLY, 1);
        ASSERT_EQ(Ctl()->kind, GMCAM_KIND_FLY);
        Down(0x57);
        const float dt = 0.1f;
        // A new controller starts at 50 whatever the factor. At 0.75 the lower limit is 37.5,
        // which is reached only when braking.
        float       expected = 50;
        Vec3        start    = Ctl()->position;
        double      travelled = 0;
        for (int i = 1; i <= 40; ++i) {
            // Added before the speed is raised, because a frame moves at the speed it began with.
            travelled += double(expected) * dt;
            Frame(dt);
            // At factor 1 the speed grows by 175 a frame, so it covers the 4950 from 50 to 5000 in
            // 29 frames. The other 11 of the 40 check that it holds at the limit.
            expected = std::fmin(expected + 1750 * factor * dt, 5000 * factor);
            ASSERT_NEAR(Ctl()->moveSpeed, expected, 0.01f) << i;
            EXPECT_EQ(Ctl()->turnSpeed, 50 * factor) << "no turn keys";
        }
        EXPECT_EQ(Ctl()->moveSpeed, 5000 * factor);
        const Vec3 at = Ctl()->position;
        const double moved =
            std::sqrt(double(at.x - start.x) * (at.x - start.x) + double(at.y - start.y) * (at.y - start.y) +
                      double(at.z - start.z) * (at.z - start.z));
        // The tolerance is relative, since the float position collects rounding over a path of
        // many thousand units.
        EXPECT_NEAR(moved, travelled, travelled * 0.001);
        GmCamFlyKeyUp(0x57);
        for (int i = 1; i <= 20; ++i) {
            Frame(dt);
            // Braking is twice as strong as accelerating: 350 a frame at factor 1, so 15 of the 20
            // frames reach the lower limit and the rest hold it.
            expected = std::fmax(expected - 3500 * factor * dt, 50 * factor);
            ASSERT_NEAR(Ctl()->moveSpeed, expected, 0.01f) << i;
        }
        EXPECT_EQ(Ctl()->moveSpeed, 50 * factor);
        GmCamSetMode(GMCAM_MODE_FLY, 0);
    }
}

TEST_F(GmCamSpecial, FlyViewLineOncePerPress) {
    Follow();
    GmCamSetMode(GMCAM_MODE_FLY, 1);
    Down(0);
    for (int i = 0; i < 10; ++i)
        Frame();
    ASSERT_EQ(special.lines.size(), 1u) << "however long it is held";
    // The line against the C library's formatting of the rig's values as they were printed.
    const Vec3& t = rig->target.current;
    const Vec3& e = rig->eye.current;
    GmCamFlyKeyUp(0);
    // A frame of zero length lets the controller see the key released without time moving the
    // camera. The second press is then a new one, and the rig still holds the printed values when
    // they are compared.
    Frame(0);
    Down(0);
    Frame(0);
    ASSERT_EQ(special.lines.size(), 2u) << "a second press prints another";
    // The printed angle is the heading from eye to target turned by half a circle and brought into
    // 0 to 360. A target straight along x from the eye gives 0 - 180 = -180, printed as 180.
    double yaw = (std::atan2(double(t.y - e.y), double(t.x - e.x)) - kPiD) * 180 / kPiD;
    if (yaw < 0)
        yaw += 360;
    char want[256];
    // The camera position uses %0.f where the other numbers use %.0f. Both print a rounded whole
    // number, because the zero flag has no effect without a width.
    std::snprintf(want, sizeof(want),
                  "TargetPos: (%.0f, %.0f, %.0f)    CameraPos: (%.0f, %0.f, %0.f)    Angle: (%.0f, %.0f)    "
                  "ViewDistance: (%.0f)    Fov: (%.0f)",
                  t.x, t.y, t.z, e.x, e.y, e.z, yaw, std::atan((e.z - t.z) / rig->distance) * 180 / kPiD,
                  rig->distance, rig->fov * 180 / kPiD);
    // The text is plain ASCII, so widening it character by character gives the same UTF-16 string.
    EXPECT_EQ(special.lines[1], std::u16string(want, want + std::strlen(want)));
}

TEST_F(GmCamSpecial, FlySpeedFactorHeldWithinBounds) {
    const struct {
        // Key 7 lowers the factor and key 8 raises it. 20 steps reach either bound: 0.75 to the
        // power 20 is about 0.00317, and its inverse is about 315.
        uint32_t key;
        float    bound;
    } rows[] = {{7, GMCAM_FLY_FACTOR_MIN}, {8, GMCAM_FLY_FACTOR_MAX}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key);
        GmCamResetFlyKeys();
        // 100 presses go well past the 20 that reach the bound. The ones beyond it are still
        // handled, and the factor stays put.
        for (int i = 0; i < 100; ++i)
            EXPECT_TRUE(Down(r.key));
        EXPECT_EQ(GmCamGetFlyKeys(), 0u);
        // Checked as a ratio, so that one tolerance fits both the tiny and the large bound.
        EXPECT_NEAR(GmCamGetFlySpeedFactor() / r.bound, 1.0, 1e-5);
        EXPECT_NEAR(GmCamGetFlySpeedFactor(), std::pow(0.75, r.key == 7 ? 20 : -20), r.bound * 1e-5);
        // The view stays finite at that factor.
        Follow();
        GmCamSetMode(GMCAM_MODE_FLY, 1);
        Down(0x57);
        // 3 s of steady acceleration. At the upper bound the speeds are hundreds of times the
        // usual ones, which is where an overflow would show.
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(Frame(0.1f));
        EXPECT_TRUE(std::isfinite(eye.x) && std::isfinite(target.z));
        GmCamSetMode(GMCAM_MODE_FLY, 0);
    }
}

namespace {

CineCamera Pose(const Vec3& eye, const Vec3& target, float fov, uint32_t flags) {
    return CineCamera{eye, target, fov, flags};
}

}  // namespace

TEST_F(GmCamSpecial, CinematicCutsGlidesAndEnds) {
    Follow();
    GmCamSetMode(GMCAM_MODE_CINEMATIC, 1);
    ASSERT_EQ(Ctl()->kind, GMCAM_KIND_CINEMATIC);
    const Vec3 eyeA{100, 200, -300}, targetA{400, 200, -250};
    const Vec3 eyeB{150, 380, -420}, targetB{420, 300, -200};
    // Flags of 0 make this pose a cut. The 30 after it carry CINE_CAMERA_LOOKAT_MOVES and are
    // smoothed.
    special.poses.push_back(Pose(eyeA, targetA, 1.0f, 0));
    for (int i = 0; i < 30; ++i)
        special.poses.push_back(Pose(eyeB, targetB, 0.6f, CINE_CAMERA_LOOKAT_MOVES));

    // A cut: every pair and both fields of view at once.
    ASSERT_TRUE(Frame());
    EXPECT_EQ(eye.x, eyeA.x);
    EXPECT_EQ(eye.z, eyeA.z);
    EXPECT_EQ(target.y, targetA.y);
    EXPECT_EQ(fov, 1.0f);
    // The mirror point is the eye reflected through the target: 2 * 400 - 100 = 700 for x.
    EXPECT_EQ(rig->mirror.current.x, 2 * targetA.x - eyeA.x);
    EXPECT_EQ(rig->mirror.raw.z, 2 * targetA.z - eyeA.z);
    EXPECT_EQ(rig->desiredFov, 1.0f);

    // A smooth shot glides as the smoothing in double computes.
    RefPair rEye, rMirror, rTarget;
    // Seeded from the pose and not from the rig, so the reference run does not depend on what the
    // rig holds.
    RefSet(&rEye, eyeA);
    RefSet(&rMirror, {2 * targetA.x - eyeA.x, 2 * targetA.y - eyeA.y, 2 * targetA.z - eyeA.z});
    RefSet(&rTarget, targetA);
    double     rFov = 1.0;
    const double e[3]{eyeB.x, eyeB.y, eyeB.z}, t[3]{targetB.x, targetB.y, targetB.z};
    // The new shot's mirror point, built the same way: 2 * 420 - 150 = 690 for x.
    const double m[3]{2 * t[0] - e[0], 2 * t[1] - e[1], 2 * t[2] - e[2]};
    const double dt = 1 / 60.0;
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(Frame(float(dt)));
        RefSmoothOrbit(&rEye, dt, e, t);
        RefSmoothOrbit(&rMirror, dt, m, t);
        RefSmoothPoint(&rTarget, dt, 10, t);
        // The field of view closes a share of 10 * dt of its gap, a sixth at this frame length, so
        // the first step goes from 1.0 to about 0.933. The cap of 1 keeps a long frame from
        // overshooting.
        rFov += (0.6 - rFov) * std::min(1.0, 10 * dt);
        ExpectPair(rig->eye, rEye, "eye");
        ExpectPair(rig->mirror, rMirror, "mirror");
        ExpectPair(rig->target, rTarget, "target");
        EXPECT_NEAR(rig->fov, rFov, 0.01);
        EXPECT_EQ(eye.x, rig->eye.current.x);
    }
    // Keeps the comparison from passing on a view that hardly moves: the eye has to cover over 40
    // of the 50 units between the shots.
    EXPECT_GT(std::fabs(rig->eye.current.x - eyeA.x), 40) << "it moved well toward the shot";

    // The end: mode 0 lowered inside the update, the follow camera next.
    special.poses.push_back(Pose(eyeA, targetA, 1.0f, CINE_CAMERA_FINISHED));
    ASSERT_TRUE(Frame());
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_CINEMATIC), 0u);
    ASSERT_NE(Ctl(), nullptr);
    EXPECT_EQ(Ctl()->kind, GMCAM_KIND_FOLLOW);
    EXPECT_EQ(eye.x, eyeA.x) << "the last pose is this frame's view";
    ASSERT_TRUE(Frame());
    EXPECT_NE(rig->target.raw.x, targetA.x) << "the follow camera aims at the agent";
}

TEST_F(GmCamSpecial, CinematicPosesFromOutsideMended) {
    Follow();
    GmCamSetMode(GMCAM_MODE_CINEMATIC, 1);
    const Vec3  eyeA{100, 200, -300}, targetA{400, 200, -250};
    const float nan = std::nanf("");
    // Each bad pose also carries good values that differ from the current view, such as an eye at
    // 120 or a field of view of 0.5, so taking over part of a rejected pose would show.
    special.poses = {
        Pose(eyeA, targetA, 1.0f, 0),
        Pose({110, 200, -300}, targetA, 0.0f, 0),                // no field of view
        Pose({nan, 200, -300}, targetA, 0.5f, 0),                // non-finite eye
        Pose({120, 200, -300}, {INFINITY, 0, 0}, 0.5f, CINE_CAMERA_LOOKAT_MOVES),  // non-finite target
    };
    LogCapture log;
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    EXPECT_EQ(eye.x, 110) << "the pose applies";
    EXPECT_EQ(fov, 1.0f) << "with the field of view it had";
    EXPECT_EQ(log.Count(u"without field of view"), 1u);
    // Both non-finite poses are refused as a whole, and the view of the second pose stays,
    // including the field of view kept from the first.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(Frame());
        EXPECT_EQ(eye.x, 110);
        EXPECT_EQ(target.x, targetA.x);
        EXPECT_EQ(fov, 1.0f);
    }
    // One line for each refused pose, while the pose without a field of view has its own message.
    EXPECT_EQ(log.Count(u"non-finite eye or target"), 2u);
    GmCamSetMode(GMCAM_MODE_CINEMATIC, 0);
}

TEST_F(GmCamSpecial, OverviewFollowsAgentAndMarker) {
    world.agents[1].position = {1000, 2000, -50};
    Follow();
    GmCamSetMode(GMCAM_MODE_OVERVIEW, 1);
    ASSERT_EQ(Ctl()->kind, GMCAM_KIND_OVERVIEW);
    RefPair ref;
    // The overview's smoothed point starts at the target of the view before it, so the reference
    // starts there as well.
    RefSet(&ref, rig->target.current);
    const double dt = 0.05;
    for (int step = 0; step < 2; ++step) {
        const Vec3   p = world.agents[1].position;
        // The aim is the agent's position raised by 100: z goes from -50 to -150.
        const double point[3]{p.x, p.y, p.z - 100.0};
        for (int i = 0; i < 30; ++i) {
            Frame(float(dt));
            // 2.5 * 0.05 = 0.125, so an eighth of the remaining gap closes in each frame. The
            // reference does the same in double.
            const double k = std::min(1.0, 2.5 * dt);
            for (int a = 0; a < 3; ++a)
                ref.c[a] += (point[a] - ref.c[a]) * k;
            ASSERT_NEAR(Ctl()->smoothed.current.x, ref.c[0], 0.01) << i;
            ASSERT_NEAR(Ctl()->smoothed.current.y, ref.c[1], 0.01) << i;
            ASSERT_NEAR(Ctl()->smoothed.current.z, ref.c[2], 0.01) << i;
        }
        EXPECT_EQ(Ctl()->smoothed.raw.z, p.z - 100);
        // Moves the agent for the second pass without restarting the reference, so a change of aim
        // in the middle of the smoothing is covered.
        world.agents[1].position = {1300, 1800, -70};
    }

    // Over a marker the client holds: its point at the ground height, raised by 100.
    special.markers[5] = {300, 400};
    // The raw point has to be right at once, before any frame runs, while the smoothed one still
    // has to travel.
    GmCamSetMarker(5);
    ASSERT_NE(Ctl(), nullptr);
    EXPECT_EQ(Ctl()->smoothed.raw.x, 300);
    EXPECT_EQ(Ctl()->smoothed.raw.z, special.ground - 100);
    // 15 s of frames, long enough for the smoothed point and then the rig's own target to settle.
    for (int i = 0; i < 300; ++i)
        Frame(0.05f);
    EXPECT_NEAR(Ctl()->smoothed.current.y, 400, 0.01);
    EXPECT_NEAR(rig->target.current.z, special.ground - 100, 0.5);
}

TEST_F(GmCamSpecial, ObserverForAMarkerNotHeldKeepsTheView) {
    for (uint32_t mode : {GMCAM_MODE_OVERVIEW, GMCAM_MODE_ACTION}) {
        SCOPED_TRACE(mode);
        Follow();
        GmCamSetMode(mode, 1);
        ASSERT_NE(Ctl(), nullptr);
        LogCapture log;
        GmCamSetMarker(9);
        // There is no controller at all now, though the mode is still raised, so the update has
        // nothing to run.
        EXPECT_EQ(Ctl(), nullptr);
        EXPECT_EQ(log.Count(u"marker 9"), 1u);
        EXPECT_FALSE(Frame()) << "the outputs stay";
        EXPECT_EQ(rig->minDistance, 25) << "the left controller restored its limits";
        // The mode outlives the refused marker, so it is lowered here before the reset readies the
        // next pass.
        GmCamSetMode(mode, 0);
        GmCamReset();
        rig->flags |= GMCAM_RIG_NO_PROFILE;
    }
}

TEST_F(GmCamSpecial, ActionCameraCases) {
    // Agents 1 and 2 share team 7 and stand 50 units apart, so both count toward the centre: x is
    // (0 + 50) / 2 = 25 and z is -50 - 100 = -150.
    world.agents[1]          = FakeAgent{{0, 0, -50}, {1, 0}, 100, 0, 7, 0x88};
    world.agents[2]          = FakeAgent{{50, 0, -50}, {1, 0}, 100, 0, 7, 0x8};
    Follow();
    GmCamSetMode(GMCAM_MODE_ACTION, 1);
    ASSERT_EQ(Ctl()->kind, GMCAM_KIND_ACTION);
    const Vec3 c1{25, 0, -150};  // the two within 168, raised by 100
    const double dt = 0.1;

    // Each row: the rotate timer before the frame and the input factor it gives.
    const struct {
        // The rows fit a ramp that starts 2 s after a rotation and lasts 5 s: (4.5 - 2) / 5 = 0.5,
        // and 1 from 7 s on.
        float rotated, u;
    } rows[] = {{0, 0}, {1.9f, 0}, {4.5f, 0.5f}, {7, 1}, {30, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.rotated);
        // Written directly, so a row gets its factor without running seconds of frames. The
        // distance is put back as well, to give the rows the same start.
        rig->timers[GMCAM_TIMER_ROTATE] = r.rotated;
        rig->desiredDistance            = 700;
        const float  yaw0   = rig->desiredYaw;
        const float  weight = Ctl()->yawWeight;
        // The wanted heading is taken from the eye as it stands before the update, so it must be
        // read before Frame runs.
        const double want   = std::atan2(double(c1.y) - rig->eye.current.y, double(c1.x) - rig->eye.current.x);
        // The remainder gives the short way round, between minus and plus half a turn, so a gap
        // across the wrap does not become almost a full circle.
        double       dyaw   = std::remainder(want - yaw0, 2 * kPiD);
        special.rects.clear();
        Frame(float(dt));
        // One search around the agent with radius 168, from x = 0 - 168, and one around the centre
        // with radius 2000, up to x = 25 + 2000.
        ASSERT_EQ(special.rects.size(), 2u);
        EXPECT_EQ(special.rects[0].x0, -168);
        EXPECT_EQ(special.rects[1].x1, c1.x + 2000);
        // The weight grows by dt up to 2 while the heading is off by more than a sixteenth of pi,
        // and shrinks by dt to 0 once it is closer. Turns therefore begin and end gently.
        const double w = std::fabs(dyaw) <= kPiD / 16 ? std::max(0.0, weight - dt) : std::min(2.0, weight + dt);
        EXPECT_NEAR(Ctl()->yawWeight, w, 1e-5);
        EXPECT_NEAR(std::remainder(rig->desiredYaw - (yaw0 + std::min(1.0, w * r.u * dt) * dyaw), 2 * kPiD), 0,
                    1e-4);
        // Within 2000 units of the smoothed point the distance goes toward 500.
        EXPECT_NEAR(rig->desiredDistance, 700 + std::min(1.0, r.u * dt) * (500 - 700), 1e-3);
        EXPECT_EQ(rig->mode, 1u);
    }
    EXPECT_EQ(Ctl()->smoothed.raw.x, c1.x);
    EXPECT_EQ(Ctl()->smoothed.raw.z, c1.z);

    // The group 3000 units away: the wanted distance is 2250.
    world.agents[1].position = {3000, 0, -50};
    world.agents[2].position = {3000, 0, -50};
    // 30 s makes the input factor 1, so the wanted distance works at full strength.
    rig->timers[GMCAM_TIMER_ROTATE] = 30;
    const float before = rig->desiredDistance;
    // The smoothed point is still near the old place, so the group counts as more than 2000 away.
    // From 680 a tenth of the way to 2250 gives 837.
    Frame(float(dt));
    EXPECT_NEAR(rig->desiredDistance, before + dt * (2250 - before), 1e-2);

    // Fighters of another team between 1000 and 2000 units turn the facing to
    // the nearest eighth of a turn; the agent's own team does not count.
    world.agents[3] = FakeAgent{{3000 + 1100, 1300, -50}, {1, 0}, 100, 0, 9, 0x80};
    world.agents[4] = FakeAgent{{3000 - 1500, 0, -50}, {1, 0}, 100, 0, 7, 0x80};
    // A new controller, so the smoothed point and the yaw weight do not carry over from the rows
    // above.
    GmCamSetMode(GMCAM_MODE_ACTION, 0);
    GmCamSetMode(GMCAM_MODE_ACTION, 1);
    Frame(float(dt));
    const Vec3   e = rig->eye.current;  // before the next frame
    const double a = kPiD / 4;          // 1100, 1300 lies nearest 45 degrees
    // The view aims at a point 600 units from the group along the chosen eighth, about 424 in both
    // x and y. The input factor is 1 here and drops out of the formula.
    const double wantYaw = std::atan2(0 + 600 * std::sin(a) - e.y, 3000 + 600 * std::cos(a) - e.x);
    const float  yaw0    = rig->desiredYaw;
    const float  weight  = Ctl()->yawWeight;
    Frame(float(dt));
    const double dyaw = std::remainder(wantYaw - yaw0, 2 * kPiD);
    const double w    = std::fabs(dyaw) <= kPiD / 16 ? std::max(0.0, weight - dt) : std::min(2.0, weight + dt);
    EXPECT_NEAR(std::remainder(rig->desiredYaw - (yaw0 + std::min(1.0, w * dt) * dyaw), 2 * kPiD), 0, 1e-4);
}

TEST_F(GmCamSpecial, ActionOverAMarkerKeepsItsPoint) {
    // Far away from the marker, so nobody is within 168 units of the point during the first 20
    // frames.
    world.agents[1]    = FakeAgent{{9000, 9000, -50}, {1, 0}, 100, 0, 7, 0x88};
    special.markers[5] = {300, 400};
    Follow();
    GmCamSetMode(GMCAM_MODE_ACTION, 1);
    GmCamSetMarker(5);
    ASSERT_NE(Ctl(), nullptr);
    const Vec3 point{300, 400, special.ground - 100};
    // With nobody near, the centre found is the point itself. Raising it again would give -240 in
    // the next frame in place of -140, and the camera would climb for ever.
    for (int i = 0; i < 20; ++i) {
        Frame(0.1f);
        ASSERT_EQ(Ctl()->smoothed.raw.x, point.x);
        ASSERT_EQ(Ctl()->smoothed.raw.z, point.z) << "kept, not raised again, frame " << i;
    }
    // Someone comes within 168 units: the centre moves and is raised.
    world.agents[2] = FakeAgent{{380, 400, -60}, {1, 0}, 100, 0, 7, 0x8};
    Frame(0.1f);
    EXPECT_EQ(Ctl()->smoothed.raw.x, 380);
    EXPECT_EQ(Ctl()->smoothed.raw.z, -160);
}

TEST_F(GmCamSpecial, AverageAgentsAgainstBruteForce) {
    // A fixed seed repeats the same agents on every run with the same library. The expected
    // averages come from those agents, so no number depends on the sequence.
    std::mt19937                          rng(151);
    std::uniform_real_distribution<float> coord(-2500, 2500);
    for (AgentId id = 1; id <= 300; ++id)
        world.agents[id] = FakeAgent{{coord(rng), coord(rng), -coord(rng) / 10}, {1, 0}, 100, 0,
                                     uint32_t(rng() % 3), (rng() % 4) ? 0x88u : 0x1u};
    GmCamRig         localRig;
    // Built directly and not through a mode, so the camera does not own it and the test destroys
    // it at the end.
    GmCamController* ctl = GmCamCtlSpecialCreate(GMCAM_KIND_ACTION, &localRig, 1, 0);
    ASSERT_NE(ctl, nullptr);
    // Covers a plain disc, an off-centre disc, rings that leave out one team, and a centre so
    // remote that nobody is in range.
    const struct {
        Vec3     centre;
        float    inner, outer;
        bool     hasTeam;
        uint32_t team;
    } rows[] = {
        {{0, 0, 0}, 0, 168, false, 0},   {{300, -200, 0}, 0, 700, false, 0}, {{0, 0, 0}, 1000, 2000, true, 1},
        {{-900, 400, 0}, 500, 1500, true, 0}, {{9000, 9000, -5}, 0, 168, false, 0},
    };
    for (const auto& r : rows) {
        double   s[3] = {0, 0, 0};
        unsigned n    = 0;
        for (auto& [id, a] : world.agents) {
            if (!(a.masks & 0x88))
                continue;
            const double dx = double(a.position.x) - r.centre.x, dy = double(a.position.y) - r.centre.y;
            const double d  = std::sqrt(dx * dx + dy * dy);
            // Distance is measured in the plane, without z, and both radii belong to the ring.
            // When a team is given, its members are the ones left out.
            if (d < r.inner || d > r.outer || (r.hasTeam && a.token == r.team))
                continue;
            s[0] += a.position.x, s[1] += a.position.y, s[2] += a.position.z;
            ++n;
        }
        const Vec3 got = GmCamAverageAgents(ctl, r.centre, r.inner, r.outer, r.hasTeam, r.team);
        // The search operation only appends, so the array must be empty after each call or the
        // next average would include earlier agents.
        EXPECT_EQ(ctl->m_reusableAgentArray.Count(), 0u);
        // With nobody in range the centre comes back unchanged, z included, so there is no
        // division by zero.
        const Vec3 want = n ? Vec3{float(s[0] / n), float(s[1] / n), float(s[2] / n)} : r.centre;
        EXPECT_NEAR(got.x, want.x, 0.01) << n;
        EXPECT_NEAR(got.y, want.y, 0.01) << n;
        EXPECT_NEAR(got.z, want.z, 0.01) << n;
    }
    GmCamCtlDestroy(ctl);
}

// ---- The peer's cutscene through the cinematic client ----

namespace {

struct CutsceneFrame {
    bool       running = false;
    CineCamera pose{};
};
// Global because the operation that fills it is a plain function without access to the fixture.
CutsceneFrame g_cutscene;

// The cinematic client itself, its pose kept for the checks.
bool RecordedCinematic(float dt, CineCamera* pose) {
    // The rig and the checks get the very same pose, so the test judges the rig's smoothing apart
    // from how the client produced the pose.
    g_cutscene.running = CineCliUpdate(dt, pose);
    g_cutscene.pose    = *pose;
    return g_cutscene.running;
}

class GmCamCutscene : public GameMsgTest {
protected:
    void SetUp() override {
        OpenProtocol(0x3E, {CineCliRegisterMessages});
        g_world         = &world;
        world.agents[1] = FakeAgent{};
        GmCamSetWorld(&kFakeOps);
        // Copies the operations in force and replaces only the cinematic one. The copy is a member
        // because the camera is given its address.
        special            = *GmCamSpecialWorld();
        special.cinematic  = RecordedCinematic;
        GmCamSetSpecialWorld(&special);
        GmCamSetFovDegrees(75);
        GmCamInit();
        GmCamReset();
        GmCamGetRig()->flags |= GMCAM_RIG_NO_PROFILE;
        GmCamSetAgent(1);
        for (int i = 0; i < 60; ++i)
            Frame();
    }
    void TearDown() override {
        // Stops a script that a failed assertion left running before the camera, the worlds and
        // the protocol go away.
        CineCliStopScript();
        GmCamReset();
        GmCamSetSpecialWorld(nullptr);
        GmCamSetWorld(nullptr);
        g_world = nullptr;
        CloseProtocol();
    }
    // The outputs are dropped, since the checks here read the rig and the recorded pose.
    void Frame(float dt = 1 / 30.0f) {
        Vec3  e{}, t{};
        float f = 1;
        GmCamUpdate(dt, &e, &t, &f);
    }

    FakeWorld            world;
    GmCamSpecialWorldOps special{};
};

}  // namespace

// The peer's cutscene scenario decoded as a connection would: for a cut the
// rig takes the cinematic client's pose at once, for a smooth shot it glides
// as the smoothing in double computes, and at the end the follow camera
// takes over in the next frame.
TEST_F(GmCamCutscene, PeerCutsceneDrivesTheRig) {
    std::vector<PeerStep> steps;
    ASSERT_TRUE(PeerCinematicSteps(PEER_SCENARIO_CINE_CAMERA, &steps));
    for (const PeerStep& step : steps) {
        std::vector<uint8_t> record = PeerScenarioBuild(step.id, step.args);
        ASSERT_FALSE(record.empty()) << step.id;
        // Ends the test at the first record that does not decode, since later steps build on
        // earlier ones.
        ASSERT_NO_FATAL_FAILURE(RecvPacked(record));
    }
    ASSERT_TRUE(CinematicCliIsRunning());
    GmCamSetMode(GMCAM_MODE_CINEMATIC, 1);
    ASSERT_EQ(GmCamGetController()->kind, GMCAM_KIND_CINEMATIC);

    const GmCamRig* rig = GmCamGetRig();
    RefCinematic    ref;
    // The reference takes the settled follow view as its start and from then on runs on its own,
    // so any drift between the two adds up and shows.
    ref.From(*rig);
    const double dt   = 1 / 30.0;
    int          cuts = 0, glides = 0;
    bool         ended = false;
    // The limit of 200 frames, about 6.7 s, ends the loop if the script never finishes, and the
    // check after it then fails.
    for (int frame = 0; frame < 200 && !ended; ++frame) {
        SCOPED_TRACE(frame);
        Frame(float(dt));
        ASSERT_TRUE(g_cutscene.running);
        const CineCamera& p = g_cutscene.pose;
        ++(p.flags & CINE_CAMERA_LOOKAT_MOVES ? glides : cuts);
        ref.Frame(dt, p);
        ref.Expect(*rig, p);
        // Read after the comparison, so the finishing frame is checked like the others.
        ended = p.flags & CINE_CAMERA_FINISHED;
    }
    ASSERT_TRUE(ended);
    // 2 s at 30 frames a second are 60 frames, and 1 s of cuts is 30. The bounds leave five frames
    // of room for where the shots begin and end.
    EXPECT_GE(glides, 55) << "2 s of the look-at gliding";
    EXPECT_GE(cuts, 25) << "1 s of cuts";
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_CINEMATIC), 0u);
    ASSERT_EQ(GmCamGetController()->kind, GMCAM_KIND_FOLLOW);
    EXPECT_FALSE(CinematicCliIsRunning());
    Frame();
    EXPECT_EQ(rig->target.raw.x, 0) << "the follow camera aims at the agent";
    EXPECT_EQ(rig->target.raw.z, -1092);
}
