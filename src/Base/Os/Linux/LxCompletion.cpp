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
    LxCompletionPoll                pollProcs = {nullptr, nullptr};
    bool                            polling = false;  // a thread is in pollProcs.poll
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

// The queue whose poll procedure this thread runs: its own posts stay queued
// for it, and it takes them after the poll without a wake-up.
thread_local LxCompletionQueue* t_polling = nullptr;

// Packets handed to parked threads after one poll.
constexpr uint32_t MAX_HANDED = 8;

// Under the lock, after a poll: packets beyond the poller's own go to parked
// threads, to be woken once the lock is released.
uint32_t HandOut(LxCompletionQueue* q, Waiter* woken[MAX_HANDED]) {
    uint32_t n = 0;
    while (q->count > 1 && !q->waiters.empty() && n < MAX_HANDED) {
        Waiter* waiter = q->waiters.back();
        q->waiters.pop_back();
        // The packet at the tail: the head is the poller's.
        size_t last = (q->head + q->count - 1) & (q->ring.size() - 1);
        waiter->packet = q->ring[last];
        --q->count;
        bool sleeping = waiter->sleeping;
        waiter->given.store(1, std::memory_order_release);
        if (sleeping)
            woken[n++] = waiter;
    }
    return n;
}

}  // namespace

void LxCompletionSetPoll(LxCompletionQueue* queue, const LxCompletionPoll* poll) {
    std::lock_guard<std::mutex> held(queue->lock);
    queue->pollProcs = poll ? *poll : LxCompletionPoll{nullptr, nullptr};
}

LxCompletionQueue* LxCompletionCreate() {
    return new LxCompletionQueue;
}

void LxCompletionDestroy(LxCompletionQueue* queue) {
    delete queue;
}

void LxCompletionPost(LxCompletionQueue* queue, const LxCompletionPacket& packet) {
    Waiter* waiter = nullptr;
    void (*interrupt)() = nullptr;
    {
        std::lock_guard<std::mutex> held(queue->lock);
        if (t_polling == queue || queue->waiters.empty()) {
            Push(queue, packet);
            // Nobody sleeps to take it: a thread waiting in the poll comes back for it.
            if (t_polling != queue && queue->polling)
                interrupt = queue->pollProcs.interrupt;
        } else {
            waiter = queue->waiters.back();
            queue->waiters.pop_back();
            waiter->packet = packet;
            // Read before given is set: from then on the waiter may be gone.
            bool sleeping = waiter->sleeping;
            waiter->given.store(1, std::memory_order_release);
            if (!sleeping)
                waiter = nullptr;
        }
    }
    if (interrupt)
        interrupt();
    // The waiter may already have seen given and returned: a wake of its old
    // address is then a harmless spurious wake-up.
    if (waiter)
        FutexWake(&waiter->given);
}

namespace {

enum PollResult {
    POLL_GOT,    // a packet was taken
    POLL_RAN,    // waited in the poll, and no packet is left for this thread
    POLL_BUSY,   // the poll could not wait now: try again shortly
    POLL_NONE,   // no poll, or another thread waits in it: park
};

// Waits in the queue's poll procedure while no other thread does.
PollResult WaitInPoll(LxCompletionQueue* queue, uint32_t timeoutMs, LxCompletionPacket* packet) {
    bool (*poll)(uint32_t);
    {
        std::lock_guard<std::mutex> held(queue->lock);
        if (queue->count) {
            *packet = Pop(queue);
            return POLL_GOT;
        }
        poll = queue->polling ? nullptr : queue->pollProcs.poll;
        if (!poll)
            return POLL_NONE;
        queue->polling = true;
    }
    t_polling = queue;
    bool polled = poll(timeoutMs);
    t_polling = nullptr;
    Waiter* woken[MAX_HANDED];
    uint32_t n = 0;
    bool got = false;
    {
        std::lock_guard<std::mutex> held(queue->lock);
        queue->polling = false;
        if (queue->count) {
            n = HandOut(queue, woken);
            *packet = Pop(queue);
            got = true;
        }
    }
    for (uint32_t i = 0; i < n; ++i)
        FutexWake(&woken[i]->given);
    return got ? POLL_GOT : polled ? POLL_RAN : POLL_BUSY;
}

// While the poll is busy elsewhere for a moment, a parked thread looks again after this.
constexpr uint32_t POLL_RETRY_MS = 5;

bool Park(LxCompletionQueue* queue, uint32_t timeoutMs, LxCompletionPacket* packet);

}  // namespace

bool LxCompletionWait(LxCompletionQueue* queue, uint32_t timeoutMs, LxCompletionPacket* packet) {
    // A poll may end early (another source woke it): a finite wait goes on
    // for what is left of it, and never ends before its time.
    uint64_t deadline = timeoutMs != LX_INFINITE ? LxPerfCounter() + uint64_t(timeoutMs) * 1000000ull : 0;
    auto left = [&]() -> uint32_t {
        if (timeoutMs == LX_INFINITE)
            return LX_INFINITE;
        uint64_t now = LxPerfCounter();
        return now >= deadline ? 0 : uint32_t((deadline - now + 999999) / 1000000);
    };
    for (uint32_t wait = timeoutMs; wait; wait = left()) {
        switch (WaitInPoll(queue, wait, packet)) {
            case POLL_GOT:
                return true;
            case POLL_RAN:
                continue;
            case POLL_BUSY:
                if (Park(queue, wait < POLL_RETRY_MS ? wait : POLL_RETRY_MS, packet))
                    return true;
                continue;
            case POLL_NONE:
                return Park(queue, wait, packet);
        }
    }
    return Park(queue, 0, packet);
}

namespace {

// Takes the oldest packet, or sleeps as a parked waiter until one is handed
// over or the time-out passes.
bool Park(LxCompletionQueue* queue, uint32_t timeoutMs, LxCompletionPacket* packet) {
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

}  // namespace
