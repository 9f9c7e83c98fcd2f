// Notifications reach the game clients between agent events, never inside an
// agent's own update. Two buffers let a client's function post further
// notifications (directly or through the agent API) while a buffer is walked.
#include "Base/Rtl/Assert.h"
#include "Engine/Agent/AgentInt.h"

namespace {

const AgentNotifyEntry* EntryOf(const AgentContext* context, AgentId id) {
    const TArray<AgentNotifyEntry>& entries = context->notifyQueue.entries;
    return id < entries.Count() ? &entries[id] : nullptr;
}

bool GoingAway(AgentContext* context, AgentId id) {
    CAgent* sync = AgentFind(context, WORLD_SYNC, id);
    return !sync || sync->IsDestroying();
}

void DeleteAgent(AgentContext* context, AgentId id) {
    CAgent* sync = AgentFind(context, WORLD_SYNC, id);
    ASSERTMSG(sync, "agentPtr");
    delete sync;  // its destructor empties its slot
    CAgent* client = AgentFind(context, WORLD_CLIENT, id);
    ASSERTMSG(client, "agentPtr");
    delete client;
}

} // namespace

void AgentNotifyRegister(AgentContext* context, AgentId id, AgentNotifyFunc func, void* object) {
    ASSERTMSG(id, "agent");
    ASSERTMSG(func, "func");
    TArray<AgentNotifyEntry>& entries = context->notifyQueue.entries;
    while (entries.Count() <= id)
        entries.Add({nullptr, nullptr});
    entries[id] = {func, object};
}

void AgentNotifyUnregister(AgentContext* context, AgentId id) {
    ASSERTMSG(id, "agent");
    TArray<AgentNotifyEntry>& entries = context->notifyQueue.entries;
    if (id < entries.Count())
        entries[id] = {nullptr, nullptr};
}

void AgentNotifyPost(AgentContext* context, uint32_t code, AgentId agent, AgentId other, uint32_t value) {
    CAgent* target = AgentFind(context, WORLD_SYNC, agent);
    ASSERTMSG(target, "target");
    CAgent* otherSync = other ? AgentFind(context, WORLD_SYNC, other) : nullptr;
    // Nothing more reaches a client about an agent that is going away.
    if (target->IsDestroying() || (otherSync && otherSync->IsDestroying()))
        return;
    const AgentNotifyEntry* entry = EntryOf(context, agent);
    ASSERTMSG(entry && entry->func, "entry.func");
    const AgentNotifyEntry* otherEntry = otherSync ? EntryOf(context, other) : nullptr;

    AgentNotifyRecord record;
    record.func   = entry->func;
    record.values = {code,
                     agent,
                     target->m_agentDef,
                     entry->object,
                     otherSync ? other : 0,
                     otherSync ? otherSync->m_agentDef : 0,
                     otherEntry ? otherEntry->object : nullptr,
                     value};
    AgentNotifyQueue& queue = context->notifyQueue;
    queue.buffers[queue.current].Add(record);
}

void AgentNotifyDeliver(AgentContext* context) {
    AgentNotifyQueue& queue = context->notifyQueue;
    // A function that reaches the agent API may ask for delivery again while
    // a buffer is walked; the walk in progress delivers in order.
    if (context->delivering)
        return;
    context->delivering = 1;
    for (uint32_t pass = 0; pass < 2; ++pass) {
        uint32_t walked = queue.current;
        if (!queue.buffers[walked].Count())
            break;
        queue.current = walked ^ 1;
        TArray<AgentNotifyRecord>& buffer = queue.buffers[walked];
        for (uint32_t i = 0; i < buffer.Count(); ++i) {
            AgentNotifyRecord record = buffer[i];
            // A record posted before its agent began to go away would reach
            // a client that may no longer use the agent.
            if (record.values.code != AGENT_NOTIFY_DESTROY && GoingAway(context, record.values.agent))
                continue;
            record.func(&record.values);
            if (record.values.code == AGENT_NOTIFY_DESTROY)
                DeleteAgent(context, record.values.agent);
        }
        buffer.SetCount(0);
    }
    context->delivering = 0;
}
