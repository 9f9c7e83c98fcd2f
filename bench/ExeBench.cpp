// Posted callbacks on the executive's workers beside a minimal pool of
// std::threads over one mutex, condition variable and queue: throughput of
// posts, and the time from a post to its callback on a sleeping pool.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Base/Os/Exe/ExeInt.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Linux/LxSysInfo.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---- The reference: the textbook pool ---------------------------------------

class RefPool {
public:
    explicit RefPool(uint32_t workers) {
        for (uint32_t i = 0; i < workers; ++i)
            m_threads.emplace_back([this] { Work(); });
    }
    // Queued items still run before the threads end: Work() leaves only once the queue is empty.
    ~RefPool() {
        {
            // The flag changes under the lock, or a worker that has just found its wait condition
            // false could miss the notify and sleep on, hanging the join.
            std::lock_guard<std::mutex> held(m_lock);
            m_stop = true;
        }
        m_cond.notify_all();
        for (auto& t : m_threads)
            t.join();
    }
    void Post(IoProc proc, void* param) {
        {
            std::lock_guard<std::mutex> held(m_lock);
            m_queue.push_back({proc, param});
        }
        // Notified after the lock is released, so the woken worker need not block on a mutex the
        // poster still holds.
        m_cond.notify_one();
    }

private:
    struct Item {
        IoProc proc;
        void*  param;
    };
    void Work() {
        for (;;) {
            Item item;
            {
                std::unique_lock<std::mutex> held(m_lock);
                m_cond.wait(held, [this] { return m_stop || !m_queue.empty(); });
                // An empty queue after the wait means m_stop is set.
                if (m_queue.empty())
                    return;
                item = m_queue.front();
                m_queue.pop_front();
            }
            // Runs with the lock released, so callbacks run in parallel and posters are not held
            // up.
            item.proc(item.param);
        }
    }
    std::mutex               m_lock;
    std::condition_variable  m_cond;
    std::deque<Item>         m_queue;
    bool                     m_stop = false;
    std::vector<std::thread> m_threads;
};

uint32_t Workers() {
    return NtWorkerCountFor(LxProcessorCount());
}

// Made on first use, shared by both reference rows and never deleted, so its threads stay until
// the process exits.
RefPool& Ref() {
    static RefPool* s_pool = new RefPool(Workers());
    return *s_pool;
}

// ---- Throughput ---------------------------------------------------------------

std::atomic<uint64_t> s_ran{0};

void Count(void*) {
    s_ran.fetch_add(1, std::memory_order_relaxed);
}

// An iteration spans starting the posters, their posts and the last callback's run. With 4 posters
// each posts 25000.
template <typename PostFn>
void Throughput(benchmark::State& state, PostFn post) {
    const uint32_t posters = uint32_t(state.range(0));
    const uint32_t batch = 100000;
    for (auto _ : state) {
        // No callback of the previous iteration can still add to this: that iteration waited for
        // all of its own.
        s_ran = 0;
        std::vector<std::thread> threads;
        for (uint32_t t = 0; t < posters; ++t)
            threads.emplace_back([&] {
                for (uint32_t i = 0; i < batch / posters; ++i)
                    post(Count, nullptr);
            });
        for (auto& t : threads)
            t.join();
        // The division's remainder is never posted: 3 posters would give 99999, and waiting for
        // 100000 would not end.
        uint64_t want = uint64_t(batch / posters) * posters;
        while (s_ran.load(std::memory_order_relaxed) < want)
            std::this_thread::yield();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * batch);
}

void BM_PostThroughput_Executive(benchmark::State& state) {
    ExeIoInitialize();
    Throughput(state, IoPost);
}

void BM_PostThroughput_StdQueue(benchmark::State& state) {
    RefPool& pool = Ref();
    Throughput(state, [&](IoProc proc, void* param) { pool.Post(proc, param); });
}

// ---- Wake-up latency ------------------------------------------------------------

std::atomic<int64_t> s_ranAt{0};

// The callback reads the clock itself, so the poster's delay in noticing the stamp stays out of
// the latency.
void Stamp(void*) {
    s_ranAt.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
}

template <typename PostFn>
void Latency(benchmark::State& state, PostFn post) {
    for (auto _ : state) {
        // Let every worker fall asleep on the queue first.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        // Zero means not run yet. It must be stored before the post, or it could wipe the new
        // stamp and leave the loop below spinning.
        s_ranAt = 0;
        auto start = Clock::now();
        post(Stamp, nullptr);
        int64_t at;
        while (!(at = s_ranAt.load(std::memory_order_acquire)))
            std::this_thread::yield();
        auto ran = Clock::time_point(Clock::duration(at));
        state.SetIterationTime(std::chrono::duration<double>(ran - start).count());
    }
}

void BM_WakeLatency_Executive(benchmark::State& state) {
    ExeIoInitialize();
    Latency(state, IoPost);
}

void BM_WakeLatency_StdQueue(benchmark::State& state) {
    RefPool& pool = Ref();
    Latency(state, [&](IoProc proc, void* param) { pool.Post(proc, param); });
}

}  // namespace

// Real time, since the callbacks run on threads that the main thread's CPU time leaves out.
BENCHMARK(BM_PostThroughput_Executive)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostThroughput_StdQueue)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
// The count is fixed because the manual time omits the 200 microsecond sleep: 2000 rounds already
// sleep at least 0.4 seconds.
BENCHMARK(BM_WakeLatency_Executive)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WakeLatency_StdQueue)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
