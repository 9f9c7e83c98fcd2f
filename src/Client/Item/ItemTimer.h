// A sorted list of due entries on the sync world's clock (AgentGetSyncTime),
// fired through the agent timer queue. A subclass says what a due entry does
// (Expire) and what an entry dropped before its time does (Cancel).
#pragma once
#include <cstdint>
#include <list>

#include "Engine/Agent/AgentTimer.h"

class ItemTimer : public CAgentTimer {
public:
    explicit ItemTimer(uint32_t key);
    virtual ~ItemTimer();
    ItemTimer(const ItemTimer&)            = delete;
    ItemTimer& operator=(const ItemTimer&) = delete;

    // A delay of 0 expires at once.
    void Start(uint32_t argument, uint32_t delayMs, uint32_t value);
    // Drops the first entry with the argument, cancelling it.
    void Stop(uint32_t argument);
    // Cancels every pending entry and deletes the timer.
    void Destroy();

    struct Entry {
        uint32_t due;
        uint32_t argument;
        uint32_t value;
    };
    const std::list<Entry>& Entries() const { return m_list; }

protected:
    virtual void Expire(uint32_t argument, uint32_t value) = 0;
    virtual void Cancel(uint32_t argument, uint32_t value) = 0;

private:
    static void Fire(CAgentTimer* timer);
    void        Arm();

    std::list<Entry> m_list;  // ascending due time, compared by signed difference
};
