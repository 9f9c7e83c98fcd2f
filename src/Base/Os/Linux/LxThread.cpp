#include "Base/Os/Linux/LxThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "Base/Os/Linux/LxSync.h"

struct LxThread {
    pthread_t               id;
    LxThreadProc            proc;
    void*                   param;
    std::mutex              lock;
    std::condition_variable ended;
    bool                    done;
    uint32_t                result;
    // One for the handle, one for the running thread.
    std::atomic<int>        refs;
};

namespace {

void Release(LxThread* thread) {
    if (thread->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete thread;
}

void* Trampoline(void* arg) {
    auto* thread = static_cast<LxThread*>(arg);
    uint32_t result = thread->proc(thread->param);
    {
        std::lock_guard<std::mutex> held(thread->lock);
        thread->result = result;
        thread->done = true;
        thread->ended.notify_all();
    }
    Release(thread);
    return nullptr;
}

}  // namespace

LxThread* LxThreadStart(LxThreadProc proc, void* param, int* error) {
    auto* thread = new LxThread;
    thread->proc = proc;
    thread->param = param;
    thread->done = false;
    thread->result = 0;
    thread->refs.store(2, std::memory_order_relaxed);
    int rc = pthread_create(&thread->id, nullptr, Trampoline, thread);
    if (rc != 0) {
        delete thread;
        if (error)
            *error = rc;
        return nullptr;
    }
    if (error)
        *error = 0;
    return thread;
}

bool LxThreadWait(LxThread* thread, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> held(thread->lock);
    if (timeoutMs == LX_INFINITE) {
        thread->ended.wait(held, [thread] { return thread->done; });
        return true;
    }
    return thread->ended.wait_for(held, std::chrono::milliseconds(timeoutMs),
                                  [thread] { return thread->done; });
}

uint32_t LxThreadResult(LxThread* thread) {
    std::lock_guard<std::mutex> held(thread->lock);
    return thread->result;
}

void LxThreadClose(LxThread* thread) {
    bool done;
    {
        std::lock_guard<std::mutex> held(thread->lock);
        done = thread->done;
    }
    // An ended thread is reaped now; a running one is let go and cleans up itself.
    if (done)
        pthread_join(thread->id, nullptr);
    else
        pthread_detach(thread->id);
    Release(thread);
}

void LxThreadSetName(const char name[]) {
    char shortName[16];
    std::strncpy(shortName, name, sizeof(shortName) - 1);
    shortName[sizeof(shortName) - 1] = 0;
    pthread_setname_np(pthread_self(), shortName);
}

namespace {

// Asking the kernel costs a system call, and the graphics core asks on every
// queue flush: each thread keeps its id once read. A forked child's only
// thread has a new id, so the fork clears the copy of the thread that forked.
thread_local uint32_t t_threadId = 0;

const int s_forkHook = pthread_atfork(nullptr, nullptr, [] { t_threadId = 0; });

}  // namespace

uint32_t LxThreadCurrentId() {
    if (!t_threadId)
        t_threadId = uint32_t(syscall(SYS_gettid));
    return t_threadId;
}

void LxThreadYield() {
    sched_yield();
}
