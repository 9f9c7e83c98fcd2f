// The game camera and its controllers on a fake agent view: mode selection
// and rebuilds, the fade, the view output, the controllers' worked cases,
// and each mended input as its own row.
#include <gtest/gtest.h>

#include <cmath>

#include "Base/Rtl/Prop.h"
#include "Client/Ui/Game/GmCam.h"
#include "support/LogCapture.h"
#include "GmCamFakeWorld.h"

namespace {

struct GmCamera : testing::Test {
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        g_world = &world;
        world.agents[1] = FakeAgent{};
        GmCamSetWorld(&kFakeOps);
        GmCamSetFovDegrees(75);
        GmCamSetRotateSensitivity(1);
        GmCamInit();
        GmCamReset();
        rig = GmCamGetRig();
        rig->flags |= GMCAM_RIG_NO_PROFILE;
    }
    void TearDown() override {
        GmCamReset();
        GmCamSetWorld(nullptr);
        g_world = nullptr;
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    // One frame; true when the outputs were written.
    bool Frame(float dt = 1 / 60.0f) {
        eye = target = {7, 7, 7};
        fov          = 7;
        GmCamUpdate(dt, &eye, &target, &fov);
        return fov != 7;
    }
    // The follow camera at a fixed distance, settled.
    void FollowAt(float distance) {
        rig->persistentDistance = distance;
        GmCamSetAgent(1);
        rig->distance = distance;
        Settle(distance);
    }
    // Frames at a fixed distance until eye and target have glided there.
    void Settle(float distance) {
        rig->desiredDistance = rig->distance = rig->persistentDistance = distance;
        for (int i = 0; i < 150; ++i)
            Frame();
    }
    float Distance() const {
        return std::sqrt((eye.x - target.x) * (eye.x - target.x) + (eye.y - target.y) * (eye.y - target.y) +
                         (eye.z - target.z) * (eye.z - target.z));
    }

    FakeWorld    world;
    PropContext* m_context = nullptr;
    GmCamRig*    rig       = nullptr;
    Vec3         eye{}, target{};
    float        fov = 0;
};

}  // namespace

TEST_F(GmCamera, SelectionAndRebuilds) {
    GmCamSetAgent(1);
    ASSERT_NE(GmCamGetController(), nullptr);
    EXPECT_EQ(GmCamGetController()->kind, GMCAM_KIND_FOLLOW);
    const struct {
        uint32_t mode, on, kind;
    } steps[] = {
        {GMCAM_MODE_PAD, 1, GMCAM_KIND_PAD},       {GMCAM_MODE_KEYWALK, 1, GMCAM_KIND_PAD},
        {GMCAM_MODE_PAD, 0, GMCAM_KIND_KEYWALK},   {GMCAM_MODE_INPUT, 1, GMCAM_KIND_KEYWALK},
        {GMCAM_MODE_OUTPOST, 1, GMCAM_KIND_KEYWALK}, {GMCAM_MODE_MOUSEWALK, 1, GMCAM_KIND_MOUSEWALK},
        {GMCAM_MODE_DUEL, 1, GMCAM_KIND_DUEL},     {GMCAM_MODE_DUEL, 0, GMCAM_KIND_MOUSEWALK},
        {GMCAM_MODE_MOUSEWALK, 0, GMCAM_KIND_KEYWALK}, {GMCAM_MODE_KEYWALK, 0, GMCAM_KIND_FOLLOW},
    };
    for (const auto& s : steps) {
        GmCamSetMode(s.mode, s.on);
        EXPECT_EQ(GmCamGetKind(), s.kind) << "mode " << s.mode << " " << s.on;
        ASSERT_NE(GmCamGetController(), nullptr);
        EXPECT_EQ(GmCamGetController()->kind, s.kind);
    }
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_INPUT), 1u);

    // The same kind again keeps the controller and its state.
    GmCamSetMode(GMCAM_MODE_PAD, 1);
    GmCamSetPan({0, 3});
    const GmCamController* pad = GmCamGetController();
    GmCamSetMode(GMCAM_MODE_KEYWALK, 1);
    EXPECT_EQ(GmCamGetController(), pad);
    EXPECT_NEAR(GmCamGetController()->pan.y, 1.0f, 4e-3f);
    // A released stick stays (0, 0), not the table root of 0.
    GmCamSetPan({0, 0});
    EXPECT_EQ(GmCamGetController()->pan.x, 0.0f);
    EXPECT_EQ(GmCamGetController()->pan.y, 0.0f);
}

TEST_F(GmCamera, WithoutAnAgentOrAController) {
    // No camera agent: key walk is requested, a follow camera is built, and a
    // later request for the same kind does not rebuild it.
    GmCamSetMode(GMCAM_MODE_KEYWALK, 1);
    EXPECT_EQ(GmCamGetKind(), GMCAM_KIND_KEYWALK);
    ASSERT_NE(GmCamGetController(), nullptr);
    EXPECT_EQ(GmCamGetController()->kind, GMCAM_KIND_FOLLOW);
    const GmCamController* follow = GmCamGetController();
    GmCamSetMode(GMCAM_MODE_INPUT, 1);
    EXPECT_EQ(GmCamGetController(), follow);
    EXPECT_FALSE(Frame()) << "no agent: the outputs stay";

    // The overview with neither agent nor marker: no controller at all.
    GmCamSetMode(GMCAM_MODE_OVERVIEW, 1);
    EXPECT_EQ(GmCamGetController(), nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(Frame());
        EXPECT_EQ(eye.x, 7.0f);
    }
    // With an agent the special kinds build their own controllers.
    GmCamSetAgent(1);
    ASSERT_NE(GmCamGetController(), nullptr);
    EXPECT_EQ(GmCamGetController()->kind, GMCAM_KIND_OVERVIEW);
    GmCamSetMode(GMCAM_MODE_OVERVIEW, 0);
    GmCamSetMode(GMCAM_MODE_CINEMATIC, 1);
    ASSERT_NE(GmCamGetController(), nullptr);
    EXPECT_EQ(GmCamGetController()->kind, GMCAM_KIND_CINEMATIC);
    GmCamSetMode(GMCAM_MODE_CINEMATIC, 0);
}

TEST_F(GmCamera, FadeOfTheControlledCharacter) {
    FollowAt(60);
    ASSERT_NEAR(Distance(), 60, 0.01f);
    ASSERT_FALSE(world.alphas.empty());
    EXPECT_EQ(world.alphas.back().first, 1u);
    // 5 / 10 x 255 = 127.5: 128 with an exact root; the table root may give 127.
    EXPECT_NEAR(world.alphas.back().second, 128, 1);
    EXPECT_EQ(world.hidden.back(), false);

    Settle(50);
    EXPECT_EQ(world.alphas.back().second, 0);
    EXPECT_EQ(world.hidden.back(), true);

    // While effect 2504 is recorded the fade stays where it is.
    const size_t calls = world.alphas.size();
    GmCamAddEffect({GMCAM_SKILL_RAISED_VIEW, 0, 41});
    rig->minDistance = 25;
    Frame();
    EXPECT_EQ(world.alphas.size(), calls);
    GmCamRemoveEffect(41);

    Settle(65);
    EXPECT_EQ(world.alphas.back().second, 255);
    EXPECT_EQ(world.hidden.back(), false);

    // Just outside 55 and just inside 65 the table root may fall beyond the
    // range: the alpha is clamped, never a negative value rounded.
    for (float d = 55.0f; d < 55.2f; d += 0.002f) {
        rig->desiredDistance = rig->distance = d;
        Frame();
    }
    for (float d = 64.8f; d < 65.0f; d += 0.002f) {
        rig->desiredDistance = rig->distance = d;
        Frame();
    }
    EXPECT_GE(world.alphas.back().second, 250);
}

TEST_F(GmCamera, ViewOutput) {
    FollowAt(400);
    GmCamRig& r = *rig;
    // A vertical view is never output: the last good pair is.
    const Vec3 goodEye = eye, goodTarget = target;
    r.eye.current    = {r.target.current.x, r.target.current.y, r.target.current.z - 300};
    Vec3  e, t;
    float f = 0;
    GmCamGetView(true, &e, &t, &f);
    EXPECT_EQ(e.x, goodEye.x);
    EXPECT_EQ(e.z, goodEye.z);
    EXPECT_EQ(t.y, goodTarget.y);

    // Reverse view: ignored while mode 2 is requested, always cleared by 0.
    r.eye.current    = {1, 2, -300};
    r.mirror.current = {5, 6, -300};
    GmCamSetMode(GMCAM_MODE_FLY, 1);
    GmCamSetReverseView(true);
    GmCamGetView(true, &e, &t, &f);
    EXPECT_EQ(e.x, 1.0f);
    GmCamSetMode(GMCAM_MODE_FLY, 0);
    GmCamSetReverseView(true);
    GmCamGetView(true, &e, &t, &f);
    EXPECT_EQ(e.x, 5.0f);
    GmCamGetView(false, &e, &t, &f);
    EXPECT_EQ(e.x, 1.0f);
    GmCamSetReverseView(false);
    GmCamQueryView(&e, &t, &f);
    EXPECT_EQ(e.x, 1.0f);
    EXPECT_FLOAT_EQ(f, 1.3089970f);
}

TEST_F(GmCamera, FollowPointsLimitsAndFirstPerson) {
    FakeAgent& a = world.agents[1];
    a.position   = {100, 200, -1000};
    a.facing     = {0, 1};
    FollowAt(400);
    EXPECT_FLOAT_EQ(rig->target.raw.z, -1000 - 0.92f * 100);
    EXPECT_EQ(rig->minDistance, 25.0f);
    EXPECT_EQ(rig->maxDistance, 900.0f);

    GmCamAddEffect({GMCAM_SKILL_RAISED_VIEW, 0, 1});
    Frame();
    EXPECT_FLOAT_EQ(rig->target.raw.x, 100);
    EXPECT_FLOAT_EQ(rig->target.raw.y, 200 + 150);
    EXPECT_FLOAT_EQ(rig->target.raw.z, -1000 - 180);
    EXPECT_EQ(rig->minDistance, 400.0f);
    EXPECT_EQ(rig->maxDistance, 550.0f);
    GmCamRemoveEffect(1);
    GmCamAddEffect({GMCAM_SKILL_FIXED_LIFT, 0, 2});
    Frame();
    EXPECT_FLOAT_EQ(rig->target.raw.z, -1000 - 80);
    EXPECT_EQ(rig->maxDistance, 900.0f);
    GmCamRemoveEffect(2);
    a.flags = 0x2000;
    Frame();
    EXPECT_FLOAT_EQ(rig->target.raw.z, -1000 - 0.33f * 100);
    // The effects recorded before a rebuild reach the new controller.
    GmCamAddEffect({GMCAM_SKILL_RAISED_VIEW, 0, 3});
    GmCamSetMode(GMCAM_MODE_KEYWALK, 1);
    EXPECT_TRUE(GmCamGetController()->raisedView);
    // Leaving writes the limits of the effect.
    GmCamSetMode(GMCAM_MODE_KEYWALK, 0);
    GmCamRemoveEffect(3);
    Frame();

    // Zooming in to exactly 25 enters first person (limits 1..2).
    rig->desiredDistance = 25 + 93.75f;
    GmCamZoom(1);
    EXPECT_TRUE(GmCamGetFirstPerson()->on);
    Frame();
    EXPECT_EQ(rig->minDistance, 1.0f);
    EXPECT_EQ(rig->maxDistance, 2.0f);
    // Zooming in further is ignored; out by more than 2 steps leaves it.
    GmCamZoom(1);
    GmCamZoom(-1);
    GmCamZoom(-1.5f);
    EXPECT_TRUE(GmCamGetFirstPerson()->on);
    Frame();
    EXPECT_FALSE(GmCamGetFirstPerson()->on);
    EXPECT_EQ(GmCamGetFirstPerson()->zoomOutSum, 0.0f);
    Frame();
    EXPECT_EQ(rig->minDistance, 25.0f);
    EXPECT_GE(rig->desiredDistance, 25.0f);
}

TEST_F(GmCamera, PadKeyWalkMouseWalkAndDuel) {
    world.agents[1].facing = {0, 1};
    GmCamSetAgent(1);
    Frame();
    // Pad: timers past a second, stick sideways: swing behind the facing with 0.7.
    GmCamSetMode(GMCAM_MODE_PAD, 1);
    rig->timers[GMCAM_TIMER_ROTATE] = rig->timers[GMCAM_TIMER_RESET] = 2;
    GmCamSetPan({1, 0});
    Frame();
    EXPECT_FALSE(GmCamGetController()->steering);
    EXPECT_FLOAT_EQ(rig->desiredYaw, float(M_PI / 2));
    EXPECT_FLOAT_EQ(rig->tension, 0.7f);
    // Straight forward: the view's yaw stays, tension 8.
    GmCamSetPan({0, 1});
    const float before = rig->yaw;
    Frame();
    EXPECT_TRUE(GmCamGetController()->steering);
    EXPECT_EQ(rig->tension, 8.0f);
    EXPECT_NEAR(rig->desiredYaw, before, 0.05f);
    // Zoom steps are ignored; every input delta rotates.
    const float dist = rig->desiredDistance;
    GmCamZoom(3);
    EXPECT_EQ(rig->desiredDistance, dist);
    GmCamInput(0x2, {100, 0});
    EXPECT_NE(rig->desiredYaw, before);
    GmCamSetMode(GMCAM_MODE_PAD, 0);

    // Mouse walk ignores camera input and zoom.
    GmCamSetMode(GMCAM_MODE_MOUSEWALK, 1);
    Frame();
    const float yaw = rig->desiredYaw, pitch = rig->desiredPitch, distance = rig->desiredDistance;
    GmCamInput(0x4, {300, 200});
    GmCamZoom(2);
    EXPECT_EQ(rig->desiredYaw, yaw);
    EXPECT_EQ(rig->desiredPitch, pitch);
    EXPECT_EQ(rig->desiredDistance, distance);
    GmCamSetMode(GMCAM_MODE_MOUSEWALK, 0);

    // Key walk: after a minute without target interaction or click-moves it
    // zooms in at 5 a second toward 275, until the user zooms once.
    GmCamSetMode(GMCAM_MODE_KEYWALK, 1);
    rig->desiredDistance = rig->persistentDistance = 400;
    rig->timers[GMCAM_TIMER_TARGET] = rig->timers[GMCAM_TIMER_MOVE] = 61;
    rig->timers[GMCAM_TIMER_ZOOM]   = INFINITY;
    Frame(0.1f);
    EXPECT_FLOAT_EQ(rig->desiredDistance, 399.5f);
    GmCamZoom(0.001f);
    const float after = rig->desiredDistance;
    Frame(0.1f);
    EXPECT_EQ(rig->desiredDistance, after);
    GmCamSetMode(GMCAM_MODE_KEYWALK, 0);

    // Duel: a partner 1000 away; their midpoint framed from 600..800 at
    // 0.2007 off the line joining them.
    world.mission = 686;
    world.agents[2] = FakeAgent{{1000, 0, -1000}, {1, 0}, 100, 0, 0x6E6F6E63, 0x80};
    world.agents[1].position = {0, 0, -1000};
    GmCamAddEffect({2310, 0, 9});
    EXPECT_EQ(GmCamGetKind(), GMCAM_KIND_DUEL);
    rig->timers[GMCAM_TIMER_TURN]   = 0;
    rig->timers[GMCAM_TIMER_ROTATE] = rig->timers[GMCAM_TIMER_MOVE] = rig->timers[GMCAM_TIMER_RESET] = 1;
    Frame();
    EXPECT_EQ(rig->minDistance, 600.0f);
    EXPECT_EQ(rig->maxDistance, 800.0f);
    EXPECT_FLOAT_EQ(rig->target.raw.x, 500);
    EXPECT_FLOAT_EQ(rig->target.raw.z, -1000 - 92);
    EXPECT_NEAR(rig->desiredYaw, -0.20071286f, 1e-5f);
    EXPECT_GE(rig->desiredDistance, 600.0f);
    EXPECT_LE(rig->desiredDistance, 800.0f);
}

// The mended inputs, each on its own.
TEST_F(GmCamera, MendedInputs) {
    LogCapture log;
    FollowAt(400);
    // Shakes: non-finite or negative values and a zero period are ignored.
    GmCamShake(NAN, 1);
    GmCamShake(5, -1);
    GmCamShakeSmooth(5, 0, 1);
    GmCamShakeSmooth(5, INFINITY, 1);
    Frame();
    const Vec3 still = eye;
    Frame();
    EXPECT_EQ(eye.x, still.x) << "no shake started";
    // A frame far longer than the period advances a bounded number of points.
    GmCamShakeSmooth(5, 1e-30f, 1);
    EXPECT_TRUE(Frame(0.5f));
    EXPECT_TRUE(std::isfinite(eye.x));
    GmCamShake(4, 0.5f);
    EXPECT_TRUE(Frame());
    EXPECT_LE(std::fabs(eye.x - still.x), 20.0f);

    // Field of view and sensitivity from the preferences.
    for (const float bad : {0.0f, -5.0f, 180.0f, NAN, INFINITY, 1e-30f})
        GmCamSetFovDegrees(bad);
    EXPECT_FLOAT_EQ(GmCamGetFov(), 1.3089970f);
    GmCamSetRotateSensitivity(NAN);
    EXPECT_EQ(GmCamGetRotateSensitivity(), 0.001f);
    GmCamSetRotateSensitivity(0.0001f);
    EXPECT_EQ(GmCamGetRotateSensitivity(), 0.001f);
    GmCamSetRotateSensitivity(2);

    // Two lock effects: removing one keeps the duel camera.
    world.mission = 687;
    GmCamAddEffect({2401, 0, 20});
    GmCamAddEffect({2410, 0, 21});
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_DUEL), 1u);
    GmCamRemoveEffect(20);
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_DUEL), 1u);
    GmCamRemoveEffect(21);
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_DUEL), 0u);
    GmCamRemoveEffect(99);  // unknown: nothing
    // Outside the lock maps they are not locks.
    world.mission = 5;
    GmCamAddEffect({2401, 0, 22});
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_DUEL), 0u);
    GmCamRemoveEffect(22);

    // An effect id added twice: one removal clears it.
    GmCamAddEffect({GMCAM_SKILL_RAISED_VIEW, 0, 30});
    GmCamAddEffect({GMCAM_SKILL_RAISED_VIEW, 0, 30});
    GmCamRemoveEffect(30);
    EXPECT_FALSE(GmCamGetController()->raisedView);
    const size_t calls = world.alphas.size();
    Settle(50);
    EXPECT_GT(world.alphas.size(), calls) << "the fade runs again: no 2504 record is left";
    EXPECT_TRUE(log.Has(u"added twice"));
}
