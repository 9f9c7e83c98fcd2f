// The peer's "agents in action" scenario through the real formats: the
// pools read at the scenario's agent times against a double-precision model
// of the pool rules, the dead agent's pools, and the view calls the fight
// makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "Client/Char/CharMsg.h"
#include "Client/Char/CharPool.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Char/Cli/ChCliObserver.h"
#include "Engine/Agent/AgentInt.h"
#include "peer/PeerAction.h"
#include "support/AvCallLog.h"
#include "support/GameMsgTest.h"
#include "support/PeerActionClient.h"
#include "support/LogCapture.h"

namespace {

// Replays a scripted scenario into the client and, step by step, into a small reference model, and
// compares the pools of both. The client receives each record first; the model then takes the same
// step, stamped with the agent clock as it stands afterwards. A model pool is a value, a stamp and
// a rate, so its level at a later time is computed without ticking. After the replay come checks
// of the boar's final state, the recorded view calls and the log.
constexpr uint32_t kAcProtocol = 0x4E;

// One pool in doubles: the value at the stamp, the maximum, the rate per second.
struct AcPool {
    double   value = 1, maximum = 1, rate = 0;
    uint32_t stamp = 0;

    // The unsigned difference stays right when the clock wraps, provided now is not before the
    // stamp.
    double At(uint32_t now) const {
        double v = value + rate * double(now - stamp) / 1000.0;
        if (v > maximum)
            return maximum;
        // The floor is zero, or the stored value if that is already negative: 50 at -20 a second
        // reads 0 after 3 s, while -5 with a falling rate stays at -5.
        return std::max(v, std::min(0.0, value));
    }
    // The order matters: At needs the old stamp, so the value is settled before the stamp moves.
    void Update(uint32_t now) { value = At(now), stamp = now; }
    void Fraction(uint32_t now, double f) { value = std::clamp(f, 0.0, 1.0) * maximum, stamp = now; }
    // The time already passed is settled at the old rate first; otherwise the new rate would apply
    // back to the old stamp.
    void Rate(uint32_t now, double r) {
        if (r != rate)
            Update(now), rate = r;
    }
    // With keepFill the value moves by as much as the maximum does: 80 of 100 becomes 100 of 120.
    // A shrinking maximum can push it below zero, as 30 of 100 becomes -10 of 60.
    void Maximum(uint32_t now, double m, bool keepFill) {
        if (m == maximum)
            return;
        Update(now);
        double change = m - maximum;
        maximum       = m;
        if (keepFill)
            value = std::min(value + change, change > 0 ? m : value + change);
    }
    // The base is the level the caller read at this time. A loss stops at zero, but a base already
    // below zero is not raised to it: 30 - 50 gives 0, and -10 - 5 stays -10.
    void Apply(uint32_t now, double base, double delta) {
        stamp = now;
        value = std::clamp(base + delta, std::min(0.0, base), maximum);
    }
};

struct AcAgent {
    AcPool   pool[3];
    uint32_t state = 0;
};

// The pool rules applied to the scenario's messages.
class AcModel {
public:
    void Step(const PeerStep& step, uint32_t now) {
        auto n = [&](size_t i) { return step.args[i].number; };
        auto f = [&](size_t i) { return double(step.args[i].real); };
        switch (step.id) {
        case 159:
        case 160: {
            AcAgent& a   = m_agents[n(1)];
            // Message 160 has one more argument ahead of the value than 159, so the value sits one
            // place later.
            uint32_t v   = n(step.id == 159 ? 2 : 3);
            // While state bit 0x10 is set, a new maximum leaves the stored value alone, so emptied
            // pools do not refill.
            bool     keep = !(a.state & 0x10);
            if (n(0) == 41)
                a.pool[0].Maximum(now, v, keep), a.pool[1].Maximum(now, v, keep);
            else if (n(0) == 42)
                a.pool[2].Maximum(now, v, keep);
            else if (n(0) == 32)
                a.pool[2].Fraction(now, 1), a.pool[2].Rate(now, 0);
            break;
        }
        case 157: {
            AcPool& p = m_agents[n(0)].pool[1];
            p.Fraction(now, f(1));
            // The rate arrives as a share of the maximum per second. Fraction has just set the
            // stamp to now, so settling inside Rate adds nothing.
            p.Rate(now, f(2) * p.maximum);
            break;
        }
        case 162:
        case 163: {
            AcAgent& a = m_agents[n(1)];
            double   v = f(step.id == 162 ? 2 : 3);
            AcPool & p0 = a.pool[0], &p1 = a.pool[1], &p2 = a.pool[2];
            switch (n(0)) {
            case 33: p0.Fraction(now, v); break;
            case 34: p2.Fraction(now, v); break;
            case 43: p0.Rate(now, v * p0.maximum); break;
            case 44: p2.Rate(now, v * p2.maximum); break;
            case 16:
            case 55: p2.Apply(now, p2.At(now), v * p2.maximum); break;
            case 52:
            // The change starts from the lower of pools 0 and 1: with 80 and 60 of 100, a value of
            // -0.2 leaves pool 0 at 40.
            case 62: p0.Apply(now, std::min(p0.At(now), p1.At(now)), v * p0.maximum); break;
            default: break;
            }
            break;
        }
        case 240:
        case 241: {
            AcAgent& a = m_agents[n(0)];
            a.state    = n(1);
            if (a.state & 0x10)
                for (AcPool& p : a.pool)
                    p.Fraction(now, 0), p.Rate(now, 0);
            break;
        }
        default: break;
        }
    }
    // An agent no step has touched is created here with default pools, full at 1 of 1, which is
    // why the method cannot be const.
    const AcAgent& Of(AgentId agent) { return m_agents[agent]; }

private:
    std::map<AgentId, AcAgent> m_agents;
};

class ChCliAction : public PeerActionClientTest {
protected:
    ChCliAction() : PeerActionClientTest(kAcProtocol) {}

    // The client's pools against the model's at the given time.
    static void ExpectPools(AcModel& model, uint32_t now) {
        for (AgentId agent : {PEER_ACT_PLAYER, PEER_ACT_WOLF, PEER_ACT_BOAR}) {
            const CharCliAgentPools* pools = CharCliAgentPoolsFind(agent);
            ASSERT_TRUE(pools) << agent;
            for (uint32_t i = 0; i < 3; ++i) {
                const AcPool& expected = model.Of(agent).pool[i];
                // The tolerance grows with the maximum because the client's floats are held
                // against doubles; a maximum of 500 allows 0.05.
                EXPECT_NEAR(CharPoolGet(&pools->pool[i], now), expected.At(now), 1e-4 * expected.maximum)
                    << "agent " << agent << " pool " << i << " at " << now;
                EXPECT_EQ(pools->pool[i].maximum, float(expected.maximum)) << "agent " << agent << " pool " << i;
            }
        }
    }
};

TEST_F(ChCliAction, PoolsFollowTheModelAtTheScenariosTimesAndTheFightReachesTheViews) {
    AvCallLog views;
    LogCapture log;
    AcModel    model;
    uint32_t   checked = 0;
    for (const PeerStep& step : PeerActionSteps()) {
        std::vector<uint8_t> record = PeerScenarioBuild(step.id, step.args);
        ASSERT_FALSE(record.empty()) << step.id;
        ASSERT_NO_FATAL_FAILURE(RecvPacked(record));
        model.Step(step, AgentGetSyncTime());
        if (step.id == 0x1E) {
            // At the step's time and at later times while nothing arrives.
            for (uint32_t later : {0u, 250u, 1000u, 30000u})
                ASSERT_NO_FATAL_FAILURE(ExpectPools(model, AgentGetSyncTime() + later));
            ++checked;
        }
    }
    // Guards against a scenario whose steps never reach the comparison, which would otherwise pass
    // unnoticed.
    EXPECT_EQ(checked, 4u);

    // The boar died: every pool empty and still, its record's move ended.
    const CharCliAgentPools* boar = CharCliAgentPoolsFind(PEER_ACT_BOAR);
    ASSERT_TRUE(boar);
    // Reading a minute ahead also exposes a positive rate left running, which an empty pool would
    // hide at the current time.
    for (const CharPool& pool : boar->pool)
        EXPECT_EQ(CharPoolGet(&pool, AgentGetSyncTime() + 60000), 0.0f);
    EXPECT_FALSE(AgentFind(AgentContextGet(), WORLD_CLIENT, PEER_ACT_BOAR)->IsMoving());
    EXPECT_EQ(CharCliAgentFind(PEER_ACT_BOAR)->m_status, 0x10u);

    // What the views were asked, in order, of the fight's notable steps.
    auto has = [&](const AvCall& call) {
        // Looks for an equal call, name and arguments together, anywhere in the log; position and
        // repeats are not checked.
        return std::find(views.calls().begin(), views.calls().end(), call) != views.calls().end();
    };
    const AgentId W = PEER_ACT_WOLF, P = PEER_ACT_PLAYER;
    EXPECT_TRUE(has({"AvCharQueueSideline", {W, 2, P, AvWord(-0.2f), 3, 0}})) << "event 10's pending value";
    EXPECT_TRUE(has({"AvCharQueueAction", {W, 5, 3, 9, 7}}));
    EXPECT_TRUE(has({"AvCharSetLevel", {P, 12}}));
    EXPECT_TRUE(has({"AvCharSetLevelAnimated", {W, 13}}));
    EXPECT_TRUE(has({"AvCharSetStatusFlags", {PEER_ACT_BOAR, 0x10}}));
    EXPECT_TRUE(has({"AvSelectSetTarget", {W}}));
    EXPECT_TRUE(has({"AvMannequinRemove", {PEER_ACT_MANNEQUIN}}));
    EXPECT_TRUE(has({"AvCharQueueAction", {W, 11, AvWord(1.5f), 7, 8, AvWord(1200), AvWord(1000), 0}}));
    EXPECT_TRUE(has({"AvCharQueueAction", {P, 12, 11, 12}}));
    EXPECT_EQ(CharCliObserverGetAgent(), W) << "the unknown marker changed nothing";
    EXPECT_EQ(log.Count(u"marker 30583 is unknown"), 1u);
    EXPECT_EQ(log.Count(u"no map to place the sound on"), 1u);
    EXPECT_EQ(CharCliGetContext()->agentInfoArray[P].words[11], 12u);
}

} // namespace
