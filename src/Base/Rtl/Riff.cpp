/*
 * Reads and builds a container made of a header with a signature and type, followed by chunks that
 * each carry an id, a size and their bytes. Opening indexes the chunks in a hash table that points
 * into the file's bytes. Read locks hand out those pointers, while write locks hand out a growable
 * buffer that becomes the chunk's data on unlock. The object keeps a running total of the saved
 * size through all of this, and saving relies on it being exact. Two string readers walk
 * terminated strings in chunk data.
 */
#include "Base/Rtl/Riff.h"

#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/ByteOrder.h"

namespace {

constexpr uint32_t CHUNK_FLAG_WRITE_LOCK = 1;
constexpr uint32_t RIFF_MAX_SLOTS        = 1 << 16;

// data points into the opened bytes until the chunk is first written, and into buffer after that.
// bytes is 0 during a write lock, which keeps a half-written chunk out of saves.
struct RiffChunk {
    uint32_t        id;
    uint32_t        flags    = 0;
    uint32_t        readLock = 0;
    const uint8_t*  data     = nullptr;
    uint32_t        bytes    = 0;
    TArray<uint8_t> buffer{256};
    THashLink       link;
    bool operator==(const THashKeyU32& key) const { return id == key.m_key; }
};

// bytes covers the header and every non-empty chunk with its chunk header, so replacing a chunk of
// 10 bytes with one of 4 lowers it by 6.
struct RiffObject : HandleObject {
    uint8_t                         type  = 0;
    uint32_t                        flags = 0;
    uint64_t                        bytes = RIFF_HEADER_BYTES;  // what saving produces
    uint8_t*                        owned = nullptr;
    THash<RiffChunk, THashKeyU32>   chunks{offsetof(RiffChunk, link), RIFF_MAX_SLOTS, 8};

    ~RiffObject() override {
        // Unlinking comes before deletion, so Head moves on and the table never refers to a freed
        // chunk.
        while (RiffChunk* chunk = chunks.Head()) {
            chunks.HashRemove(chunk);
            delete chunk;
        }
        MemFree(owned);
    }
};

// The size test comes first, so the signature and type are read only when a whole header is there.
bool HeaderValid(uint32_t dataBytes, const uint8_t* data) {
    return dataBytes >= RIFF_HEADER_BYTES && LoadLe32(data) == RIFF_SIGNATURE &&
           data[4] < RIFF_TYPES;
}

RiffObject* GetRiff(HRiff riff) {
    ASSERT(riff);
    return static_cast<RiffObject*>(HandleGetObject(HandleRecOf(riff), 0));
}

RiffChunk* FindChunk(RiffObject* r, uint32_t id) { return r->chunks.HashFind(THashKeyU32{id}); }

RiffChunk* AddChunk(RiffObject* r, uint32_t id) {
    RiffChunk* chunk = new RiffChunk;
    chunk->id        = id;
    r->chunks.HashAdd(chunk, THashKeyU32{id});
    return chunk;
}

HRiff MakeHandle(RiffObject* r) {
    return reinterpret_cast<HRiff>(HandleCreate(r, "HRiff", 0, nullptr, nullptr));
}

// Takes the chunks that fit whole; a later chunk of an id replaces the earlier.
void ReadChunks(RiffObject* r, const uint8_t* data, uint32_t dataBytes) {
    uint64_t offset = RIFF_HEADER_BYTES;
    while (offset + RIFF_CHUNK_HEADER_BYTES <= dataBytes) {
        uint32_t id    = LoadLe32(data + offset);
        uint32_t bytes = LoadLe32(data + offset + 4);
        // Summed in 64 bits: a stored size of 0xFFFFFFFF gives an end far past dataBytes and stops
        // the loop, where 32 bits would wrap to a small offset.
        uint64_t term  = offset + RIFF_CHUNK_HEADER_BYTES + bytes;
        if (term > dataBytes)
            break;
        // A zero-byte chunk does not erase an earlier chunk of the same id.
        if (!bytes) {
            LogMsg(LOG_PERF, "Riff: Discarding zero byte chunk %u", id);
        } else {
            RiffChunk* chunk = FindChunk(r, id);
            // The old size has to leave the total here, before chunk->bytes is overwritten.
            if (chunk)
                r->bytes -= RIFF_CHUNK_HEADER_BYTES + chunk->bytes;
            else
                chunk = AddChunk(r, id);
            chunk->data  = data + offset + RIFF_CHUNK_HEADER_BYTES;
            chunk->bytes = bytes;
            r->bytes += RIFF_CHUNK_HEADER_BYTES + bytes;
        }
        offset = term;
    }
}

HRiff OpenChecked(uint32_t flags, uint32_t dataBytes, const uint8_t* data) {
    RiffObject* r = new RiffObject;
    r->flags      = flags;
    r->type       = data[4];
    // With RIFF_CREATE_NO_COPY the chunks point into the caller's memory, which must then outlive
    // the handle or at least the use of those chunks.
    if (!(flags & RIFF_CREATE_NO_COPY)) {
        r->owned = static_cast<uint8_t*>(MEMALLOC(dataBytes, 0));
        memcpy(r->owned, data, dataBytes);
        data = r->owned;
    }
    ReadChunks(r, data, dataBytes);
    return MakeHandle(r);
}

}  // namespace

HRiff RiffOpen(uint32_t flags, uint32_t dataBytes, const void* data) {
    ASSERT(dataBytes);
    ASSERT(data);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    ASSERTMSG(dataBytes >= RIFF_HEADER_BYTES, "hdr");
    ASSERTMSG(LoadLe32(bytes) == RIFF_SIGNATURE, "hdr->signature == RIFF_SIGNATURE");
    ASSERTMSG(bytes[4] < RIFF_TYPES, "hdr->type < RIFF_TYPES");
    return OpenChecked(flags, dataBytes, bytes);
}

// For data that may be malformed: a bad header is logged and gives null, where RiffOpen asserts.
HRiff RiffTryOpen(uint32_t flags, uint32_t dataBytes, const void* data) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (!data || !HeaderValid(dataBytes, bytes)) {
        LogMsg(LOG_ERROR, "Riff: Invalid header (%u bytes)", dataBytes);
        return nullptr;
    }
    return OpenChecked(flags, dataBytes, bytes);
}

HRiff RiffCreate(uint8_t type) {
    ASSERTMSG(type != RIFF_TYPE_INVALID && type < RIFF_TYPES,
              "type != RIFF_TYPE_INVALID && type < RIFF_TYPES");
    RiffObject* r = new RiffObject;
    r->type       = type;
    r->flags      = RIFF_CREATE_WRITE;
    return MakeHandle(r);
}

void RiffClose(HRiff riff) { HandleClose(HandleRecOf(riff)); }

// Checks raw bytes without opening them; a short buffer or a wrong signature gives
// RIFF_TYPE_INVALID.
uint8_t RiffGetType(uint32_t dataBytes, const void* data) {
    ASSERT(data);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return HeaderValid(dataBytes, bytes) ? bytes[4] : RIFF_TYPE_INVALID;
}

uint8_t RiffGetType(HRiff riff) { return GetRiff(riff)->type; }

// Null means the chunk is missing or empty and no lock was taken, so only a non-null result may be
// unlocked. Locks are counted: two reads need two unlocks before RiffChunkLockWrite accepts the
// chunk.
const uint8_t* RiffChunkLockRead(HRiff riff, uint32_t id, uint32_t* bytes) {
    ASSERT(bytes);
    RiffChunk* chunk = FindChunk(GetRiff(riff), id);
    *bytes           = 0;
    if (!chunk)
        return nullptr;
    ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
    if (!chunk->bytes)
        return nullptr;
    ++chunk->readLock;
    *bytes = chunk->bytes;
    return chunk->data;
}

void RiffChunkUnlockRead(HRiff riff, uint32_t id) {
    RiffChunk* chunk = FindChunk(GetRiff(riff), id);
    ASSERT(chunk);
    ASSERT(chunk->readLock);
    ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
    --chunk->readLock;
}

// Writing replaces the whole chunk: the buffer starts empty and the former contents are not
// carried over.
TArray<uint8_t>* RiffChunkLockWrite(HRiff riff, uint32_t id) {
    RiffObject* r = GetRiff(riff);
    ASSERT(r->flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND));
    RiffChunk* chunk = FindChunk(r, id);
    if (chunk) {
        // Append mode may add new ids but not rewrite one that is already present.
        ASSERT(!(r->flags & RIFF_CREATE_APPEND));
        ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
        ASSERT(!chunk->readLock);
        // An empty chunk was never counted, so it leaves nothing.
        if (chunk->bytes) {
            ASSERT(r->bytes > chunk->bytes + RIFF_CHUNK_HEADER_BYTES);
            r->bytes -= chunk->bytes + RIFF_CHUNK_HEADER_BYTES;
        }
        chunk->data  = nullptr;
        chunk->bytes = 0;
    } else {
        chunk = AddChunk(r, id);
    }
    chunk->flags |= CHUNK_FLAG_WRITE_LOCK;
    chunk->buffer.SetCount(0);
    return &chunk->buffer;
}

void RiffChunkUnlockWrite(HRiff riff, uint32_t id) {
    RiffObject* r     = GetRiff(riff);
    RiffChunk*  chunk = FindChunk(r, id);
    ASSERT(chunk);
    ASSERT(chunk->flags & CHUNK_FLAG_WRITE_LOCK);
    chunk->flags &= ~CHUNK_FLAG_WRITE_LOCK;
    // Pointer and count are captured once, so the array must not be changed after the unlock;
    // growing it could move the data. A chunk left empty stays in the table but reads as missing.
    chunk->data  = chunk->buffer.Ptr();
    chunk->bytes = chunk->buffer.Count();
    if (chunk->bytes)
        r->bytes += RIFF_CHUNK_HEADER_BYTES + chunk->bytes;
}

void RiffSave(HRiff riff, TArray<uint8_t>* buffer) {
    RiffObject* r = GetRiff(riff);
    ASSERT(buffer);
    uint8_t* ptr   = buffer->New(uint32_t(r->bytes));
    uint8_t* term  = ptr + r->bytes;
    StoreLe32(ptr, RIFF_SIGNATURE);
    ptr[4] = r->type;
    ptr += RIFF_HEADER_BYTES;
    for (RiffChunk* chunk = r->chunks.Head(); chunk; chunk = r->chunks.Next(chunk)) {
        // Empty and write-locked chunks are not in r->bytes, so writing them would run past term.
        if (!chunk->bytes)
            continue;
        uint8_t* chunkTerm = ptr + RIFF_CHUNK_HEADER_BYTES + chunk->bytes;
        ASSERT(chunkTerm <= term);
        StoreLe32(ptr, chunk->id);
        StoreLe32(ptr + 4, chunk->bytes);
        memcpy(ptr + RIFF_CHUNK_HEADER_BYTES, chunk->data, chunk->bytes);
        ptr = chunkTerm;
    }
    // Holds only if every lock, unlock and replacement kept r->bytes exact.
    ASSERT(ptr == term);
}

// The cursor moves only when a terminator is found before end. On the four bytes a, b, 0, c the
// first call returns "ab", and the second returns null with the cursor still at c.
const char* StrReadCursorA(const char** cursor, const char* end) {
    const char* str = *cursor;
    const char* nul = static_cast<const char*>(memchr(str, 0, size_t(end - str)));
    if (!nul)
        return nullptr;
    *cursor = nul + 1;
    return str;
}

const char16_t* StrReadCursor(const char16_t** cursor, const void* end) {
    const char16_t* str   = *cursor;
    // The division drops an odd trailing byte: 7 bytes left give 3 whole units to search.
    size_t          chars = size_t(static_cast<const uint8_t*>(end) -
                                   reinterpret_cast<const uint8_t*>(str)) / sizeof(char16_t);
    // Chunk data need not be aligned for char16_t.
    const uint8_t* units = reinterpret_cast<const uint8_t*>(str);
    for (size_t i = 0; i < chars; ++i)
        if (!units[2 * i] && !units[2 * i + 1]) {
            *cursor = str + i + 1;
            return str;
        }
    return nullptr;
}
