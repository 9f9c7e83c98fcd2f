// 2,000 agents under random orders for ten minutes of game time in both
// worlds, with the module's invariants checked after every tick.
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "Engine/Agent/AgentFixture.h"

namespace {

constexpr uint32_t AGENTS  = 2000;
constexpr uint32_t GAME_MS = 10 * 60 * 1000;
constexpr float    MAP     = 60000;

// Feeds random orders to both worlds and watches each notification. s_destroyed holds the ids
// whose destroy notification has come and which have not been created again: CheckNotification
// adds to it and CreateAgent takes out. It is static because the callback gets only the record and
// no fixture.
class AgentSoakTest : public AgentFixture {
protected:
    void SetUp() override {
        AgentFixture::SetUp();
        AgentSetWorldRect({0, 0, MAP, MAP});
        s_onNotify = CheckNotification;
        s_destroyed.clear();
    }

    // Nothing reaches a client about an agent after it began to go away.
    static void CheckNotification(const AgentNotification* n) {
        AgentContext* context = AgentContextGet();
        CAgent*       sync    = AgentFind(context, WORLD_SYNC, n->agent);
        // The sync copy must still be findable for every record, the destroy record included.
        ASSERT_TRUE(sync);
        if (n->code == AGENT_NOTIFY_DESTROY) {
            // The insert fails if the id is already in the set, which would mean two destroy
            // notifications for one life of the agent.
            EXPECT_TRUE(s_destroyed.insert(n->agent).second);
            return;
        }
        EXPECT_FALSE(sync->IsDestroying()) << "code " << n->code << " for agent " << n->agent;
        EXPECT_FALSE(s_destroyed.count(n->agent));
    }

    Vec2 RandomPoint() { return {coord(rng), coord(rng)}; }
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

    // Values are random but stay within what AgentMsgCreate accepts: facing modes below 16, a move
    // speed of at most 1 and a facing of unit length. The id leaves s_destroyed before the create
    // message, as the new agent's first notification would otherwise count as one for a dead
    // agent.
    void CreateAgent(AgentId id) {
        AgentCreateParams p = Params(id, RandomPoint());
        p.flags      = rng() % 16;
        p.maxSpeed   = Uniform(0, 400);
        p.moveSpeed  = Uniform(0.01f, 1.0f);
        p.facingMode = rng() % 16;
        p.boundingRadius = 20;
        p.teamRadius     = 10;
        float a  = Uniform(-3, 3);
        p.facing = {std::cos(a), std::sin(a)};
        s_destroyed.erase(id);
        ASSERT_TRUE(AgentMsgCreate(p));
    }

    // One random order, from the player or from the server.
    void RandomOrder() {
        AgentId id = 1 + rng() % AGENTS;
        if (!AgentIsValid(id)) {
            // An invalid id may belong to an agent still waiting for its destroy notification. Its
            // id is in use until the sync copy is gone, so it is created again only then.
            if (!AgentFind(Ctx(), WORLD_SYNC, id))
                CreateAgent(id);
            return;
        }
        CAgent* sync   = Copy(WORLD_SYNC, id);
        CAgent* client = Copy(WORLD_CLIENT, id);
        Vec2    p      = RandomPoint();
        switch (rng() % 16) {
        case 0: case 1: case 2: case 3:
            AgentMoveTo(id, {p, 0, nullptr}, Uniform(0.01f, 1.0f), rng() % 16, rng());
            break;
        case 4:
            // One turn in eight is endless, to either side; the others end at an angle within
            // about half a circle.
            AgentTurn(id, rng() % 8 ? Uniform(-3.14f, 3.14f) : (rng() & 1 ? HUGE_VALF : -HUGE_VALF),
                      Uniform(0.001f, 100), rng());
            break;
        case 5: AgentStop(id, rng()); break;
        case 6: AgentStopTurning(id, rng()); break;
        case 7: AgentSetFacing(id, {Uniform(-1, 1), Uniform(-1, 1)}, rng() % 16); break;
        case 8: case 9:  // the server's move order, maybe with a new speed first
            // The two draws are independent, so a speed change may come with a move, without one,
            // or not at all; one time in eight nothing is ordered.
            if (rng() & 1)
                sync->SetMoveSpeed(Uniform(0.01f, 1.0f), rng() % 16);
            if (rng() % 4)
                sync->MoveTo({p, 0, nullptr}, 0, -1);
            break;
        case 10: {
            // Drawn once and given to both copies, as with the other settings below, so that the
            // worlds agree. One draw in eight is a maximum speed of exactly 0.
            float v = rng() % 8 ? Uniform(0, 400) : 0;
            sync->SetMaxSpeed(v);
            client->SetMaxSpeed(v);
            break;
        }
        case 11:
            sync->Teleport({p, 0, nullptr});
            client->Teleport({p, 0, nullptr});
            break;
        case 12: {
            uint32_t flags = rng() % 16;
            sync->SetFlags(flags);
            client->SetFlags(flags);
            break;
        }
        case 13:
            sync->SetTeamToken(rng() % 4);
            client->SetTeamToken(sync->m_teamToken);
            break;
        case 14:
            AgentMsgDestroy(id);
            break;
        default:
            sync->Turn(Uniform(-3.14f, 3.14f), Uniform(0.05f, 10));
            break;
        }
    }

    void CheckWorld(uint32_t w) {
        const char* fault = AgentCheckWorld(Ctx(), w);
        ASSERT_FALSE(fault) << fault << " in world " << w;
    }

    // The fixed seed makes a failing run repeat with the same build. Adding or reordering a draw
    // changes everything after it.
    std::mt19937                          rng{2026};
    std::uniform_real_distribution<float> coord{0, MAP};
    static inline std::set<AgentId>       s_destroyed;
};

TEST_F(AgentSoakTest, TenMinutesOfRandomOrdersInBothWorlds) {
    for (AgentId id = 1; id <= AGENTS; ++id)
        CreateAgent(id);
    uint32_t game = 0, sinceTime = 0, ticks = 0;
    while (game < GAME_MS) {
        // Ticks last 1 to 160 ms, about 80 on average, so 600,000 ms take some 7,450 of them. The
        // check for more than 5000 at the end leaves room for chance.
        uint32_t elapsed = 1 + rng() % 160;
        for (uint32_t n = rng() % 12; n; --n)
            RandomOrder();
        // Time messages mostly keep pace, sometimes stall, jump or fall behind.
        sinceTime += elapsed;
        if (sinceTime >= 100 && rng() % 8) {
            uint32_t roll = rng() % 100;
            // With 200 ms gone since the last message, 2 rolls in 100 report 1700, 2 report 100
            // and the rest 200. The count restarts from 0 either way, so a later message does not
            // make up for the error.
            uint32_t ms   = roll < 2 ? sinceTime + 1500 : roll < 4 ? sinceTime / 2 : sinceTime;
            AgentMsgTime(ms);
            sinceTime = 0;
        }
        // Any 32-bit value may become the clock, so wrapping is exercised too; it happens about
        // four times in a run.
        if (rng() % 2000 == 0)
            AgentMsgClockSet(rng());
        if (rng() % 3000 == 0)
            AgentResyncAll();
        AgentTick(elapsed);
        game += elapsed;
        ++ticks;
        CheckWorld(WORLD_SYNC);
        CheckWorld(WORLD_CLIENT);
        // A failed ASSERT inside a helper or the callback leaves only that function, so the loop
        // has to look for failures itself and stop at the first bad tick.
        if (HasFatalFailure() || HasFailure())
            return;
    }
    EXPECT_GT(ticks, 5000u);
    // The run did what it is for: moves ended, turns ended, agents went and came.
    uint32_t codes[8] = {};
    for (const AgentLogged& l : s_log)
        codes[l.n.code]++;
    EXPECT_GT(codes[AGENT_NOTIFY_ARRIVE], 300u);
    EXPECT_GT(codes[AGENT_NOTIFY_TURN_DONE], 100u);
    EXPECT_GT(codes[AGENT_NOTIFY_STOP], 1000u);
    EXPECT_GT(codes[AGENT_NOTIFY_DESTROY], 100u);
    // The first AGENTS creations are the initial population; the 100 beyond them prove that
    // destroyed ids were used again.
    EXPECT_GT(codes[AGENT_NOTIFY_CREATE], AGENTS + 100);

    AgentClearAll(1);
    // After a flushing clear, no timer may be left in either world and each array slot must be
    // empty, even though the run stopped in the middle of moves and turns.
    for (uint32_t w = 0; w < AGENT_WORLDS; ++w) {
        EXPECT_EQ(Queue(w).Count(), 0u);
        for (CAgent* a : Ctx()->world[w].agentArray)
            EXPECT_FALSE(a);
    }
}

} // namespace
