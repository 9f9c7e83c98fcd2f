// The agent timer queue: one per world, and also that world's clock. Times are
// unsigned milliseconds compared by signed difference, so the clock may wrap.
#pragma once
#include <cstdint>

#include "Base/Rtl/PriQ.h"

struct AgentTimerKey {
    uint32_t target;  // ms of the queue's clock
    uint32_t key;     // ties at one target run in ascending key order
};

struct AgentTimerOrder {
    static bool Before(const TPriQLinkOf<AgentTimerKey>& a, const TPriQLinkOf<AgentTimerKey>& b) {
        int32_t d = int32_t(a.m_priority.target - b.m_priority.target);
        return d < 0 || (d == 0 && a.m_priority.key < b.m_priority.key);
    }
};

// The element of a timer queue; its owner embeds it first and gives the
// callback that runs when its target time comes.
class CAgentTimer {
public:
    using Proc = void (*)(CAgentTimer* timer);

    CAgentTimer(uint32_t key, Proc onTimer) : m_onTimer(onTimer) { m_link.m_priority.key = key; }
    CAgentTimer(const CAgentTimer&)            = delete;
    CAgentTimer& operator=(const CAgentTimer&) = delete;

    void     OnTimer() { m_onTimer(this); }
    bool     IsLinked() const { return m_link.IsLinked(); }
    uint32_t GetTargetMs() const { return m_link.m_priority.target; }
    void     SetTargetMs(uint32_t ms) { m_link.m_priority.target = ms; }
    uint32_t GetKey() const { return m_link.m_priority.key; }

    TPriQLinkOf<AgentTimerKey> m_link;
    Proc                       m_onTimer;
    // Runs of this element at its queue's current instant: an element that
    // keeps running without moving on is a loop, however many others run.
    uint32_t m_repsInstant = 0;
    uint32_t m_repsAtTime  = 0;
};

// More runs of one element than this at one instant forbid it a new event at
// that instant; as many other elements as the server created may still run.
constexpr uint32_t AGENT_TIMER_REPS_WARN = 3071;
// This many runs of one element at one instant is a loop: a program fault.
constexpr uint32_t AGENT_TIMER_REPS_FATAL = 0x1000;

class CAgentTimerQueue {
public:
    using DeliverProc = void (*)(void* param);

    CAgentTimerQueue();
    CAgentTimerQueue(const CAgentTimerQueue&)            = delete;
    CAgentTimerQueue& operator=(const CAgentTimerQueue&) = delete;

    // Runs before every step of Advance (pending notifications).
    void SetDeliver(DeliverProc proc, void* param) {
        m_deliver      = proc;
        m_deliverParam = param;
    }
    // Runs once at an instant at which more than AGENT_TIMER_REPS_FATAL - 1
    // events have run, with that instant: the owner decides what to log.
    using CrowdedProc = void (*)(void* param, uint32_t time);
    void SetCrowded(CrowdedProc proc, void* param) {
        m_crowded      = proc;
        m_crowdedParam = param;
    }

    void     Insert(CAgentTimer* timer);
    void     Reinsert(CAgentTimer* timer);
    void     Remove(CAgentTimer* timer);
    // Delay to the next event after the advance, or -1 when nothing is queued.
    int32_t  Advance(uint32_t elapsedMs);
    void     SetTime(uint32_t time);
    uint32_t GetTime() const { return m_time; }

    uint32_t     Count() const { return m_heap.Count(); }
    CAgentTimer* At(uint32_t index) const { return m_heap[index]; }
    bool         IsAdvancing() const { return m_advancing != 0; }

private:
    void NextInstant();

    uint32_t m_advancing       = 0;
    // Counts the instants the queue has run events at, so that an element's
    // run count belongs to one of them; never 0.
    uint32_t m_instant         = 1;
    // Runs of all elements at the current instant, for the one warning line.
    uint32_t m_runsAtTime      = 0;
    TPriQ<CAgentTimer, TPriQLinkOf<AgentTimerKey>, AgentTimerOrder> m_heap;
    uint32_t    m_time         = 0;
    DeliverProc m_deliver      = nullptr;
    void*       m_deliverParam = nullptr;
    CrowdedProc m_crowded      = nullptr;
    void*       m_crowdedParam = nullptr;
};
