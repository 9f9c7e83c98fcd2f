// Walking with the keys in a real window on a private X server, over the
// game connection to the loopback peer: xdotool holds the default key map's
// movement keys, SDL and the frame system turn them into actions, a frame that
// registered the walking keys hands them to the movement input, and the
// default walking world orders the controlled character through the character
// client. The peer walks its own copy of the character on the content set's
// path map and logs each request; once both stand, the peer's agent and the
// client's sync copy agree bit for bit.
//
// The camera stands still, looking along +y (a fake agent view), so that the
// directions the requests carry are known in advance. Frames, the agents'
// ticks and the walking input run at the real clock's pace, as the program's
// loop runs them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Base/Os/ExeTime.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Const/Programmer/ConstKey.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Net/Cli/GcStore.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmWalk.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/AgentInt.h"
#include "Engine/Event/Evt.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathApi.h"
#include "GmCamFakeWorld.h"
#include "content/Content.h"
#include "content/ContentPath.h"
#include "peer/PeerAuth.h"
#include "peer/PeerChar.h"
#include "peer/PeerGame.h"
#include "peer/PeerMove.h"
#include "peer/PeerRequests.h"
#include "peer/PeerRoles.h"
#include "peer/PeerScenario.h"
#include "peer/PeerServer.h"
#include "support/CtlWindowFixture.h"
#include "support/LogCapture.h"
#include "support/MapPathLoan.h"
#include "support/PortalFake.h"
#include "support/SetGroundPath.h"
#include "support/VirtualPad.h"

namespace {

// What the context's passes run for the test: actions, posted records.
struct WalkPeerState {
    std::deque<std::function<void()>>            actions;
    std::vector<std::pair<uint32_t, std::string>> records;  // code, body
    bool                                         ticking  = false;
    // The character's movement history: whether it predicts the character,
    // and how often a verification of the sync copy took that away.
    bool                                         predicted = false;
    uint32_t                                     rejected  = 0;
    uint32_t                                     predictedPasses = 0;
    bool                                         handlers = false;
    uint32_t                                     lastMs   = 0;
};
WalkPeerState* g_wp = nullptr;
// The turn rates the walking input ordered, and the default order it wraps;
// the walking input's own clock at each path move and direction move it
// ordered.
std::vector<float>    g_wpTurns;
void (*g_wpSetTurn)(float) = nullptr;
std::vector<uint32_t> g_wpPathTimes, g_wpDirTimes;
void (*g_wpMoveDir)(const Vec2&, float, int32_t, int32_t, bool) = nullptr;
void (*g_wpMoveToPoint)(const GmWalkPoint&)                     = nullptr;
uint32_t (*g_wpClock)()                                          = nullptr;
// The ground under the cursor: this window draws no world to pick, so the
// cursor's ground is a point of the test's choosing.
Vec3 g_wpGround{};

void WpOnPosted(const EvtMsg&, const void* data) {
    EvtPostedHdr hdr;
    std::memcpy(&hdr, data, sizeof(hdr));
    const char* body = static_cast<const char*>(data) + sizeof(hdr);
    if (g_wp)
        g_wp->records.push_back({hdr.code, std::string(body, hdr.bytes)});
}


// The left stick's binding: its axis messages reach the host frame.
constexpr uint32_t kWpStickBinding = 1;

int32_t WalkHostProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const uint32_t* key = reinterpret_cast<const uint32_t*>(wparam);
    bool            handled = false;
    switch (hdr->msgId) {
    case FRAME_MSG_KEY_DOWN:
        // A held key's repeats are not new presses (a double tap would see one).
        if (key[1])
            return 1;
        GmWalkKeyDown(key[0], &handled);
        return handled ? 1 : 0;
    case FRAME_MSG_KEY_UP: GmWalkKeyUp(key[0], &handled); return 1;
    case FRAME_MSG_GAMEPAD_AXIS: {
        const auto* axis = reinterpret_cast<const FrameGamepadAxisMsg*>(wparam);
        if (axis->binding != kWpStickBinding)
            return 0;
        GmWalkSetStick({axis->x, axis->y});
        *reinterpret_cast<uint32_t*>(lparam) = 1;
        return 1;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        // As the game view: a left press alone is a click on the world, a
        // left press under another button begins a hold.
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (m->button == 0 && m->buttonState == 1)
            GmWalkMousePress({m->x, m->y});
        else if (m->button == 0)
            GmWalkMouseHoldBegin();
        GmWalkSetMouseButtons(m->buttonState, true);
        return 0;
    }
    case FRAME_MSG_MOUSE_UP: {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (m->button == 0)
            GmWalkMouseRelease();
        GmWalkSetMouseButtons(m->buttonState, false);
        return 0;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        GmWalkMouseMove({m->x, m->y});
        return 0;
    }
    default: return FrameDefProc(hdr, wparam, lparam);
    }
}

// One move request as the peer logged it.
struct WpRequest {
    uint32_t id = 0;
    Vec2     at{}, step{};
    uint32_t plane = 0, code = 0;
    uint32_t word[2]{};  // 64: the two fields' bits
};

WpRequest WpParse(const std::string& line) {
    WpRequest r;
    std::sscanf(line.c_str(), "%u:", &r.id);
    const char* rest = std::strchr(line.c_str(), ':') + 1;
    if (r.id == 61)
        std::sscanf(rest, " (%f,%f) %u (%f,%f) %u", &r.at.x, &r.at.y, &r.plane, &r.step.x, &r.step.y, &r.code);
    else if (r.id == 71 || r.id == 62)
        std::sscanf(rest, " (%f,%f) %u", &r.at.x, &r.at.y, &r.plane);
    else if (r.id == 64)
        std::sscanf(rest, " %u %u", &r.word[0], &r.word[1]);
    return r;
}

// Directions are made unit by the fast reciprocal square root, whose table
// keeps the value within half a percent: the 768-unit steps, and the unit
// facings, come that close.
constexpr double kWpUnitTolerance = 5e-3;
constexpr double kWpStepTolerance = 768.0 * kWpUnitTolerance;

double WpDegrees(const Vec2& v) {
    return std::atan2(double(v.y), double(v.x)) * 180.0 / 3.14159265358979323846;
}

class GmWalkPeerWindowTest : public CtlWindowFixture {
protected:
    GmWalkPeerWindowTest() : CtlWindowFixture(u"KvWalkPeer", WalkHostProc) {}

    static void SetUpTestSuite() {
        static bool s_registered = [] {
            PeerRolesRegisterOpened();
            return true;
        }();
        (void)s_registered;
    }

    void SetUp() override {
        g_wp = &m_state;
        GcStoreReset();
        CtlWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_server = PeerServerStart(0, nullptr, nullptr, 0);
        ASSERT_TRUE(m_server);
        PeerGameForgetCharacterBlobs();
        GcApiSetPortal(&PortalFakeOps([](std::function<void()> a) { g_wp->actions.push_back(std::move(a)); }));
        GcApiSetTransactionTimeout(GC_TRANS_TIMEOUT_MS);

        ASSERT_TRUE(m_path);

        // The default key map, as the interface sets it at start-up.
        FrameSetKeyMap(CONST_KEY_MAP_SIZE, ConstKeyGetDefaultMap());
        GmWalkRegisterKeys(m_host);
        FrameSetMouseFlags(m_host, 47, 0);  // the game view's mouse input

        g_world         = &m_camWorld;
        m_camWorld.agents[1] = FakeAgent{};
        GmCamSetWorld(&kFakeOps);
        GmCamInit();
        GmCamReset();
        GmCamRig* rig       = GmCamGetRig();
        rig->eye.current    = {0, -400, -200};
        rig->target.current = {0, 0, -100};

        m_rig->onRenderEnd = [] { WpPass(); };
        m_state.lastMs     = ExeTimeGetMs();
        m_lastStep         = m_state.lastMs;
        ASSERT_NO_FATAL_FAILURE(Enter());
    }

    void TearDown() override {
        if (m_entered) {
            X({"keyup", "w", "s", "a", "d", "q", "e"});
            Do([] {
                GmWalkShutdown();
                CharMsgSend97(u"");  // the scenario's end: every agent goes
            });
            bool gone = false;
            EXPECT_TRUE(Pump([&] {
                Do([&gone] { gone = CharCliGetContext()->agentList.Count() == 0; });
                return gone;
            }));
            EXPECT_FALSE(PeerScenarioGetProgress().failed);
        }
        if (m_rig) {
            Do([this] {
                m_state.ticking = false;
                GmWalkShutdown();
                GmWalkSetWorld(nullptr);
                MissionCliContext()->m_map = MISSION_MAPS;
                delete m_loan;
                m_loan = nullptr;
                GcApiStop();
            });
            for (int i = 0; i < 20; ++i)
                Step();
            m_rig->onRenderEnd = nullptr;
        }
        GmCamReset();
        GmCamSetWorld(nullptr);
        g_world = nullptr;
        CtlWindowFixture::TearDown();
        if (m_server)
            PeerServerStop(m_server);
        GcApiSetPortal(nullptr);
        g_wp = nullptr;
    }

    // Each step moves the rig's clock by the real time that passed, so that
    // the event timers (the double taps' 0.2 s) and the walking input's clock
    // agree with the peer's.
    void Step() override {
        const uint32_t now = ExeTimeGetMs();
        const uint32_t ms  = now - m_lastStep;
        m_lastStep         = now;
        m_rig->Step(ms ? ms : 1);
    }

    // Runs on the interactive context at each render: handlers once, the
    // flush interval, the agents' tick and the walking input on the real
    // clock, then the test's actions.
    static void WpPass() {
        WalkPeerState& s = *g_wp;
        if (!s.handlers) {
            EvtHandlerRegister(EVENT_POSTED, WpOnPosted, 0);
            s.handlers = true;
        }
        GcApiSetQueueFlushMs(16);
        const uint32_t now = ExeTimeGetMs();
        const uint32_t ms  = now - s.lastMs;
        s.lastMs           = now;
        if (s.ticking) {
            WpNoteRejections(&s);
            AgentTick(ms);
            WpNoteRejections(&s);
            GmWalkUpdate(float(ms) / 1000.0f);
            s.predicted = WpPredicted();
            s.predictedPasses += s.predicted ? 1 : 0;
        }
        while (!s.actions.empty()) {
            std::function<void()> action = std::move(s.actions.front());
            s.actions.pop_front();
            action();
        }
    }

    // Only a rejected verification takes the prediction away here (nothing
    // locks the character); the next move of the client's marks it again.
    static bool WpPredicted() {
        AgentContext* context = AgentContextGet();
        return PEER_REQUESTS_AGENT < context->historyStates.Count() &&
               context->historyStates[PEER_REQUESTS_AGENT].clientControlled;
    }
    static void WpNoteRejections(WalkPeerState* s) {
        const bool now = WpPredicted();
        s->rejected += s->predicted && !now ? 1 : 0;
        s->predicted = now;
    }

    void Do(std::function<void()> action) {
        m_state.actions.push_back(std::move(action));
        for (int i = 0; i < 1000 && !m_state.actions.empty(); ++i)
            Step();
    }
    const std::string* WaitRecord(uint32_t code, size_t from) {
        const std::string* found = nullptr;
        Pump([&] {
            for (size_t i = from; i < m_state.records.size(); ++i)
                if (m_state.records[i].first == code) {
                    found = &m_state.records[i].second;
                    return true;
                }
            return false;
        });
        return found;
    }
    // Steps for `ms` real milliseconds.
    void Hold(uint32_t ms) {
        const uint32_t start = ExeTimeGetMs();
        while (ExeTimeGetMs() - start < ms)
            Step();
    }

    void Enter() {
        const size_t mark0 = m_state.records.size();
        const uint32_t port = PeerServerGetPort(m_server);
        const std::string text = "127.0.0.1:" + std::to_string(port);
        const std::u16string auth(text.begin(), text.end());
        Do([auth, port] {
            GcApiSetAuthServer(auth.c_str());
            ASSERT_EQ(GcApiStart(port), 1u);
        });
        ASSERT_TRUE(WaitRecord(GC_RECORD_HELLO, mark0));
        Do([] { GcApiLogin(PEER_AUTH_ACCOUNT, PEER_AUTH_PASSWORD, nullptr); });
        const std::string* login = WaitRecord(GC_RECORD_LOGIN, mark0);
        ASSERT_TRUE(login);
        ASSERT_GE(login->size(), 4u);
        uint32_t result = 1;
        std::memcpy(&result, login->data(), 4);
        ASSERT_EQ(result, 0u);
        const size_t mark = m_state.records.size();
        Do([] { GcApiGameRequestDefault(); });
        const std::string* request = WaitRecord(GC_RECORD_GAME_REQUEST, mark);
        ASSERT_TRUE(request);
        GcGameRequestRecord game{};
        ASSERT_EQ(request->size(), sizeof(game));
        std::memcpy(&game, request->data(), sizeof(game));
        Do([this] {
            m_loan = new MapPathLoan(m_path, m_rect, 60);
            AgentDefRegister(KV_AGENTDEF_CHAR, CharCliAgentCreate);
            AgentSetWorldRect({m_rect.x0, m_rect.y0, m_rect.x1, m_rect.y1});
            CharCliSetControlledPlayer(PEER_REQUESTS_PLAYER_ID);
            CharCliGetContext()->playerTeamToken = PEER_CHAR_AGENTS_TOKEN;
            MissionCliContext()->m_map          = MISSION_MAP_GAME;
        });
        const NetAddress address = game.address;
        Do([address] { GcApiGamePlay(1, 2, address, PEER_SCENARIO_CHAR_REQUESTS, 0, 0); });
        ASSERT_TRUE(WaitRecord(GC_RECORD_GAME_PLAY, mark));
        m_entered       = true;
        bool controlled = false;
        ASSERT_TRUE(Pump([&] {
            Do([&controlled] { controlled = CharCliGetControlledChar() != nullptr; });
            return controlled;
        }));
        Do([this] {
            // The walking world as the program has it, but for the agent
            // view: this client draws no agents, so validity and velocity
            // come from the agent module itself.
            m_walkOps          = *GmWalkWorld();
            g_wpTurns.clear();
            g_wpSetTurn        = m_walkOps.setTurn;
            m_walkOps.setTurn  = [](float rate) {
                g_wpTurns.push_back(rate);
                g_wpSetTurn(rate);
            };
            g_wpPathTimes.clear();
            g_wpDirTimes.clear();
            g_wpClock             = m_walkOps.now;
            g_wpMoveDir           = m_walkOps.moveDir;
            g_wpMoveToPoint       = m_walkOps.moveToPoint;
            m_walkOps.moveDir     = [](const Vec2& d, float distance, int32_t forward, int32_t strafe, bool send) {
                g_wpDirTimes.push_back(g_wpClock());
                g_wpMoveDir(d, distance, forward, strafe, send);
            };
            m_walkOps.moveToPoint = [](const GmWalkPoint& point) {
                g_wpPathTimes.push_back(g_wpClock());
                g_wpMoveToPoint(point);
            };
            m_walkOps.groundUnder = [](const Vec2&, Vec3* point, uint32_t* plane) {
                *point = g_wpGround;
                *plane = 0;
                return true;
            };
            m_walkOps.validate = [](AgentId a) { return AgentIsValid(a) != 0; };
            m_walkOps.standing = [](AgentId a) {
                Vec2 v{};
                AgentGetVelocity(&v, a);
                return v.x == 0.0f && v.y == 0.0f;
            };
            GmWalkSetWorld(&m_walkOps);
            // The player's agent, as the player's description (89) sets it
            // in a game; this scenario describes no player.
            CharCliPlayerSetAgentId(PEER_REQUESTS_PLAYER_ID, CharCliGetControlledChar()->m_agent);
            GmWalkSetPlayer(PEER_REQUESTS_PLAYER_ID);
            m_state.lastMs  = ExeTimeGetMs();
            m_state.ticking = true;
            m_testFrom      = PeerRequestsLogged().size();
        });
    }

    // The peer's requests logged from `from` on, parsed.
    std::vector<WpRequest> Requests(size_t from) const {
        const std::vector<std::string> lines = PeerRequestsLogged();
        std::vector<WpRequest>         out;
        for (size_t i = from; i < lines.size(); ++i)
            out.push_back(WpParse(lines[i]));
        return out;
    }
    static std::vector<WpRequest> Of(const std::vector<WpRequest>& all, uint32_t id) {
        std::vector<WpRequest> out;
        for (const WpRequest& r : all)
            if (r.id == id)
                out.push_back(r);
        return out;
    }
    size_t Mark() const { return PeerRequestsLogged().size(); }
    // The peer's lines from `from` on, for a failure's message.
    static std::string Lines(size_t from) {
        const std::vector<std::string> lines = PeerRequestsLogged();
        std::string                    out;
        for (size_t i = from; i < lines.size(); ++i)
            out += lines[i] + "\n";
        return out;
    }

    // Both stand and agree: the peer's agent is the client's sync copy bit
    // for bit, and the client's own copy lies within 0.01 of it.
    void ExpectAgreeStanding(const char* what) {
        SCOPED_TRACE(what);
        bool  same = false;
        float gap  = INFINITY;
        Vec2  mine{};
        const bool agreed = Pump([&] {
            const PeerMoveStats peer = PeerMoveGetStats();
            Do([&] {
                AgentContext* context = AgentContextGet();
                const CAgent* sync    = AgentFind(context, WORLD_SYNC, PEER_REQUESTS_AGENT);
                const CAgent* own     = AgentFind(context, WORLD_CLIENT, PEER_REQUESTS_AGENT);
                same = sync && own && !peer.moving && !sync->IsMoving() && !own->IsMoving() &&
                       std::bit_cast<uint32_t>(sync->m_point.position.x) == std::bit_cast<uint32_t>(peer.x) &&
                       std::bit_cast<uint32_t>(sync->m_point.position.y) == std::bit_cast<uint32_t>(peer.y) &&
                       sync->m_point.plane == peer.plane;
                if (own) {
                    mine = own->m_point.position;
                    gap  = std::hypot(mine.x - peer.x, mine.y - peer.y);
                }
            });
            return same;
        });
        EXPECT_TRUE(agreed) << "the peer's agent and the sync copy never agreed standing";
        EXPECT_GT(m_state.predictedPasses, 0u) << "the history never predicted the character";
        EXPECT_EQ(m_state.rejected, 0u) << "verifications of the sync copy rejected";
        const PeerMoveStats peer = PeerMoveGetStats();
        EXPECT_LE(gap, 0.01f) << "the client's own copy (" << mine.x << ", " << mine.y << ") against the peer's ("
                              << peer.x << ", " << peer.y << ")\n"
                              << Lines(m_testFrom);
    }
    uint32_t Mode(uint32_t mode) {
        uint32_t on = 0;
        Do([&] { on = GmCamGetMode(mode); });
        return on;
    }

    WalkPeerState  m_state;
    FakeWorld      m_camWorld;
    GmWalkWorldOps m_walkOps{};
    PeerServer*    m_server = nullptr;
    SetGroundPath  m_ground;
    const MapRect& m_rect    = m_ground.rect;
    PathState*     m_path    = m_ground.path;
    MapPathLoan*   m_loan    = nullptr;
    bool           m_entered = false;
    size_t         m_testFrom = 0;
    uint32_t       m_lastStep = 0;
    LogCapture     m_log;
};

}  // namespace

// W alone walks along the view (code 1, 768 ahead); E added strafes right at
// 26.6 degrees off it (code 3); S with Q walks back and left at 45 degrees
// (code 5). Releasing the keys stops the character with request 71; the
// key-walk camera mode is raised only while keys move it.
TEST_F(GmWalkPeerWindowTest, HeldKeysWalkStrafeAndStop) {
    size_t from = Mark();
    X({"keydown", "w"});
    ASSERT_TRUE(Pump([&] { return !Of(Requests(from), 61).empty(); }));
    EXPECT_EQ(Mode(GMCAM_MODE_KEYWALK), 1u);
    Hold(300);
    X({"keydown", "e"});
    ASSERT_TRUE(Pump([&] { return Of(Requests(from), 61).size() >= 2; }));
    Hold(300);
    X({"keyup", "e"});
    X({"keyup", "w"});
    ASSERT_TRUE(Pump([&] { return !Of(Requests(from), 71).empty(); }));
    ExpectAgreeStanding("after W and E");
    EXPECT_EQ(Mode(GMCAM_MODE_KEYWALK), 0u);

    struct Want {
        uint32_t code;
        double   degrees;  // from +x
    };
    std::vector<WpRequest> moves = Of(Requests(from), 61);
    ASSERT_GE(moves.size(), 2u);
    const Want first[] = {{1, 90.0}, {3, 90.0 - std::atan2(1.0, 2.0) * 180.0 / 3.14159265358979323846}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(moves[i].code, first[i].code);
        EXPECT_NEAR(std::hypot(moves[i].step.x, moves[i].step.y), 768.0, kWpStepTolerance);
        EXPECT_NEAR(WpDegrees(moves[i].step), first[i].degrees, 0.01);
    }
    // Identical orders are not sent twice in a row.
    const std::vector<WpRequest> all = Requests(from);
    for (size_t i = 1; i < all.size(); ++i) {
        if (all[i].id == 61 && all[i - 1].id == 61) {
            EXPECT_FALSE(all[i].step.x == all[i - 1].step.x && all[i].step.y == all[i - 1].step.y &&
                         all[i].at.x == all[i - 1].at.x && all[i].at.y == all[i - 1].at.y)
                << "request " << i << " repeats the one before";
        }
    }

    from = Mark();
    X({"keydown", "s"});
    X({"keydown", "q"});
    ASSERT_TRUE(Pump([&] {
        for (const WpRequest& r : Of(Requests(from), 61))
            if (r.code == 5)
                return true;
        return false;
    }));
    Hold(300);
    X({"keyup", "q"});
    X({"keyup", "s"});
    ASSERT_TRUE(Pump([&] { return !Of(Requests(from), 71).empty(); }));
    ExpectAgreeStanding("after S and Q");
    bool seen = false;
    for (const WpRequest& r : Of(Requests(from), 61))
        if (r.code == 5) {
            seen = true;
            EXPECT_NEAR(WpDegrees(r.step), -135.0, 0.01) << "back and left, 45 degrees off the back";
            EXPECT_NEAR(std::hypot(r.step.x, r.step.y), 768.0, kWpStepTolerance);
        }
    EXPECT_TRUE(seen);
    EXPECT_EQ(m_log.Count(u"out of sync"), 0u);
    EXPECT_EQ(PeerMoveGetStats().refused, 0u);
}

// A turn key held while running ramps the turn rate over a second: the
// character client is ordered 0.425, 0.565, 0.752, then the full rate. While
// it runs the turn is the client's own (no request 64 leaves): the peer sees
// it in the moves, whose headings turn left.
TEST_F(GmWalkPeerWindowTest, TurningWhileRunningRampsOverASecond) {
    const size_t from = Mark();
    X({"keydown", "w"});
    ASSERT_TRUE(Pump([&] { return !Of(Requests(from), 61).empty(); }));
    X({"keydown", "a"});
    ASSERT_TRUE(Pump([&] { return !g_wpTurns.empty() && g_wpTurns.back() == 1.0f; })) << Lines(from);
    X({"keyup", "a"});
    X({"keyup", "w"});
    ASSERT_TRUE(Pump([&] { return !Of(Requests(from), 71).empty(); }));
    ExpectAgreeStanding("after the turn");
    std::vector<float> rates;
    for (const float rate : g_wpTurns)
        if (rate != 0.0f && (rates.empty() || rates.back() != rate))
            rates.push_back(rate);
    EXPECT_EQ(rates, (std::vector<float>{0.425f, 0.565f, 0.752f, 1.0f}));
    // Left turns: each renewed heading lies counter-clockwise of the last.
    const std::vector<WpRequest> moves = Of(Requests(from), 61);
    ASSERT_GE(moves.size(), 3u);
    uint32_t left = 0;
    for (size_t i = 1; i < moves.size(); ++i) {
        const double turn = std::remainder(WpDegrees(moves[i].step) - WpDegrees(moves[i - 1].step), 360.0);
        EXPECT_GE(turn, -0.01) << "move " << i;
        left += turn > 1.0 ? 1 : 0;
    }
    EXPECT_GE(left, 2u) << Lines(from);
    EXPECT_EQ(m_log.Count(u"out of sync"), 0u);
}

// With double taps on, W tapped twice runs on its own until S; S tapped
// twice turns the character around: a step of 2 units against the view,
// with the key-walk mode held for the turn's 500 ms.
TEST_F(GmWalkPeerWindowTest, DoubleTapsRunOnAndTurnAround) {
    Do([] { GmWalkSetDoubleTap(true); });
    size_t from = Mark();
    X({"key", "--delay", "60", "w", "w"});
    ASSERT_TRUE(Pump([] { return GmWalkIsAutoRun(); }));
    Hold(600);
    EXPECT_TRUE(Of(Requests(from), 71).empty()) << "auto-run goes on with the keys up";
    EXPECT_EQ(Mode(GMCAM_MODE_KEYWALK), 1u);
    X({"key", "s"});
    ASSERT_TRUE(Pump([&] { return !Of(Requests(from), 71).empty(); }));
    EXPECT_FALSE(GmWalkIsAutoRun());
    ExpectAgreeStanding("after the auto-run");
    Hold(300);  // the tap timer of S runs out

    from = Mark();
    X({"key", "--delay", "60", "s", "s"});
    ASSERT_TRUE(Pump([&] {
        for (const WpRequest& r : Of(Requests(from), 61))
            if (r.code == 1 && std::hypot(r.step.x, r.step.y) < 3)
                return true;
        return false;
    }));
    for (const WpRequest& r : Of(Requests(from), 61))
        if (r.code == 1) {
            EXPECT_NEAR(r.step.x, 0.0f, 1e-4);
            EXPECT_NEAR(r.step.y, -2.0f, 2 * kWpUnitTolerance) << "2 units against the view";
        }
    ExpectAgreeStanding("after the turn-around");
    EXPECT_EQ(m_log.Count(u"out of sync"), 0u);
}

// The left stick through a virtual game controller: pushed straight up it
// walks along the camera's view (pad mode 3 raised, orders renewed every
// 100 ms at most); pulled back within 45 degrees of straight back it ends
// auto-run, farther off it does not; let go, the
// character faces the view and stops, and mode 3 is lowered.
TEST_F(GmWalkPeerWindowTest, TheStickWalksAlongTheViewAndItsReleaseStops) {
    VirtualPad pad;
    ASSERT_TRUE(pad.Ready()) << SDL_GetError();
    Do([this] {
        // The interface's default tuning (auto-run cancelled within 45
        // degrees of straight back): no interface started here to read it.
        m_walkOps.padCancelCosine = [] { return std::cos(45.0f * 3.1415927f / 180.0f); };
        uint32_t buttons[GAMEPAD_BUTTON_COUNT][3] = {};
        uint32_t axes[GAMEPAD_AXIS_COUNT]         = {kWpStickBinding};
        FrameSetGamepadBindings(0, GAMEPAD_BUTTON_COUNT, &buttons[0][0], GAMEPAD_AXIS_COUNT, axes);
        FrameEnableGamepad();
        FrameSetGamepadFlags(m_host, FRAME_GAMEPAD_AXIS, 0);
        FrameGamepadListAdd(m_host);
    });
    size_t from = Mark();
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32767);
    ASSERT_TRUE(Pump([&] { return !Of(Requests(from), 61).empty(); })) << Lines(from);
    EXPECT_EQ(Mode(GMCAM_MODE_PAD), 1u);
    Hold(500);
    std::vector<WpRequest> moves = Of(Requests(from), 61);
    ASSERT_GE(moves.size(), 2u) << "the order is renewed while the stick is held";
    EXPECT_LE(moves.size(), 7u) << "at most one order each 100 ms";
    for (const WpRequest& r : moves) {
        EXPECT_EQ(r.code, 1u);
        EXPECT_NEAR(WpDegrees(r.step), 90.0, 0.01) << "along the view";
        EXPECT_NEAR(std::hypot(r.step.x, r.step.y), 768.0, kWpStepTolerance);
    }

    // Auto-run on; the stick 60 degrees off straight back (heading -30)
    // leaves it on, 30 degrees off (heading -60) ends it.
    X({"key", "r"});
    ASSERT_TRUE(Pump([] { return GmWalkIsAutoRun(); }));
    auto heading = [&](size_t mark, double degrees) {
        return Pump([&] {
            for (const WpRequest& r : Of(Requests(mark), 61))
                if (std::fabs(WpDegrees(r.step) - degrees) < 5)
                    return true;
            return false;
        });
    };
    size_t mark = Mark();
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 28377);  // 32767 sin 60
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, 16384);  // 32767 cos 60, SDL's y grows down
    ASSERT_TRUE(heading(mark, -30)) << Lines(mark);
    EXPECT_TRUE(GmWalkIsAutoRun()) << "60 degrees off straight back";
    mark = Mark();
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 16384);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, 28377);
    ASSERT_TRUE(heading(mark, -60)) << Lines(mark);
    EXPECT_FALSE(GmWalkIsAutoRun()) << "30 degrees off straight back";
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    from = Mark();
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    ASSERT_TRUE(Pump([&] { return !Of(Requests(from), 71).empty(); }));
    EXPECT_EQ(Mode(GMCAM_MODE_PAD), 0u);
    Vec2 facing{};
    Do([&] { facing = CharCliGetControlledFacing(); });
    EXPECT_NEAR(facing.x, 0.0f, 1e-4);
    EXPECT_NEAR(facing.y, 1.0f, kWpUnitTolerance) << "the character faces the view";
    ExpectAgreeStanding("after the stick");
    EXPECT_EQ(m_log.Count(u"out of sync"), 0u);
}

// The left button held still: the press orders a path move to the ground
// under the cursor (62); after 750 ms hold-to-move takes over (mode 6) with
// direction moves toward it, renewed no sooner than every 100 ms; the release
// stops the character and lowers mode 6.
TEST_F(GmWalkPeerWindowTest, HoldToMoveAfterThreeQuartersOfASecond) {
    float x0 = 0, y0 = 0;
    PeerRequestsStart(&x0, &y0);
    g_wpGround = {x0, y0 - 500, 0};  // on the ground, inside the map
    MoveTo(640, 360);
    const size_t from = Mark();
    X({"mousedown", "1"});
    ASSERT_TRUE(Pump([&] { return !Of(Requests(from), 62).empty(); })) << Lines(from);
    ASSERT_TRUE(Pump([&] { return Of(Requests(from), 61).size() >= 3; })) << Lines(from);
    EXPECT_EQ(Mode(GMCAM_MODE_MOUSEWALK), 1u);
    X({"mouseup", "1"});
    ASSERT_TRUE(Pump([&] { return !Of(Requests(from), 71).empty(); })) << Lines(from);
    EXPECT_EQ(Mode(GMCAM_MODE_MOUSEWALK), 0u);
    ExpectAgreeStanding("after the hold");

    const std::vector<WpRequest> path = Of(Requests(from), 62);
    ASSERT_EQ(path.size(), 1u);
    EXPECT_EQ(path[0].at.x, x0);
    EXPECT_EQ(path[0].at.y, y0 - 500);
    ASSERT_EQ(g_wpPathTimes.size(), 1u);
    ASSERT_GE(g_wpDirTimes.size(), 3u);
    EXPECT_GE(g_wpDirTimes[0] - g_wpPathTimes[0], 750u) << "hold-to-move waits 750 ms";
    for (size_t i = 1; i < g_wpDirTimes.size(); ++i)
        EXPECT_GE(g_wpDirTimes[i] - g_wpDirTimes[i - 1], 100u) << "renewed every 100 ms at most";
    for (const WpRequest& r : Of(Requests(from), 61)) {
        EXPECT_EQ(r.code, 1u);
        EXPECT_NEAR(WpDegrees(r.step), WpDegrees({g_wpGround.x - r.at.x, g_wpGround.y - r.at.y}), 0.5)
            << "toward the ground under the cursor";
    }
    EXPECT_EQ(m_log.Count(u"out of sync"), 0u);
}

// Mouse look (the right button held): the turn keys strafe instead of
// turning, so W with A walks forward and left (code 2) at 26.6 degrees off
// the view, and no turn is ordered.
TEST_F(GmWalkPeerWindowTest, TurnKeysStrafeUnderMouseLook) {
    MoveTo(640, 360);
    const size_t from = Mark();
    X({"mousedown", "3"});
    X({"keydown", "w"});
    X({"keydown", "a"});
    ASSERT_TRUE(Pump([&] {
        for (const WpRequest& r : Of(Requests(from), 61))
            if (r.code == 2)
                return true;
        return false;
    })) << Lines(from);
    X({"keyup", "a"});
    X({"keyup", "w"});
    X({"mouseup", "3"});
    ASSERT_TRUE(Pump([&] { return !Of(Requests(from), 71).empty(); })) << Lines(from);
    ExpectAgreeStanding("after mouse look");
    for (const WpRequest& r : Of(Requests(from), 61)) {
        if (r.code == 2) {
            EXPECT_NEAR(WpDegrees(r.step), 90.0 + std::atan2(1.0, 2.0) * 180.0 / 3.14159265358979323846, 0.01);
        }
    }
    for (const float rate : g_wpTurns) {
        EXPECT_EQ(rate, 0.0f) << "the turn keys turned nothing";
    }
    EXPECT_EQ(m_log.Count(u"out of sync"), 0u);
}

// Both buttons held walk forward; W held as well still gives forward 1, not
// 2 (code 1, one 768-unit step); S then cancels the buttons' forward
// (forward 0) and the character stops.
TEST_F(GmWalkPeerWindowTest, BothButtonsWalkForwardOnceAndBackwardCancelsThem) {
    MoveTo(640, 360);
    const size_t from = Mark();
    X({"mousedown", "3"});
    X({"mousedown", "1"});
    ASSERT_TRUE(Pump([&] { return !Of(Requests(from), 61).empty(); })) << Lines(from);
    X({"keydown", "w"});
    Hold(300);
    X({"keyup", "w"});
    const size_t beforeBack = Requests(from).size();
    X({"keydown", "s"});
    ASSERT_TRUE(Pump([&] {
        const std::vector<WpRequest> all = Requests(from);
        for (size_t i = beforeBack; i < all.size(); ++i)
            if (all[i].id == 71)
                return true;
        return false;
    })) << Lines(from);
    X({"keyup", "s"});
    X({"mouseup", "1"});
    X({"mouseup", "3"});
    ExpectAgreeStanding("after the buttons");
    const std::vector<WpRequest> moves = Of(Requests(from), 61);
    ASSERT_FALSE(moves.empty());
    for (const WpRequest& r : moves) {
        EXPECT_EQ(r.code, 1u) << Lines(from);
        EXPECT_NEAR(std::hypot(r.step.x, r.step.y), 768.0, kWpStepTolerance);
        EXPECT_NEAR(WpDegrees(r.step), 90.0, 0.01) << "along the view";
    }
    EXPECT_EQ(m_log.Count(u"out of sync"), 0u);
}
