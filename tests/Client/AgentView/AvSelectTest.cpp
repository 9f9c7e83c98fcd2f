// Selection on views of the test's own: the two scores against their
// formulas in double precision, the automatic target's evaluation and bias,
// the selection states with their UI messages and the selection message the
// server receives, and target cycling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Client/AgentView/AvFlag.h"
#include "Client/AgentView/AvGhost.h"
#include "Client/AgentView/AvMgr.h"
#include "Client/AgentView/AvSelect.h"
#include "Client/AgentView/AvSteps.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Client/Net/Cli/GcGameSend.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrTrans.h"
#include "support/AgentWalk.h"
#include "support/GrGlm.h"
#include "support/LogCapture.h"
#include "support/UiMsgLog.h"

namespace {

constexpr double   kSelPi   = 3.14159265358979323846;
constexpr uint32_t kSelMask = 0x800;  // inside both search masks
constexpr uint32_t kSelSelectedColour = 0xFF00FF00, kSelTargetColour = 0x6000FF00;

// A view that passes any mask holding kSelMask while `selectable`, with a
// cycling bias of its own.
class SelView final : public CAvAgent {
public:
    explicit SelView(AgentId id) : CAvAgent(id, AV_TYPE_GADGET) {}
    uint32_t TestFlags(uint32_t mask, uint32_t* extra) override {
        if (extra)
            *extra = bias;
        return selectable && (mask & kSelMask) ? 1 : 0;
    }
    bool Render(bool, float, TArray<HGrModel>*) override { return false; }
    // The selected style in the doubled art, the target's dashed.
    void GetSelectionStyle(bool selected, AvSelectionStyle* style) override {
        *style = selected ? AvSelectionStyle{kSelSelectedColour, AV_SELECT_ART_DOUBLE}
                          : AvSelectionStyle{kSelTargetColour, AV_SELECT_ART_DASHED};
    }

    bool     selectable = true;
    uint32_t bias       = 0;
};

// The selection messages sent to the server {shown, secondary}.
std::vector<std::pair<uint32_t, uint32_t>>& SelSent() {
    static std::vector<std::pair<uint32_t, uint32_t>> sent;
    return sent;
}

void SelTap(const void* msg, uint32_t bytes) {
    uint32_t words[3] = {};
    std::memcpy(words, msg, bytes < sizeof(words) ? bytes : sizeof(words));
    if (words[0] == 193 && bytes == 12)
        SelSent().emplace_back(words[1], words[2]);
}

// The facing score as written, in double precision; false when out of reach.
bool FacingFormula(double d, double c, double* score, double* aim) {
    if (d * d > 1562500.0)
        return false;
    const double nearF = std::max(0.0, (168 - d) / 168);
    const double farF  = std::max(0.0, (12499.997 - d) / 12499.997);
    *aim               = c <= 0.5 ? 0 : std::pow((c - 0.5) * 2, 3);
    *score = ((1 - std::pow(1 - nearF, 2)) * 0.2 + nearF + (farF - nearF) * *aim) / 1.2;
    return true;
}

bool ConeFormula(double d, double c, double* score, double* w) {
    if (d * d > 40000.0)
        return false;
    const double a = std::max(0.0, (200 - d) / 200), e = a * a;
    const double n = std::max(0.0, (168 - d) / 168), p = 1 - std::pow(1 - n, 2);
    const double k = std::max(0.0, (c - 0.93969) / 0.06031);
    *w             = 1 - std::pow(1 - k, 5);
    *score         = e + (p - e) * *w;
    return true;
}

class AvSelectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(walk.Ready());
        AvInit();
        centre = {(walk.rect.x0 + walk.rect.x1) / 2, (walk.rect.y0 + walk.rect.y1) / 2, 0};
        // The camera looks along +x.
        AvSetCamera({centre.x - 300, centre.y, -400}, centre);
        AvSetFocusPoint(centre);
        SelSent().clear();
        GcGameSendSetTapForTest(SelTap);
    }
    void TearDown() override {
        GcGameSendSetTapForTest(nullptr);
        AvSelectSetAutoTargetMode(AV_AUTO_TARGET_FACING);
        AvSelectSetHold(false);
        AvClear();
        MissionCliContext()->config.values.clear();
    }

    // A view at an offset from the centre, on the ground plane of the test.
    SelView* View(AgentId id, double dx, double dy) {
        EXPECT_TRUE(AgentWalk::Stand(id, {centre.x, centre.y})) << id;
        auto* v = new SelView(id);
        AvManagerAddView(v);
        Place(v, dx, dy);
        return v;
    }
    void Place(CAvAgent* v, double dx, double dy) {
        v->m_position = {centre.x + float(dx), centre.y + float(dy), centre.z};
    }
    // Frames of the selection alone, so that the views stay where placed.
    void Frames(uint32_t count, float seconds) {
        for (uint32_t i = 0; i < count; ++i)
            AvSelectUpdate(seconds);
    }

    AgentWalk walk;
    Vec3      centre{};
};

// ---- Scores ----

TEST(AvSelectScore, FacingScoresFollowTheFormula) {
    // The candidate straight along x and the direction turned, so that the
    // distances are exact in float.
    const Vec3 focus = {1000, -2000, 5};
    for (double d : {0.0, 100.0, 168.0, 1250.0, 1250.1}) {
        for (double c : {0.5, 0.7, 1.0}) {
            const Vec2   u     = {float(c), float(std::sqrt(1 - c * c))};
            const Vec3   at    = {focus.x + float(d), focus.y, 40};
            float        score = -1, aim = -1;
            double       wantScore, wantAim;
            const bool   want = FacingFormula(double(at.x) - focus.x, c, &wantScore, &wantAim);
            ASSERT_EQ(AvSelectFacingScore(u, focus, at, &score, &aim), want) << d << " " << c;
            if (!want)
                continue;
            EXPECT_NEAR(score, wantScore, 2e-5) << d << " " << c;
            if (d > 0) {
                EXPECT_NEAR(aim, wantAim, 2e-5) << d << " " << c;
            }
        }
    }
    // 168 units away the near term is 0: only the far term and the aim count.
    float score, aim;
    ASSERT_TRUE(AvSelectFacingScore({0, 1}, focus, {focus.x, focus.y + 168, 0}, &score, &aim));
    EXPECT_NEAR(score, (12499.997 - 168) / 12499.997 / 1.2, 1e-6);
}

TEST(AvSelectScore, TheConeNarrowsToTwentyDegrees) {
    const Vec3 focus = {-300, 700, 0};
    struct Row {
        double d, degrees;
    } const rows[] = {{0, 0}, {50, 0}, {150, 10}, {150, 19.9}, {150, 20}, {150, 20.05}, {150, 45},
                      {199.9, 5}, {200.1, 0}};
    for (const Row& r : rows) {
        const double rad = r.degrees * kSelPi / 180;
        const Vec3   at  = {focus.x + float(r.d * std::cos(rad)), focus.y + float(r.d * std::sin(rad)), 0};
        float        score = -1, w = -1;
        double       wantScore = 0, wantW = 0;
        const bool   want = ConeFormula(r.d, std::cos(rad), &wantScore, &wantW);
        ASSERT_EQ(AvSelectConeScore({1, 0}, focus, at, &score, &w), want) << r.d << " " << r.degrees;
        if (!want || r.d == 0)
            continue;
        EXPECT_NEAR(score, wantScore, 5e-5) << r.d << " " << r.degrees;
        EXPECT_NEAR(w, wantW, 5e-5) << r.d << " " << r.degrees;
    }
    float score, w;
    ASSERT_TRUE(AvSelectConeScore({1, 0}, focus, {focus.x + 150 * float(std::cos(20.05 * kSelPi / 180)),
                                                  focus.y + 150 * float(std::sin(20.05 * kSelPi / 180)), 0},
                                  &score, &w));
    EXPECT_EQ(w, 0.0f) << "just outside the cone";
    ASSERT_TRUE(AvSelectConeScore({1, 0}, focus, {focus.x + 150 * float(std::cos(19 * kSelPi / 180)),
                                                  focus.y + 150 * float(std::sin(19 * kSelPi / 180)), 0},
                                  &score, &w));
    EXPECT_GT(w, 0.0f) << "just inside";
    // 3D distance: 150 across and 150 up is out of reach.
    EXPECT_FALSE(AvSelectConeScore({1, 0}, focus, {focus.x + 150, focus.y, 150}, &score, &w));
}

// ---- The automatic target ----

TEST_F(AvSelectTest, BothOptionsOffProposeNothing) {
    View(3, 100, 0);
    View(4, 30, 5);
    UiMsgLog log({{AV_UI_SELECTION, 6, 0}});
    for (uint32_t mode : {0u, 1u}) {
        AvSelectSetAutoTargetMode(mode);
        AvSetMoveDirection({1, 0});
        Frames(6, 0.05f);
    }
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u);
    EXPECT_TRUE(log.entries.empty());
    EXPECT_TRUE(SelSent().empty());
}

TEST_F(AvSelectTest, TheBiasKeepsTheCurrentTargetForItsTime) {
    // B's score is 1.04 times A's: more than A's alone, less than A's with
    // the bias of 1.05 that 0.1 s left on the timer gives.
    const double aimA = 1 / 1.04;
    const double cosA = 0.5 + std::cbrt(aimA) / 2;
    struct Case {
        AgentId a, b;
    } const cases[] = {{3, 5}, {5, 3}};  // both orders of the search
    for (const Case& k : cases) {
        SCOPED_TRACE(k.a);
        View(k.a, 500 * cosA, 500 * std::sqrt(1 - cosA * cosA));
        AvSelectSetFacingOption(true);  // evaluates at once
        EXPECT_EQ(AvSelectGetAutoTarget(), k.a);
        EXPECT_FLOAT_EQ(AvSelectGetBiasTimerForTest(), 0.2f);
        View(k.b, 500, 0);
        Frames(1, 0.05f);
        EXPECT_EQ(AvSelectGetAutoTarget(), k.a) << "0.15 s left: bias 1.075";
        Frames(1, 0.05f);
        EXPECT_EQ(AvSelectGetAutoTarget(), k.a) << "no evaluation on the frame after one";
        Frames(1, 0.05f);
        EXPECT_EQ(AvSelectGetAutoTarget(), k.b) << "0.05 s left: bias 1.025";
        EXPECT_FLOAT_EQ(AvSelectGetBiasTimerForTest(), 0.2f);
        AvClear();
        AvInit();
        AvSetCamera({centre.x - 300, centre.y, -400}, centre);
        AvSetFocusPoint(centre);
    }
}

} // namespace

namespace {

TEST_F(AvSelectTest, ModeOneKeepsTheLastMovementDirectionAfterThePlayerStops) {
    AvSelectSetAutoTargetMode(AV_AUTO_TARGET_MOVING);
    View(3, 400, 0);  // along the camera
    View(4, 0, 400);  // along the movement
    AvSelectSetFacingOption(true);
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u) << "no movement direction was ever stored";
    AvSetMoveDirection({0, 2});
    Frames(1, 0.05f);
    EXPECT_EQ(AvSelectGetAutoTarget(), 4u);
    EXPECT_FLOAT_EQ(AvSelectGetHoldTimerForTest(), 0.5f) << "moving towards a well-aligned target";
    EXPECT_TRUE(AvSelectAutoTargetHeld());
    // Stopped: the frames gather their seconds, the hold timer runs down by
    // them at each evaluation, and the stored direction still chooses.
    Frames(2, 0.05f);
    EXPECT_EQ(AvSelectGetAutoTarget(), 4u);
    EXPECT_NEAR(AvSelectGetHoldTimerForTest(), 0.4f, 1e-6);
    Frames(10, 0.05f);
    EXPECT_EQ(AvSelectGetAutoTarget(), 4u);
    EXPECT_EQ(AvSelectGetHoldTimerForTest(), 0.0f);
    EXPECT_FALSE(AvSelectAutoTargetHeld());
    // A short push keeps the direction and counts as standing still.
    AvSetMoveDirection({0.1f, 0.1f});
    Frames(2, 0.05f);
    EXPECT_EQ(AvSelectGetAutoTarget(), 4u);
}

TEST_F(AvSelectTest, TheSwitchingFeatureMovesTheManualTargetWhileMoving) {
    AvSelectSetAutoTargetMode(AV_AUTO_TARGET_MOVING);
    AvSelectSetHold(true);
    View(3, -300, 0);  // the manual target behind the player
    View(4, 400, 0);   // ahead
    AvSelectSetState(3, 0);
    for (bool feature : {false, true}) {
        SCOPED_TRACE(feature);
        MissionCliContext()->config.values["Gamepad Auto-Target Switching"] = feature;
        AvSelectSetState(3, 0);
        // Stopped with a direction stored: never the manual target.
        AvSetMoveDirection({1, 0});
        AvSetMoveDirection({0, 0});
        AvSelectSetFacingOption(true);
        EXPECT_EQ(AvSelectGetManualTarget(), 3u);
        EXPECT_EQ(AvSelectGetAutoTarget(), 4u);
        AvSelectSetState(3, 0);
        AvSetMoveDirection({1, 0});
        Frames(1, 0.05f);
        EXPECT_EQ(AvSelectGetManualTarget(), feature ? 4u : 3u);
        EXPECT_EQ(AvSelectGetAutoTarget(), feature ? 0u : 4u);
        AvSelectSetFacingOption(false);
        Frames(1, 0.05f);
    }
    // Without the hold switch a manual target within 2168 units stops the search.
    MissionCliContext()->config.values.clear();
    AvSelectSetHold(false);
    AvSelectSetState(3, 0);
    AvSetMoveDirection({1, 0});
    AvSelectSetFacingOption(true);
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u);
}

TEST_F(AvSelectTest, TheNearestOptionTakesTheClosestWithinTwoHundredUnits) {
    View(3, -250, 0);
    View(4, 0, -190);
    View(5, 0, 120);
    AvSelectSetNearestOption(true);
    EXPECT_EQ(AvSelectGetAutoTarget(), 5u);
    Place(ManagerFindAgent(5), 0, 201);
    Frames(1, 0.05f);
    EXPECT_EQ(AvSelectGetAutoTarget(), 4u);
    Place(ManagerFindAgent(4), 0, -210);
    Frames(2, 0.05f);
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u);
}

// ---- Selection states ----

TEST_F(AvSelectTest, StatesMessagesAndMarkersFollowAScriptedSequence) {
    SelView* a = View(3, 100, 0);
    SelView* m = View(4, 200, 0);
    UiMsgLog log({{AV_UI_SELECTION, 6, 0}});
    LogCapture lines;
    struct Step {
        const char*                 what;
        void (*act)();
        std::vector<uintptr_t>      ui;  // empty: no message
        std::vector<std::pair<uint32_t, uint32_t>> sent;
        uint32_t                    aFlags, mFlags;  // selected, secondary and target bits
    };
    constexpr uint32_t S = AV_FLAG_SELECTED, X = AV_FLAG_SECONDARY, T = AV_FLAG_TARGET;
    const Step steps[] = {
        {"automatic", [] { AvSelectSetState(0, 3); }, {3, 1, 3, 1, 0, 0}, {{3, 0}}, S, 0},
        {"manual over automatic", [] { AvSelectSetState(4, 3); }, {4, 1, 3, 0, 4, 1}, {{4, 3}}, X, S},
        {"the same again", [] { AvSelectSetState(4, 3); }, {}, {}, X, S},
        {"automatic gone", [] { AvSelectSetState(4, 0); }, {4, 0, 0, 1, 4, 0}, {{4, 0}}, 0, S},
        {"manual without a view", [] { AvSelectSetState(99, 0); }, {}, {}, 0, S},
        {"automatic without a view", [] { AvSelectSetState(4, 98); }, {}, {}, 0, S},
        {"marked", [] { AvSelectSetMarked(3); }, {}, {}, T, S},
        {"marked without a view", [] { AvSelectSetMarked(97); }, {}, {}, T, S},
        {"marker moves", [] { AvSelectSetMarked(4); }, {}, {}, 0, S | T},
        {"suspend", [] { AvDisableSelection(); }, {0, 1, 0, 0, 0, 1}, {{0, 0}}, 0, 0},
        {"set while suspended", [] { AvSelectSetState(3, 0); }, {}, {}, 0, 0},
        {"resume", [] { AvEnableSelection(); }, {4, 1, 0, 0, 4, 1}, {{4, 0}}, 0, S | T},
        {"automatic the manual's", [] { AvSelectSetState(4, 4); }, {4, 0, 4, 1, 4, 0}, {}, 0, S | T},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        log.Clear();
        SelSent().clear();
        s.act();
        if (s.ui.empty()) {
            EXPECT_TRUE(log.entries.empty());
        } else {
            ASSERT_EQ(log.entries.size(), 1u);
            EXPECT_EQ(log.entries[0].words, s.ui);
        }
        EXPECT_EQ(SelSent(), s.sent);
        EXPECT_EQ(a->m_flags & (S | X | T), s.aFlags);
        EXPECT_EQ(m->m_flags & (S | X | T), s.mFlags);
        // The ground marker: the selected style while selected, else the
        // target's while marked, else none; laid where its view stands.
        for (const auto& [view, flags] : {std::pair{a, s.aFlags}, std::pair{m, s.mFlags}}) {
            SCOPED_TRACE(view->m_agentId);
            if (!(flags & (S | T))) {
                EXPECT_FALSE(view->m_selectionModel);
                continue;
            }
            ASSERT_TRUE(view->m_selectionModel);
            const CMapOverlay* o = MapOverlayFromHandle(view->m_selectionModel);
            EXPECT_EQ(o->m_layerArray.Count(), (flags & S) ? 2u : 1u);
            EXPECT_EQ(o->color, (flags & S) ? kSelSelectedColour : kSelTargetColour);
            EXPECT_EQ(o->position.x, view->m_position.x);
            EXPECT_EQ(o->position.y, view->m_position.y);
        }
    }
    // The marker goes with its view as the agent walks.
    const Vec2 from = {m->m_position.x, m->m_position.y};
    AgentMoveTo(4, {{from.x, from.y + 150}, 0, nullptr}, 0.25f, 1, 1);
    for (int i = 0; i < 20; ++i) {
        AgentMsgTime(50);
        AgentTick(50);
        m->Update(0.05f);
    }
    ASSERT_TRUE(m->m_selectionModel);
    EXPECT_GT(m->m_position.y, from.y + 40) << "the agent walked";
    EXPECT_EQ(MapOverlayFromHandle(m->m_selectionModel)->position.y, m->m_position.y);
    EXPECT_EQ(MapOverlayFromHandle(m->m_selectionModel)->position.x, m->m_position.x);
    EXPECT_EQ(lines.Count(u"manual target 99 has no view"), 1u);
    EXPECT_EQ(lines.Count(u"automatic target 98 has no view"), 1u);
    EXPECT_EQ(lines.Count(u"marked agent 97 has no view"), 1u);
    EXPECT_EQ(AvSelectGetMarked(), 4u);

    // A view that is not a character leaves no pending manual target.
    log.Clear();
    AvManagerRemoveView(m);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].words, (std::vector<uintptr_t>{0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(AvSelectGetPendingManual(), 0u);
    EXPECT_EQ(AvSelectGetMarked(), 0u);
}

// ---- Cycling ----

class AvCycleTest : public AvSelectTest {
protected:
    void SetUp() override {
        AvSelectTest::SetUp();
        View(2, 0, 0)->selectable = false;  // the player
        AvSetControlledAgent(2);
        View(3, 100, 0);   // A: score 100
        View(4, 200, 0);   // B: 200
        View(5, 300, 0);   // C: 300
    }
    std::vector<AgentId> Run(AgentId (*op)(uint32_t), uint32_t mask, uint32_t count) {
        std::vector<AgentId> got;
        for (uint32_t i = 0; i < count; ++i) {
            got.push_back(op(mask));
            EXPECT_EQ(AvSelectGetManualTarget(), got.back());
            EXPECT_EQ(AvCycleGetCurrent(), got.back());
        }
        return got;
    }
};

TEST_F(AvCycleTest, NearestNextAndPreviousWalkTheViewsInScoreOrder) {
    EXPECT_EQ(AvCycleNearest(kSelMask), 3u);
    EXPECT_EQ(Run(AvCycleNext, kSelMask, 6), (std::vector<AgentId>{4, 5, 3, 4, 5, 3}));
    EXPECT_EQ(Run(AvCyclePrevious, kSelMask, 5), (std::vector<AgentId>{5, 4, 3, 5, 4}));
    // A changed mask starts again from the lowest score.
    EXPECT_EQ(AvCycleNext(kSelMask | 1), 3u);
    // A bias of 1 costs 750: A then comes last.
    static_cast<SelView*>(ManagerFindAgent(3))->bias = 1;
    EXPECT_EQ(Run(AvCycleNext, kSelMask | 2, 3), (std::vector<AgentId>{4, 5, 3}));
    AvCycleReset();
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
    EXPECT_EQ(AvCycleGetCurrent(), 0u);
    // Without a controlled view there is nothing to cycle from.
    AvSetControlledAgent(0);
    EXPECT_EQ(AvCycleNearest(kSelMask), 0u);
}

TEST_F(AvCycleTest, TiesAndViewsLeavingTheCycle) {
    // D and E score alike (angle x 10 / pi + distance = 159.14), between A and B.
    View(7, 150, 50);
    View(8, 150, -50);
    EXPECT_EQ(Run(AvCycleNext, kSelMask, 5), (std::vector<AgentId>{3, 8, 7, 4, 5})) << "ties: the later view";
    EXPECT_EQ(Run(AvCyclePrevious, kSelMask | 1, 5), (std::vector<AgentId>{5, 4, 7, 8, 3}));
    // The views beyond 4500 are out.
    Place(ManagerFindAgent(5), 4600, 0);
    EXPECT_EQ(Run(AvCycleNext, kSelMask | 2, 5), (std::vector<AgentId>{3, 8, 7, 4, 3}));
    Place(ManagerFindAgent(5), 300, 0);

    // List [A, E, D] standing on E: E leaving puts the cycle on D.
    EXPECT_EQ(Run(AvCycleNext, kSelMask, 3), (std::vector<AgentId>{3, 8, 7}));
    EXPECT_EQ(AvCyclePrevious(kSelMask), 8u);
    AvManagerRemoveView(ManagerFindAgent(8));
    EXPECT_EQ(AvCycleGetCurrent(), 7u);
    EXPECT_EQ(AvCycleNext(kSelMask), 4u);  // [A, D, B]
    // D no longer scores: passed over, it leaves the list, so that back in
    // reach it is new to the cycle rather than visited.
    Place(ManagerFindAgent(7), 5000, 0);
    EXPECT_EQ(AvCyclePrevious(kSelMask), 3u);
    EXPECT_EQ(AvCycleNext(kSelMask), 4u);
    EXPECT_EQ(AvCycleNext(kSelMask), 5u);
    Place(ManagerFindAgent(7), 150, 50);
    EXPECT_EQ(AvCycleNext(kSelMask), 7u);
}

} // namespace

// ---- Map flags ----

namespace {

using AvFlagTest = AvSelectTest;

TEST_F(AvFlagTest, EndingOneFlagLeavesTheOthersUnderTheirNumbers) {
    LogCapture lines;
    const Vec2 at = {centre.x, centre.y};
    for (uint32_t flag : {2u, 5u, 6u})
        AvFlagSet(flag, at, 0);
    AvGhost* ghost[AV_FLAGS] = {};
    for (uint32_t flag = 0; flag < AV_FLAGS; ++flag)
        ghost[flag] = AvFlagGetGhost(flag);
    for (uint32_t flag = 0; flag < AV_FLAGS; ++flag)
        EXPECT_EQ(ghost[flag] != nullptr, flag == 2 || flag == 5 || flag == 6) << flag;
    ASSERT_TRUE(ghost[2] && ghost[5] && ghost[6]);
    EXPECT_EQ(AvGhostLiveCount(), 3u);

    // Flag 2's ghost ends on its own: only its entry goes.
    AvGhostEnd(ghost[2], 0);
    AvUpdate(0.01f);
    EXPECT_EQ(AvFlagGetGhost(2), nullptr);
    EXPECT_EQ(AvFlagGetGhost(4), nullptr);
    EXPECT_EQ(AvFlagGetGhost(5), ghost[5]);
    EXPECT_EQ(AvFlagGetGhost(6), ghost[6]);

    AvFlagClear(5);
    EXPECT_FALSE(ghost[5]->live) << "clearing flag 5 destroys flag 5's ghost";
    EXPECT_EQ(AvFlagGetGhost(5), nullptr);
    EXPECT_EQ(AvFlagGetGhost(6), ghost[6]);
    EXPECT_TRUE(ghost[6]->live);
    AvFlagClear(6);
    EXPECT_FALSE(ghost[6]->live);
    EXPECT_EQ(AvFlagGetGhost(6), nullptr);

    // A flag set again replaces its ghost; numbers past the table are refused.
    AvFlagSet(3, at, 0);
    AvGhost* first = AvFlagGetGhost(3);
    AvFlagSet(3, at, 0);
    EXPECT_FALSE(first->live);
    EXPECT_TRUE(AvFlagGetGhost(3)->live);
    AvFlagSet(8, at, 0);
    AvFlagClear(9);
    EXPECT_EQ(lines.Count(u"map flag 8 ignored"), 1u);
    EXPECT_EQ(lines.Count(u"map flag 9 ignored"), 1u);
    // While selection is off a flag is only taken down.
    AvDisableSelection();
    AvFlagSet(3, at, 0);
    EXPECT_EQ(AvFlagGetGhost(3), nullptr);
    AvEnableSelection();
    AvFlagSet(1, at, 0);
    // AvClear (tear-down) destroys the flags' ghosts before the ghost records go.
}

// The target cursor at clicked ground points: one at a time, gone when its
// ghost ends, none while selection is off; a live one is left for AvClear.
TEST_F(AvFlagTest, TheTargetCursorStandsAtTheLastClickedPointAlone) {
    const Vec2 first = {centre.x + 120, centre.y - 40}, second = {centre.x - 200, centre.y + 75};
    AvSelectShowTargetCursor(first, 0);
    AvGhost* a = AvSelectGetTargetCursor();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->live);
    EXPECT_EQ(a->position.x, first.x);
    EXPECT_EQ(a->position.y, first.y);
    AvSelectShowTargetCursor(second, 0);
    AvGhost* b = AvSelectGetTargetCursor();
    ASSERT_TRUE(b);
    EXPECT_FALSE(a->live) << "the last cursor goes";
    EXPECT_EQ(b->position.x, second.x);
    EXPECT_EQ(b->position.y, second.y);
    EXPECT_EQ(AvGhostLiveCount(), 1u);

    // Its ghost ends on its own: the cursor is cleared, and the next click shows one again.
    AvGhostEnd(b, 0);
    AvUpdate(0.01f);
    EXPECT_EQ(AvSelectGetTargetCursor(), nullptr);
    AvSelectShowTargetCursor({NAN, centre.y}, 0);
    EXPECT_EQ(AvSelectGetTargetCursor(), nullptr) << "no point, no cursor";
    AvDisableSelection();
    AvSelectShowTargetCursor(first, 0);
    EXPECT_EQ(AvSelectGetTargetCursor(), nullptr);
    AvEnableSelection();
    AvSelectShowTargetCursor(first, 0);
    ASSERT_TRUE(AvSelectGetTargetCursor());
    // Left showing: the tear-down's AvClear destroys it before the ghost records go.
}

} // namespace

// ---- Screen cycling against glm's projection of the same views ----

namespace {

TEST_F(AvCycleTest, ScreenRightAndLeftFollowGlmsProjectionAndWrap) {
    GrTransResetStacks();
    const Vec3 eye = {centre.x - 500, centre.y, centre.z - 300}, target = centre, up = {0, 0, -1};
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, 1.0f, 5000, 1.6f, GR_PERSPECTIVE_VERTICAL);
    const glm::mat4 pv = glm::perspectiveLH_ZO(1.0f, 1.6f, 5000.0f / 1024, 5000.0f) *
                         glm::lookAtLH(G(eye), G(target), G(up));
    // A, B and C off the line of sight so that no two share a screen x;
    // views across the screen, one behind the camera and one far off aside.
    Place(ManagerFindAgent(4), 200, 40);
    Place(ManagerFindAgent(5), 300, -70);
    View(6, 250, -180);
    View(7, 150, 120);
    View(8, 400, 300);
    View(9, -700, 0);
    View(10, 100, 2500);
    std::vector<std::pair<float, AgentId>> onScreen;
    for (AgentId id = 3; id <= 10; ++id) {
        const glm::vec4 clip = pv * glm::vec4(G(ManagerFindAgent(id)->m_position), 1);
        if (clip.w <= 0)
            continue;
        const float x = clip.x / clip.w, y = clip.y / clip.w;
        if (x >= -1 && x <= 1 && y >= -1 && y <= 1)
            onScreen.emplace_back(x, id);
    }
    std::sort(onScreen.begin(), onScreen.end());
    ASSERT_EQ(onScreen.size(), 6u) << "A, B, C and three across; not the one behind nor the one aside";
    std::vector<AgentId> rightward, leftward;
    for (auto& [x, id] : onScreen)
        rightward.push_back(id);
    leftward.assign(rightward.rbegin(), rightward.rend());
    // From no current view: the leftmost, then each next to the right, then
    // around again from the leftmost.
    std::vector<AgentId> wantRight = rightward;
    wantRight.push_back(rightward[0]);
    EXPECT_EQ(Run(AvCycleScreenRight, kSelMask, 7), wantRight);
    AvCycleReset();
    std::vector<AgentId> wantLeft = leftward;
    wantLeft.push_back(leftward[0]);
    EXPECT_EQ(Run(AvCycleScreenLeft, kSelMask, 7), wantLeft);
    // Standing on the rightmost, right wraps to the leftmost.
    EXPECT_EQ(AvCycleScreenRight(kSelMask), rightward[0]);
    GrTransResetStacks();
}

} // namespace
