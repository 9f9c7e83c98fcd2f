/*
 * Runs each host-name look-up on a detached thread and hands the result back through a locked
 * message queue. LxLookupStart packs a Job, Resolve works it off and posts, and LxLookupQueueGet
 * blocks until a message is there. Owner and helpers share the queue by reference count, so
 * whoever lets go last deletes it.
 */
#include "Base/Os/Linux/LxLookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

struct LxLookupQueue {
    std::mutex              lock;
    std::condition_variable arrived;
    std::deque<LxLookupMsg> msgs;
    bool                    closed = false;
    // The owner plus every helper still running.
    std::atomic<int>        refs{1};
};

namespace {

std::atomic<uintptr_t>     s_nextTask{0};
std::atomic<LxResolveProc> s_resolver{nullptr};

struct Job {
    LxLookupQueue* queue;
    uint32_t       message;
    uintptr_t      task;
    char           name[256];
};

// The acquire-release order makes every other holder's writes visible to the thread that deletes.
void Release(LxLookupQueue* queue) {
    if (queue->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete queue;
}

// Owns the job and one queue reference. The post comes before Release, which may delete the queue.
void* Resolve(void* arg) {
    auto* job = static_cast<Job*>(arg);
    LxLookupMsg msg{};
    msg.message = job->message;
    msg.task = job->task;
    LxResolveProc resolver = s_resolver.load();
    msg.error = (resolver ? resolver : LxLookupResolve)(job->name, msg.addrs, &msg.count);
    LxLookupQueuePost(job->queue, msg);
    Release(job->queue);
    delete job;
    return nullptr;
}

}  // namespace

LxLookupQueue* LxLookupQueueCreate() {
    return new LxLookupQueue;
}

void LxLookupQueueDestroy(LxLookupQueue* queue) {
    {
        // The guard's scope must end before Release, or the mutex could be deleted while still
        // held.
        std::lock_guard<std::mutex> held(queue->lock);
        queue->closed = true;
        queue->msgs.clear();
    }
    Release(queue);
}

void LxLookupQueuePost(LxLookupQueue* queue, const LxLookupMsg& msg) {
    std::lock_guard<std::mutex> held(queue->lock);
    if (queue->closed)
        return;
    queue->msgs.push_back(msg);
    queue->arrived.notify_one();
}

void LxLookupQueueGet(LxLookupQueue* queue, LxLookupMsg* msg) {
    std::unique_lock<std::mutex> held(queue->lock);
    queue->arrived.wait(held, [queue] { return !queue->msgs.empty(); });
    *msg = queue->msgs.front();
    queue->msgs.pop_front();
}

uintptr_t LxLookupStart(LxLookupQueue* queue, uint32_t message, const char name[]) {
    auto* job = new Job;
    job->queue = queue;
    job->message = message;
    // The counter starts at 0 and the 1 is added here, so the first task is 1 and 0 stays free to
    // mean failure.
    uintptr_t task = s_nextTask.fetch_add(1, std::memory_order_relaxed) + 1;
    job->task = task;
    // Names longer than 255 characters are cut.
    std::strncpy(job->name, name, sizeof(job->name) - 1);
    job->name[sizeof(job->name) - 1] = 0;
    // Counted before the thread exists, because a quick helper could otherwise drop the count to 0
    // under the owner.
    queue->refs.fetch_add(1, std::memory_order_relaxed);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, Resolve, job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No helper took the reference over. The owner still holds its own, so this cannot reach
        // 0.
        queue->refs.fetch_sub(1, std::memory_order_relaxed);
        delete job;
        return 0;
    }
    // The helper may already have finished and freed job.
    return task;
}

uint32_t LxLookupResolve(const char name[], uint32_t addrs[LX_LOOKUP_MAX_ADDRS], uint32_t* count) {
    *count = 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (!name[0] || getaddrinfo(name, nullptr, &hints, &list) != 0 || !list)
        return LX_LOOKUP_FAILED;
    for (addrinfo* ai = list; ai && *count < LX_LOOKUP_MAX_ADDRS; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || ai->ai_addrlen < sizeof(sockaddr_in))
            continue;
        uint32_t addr;
        std::memcpy(&addr, &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr, 4);
        addrs[(*count)++] = addr;
    }
    freeaddrinfo(list);
    return *count ? 0 : LX_LOOKUP_FAILED;
}

void LxLookupSetResolver(LxResolveProc resolver) {
    s_resolver.store(resolver);
}
