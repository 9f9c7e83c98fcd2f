/*
 * Encodes events into a byte stream kept in a linked list of heap blocks, and decodes such a
 * stream into an event queue. EvtRecInit has to run first, because it tells the block list where
 * the link sits. EvtRecAppend then adds to the tail block, and EvtRecFlush, EvtRecWriteFile and
 * EvtRecDiscard walk the same list to send, save or drop the events. EvtRecPushEvents reads back
 * through EvtRecParseEvent and expects its data to start at an event, past the stream header.
 */
#include "Engine/Event/EvtRec.h"

#include <cstddef>
#include <new>

#include "Base/Os/OsFile.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Event/EvtDispatch.h"
#include "Engine/Event/EvtQueue.h"

#define arrsize(a) (sizeof(a) / sizeof((a)[0]))

namespace {

// Placement new built the block, so it is destroyed by hand. Destroying its link takes it out of
// the list, which is what ends the loops that free blocks.
void FreeBlock(EvtRecBlock* block) {
    block->~EvtRecBlock();
    MemFree(block);
}

// A block with room for need more bytes at the end of the recording.
EvtRecBlock* BlockFor(EvtRec* rec, uint32_t need) {
    EvtRecBlock* last = rec->blocks.Tail();
    // Only the tail is tried, since filling a gap in an earlier block would break the order of
    // events.
    if (last && last->dataSize - last->used >= need)
        return last;
    // An event is never split across blocks, so a large one gets a bigger block: a need of 8200
    // rounds up to 9216, while 100 gets the usual 8192.
    uint32_t rounded = (need + EVT_REC_BLOCK_ROUND - 1) / EVT_REC_BLOCK_ROUND * EVT_REC_BLOCK_ROUND;
    uint32_t dataSize = rounded > EVT_REC_BLOCK_BYTES ? rounded : EVT_REC_BLOCK_BYTES;
    auto* block = new (MEMALLOC(sizeof(EvtRecBlock) + dataSize, 0)) EvtRecBlock;
    block->used = 0;
    block->dataSize = dataSize;
    rec->blocks.InsertTail(block);
    return block;
}

// Payloads whose own fields give their size must agree with the size they
// came with, or a handler would read past them.
bool PayloadIsValid(EvtId id, uint32_t bytes, const uint8_t* data) {
    if (id == EVENT_START) {
        // The context clock starts from this file time, and 0 means "not started".
        if (bytes < EVT_START_HDR_BYTES)
            return false;
        uint64_t fileTime;
        MemCopy(&fileTime, data, sizeof(fileTime));
        return fileTime != 0;
    }
    if (id == EVENT_POSTED) {
        if (bytes < EVT_POSTED_HDR_BYTES)
            return false;
        uint32_t n;
        // The count sits at offset 8 and may be unaligned, hence the copy. A payload of 20 bytes
        // must hold 8 here.
        MemCopy(&n, data + 8, sizeof(n));
        return uint64_t(EVT_POSTED_HDR_BYTES) + n == bytes;
    }
    return true;
}

EvtRecParseResult Invalid() {
    LogMsg(LOG_ERROR, "Event log file invalid");
    return EVT_REC_PARSE_INVALID;
}

}  // namespace

void EvtRecInit(EvtRec* rec, uint32_t limit) {
    rec->flags = 0;
    rec->used = 0;
    rec->limit = limit;
    rec->blocks.SetLinkOffset(offsetof(EvtRecBlock, link));
}

uint32_t EvtRecAppend(EvtRec* rec, EvtId id, uint32_t bytes, const void* data, bool source) {
    ASSERTMSG(id < EVT_RECORDED_IDS, "id < arrsize(s_sizeof)");
    uint32_t size = EvtPayloadSize(id);
    ASSERTMSG(size == EVT_SIZE_VARIABLE || size == bytes,
              "s_sizeof[id] == (unsigned)-1 || s_sizeof[id] == bytes");
    ASSERTMSG(id < HDR_ID_FLAG_SOURCE, "id < HDR_ID_FLAG_SOURCE");
    ASSERT(bytes <= 0xFFFF);
    ASSERT(!bytes || data);
    // A 20-byte payload of variable size takes 23 bytes: id, u16 size, payload. Fixed sizes are
    // not stored, as the parser asks EvtPayloadSize too.
    uint32_t need = 1 + bytes + (size == EVT_SIZE_VARIABLE ? 2 : 0);
    // Summed in 64 bits so that a count near the u32 maximum cannot wrap past the limit. A refusal
    // leaves the recording unchanged.
    if (uint64_t(rec->used) + need > rec->limit)
        return 0;
    EvtRecBlock* block = BlockFor(rec, need);
    uint8_t* at = block->Data() + block->used;
    *at++ = uint8_t(id | (source ? HDR_ID_FLAG_SOURCE : 0));
    if (size == EVT_SIZE_VARIABLE) {
        uint16_t bytes16 = uint16_t(bytes);
        MemCopy(at, &bytes16, sizeof(bytes16));
        at += sizeof(bytes16);
    }
    if (bytes)
        MemCopy(at, data, bytes);
    block->used += need;
    // Stays equal to the sum of used over the blocks.
    rec->used += need;
    return 1;
}

// The flags stay, so a stream header already sent is not sent again.
void EvtRecDiscard(EvtRec* rec) {
    while (EvtRecBlock* block = rec->blocks.Head())
        FreeBlock(block);
    rec->used = 0;
}

// The sink is given pointers into blocks that are emptied or freed before this returns, so it must
// copy what it keeps.
void EvtRecFlush(EvtRec* rec, EvtStreamSink* stream) {
    ASSERT(stream);
    if (!(rec->flags & EVT_REC_HEADER_SENT)) {
        uint8_t header[EVT_REC_HEADER_BYTES];
        EvtRecMakeHeader(header);
        stream->ops->write(stream, sizeof(header), header);
        rec->flags |= EVT_REC_HEADER_SENT;
    }
    for (EvtRecBlock* block = rec->blocks.Head(); block; block = rec->blocks.Next(block))
        if (block->used)
            stream->ops->write(stream, block->used, block->Data());
    EvtRecBlock* first = rec->blocks.Head();
    while (EvtRecBlock* block = rec->blocks.Tail()) {
        if (block == first)
            break;
        FreeBlock(block);
    }
    if (first)
        first->used = 0;
    rec->used = 0;
}

// Leaves the recording as it is and writes the header whatever the flags say. Events already
// flushed are not in the file.
bool EvtRecWriteFile(const EvtRec* rec, const char16_t filename[]) {
    ASSERT(filename);
    TArray<uint8_t> file;
    file.Reserve(EVT_REC_HEADER_BYTES + rec->used);
    uint8_t header[EVT_REC_HEADER_BYTES];
    EvtRecMakeHeader(header);
    file.Add(header, sizeof(header));
    for (EvtRecBlock* block = rec->blocks.Head(); block; block = rec->blocks.Next(block))
        file.Add(block->Data(), block->used);
    return OsFileWriteAll(filename, file.Ptr(), file.Count());
}

void EvtRecMakeHeader(uint8_t header[EVT_REC_HEADER_BYTES]) {
    MemCopy(header, EVT_REC_SIGNATURE, sizeof(EVT_REC_SIGNATURE));
    uint32_t build = EVT_REC_BUILD_ID;
    MemCopy(header + 4, &build, sizeof(build));
}

// For another build the id found is still stored in buildId; for an invalid header it is 0.
EvtRecHeaderResult EvtRecParseHeader(const uint8_t* data, uint32_t bytes, uint32_t* buildId) {
    *buildId = 0;
    if (bytes < EVT_REC_HEADER_BYTES || MemCmp(data, EVT_REC_SIGNATURE, sizeof(EVT_REC_SIGNATURE)))
        return EVT_REC_HEADER_INVALID;
    MemCopy(buildId, data + 4, sizeof(*buildId));
    return *buildId == EVT_REC_BUILD_ID ? EVT_REC_HEADER_OK : EVT_REC_HEADER_OTHER_BUILD;
}

// On success event->data points into the input, which must outlive it. Otherwise event and used
// are not written.
EvtRecParseResult EvtRecParseEvent(const uint8_t* data, const uint8_t* end, EvtRecEvent* event,
                                   uint32_t* used) {
    if (end - data < 1)
        return EVT_REC_PARSE_INCOMPLETE;
    const uint8_t* at = data;
    uint8_t header = *at++;
    EvtId id = header & ~HDR_ID_FLAG_SOURCE;
    if (id >= EVT_RECORDED_IDS)
        return Invalid();
    uint32_t bytes = EvtPayloadSize(id);
    if (bytes == EVT_SIZE_VARIABLE) {
        if (end - at < 2)
            return EVT_REC_PARSE_INCOMPLETE;
        uint16_t bytes16;
        MemCopy(&bytes16, at, sizeof(bytes16));
        bytes = bytes16;
        at += sizeof(bytes16);
    }
    // Must precede PayloadIsValid, which reads the payload.
    if (uint32_t(end - at) < bytes)
        return EVT_REC_PARSE_INCOMPLETE;
    if (!PayloadIsValid(id, bytes, at))
        return Invalid();
    event->id = id;
    event->bytes = bytes;
    event->data = at;
    event->source = (header & HDR_ID_FLAG_SOURCE) != 0;
    *used = uint32_t(at + bytes - data);
    return EVT_REC_PARSE_EVENT;
}

uint32_t EvtRecPushEvents(EvtQueue* queue, const uint8_t* data, uint32_t* bytes) {
    const uint8_t* at = data;
    const uint8_t* end = data + *bytes;
    uint32_t result = 1;
    for (;;) {
        EvtRecEvent event;
        uint32_t used;
        // Incomplete and invalid data both end the loop with result 1. With two whole events of 23
        // bytes and 5 bytes of a third, *bytes becomes 46.
        if (EvtRecParseEvent(at, end, &event, &used) != EVT_REC_PARSE_EVENT)
            break;
        // A refused event is not counted as consumed.
        if (!EvtQueuePush(queue, event.id, event.bytes, event.data, 0, nullptr, event.source)) {
            result = 0;
            break;
        }
        at += used;
    }
    *bytes = uint32_t(at - data);
    return result;
}
