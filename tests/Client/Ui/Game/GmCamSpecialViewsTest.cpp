// The observer cameras over the agent view's own views (the path fixture's
// map, gadget views at random points): the agents' average through the
// manager's region query against a brute-force average over every view in
// double, and the overview following a view's position.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Base/Rtl/Random.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvMgr.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmCamCtlSpecial.h"
#include "Engine/Map/Path/Path.h"
#include "support/AgentWalk.h"
#include "support/AvPlainView.h"

namespace {

// Puts gadget views on movement agents in a real path map and compares what the observer cameras
// compute with what the test works out itself. SetUp needs the path map loaded before the agent
// view starts, passes null for both world tables so that the cameras read the views themselves,
// and resets the rig before adding its own flags. ObsView then places one view at a time, and each
// test reads positions back through AvGetPosition, so camera and expectation start from the same
// numbers. TearDown resets the camera before it clears the views.
class GmCamObserverViews : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(walk.Ready());
        AvInit();
        centre = {(walk.rect.x0 + walk.rect.x1) / 2, (walk.rect.y0 + walk.rect.y1) / 2};
        GmCamSetWorld(nullptr);
        GmCamSetSpecialWorld(nullptr);
        GmCamInit();
        GmCamReset();
        GmCamGetRig()->flags |= GMCAM_RIG_NO_PROFILE | GMCAM_RIG_NO_SIGHT;
    }
    void TearDown() override {
        GmCamReset();
        AvClear();
    }
    // A view of the gadget type on a movement agent at the point, its flags
    // given; the base flag test answers the masks.
    bool ObsView(AgentId id, Vec2 at, uint32_t flags) {
        // The movement agent has to stand there first, because the view made next carries the same
        // id. A failure comes back as false, so the caller's ASSERT stops the test.
        if (!AgentWalk::Stand(id, at, 10))
            return false;
        AvManagerAddView(new AvPlainView(id, AV_TYPE_GADGET));
        CAvAgent* v = ManagerFindAgent(id);
        if (!v)
            return false;
        v->m_cylinders[1] = {20, 100};
        v->m_position.z   = 0;
        v->m_flags |= flags;
        // The region query finds views through the partition, so the circle must be moved to the
        // point as well. Its radius matches the 20 set in the cylinder above.
        PartitionUpdateCircle(AvManagerPartition(), &v->m_partition, at.x, at.y, 20);
        return true;
    }

    AgentWalk walk;
    Vec2      centre{};
};

}  // namespace

TEST_F(GmCamObserverViews, AverageAgentsMatchesEveryView) {
    RandomSeed(151, 7);
    const float w = walk.rect.x1 - walk.rect.x0, h = walk.rect.y1 - walk.rect.y0;
    std::vector<AgentId> ids;
    for (AgentId id = 1; id <= 80; ++id) {
        const Vec2     at{walk.rect.x0 + RandomFloat01() * w, walk.rect.y0 + RandomFloat01() * h};
        // Ids 4, 8, 12 and so on get no flag, odd ids 0x80 and the remaining even ids 0x8: 20, 40
        // and 20 of the 80 views. Mask 0x88 therefore keeps 60, and the 20 others show that
        // unflagged views are left out.
        const uint32_t flags = id % 4 == 0 ? 0 : (id % 2 ? 0x80 : 0x8);
        ASSERT_TRUE(ObsView(id, at, flags)) << id;
        ids.push_back(id);
    }
    GmCamRig         rig;
    GmCamController* ctl = GmCamCtlSpecialCreate(GMCAM_KIND_ACTION, &rig, 1, 0);
    ASSERT_NE(ctl, nullptr);
    const float span = std::fmin(w, h);
    const struct {
        float dx, dy, inner, outer;
        bool  hasTeam;
        uint32_t team;
    } rows[] = {
        {0, 0, 0, span / 8, false, 0},        {span / 5, -span / 7, 0, span / 3, false, 0},
        {0, 0, span / 6, span / 3, true, 77}, {-span / 4, span / 4, span / 10, span / 2, false, 0},
        {0, 0, 0, span, true, AgentGetTeamToken(1)},
    };
    for (const auto& r : rows) {
        const Vec3 c{centre.x + r.dx, centre.y + r.dy, -10};
        double     s[3] = {0, 0, 0};
        unsigned   n    = 0;
        for (AgentId id : ids) {
            Vec3 p;
            ASSERT_TRUE(AvGetPosition(id, &p));
            if (!AvTestFlags(id, 0x88))
                continue;
            // Distance is measured in x and y alone; the centre's z of -10 against the views' 0
            // must not count.
            const double d = std::hypot(double(p.x) - c.x, double(p.y) - c.y);
            if (d < r.inner || d > r.outer || (r.hasTeam && AgentGetTeamToken(id) == r.team))
                continue;
            s[0] += p.x, s[1] += p.y, s[2] += p.z;
            ++n;
        }
        const Vec3 got  = GmCamAverageAgents(ctl, c, r.inner, r.outer, r.hasTeam, r.team);
        // With no view in the ring the average falls back to the centre that was passed in, its z
        // of -10 included.
        const Vec3 want = n ? Vec3{float(s[0] / n), float(s[1] / n), float(s[2] / n)} : c;
        EXPECT_NEAR(got.x, want.x, 0.01) << n;
        EXPECT_NEAR(got.y, want.y, 0.01) << n;
        EXPECT_NEAR(got.z, want.z, 0.01) << n;
    }
    GmCamCtlDestroy(ctl);
}

TEST_F(GmCamObserverViews, OverviewHangsOverAView) {
    ASSERT_TRUE(ObsView(5, centre, 0x80));
    Vec3 p;
    ASSERT_TRUE(AvGetPosition(5, &p));
    GmCamSetAgent(5);
    GmCamSetMode(GMCAM_MODE_OVERVIEW, 1);
    ASSERT_NE(GmCamGetController(), nullptr);
    ASSERT_EQ(GmCamGetController()->kind, GMCAM_KIND_OVERVIEW);
    Vec3  eye{}, target{};
    float fov = 1;
    // 200 frames of 0.05 are 10 seconds, enough for the smoothed point to settle.
    for (int i = 0; i < 200; ++i)
        GmCamUpdate(0.05f, &eye, &target, &fov);
    const GmCamController* ctl = GmCamGetController();
    // The raw point must equal the view's position exactly, with 100 taken off z, while the
    // smoothed values only approach it and get a tolerance.
    EXPECT_EQ(ctl->smoothed.raw.x, p.x);
    EXPECT_EQ(ctl->smoothed.raw.z, p.z - 100);
    EXPECT_NEAR(ctl->smoothed.current.y, p.y, 0.01);
    EXPECT_NEAR(target.x, p.x, 0.5);
    GmCamSetMode(GMCAM_MODE_OVERVIEW, 0);
}
