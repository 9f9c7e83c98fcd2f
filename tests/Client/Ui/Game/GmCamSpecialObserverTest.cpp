// The observer cameras over the peer's observed match: the scenario's sides
// made by the character client, with the character views it makes for them
// on the content set's map, and the observer's follow orders routed to the
// camera as the game view routes them. The agents' average against a
// brute force over the scenario's own layout, the overview following the
// watched agent from side to side, and the action camera settling in.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvMgr.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmCamCtlSpecial.h"
#include "Client/Ui/Game/GmCamRig.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"
#include "peer/PeerAction.h"
#include "peer/PeerObserver.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/MapSetMap.h"

namespace {

constexpr uint32_t kObmProtocol = 0x50;
constexpr uint32_t kObmFollow   = 172;

// The scenario's agents, the stray monster of no side included.
struct ObmAgent {
    AgentId  id;
    uint32_t token;
    double   x, y;
};

std::vector<ObmAgent> ObmLayout() {
    std::vector<ObmAgent> all;
    for (const PeerObsAgent& a : PeerObserverAgents())
        all.push_back({a.id, a.token, a.x, a.y});
    all.push_back({PEER_OBS_STRAY, PEER_OBS_RED, 4100, 4000});
    return all;
}

class GmCamObserverMatch : public GameMsgTest {
protected:
    void SetUp() override {
        OpenProtocol(kObmProtocol, {AgentRegisterMessages, CharMsgRegisterMessages});
        CMap* map = MapSetMapLoad();
        ASSERT_TRUE(map);
        MapTestSetMap(map);
        MapGetRect(&m_rect);
        AgentSetWorldRect({m_rect.x0, m_rect.y0, m_rect.x1, m_rect.y1});
        CharCliGetContext();
        CharCliMonsterClassSetFlags(PEER_OBS_CLASS, 0x10);
        CharCliMonsterClassSetFlags(PEER_OBS_CLASS + 1, 0);
        AvInit();
        m_ready = true;
        GmCamSetWorld(nullptr);
        GmCamSetSpecialWorld(nullptr);
        GmCamInit();
        GmCamReset();
        GmCamGetRig()->flags |= GMCAM_RIG_NO_PROFILE | GMCAM_RIG_NO_SIGHT;
        for (const ObmAgent& a : ObmLayout())
            ASSERT_TRUE(a.x > m_rect.x0 && a.x < m_rect.x1 && a.y > m_rect.y0 && a.y < m_rect.y1) << a.id;
    }
    void TearDown() override {
        GmCamReset();
        if (m_ready)
            AvClear();
        AgentClearAll(1);
        if (MapGetCurrent())
            MapTestSetMap(nullptr);
        CloseProtocol();
    }
    // The scenario's steps from `*next` up to and including the next follow
    // order, which goes to the camera as the game view hands it on; false at
    // the end of the steps.
    bool PlayToFollow(size_t* next, const std::vector<PeerStep>& steps = Steps()) {
        while (*next < steps.size()) {
            const PeerStep& step = steps[(*next)++];
            const std::vector<uint8_t> record = PeerScenarioBuild(step.id, step.args);
            EXPECT_FALSE(record.empty()) << step.id;
            RecvPacked(record);
            if (step.id == kObmFollow) {
                GmCamSetAgent(AvGetControlledAgent());
                return true;
            }
        }
        return false;
    }
    static const std::vector<PeerStep>& Steps() {
        static const std::vector<PeerStep> steps = PeerObserverSteps();
        return steps;
    }
    void Frames(int n, float dt = 0.05f) {
        for (int i = 0; i < n; ++i)
            GmCamUpdate(dt, &eye, &target, &fov);
    }

    MapRect m_rect{};
    bool    m_ready = false;
    Vec3    eye{}, target{};
    float   fov = 1;
};

}  // namespace

TEST_F(GmCamObserverMatch, AverageOfTheSidesViewsMatchesTheBruteForce) {
    size_t next = 0;
    while (PlayToFollow(&next)) {
    }
    // Each agent has its character view where the server placed it.
    const std::vector<ObmAgent> layout = ObmLayout();
    std::vector<Vec3>           at;
    for (const ObmAgent& a : layout) {
        Vec3 p{};
        ASSERT_TRUE(AvGetPosition(a.id, &p)) << a.id;
        EXPECT_EQ(p.x, float(a.x)) << a.id;
        EXPECT_EQ(p.y, float(a.y)) << a.id;
        at.push_back(p);
    }
    GmCamRig         rig;
    GmCamController* ctl = GmCamCtlSpecialCreate(GMCAM_KIND_ACTION, &rig, PEER_OBS_RED_LEAD, 0);
    ASSERT_NE(ctl, nullptr);
    // Rings round each lead as the action camera draws them, with and
    // without the lead's own side, and one that holds nobody.
    const struct {
        double   cx, cy, inner, outer;
        bool     hasTeam;
        uint32_t team;
    } rows[] = {
        {1000, 1000, 0, 168, false, 0},            {1000, 1000, 0, 2000, false, 0},
        {1000, 1000, 1000, 2000, true, PEER_OBS_RED}, {1000, 1000, 1000, 3000, true, PEER_OBS_RED},
        {4000, 4000, 0, 1000, false, 0},           {4000, 4000, 50, 1000, true, PEER_OBS_BLUE},
        {4000, 4000, 0, 5000, false, 0},           {2500, 2500, 0, 100, false, 0},
    };
    unsigned counted = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.cx << " " << r.inner << ".." << r.outer << " team " << r.team);
        const Vec3 c{float(r.cx), float(r.cy), at[0].z - 100};
        double     s[3] = {0, 0, 0};
        unsigned   n    = 0;
        for (size_t i = 0; i < layout.size(); ++i) {
            if (!AvTestFlags(layout[i].id, 0x88))
                continue;
            const double d = std::hypot(layout[i].x - r.cx, layout[i].y - r.cy);
            if (d < r.inner || d > r.outer || (r.hasTeam && layout[i].token == r.team))
                continue;
            s[0] += layout[i].x, s[1] += layout[i].y, s[2] += at[i].z;
            ++n;
        }
        counted += n;
        const Vec3 got  = GmCamAverageAgents(ctl, c, float(r.inner), float(r.outer), r.hasTeam, r.team);
        const Vec3 want = n ? Vec3{float(s[0] / n), float(s[1] / n), float(s[2] / n)} : c;
        EXPECT_NEAR(got.x, want.x, 0.01) << n;
        EXPECT_NEAR(got.y, want.y, 0.01) << n;
        EXPECT_NEAR(got.z, want.z, 0.01) << n;
        EXPECT_EQ(ctl->m_reusableAgentArray.Count(), 0u);
    }
    EXPECT_GT(counted, 0u) << "no view of the match answered the test mask";
    GmCamCtlDestroy(ctl);
}

TEST_F(GmCamObserverMatch, OverviewFollowsTheWatchedAgentFromSideToSide) {
    size_t next = 0;
    ASSERT_TRUE(PlayToFollow(&next));
    ASSERT_EQ(AvGetControlledAgent(), PEER_OBS_RED_LEAD);
    GmCamSetMode(GMCAM_MODE_OVERVIEW, 1);
    ASSERT_EQ(GmCamGetKind(), GMCAM_KIND_OVERVIEW);
    const uint32_t leads[] = {PEER_OBS_RED_LEAD, PEER_OBS_BLUE_LEAD};
    for (uint32_t lead : leads) {
        SCOPED_TRACE(lead);
        if (lead == PEER_OBS_BLUE_LEAD) {
            ASSERT_TRUE(PlayToFollow(&next));
            ASSERT_EQ(AvGetControlledAgent(), PEER_OBS_BLUE_LEAD);
        }
        Vec3 p{};
        ASSERT_TRUE(AvGetPosition(lead, &p));
        // 10 s at 2.5 a second: what is left of the way is far below a unit.
        Frames(200);
        const GmCamController* ctl = GmCamGetController();
        ASSERT_NE(ctl, nullptr);
        ASSERT_EQ(ctl->kind, GMCAM_KIND_OVERVIEW);
        EXPECT_EQ(ctl->smoothed.raw.x, p.x);
        EXPECT_EQ(ctl->smoothed.raw.y, p.y);
        EXPECT_EQ(ctl->smoothed.raw.z, p.z - 100);
        EXPECT_NEAR(ctl->smoothed.current.x, p.x, 0.01);
        EXPECT_NEAR(ctl->smoothed.current.y, p.y, 0.01);
        EXPECT_NEAR(target.x, p.x, 0.5);
        EXPECT_NEAR(target.y, p.y, 0.5);
    }
    GmCamSetMode(GMCAM_MODE_OVERVIEW, 0);
}

TEST_F(GmCamObserverMatch, ActionCameraSettlesOverTheRedLead) {
    size_t next = 0;
    ASSERT_TRUE(PlayToFollow(&next));
    GmCamSetMode(GMCAM_MODE_ACTION, 1);
    ASSERT_EQ(GmCamGetKind(), GMCAM_KIND_ACTION);
    GmCamRig* rig = GmCamGetRig();
    Vec3      p{};
    ASSERT_TRUE(AvGetPosition(PEER_OBS_RED_LEAD, &p));
    // Nobody of the match stands within 168 units of the lead (its nearest
    // side member is 900 away): the centre is the lead, raised by 100.
    Frames(1, 0.1f);
    const GmCamController* ctl = GmCamGetController();
    EXPECT_EQ(ctl->smoothed.raw.x, p.x);
    EXPECT_EQ(ctl->smoothed.raw.z, p.z - 100);
    // Hands off for 2 s after a rotation: neither yaw nor distance move.
    rig->timers[GMCAM_TIMER_ROTATE] = 0;
    rig->desiredDistance            = 900;
    const float yaw                 = rig->desiredYaw;
    Frames(1, 0.1f);
    EXPECT_EQ(rig->desiredDistance, 900);
    EXPECT_EQ(rig->desiredYaw, yaw);
    // At full speed the distance goes toward 500 while the point stays
    // within 2000 units of the smoothed one.
    for (int i = 0; i < 30; ++i) {
        rig->timers[GMCAM_TIMER_ROTATE] = 30;
        const float before              = rig->desiredDistance;
        Frames(1, 0.1f);
        ASSERT_NEAR(rig->desiredDistance, before + 0.1 * (500 - before), 1e-2) << i;
    }
    EXPECT_NEAR(rig->desiredDistance, 500, 20);
    GmCamSetMode(GMCAM_MODE_ACTION, 0);
    EXPECT_EQ(rig->minDistance, 25);
    EXPECT_EQ(rig->maxDistance, 900);
}

// The fight of the agents-in-action scenario watched from the wolf: the
// action camera over it, the server's unknown marker after the follow order
// (the character client drops it, the camera stays on the wolf), and the
// average of the fighters' views against the brute force.
TEST_F(GmCamObserverMatch, ActionCameraOverThePeersFight) {
    CharCliSetControlledPlayer(PEER_ACT_PLAYER_ID);
    CharCliMonsterClassSetFlags(PEER_ACT_CLASS, 0);
    const std::vector<PeerStep> steps = PeerActionSteps();
    size_t                      next  = 0;
    ASSERT_TRUE(PlayToFollow(&next, steps));
    ASSERT_EQ(AvGetControlledAgent(), PEER_ACT_WOLF);
    GmCamSetMode(GMCAM_MODE_ACTION, 1);
    ASSERT_EQ(GmCamGetKind(), GMCAM_KIND_ACTION);
    Frames(10, 0.1f);
    LogCapture log;
    EXPECT_FALSE(PlayToFollow(&next, steps)) << "one follow order";
    EXPECT_EQ(log.Count(u"marker 30583 is unknown"), 1u) << testing::PrintToString(log.lines);
    EXPECT_EQ(AvGetControlledAgent(), PEER_ACT_WOLF);
    ASSERT_EQ(GmCamGetKind(), GMCAM_KIND_ACTION) << "the camera stays on the wolf";
    Frames(1, 0.1f);
    Vec3 wolf{};
    ASSERT_TRUE(AvGetPosition(PEER_ACT_WOLF, &wolf));
    EXPECT_EQ(wolf.x, 1300);
    EXPECT_EQ(wolf.y, 1000);
    // The player 300 units off and the boar 500: nobody within 168, so the
    // centre is the wolf raised by 100.
    const GmCamController* ctl = GmCamGetController();
    EXPECT_EQ(ctl->smoothed.raw.x, wolf.x);
    EXPECT_EQ(ctl->smoothed.raw.y, wolf.y);
    EXPECT_EQ(ctl->smoothed.raw.z, wolf.z - 100);

    GmCamRig         rig;
    GmCamController* own = GmCamCtlSpecialCreate(GMCAM_KIND_ACTION, &rig, PEER_ACT_WOLF, 0);
    ASSERT_NE(own, nullptr);
    const struct {
        AgentId id;
        double  x, y;
    } fighters[] = {{PEER_ACT_PLAYER, 1000, 1000}, {PEER_ACT_WOLF, 1300, 1000}, {PEER_ACT_BOAR, 1000, 1400}};
    const double rings[][2] = {{0, 168}, {0, 350}, {0, 450}, {250, 600}, {0, 2000}};
    for (const auto& ring : rings) {
        SCOPED_TRACE(testing::Message() << ring[0] << ".." << ring[1]);
        double   s[3] = {0, 0, 0};
        unsigned n    = 0;
        for (const auto& f : fighters) {
            Vec3 p{};
            ASSERT_TRUE(AvGetPosition(f.id, &p));
            const double d = std::hypot(f.x - 1300, f.y - 1000);
            if (!AvTestFlags(f.id, 0x88) || d < ring[0] || d > ring[1])
                continue;
            s[0] += f.x, s[1] += f.y, s[2] += p.z;
            ++n;
        }
        const Vec3 got  = GmCamAverageAgents(own, wolf, float(ring[0]), float(ring[1]), false, 0);
        const Vec3 want = n ? Vec3{float(s[0] / n), float(s[1] / n), float(s[2] / n)} : wolf;
        EXPECT_NEAR(got.x, want.x, 0.01) << n;
        EXPECT_NEAR(got.y, want.y, 0.01) << n;
        EXPECT_NEAR(got.z, want.z, 0.01) << n;
    }
    GmCamCtlDestroy(own);
    GmCamSetMode(GMCAM_MODE_ACTION, 0);
}
