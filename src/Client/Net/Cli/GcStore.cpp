/*
 * Stores blobs of bytes under a pair of file id and stream, through a replaceable table of read,
 * write and remove functions. The public calls forward to the table in s_ops, which starts as an
 * in-memory store and can be switched to an archive or a caller's own table. The memory store
 * guards its array with one lock, taken by each of its operations. Switching tables moves no data
 * from one store to the other.
 */
#include "Client/Net/Cli/GcStore.h"

#include <cstring>

#include "Base/Os/Lock.h"
#include "Base/Rtl/Array.h"

struct GcStoreEntry {
    uint32_t        fileId;
    uint32_t        stream;
    TArray<uint8_t> bytes;
};
// A field added to the entry must survive being moved as plain bytes, so it may not point into the
// entry itself.
template <>
struct TArrayRelocatable<GcStoreEntry> : std::true_type {};

namespace {

using Entry = GcStoreEntry;

struct MemStore {
    Lock          lock;
    TArray<Entry> entries;
    MemStore() { LockInit(&lock); }
};

MemStore& Mem() {
    static MemStore s_mem;
    return s_mem;
}

// The caller must hold the lock, and the pointer is good only until the array grows, shrinks or is
// unlocked.
Entry* Find(uint32_t fileId, uint32_t stream) {
    MemStore& m = Mem();
    for (uint32_t i = 0; i < m.entries.Count(); ++i) {
        if (m.entries[i].fileId == fileId && m.entries[i].stream == stream)
            return &m.entries[i];
    }
    return nullptr;
}

uint32_t MemRead(uint32_t fileId, uint32_t stream, void* buffer, uint32_t capacity) {
    LockScope held(&Mem().lock);
    Entry* e = Find(fileId, stream);
    if (!e)
        return GC_STORE_ABSENT;
    // Returns the bytes copied, not the size stored: 100 bytes read with a capacity of 64 give 64.
    // A full buffer may therefore mean a longer entry.
    uint32_t n = e->bytes.Count() < capacity ? e->bytes.Count() : capacity;
    // Keeps &e->bytes[0] from being formed on an empty array.
    if (n)
        std::memcpy(buffer, &e->bytes[0], n);
    return n;
}

bool MemWrite(uint32_t fileId, uint32_t stream, const void* data, uint32_t bytes) {
    if (bytes > GC_STORE_MAX_BYTES)
        return false;
    LockScope held(&Mem().lock);
    Entry* e = Find(fileId, stream);
    if (!e) {
        e = Mem().entries.New();
        e->fileId = fileId;
        e->stream = stream;
    }
    // Emptied first, so a write replaces the old content instead of adding to it.
    e->bytes.SetCount(0);
    e->bytes.Add(static_cast<const uint8_t*>(data), bytes);
    return true;
}

void MemRemove(uint32_t fileId, uint32_t stream) {
    LockScope held(&Mem().lock);
    MemStore& m = Mem();
    for (uint32_t i = 0; i < m.entries.Count(); ++i) {
        if (m.entries[i].fileId == fileId && m.entries[i].stream == stream) {
            // Entry order carries no meaning, and MemWrite keeps one entry per pair, so the search
            // can end here.
            m.entries.DeleteUnordered(i);
            return;
        }
    }
}

const GcStoreOps kMemOps = {MemRead, MemWrite, MemRemove};
const GcStoreOps* s_ops = &kMemOps;

// ---- In the data archive ----

HArchive s_archive;

uint32_t ArchiveRead(uint32_t fileId, uint32_t stream, void* buffer, uint32_t capacity) {
    HFile file = FileOpenIdInArchive(s_archive, fileId, uint8_t(stream), FILE_OPEN_READ, nullptr);
    if (!file)
        return GC_STORE_ABSENT;
    uint32_t    bytes = 0;
    const void* data  = FileLock(file, &bytes);
    // Clipped to the buffer, as in MemRead.
    uint32_t    taken = bytes < capacity ? bytes : capacity;
    std::memcpy(buffer, data, taken);
    FileUnlock(file, data);
    HandleClose(HandleRecOf(file));
    return taken;
}

bool ArchiveWrite(uint32_t fileId, uint32_t stream, const void* data, uint32_t bytes) {
    HFile file = FileOpenIdInArchive(s_archive, fileId, uint8_t(stream), FILE_OPEN_WRITE, nullptr);
    if (!file)
        return false;
    FileWrite(file, data, bytes);
    HandleClose(HandleRecOf(file));
    return true;
}

void ArchiveRemove(uint32_t fileId, uint32_t) {
    FileArchiveDelete(s_archive, fileId);
}

const GcStoreOps kArchiveOps = {ArchiveRead, ArchiveWrite, ArchiveRemove};

} // namespace

// A null archive goes back to the memory store. The handle is set before the table that uses it.
void GcStoreUseArchive(HArchive archive) {
    s_archive = archive;
    GcStoreSetOps(archive ? &kArchiveOps : nullptr);
}

// Keeps the pointer only, so the table must live as long as it is in use.
void GcStoreSetOps(const GcStoreOps* ops) {
    s_ops = ops ? ops : &kMemOps;
}

uint32_t GcStoreRead(uint32_t fileId, uint32_t stream, void* buffer, uint32_t capacity) {
    return s_ops->read(fileId, stream, buffer, capacity);
}

bool GcStoreWrite(uint32_t fileId, uint32_t stream, const void* data, uint32_t bytes) {
    return s_ops->write(fileId, stream, data, bytes);
}

void GcStoreRemove(uint32_t fileId, uint32_t stream) {
    s_ops->remove(fileId, stream);
}

// Empties the memory store alone; an archive and the chosen table are left as they are.
void GcStoreReset() {
    LockScope held(&Mem().lock);
    Mem().entries.SetCount(0);
}
