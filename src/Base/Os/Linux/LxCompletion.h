// A completion queue: packets posted by any thread are taken by waiting
// threads in arrival order. The most recently arrived waiter is woken first and
// is handed its packet directly, so a busy pool keeps its warm threads busy
// and the others asleep.
#pragma once
#include <cstdint>

struct LxCompletionPacket {
    void*    key;         // the object the packet belongs to, or null
    void*    overlapped;  // the operation, or null for an empty wake-up
    uint32_t bytes;
};

struct LxCompletionQueue;

LxCompletionQueue* LxCompletionCreate();
// No thread may be waiting; packets still queued are dropped.
void LxCompletionDestroy(LxCompletionQueue* queue);
void LxCompletionPost(LxCompletionQueue* queue, const LxCompletionPacket& packet);
// Takes the oldest packet, waiting up to timeoutMs (0 polls, LX_INFINITE waits
// for ever). False when the time-out passed with no packet.
bool LxCompletionWait(LxCompletionQueue* queue, uint32_t timeoutMs, LxCompletionPacket* packet);

// An idle waiter may wait for events of another source itself instead of
// sleeping: poll(timeoutMs) waits and handles them (false at once when it
// cannot wait now), and packets it posts meanwhile stay for the same thread.
// interrupt ends that wait, for packets posted while no other thread sleeps.
// Set while no thread waits; null procedures end it.
struct LxCompletionPoll {
    bool (*poll)(uint32_t timeoutMs);
    void (*interrupt)();
};
void LxCompletionSetPoll(LxCompletionQueue* queue, const LxCompletionPoll* poll);
