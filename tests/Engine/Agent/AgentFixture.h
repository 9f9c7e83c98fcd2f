// A fresh agent context per test, one registered definition whose
// notifications are logged, and helpers that create agents as the server does.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgentInt.h"

// Gives each test its own agent context and a log of the notifications its agents deliver. Setup
// makes the context current and registers a definition whose factory hands out the recording
// callback; agents created with that definition then report into a static log, each entry stamped
// with the client time at delivery. Tests create agents, run one world's timer queue or send
// messages, and read the log back by code.
struct AgentLogged {
    AgentNotification n;
    uint32_t          clientTime;
};

class AgentFixture : public ::testing::Test {
protected:
    static constexpr uint32_t DEF = 1;

    // Tests also call TearDown and SetUp in mid-body to start over for each case, so the statics
    // are reset here.
    void SetUp() override {
        s_log.clear();
        s_onNotify = nullptr;
        m_context  = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        AgentDefRegister(DEF, Factory);
        AgentSetWorldRect({0, 0, 10000, 10000});
    }
    void TearDown() override {
        // The agents go while their context is still current; only then is it detached and
        // destroyed.
        AgentClearAll(1);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

    static void Factory(AgentId id, uint32_t, uint32_t, AgentNotifyFunc* func, void** object, float[3],
                        uint32_t[2]) {
        *func   = Record;
        *object = reinterpret_cast<void*>(uintptr_t(id) * 16);
    }
    // Logs before calling the hook, so a hook finds its own notification already last in the log.
    static void Record(const AgentNotification* n) {
        s_log.push_back({*n, AgentGetClientTime()});
        if (s_onNotify)
            s_onNotify(n);
    }

    static AgentCreateParams Params(AgentId id, Vec2 at) {
        AgentCreateParams p{};
        p.id         = id;
        p.agentDef   = DEF;
        p.point      = {at, 0, nullptr};
        p.facing     = {1, 0};
        p.facingMode = 1;
        p.maxSpeed   = 100;
        // A fraction of maxSpeed: 0.5 of 100 walks at 50 units a second.
        p.moveSpeed  = 0.5f;
        p.targetPoint = p.segmentPoint = PathPointInvalid();
        return p;
    }
    AgentId Create(AgentId id, Vec2 at, uint32_t flags = 0) {
        AgentCreateParams p = Params(id, at);
        p.flags             = flags;
        // A failed creation marks the test failed but does not end it; the id is returned either
        // way.
        EXPECT_TRUE(AgentMsgCreate(p));
        return id;
    }

    AgentContext* Ctx() const { return AgentContextGet(); }
    CAgent*       Copy(uint32_t world, AgentId id) const { return AgentGet(Ctx(), world, id); }
    CAgentTimerQueue& Queue(uint32_t world) const { return Ctx()->world[world].timerQueue; }
    uint32_t      Now(uint32_t world) const { return Queue(world).GetTime(); }
    // Runs one world's events over the next ms, as its clock would.
    void          Run(uint32_t world, uint32_t ms) { Queue(world).Advance(ms); }

    // Notifications of one code, in the order delivered.
    static std::vector<AgentNotification> Of(uint32_t code) {
        std::vector<AgentNotification> out;
        for (const AgentLogged& l : s_log) {
            if (l.n.code == code)
                out.push_back(l.n);
        }
        return out;
    }

    static inline std::vector<AgentLogged> s_log;
    static inline void (*s_onNotify)(const AgentNotification*) = nullptr;
    PropContext* m_context = nullptr;
};

inline PathPoint At(float x, float y) {
    return {{x, y}, 0, nullptr};
}
