#include "Client/Item/ItemTimer.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Agent/Agent.h"

ItemTimer::ItemTimer(uint32_t key) : CAgentTimer(key, Fire) {}

ItemTimer::~ItemTimer() {
    ASSERTMSG(m_list.empty(), "!m_list.Head()");
    AgentTimerRemove(this);
}

void ItemTimer::Arm() {
    if (m_list.empty())
        AgentTimerRemove(this);
    else
        AgentTimerSet(this, m_list.front().due);
}

void ItemTimer::Start(uint32_t argument, uint32_t delayMs, uint32_t value) {
    if (!delayMs) {
        Expire(argument, value);
        return;
    }
    const uint32_t due = AgentGetSyncTime() + delayMs;
    // Signed differences keep the order across the clock's wrap; an equal
    // due time goes before the older entry.
    auto at = m_list.begin();
    while (at != m_list.end() && int32_t(at->due - due) < 0)
        ++at;
    const bool first = at == m_list.begin();
    m_list.insert(at, Entry{due, argument, value});
    if (first)
        Arm();
}

void ItemTimer::Stop(uint32_t argument) {
    for (auto at = m_list.begin(); at != m_list.end(); ++at) {
        if (at->argument != argument)
            continue;
        const bool  first = at == m_list.begin();
        const Entry entry = *at;
        m_list.erase(at);
        if (first)
            Arm();
        Cancel(entry.argument, entry.value);
        return;
    }
}

void ItemTimer::Destroy() {
    while (!m_list.empty()) {
        const Entry entry = m_list.front();
        m_list.pop_front();
        Cancel(entry.argument, entry.value);
    }
    delete this;
}

void ItemTimer::Fire(CAgentTimer* timer) {
    auto* self = static_cast<ItemTimer*>(timer);
    ASSERTMSG(!self->m_list.empty(), "node");
    // A clock set by the server moves the queue's target but not the
    // entries: they move by as much, so every delay keeps its length.
    const uint32_t shift = self->GetTargetMs() - self->m_list.front().due;
    for (Entry& entry : self->m_list)
        entry.due += shift;
    const Entry entry = self->m_list.front();
    self->m_list.pop_front();
    self->Arm();
    // Expire may destroy the timer: nothing of it is touched afterwards.
    self->Expire(entry.argument, entry.value);
}
