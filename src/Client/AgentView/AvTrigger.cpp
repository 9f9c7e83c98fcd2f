/*
 * Keeps pending triggers in one queue, earliest due time on top, with their memory in one block
 * pool. The create calls stamp a trigger with the clock plus its delay and queue it.
 * AvTriggerUpdate moves the clock on and passes what has come due to Deliver, which calls the
 * agent's view or the callback and then frees the trigger, so a trigger pointer is dead once its
 * delivery returns.
 */
#include "Client/AgentView/AvTrigger.h"

#include <cstddef>
#include <new>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Pool.h"
#include "Client/AgentView/AvAgent.h"
#include "Client/AgentView/AvMgr.h"

using IAgentView::CTrigger;

namespace {

const char TRIGGER_TYPE_NAME[] = "IAgentView::CTrigger";

// Types whose pending triggers fire when their owner flushes: 1 to 8, 13 to
// 16, 18, 19 and 21.
constexpr uint32_t FLUSH_FIRES = 0x2DE1FE;

double    s_clock;
BlockPool s_pool;
TPriQ<CTrigger, TPriQLinkOf<float>, IAgentView::TriggerDueOrder> s_queue{offsetof(CTrigger, m_queueLink)};

void Enqueue(CTrigger* t, float delay) {
    t->m_queueLink.m_priority = float(s_clock) + delay;
    s_queue.PriQAdd(t);
}

CTrigger* Create(uint32_t type, float delay, uint32_t value, void* object) {
    void* block  = BlockPoolAlloc(&s_pool, sizeof(CTrigger), TRIGGER_TYPE_NAME);
    auto* t      = new (block) CTrigger();  // value-initialised: its list member's constructor is explicit
    t->m_type    = type;
    t->m_value   = value;
    t->m_object  = object;
    Enqueue(t, delay);
    return t;
}

void Free(CTrigger* t) {
    t->~CTrigger();
    BlockPoolFree(&s_pool, t);
}

// The trigger stays queued and in its owner's list while the handler runs. m_fired is set first so
// that a cancel from inside the handler only unlinks it; freeing it there would leave the lines
// below reading released memory. A retime from inside the handler has no lasting effect, as the
// trigger is taken out of the queue and freed here.
void Deliver(CTrigger* t) {
    t->m_fired = 1;
    if (t->m_agent) {
        // The view is looked up by id only now; when none is found the trigger is freed without
        // being handled.
        if (CAvAgent* view = ManagerFindAgent(t->m_agent))
            view->OnEvent(t);
    } else if (t->m_callback) {
        t->m_callback(t);
    }
    if (t->m_queueLink.IsLinked())
        s_queue.PriQRemove(t->m_queueLink.m_index);
    t->m_ownerLink.Unlink();
    Free(t);
}

} // namespace

CTrigger* AvTriggerCreate(uint32_t type, float delay, uint32_t value, void* object, AgentId agent) {
    CTrigger* t = Create(type, delay, value, object);
    t->m_agent  = agent;
    return t;
}

CTrigger* AvTriggerCreateCallback(uint32_t type, float delay, IAgentView::TriggerCallback callback, uint32_t value,
                                  void* object) {
    CTrigger* t   = Create(type, delay, value, object);
    t->m_callback = callback;
    return t;
}

void AvTriggerFire(CTrigger* trigger) {
    Deliver(trigger);
}

void AvTriggerCancel(CTrigger* trigger) {
    if (trigger->m_queueLink.IsLinked())
        s_queue.PriQRemove(trigger->m_queueLink.m_index);
    trigger->m_ownerLink.Unlink();
    // One being delivered is freed when its delivery ends.
    if (!trigger->m_fired)
        Free(trigger);
}

void AvTriggerRetime(CTrigger* trigger, float delay) {
    if (trigger->m_queueLink.IsLinked())
        s_queue.PriQRemove(trigger->m_queueLink.m_index);
    Enqueue(trigger, delay);
}

void AvTriggerUpdate(float seconds) {
    s_clock += seconds;
    // A handler may queue more; those already due fire in this same pass.
    while (CTrigger* t = s_queue.PriQTop()) {
        // A trigger due exactly now fires. The top is the earliest, so the first one still ahead
        // ends the pass.
        if (double(t->Due()) > s_clock)
            break;
        Deliver(t);
    }
}

void AvTriggerClear() {
    // Pending triggers are dropped without running their handlers. Each leaves its owner's list
    // before the pool goes, or that list would point into released blocks.
    while (CTrigger* t = s_queue.PriQPop()) {
        t->m_ownerLink.Unlink();
        Free(t);
    }
    BlockPoolDestroy(&s_pool);
}

void AvTriggerResetClock() {
    s_clock = 0;
}

double AvTriggerGetClock() {
    return s_clock;
}

bool AvTriggerFiresOnFlush(uint32_t type) {
    // The range test guards the shift, which is undefined from 32 up. Type 8 meets a set bit and
    // fires; type 9 meets a clear one and is cancelled.
    return type < IAgentView::TRIGGER_TYPES && ((FLUSH_FIRES >> type) & 1);
}

uint32_t AvTriggerPendingCount() {
    return s_queue.Count();
}
