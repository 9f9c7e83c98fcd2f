/*
 * Stores records in blocks that circulate between three lists. Writers append to the last pending
 * block under the lock, a reader takes the whole pending list and walks it, and blocks it has read
 * through go to the spare list, where the next append looks before allocating. A drain is an
 * attach, reads until there are no more, and a detach; stepping back is possible only for the
 * record read last. In each block curr and term bound the unread part, and their being equal means
 * that it is used up.
 */
#include "Engine/Event/EvtQueue.h"

#include <cstddef>
#include <new>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"

namespace {

// The lists share one link per block, so a block is on one list at a time. The code relies on an
// insert taking it off its former list.
constexpr size_t BLOCK_LINK = offsetof(EvtQueueBlock, link);

uint32_t Align4(uint32_t bytes) { return (bytes + 3) & ~3u; }

// Destroying the block has to unlink it: FreeBlocks takes the head again and again until the list
// is empty.
void FreeBlock(EvtQueueBlock* block) {
    block->~EvtQueueBlock();
    MemFree(block);
}

void FreeBlocks(EvtBlockList* list) {
    while (EvtQueueBlock* block = list->Head())
        FreeBlock(block);
}

// Moves every block of from to the head (or tail) of to, keeping their order.
void MoveAll(EvtBlockList* from, EvtBlockList* to, uint32_t linkType) {
    to->ListMoveRange(from, nullptr, nullptr, linkType, nullptr);
}

// A block with room for totalBytes more, under the lock.
EvtQueueBlock* BlockForAppend(EvtQueue* queue, uint32_t totalBytes) {
    // Only the last block is tried. Filling a gap in an earlier one would put the new record ahead
    // of older ones.
    if (EvtQueueBlock* last = queue->pending.Tail())
        if (uint32_t(last->Data() + last->dataSize - last->term) >= totalBytes)
            return last;
    EvtQueueBlock* ptr = queue->spare.Head();
    while (ptr && ptr->dataSize < totalBytes)
        ptr = queue->spare.Next(ptr);
    if (!ptr) {
        // An oversized record gets a block rounded up to whole kilobytes: 10000 bytes give (10000
        // + 1023) / 1024 = 10 units, so 10240.
        uint32_t dataSize = totalBytes > EVT_QUEUE_BLOCK_BYTES
                                ? (totalBytes + EVT_QUEUE_BLOCK_ROUND - 1) / EVT_QUEUE_BLOCK_ROUND * EVT_QUEUE_BLOCK_ROUND
                                : EVT_QUEUE_BLOCK_BYTES;
        ptr = new (MEMALLOC(sizeof(EvtQueueBlock) + dataSize, 0)) EvtQueueBlock;
        ptr->dataSize = dataSize;
    }
    ASSERT(ptr->dataSize >= totalBytes);
    // A spare block still has both positions at its old end, so they are reset before it is used
    // again.
    ptr->curr = ptr->term = ptr->Data();
    queue->pending.InsertTail(ptr);
    return ptr;
}

// The record at `at` of a block; returns where the next one starts.
uint8_t* ReadRecord(EvtQueueBlock* node, uint8_t* at, EvtQueueRecord* record) {
    QueueHdr hdr;
    ASSERT(node->term - at >= int(sizeof(QueueHdr)));
    MemCopy(&hdr, at, sizeof(hdr));
    const uint8_t* data = at + sizeof(QueueHdr);
    ASSERT(data + hdr.bytes <= node->term);
    // Points into the block, no copy is made. Once a later read recycles the block, writers may
    // overwrite these bytes, so a record is good only until the next read.
    record->data = data;
    record->id = hdr.id & ~SOURCE_FLAG;
    record->source = (hdr.id & SOURCE_FLAG) != 0;
    record->bytes = hdr.bytes;
    // Rounds and caps exactly like EvtQueuePush, so the step past the last record lands on term.
    // For a 5-byte body at offset 0, the data starts at 4 and ends at 9, and the next record
    // starts at 12.
    uint32_t next = Align4(uint32_t(data - node->Data()) + hdr.bytes);
    return node->Data() + (next < node->dataSize ? next : node->dataSize);
}

}  // namespace

void EvtQueueInit(EvtQueue* queue, uint32_t flags) {
    queue->flags = flags;
    queue->pending.SetLinkOffset(BLOCK_LINK);
    queue->spare.SetLinkOffset(BLOCK_LINK);
    LockInit(&queue->lock);
}

void EvtQueueDestroy(EvtQueue* queue) {
    FreeBlocks(&queue->pending);
    FreeBlocks(&queue->spare);
    LockDestroy(&queue->lock);
}

uint32_t EvtQueuePush(EvtQueue* queue, uint32_t id, uint32_t bytes, const void* data, uint32_t bytes2,
                      const void* data2, bool source) {
    ASSERT(!bytes || data);
    ASSERT(!bytes2 || data2);
    QueueHdr hdr;
    // Bit 15 of the stored id carries the source mark, so an id must fit in the bits below it.
    ASSERT(id < SOURCE_FLAG);
    hdr.id = uint16_t(id);
    if (source)
        hdr.id |= SOURCE_FLAG;
    // The size field is 16 bits: a larger body would wrap it and corrupt every
    // record behind this one, so it is refused.
    uint64_t body = uint64_t(bytes) + bytes2;
    if (body > 0xFFFF)
        return 0;
    hdr.bytes = uint16_t(body);
    uint32_t totalBytes = sizeof(QueueHdr) + hdr.bytes;

    // The closed test, the append and the closing by a quit record share one lock scope, so no
    // other thread can slip a record in behind the quit.
    LockScope scope(&queue->lock);
    if (queue->flags & EVT_QUEUE_CLOSED)
        return 0;
    EvtQueueBlock* block = BlockForAppend(queue, totalBytes);
    MemCopy(block->term, &hdr, sizeof(hdr));
    if (bytes)
        MemCopy(block->term + sizeof(hdr), data, bytes);
    if (bytes2)
        MemCopy(block->term + sizeof(hdr) + bytes, data2, bytes2);
    // Padding is zeroed: records reach recordings byte for byte.
    uint32_t used = uint32_t(block->term - block->Data()) + totalBytes;
    uint32_t padded = Align4(used) < block->dataSize ? Align4(used) : block->dataSize;
    MemZero(block->Data() + used, padded - used);
    block->term = block->Data() + padded;
    if (id == EVENT_QUIT)
        queue->flags |= EVT_QUEUE_CLOSED;
    return 1;
}

uint32_t EvtQueuePushMarked(EvtQueue* queue, uint32_t id, uint32_t bytes, const void* data) {
    return EvtQueuePush(queue, id, bytes, data, 0, nullptr, (queue->flags & EVT_QUEUE_MARK_SOURCE) != 0);
}

uint32_t EvtQueuePushWork(EvtQueue* queue, uint32_t code, uint32_t source, const void* data,
                          uint32_t bytes) {
    if (bytes > EVT_POST_MAX_BYTES)
        return 0;
    // Header and data become one record, so a reader never meets one without the other.
    EvtPostedHdr hdr{code, source, bytes};
    return EvtQueuePush(queue, EVENT_POSTED, sizeof(hdr), &hdr, bytes, data,
                        (queue->flags & EVT_QUEUE_MARK_SOURCE) != 0);
}

bool EvtQueueIsEmpty(EvtQueue* queue) {
    return EvtQueuePendingBytes(queue) == 0;
}

// Counts headers and padding as well as bodies. Blocks held by a reader are not on the pending
// list and are left out.
uint32_t EvtQueuePendingBytes(EvtQueue* queue) {
    LockScope scope(&queue->lock);
    uint32_t total = 0;
    for (EvtQueueBlock* block = queue->pending.Head(); block; block = queue->pending.Next(block))
        total += uint32_t(block->term - block->curr);
    return total;
}

void EvtQueueVisit(EvtQueue* queue, void (*visit)(void* user, const EvtQueueRecord& record), void* user) {
    LockScope scope(&queue->lock);
    for (EvtQueueBlock* block = queue->pending.Head(); block; block = queue->pending.Next(block)) {
        EvtQueueRecord record;
        // Starts at curr, not at the block's beginning, because a detached reader may have
        // returned a partly read block. The callback must not keep the data pointer, as the block
        // can be drained once the lock is released.
        for (uint8_t* at = block->curr; at < block->term;) {
            at = ReadRecord(block, at, &record);
            visit(user, record);
        }
    }
}

uint32_t EvtQueueFlags(EvtQueue* queue) {
    LockScope scope(&queue->lock);
    return queue->flags;
}

void EvtQueueReaderAttach(EvtQueueReader* reader, EvtQueue* queue) {
    reader->blocks.SetLinkOffset(BLOCK_LINK);
    reader->queue = queue;
    LockScope scope(&queue->lock);
    // Spare blocks beyond what steady state needs are let go here.
    if (queue->pending.Head() && queue->spare.Head())
        FreeBlocks(&queue->spare);
    MoveAll(&queue->pending, &reader->blocks, LIST_LINK_BEFORE);
}

bool EvtQueueReaderNext(EvtQueueReader* reader, EvtQueueRecord* record) {
    while (EvtQueueBlock* node = reader->blocks.Head()) {
        if (node->curr == node->term) {
            if (reader->queue) {
                // The reader owns its blocks and walks them without locking; the lock is needed
                // only to hand an emptied one back to the queue.
                LockScope scope(&reader->queue->lock);
                reader->queue->spare.InsertTail(node);
            } else {
                FreeBlock(node);
            }
            continue;
        }
        node->curr = ReadRecord(node, node->curr, record);
        return true;
    }
    return false;
}

// Works even for a block's last record, because EvtQueueReaderNext recycles a used-up block only
// on the following call. Moving curr back by the header size makes the block unread again.
void EvtQueueReaderPushBack(EvtQueueReader* reader, const EvtQueueRecord& record) {
    EvtQueueBlock* node = reader->blocks.Head();
    ASSERT(node);
    ASSERT(record.data >= node->Data() + sizeof(QueueHdr) && record.data <= node->term);
    node->curr = const_cast<uint8_t*>(record.data) - sizeof(QueueHdr);
    QueueHdr hdr;
    MemCopy(&hdr, node->curr, sizeof(hdr));
    ASSERT(hdr.id == (record.source ? (record.id | SOURCE_FLAG) : record.id));
}

void EvtQueueReaderDetach(EvtQueueReader* reader) {
    EvtQueue* queue = reader->queue;
    if (!queue)
        return;
    LockScope scope(&queue->lock);
    // The first block may be read through but not yet recycled, so it goes to the spare list and
    // not back among the pending ones. A partly read block keeps its curr, and the next drain
    // resumes there.
    if (EvtQueueBlock* first = reader->blocks.Head())
        if (first->curr == first->term)
            queue->spare.InsertTail(first);
    MoveAll(&reader->blocks, &queue->pending, LIST_LINK_AFTER);
    reader->queue = nullptr;
}
