/*
 * Keeps timers in a heap ordered by target time, then key, and moves a millisecond clock through
 * them. Advance steps the clock from one due target to the next and runs each callback with the
 * clock standing at its target. The timer stays queued while its callback runs, so the callback
 * has to Reinsert or Remove it.
 */
#include "Engine/Agent/AgentTimer.h"

#include <cstddef>

#include "Base/Rtl/Assert.h"

CAgentTimerQueue::CAgentTimerQueue() : m_heap(offsetof(CAgentTimer, m_link)) {}

void CAgentTimerQueue::Insert(CAgentTimer* timer) {
    ASSERTMSG(!timer->IsLinked(), "!priority->IsLinked()");
    // The signed difference survives clock wrap: at time 0xFFFFFFF0 a target of 0x10 is 32 ms
    // ahead.
    int32_t ahead = int32_t(timer->GetTargetMs() - m_time);
    ASSERTMSG(ahead >= 0, "(int)(timer->GetTargetMs() - m_time) >= 0");
    bool errorRepsAtTime = timer->m_repsInstant == m_instant && timer->m_repsAtTime > AGENT_TIMER_REPS_WARN;
    ASSERTMSG(!errorRepsAtTime || ahead > 0, "!m_errorRepsAtTime || ((int)(timer->GetTargetMs() - m_time) > 0)");
    m_heap.PriQAdd(timer);
}

void CAgentTimerQueue::Reinsert(CAgentTimer* timer) {
    if (timer->IsLinked())
        Remove(timer);
    Insert(timer);
}

void CAgentTimerQueue::Remove(CAgentTimer* timer) {
    // The stored index means something only in the heap that holds the timer.
    ASSERT(timer->m_link.m_owner == static_cast<PriQOwner*>(&m_heap));
    m_heap.PriQRemove(timer->m_link.m_index);
}

int32_t CAgentTimerQueue::Advance(uint32_t elapsedMs) {
    ASSERTMSG(int32_t(elapsedMs) >= 0, "(int)elapsedMs >= 0");
    ASSERTMSG(!m_advancing, "!m_advancing");
    m_advancing = 1;
    NextInstant();
    for (;;) {
        if (m_deliver)
            m_deliver(m_deliverParam);
        // Fetched anew on each pass, since callbacks can change the heap.
        CAgentTimer* top = m_heap.PriQTop();
        if (!top)
            break;
        ASSERTMSG(top->IsLinked(), "IsLinked()");
        uint32_t delay = top->GetTargetMs() - m_time;
        if (!delay) {
            // The callback must move its element; one that does not runs again.
            if (top->m_repsInstant != m_instant) {
                top->m_repsInstant = m_instant;
                top->m_repsAtTime  = 0;
            }
            uint32_t repsAtTime = ++top->m_repsAtTime;
            ASSERTMSG(repsAtTime < AGENT_TIMER_REPS_FATAL, "repsAtTime < 0x1000");
            // Many agents due at once is what a crowded server slot looks like.
            if (++m_runsAtTime == AGENT_TIMER_REPS_FATAL && m_crowded)
                m_crowded(m_crowdedParam, m_time);
            top->OnTimer();
            continue;
        }
        ASSERTMSG(int32_t(delay) >= 0, "(int)delay >= 0");
        if (elapsedMs < delay)
            break;
        // With targets 20 and 50, Advance(50) from 0 stops at 20 with 30 left, then at 50 with 0
        // left.
        m_time += delay;
        elapsedMs -= delay;
        NextInstant();
        top->OnTimer();
    }
    m_time += elapsedMs;
    if (elapsedMs)
        NextInstant();
    m_advancing = 0;
    CAgentTimer* top = m_heap.PriQTop();
    if (!top)
        return -1;
    uint32_t delay = top->GetTargetMs() - m_time;
    ASSERTMSG(delay, "delay");
    return int32_t(delay);
}

void CAgentTimerQueue::NextInstant() {
    // Skips 0 on wrap, because a new timer's m_repsInstant is 0.
    m_instant    = m_instant + 1 ? m_instant + 1 : 1;
    m_runsAtTime = 0;
}

void CAgentTimerQueue::SetTime(uint32_t time) {
    NextInstant();
    // Every target moves by the same amount, so the heap order stands.
    uint32_t shift = time - m_time;
    // Moving from 100 to 500 turns target 130 into 530, still 30 ms ahead.
    for (uint32_t i = 0; i < m_heap.Count(); ++i)
        m_heap[i]->SetTargetMs(m_heap[i]->GetTargetMs() + shift);
    m_time = time;
}
