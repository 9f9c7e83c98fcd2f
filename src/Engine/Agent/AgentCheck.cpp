// The agent module's books, checked from outside: by the soak and the fuzz
// target after every step.
#include "Engine/Agent/AgentInt.h"

// Returns null when the books agree, otherwise the first broken rule as text. Times are compared
// through their difference from now, so the 32-bit clock may wrap.
const char* AgentCheckWorld(AgentContext* context, uint32_t w) {
    CAgentTimerQueue&     queue = context->world[w].timerQueue;
    const AgentWorldRect& dims  = context->worldDims;
    uint32_t              now   = queue.GetTime();
    for (uint32_t i = 0; i < queue.Count(); ++i) {
        CAgentTimer* t = queue.At(i);
        if (t->m_link.m_index != i)
            return "heap index";
        if (int32_t(t->GetTargetMs() - now) < 0)
            return "queued in the past";
        // The parent of heap entry i is (i - 1) / 2, so entry 5 is held against entry 2.
        if (i && AgentTimerOrder::Before(t->m_link, queue.At((i - 1) / 2)->m_link))
            return "heap order";
    }
    for (CAgent* a : context->world[w].agentArray) {
        if (!a)
            continue;
        // Three events are taken as the last millisecond of their 64 ms step, so 130 counts as
        // 191. An unset 0 becomes 63, which is what the loop below tests for.
        const uint32_t events[] = {a->m_timeStopMovement, a->m_timeTurnEnd, a->m_timeCellEvent | 63,
                                   a->m_timeObstacleEvent | 63, a->m_timeRadiusEvent | 63};
        bool pending = a->m_timeStopMovement || a->m_timeTurnEnd || a->m_timeCellEvent || a->m_timeObstacleEvent ||
                       a->m_timeRadiusEvent;
        if (a->IsLinked() != pending)
            return "queued without an event, or an event not queued";
        uint32_t earliest = 0xFFFFFFFF;
        for (uint32_t e = 0; e < 5; ++e) {
            bool set = e < 2 ? events[e] != 0 : events[e] != 63;
            if (!set)
                continue;
            if (int32_t(events[e] - now) < 0)
                return "event in the past";
            if (events[e] - now < earliest)
                earliest = events[e] - now;
        }
        // Being queued too early is allowed; too late would miss the event.
        if (pending && a->GetTargetMs() - now > earliest)
            return "queued after its earliest event";
        if (!PathPointIsValid(a->m_point))
            continue;
        PathPoint p = a->GetPointAt(now);
        // Written as a negated conjunction so that NaN also fails.
        if (!(p.position.x >= dims.x0 && p.position.x <= dims.x1 && p.position.y >= dims.y0 &&
              p.position.y <= dims.y1))
            return "outside the world";
        // Cells are filed by bounding radius, so a larger team radius could bring contacts that
        // the cell queries do not list.
        if (a->IsInWorld() && a->m_teamRadius > a->m_boundingRadius)
            return "team radius above the bounding radius";
    }
    return nullptr;
}
