// Agent-view triggers: work scheduled for a later moment of the view clock (a
// gadget's contents appearing, an item's spawn effect ending, a queued action
// becoming due). A trigger is bound to an agent, whose view gets it through
// OnEvent, or carries a callback. The clock starts at 0 with each map and
// advances only by the frames' seconds.
#pragma once
#include <cstdint>

#include "Base/Rtl/List.h"
#include "Base/Rtl/PriQ.h"
#include "Engine/Agent/Agent.h"

namespace IAgentView {

struct CTrigger;
using TriggerCallback = void (*)(CTrigger* trigger);

constexpr uint32_t TRIGGER_TYPES = 22;

struct TriggerDueOrder {
    static bool Before(const TPriQLinkOf<float>& a, const TPriQLinkOf<float>& b) {
        return a.m_priority < b.m_priority;
    }
};

struct CTrigger {
    TPriQLinkOf<float> m_queueLink;  // the due time, in view-clock seconds, is its priority
    TLink              m_ownerLink;  // in a gadget's or a character's list
    AgentId            m_agent;      // 0 for a callback trigger
    uint32_t           m_fired;
    uint32_t           m_type;
    TriggerCallback    m_callback;
    uint32_t           m_value;
    void*              m_object;
    TListRaw           m_actions;    // a character's actions waiting for it

    float    Due() const { return m_queueLink.m_priority; }
    uint32_t GetType() const { return m_type; }
};

} // namespace IAgentView

IAgentView::CTrigger* AvTriggerCreate(uint32_t type, float delay, uint32_t value, void* object, AgentId agent);
IAgentView::CTrigger* AvTriggerCreateCallback(uint32_t type, float delay, IAgentView::TriggerCallback callback,
                                              uint32_t value, void* object);
// Delivers now, whatever the due time, and frees it.
void   AvTriggerFire(IAgentView::CTrigger* trigger);
// Out of the queue and its owner's list; freed unless it is being delivered.
void   AvTriggerCancel(IAgentView::CTrigger* trigger);
// Due the delay from now, queued as a trigger created now would be; its
// owner's list is the caller's.
void   AvTriggerRetime(IAgentView::CTrigger* trigger, float delay);
void   AvTriggerUpdate(float seconds);
void   AvTriggerClear();
// The clock back to 0 (entering a map).
void   AvTriggerResetClock();
double AvTriggerGetClock();
// Whether a pending trigger of the type fires (true) or is cancelled when
// its owner flushes.
bool   AvTriggerFiresOnFlush(uint32_t type);
uint32_t AvTriggerPendingCount();
