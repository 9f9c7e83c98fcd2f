/*
 * Builds events and counting semaphores from a mutex and a condition variable each. Once an object
 * exists, its state changes only under its own lock, and a wait tests that state under the same
 * lock, so a set or release that comes before the wait is not lost. A successful wait consumes
 * what it waited for, except on a manual-reset event, which stays signalled until it is reset.
 */
#include "Base/Os/Linux/LxSync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

struct LxEvent {
    std::mutex              lock;
    std::condition_variable cond;
    bool                    manualReset;
    bool                    signalled;
};

struct LxSemaphore {
    std::mutex              lock;
    std::condition_variable cond;
    uint32_t                count;
    uint32_t                maximum;
};

namespace {

// Waits on cond until ready() holds or the time-out passes; returns ready().
template <typename Ready>
bool WaitFor(std::condition_variable& cond, std::unique_lock<std::mutex>& held,
             uint32_t timeoutMs, Ready ready) {
    if (timeoutMs == LX_INFINITE) {
        cond.wait(held, ready);
        return true;
    }
    return cond.wait_for(held, std::chrono::milliseconds(timeoutMs), ready);
}

}  // namespace

LxEvent* LxEventCreate(bool manualReset, bool signalled) {
    auto* event = new LxEvent;
    event->manualReset = manualReset;
    event->signalled = signalled;
    return event;
}

void LxEventDestroy(LxEvent* event) {
    delete event;
}

void LxEventSet(LxEvent* event) {
    std::lock_guard<std::mutex> held(event->lock);
    event->signalled = true;
    // With manual reset every waiter may pass; with automatic reset only one can take the signal,
    // so one is woken.
    if (event->manualReset)
        event->cond.notify_all();
    else
        event->cond.notify_one();
}

void LxEventReset(LxEvent* event) {
    std::lock_guard<std::mutex> held(event->lock);
    event->signalled = false;
}

bool LxEventWait(LxEvent* event, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> held(event->lock);
    if (!WaitFor(event->cond, held, timeoutMs, [event] { return event->signalled; }))
        return false;
    // Still under the lock, so no second waiter can see the signal this one has taken.
    if (!event->manualReset)
        event->signalled = false;
    return true;
}

LxSemaphore* LxSemaphoreCreate(uint32_t initial, uint32_t maximum) {
    auto* sem = new LxSemaphore;
    // initial must not exceed maximum, as a release subtracts the count from the maximum unsigned.
    sem->count = initial;
    sem->maximum = maximum;
    return sem;
}

void LxSemaphoreDestroy(LxSemaphore* sem) {
    delete sem;
}

bool LxSemaphoreRelease(LxSemaphore* sem, uint32_t count) {
    std::lock_guard<std::mutex> held(sem->lock);
    // Comparing with the free room avoids overflow of the sum: at count 3 of maximum 5, a release
    // of 3 is refused since 3 > 2.
    if (count > sem->maximum - sem->count)
        return false;
    sem->count += count;
    if (count == 1)
        sem->cond.notify_one();
    else
        sem->cond.notify_all();
    return true;
}

bool LxSemaphoreWait(LxSemaphore* sem, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> held(sem->lock);
    if (!WaitFor(sem->cond, held, timeoutMs, [sem] { return sem->count != 0; }))
        return false;
    --sem->count;
    return true;
}
