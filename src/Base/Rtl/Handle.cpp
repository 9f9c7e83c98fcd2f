/*
 * Hands out and recycles the records behind handles and counts the references to their objects.
 * HandleCreate takes a reference and fills a record from one shared table, HandleGetObject checks
 * the caller's key against that record, and HandleClose drops the reference, clears the record and
 * puts it back on a free list. The table's lock covers the free lists, chunks and counts, while
 * reference counts are atomic. Destructors and callbacks run outside that lock.
 */
#include "Base/Rtl/Handle.h"

#include "Base/Os/Lock.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr uint32_t HANDLE_CHUNK_RECORDS = 256;

struct HandleChunk {
    HandleRec rec[HANDLE_CHUNK_RECORDS];
    TLink     link;
};

// Closed records go to the list the selector points at and new ones come
// from the other, so a closed record is not handed out again at once.
struct HandleTable {
    Lock               lock;
    TList<HandleChunk> chunks{offsetof(HandleChunk, link)};
    uint32_t           chunkCount = 0;
    uint32_t           allocCount = 0;
    HandleRec*         freeList[2] = {nullptr, nullptr};
    // Index of the list that takes closed records; opens pop from selector ^ 1. At 0, closes fill
    // list 0 and opens drain list 1.
    uint32_t           selector    = 0;

    HandleTable() { LockInit(&lock); }
};

// Made on first use and never destroyed: handles may be closed from other
// modules' exit code.
HandleTable& Table() {
    static HandleTable* s_table = new (MEMALLOC(sizeof(HandleTable), 0)) HandleTable;
    return *s_table;
}

void PushFree(HandleTable& t, uint32_t list, HandleRec* rec) {
    rec->nextFree     = t.freeList[list];
    t.freeList[list] = rec;
}

HandleRec* PopFree(HandleTable& t, uint32_t list) {
    HandleRec* rec = t.freeList[list];
    if (rec)
        t.freeList[list] = rec->nextFree;
    return rec;
}

HandleRec* AllocRecord(HandleTable& t) {
    LockScope  hold(&t.lock);
    HandleRec* rec = PopFree(t, t.selector ^ 1);
    // The list being drained is empty, so the two swap roles and the records closed so far become
    // available.
    if (!rec) {
        t.selector ^= 1;
        rec = PopFree(t, t.selector ^ 1);
    }
    if (!rec) {
        // Both lists are empty here, so every record must be in use: with two chunks, 512 of them.
        ASSERTMSG(t.allocCount == t.chunkCount * HANDLE_CHUNK_RECORDS,
                  "s_allocCount == s_chunkCount * marrsize(HandleChunk, rec)");
        auto* chunk = new (MEMALLOC(sizeof(HandleChunk), 0)) HandleChunk;
        t.chunks.InsertTail(chunk);
        ++t.chunkCount;
        // Record 0 is kept back for this caller, and HandleCreate fills in all its fields. The
        // rest go where the next opens look, not where closes go.
        for (uint32_t i = 1; i < HANDLE_CHUNK_RECORDS; ++i) {
            chunk->rec[i].object    = nullptr;
            chunk->rec[i].accessKey = HANDLE_KEY_FREE;
            PushFree(t, t.selector ^ 1, &chunk->rec[i]);
        }
        rec = &chunk->rec[0];
    }
    ++t.allocCount;
    ASSERTMSG(t.allocCount, "s_allocCount");
    return rec;
}

}  // namespace

HandleObject::~HandleObject() {
    ASSERTMSG(!m_refCount, "!m_refCount");
}

bool HandleObjectReleaseRef(HandleObject* object) {
    if (!object)
        return false;
    // fetch_sub returns the count before the decrement, so exactly one of several concurrent
    // releases sees 1 and deletes. A previous count of 0 means one release too many.
    uint32_t prevCount = object->m_refCount.fetch_sub(1);
    ASSERTMSG(prevCount, "prevCount");
    if (prevCount != 1)
        return false;
    delete object;
    return true;
}

HandleRec* HandleCreate(HandleObject* object, const char typeName[], uint32_t accessKey,
                        HandleCloseProc closeProc, HandleDuplicateProc duplicateProc) {
    ASSERTMSG(object, "object");
    object->m_refCount.fetch_add(1);
    HandleRec* rec     = AllocRecord(Table());
    rec->object        = object;
    rec->typeName      = typeName;
    rec->accessKey     = accessKey;
    rec->closeProc     = closeProc;
    rec->duplicateProc = duplicateProc;
    return rec;
}

HandleObject* HandleGetObject(const HandleRec* handle, uint32_t accessKey) {
    if (!handle)
        return nullptr;
    ASSERTMSG(handle->object, "rec->object");
    if (handle->accessKey && handle->accessKey != accessKey) {
        // The object's full address, where a 32-bit build printed eight digits.
        char message[128];
        StrPrintfA(message, sizeof(message),
                   "accessKey (0x%x) != rec->accessKey (0x%x),  recObject (0x%p)", accessKey,
                   handle->accessKey, static_cast<const void*>(handle->object));
        FATAL(message);
    }
    return handle->object;
}

HandleRec* HandleDuplicate(HandleRec* handle) {
    ASSERTMSG(handle, "handle");
    ASSERTMSG(handle->object, "rec->object");
    HandleRec* dup = HandleCreate(handle->object, handle->typeName, handle->accessKey,
                                  handle->closeProc, handle->duplicateProc);
    // By now the copy has its own reference and a filled record, so the callback sees two complete
    // handles.
    if (handle->duplicateProc)
        handle->duplicateProc(handle, dup);
    return dup;
}

void HandleClose(HandleRec* handle) {
    ASSERTMSG(handle, "handle");
    HandleObject* object = handle->object;
    ASSERTMSG(object, "rec->object");
    uint32_t prevCount = object->m_refCount.fetch_sub(1);
    ASSERTMSG(prevCount, "prevCount");
    if (prevCount == 1)
        delete object;
    // The record is cleared before closeProc runs, so the callback cannot reach the object through
    // it. typeName is still readable there, because PushFree overwrites the shared union only
    // later.
    handle->object    = nullptr;
    handle->accessKey = HANDLE_KEY_FREE;
    if (handle->closeProc)
        handle->closeProc(handle);

    // Chunks stay allocated when the count reaches 0, so a stale handle still
    // points at a record that fails "rec->object" rather than at freed memory.
    HandleTable& t = Table();
    LockScope    hold(&t.lock);
    ASSERTMSG(t.allocCount, "s_allocCount");
    PushFree(t, t.selector, handle);
    --t.allocCount;
}

void HandleCloseOpt(HandleRec* handle) {
    if (handle)
        HandleClose(handle);
}

uint32_t HandleAllocCount() {
    HandleTable& t = Table();
    LockScope    hold(&t.lock);
    return t.allocCount;
}

uint32_t HandleChunkCount() {
    HandleTable& t = Table();
    LockScope    hold(&t.lock);
    return t.chunkCount;
}
