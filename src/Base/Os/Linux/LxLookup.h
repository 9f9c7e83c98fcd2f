// Host-name look-ups without blocking the caller: each look-up resolves on a
// helper thread and posts its result into the message queue of the thread that
// serves the results.
#pragma once
#include <cstdint>

constexpr uint32_t LX_LOOKUP_MAX_ADDRS = 32;
// The error word of a look-up that found nothing or could not run.
constexpr uint32_t LX_LOOKUP_FAILED = 0xFFFF;

struct LxLookupMsg {
    uint32_t  message;
    uintptr_t task;
    uint32_t  error;  // 0 when addrs holds the host's IPv4 addresses
    uint32_t  count;
    uint32_t  addrs[LX_LOOKUP_MAX_ADDRS];  // network byte order
};

struct LxLookupQueue;

LxLookupQueue* LxLookupQueueCreate();
// Drops the owner's hold; results of look-ups still running are then discarded.
void LxLookupQueueDestroy(LxLookupQueue* queue);
void LxLookupQueuePost(LxLookupQueue* queue, const LxLookupMsg& msg);
// Takes the oldest message, waiting for one.
void LxLookupQueueGet(LxLookupQueue* queue, LxLookupMsg* msg);

// Starts resolving name; its result arrives as a message with the returned
// task (never 0). 0 when no helper could be started.
uintptr_t LxLookupStart(LxLookupQueue* queue, uint32_t message, const char name[]);

// Resolves name to IPv4 addresses on the calling thread; 0 or LX_LOOKUP_FAILED.
uint32_t LxLookupResolve(const char name[], uint32_t addrs[LX_LOOKUP_MAX_ADDRS], uint32_t* count);

// Tests put their own resolver behind the helpers (null: the system's).
using LxResolveProc = uint32_t (*)(const char name[], uint32_t addrs[LX_LOOKUP_MAX_ADDRS],
                                   uint32_t* count);
void LxLookupSetResolver(LxResolveProc resolver);
