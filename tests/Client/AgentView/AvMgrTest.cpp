// The manager and the base view on movement agents of the path fixture's map:
// the table, selection nesting, the creation mends, facing, opacity, name
// tags, picking and region queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "Base/Rtl/Random.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPriv.h"
#include "Engine/Map/Path/Path.h"
#include "Client/AgentView/AvMgr.h"
#include "Client/AgentView/AvTrigger.h"
#include "support/AgentWalk.h"
#include "support/AvBoxView.h"
#include "support/AvPlainView.h"
#include "support/GrBoxModel.h"
#include "support/LogCapture.h"
#include "support/UiMsgLog.h"

namespace {

constexpr float kMgrPi = 3.14159265358979f;

// A view of the test's own with a name, so that its tag messages go out.
class MgrTagView final : public CAvAgent {
public:
    explicit MgrTagView(AgentId id) : CAvAgent(id, AV_TYPE_GADGET) {}
    bool GetNameColors(AvNameRecord* name, AvNameRecord* extra) override {
        *name = {{uintptr_t(u"Name"), 0, 0xAA, 0xBB, 7}};
        if (extra)
            *extra = {{1, 2, 3, 4, 5}};
        return true;
    }
    bool Render(bool, float, TArray<HGrModel>*) override {
        UpdateOpacity();
        return false;
    }
};

// A view whose flag test asks the manager again.
class MgrReentrantView final : public CAvAgent {
public:
    explicit MgrReentrantView(AgentId id) : CAvAgent(id, AV_TYPE_GADGET) {}
    uint32_t TestFlags(uint32_t mask, uint32_t* extra) override {
        TArray<AgentId> out;
        AvFindAgentsInRect({-1e5f, -1e5f, 1e5f, 1e5f}, mask, &out);
        return CAvAgent::TestFlags(mask, extra);
    }
    bool Render(bool, float, TArray<HGrModel>*) override { return false; }
};

class AvMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(walk.Ready());
        AvInit();
        centre = {(walk.rect.x0 + walk.rect.x1) / 2, (walk.rect.y0 + walk.rect.y1) / 2};
        AvSetCamera({centre.x, centre.y - 300, -400}, {centre.x, centre.y, 0});
    }
    void TearDown() override { AvClear(); }

    AgentId Agent(AgentId id, Vec2 at, Vec2 facing = {1, 0}) {
        AgentCreateParams p{};
        p.id          = id;
        p.agentDef    = AgentWalk::kDef;
        p.point       = {at, 0, nullptr};
        p.facing      = facing;
        p.facingMode  = 1;
        p.maxSpeed    = AgentWalk::kMaxSpeed;
        p.moveSpeed   = 1;
        p.boundingRadius = 10;
        p.targetPoint = p.segmentPoint = PathPointInvalid();
        EXPECT_TRUE(AgentMsgCreate(p)) << id;
        return id;
    }
    // A view of the gadget type with the base flag test, so that the flags a
    // test sets decide what its masks find.
    CAvAgent* Gadget(AgentId id, Vec2 at, float radius = 20, float height = 100) {
        Agent(id, at);
        AvManagerAddView(new AvPlainView(id, AV_TYPE_GADGET));
        CAvAgent* v = ManagerFindAgent(id);
        EXPECT_TRUE(v) << id;
        if (v) {
            v->m_cylinders[1] = {radius, height};
            v->m_position.z   = 0;
            PartitionUpdateCircle(AvManagerPartition(), &v->m_partition, at.x, at.y, radius);
        }
        return v;
    }
    void Render() {
        TArray<HGrModel> list;
        uint32_t         first, count;
        AvRender(0.016f, &list, &first, &count);
        for (HGrModel h : list)
            HandleClose(HandleRecOf(h));
    }

    AgentWalk walk;
    Vec2      centre{};
};

TEST_F(AvMgrTest, UpdateOfZeroSecondsTouchesNothing) {
    AgentId   a = Agent(3, centre);
    AvGadgetCreate(a, 1);
    CAvAgent* v = ManagerFindAgent(a);
    ASSERT_TRUE(v);
    AvTriggerCreate(1, 0, 0, nullptr, a);
    AgentSetFacing(a, {0, 1}, 1);
    const Vec2 facing = v->m_facing;
    AvUpdate(0);
    EXPECT_EQ(AvTriggerGetClock(), 0.0);
    EXPECT_EQ(AvTriggerPendingCount(), 1u) << "a trigger due now waits for a frame of some length";
    EXPECT_EQ(v->m_facing.x, facing.x);
    EXPECT_EQ(v->m_facing.y, facing.y);
    AvUpdate(0.01f);
    EXPECT_EQ(AvTriggerPendingCount(), 0u);
    EXPECT_NE(v->m_facing.y, facing.y);
}

TEST_F(AvMgrTest, RemovingTheHighestViewTrimsTheTable) {
    for (AgentId id : {3u, 9u, 5u})
        AvGadgetCreate(Agent(id, centre), 1);
    EXPECT_EQ(AvManagerTableSize(), 10u);
    AvGadgetDestroy(9);
    EXPECT_EQ(AvManagerTableSize(), 6u);
    AvGadgetDestroy(3);
    EXPECT_EQ(AvManagerTableSize(), 6u) << "a lower slot leaves the table";
    AvGadgetDestroy(5);
    EXPECT_EQ(AvManagerTableSize(), 0u);
}

TEST_F(AvMgrTest, TwoDisablesNeedTwoEnables) {
    CAvAgent* v = Gadget(4, centre);
    ASSERT_TRUE(v);
    AvDisableSelection();
    AvDisableSelection();
    EXPECT_TRUE(v->m_flags & AV_FLAG_NO_SELECT);
    AvEnableSelection();
    EXPECT_FALSE(AvSelectionEnabled());
    EXPECT_TRUE(v->m_flags & AV_FLAG_NO_SELECT);
    AvGadgetCreate(Agent(6, centre), 1);
    EXPECT_TRUE(ManagerFindAgent(6)->m_flags & AV_FLAG_NO_SELECT) << "made while disabled";
    AvEnableSelection();
    EXPECT_TRUE(AvSelectionEnabled());
    EXPECT_FALSE(v->m_flags & AV_FLAG_NO_SELECT);
    EXPECT_FALSE(ManagerFindAgent(6)->m_flags & AV_FLAG_NO_SELECT);
}

TEST_F(AvMgrTest, ServerFedCreationsAndRemovalsThatWouldAssertAreLogged) {
    LogCapture lines;
    AgentId    a = Agent(7, centre);
    AvGadgetCreate(a, 1);
    AvItemCreate(a, 55);
    EXPECT_EQ(lines.Count(u"Agentview type 512 replaced by item"), 1u);
    EXPECT_EQ(AvGetType(a), AV_TYPE_ITEM);
    AvGadgetCreate(a, 1);
    EXPECT_EQ(lines.Count(u"Agentview type 1024 replaced by gadget"), 1u);
    EXPECT_EQ(AvGetType(a), AV_TYPE_GADGET);
    AvGadgetDestroy(a);
    AvGadgetDestroy(a);
    EXPECT_EQ(lines.Count(u"no gadget view for agent 7"), 1u);
    AvGadgetCreate(AGENT_ID_LIMIT + 1, 1);
    AvItemCreate(0, 1);
    AvCharCreate(12, 1);  // no such movement agent
    EXPECT_EQ(lines.Count(u"id out of range"), 2u);
    EXPECT_EQ(lines.Count(u"no such agent"), 1u);
    EXPECT_EQ(AvManagerTableSize(), 0u);
    AvFollowMarker(99);
    EXPECT_EQ(lines.Count(u"unknown marker 99"), 1u);
    EXPECT_EQ(AvGetFollowedMarker(), 0u);
}

TEST_F(AvMgrTest, FacingZeroBecomesOneZero) {
    AgentSetFacing(Agent(2, centre), {0, 0}, 1);  // the server refuses to create one so
    AvGadgetCreate(2, 1);
    CAvAgent* v = ManagerFindAgent(2);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->m_facing.x, 1.0f);
    EXPECT_EQ(v->m_facing.y, 0.0f);
    EXPECT_EQ(v->m_facingAngle, 0.0f);
}

TEST_F(AvMgrTest, SmallTurnsSnapAndOthersTurnAtLeastFiveRadiansASecond) {
    CAvAgent* v = Gadget(2, centre);
    ASSERT_TRUE(v);
    const float half = 0.5f * kMgrPi / 180;
    AgentSetFacing(2, {std::cos(half), std::sin(half)}, 1);
    AvUpdate(0.001f);
    EXPECT_NEAR(v->m_facingAngle, half, 1e-6f) << "under one degree: at once";
    EXPECT_TRUE(v->m_flags & AV_FLAG_TURNING_UP);
    // Ten degrees: d x 20 / pi is 1.1 rad/s, so the floor of 5 rad/s rules.
    const float ten = 10 * kMgrPi / 180;
    AgentSetFacing(2, {std::cos(half - ten), std::sin(half - ten)}, 1);
    AvUpdate(0.01f);
    EXPECT_NEAR(v->m_facingAngle, half - 0.05f, 1e-5f);
    EXPECT_TRUE(v->m_flags & AV_FLAG_TURNING_DOWN);
    // Nearly a half turn, the short way round (clockwise): about 20 rad/s.
    AgentSetFacing(2, {-1, 0}, 1);
    AvUpdate(0.01f);
    float d = kMgrPi - (half - 0.05f) - 2 * kMgrPi;
    EXPECT_NEAR(v->m_facingAngle, half - 0.05f + 0.01f * d * 20 / kMgrPi, 1e-4f);
    AvUpdate(0.5f);
    EXPECT_NEAR(std::fabs(v->m_facingAngle), kMgrPi, 1e-5f);
    AvUpdate(0.01f);  // the last fraction of a degree snaps
    AvUpdate(0.01f);
    EXPECT_FALSE(v->m_flags & (AV_FLAG_TURNING_UP | AV_FLAG_TURNING_DOWN)) << "facing reached";
}

TEST_F(AvMgrTest, OpacityFadesOverTheLastQuarterThousandUnits) {
    CAvAgent* v = Gadget(2, centre);
    ASSERT_TRUE(v);
    const struct {
        float   distance;
        uint8_t opacity;
    } cases[] = {{100, 255}, {4750, 255}, {4875, 127}, {4999, 1}, {5001, 0}, {4875, 127}};
    for (const auto& c : cases) {
        Vec3 at = v->m_position;
        AvSetCamera({at.x + c.distance, at.y, at.z}, at);
        Render();
        EXPECT_EQ(v->m_opacity, c.opacity) << c.distance;
        float t = 1e9f;
        EXPECT_EQ(v->PickTest({at.x - 100, at.y, at.z - 50}, {1, 0, 0}, &t), c.opacity != 0) << c.distance;
    }
}

TEST_F(AvMgrTest, NameTagRuleCases) {
    const struct {
        uint32_t flags;
        bool     shown, attention;
    } cases[] = {
        {0, false, false},
        {AV_FLAG_NEAR_CURSOR, true, false},
        {AV_FLAG_TARGET, true, false},
        {AV_FLAG_SELECTED, true, false},
        {AV_FLAG_SECONDARY, true, false},
        {AV_FLAG_HIGHLIGHT_A, true, false},
        {AV_FLAG_NEAR_FOCUS, false, false},
        {AV_FLAG_NEAR_FOCUS | AV_FLAG_HIGHLIGHT_B, true, true},
        {AV_FLAG_NEAR_FOCUS | AV_FLAG_HIGHLIGHT_B | AV_FLAG_NO_PROXIMITY, false, false},
        {AV_FLAG_NEAR_FOCUS | AV_FLAG_HIGHLIGHT_B | AV_FLAG_TARGET, true, false},
    };
    for (const auto& c : cases) {
        bool shown, attention;
        CAvAgent::NameTagRule(c.flags, &shown, &attention);
        EXPECT_EQ(shown, c.shown) << std::hex << c.flags;
        EXPECT_EQ(attention, c.attention) << std::hex << c.flags;
        // A disabled view shows nothing, whatever else it carries.
        CAvAgent::NameTagRule(c.flags | AV_FLAG_NO_SELECT, &shown, &attention);
        EXPECT_FALSE(shown || attention) << std::hex << c.flags;
    }
}

TEST_F(AvMgrTest, NameTagMessagesForEachTransition) {
    UiMsgLog log({{AV_UI_NAME_TAG_NEW, 11, 0x8}, {AV_UI_NAME_TAG_UPDATE, 11, 0x8}, {AV_UI_NAME_TAG_REMOVED, 0, 0}});
    AvManagerAddView(new MgrTagView(Agent(5, centre)));
    CAvAgent* v = ManagerFindAgent(5);
    ASSERT_TRUE(v);
    struct Step {
        uint32_t mask;
        bool     on;
        uint32_t code;  // 0: none
        uintptr_t show, marker, colour, targetBit, extra0;
    };
    const Step steps[] = {
        {AV_FLAG_NEAR_FOCUS, true, 0, 0, 0, 0, 0, 0},
        {AV_FLAG_HIGHLIGHT_B, true, AV_UI_NAME_TAG_NEW, 0, 0, 0xBB, 0, 0},  // for attention
        {AV_FLAG_SELECTED, true, AV_UI_NAME_TAG_UPDATE, 1, 1, 0xAA, 0, 0},
        {AV_FLAG_TARGET, true, AV_UI_NAME_TAG_UPDATE, 1, 2, 0xAA, 0x100, 1},
        {AV_FLAG_SELECTED, false, 0, 0, 0, 0, 0, 0},  // the target's marker stays
        {AV_FLAG_HIGHLIGHT_A, true, 0, 0, 0, 0, 0, 0},  // nothing the tag shows changes
        {AV_FLAG_TARGET | AV_FLAG_HIGHLIGHT_A | AV_FLAG_HIGHLIGHT_B, false, AV_UI_NAME_TAG_REMOVED, 0, 0, 0, 0, 0},
    };
    for (const Step& s : steps) {
        log.Clear();
        v->AvViewSetFlag(s.mask, s.on);
        if (!s.code) {
            EXPECT_TRUE(log.entries.empty()) << std::hex << s.mask;
            continue;
        }
        ASSERT_EQ(log.entries.size(), 1u) << std::hex << s.mask;
        const UiMsgEntry& e = log.entries[0];
        EXPECT_EQ(e.code, s.code) << std::hex << s.mask;
        if (s.code == AV_UI_NAME_TAG_REMOVED) {
            EXPECT_EQ(e.words[0], 5u);
            continue;
        }
        EXPECT_EQ(e.words[0], 5u);
        EXPECT_EQ(e.words[1], s.show) << std::hex << s.mask;
        EXPECT_EQ(e.texts[3], u"Name");
        EXPECT_EQ(e.words[4], s.marker) << std::hex << s.mask;
        EXPECT_EQ(e.words[5], s.colour) << std::hex << s.mask;
        EXPECT_EQ(e.words[6], 7u);
        EXPECT_EQ(e.words[7], s.targetBit) << std::hex << s.mask;
        EXPECT_EQ(e.words[8], s.extra0) << std::hex << s.mask;
    }
    // Disabling withdraws a shown tag; a disabled view shows none.
    v->AvViewSetFlag(AV_FLAG_SELECTED, true);
    log.Clear();
    AvDisableSelection();
    ASSERT_EQ(log.Of(AV_UI_NAME_TAG_REMOVED).size(), 1u);
    v->AvViewSetFlag(AV_FLAG_TARGET, true);
    EXPECT_EQ(log.entries.size(), 1u);
    AvEnableSelection();
    EXPECT_EQ(log.Of(AV_UI_NAME_TAG_NEW).size(), 1u);
}

TEST_F(AvMgrTest, AViewNearerThanTheControlledAgentIsNotPickedByItsCylinder) {
    // The camera looks along +x; the controlled agent stands 1000 ahead, a
    // second view 600 ahead (inside 0.9 of that), a third 1500 ahead.
    Vec3 eye = {centre.x - 1000, centre.y, -50};
    AvSetCamera(eye, {centre.x, centre.y, -50});
    ASSERT_TRUE(Gadget(2, {centre.x, centre.y}));
    ASSERT_TRUE(Gadget(3, {centre.x - 400, centre.y}));
    AvSetControlledAgent(2);
    Render();
    EXPECT_EQ(AvPickRay(AV_FLAG_NO_SELECT - 1, eye, {1, 0, 0}), 0u) << "no view passes an empty test";
    ManagerFindAgent(2)->m_flags |= 0x10000;
    ManagerFindAgent(3)->m_flags |= 0x10000;
    EXPECT_EQ(AvPickRay(0x10000, eye, {1, 0, 0}), 2u) << "the nearer one lies inside the near limit";
    AvSetControlledAgent(0);
    EXPECT_EQ(AvPickRay(0x10000, eye, {1, 0, 0}), 3u) << "without a controlled agent: 500";
    // A ray straight down onto a view's top (a camera above it).
    EXPECT_EQ(AvPickRay(0x10000, {centre.x - 400, centre.y + 5, -900}, {0, 0, 1}), 3u);
    EXPECT_TRUE(ManagerFindAgent(3)->m_flags & AV_FLAG_NEAR_CURSOR);
    EXPECT_EQ(AvPickRay(0x10000, {centre.x - 400, centre.y + 200, -900}, {0, 0, 1}), 0u);
    EXPECT_FALSE(ManagerFindAgent(3)->m_flags & AV_FLAG_NEAR_CURSOR) << "left the cursor";
}

// Between the camera and the controlled agent a view's cylinder is too near,
// but its model is picked when more than 20 units away.
TEST_F(AvMgrTest, AViewTooNearForItsCylinderIsPickedByItsModel) {
    const Vec3 eye = {centre.x - 1000, centre.y, -50};
    AvSetCamera(eye, {centre.x, centre.y, -50});
    ASSERT_TRUE(Gadget(2, {centre.x, centre.y + 300}));  // controlled, off the ray: the near limit is 940
    AvSetControlledAgent(2);
    GrModelScene scene;
    GrBoxModel   box(scene, {centre.x - 430, centre.y - 30, -80}, {centre.x - 370, centre.y + 30, -20});
    AvManagerAddView(new AvBoxView(Agent(3, {centre.x - 400, centre.y}), box.model));
    CAvAgent* v = ManagerFindAgent(3);
    ASSERT_TRUE(v);
    v->m_cylinders[1] = {20, 100};
    v->m_position.z   = 0;
    PartitionUpdateCircle(AvManagerPartition(), &v->m_partition, v->m_position.x, v->m_position.y, 20);
    v->m_flags |= 0x10000;
    ManagerFindAgent(2)->m_flags |= 0x10000;
    Render();
    ASSERT_EQ(v->m_renderCount, 1u);
    float t = 1e9f;
    ASSERT_TRUE(v->PickTest(eye, {1, 0, 0}, &t)) << "the cylinder is on the ray";
    EXPECT_NEAR(t, 580, 0.01f);
    EXPECT_EQ(AvPickRay(0x10000, eye, {1, 0, 0}), 3u) << "by its model";
    // The box's face 20 units or less ahead is too near even for the model.
    EXPECT_EQ(AvPickRay(0x10000, {centre.x - 445, centre.y, -50}, {1, 0, 0}), 0u);
    EXPECT_EQ(AvPickRay(0x10000, {centre.x - 460, centre.y, -50}, {1, 0, 0}), 3u);
    // Off the box but through the cylinder: nothing.
    EXPECT_EQ(AvPickRay(0x10000, {eye.x, eye.y, -90}, {1, 0, 0}), 0u);
    // A cylinder pick beyond the near limit wins over a nearer model.
    ASSERT_TRUE(Gadget(4, {centre.x, centre.y}));
    ManagerFindAgent(4)->m_flags |= 0x10000;
    Render();
    EXPECT_EQ(AvPickRay(0x10000, eye, {1, 0, 0}), 4u);
    // Once the view is not drawn its model is not tested.
    v->m_flags &= ~AV_FLAG_DRAWN;
    AvGadgetDestroy(4);
    EXPECT_EQ(AvPickRay(0x10000, eye, {1, 0, 0}), 0u);
    AvClear();  // the views go before the scene closes their model
    AvInit();
}

TEST_F(AvMgrTest, FindAgentsInRectMatchesAFilterOverAllViews) {
    RandomSeed(77, 88);
    const float w = walk.rect.x1 - walk.rect.x0, h = walk.rect.y1 - walk.rect.y0;
    std::vector<Vec2> at;
    for (AgentId id = 1; id <= 60; ++id) {
        Vec2 p = {walk.rect.x0 + RandomFloat01() * w, walk.rect.y0 + RandomFloat01() * h};
        if (!Gadget(id, p, 10 + RandomFloat01() * 80))
            return;
        at.push_back(p);
        if (id % 3 == 0)
            ManagerFindAgent(id)->m_flags |= 0x10000;
    }
    for (int i = 0; i < 200; ++i) {
        float x0 = walk.rect.x0 + RandomFloat01() * w, y0 = walk.rect.y0 + RandomFloat01() * h;
        Rect  r  = {x0, y0, x0 + RandomFloat01() * w / 2, y0 + RandomFloat01() * h / 2};
        uint32_t mask = i % 2 ? 0x10000 : 0;
        TArray<AgentId> got;
        AvFindAgentsInRect(r, mask | AV_FLAG_NEAR_FOCUS | 0x10000, &got);
        std::vector<AgentId> list(got.begin(), got.end());
        std::set<AgentId>    unique(list.begin(), list.end());
        EXPECT_EQ(unique.size(), list.size()) << "each view once";
        // Every view whose circle overlaps the rectangle must be found (the
        // cells may add neighbours, never lose one), and every one found
        // passes the flag test.
        for (AgentId id = 1; id <= 60; ++id) {
            CAvAgent* v = ManagerFindAgent(id);
            float     rad = v->BodyRadius();
            bool overlaps = at[id - 1].x + rad > r.x0 && at[id - 1].x - rad < r.x1 && at[id - 1].y + rad > r.y0 &&
                            at[id - 1].y - rad < r.y1;
            uint32_t extra;
            bool passes = v->TestFlags(mask | AV_FLAG_NEAR_FOCUS | 0x10000, &extra) != 0;
            if (overlaps && passes) {
                EXPECT_TRUE(unique.count(id)) << "view " << id << " in rect " << i;
            }
            if (unique.count(id)) {
                EXPECT_TRUE(passes) << id;
            }
        }
    }
}

// Named for death tests: GoogleTest runs them first, their children forked.
using AvMgrDeathTest = AvMgrTest;

TEST_F(AvMgrDeathTest, FindAgentsInRectIsNotReentrant) {
    AvManagerAddView(new MgrReentrantView(Agent(8, centre)));
    ASSERT_TRUE(ManagerFindAgent(8));
    TArray<AgentId> out;
    EXPECT_DEATH(AvFindAgentsInRect({walk.rect.x0, walk.rect.y0, walk.rect.x1, walk.rect.y1}, ~0u, &out),
                 "!s_reusableAgentArray.Count\\(\\)");
}

// The middle of the path map's trapezoid nearest a point: a place agents can walk from.
Vec2 MgrWalkableNear(const PathMap& m, Vec2 to) {
    Vec2  best{0, 0};
    float bestDistance = INFINITY;
    for (uint32_t i = 0; i < m.trapezoidCount; ++i) {
        const PathTrapezoid& t = m.trapezoids[i];
        if (t.yTop - t.yBottom < 8 || t.xTopRight - t.xTopLeft < 8 || t.xBottomRight - t.xBottomLeft < 8)
            continue;
        const Vec2 middle{(t.xTopLeft + t.xTopRight + t.xBottomLeft + t.xBottomRight) / 4, (t.yTop + t.yBottom) / 2};
        float      d = std::hypot(middle.x - to.x, middle.y - to.y);
        if (d < bestDistance) {
            bestDistance = d;
            best         = middle;
        }
    }
    return best;
}

// The movement module drives the views: a walker crossing the map under the
// agents' tick, its view updated after each tick.
TEST_F(AvMgrTest, ViewsFollowTheirWalkingAgentOnTheGround) {
    const PathMap& m    = walk.Path()->staticData->map[0];
    const Vec2     a    = MgrWalkableNear(m, {walk.rect.x0, walk.rect.y0});
    const Vec2     b    = MgrWalkableNear(m, {walk.rect.x1, walk.rect.y1});
    const std::vector<PathPoint> route = walk.Route({a, 0, nullptr}, {b, 0, nullptr});
    ASSERT_FALSE(route.empty());
    const AgentId id = Agent(1, a);
    AvCharCreate(id, 1);
    CAvAgent* v = ManagerFindAgent(id);
    ASSERT_TRUE(v);
    v->m_cylinders[1] = {20, 100};
    AvAgentResetGroundQueriesForTest();
    // A query is due for each frame whose point changed.
    uint32_t  changes = 0, expected = 0, checked = 0, next = 0;
    PathPoint last;
    AgentGetPoint(&last, id);
    PathPoint corner = {a, 0, nullptr};
    for (uint32_t tick = 0; tick < 400; ++tick) {
        if (next < route.size() && std::hypot(last.position.x - corner.position.x,
                                              last.position.y - corner.position.y) < 1) {
            corner = route[next];
            AgentMoveTo(id, corner, 1.0f, 1, next + 1);
            ++next;
        }
        const bool noGroundBefore = (v->m_flags & AV_FLAG_NO_GROUND) != 0;
        const bool movingBefore   = v->m_velocity.x != 0 || v->m_velocity.y != 0;
        const bool groundedBefore = (v->m_groundCachePlane >= 0);
        AgentMsgTime(50);
        AgentTick(50);
        AvUpdate(0.05f);
        PathPoint now;
        AgentGetPoint(&now, id);
        ASSERT_EQ(v->m_position.x, now.position.x) << tick;
        ASSERT_EQ(v->m_position.y, now.position.y) << tick;
        const bool changed = now.position.x != last.position.x || now.position.y != last.position.y;
        changes += changed;
        // A view that stops reads the ground once more; from its cache
        // unless the last query failed. One the ground never answered asks
        // the map until it does, moving or not.
        expected += changed || (movingBefore && noGroundBefore) || !groundedBefore;
        float altitude;
        if (MapQueryAltitude(now, 5, &altitude, nullptr)) {
            ASSERT_NEAR(v->m_position.z, altitude - 1.0f, 0.01f) << tick;
            ASSERT_FALSE(v->m_flags & AV_FLAG_NO_GROUND);
            ++checked;
        } else {
            ASSERT_TRUE(v->m_flags & AV_FLAG_NO_GROUND) << tick << ": the last height kept";
        }
        last = now;
    }
    EXPECT_EQ(next, route.size()) << "the walker reached the last corner";
    EXPECT_GT(changes, 20u) << "the walker went somewhere";
    EXPECT_GT(checked, changes / 2) << checked << " of " << changes;
    EXPECT_EQ(AvAgentGroundQueriesForTest(), expected);
    EXPECT_EQ(v->m_velocity.x, 0.0f) << "standing again";
}

// A view made while its map answers no height (the game makes the agents it
// is sent while the map still loads), whose agent then never moves, stands on
// the ground once the map answers: it stood at height 0, under a hill and
// unseen, until its agent first moved. Its ground is then read from the cache.
TEST_F(AvMgrTest, AViewMadeBeforeItsGroundStandsOnItOnceTheMapAnswers) {
    const PathMap& m  = walk.Path()->staticData->map[0];
    const Vec2     at = MgrWalkableNear(m, centre);
    const AgentId  id = Agent(4, at);
    PathPoint      point;
    AgentGetPoint(&point, id);
    float altitude;
    ASSERT_TRUE(MapQueryAltitude(point, 5, &altitude, nullptr));
    // The ground must lie away from height 0 for a view left there to show.
    ASSERT_GT(std::fabs(altitude - 1.0f), 1.0f) << "the fixture's ground at " << at.x << ", " << at.y;

    CMap*    map     = MapRequire();
    CTerrain* terrain = map->terrain;
    ASSERT_TRUE(terrain);
    map->terrain = nullptr;
    AvCharCreate(id, 1);
    CAvAgent* v = ManagerFindAgent(id);
    ASSERT_TRUE(v);
    v->m_cylinders[1] = {20, 100};
    auto update = [] {
        AgentMsgTime(50);
        AgentTick(50);
        AvUpdate(0.05f);
    };
    update();
    EXPECT_TRUE(v->m_flags & AV_FLAG_NO_GROUND) << "no terrain yet";
    map->terrain = terrain;
    for (uint32_t n = 0; n < 5; ++n) {
        update();
        ASSERT_EQ(v->m_position.x, at.x) << "the agent stood still";
        ASSERT_EQ(v->m_position.y, at.y);
        ASSERT_NEAR(v->m_position.z, altitude - 1.0f, 0.01f) << "update " << n << " after the map answers";
        ASSERT_FALSE(v->m_flags & AV_FLAG_NO_GROUND);
        if (!n)
            AvAgentResetGroundQueriesForTest();
    }
    EXPECT_EQ(AvAgentGroundQueriesForTest(), 0u) << "once answered, a still view keeps its ground";
}

// The shadow mode (preference 0) is a stored value: one outside 0..4 is logged
// and leaves the mode as it was.
TEST_F(AvMgrTest, AShadowModeOutsideItsRangeIsLoggedAndIgnored) {
    AvSetPref(0, 4);
    EXPECT_EQ(AvGetPref(0), 4u);
    LogCapture log;
    AvSetPref(0, 7);
    EXPECT_EQ(AvGetPref(0), 4u);
    EXPECT_EQ(log.Count(u"shadow mode 7 is not one of 0..4"), 1u);
    AvSetPref(0, 3);
    EXPECT_EQ(AvGetPref(0), 3u);
}

} // namespace
