// The posted-event queue of an event context: variable-size records back to
// back in blocks. Any thread appends under the queue's lock; the context's
// thread drains by taking every pending block at once and reading it without
// the lock, so records posted during a drain wait for the next one.
#pragma once
#include <cstdint>

#include "Base/Os/Lock.h"
#include "Base/Rtl/List.h"
#include "Engine/Event/Evt.h"

constexpr uint32_t EVT_QUEUE_CLOSED      = 1;  // a quit record was queued
constexpr uint32_t EVT_QUEUE_MARK_SOURCE = 2;  // every record gets SOURCE_FLAG

constexpr uint16_t SOURCE_FLAG = 0x8000;
constexpr uint32_t EVT_QUEUE_BLOCK_BYTES = 8192;
constexpr uint32_t EVT_QUEUE_BLOCK_ROUND = 1024;

// Record header; the body follows and the next record starts at a multiple of 4.
struct QueueHdr {
    uint16_t id;     // event id in bits 0..14, SOURCE_FLAG when generated live
    uint16_t bytes;  // body bytes
};
static_assert(sizeof(QueueHdr) == 4);

struct EvtQueueBlock {
    TLink    link;
    uint8_t* curr;  // read position
    uint8_t* term;  // write position
    uint32_t dataSize;
    // dataSize bytes of records follow the block header.
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};
static_assert(sizeof(EvtQueueBlock) % 8 == 0);

using EvtBlockList = TList<EvtQueueBlock>;

struct EvtQueue {
    uint32_t     flags;
    EvtBlockList pending;  // blocks with unread records, oldest first
    EvtBlockList spare;    // emptied blocks kept for reuse
    Lock         lock;
};

struct EvtQueueReader {
    EvtQueue*    queue = nullptr;  // null once detached
    EvtBlockList blocks;
};

void EvtQueueInit(EvtQueue* queue, uint32_t flags);
void EvtQueueDestroy(EvtQueue* queue);

// Appends a record whose body is data followed by data2; 1 or 0 when the queue
// is closed or the body would not fit the 16-bit size. A quit record is
// appended and then closes the queue.
uint32_t EvtQueuePush(EvtQueue* queue, uint32_t id, uint32_t bytes, const void* data, uint32_t bytes2,
                      const void* data2, bool source);
// The same with the source taken from the queue's EVT_QUEUE_MARK_SOURCE.
uint32_t EvtQueuePushMarked(EvtQueue* queue, uint32_t id, uint32_t bytes, const void* data);
// Posted work (event 36).
uint32_t EvtQueuePushWork(EvtQueue* queue, uint32_t code, uint32_t source, const void* data,
                          uint32_t bytes);

bool     EvtQueueIsEmpty(EvtQueue* queue);
uint32_t EvtQueuePendingBytes(EvtQueue* queue);
uint32_t EvtQueueFlags(EvtQueue* queue);

struct EvtQueueRecord {
    const uint8_t* data;
    uint32_t       id;
    uint32_t       bytes;
    bool           source;
};

// Each pending record, oldest first, under the lock and left in place: a look
// from any thread at what a drain will take (posting waits while it runs).
void EvtQueueVisit(EvtQueue* queue, void (*visit)(void* user, const EvtQueueRecord& record), void* user);

void EvtQueueReaderAttach(EvtQueueReader* reader, EvtQueue* queue);
bool EvtQueueReaderNext(EvtQueueReader* reader, EvtQueueRecord* record);
// Steps back over the record just read, so the next read returns it again.
void EvtQueueReaderPushBack(EvtQueueReader* reader, const EvtQueueRecord& record);
// Unread records go back to the head of the queue.
void EvtQueueReaderDetach(EvtQueueReader* reader);
