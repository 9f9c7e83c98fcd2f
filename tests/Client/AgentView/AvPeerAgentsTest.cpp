// The views of the loopback peer's scripted agents: the peer's agent script
// plays in real time on its own thread, its wire bytes decoded by the agent
// module's message handlers; each view, made when its agent appears and
// removed when it goes, follows its agent over the content set's generated
// map. Heights are checked against Embree's hit on the terrain's triangles.
#include <gtest/gtest.h>

#include <embree3/rtcore.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Base/Os/ExeTime.h"
#include "Client/AgentView/AvMgr.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "peer/PeerAgents.h"
#include "support/GameMsgTest.h"
#include "support/MapPathLoan.h"
#include "support/MapSetMap.h"
#include "support/MapTerrainEmbree.h"
#include "support/PathFixture.h"

namespace {

constexpr uint32_t kPaProtocol = 0x5E;
// The ground is asked for over a disc of a quarter of the body's radius (the
// terrain takes discs under one unit as one unit wide, so the disc is kept
// wider). The terrain finds where the rim crosses a grid edge in single
// precision: near steep edges its answer strays past a hundredth (0.012 seen).
constexpr float kPaBodyRadius = 20;
constexpr float kPaDisc       = kPaBodyRadius / 4;

// The peer's thread sends; the test's thread decodes.
std::mutex                        s_paLock;
std::vector<std::vector<uint8_t>> s_paWire;

void PaSend(PeerConn*, const void* msg, uint32_t bytes) {
    std::lock_guard<std::mutex> held(s_paLock);
    auto*                       p = static_cast<const uint8_t*>(msg);
    s_paWire.emplace_back(p, p + bytes);
}

// The peer's own world walks a floor of its own.
PathState*   s_paPeerFloor = nullptr;
MapPathLoan* s_paPeerMap   = nullptr;

ContentPathMap PaFloor() {
    const float side = PEER_AGENTS_SIDE;
    return PathFixtureMap({PathFixturePlane({{0, side, 0, side, 0, side}})}, 0, 0, side, side);
}

// What the test expects of one view between updates.
struct PaTrack {
    bool      seen = false;  // made by this test
    PathPoint asked{};       // the point of the last ground answer
    bool      answered = false;
};

class AvPeerAgentsTest : public GameMsgTest {
protected:
    static void SetUpTestSuite() { TrnTableInit(); }
    void SetUp() override {
        ASSERT_TRUE(m_clientFloor.path && m_peerFloor.path);
        OpenProtocol(kPaProtocol, {AgentRegisterMessages});
        // The generated map's terrain under the client, walking on the floor
        // the server's agents walk on; the map's own path is given back at
        // the end.
        CMap* map = MapSetMapLoad();
        ASSERT_TRUE(map);
        m_ownPath = map->path;
        map->path = nullptr;
        MapTestSetMap(map);
        MapTestLendPath(m_clientFloor.path);
        MapGetRect(&m_rect);
        for (uint32_t def : {PEER_AGENTS_DEF_A, PEER_AGENTS_DEF_B})
            AgentDefRegister(def, [](AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, void** object, float[3],
                                     uint32_t[2]) {
                *func   = [](const AgentNotification*) {};
                *object = nullptr;
            });
        AgentSetWorldRect({0, 0, PEER_AGENTS_SIDE, PEER_AGENTS_SIDE});
        AvInit();
        m_ground = std::make_unique<MapTerrainEmbree>();
        m_top    = 1e30f;
        for (uint32_t i = 2; i < m_ground->vertices.size(); i += 3)
            m_top = std::fmin(m_top, m_ground->vertices[i]);
        s_paPeerFloor = m_peerFloor.path;
        PeerAgentsSetWorld(
            [] { s_paPeerMap = new MapPathLoan(s_paPeerFloor, {0, 0, PEER_AGENTS_SIDE, PEER_AGENTS_SIDE}); },
            [] {
                delete s_paPeerMap;
                s_paPeerMap = nullptr;
            });
    }
    void TearDown() override {
        PeerAgentsStop(m_run);
        PeerAgentsSetWorld(nullptr, nullptr);
        s_paWire.clear();
        m_ground.reset();
        if (m_context) {
            AvClear();
            AgentClearAll(1);
            if (MapGetCurrent()) {
                MapTestLendPath(m_ownPath);
                MapTestSetMap(nullptr);
            }
        }
        CloseProtocol();
    }

    // Decodes what the peer has sent so far.
    void Deliver() {
        std::vector<std::vector<uint8_t>> wire;
        {
            std::lock_guard<std::mutex> held(s_paLock);
            wire.swap(s_paWire);
        }
        for (const std::vector<uint8_t>& msg : wire)
            ASSERT_TRUE(MsgDecode(&m_decoder, msg.data(), uint32_t(msg.size()), nullptr));
    }

    // The terrain's height under (x, y) by Embree, or NAN off the triangles.
    float GroundAt(float x, float y) {
        RTCRayHit hit{};
        hit.ray.org_x = x, hit.ray.org_y = y, hit.ray.org_z = m_top - 10;
        hit.ray.dir_x = 0, hit.ray.dir_y = 0, hit.ray.dir_z = 1;
        hit.ray.tnear = 0, hit.ray.tfar = 1e6f, hit.ray.mask = ~0u;
        hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(m_ground->scene, &m_ground->context, &hit);
        return hit.hit.geomID == RTC_INVALID_GEOMETRY_ID ? NAN : m_top - 10 + hit.ray.tfar;
    }
    // The highest ground (least z) over the disc: on the flat triangles it
    // lies on the rim or at a grid point inside. NAN where a grid step near
    // the disc is steeper than 2 in 1 (cliffs of 27 in 1 stand on the map),
    // where the terrain's own rim crossings lose their hundredth.
    float GroundOver(float x, float y, float r) {
        float       high   = GroundAt(x, y);
        const float column = (x - m_rect.x0) / 96, row = (m_rect.y1 - y) / 96, cells = r / 96 + 1;
        const float j0 = std::fmax(0.0f, std::floor(row - cells)), i0 = std::fmax(0.0f, std::floor(column - cells));
        const float j1 = std::fmin(row + cells, float(m_ground->rows - 2));
        const float i1 = std::fmin(column + cells, float(m_ground->cols - 2));
        for (float j = j0; j <= j1; ++j)
            for (float i = i0; i <= i1; ++i) {
                const uint32_t c = uint32_t(i), w = uint32_t(j);
                const float    h = m_ground->Height(c, w);
                if (std::fabs(m_ground->Height(c + 1, w) - h) > 192 || std::fabs(m_ground->Height(c, w + 1) - h) > 192)
                    return NAN;
                const float* v = &m_ground->vertices[3 * (size_t(w) * m_ground->cols + c)];
                if (std::hypot(v[0] - x, v[1] - y) <= r)
                    high = std::fmin(high, v[2]);
            }
        for (uint32_t k = 0; k < 720; ++k) {
            const float a = float(k) * 3.14159265f / 360;
            high          = std::fmin(high, GroundAt(x + r * std::cos(a), y + r * std::sin(a)));
        }
        return high;
    }

    PathFixtureImport                 m_clientFloor{PaFloor()}, m_peerFloor{PaFloor()};
    PathState*                        m_ownPath = nullptr;
    MapRect                           m_rect{};
    std::unique_ptr<MapTerrainEmbree> m_ground;
    float                             m_top = 0;
    PeerAgentsRun*                    m_run = nullptr;
};

TEST_F(AvPeerAgentsTest, ViewsFollowThePeersAgentsOnTheGeneratedGround) {
    m_run = PeerAgentsStart(nullptr, PaSend);
    std::vector<PaTrack> track(PEER_AGENTS_COUNT + 1);
    uint32_t made = 0, removed = 0, updates = 0, moves = 0, heights = 0, steep = 0, asks = 0, views = 0;
    uint32_t last = ExeTimeGetMs();
    AvAgentResetGroundQueriesForTest();
    for (uint32_t start = last; !PeerAgentsGetProgress().done && ExeTimeGetMs() - start < 30000;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        ASSERT_NO_FATAL_FAILURE(Deliver());
        const uint32_t now = ExeTimeGetMs(), elapsed = now - last;
        last = now;
        AgentTick(elapsed);
        // Views come and go with their agents, as the clients that own them make and drop them.
        for (AgentId id = 1; id <= PEER_AGENTS_COUNT; ++id) {
            CAvAgent* v = ManagerFindAgent(id);
            if (AgentIsValid(id) && !v) {
                AvGadgetCreate(id, 1);
                v = ManagerFindAgent(id);
                ASSERT_TRUE(v) << id;
                v->m_cylinders[1] = {kPaBodyRadius, 100};
                track[id]         = {true, {}, false};
                ++made;
            } else if (!AgentIsValid(id) && v) {
                AvGadgetDestroy(id);
                ++removed;
            }
        }
        if (!elapsed)
            continue;
        // What each view must do in this update: a view whose point moved,
        // that was moving, stands on a prop layer or was never answered reads its ground, and asks
        // the map only for a point it has no answer for (or no answer on a
        // prop layer).
        struct Before {
            CAvAgent* view;
            Vec3      position, velocity;
            uint32_t  plane;
            bool      noGround, grounded;
        };
        std::vector<Before> before;
        uint32_t            due = 0;
        for (AgentId id = 1; id <= PEER_AGENTS_COUNT; ++id) {
            if (CAvAgent* v = ManagerFindAgent(id))
                before.push_back({v, v->m_position, v->m_velocity, v->m_plane, (v->m_flags & AV_FLAG_NO_GROUND) != 0,
                                  (v->m_groundCachePlane >= 0)});
        }
        const uint32_t queries = AvAgentGroundQueriesForTest();
        AvUpdate(float(elapsed) / 1000);
        ++updates;
        for (const Before& b : before) {
            CAvAgent*     v  = b.view;
            const AgentId id = v->m_agentId;
            PathPoint     p;
            AgentGetPoint(&p, id);
            ASSERT_EQ(v->m_position.x, p.position.x) << id;
            ASSERT_EQ(v->m_position.y, p.position.y) << id;
            const bool moved = p.position.x != b.position.x || p.position.y != b.position.y;
            if (moved) {
                Vec2 velocity;
                AgentGetVelocity(&velocity, id);
                ASSERT_FLOAT_EQ(v->m_velocity.x, (velocity.x + b.velocity.x) / 2) << id << ": two samples";
                ASSERT_FLOAT_EQ(v->m_velocity.y, (velocity.y + b.velocity.y) / 2) << id;
                ++moves;
            }
            const bool reads =
                moved || b.velocity.x != 0 || b.velocity.y != 0 || b.velocity.z != 0 || b.plane || !b.grounded;
            PaTrack&   t     = track[id];
            const bool known = t.answered && t.asked.position.x == p.position.x &&
                               t.asked.position.y == p.position.y && t.asked.plane == p.plane;
            const bool asked = reads && (!known || (p.plane && b.noGround));
            if (asked) {
                ++due;
                t.answered = !(v->m_flags & AV_FLAG_NO_GROUND);
                t.asked    = p;
                ASSERT_EQ(t.answered, p.plane == 0) << id << ": the ground answers, no prop layer is loaded";
            }
            // The height the map answered, where the terrain lies under the whole disc.
            if (asked && t.answered && p.position.x > m_rect.x0 + 2 * kPaDisc &&
                p.position.x < m_rect.x1 - 2 * kPaDisc && p.position.y > m_rect.y0 + 2 * kPaDisc &&
                p.position.y < m_rect.y1 - 2 * kPaDisc) {
                const float ground = GroundOver(p.position.x, p.position.y, kPaDisc);
                if (!std::isnan(ground)) {
                    ASSERT_NEAR(v->m_position.z, ground - 1.0f, 0.01f)
                        << id << " at " << p.position.x << ", " << p.position.y;
                    ++heights;
                } else {
                    ++steep;
                }
            }
        }
        ASSERT_EQ(AvAgentGroundQueriesForTest() - queries, due) << "update " << updates;
        asks += due;
        views += uint32_t(before.size());
    }
    ASSERT_TRUE(PeerAgentsGetProgress().done) << PeerAgentsGetProgress().messages << " messages sent";
    // The clear-all that ends the script leaves no agent, and so no view.
    ASSERT_NO_FATAL_FAILURE(Deliver());
    AgentTick(16);
    for (AgentId id = 1; id <= PEER_AGENTS_COUNT; ++id) {
        if (!AgentIsValid(id) && ManagerFindAgent(id)) {
            AvGadgetDestroy(id);
            ++removed;
        }
    }
    EXPECT_EQ(made, PEER_AGENTS_COUNT);
    EXPECT_EQ(removed, PEER_AGENTS_COUNT);
    EXPECT_EQ(AvManagerTableSize(), 0u);
    // Enough of the script went by: the views walked and stood, and asked
    // for their ground far less often than they were updated.
    EXPECT_GT(updates, 50u);
    EXPECT_GT(moves, 150u);
    EXPECT_GT(heights, 50u);
    EXPECT_LT(steep, heights) << "most of the ground is gentle";
    EXPECT_LT(asks, views) << "standing views keep their answer";
}

} // namespace
