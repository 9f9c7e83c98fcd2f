#include "Base/Os/Linux/LxCompletion.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include "Base/Os/Linux/LxClock.h"
#include "Base/Os/Linux/LxSync.h"

namespace {

// A thread parked in LxCompletionWait. It lives on the waiter's stack; the
// poster fills packet and sets given under the queue's lock, after which it
// never touches it. A waiter spins a little before it sleeps, so a burst of
// posts is handed over without a system call.
struct Waiter {
    LxCompletionPacket    packet;
    std::atomic<uint32_t> given{0};
    bool                  sleeping = false;  // under the queue's lock
};

constexpr int SPIN_ROUNDS = 200;

void FutexWait(std::atomic<uint32_t>* word, uint32_t expected, const timespec* timeout) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected,
            timeout, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr,
            nullptr, 0);
}

}  // namespace

struct LxCompletionQueue {
    std::mutex                      lock;
    // Ring of queued packets; the capacity is a power of two.
    std::vector<LxCompletionPacket> ring;
    size_t                          head = 0;
    size_t                          count = 0;
    // Parked threads, the most recent last.
    std::vector<Waiter*>            waiters;
};

namespace {

void Push(LxCompletionQueue* q, const LxCompletionPacket& packet) {
    if (q->count == q->ring.size()) {
        std::vector<LxCompletionPacket> grown(q->ring.empty() ? 64 : q->ring.size() * 2);
        for (size_t i = 0; i < q->count; ++i)
            grown[i] = q->ring[(q->head + i) & (q->ring.size() - 1)];
        q->ring.swap(grown);
        q->head = 0;
    }
    q->ring[(q->head + q->count) & (q->ring.size() - 1)] = packet;
    ++q->count;
}

LxCompletionPacket Pop(LxCompletionQueue* q) {
    LxCompletionPacket packet = q->ring[q->head];
    q->head = (q->head + 1) & (q->ring.size() - 1);
    --q->count;
    return packet;
}

}  // namespace

LxCompletionQueue* LxCompletionCreate() {
    return new LxCompletionQueue;
}

void LxCompletionDestroy(LxCompletionQueue* queue) {
    delete queue;
}

void LxCompletionPost(LxCompletionQueue* queue, const LxCompletionPacket& packet) {
    Waiter* waiter = nullptr;
    {
        std::lock_guard<std::mutex> held(queue->lock);
        if (queue->waiters.empty()) {
            Push(queue, packet);
            return;
        }
        waiter = queue->waiters.back();
        queue->waiters.pop_back();
        waiter->packet = packet;
        // Read before given is set: from then on the waiter may be gone.
        bool sleeping = waiter->sleeping;
        waiter->given.store(1, std::memory_order_release);
        if (!sleeping)
            return;
    }
    // The waiter may already have seen given and returned: a wake of its old
    // address is then a harmless spurious wake-up.
    FutexWake(&waiter->given);
}

bool LxCompletionWait(LxCompletionQueue* queue, uint32_t timeoutMs, LxCompletionPacket* packet) {
    Waiter waiter;
    {
        std::lock_guard<std::mutex> held(queue->lock);
        if (queue->count) {
            *packet = Pop(queue);
            return true;
        }
        if (!timeoutMs)
            return false;
        queue->waiters.push_back(&waiter);
    }
    for (int i = 0; i < SPIN_ROUNDS && !waiter.given.load(std::memory_order_acquire); ++i)
        __builtin_ia32_pause();
    {
        std::lock_guard<std::mutex> held(queue->lock);
        waiter.sleeping = true;
    }
    uint64_t deadline = 0;
    if (timeoutMs != LX_INFINITE)
        deadline = LxPerfCounter() + uint64_t(timeoutMs) * 1000000ull;
    while (!waiter.given.load(std::memory_order_acquire)) {
        if (timeoutMs == LX_INFINITE) {
            FutexWait(&waiter.given, 0, nullptr);
            continue;
        }
        uint64_t now = LxPerfCounter();
        if (now >= deadline)
            break;
        uint64_t left = deadline - now;
        timespec ts{time_t(left / 1000000000ull), long(left % 1000000000ull)};
        FutexWait(&waiter.given, 0, &ts);
    }
    if (!waiter.given.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> held(queue->lock);
        // A poster may have chosen us just before the time-out: then the packet is ours.
        if (!waiter.given.load(std::memory_order_acquire)) {
            for (size_t i = 0; i < queue->waiters.size(); ++i) {
                if (queue->waiters[i] == &waiter) {
                    queue->waiters.erase(queue->waiters.begin() + long(i));
                    break;
                }
            }
            return false;
        }
    }
    *packet = waiter.packet;
    return true;
}
