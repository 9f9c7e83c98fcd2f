// Movement input on a recording world: the orders the keys, buttons and
// stick give (directions, distances, axes, turns, stops, path moves) and the
// camera modes raised with them, frame by frame on a clock of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmWalk.h"
#include "GmCamFakeWorld.h"

namespace {

struct WalkOrder {
    char     kind;  // 'd' direction, 'p' path, 's' stop, 't' turn, 'g' straight, 'a' stop at, 'e' turn end at
    Vec2     v;
    float    distance;
    int32_t  forward, strafe;
    bool     send;
};

struct WalkRecord {
    uint32_t               now = 1000;
    Vec2                   position{0, 0};
    Vec2                   facing{1, 0};
    bool                   standing = true, locked = false;
    std::vector<WalkOrder> orders;
    std::vector<Vec2>      facings;
    std::vector<uint32_t>  timers;
    std::vector<uint32_t>  held;
    bool                   ground = true;
    Vec3                   groundPoint{300, 400, -10};
    // The character client refuses moves locally (no path that way): it
    // stops the character, and the view answers its stop with a suspend.
    bool                   refuse = false;
    // The display server's times of the next press and release handed to
    // the walk (none when unset), and the agent's speed.
    bool                   timed = false;
    uint32_t               pressMs = 0, releaseMs = 0;
    float                  speed = 0;
};
WalkRecord* g_walk = nullptr;

const GmWalkWorldOps kWalkOps{
    []() { return g_walk->now; },
    [](PlayerId) { return AgentId(1); },
    [](AgentId a) { return a == 1; },
    [](PathPoint* p, AgentId) { *p = {g_walk->position, 0, nullptr}; },
    []() { return g_walk->facing; },
    [](AgentId) { return g_walk->standing; },
    []() { return g_walk->locked; },
    [](const Vec2& d, float dist, int32_t f, int32_t s, bool send) {
        g_walk->orders.push_back({'d', d, dist, f, s, send});
        if (g_walk->refuse)
            GmWalkSuspend();
    },
    [](const GmWalkPoint& p) {
        g_walk->orders.push_back({'p', {p.x, p.y}, 0, 0, 0, true});
        if (g_walk->refuse)
            GmWalkSuspend();
    },
    [](const Vec2& p) { g_walk->orders.push_back({'g', p, 0, 0, 0, true}); },
    []() { g_walk->orders.push_back({'s', {0, 0}, 0, 0, 0, true}); },
    [](float rate) { g_walk->orders.push_back({'t', {rate, 0}, 0, 0, 0, true}); },
    [](const Vec2& f) {
        g_walk->facings.push_back(f);
        g_walk->facing = f;
    },
    [](const Vec2&) {},
    [](const Vec3&) {},
    [](const Vec2&, Vec3* p, uint32_t* plane) {
        *p     = g_walk->groundPoint;
        *plane = 0;
        return g_walk->ground;
    },
    [](uint32_t, Vec2*) { return false; },
    [](uint32_t action) {
        for (uint32_t h : g_walk->held)
            if (h == action)
                return true;
        return false;
    },
    [](uint32_t key) { g_walk->timers.push_back(key); },
    [](uint32_t) {},
    []() { return 0.70710678f; },
    [](uint32_t, bool down, uint32_t* ms) {
        *ms = down ? g_walk->pressMs : g_walk->releaseMs;
        return g_walk->timed;
    },
    [](AgentId) { return g_walk->speed; },
    [](const Vec2& p) { g_walk->orders.push_back({'a', p, 0, 0, 0, true}); },
    [](const Vec2& f) { g_walk->orders.push_back({'e', f, 0, 0, 0, true}); },
};

struct GmWalkInput : testing::Test {
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        g_world         = &world;
        world.agents[1] = FakeAgent{};
        GmCamSetWorld(&kFakeOps);
        GmCamInit();
        GmCamReset();
        // The camera looks along +y from behind the character.
        GmCamRig* rig       = GmCamGetRig();
        rig->eye.current    = {0, -400, -200};
        rig->target.current = {0, 0, -100};
        g_walk              = &walk;
        GmWalkSetWorld(&kWalkOps);
        GmWalkSetPlayer(7);
    }
    void TearDown() override {
        GmWalkShutdown();
        GmWalkSetWorld(nullptr);
        GmCamReset();
        GmCamSetWorld(nullptr);
        g_world = nullptr;
        g_walk  = nullptr;
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    void Down(uint32_t key) {
        bool handled = false;
        GmWalkKeyDown(key, &handled);
        EXPECT_TRUE(handled);
    }
    void Up(uint32_t key) {
        bool handled = false;
        GmWalkKeyUp(key, &handled);
    }
    void Frame(uint32_t ms = 16) {
        walk.now += ms;
        GmWalkUpdate(float(ms) / 1000.0f);
    }
    std::vector<WalkOrder> Orders(char kind) const {
        std::vector<WalkOrder> out;
        for (const WalkOrder& o : walk.orders)
            if (o.kind == kind)
                out.push_back(o);
        return out;
    }
    float AngleOf(const Vec2& v) const { return std::atan2(v.y, v.x) * 180.0f / 3.14159265f; }

    FakeWorld    world;
    WalkRecord   walk;
    PropContext* m_context = nullptr;
};

}  // namespace

TEST_F(GmWalkInput, ForwardStrafeAndBackward) {
    Down(GMWALK_KEY_FORWARD);
    Frame();
    // The first frame turns the character to the camera's view (+y).
    ASSERT_FALSE(walk.facings.empty());
    EXPECT_NEAR(walk.facings[0].y, 1, 4e-3f);
    auto moves = Orders('d');
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].forward, 1);
    EXPECT_EQ(moves[0].strafe, 0);
    EXPECT_EQ(moves[0].distance, 768.0f);
    EXPECT_TRUE(moves[0].send);
    EXPECT_NEAR(AngleOf(moves[0].v), 90, 0.3f);
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_KEYWALK), 1u);

    // The same keys again: no second order.
    Frame();
    Frame();
    EXPECT_EQ(Orders('d').size(), 1u);

    // Forward with both the primary and the camera-drag buttons: still 1.
    GmWalkSetMouseButtons(0x4, true);
    GmWalkMouseHoldBegin();
    Frame();
    EXPECT_EQ(Orders('d').size(), 1u) << "forward 1, not 2: nothing changed";

    GmWalkMouseRelease();
    GmWalkSetMouseButtons(0, true);
    // Forward and strafe right: unit(2F + S), 26.6 degrees off the facing.
    Down(GMWALK_KEY_STRAFE_RIGHT);
    Frame();
    moves = Orders('d');
    EXPECT_EQ(moves.back().strafe, 1);
    EXPECT_NEAR(AngleOf(moves.back().v), 90 - 26.565f, 0.3f);
    // Backward and strafe right: unit(F + S), 45 degrees.
    Up(GMWALK_KEY_FORWARD);
    Down(GMWALK_KEY_BACKWARD);
    Frame();
    moves = Orders('d');
    EXPECT_EQ(moves.back().forward, -1);
    EXPECT_NEAR(AngleOf(moves.back().v), -90 + 45, 0.3f);
    // Forward and backward together: 0; strafe alone remains.
    walk.held = {GMWALK_KEY_BACKWARD};
    Down(GMWALK_KEY_FORWARD);
    Up(GMWALK_KEY_FORWARD);
    Frame();
    moves = Orders('d');
    EXPECT_EQ(moves.back().forward, -1) << "backward held again after forward's release";
    walk.held.clear();
    Up(GMWALK_KEY_BACKWARD);
    Up(GMWALK_KEY_STRAFE_RIGHT);
    Frame();
    EXPECT_EQ(walk.orders.back().kind, 's');
    Frame(600);
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_KEYWALK), 0u);
}

// A slow frame takes a key's press and release together: the key still acts
// for one update, and a key held across updates is let go at once.
TEST_F(GmWalkInput, APressAndReleaseInOneFrameActsForOneUpdate) {
    walk.standing = true;
    Down(GMWALK_KEY_TURN_RIGHT);
    Up(GMWALK_KEY_TURN_RIGHT);
    Frame();
    auto turns = Orders('t');
    ASSERT_EQ(turns.size(), 1u) << "the tap turned nothing";
    EXPECT_EQ(turns[0].v.x, -1.0f);
    Frame();
    turns = Orders('t');
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[1].v.x, 0.0f) << "the tap's release was not taken";

    walk.orders.clear();
    walk.standing = false;
    Down(GMWALK_KEY_FORWARD);
    Up(GMWALK_KEY_FORWARD);
    Frame();
    ASSERT_EQ(Orders('d').size(), 1u) << "the tap walked nothing";
    EXPECT_EQ(Orders('d')[0].forward, 1);
    Frame();
    EXPECT_EQ(walk.orders.back().kind, 's');

    // Held over an update, the release stops in the next one.
    walk.orders.clear();
    Down(GMWALK_KEY_STRAFE_LEFT);
    Frame();
    Up(GMWALK_KEY_STRAFE_LEFT);
    Frame();
    ASSERT_FALSE(walk.orders.empty());
    EXPECT_EQ(walk.orders.back().kind, 's');
    Frame();
    EXPECT_EQ(walk.orders.back().kind, 's');
}

// A key's hold as the window's events time it places the end of a walk or a
// turn in place begun by that key from standing, however many frames read
// the hold and however late they read its release: the walk stops its speed
// times the hold from where it began, along its way; the turn ends at 120
// degrees a second of the hold from the facing it began at. Without the
// events' times, or once another key joined the run (its way is no longer
// the one it began on), the frame that reads the release ends it where it
// is.
struct HoldCase {
    const char* name;
    uint32_t    action;
    uint32_t    heldMs;   // from the press's event to the release's
    uint32_t    frameMs;  // the frames' length
    bool        together; // one frame reads the press and the release
    bool        timed;
    uint32_t    joined = 0;  // a key pressed half way and held to the end
};

void PrintTo(const HoldCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr HoldCase HOLD_CASES[] = {
    {"walk of 2 s in 16 ms frames", GMWALK_KEY_FORWARD, 2000, 16, false, true},
    {"walk of 2 s in 300 ms frames", GMWALK_KEY_FORWARD, 2000, 300, false, true},
    {"walk of 2 s in 700 ms frames", GMWALK_KEY_FORWARD, 2000, 700, false, true},
    {"walk tapped in one frame", GMWALK_KEY_FORWARD, 120, 16, true, true},
    {"turn right of 0.5 s in 85 ms frames", GMWALK_KEY_TURN_RIGHT, 500, 85, false, true},
    {"turn left of 0.5 s in 300 ms frames", GMWALK_KEY_TURN_LEFT, 500, 300, false, true},
    {"turn tapped in one frame", GMWALK_KEY_TURN_RIGHT, 90, 16, true, true},
    {"walk without times", GMWALK_KEY_FORWARD, 2000, 85, false, false},
    {"turn without times", GMWALK_KEY_TURN_RIGHT, 500, 85, false, false},
    {"walk joined by a turn", GMWALK_KEY_FORWARD, 2000, 85, false, true, GMWALK_KEY_TURN_RIGHT},
    {"walk joined by a strafe", GMWALK_KEY_FORWARD, 2000, 85, false, true, GMWALK_KEY_STRAFE_LEFT},
    {"turn joined by the forward key", GMWALK_KEY_TURN_LEFT, 500, 85, false, true, GMWALK_KEY_FORWARD},
};

TEST_F(GmWalkInput, AHoldsEventTimesPlaceTheEndOfAWalkOrATurn) {
    for (const HoldCase& c : HOLD_CASES) {
        SCOPED_TRACE(c.name);
        GmWalkShutdown();
        GmWalkSetPlayer(7);
        const bool walking = c.action == GMWALK_KEY_FORWARD;
        walk.orders.clear();
        walk.facing    = {1, 0};
        walk.standing  = !walking;
        walk.speed     = walking ? 200.0f : 0.0f;
        walk.timed     = c.timed;
        walk.pressMs   = 0xFFFFFF00u;  // the server's clock wraps during the hold
        walk.releaseMs = walk.pressMs + c.heldMs;
        Down(c.action);
        if (!c.together)
            for (uint32_t t = 0; t < c.heldMs; t += c.frameMs) {
                if (c.joined && t < c.heldMs / 2 && t + c.frameMs >= c.heldMs / 2)
                    Down(c.joined);
                Frame(c.frameMs);
            }
        Up(c.action);
        if (c.joined)
            Up(c.joined);
        Frame(c.frameMs);
        Frame(c.frameMs);
        const auto placed = Orders(walking ? 'a' : 'e');
        if (!c.timed || c.joined) {
            EXPECT_TRUE(placed.empty());
            EXPECT_TRUE(!walk.orders.empty() && walk.orders.back().kind == 's');
            if (!walking && !c.joined) {
                EXPECT_TRUE(!Orders('t').empty() && Orders('t').back().v.x == 0.0f);
            }
            continue;
        }
        if (placed.size() != 1) {
            ADD_FAILURE() << placed.size() << " ends placed by the hold";
            continue;
        }
        const Vec2 end = placed[0].v;
        if (walking) {
            const auto moves = Orders('d');
            if (moves.size() != 1) {
                ADD_FAILURE() << moves.size() << " moves for one walk";
                continue;
            }
            EXPECT_TRUE(Orders('s').empty());
            EXPECT_NEAR(std::hypot(end.x, end.y), 200.0f * float(c.heldMs) / 1000.0f, 0.01f);
            EXPECT_NEAR(AngleOf(end), AngleOf(moves[0].v), 1e-3f);
        } else {
            const float sign = c.action == GMWALK_KEY_TURN_RIGHT ? -1.0f : 1.0f;
            EXPECT_NEAR(AngleOf(end), sign * 120.0f * float(c.heldMs) / 1000.0f, 1e-3f);
        }
    }
}

// A move the character client refuses locally stops the character there and
// suspends the walk through the view; the held key still steers and its
// release still stops the character at the server. A suspend from outside
// (an action, a cancel) still holds the orders back until a key is pressed.
TEST_F(GmWalkInput, RefusedMoveLeavesTheWalkRunning) {
    walk.refuse = true;
    Down(GMWALK_KEY_FORWARD);
    Frame();
    ASSERT_EQ(Orders('d').size(), 1u);
    EXPECT_TRUE(Orders('d')[0].send);
    Down(GMWALK_KEY_STRAFE_RIGHT);
    Frame();
    auto moves = Orders('d');
    ASSERT_EQ(moves.size(), 2u) << "a key changed while the first move was refused";
    EXPECT_EQ(moves[1].strafe, 1);
    Up(GMWALK_KEY_STRAFE_RIGHT);
    Up(GMWALK_KEY_FORWARD);
    Frame();
    ASSERT_FALSE(walk.orders.empty());
    EXPECT_EQ(walk.orders.back().kind, 's') << "the release stops the character";

    walk.refuse = false;
    walk.orders.clear();
    Down(GMWALK_KEY_FORWARD);
    Frame();
    ASSERT_EQ(Orders('d').size(), 1u);
    GmWalkSuspend();
    Up(GMWALK_KEY_FORWARD);
    Frame();
    EXPECT_TRUE(Orders('s').empty()) << "suspended from outside: no order until a key is pressed";
    Down(GMWALK_KEY_STRAFE_LEFT);
    Frame();
    moves = Orders('d');
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[1].strafe, -1);
}

TEST_F(GmWalkInput, DoubleTapsAutoRunAndTurnAround) {
    GmWalkSetDoubleTap(true);
    Down(GMWALK_KEY_FORWARD);
    Up(GMWALK_KEY_FORWARD);
    Down(GMWALK_KEY_FORWARD);
    EXPECT_TRUE(GmWalkIsAutoRun());
    Up(GMWALK_KEY_FORWARD);
    Frame();
    EXPECT_EQ(Orders('d').back().forward, 1) << "auto-run moves forward";
    // A third press is a new first tap: auto-run off.
    Down(GMWALK_KEY_FORWARD);
    EXPECT_FALSE(GmWalkIsAutoRun());
    Up(GMWALK_KEY_FORWARD);
    GmWalkTapTimer(1);  // its 0.2 s ran out
    Frame();  // the press, taken with its release, walks one update
    Frame();
    EXPECT_EQ(walk.orders.back().kind, 's');

    // Two backward presses: turn to face the camera... from the back: -view, 2 units.
    walk.orders.clear();
    Down(GMWALK_KEY_BACKWARD);
    Up(GMWALK_KEY_BACKWARD);
    Down(GMWALK_KEY_BACKWARD);
    Up(GMWALK_KEY_BACKWARD);
    Frame();
    const auto moves = Orders('d');
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().distance, 2.0f);
    EXPECT_NEAR(AngleOf(moves.back().v), -90, 0.3f);
    EXPECT_NEAR(AngleOf(walk.facing), -90, 0.3f);
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_KEYWALK), 1u) << "a turn-around counts as movement for 500 ms";
    Frame(600);
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_KEYWALK), 0u);
    // Not while a mouse button is held.
    walk.orders.clear();
    GmWalkSetMouseButtons(0x2, true);
    bool handled = false;
    GmWalkKeyDown(GMWALK_KEY_REVERSE, &handled);
    Frame();
    EXPECT_TRUE(Orders('d').empty());
}

TEST_F(GmWalkInput, TurnRampAndMouseLook) {
    walk.facing = {0, 1};
    Down(GMWALK_KEY_FORWARD);
    Frame();
    Down(GMWALK_KEY_TURN_LEFT);
    // The ramp: 0.425 below 0.5 s, 0.565 below 0.75, 0.752 below 1, then 1.
    const struct {
        uint32_t frames;
        float    share;
    } ramp[] = {{32, 0.425f}, {15, 0.565f}, {16, 0.752f}, {10, 1.0f}};
    for (const auto& r : ramp)
        for (uint32_t i = 0; i < r.frames; ++i) {
            const float before = std::atan2(walk.facing.y, walk.facing.x);
            Frame();
            const float after = std::atan2(walk.facing.y, walk.facing.x);
            EXPECT_NEAR(after - before, r.share * 0.016f * 2.0943952f, 1e-4f) << r.share;
        }
    EXPECT_EQ(Orders('t').back().v.x, 1.0f) << "the last turn sent at full rate";
    Up(GMWALK_KEY_FORWARD);
    // Turning in place is at full speed at once.
    walk.standing      = true;
    const float before = std::atan2(walk.facing.y, walk.facing.x);
    Frame();
    EXPECT_NEAR(std::atan2(walk.facing.y, walk.facing.x) - before, 0.016f * 2.0943952f, 1e-4f);
    Up(GMWALK_KEY_TURN_LEFT);
    Frame();

    // With the camera-drag button the turn keys strafe.
    walk.orders.clear();
    GmWalkSetMouseButtons(0x4, true);
    Down(GMWALK_KEY_TURN_RIGHT);
    Frame();
    ASSERT_FALSE(Orders('d').empty());
    EXPECT_EQ(Orders('d').back().strafe, 1);
    Up(GMWALK_KEY_TURN_RIGHT);
    GmWalkSetMouseButtons(0, true);
    Frame();

    // Moving along a path with no movement key: the turn keys do nothing.
    walk.orders.clear();
    walk.standing = false;
    Down(GMWALK_KEY_TURN_LEFT);
    Frame();
    EXPECT_TRUE(walk.orders.empty());
}

// A game left and another entered: a click on the ground the last game's
// click went to is a new order, not a repeat.
TEST_F(GmWalkInput, AClickWhereTheLastGamesClickWentIsSentAfterAShutdown) {
    GmWalkMousePress({10, 10});
    GmWalkMouseRelease();
    ASSERT_EQ(Orders('p').size(), 1u);
    GmWalkShutdown();
    GmWalkSetPlayer(7);
    walk.orders.clear();
    GmWalkMousePress({10, 10});
    GmWalkMouseRelease();
    EXPECT_EQ(Orders('p').size(), 1u) << "the new game's click was taken for a repeat";
}

TEST_F(GmWalkInput, HoldToMoveAndStick) {
    GmWalkMousePress({10, 10});
    ASSERT_EQ(Orders('p').size(), 1u) << "a click orders a path move";
    Frame(500);
    EXPECT_EQ(Orders('d').size(), 0u);
    Frame(260);
    auto moves = Orders('d');
    ASSERT_EQ(moves.size(), 1u) << "held still for 750 ms";
    EXPECT_NEAR(AngleOf(moves[0].v), AngleOf({300, 400}), 0.3f);
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_MOUSEWALK), 1u);
    walk.position = {10, 0};
    Frame(50);
    EXPECT_EQ(Orders('d').size(), 1u);
    Frame(60);
    EXPECT_EQ(Orders('d').size(), 2u) << "renewed every 100 ms";
    // The cursor's ground at the character's feet: no NaN order.
    walk.groundPoint = {10, 0, 0};
    Frame(110);
    EXPECT_EQ(Orders('d').size(), 2u);
    GmWalkMouseRelease();
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_MOUSEWALK), 0u);
    EXPECT_EQ(walk.orders.back().kind, 's');

    // The stick: straight up moves along the camera's view and raises mode 3.
    walk.orders.clear();
    Down(GMWALK_KEY_AUTORUN);
    GmWalkSetStick({0, 1});
    Frame();
    moves = Orders('d');
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_NEAR(AngleOf(moves[0].v), 90, 0.3f);
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_PAD), 1u);
    EXPECT_TRUE(GmWalkIsAutoRun());
    // Pulled back past 45 degrees: auto-run ends.
    GmWalkSetStick({0.5f, -0.8f});
    EXPECT_FALSE(GmWalkIsAutoRun());
    // Released: faces the camera and stops.
    GmWalkSetStick({0, 0});
    Frame(120);
    EXPECT_EQ(walk.orders.back().kind, 's');
    EXPECT_NEAR(AngleOf(walk.facing), 90, 0.3f);
    EXPECT_EQ(GmCamGetMode(GMCAM_MODE_PAD), 0u);
}
