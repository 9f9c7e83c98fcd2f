/*
 * Opens standalone files and archives and moves their contents between memory and disk through
 * queued I/O, leaving the archive's own structure to the ExeArchive engine. Each open file or
 * archive is a counted DiskObject and its contents sit in counted FileBuffers; a running read or
 * write holds a reference on both until NotifyProc takes its completion. Standalone files order
 * their steps through a queue, while archive streams go through the engine, which calls back here
 * with m_activeFile naming the stream. One re-entrant lock guards all shared state, and code that
 * waits leaves it so that completions can get in.
 */
#include "Base/Rtl/Exe/ExeFile.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <deque>
#include <new>
#include <string>
#include <unordered_map>

#include "Base/Compress/CmpApi.h"
#include "Base/Os/ErrDump.h"
#include "Base/Os/Exe/ExeFile.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Lock.h"
#include "Base/Os/OsFile.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf.h"

namespace {

// BufferStart asserts OP_READY, so a buffer never carries two operations at once. BufferLock waits
// only for OP_READING, since contents stay readable while they are being written out.
enum BufferOp : uint32_t { OP_READY = 0, OP_READING = 1, OP_WRITING = 2 };
enum ObjectKind : uint32_t { KIND_STANDALONE, KIND_ARCHIVE };

struct DiskObject;

// One stored contents in memory, followed by two zero bytes so that text is
// always terminated.
struct FileBuffer {
    // The record or file that owns the buffer, a running operation and the locks taken together
    // each hold one.
    std::atomic<uint32_t> refCount;
    // Set by BufferSetCorrupt together with a size of 0, so callers do not get the damaged bytes.
    bool                  corrupt;
    uint32_t              m_crc;  // what the contents must have when the read completes
    // Length of the trailer at the end of the contents, included in m_totalBytes; 0 when there is
    // none to parse.
    uint32_t              extraBytes;
    // BufferLock waits on the connection and m_ioId with the file lock released.
    NtFile*               connection;
    uint32_t              m_ioId;
    uint32_t              m_ioBytes;  // of the running operation, for the bytes in flight
    uint64_t              m_ioOffset;
    // The first lock takes one reference for all of them and the last unlock drops it.
    uint32_t              m_lockCount;
    DiskObject*           owner;      // kept alive while an operation runs
    DiskObject*           notifyObj;  // also hears the completion
    // Can exceed m_ioBytes: an ordered write that grows a file sends the buffer's old part alone.
    uint32_t              m_totalBytes;
    uint32_t              m_op;
    alignas(16) uint8_t   contents[1];
};

// The common head of ExeFile and ExeFileArchive. It must stay their first member, because pointers
// are cast both ways between it and the whole struct, with kind telling which one it is.
struct DiskObject {
    std::atomic<int32_t> refCount;
    ObjectKind           kind;
    std::u16string       path;
    NtFile*              connection;
    // What IoFileOpen reported next to a usable connection; a later open of the same path that
    // asks for writing fails with it.
    uint32_t             openError;
    // The flags of the first open; later opens share the object and leave them as they are.
    uint32_t             flags;
    uint64_t             writeTime;
    uint32_t             m_ioCount;  // notifications outstanding; holds a reference while not 0
    uint32_t             m_opCount;  // buffer reads and writes running
};

}  // namespace

struct ExeFile {
    DiskObject  head;
    FileBuffer* m_buffer;
    // The size the disk file has once the issued writes and truncations are done. It is kept apart
    // from contentsSize, the size last written by the caller, so that the close can cut what lies
    // beyond.
    uint64_t    diskSize;
    uint64_t    contentsSize;
    // Includes truncations, which are issued as flushes with a size.
    uint32_t    m_flushCount;
    uint32_t    m_writeCount;
    // A step that may have to wait its turn. For a truncation, offset is the new file size;
    // flushFirst means that what was issued before must be written and flushed before this step
    // starts.
    struct Pending {
        uint64_t    offset;
        uint32_t    bytes;
        bool        flushFirst;
        FileBuffer* buffer;  // null for a truncation
    };
    std::deque<Pending> queue;
};

struct ExeFileArchive {
    DiskObject                                   head;
    // Set only around a stream read or write call into the engine, under the file lock.
    // IoReadStream and IoWrite find the buffer through it, because the engine hands them a bare
    // data pointer.
    ExeFileStream*                               m_activeFile;
    ExeArchive*                                  m_archiveMgr;
    bool                                         writable;
    // Makes DestroyArchive cut the file to the engine's end; an archive that was only read keeps
    // its size.
    bool                                         modified;
    // Holds no references: a record leaves in OpenFileRelease or is taken out by DetachFreed.
    std::unordered_map<uint32_t, ExeFileStream*> m_hashTable;  // by unique stream id
    // Writes still running, by offset: a stream read back before its write is
    // delivered is served from the write's bytes, as the disk may not hold them yet.
    std::unordered_map<uint64_t, FileBuffer*> m_writing;
};

// One open archive stream, shared by every handle on it. Out of the table
// once its entry is freed: its handles keep it, and a new stream on that entry
// gets a record of its own.
struct ExeFileStream {
    // Each reference is paired with one on the archive, so the archive outlives its records.
    std::atomic<uint32_t> refCount;
    bool                  m_set;  // in m_hashTable
    uint32_t              uniqueStreamId;
    ExeFileArchive*       archive;
    // The id the record was made for, read only for messages; lookups go by uniqueStreamId.
    uint32_t              fileId;
    uint8_t               stream;
    FileBuffer*           buffer;
};

namespace {

using OpenFile = ExeFileStream;

// ---- The file lock and the table of open disk files -----------------------------

struct Manager {
    Lock                                             lock;
    // Plain pointers without a reference; destruction removes the entry under the same lock that
    // lookups hold.
    std::unordered_map<std::u16string, DiskObject*>  openFiles;
    uint32_t                                         bytesInFlight = 0;
    // 0 means no limit. ExeFileArchiveCopy sets it while it runs, and other callers of Throttle
    // are then held up as well.
    uint32_t                                         throttleLimit = 0;
    Manager() { LockInit(&lock); }
};

// The manager is never deleted, so its lock still exists for completions and releases that come
// while the process exits.
Manager& Mgr() {
    static Manager* s_manager = new Manager;
    return *s_manager;
}

struct FileLock {
    FileLock() { LockEnter(&Mgr().lock); }
    ~FileLock() { LockLeave(&Mgr().lock); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
};

// Must be called with the file lock held exactly once: it leaves the lock around each sleep so
// that BufferComplete can take finished bytes off the count, and a second hold would keep
// completions out. With a limit of 100 and 120 bytes in flight it sleeps 0 ms, then 1 ms per pass,
// until fewer than 100 remain. State read before the call may have changed by the time it returns.
void Throttle() {
    Manager& m = Mgr();
    for (uint32_t ms = 0; m.throttleLimit && m.bytesInFlight >= m.throttleLimit; ms = 1) {
        LockLeave(&m.lock);
        IoSleep(ms);
        LockEnter(&m.lock);
    }
}

// ---- Objects ---------------------------------------------------------------------

void ObjectAddRef(DiskObject* object) {
    object->refCount.fetch_add(1, std::memory_order_relaxed);
}

void DestroyStandalone(ExeFile* file);
void DestroyArchive(ExeFileArchive* archive);

// May destroy the object, so a caller without another reference must not touch it afterwards.
void ObjectRelease(DiskObject* object) {
    // Under the lock: the table of open disk files hands out new references
    // only under it, so an object found there cannot be going at the same time.
    FileLock held;
    if (object->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (object->kind == KIND_STANDALONE)
        DestroyStandalone(reinterpret_cast<ExeFile*>(object));
    else
        DestroyArchive(reinterpret_cast<ExeFileArchive*>(object));
}

// Only the step from 0 to 1 takes a reference; however many flushes and markers run, they keep the
// object alive through that one.
void IoCountAdd(DiskObject* object) {
    if (!object->m_ioCount++)
        ObjectAddRef(object);
}

void IoCountDone(DiskObject* object) {
    ASSERTMSG(object->m_ioCount, "m_ioCount");
    // This may destroy the object, so the completion handlers make the call their last use of it.
    if (!--object->m_ioCount)
        ObjectRelease(object);
}

// ---- Buffers ----------------------------------------------------------------------

constexpr uint64_t BUFFER_MAX_BYTES = MAX_ALLOC - sizeof(FileBuffer) - 2;

// Returns a buffer whose single reference belongs to the caller. Apart from the terminator the
// contents are not set; the caller or a read fills them.
FileBuffer* BufferCreate(uint32_t bytes, uint32_t extraBytes) {
    ASSERTMSG(bytes <= BUFFER_MAX_BYTES, "bytes");
    void* block = MEMALLOC(sizeof(FileBuffer) + size_t(bytes) + 3, 0);
    // The parentheses zero the fields not assigned below, such as m_crc, corrupt and m_lockCount.
    auto* buffer = new (block) FileBuffer();
    buffer->refCount.store(1, std::memory_order_relaxed);
    buffer->extraBytes   = extraBytes;
    buffer->m_totalBytes = bytes;
    buffer->m_op         = OP_READY;
    // Three zero bytes: UTF-16 text of an odd size still ends in a zero character.
    buffer->contents[bytes] = buffer->contents[bytes + 1] = buffer->contents[bytes + 2] = 0;
    return buffer;
}

void BufferAddRef(FileBuffer* buffer) {
    buffer->refCount.fetch_add(1, std::memory_order_relaxed);
}

// Accepts null, so a file or record that has no buffer yet needs no test.
void BufferRelease(FileBuffer* buffer) {
    if (buffer && buffer->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        buffer->~FileBuffer();
        MemFree(buffer);
    }
}

// The pointer must be the very one a lock call returned; one further into the contents would give
// a wrong header.
FileBuffer* BufferOf(const void* contents) {
    return reinterpret_cast<FileBuffer*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(contents)) -
                                         offsetof(FileBuffer, contents));
}

// Empty contents that count as corrupt.
void BufferSetCorrupt(FileBuffer* buffer) {
    buffer->corrupt      = true;
    buffer->m_totalBytes = 0;
    buffer->extraBytes   = 0;
    MemZero(buffer->contents, 3);
}

// Gives the operation its own reference on buffer and owner, which BufferComplete drops, so the
// caller may release both at once. Only standalone writes pass a notifyObj, since their
// completions move the file's queue on.
void BufferStart(FileBuffer* buffer, DiskObject* owner, DiskObject* notifyObj, bool read,
                 uint64_t offset, uint32_t bytes) {
    ASSERTMSG(buffer->m_op == OP_READY, "m_op == OP_READY");
    BufferAddRef(buffer);
    ObjectAddRef(owner);
    buffer->owner      = owner;
    buffer->notifyObj  = notifyObj;
    buffer->connection = owner->connection;
    buffer->m_ioBytes  = bytes;
    ++owner->m_opCount;
    Mgr().bytesInFlight += bytes;
    if (read) {
        ASSERTMSG(bytes == buffer->m_totalBytes, "size == m_totalBytes");
        buffer->corrupt = false;
        // Set before the call, because a read that completes inline runs NotifyProc inside
        // IoFileRead, and BufferComplete asserts OP_READING.
        buffer->m_op    = OP_READING;
        // Under the file lock, which the notify procedure takes again: a read
        // the page cache holds completes here, with no thread to wake and wait for.
        buffer->m_ioId  = IoFileRead(owner->connection, offset, buffer->contents, bytes,
                                     IO_FILE_RW_NOTIFY | IO_FILE_RW_INLINE, buffer);
    } else {
        ASSERTMSG(bytes <= buffer->m_totalBytes && !buffer->m_crc, "bytes <= m_totalBytes");
        buffer->m_op   = OP_WRITING;
        buffer->m_ioOffset = offset;
        // The entry is a plain pointer, kept valid by the operation's reference. A later write at
        // the same offset replaces it.
        if (owner->kind == KIND_ARCHIVE)
            reinterpret_cast<ExeFileArchive*>(owner)->m_writing[offset] = buffer;
        buffer->m_ioId = IoFileWrite(owner->connection, offset, buffer->contents, bytes,
                                     IO_FILE_RW_NOTIFY, buffer);
    }
}

// Whether a finished read's contents fail their check value. Outside the file
// lock: until the completion is taken, nothing else touches a reading
// buffer, and its check value was set before the read was issued.
bool BufferReadIsBad(const FileBuffer* buffer, const IoFileRwNotify& record) {
    if (record.bytes < buffer->m_ioBytes)
        return true;  // a file cut short under us reads as corrupt, never as stale bytes
    // An m_crc of 0 means there is nothing to check. Standalone files are read that way, so for
    // them the byte count alone decides.
    return buffer->m_crc && CrcCompute(0, buffer->contents, buffer->m_totalBytes) != buffer->m_crc;
}

// readBad: BufferReadIsBad's answer for a read.
void BufferComplete(FileBuffer* buffer, uint32_t code, bool readBad) {
    uint32_t requested = buffer->m_ioBytes;
    if (code == NOTIFY_FILE_READ)
        ASSERTMSG(buffer->m_op == OP_READING, "m_op == OP_READING");
    else
        ASSERTMSG(buffer->m_op == OP_WRITING, "m_op == OP_WRITING");
    buffer->m_op = OP_READY;
    // Takes off m_ioBytes, the number BufferStart added, and not m_totalBytes, which differs for a
    // partial write.
    Mgr().bytesInFlight -= requested;
    if (code == NOTIFY_FILE_READ && readBad)
        BufferSetCorrupt(buffer);
    buffer->m_crc = 0;
    // Kept in a local because the buffer's pointers are cleared while the owner is still needed;
    // the two releases come last, as either may free its object.
    DiskObject* owner = buffer->owner;
    buffer->owner = buffer->notifyObj = nullptr;
    --owner->m_opCount;
    if (code == NOTIFY_FILE_WRITE && owner->kind == KIND_ARCHIVE) {
        auto& writing = reinterpret_cast<ExeFileArchive*>(owner)->m_writing;
        auto  it      = writing.find(buffer->m_ioOffset);
        // A newer write may have taken over this offset, and its entry has to stay until that
        // write completes.
        if (it != writing.end() && it->second == buffer)
            writing.erase(it);
    }
    ObjectRelease(owner);
    BufferRelease(buffer);
}

// Under the file lock; waits for a running read outside it.
void BufferLock(FileBuffer* buffer) {
    // This reference keeps the contents valid for the caller even when the file or record takes
    // another buffer meanwhile.
    if (!buffer->m_lockCount++)
        BufferAddRef(buffer);
    // BufferComplete resets m_op under the lock, so it is tested again after each wait. The lock
    // must be held just once here, or NotifyProc could not get in and the wait would not end.
    while (buffer->m_op == OP_READING) {
        NtFile*  connection = buffer->connection;
        uint32_t ioId       = buffer->m_ioId;
        LockLeave(&Mgr().lock);
        IoFileWait(connection, ioId, EXE_INFINITE);
        LockEnter(&Mgr().lock);
    }
}

void BufferUnlock(FileBuffer* buffer) {
    ASSERTMSG(buffer->m_lockCount, "m_lockCount");
    if (!--buffer->m_lockCount)
        BufferRelease(buffer);
}

// ---- Standalone files: the disk queue ------------------------------------------------

void StandaloneIssue(ExeFile* file, const ExeFile::Pending& op) {
    if (op.buffer) {
        ++file->m_writeCount;
        // Overwriting the first 100 bytes of a 250-byte file leaves diskSize at 250; only a
        // truncation lowers it.
        file->diskSize = std::max(file->diskSize, op.offset + op.bytes);
        BufferStart(op.buffer, &file->head, &file->head, false, op.offset, op.bytes);
        // Drops the reference that came with the queued step; the running write holds its own.
        BufferRelease(op.buffer);
    } else {
        ++file->m_flushCount;
        file->diskSize = op.offset;
        // A flush has no buffer operation to keep the file alive, so the notification count does
        // it.
        IoCountAdd(&file->head);
        IoFileFlush(file->head.connection, op.offset, 1, &file->head);
    }
}

void PlainFlush(ExeFile* file) {
    ++file->m_flushCount;
    IoCountAdd(&file->head);
    IoFileFlush(file->head.connection, IO_FILE_DONT_TRUNCATE, 1, &file->head);
}

// Takes over the reference in op.buffer. A step starts at once only when nothing runs or waits and
// it needs no flush; otherwise StandaloneNotify issues it later, in the order queued.
void StandaloneQueue(ExeFile* file, ExeFile::Pending op) {
    bool idle = !file->m_flushCount && !file->m_writeCount && file->queue.empty();
    if (idle && !op.flushFirst) {
        StandaloneIssue(file, op);
        return;
    }
    file->queue.push_back(op);
    // With nothing running, no completion would come to move the queue on, so the flush is started
    // here.
    if (op.flushFirst && idle)
        PlainFlush(file);
}

// Each completion moves the queue on by at most one step. Growing a file from 100 to 250 bytes in
// order writes the 150-byte tail at offset 100 and queues the first 100 bytes with flushFirst: the
// tail's completion starts a flush, and the flush's completion issues the queued write.
void StandaloneNotify(ExeFile* file, uint32_t code) {
    bool afterWrite = code == NOTIFY_FILE_WRITE;
    if (code == NOTIFY_FILE_FLUSH)
        --file->m_flushCount;
    else if (afterWrite)
        --file->m_writeCount;
    if (file->queue.empty())
        return;
    ExeFile::Pending head = file->queue.front();
    if (afterWrite && head.flushFirst) {
        // While other writes run, the flush is left to the last of them, so that it covers them
        // all.
        if (!file->m_writeCount && !file->m_flushCount)
            PlainFlush(file);
        return;
    }
    bool lastFlushDone = code == NOTIFY_FILE_FLUSH && !file->m_flushCount;
    // A step without flushFirst may start beside writes that still run, but not beside a flush.
    // After the last flush the head may start whatever its flag, provided no write is running.
    if ((afterWrite && !head.flushFirst && !file->m_flushCount) ||
        (lastFlushDone && !file->m_writeCount)) {
        file->queue.pop_front();
        StandaloneIssue(file, head);
    }
}

// ---- The notification procedure ----------------------------------------------------------

void ArchiveNotify(ExeFileArchive* archive, uint32_t code) {
    // The engine comes first: it may queue the next flush or marker here, which has to be counted
    // before the finished one is taken off, or the archive could be destroyed in between.
    ExeArchiveNotify(archive->m_archiveMgr, code);
    IoCountDone(&archive->head);
}

// Receives the completions of the connections FindOrOpen opens. Reads and writes carry their
// FileBuffer as user data, flushes and markers their DiskObject, so the code decides which cast is
// right.
void NotifyProc(NtFile*, uint32_t code, void* data, uintptr_t*) {
    if (code == NOTIFY_FILE_READ || code == NOTIFY_FILE_WRITE) {
        const auto& record = *static_cast<IoFileRwNotify*>(data);
        auto* buffer = static_cast<FileBuffer*>(record.userData);
        // The check value is computed before the lock, so that reads finishing
        // together are checked in parallel.
        bool readBad = code == NOTIFY_FILE_READ && BufferReadIsBad(buffer, record);
        FileLock held;
        // Comes before BufferComplete, which drops the operation's reference: the next queued step
        // must take its own first, or the file could be destroyed while its queue still has
        // entries.
        if (DiskObject* object = buffer->notifyObj) {
            if (object->kind == KIND_STANDALONE)
                StandaloneNotify(reinterpret_cast<ExeFile*>(object), code);
        }
        BufferComplete(buffer, code, readBad);
        return;
    }
    FileLock held;
    void* userData = code == NOTIFY_FILE_FLUSH ? static_cast<IoFileFlushNotify*>(data)->userData
                                               : static_cast<IoFileMarkerNotify*>(data)->userData;
    auto* object = static_cast<DiskObject*>(userData);
    if (object->kind == KIND_ARCHIVE) {
        ArchiveNotify(reinterpret_cast<ExeFileArchive*>(object), code);
    } else {
        auto* file = reinterpret_cast<ExeFile*>(object);
        StandaloneNotify(file, code);
        IoCountDone(object);
    }
}

// ---- Finding or opening disk files ----------------------------------------------------------

DiskObject* FindOrOpen(const char16_t fullPath[], ObjectKind kind, uint32_t flags,
                       uint32_t* error, uint64_t* size, bool* found) {
    Manager& m = Mgr();
    *found     = false;
    // The exact path text is the key. An object found here is shared and not opened again, and the
    // caller gets a reference of its own either way.
    auto it = m.openFiles.find(fullPath);
    if (it != m.openFiles.end()) {
        DiskObject* object = it->second;
        // The callers cast the result to the struct of the kind they asked for, so a path can be
        // open as one kind only.
        if (object->kind != kind) {
            *error = FILE_ERROR_SHARING;
            return nullptr;
        }
        if ((flags & FILE_OPEN_WRITE) && object->openError) {
            *error = object->openError;
            return nullptr;
        }
        ObjectAddRef(object);
        *found = true;
        *error = FILE_SUCCESS;
        return object;
    }
    // Shared reading never asks for write access, whatever else is asked.
    uint32_t ioFlags = 0;
    if (flags & FILE_OPEN_SHARED_READ)
        ioFlags |= IO_FILE_OPEN_READ_ONLY;
    else if (flags & FILE_OPEN_WRITE)
        ioFlags |= IO_FILE_OPEN_WRITE;
    DiskObject* object;
    if (kind == KIND_STANDALONE) {
        auto* file = new (MEMALLOC(sizeof(ExeFile), MEM_FLAG_ZERO)) ExeFile();
        object = &file->head;
    } else {
        auto* archive = new (MEMALLOC(sizeof(ExeFileArchive), MEM_FLAG_ZERO)) ExeFileArchive();
        object = &archive->head;
    }
    object->kind = kind;
    object->refCount.store(1, std::memory_order_relaxed);
    object->flags = flags;
    uint32_t ioError = 0;
    object->connection = IoFileOpen(fullPath, NotifyProc, &ioError, ioFlags,
                                    reinterpret_cast<uintptr_t>(object), size, &object->writeTime);
    // The object is not in openFiles and has no connection yet, so it is taken down by hand; the
    // destroy functions would remove an entry and close a connection that do not exist.
    if (!object->connection) {
        *error = ioError ? ioError : FILE_ERROR_PATH;
        if (kind == KIND_STANDALONE) {
            reinterpret_cast<ExeFile*>(object)->~ExeFile();
        } else {
            reinterpret_cast<ExeFileArchive*>(object)->~ExeFileArchive();
        }
        MemFree(object);
        return nullptr;
    }
    object->openError = ioError;
    object->path      = fullPath;
    m.openFiles[object->path] = object;
    *error = FILE_SUCCESS;
    return object;
}

void Forget(DiskObject* object) {
    Mgr().openFiles.erase(object->path);
}

void DestroyStandalone(ExeFile* file) {
    ASSERT(!file->m_writeCount && !file->m_flushCount && file->queue.empty());
    Forget(&file->head);
    // Writing 40 bytes over a 100-byte file without ordering leaves diskSize at 100 and
    // contentsSize at 40; the close then cuts the file to 40.
    uint64_t truncate = file->diskSize > file->contentsSize ? file->contentsSize
                                                            : IO_FILE_DONT_TRUNCATE;
    IoFileClose(file->head.connection, truncate);
    BufferRelease(file->m_buffer);
    file->~ExeFile();
    MemFree(file);
}

// ---- The archive engine's I/O ---------------------------------------------------------------

ExeFileArchive* ArchiveOf(void* context) {
    return static_cast<ExeFileArchive*>(context);
}

// False when the file ended early (cut after it was opened): the bytes that
// did not come read as zeros, and the caller treats the range as unreadable.
bool IoReadSync(void* context, uint64_t offset, void* buffer, uint32_t bytes) {
    return IoFileReadSync(ArchiveOf(context)->head.connection, offset, buffer, bytes) == bytes;
}

void IoReadStream(void* context, uint64_t offset, void* data, uint32_t bytes) {
    ExeFileArchive* archive = ArchiveOf(context);
    ASSERTMSG(archive->m_activeFile && archive->m_activeFile->buffer->contents == data,
              "archive->m_activeFile && (archive->m_activeFile->buffer == fileBuffer)");
    auto writing = archive->m_writing.find(offset);
    // The size has to match as well as the offset, since the copy takes the requested number of
    // bytes from the write's buffer.
    if (writing != archive->m_writing.end() && writing->second->m_ioBytes == bytes) {
        MemCopy(data, writing->second->contents, bytes);
        // No read will complete to compare and clear the check value, so it is cleared here.
        archive->m_activeFile->buffer->m_crc = 0;
        return;
    }
    BufferStart(archive->m_activeFile->buffer, &archive->head, nullptr, true, offset, bytes);
}

// A stream's bytes go out straight from its record's buffer. Other data the engine writes is
// copied, because the engine may change its memory before the queued write has run.
void IoWrite(void* context, uint64_t offset, const void* data, uint32_t bytes) {
    ExeFileArchive* archive = ArchiveOf(context);
    if (archive->m_activeFile && archive->m_activeFile->buffer->contents == data) {
        BufferStart(archive->m_activeFile->buffer, &archive->head, nullptr, false, offset, bytes);
        return;
    }
    FileBuffer* copy = BufferCreate(bytes, 0);
    MemCopy(copy->contents, data, bytes);
    BufferStart(copy, &archive->head, nullptr, false, offset, bytes);
    // Leaves the operation's reference as the only one, so the copy is freed on completion.
    BufferRelease(copy);
}

void IoWriteSync(void* context, uint64_t offset, const void* data, uint32_t bytes) {
    IoFileWrite(ArchiveOf(context)->head.connection, offset, data, bytes, IO_FILE_RW_SYNC, nullptr);
}

// The count taken here keeps the archive alive until ArchiveNotify has passed the completion to
// the engine.
void IoFlush(void* context) {
    ExeFileArchive* archive = ArchiveOf(context);
    IoCountAdd(&archive->head);
    IoFileFlush(archive->head.connection, IO_FILE_DONT_TRUNCATE, 1, &archive->head);
}

void IoMarker(void* context) {
    ExeFileArchive* archive = ArchiveOf(context);
    IoCountAdd(&archive->head);
    IoFileMarker(archive->head.connection, 1, &archive->head);
}

// Unlike IoFlush this passes no user data and adds no count: the wait takes the place of the
// notification.
void IoTruncate(void* context, uint64_t size) {
    NtFile* connection = ArchiveOf(context)->head.connection;
    uint32_t ioId = IoFileFlush(connection, size, 0, nullptr);
    IoFileWait(connection, ioId, EXE_INFINITE);
}

const ExeArchiveIo s_writableIo = {IoReadSync, IoReadStream, IoWriteSync, IoWrite,
                                   IoFlush,    IoMarker,     IoTruncate};
const ExeArchiveIo s_readOnlyIo = {IoReadSync, IoReadStream, nullptr, nullptr,
                                   nullptr,    nullptr,      nullptr};

void DestroyArchive(ExeFileArchive* archive) {
    // Each record holds a reference on the archive, so a table that still has entries here means a
    // count went wrong; the entries are printed before the assertion to show which streams were
    // left open.
    if (!archive->m_hashTable.empty()) {
        std::string text;
        for (const auto& entry : archive->m_hashTable) {
            char line[64];
            StrPrintfA(line, sizeof(line), "File 0x%x:0x%x\n", entry.second->fileId,
                       entry.second->stream);
            text += line;
        }
        ErrPrintSection("Open files", text.c_str());
        ASSERTMSG(archive->m_hashTable.empty(), "!m_hashTable.Head()");
    }
    // Changes made with auto-flush off are flushed before the file goes; the
    // flush's own reference brings us back here when it is done.
    if (archive->m_archiveMgr && ExeArchiveIsDirty(archive->m_archiveMgr)) {
        // The count has reached 0. It must be a valid count again before the engine queues
        // operations that add and drop references of their own.
        archive->head.refCount.store(1, std::memory_order_relaxed);
        ExeArchiveSetAutoFlush(archive->m_archiveMgr, true);
        ObjectRelease(&archive->head);
        return;
    }
    Forget(&archive->head);
    uint64_t truncate = IO_FILE_DONT_TRUNCATE;
    // Null when ExeFileArchiveOpen found no usable archive; the file is then closed at its present
    // size.
    if (archive->m_archiveMgr) {
        uint64_t end = ExeArchiveDestroy(archive->m_archiveMgr);
        if (archive->modified)
            truncate = end;
    }
    IoFileClose(archive->head.connection, truncate);
    archive->~ExeFileArchive();
    MemFree(archive);
}

// ---- Open-file records ----------------------------------------------------------------------

OpenFile* OpenFileFind(ExeFileArchive* archive, uint32_t fileId, uint8_t stream) {
    // No reference is added for the caller. A null result means either that the archive lacks the
    // stream or that nobody has it open.
    uint32_t index = ExeArchiveFindStream(archive->m_archiveMgr, fileId, stream);
    if (!index)
        return nullptr;
    auto it = archive->m_hashTable.find(index);
    return it == archive->m_hashTable.end() ? nullptr : it->second;
}

// After a delete or a link: records whose entries were freed leave the table.
void DetachFreed(ExeFileArchive* archive) {
    for (auto it = archive->m_hashTable.begin(); it != archive->m_hashTable.end();) {
        if (ExeArchiveEntryInUse(archive->m_archiveMgr, it->first)) {
            ++it;
            continue;
        }
        // With m_set cleared, the record's last release leaves the table alone; otherwise it would
        // remove a newer record that has taken the same index.
        it->second->m_set = false;
        it = archive->m_hashTable.erase(it);
    }
}

// The one reference belongs to the caller. The record has no buffer yet and is not in the table;
// the caller adds both.
OpenFile* OpenFileCreate(ExeFileArchive* archive, uint32_t fileId, uint8_t stream) {
    auto* file = new (MEMALLOC(sizeof(OpenFile), MEM_FLAG_ZERO)) OpenFile();
    file->refCount.store(1, std::memory_order_relaxed);
    file->archive = archive;
    file->fileId  = fileId;
    file->stream  = stream;
    ObjectAddRef(&archive->head);
    return file;
}

void OpenFileAddRef(OpenFile* file) {
    file->refCount.fetch_add(1, std::memory_order_relaxed);
    ObjectAddRef(&file->archive->head);
}

void OpenFileRelease(OpenFile* file) {
    // Read before the record may be freed. The archive's reference is dropped last, since that may
    // destroy the archive whose table is used above.
    ExeFileArchive* archive = file->archive;
    if (file->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (file->m_set)
            archive->m_hashTable.erase(file->uniqueStreamId);
        BufferRelease(file->buffer);
        file->~OpenFile();
        MemFree(file);
    }
    ObjectRelease(&archive->head);
}

// Takes over the caller's reference on the new buffer. Whoever has locked the old one keeps it
// through the lock's reference.
void OpenFileSetBuffer(OpenFile* file, FileBuffer* buffer) {
    BufferRelease(file->buffer);
    file->buffer = buffer;
}

// A reference on the stream's record, started reading if new; null when absent.
OpenFile* OpenForRead(ExeFileArchive* archive, uint32_t fileId, uint8_t stream) {
    uint32_t index, size, extraBytes;
    if (!ExeArchiveGetStreamInfo(archive->m_archiveMgr, fileId, stream, &index, &size, &extraBytes))
        return nullptr;
    // A second open shares the record and its buffer: nothing is read again, and contents written
    // through another handle are seen.
    auto it = archive->m_hashTable.find(index);
    if (it != archive->m_hashTable.end()) {
        OpenFileAddRef(it->second);
        return it->second;
    }
    OpenFile* file       = OpenFileCreate(archive, fileId, stream);
    file->uniqueStreamId = index;
    file->m_set          = true;
    archive->m_hashTable[index] = file;
    if (size > BUFFER_MAX_BYTES) {
        // No buffer holds it: it locks as corrupt, like any stream that cannot be read.
        file->buffer = BufferCreate(0, 0);
        BufferSetCorrupt(file->buffer);
        return file;
    }
    file->buffer = BufferCreate(size, extraBytes);
    if (size) {
        // IoReadStream runs inside the call below and needs to know whose buffer to fill. The
        // check value goes straight into that buffer, where the completion compares it.
        archive->m_activeFile = file;
        ExeArchiveReadStream(archive->m_archiveMgr, index, file->buffer->contents,
                             &file->buffer->m_crc);
        archive->m_activeFile = nullptr;
    }
    return file;
}

void LogCorrupt(OpenFile* file) {
    LogMsg(LOG_ERROR, "File 0x%x stream 0x%x is corrupt", file->fileId, file->stream);
}

}  // namespace

// ---- Standalone disk files ---------------------------------------------------------------------

ExeFile* ExeFileOpen(const char16_t fullPath[], uint32_t flags, uint32_t* error) {
    ASSERTMSG(fullPath, "path");
    ASSERTMSG(error, "error");
    FileLock held;
    Throttle();
    uint64_t size = 0;
    bool     found;
    DiskObject* object = FindOrOpen(fullPath, KIND_STANDALONE, flags, error, &size, &found);
    if (!object)
        return nullptr;
    auto* file = reinterpret_cast<ExeFile*>(object);
    // FindOrOpen gives a size only when it opens the file; for a shared one, the sizes kept here
    // already follow earlier writes.
    if (!found)
        file->diskSize = file->contentsSize = size;
    if ((flags & FILE_OPEN_READ) && !file->m_buffer && file->contentsSize > BUFFER_MAX_BYTES) {
        // Read whole into one buffer: a size no buffer can hold is the caller's error.
        LogMsgW(LOG_ERROR, u"File %s is too large to read", fullPath);
        *error = FILE_ERROR_TOO_LARGE;
        ObjectRelease(object);
        return nullptr;
    }
    // Also reached when the file was first opened for writing only: its read then starts with the
    // first open that asks for one.
    if ((flags & FILE_OPEN_READ) && !file->m_buffer) {
        uint32_t bytes = uint32_t(file->contentsSize);
        file->m_buffer = BufferCreate(bytes, 0);
        if (bytes)
            BufferStart(file->m_buffer, object, nullptr, true, 0, bytes);
    }
    return file;
}

void ExeFileAddRef(ExeFile* file) {
    ASSERTMSG(file, "file");
    ObjectAddRef(&file->head);
}

void ExeFileRelease(ExeFile* file) {
    ASSERTMSG(file, "file");
    ObjectRelease(&file->head);
}

uint64_t ExeFileGetWriteTime(const ExeFile* file) {
    return file->head.writeTime;
}

// A file without a buffer counts as ready, because ExeFileLock gives it empty contents without
// waiting.
bool ExeFileIsReady(ExeFile* file) {
    FileLock held;
    return !file->m_buffer || file->m_buffer->m_op != OP_READING;
}

// Waits for a running read. The contents stay valid until ExeFileUnlock, even across an
// ExeFileWrite, which puts in a new buffer instead of changing this one. A failed read gives a
// size of 0.
const void* ExeFileLock(ExeFile* file, uint32_t* bytes) {
    ASSERTMSG(file, "file");
    ASSERTMSG(bytes, "bytes");
    FileLock held;
    if (!file->m_buffer)
        file->m_buffer = BufferCreate(0, 0);
    FileBuffer* buffer = file->m_buffer;
    BufferLock(buffer);
    *bytes = buffer->m_totalBytes;
    return buffer->contents;
}

// Works from the contents pointer alone, so it also ends locks on archive streams and on text from
// ExeFileLockText.
void ExeFileUnlock(const void* contents) {
    ASSERTMSG(contents, "contents");
    FileLock held;
    BufferUnlock(BufferOf(contents));
}

// Copies the data and returns before it is on disk. With ordered set, a change of size is split
// into steps that the queue keeps in order; without it there is one write at offset 0, and bytes
// left over from a longer file are cut when the file is closed.
void ExeFileWrite(ExeFile* file, const void* data, uint32_t bytes, bool ordered) {
    ASSERTMSG(file, "file");
    ASSERTMSG(data || !bytes, "data");
    FileLock held;
    Throttle();
    FileBuffer* buffer = BufferCreate(bytes, 0);
    if (bytes)
        MemCopy(buffer->contents, data, bytes);
    BufferRelease(file->m_buffer);
    file->m_buffer = buffer;

    uint64_t old = file->contentsSize;
    if (ordered && bytes != old) {
        if (bytes > old && old <= 0xFFFFFFFF) {
            // The new tail first, the old part only once the tail is durable.
            FileBuffer* tail = BufferCreate(uint32_t(bytes - old), 0);
            MemCopy(tail->contents, buffer->contents + old, size_t(bytes - old));
            StandaloneQueue(file, {old, uint32_t(bytes - old), false, tail});
            // A file that was empty has no old part; the tail is all of it.
            if (old) {
                BufferAddRef(buffer);
                StandaloneQueue(file, {0, uint32_t(old), true, buffer});
            }
        } else {
            // Shrinking from 100 to 40 writes 40 bytes at offset 0 and queues a truncation to 40,
            // which waits because the write is running. Shrinking to 0 needs the truncation alone.
            if (bytes) {
                BufferAddRef(buffer);
                StandaloneQueue(file, {0, bytes, false, buffer});
            }
            StandaloneQueue(file, {bytes, 0, false, nullptr});
        }
    } else if (bytes) {
        BufferAddRef(buffer);
        StandaloneQueue(file, {0, bytes, false, buffer});
    }
    // Set at once, ahead of the disk, so that the next write compares its size with the newest
    // contents.
    file->contentsSize = bytes;
}

bool ExeFileDeleteDisk(const char16_t fullPath[], uint32_t* error) {
    ASSERTMSG(fullPath, "path");
    FileLock held;
    uint32_t code = FILE_SUCCESS;
    // The lock covers both the test and the delete, so the file cannot be opened through this
    // table in between.
    if (Mgr().openFiles.count(fullPath))
        code = FILE_ERROR_SHARING;
    else if (!OsDeleteFile(fullPath))
        code = FILE_ERROR_ACCESS;
    if (error)
        *error = code;
    return code == FILE_SUCCESS;
}

// Turns locked contents into UTF-16 with a byte order mark and moves the lock along: the caller
// must unlock the returned pointer and no longer the one passed in. Little-endian text with a mark
// comes back as it is, big-endian text is swapped into a new buffer, and text with neither mark is
// decoded as UTF-8.
const char16_t* ExeFileLockText(const void* contents, uint32_t bytes, uint32_t* sizeOut) {
    ASSERTMSG(contents, "contents");
    const auto* src = static_cast<const uint8_t*>(contents);
    FileLock held;
    if (bytes >= 2 && src[0] == 0xFF && src[1] == 0xFE) {
        if (sizeOut)
            *sizeOut = bytes;
        return reinterpret_cast<const char16_t*>(contents);
    }
    FileBuffer* text;
    if (bytes >= 2 && src[0] == 0xFE && src[1] == 0xFF) {
        text = BufferCreate(bytes, 0);
        // The bound leaves out the last byte of an odd size, which is copied unswapped below.
        for (uint32_t i = 0; i + 1 < bytes; i += 2) {
            text->contents[i]     = src[i + 1];
            text->contents[i + 1] = src[i];
        }
        if (bytes & 1)
            text->contents[bytes - 1] = src[bytes - 1];
    } else {
        // 8-bit text: the mark, the characters, and the buffer's own two zero
        // bytes as the terminator.
        text = BufferCreate(2 * bytes + 2, 0);
        MemZero(text->contents, 2 * bytes + 2);
        // Whole code points, as the system code page reads: a character
        // beyond the BMP keeps its pair (no more units than bytes), and a
        // byte that is not UTF-8 reads as U+FFFD instead of vanishing.
        char16_t* out = reinterpret_cast<char16_t*>(text->contents);
        out[0] = 0xFEFF;
        const char* chars = reinterpret_cast<const char*>(src);
        uint32_t    units = 1;
        for (uint32_t at = 0; at < bytes;) {
            size_t   used;
            uint32_t cp = StrDecodeUtf8(chars + at, bytes - at, &used);
            // The text ends at the first zero character; the reported size does not shrink with
            // it.
            if (!cp)
                break;
            units += StrEncodeUtf16(cp, out + units);
            at += uint32_t(used);
        }
    }
    text->m_lockCount = 1;  // the creation's reference is the lock's
    // Released only now, because src points into these contents.
    BufferUnlock(BufferOf(contents));
    if (sizeOut)
        *sizeOut = text->m_totalBytes;
    return reinterpret_cast<const char16_t*>(text->contents);
}

// ---- Archives ------------------------------------------------------------------------------------

ExeFileArchive* ExeFileArchiveOpen(const char16_t fullPath[], uint32_t flags, uint32_t* error,
                                   ExeArchiveProgressProc progress) {
    ASSERTMSG(fullPath, "path");
    ASSERTMSG(error, "error");
    FileLock held;
    uint64_t size = 0;
    bool     found;
    DiskObject* object = FindOrOpen(fullPath, KIND_ARCHIVE, flags, error, &size, &found);
    // An archive that is already open is shared with the engine and flags of its first open, and
    // progress is not called.
    if (!object || found)
        return reinterpret_cast<ExeFileArchive*>(object);
    auto* archive     = reinterpret_cast<ExeFileArchive*>(object);
    // FILE_OPEN_SHARED_READ wins over FILE_OPEN_WRITE, as it does in FindOrOpen, whose connection
    // is then read-only; the engine gets the table without write callbacks.
    archive->writable = (flags & FILE_OPEN_WRITE) && !(flags & FILE_OPEN_SHARED_READ);
    // The engine already uses the callbacks during this call. A completion arriving on another
    // thread waits for the file lock, and so finds m_archiveMgr set.
    archive->m_archiveMgr =
        ExeArchiveCreate(size, archive->writable, archive->writable ? s_writableIo : s_readOnlyIo,
                         archive, progress);
    if (!archive->m_archiveMgr) {
        *error = FILE_ERROR_NO_ARCHIVE;
        ObjectRelease(object);
        return nullptr;
    }
    // A repair or a new archive wrote to the file.
    archive->modified = archive->writable && ExeArchiveIsDirty(archive->m_archiveMgr);
    // The write state is tested too, so that a flush already running counts as a change.
    archive->modified |= archive->writable && ExeArchiveGetWriteState(archive->m_archiveMgr) != STATE_READY;
    return archive;
}

void ExeFileArchiveAddRef(ExeFileArchive* archive) {
    ASSERTMSG(archive, "archive");
    ObjectAddRef(&archive->head);
}

void ExeFileArchiveRelease(ExeFileArchive* archive) {
    ASSERTMSG(archive, "archive");
    ObjectRelease(&archive->head);
}

uint64_t ExeFileArchiveGetWriteTime(const ExeFileArchive* archive) {
    return archive->head.writeTime;
}

uint32_t ExeFileArchiveGetFlags(const ExeFileArchive* archive) {
    return archive->head.flags;
}

bool ExeFileArchiveHasFile(ExeFileArchive* archive, uint32_t fileId, uint8_t stream) {
    ASSERTMSG(archive, "archive");
    ASSERTMSG(fileId, "fileId");
    FileLock held;
    return ExeArchiveFindStream(archive->m_archiveMgr, fileId, stream) != 0;
}

// The flags choose the meaning. With neither read nor write it only tells whether the stream
// exists. For reading it gives a record whose read has been started. For writing the stream need
// not exist: the call succeeds with *opened still null, and the first write fills it in.
bool ExeFileOpenInArchive(ExeFileArchive* archive, uint32_t fileId, uint8_t stream,
                          uint32_t flags, ExeFileStream** opened) {
    ASSERTMSG(archive, "archive");
    ASSERTMSG(fileId, "fileId");
    ASSERTMSG(opened && !*opened, "!*opened");
    ASSERTMSG(!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE) & ~archive->head.flags),
              "!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE) & ~source.m_flags)");
    FileLock held;
    if (!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE)))
        return ExeArchiveFindStream(archive->m_archiveMgr, fileId, stream) != 0;
    if (flags & FILE_OPEN_READ) {
        Throttle();
        *opened = OpenForRead(archive, fileId, stream);
        return *opened || (flags & FILE_OPEN_WRITE);
    }
    return true;
}

void ExeFileCloseInArchive(ExeFileStream** opened) {
    ASSERTMSG(opened, "opened");
    if (!*opened)
        return;
    FileLock held;
    OpenFile* file = *opened;
    *opened        = nullptr;
    OpenFileRelease(file);
}

bool ExeFileIsReadyInArchive(ExeFileStream* opened) {
    ASSERTMSG(opened, "opened");
    FileLock held;
    // Ready means that the read is over; the first lock may still have to decompress the stream.
    return !opened->buffer || opened->buffer->m_op != OP_READING;
}

namespace {

// Under the file lock: the record's buffer locked, decompressed or found
// corrupt; gives the contents and their size.
const void* LockStream(OpenFile* file, uint32_t* bytes, bool* corrupt) {
    FileBuffer* buffer;
    // BufferLock may leave the file lock to wait, and another handle can put a new buffer into the
    // record meanwhile. The lock is then given up and taken on the current buffer.
    for (;;) {
        buffer = file->buffer;
        ASSERTMSG(buffer, "file->buffer");
        BufferLock(buffer);
        if (buffer == file->buffer)
            break;
        BufferUnlock(buffer);
    }
    bool bad = buffer->corrupt;
    if (!bad && buffer->extraBytes) {
        ArchiveTrailer trailer;
        // With 1000 stored bytes, 8 of them extra, the payload is 992 bytes and the trailer starts
        // at offset 992. More extra bytes than contents would wrap the subtraction, so that is
        // tested first.
        bad = buffer->extraBytes > buffer->m_totalBytes;
        uint32_t payload = bad ? 0 : buffer->m_totalBytes - buffer->extraBytes;
        bad = bad || !ArchiveTrailerParse(buffer->contents + payload, buffer->extraBytes, &trailer);
        if (!bad) {
            // Only optional records: the payload alone, in a buffer of its own
            // so that it stays zero-terminated.
            uint32_t size = trailer.compressed ? trailer.uncompressedSize : payload;
            // The size comes from the stored trailer, so it is bounded before anything is
            // allocated for it.
            bad = size > MAX_ALLOC / 2;
            FileBuffer* expanded = bad ? nullptr : BufferCreate(size, 0);
            if (expanded && !trailer.compressed)
                MemCopy(expanded->contents, buffer->contents, payload);
            if (expanded && (!trailer.compressed ||
                             CmpDecompress(expanded->contents, size, buffer->contents, payload,
                                           nullptr, 0))) {
                // One reference for the record, one for this lock.
                expanded->m_lockCount = 1;
                BufferAddRef(expanded);
                // The record now holds plain contents with extraBytes 0, so later locks skip this
                // branch and share the expanded buffer.
                file->buffer = expanded;
                // First this call's lock on the stored form goes, then the record's reference to
                // it.
                BufferUnlock(buffer);
                BufferRelease(buffer);
                buffer = expanded;
            } else {
                BufferRelease(expanded);
                bad = true;
            }
        }
    }
    // The corrupt mark stays in the buffer, so a later lock comes straight here without another
    // attempt to expand it.
    if (bad) {
        LogCorrupt(file);
        BufferSetCorrupt(buffer);
        if (file->archive->writable)
            ExeArchiveRequestRepair(file->archive->m_archiveMgr);
    }
    *corrupt = buffer->corrupt;
    *bytes   = buffer->m_totalBytes;
    return buffer->contents;
}

}  // namespace

const void* ExeFileLockInArchive(ExeFileStream* opened, uint32_t* bytes, bool* corrupt) {
    ASSERTMSG(opened, "file");
    ASSERTMSG(bytes, "bytes");
    FileLock held;
    bool bad;
    const void* contents = LockStream(opened, bytes, &bad);
    if (corrupt)
        *corrupt = bad;
    return contents;
}

namespace {

// Under the file lock: the stream's open-file record takes the stored bytes.
void StoreStream(ExeFileArchive* archive, uint32_t fileId, uint8_t stream, FileBuffer* buffer,
                 OpenFile** opened) {
    // The caller's reference on buffer passes to the record, and *opened ends up with a reference
    // on that record whatever it held before.
    archive->modified = true;
    OpenFile* file = OpenFileFind(archive, fileId, stream);
    // A handle whose file was deleted or linked over since it opened writes
    // the file anew: it follows the stream written.
    OpenFile* left = nullptr;
    if (*opened && *opened != file) {
        left    = *opened;
        *opened = nullptr;
    }
    bool isNew = !file;
    if (isNew)
        file = OpenFileCreate(archive, fileId, stream);
    // A new record's first reference becomes the handle's, while an existing record needs one
    // more. A handle already on this record keeps the reference it has.
    if (!*opened) {
        *opened = file;
        if (!isNew)
            OpenFileAddRef(file);
    }
    // Done before the engine call, because IoWrite recognises the stream by comparing its data
    // pointer with this buffer's contents.
    OpenFileSetBuffer(file, buffer);

    archive->m_activeFile = file;
    uint32_t index = ExeArchiveWriteStream(archive->m_archiveMgr, fileId, stream, buffer->contents,
                                           buffer->m_totalBytes, buffer->extraBytes);
    archive->m_activeFile = nullptr;
    // The index is known only after the engine has stored the stream, so a new record enters the
    // table here. An open one must have kept its entry.
    if (isNew) {
        ASSERTMSG(!archive->m_hashTable.count(index), "file->GetUniqueStreamId() == uniqueStreamId");
        file->uniqueStreamId = index;
        file->m_set          = true;
        archive->m_hashTable[index] = file;
    } else {
        ASSERTMSG(file->uniqueStreamId == index, "file->GetUniqueStreamId() == uniqueStreamId");
    }
    if (left)
        OpenFileRelease(left);
}

// Most assets arrive compressed already. A probe of their first bytes finds
// that at a small cost, instead of compressing all of it to store it raw.
constexpr uint32_t PROBE_BYTES = 4096;

bool LooksIncompressible(const void* data, uint32_t bytes) {
    // Four probes make 16384 bytes; anything shorter is compressed whole without a probe.
    if (bytes < 4 * PROBE_BYTES)
        return false;  // small enough to just try
    uint8_t  packed[PROBE_BYTES];
    uint32_t packedBytes = 0;
    CmpCompress(packed, &packedBytes, data, PROBE_BYTES, nullptr, 0, 0);
    return packedBytes == PROBE_BYTES;  // the probe stayed raw: nothing to gain
}

void CheckWrite(ExeFileArchive* archive, uint32_t fileId, const void* data, uint32_t bytes,
                OpenFile** opened) {
    ASSERTMSG(archive, "archive");
    ASSERTMSG(fileId, "fileId");
    ASSERTMSG(data || !bytes, "data");
    ASSERTMSG(opened, "opened");
    ASSERTMSG(archive->writable, "m_flags & FILE_OPEN_WRITE");
}

}  // namespace

void ExeFileWriteInArchive(ExeFileArchive* archive, uint32_t fileId, uint8_t stream,
                           const void* data, uint32_t bytes, uint32_t flags, ExeFileStream** opened) {
    CheckWrite(archive, fileId, data, bytes, opened);
    // Compressed before the file lock is taken: it is the slow part, and it
    // touches nothing of the manager's.
    FileBuffer* buffer = nullptr;
    // A stream of 8 bytes or fewer could never make up for the trailer, so it is stored raw.
    if (!(flags & EXE_FILE_WRITE_RAW) && bytes > ARCHIVE_TRAILER_COMPRESSED_BYTES &&
        !LooksIncompressible(data, bytes)) {
        buffer = BufferCreate(bytes, 0);
        uint32_t packed = 0;
        CmpCompress(buffer->contents, &packed, data, bytes, nullptr, 0, 0);
        // Compressed only when that saves at least the trailer's 8 bytes.
        if (packed + ARCHIVE_TRAILER_COMPRESSED_BYTES <= bytes) {
            // 1000 bytes that pack to 992 are kept packed, as 992 + 8 = 1000 still fits; 993 would
            // give 1001 and is stored raw. The trailer goes right behind the packed bytes, where
            // LockStream looks for it.
            ArchiveTrailerWriteCompressed(bytes, buffer->contents + packed);
            buffer->m_totalBytes = packed + ARCHIVE_TRAILER_COMPRESSED_BYTES;
            buffer->extraBytes   = ARCHIVE_TRAILER_COMPRESSED_BYTES;
            // The contents now end earlier than BufferCreate assumed, so the terminator is set
            // again at the new end.
            MemZero(buffer->contents + buffer->m_totalBytes, 3);
        } else {
            BufferRelease(buffer);
            buffer = nullptr;
        }
    }
    if (!buffer) {
        buffer = BufferCreate(bytes, 0);
        if (bytes)
            MemCopy(buffer->contents, data, bytes);
    }
    FileLock held;
    Throttle();
    StoreStream(archive, fileId, stream, buffer, opened);
}

// The bytes are already in stored form, the last extraBytes of them being the trailer. They are
// kept unchanged, and the first lock parses the trailer as it does for a stream compressed here.
void ExeFileWriteRawInArchive(ExeFileArchive* archive, uint32_t fileId, uint8_t stream,
                              const void* data, uint32_t bytes, uint32_t extraBytes,
                              ExeFileStream** opened) {
    CheckWrite(archive, fileId, data, bytes, opened);
    ASSERTMSG(extraBytes <= bytes && extraBytes <= 0xFFFF, "extraBytes");
    FileLock held;
    Throttle();
    FileBuffer* buffer = BufferCreate(bytes, extraBytes);
    if (bytes)
        MemCopy(buffer->contents, data, bytes);
    StoreStream(archive, fileId, stream, buffer, opened);
}

bool ExeFileArchiveLink(ExeFileArchive* archive, uint32_t linkFileId, uint32_t existingFileId) {
    ASSERTMSG(archive, "archive");
    FileLock held;
    archive->modified = true;
    bool linked = ExeArchiveLink(archive->m_archiveMgr, linkFileId, existingFileId);
    // The link can free the entries linkFileId had before; records on them must leave the table
    // before a new stream takes their index.
    DetachFreed(archive);
    return linked;
}

bool ExeFileArchiveDelete(ExeFileArchive* archive, uint32_t fileId) {
    ASSERTMSG(archive, "archive");
    FileLock held;
    archive->modified = true;
    bool deleted = ExeArchiveDelete(archive->m_archiveMgr, fileId);
    DetachFreed(archive);
    return deleted;
}

bool ExeFileArchiveGetIdRange(ExeFileArchive* archive, uint32_t fileId, uint32_t* lowest,
                              uint32_t* highest) {
    ASSERTMSG(archive, "archive");
    FileLock held;
    return ExeArchiveGetIdRange(archive->m_archiveMgr, fileId, lowest, highest);
}

void ExeFileArchiveGetIds(ExeFileArchive* archive, uint32_t fileId, TArray<uint32_t>* ids) {
    ASSERTMSG(archive, "archive");
    FileLock held;
    ExeArchiveGetIds(archive->m_archiveMgr, fileId, ids);
}

void ExeFileArchiveSetAutoFlush(ExeFileArchive* archive, bool on) {
    ASSERTMSG(archive, "archive");
    FileLock held;
    // A read-only archive's engine was given no flush callback, so the call stops here.
    if (archive->writable)
        ExeArchiveSetAutoFlush(archive->m_archiveMgr, on);
}

void ExeFileArchiveListFiles(ExeFileArchive* archive, TArray<ExeArchiveListing>* files) {
    ASSERTMSG(archive, "archive");
    FileLock held;
    ExeArchiveListFiles(archive->m_archiveMgr, files);
}

namespace {

// Gives up the lock between tests, since completions need it to make progress; the caller must
// therefore not hold it.
template <class Idle>
void WaitUntilIdle(Idle idle) {
    for (;;) {
        {
            FileLock held;
            if (idle())
                return;
        }
        IoSleep(1);
    }
}

}  // namespace

void ExeFileWaitIdle(ExeFile* file) {
    WaitUntilIdle([file] {
        // Queued steps are in neither count until they are issued, so the queue is tested as well.
        return !file->head.m_ioCount && !file->head.m_opCount && file->queue.empty();
    });
}

void ExeFileArchiveWaitIdle(ExeFileArchive* archive) {
    WaitUntilIdle([archive] {
        // Starts no flush itself: changes held back with auto-flush off do not keep it waiting.
        return !archive->head.m_ioCount && !archive->head.m_opCount &&
               ExeArchiveGetWriteState(archive->m_archiveMgr) == STATE_READY;
    });
}

// ---- Copying between archives ----------------------------------------------------------------

namespace {

bool ByLowestThenStream(const ExeArchiveListing& a, const ExeArchiveListing& b) {
    return a.lowestFileId != b.lowestFileId ? a.lowestFileId < b.lowestFileId : a.stream < b.stream;
}

// Marks the source records the destination lacks, and of each content the
// marked record copied last (the greatest offset); returns the bytes to copy.
// A content the destination already holds in part is never relinked: that
// would drop its other streams and any newer id. The same version only gets
// its missing streams, in place; another version is left as it is.
uint64_t MarkForCopy(TArray<ExeArchiveListing>* source, TArray<ExeArchiveListing>* destination) {
    ExeArchiveListing* src = source->Count() ? &(*source)[0] : nullptr;
    ExeArchiveListing* dst = destination->Count() ? &(*destination)[0] : nullptr;
    std::sort(src, src + source->Count(), ByLowestThenStream);
    std::sort(dst, dst + destination->Count(), ByLowestThenStream);
    uint64_t total = 0;
    uint32_t d     = 0;
    // The pointers hold because the source is not sorted again before this function returns. The
    // result is left in copyFlags, which moves with its record when the caller sorts by offset.
    std::unordered_map<uint32_t, ExeArchiveListing*> last;  // by highest file id
    std::unordered_map<uint32_t, uint32_t> held;  // the destination's contents: lowest id to highest
    for (uint32_t i = 0; i < destination->Count(); ++i) {
        // A new id starts at 0, so the maximum over all streams of a content comes out right.
        uint32_t& highest = held[dst[i].lowestFileId];
        highest = std::max(highest, dst[i].highestFileId);
    }
    for (uint32_t i = 0; i < source->Count(); ++i) {
        ExeArchiveListing& rec = src[i];
        rec.copyFlags = 0;
        // Both lists ascend in the same order, so a destination record below this source record is
        // below the later ones too, and d never has to go back.
        while (d < destination->Count() && ByLowestThenStream(dst[d], rec))
            ++d;
        bool present = d < destination->Count() && dst[d].lowestFileId == rec.lowestFileId &&
                       dst[d].stream == rec.stream;
        if (present)
            continue;
        auto own = held.find(rec.lowestFileId);
        // Take a source content with ids 10 to 12 and streams 0 and 1. A destination holding 10 to
        // 12 with stream 0 alone gets stream 1 in place; one holding 10 to 13 gets nothing.
        if (own != held.end()) {
            if (own->second == rec.highestFileId) {
                rec.copyFlags = EXE_FILE_COPY_MARKED | EXE_FILE_COPY_IN_PLACE;
                total += rec.size;
            }
            continue;
        }
        rec.copyFlags = EXE_FILE_COPY_MARKED;
        total += rec.size;
        ExeArchiveListing*& chosen = last[rec.highestFileId];
        // The copy runs in offset order, so of two streams at offsets 4000 and 9000 the second is
        // the one to finish the content.
        if (!chosen || chosen->offset < rec.offset)
            chosen = &rec;
    }
    for (auto& content : last)
        content.second->copyFlags |= EXE_FILE_COPY_LAST;
    return total;
}

void CopyStream(ExeFileArchive* source, ExeFileArchive* destination, const ExeArchiveListing& rec,
                uint32_t temporaryId) {
    OpenFile* file = OpenForRead(source, rec.highestFileId, rec.stream);
    if (!file)
        return;
    FileBuffer* stored = file->buffer;
    // BufferLock is used and not LockStream, so compressed bytes go over as stored, with their
    // extraBytes. A stream that some handle has already expanded goes over expanded.
    BufferLock(stored);
    FileBuffer* copy = BufferCreate(stored->m_totalBytes, stored->extraBytes);
    MemCopy(copy->contents, stored->contents, stored->m_totalBytes);
    bool corrupt = stored->corrupt;
    BufferUnlock(stored);
    OpenFileRelease(file);
    // Corrupt contents are empty by now; storing them would turn the damage into an intact empty
    // stream.
    if (corrupt) {
        BufferRelease(copy);
        return;
    }
    OpenFile* written = nullptr;
    StoreStream(destination, temporaryId, rec.stream, copy, &written);
    // The handle served only the call; the running write holds its own references on buffer and
    // archive.
    OpenFileRelease(written);
}

// The copied content under its temporary id replaces whatever the destination
// held under the record's ids.
void LinkCopied(ExeFileArchive* archive, const ExeArchiveListing& rec, uint32_t temporaryId) {
    ExeArchive* destination = archive->m_archiveMgr;
    uint32_t lowest, highest;
    // With ids 10 and 12 in the destination, the first pass deletes 12; the second finds 10 as
    // both lowest and highest, deletes it and stops. The reserved form of each id goes too, unless
    // it is the content just copied.
    while (ExeArchiveGetIdRange(destination, rec.lowestFileId, &lowest, &highest)) {
        ExeArchiveDelete(destination, highest);
        if ((highest | FILE_ID_RESERVED_BIT) != temporaryId)
            ExeArchiveDelete(destination, highest | FILE_ID_RESERVED_BIT);
        if (highest == lowest)
            break;
    }
    if (ExeArchiveFindStream(destination, temporaryId, rec.stream)) {
        // Both links are made from the temporary id, so it may be deleted only after them.
        ExeArchiveLink(destination, rec.highestFileId, temporaryId);
        ExeArchiveLink(destination, rec.lowestFileId, temporaryId);
        ExeArchiveDelete(destination, temporaryId);
    }
    DetachFreed(archive);
}

}  // namespace

void ExeFileArchiveCopy(ExeFileArchive* source, ExeFileArchive* destination,
                        TArray<ExeArchiveListing>* sourceListing, ExeFileCopyProgressProc progress,
                        void* context, bool* canceled) {
    ASSERTMSG(source && destination, "archive");
    ASSERTMSG(sourceListing && sourceListing->Count(), "sourceListing->Count()");
    ASSERTMSG(canceled, "canceled");
    ASSERTMSG(destination->writable, "m_flags & FILE_OPEN_WRITE");
    *canceled = false;
    Manager& m = Mgr();
    // Held for the whole copy except while Throttle sleeps, BufferLock waits for a read and
    // progress runs.
    FileLock held;
    TArray<ExeArchiveListing> destinationListing;
    ExeArchiveListFiles(destination->m_archiveMgr, &destinationListing);
    uint64_t total = MarkForCopy(sourceListing, &destinationListing);

    ExeArchiveListing* recs = &(*sourceListing)[0];
    // Offset order reads the source from front to back, and it makes the record marked
    // EXE_FILE_COPY_LAST really the last of its content.
    std::sort(recs, recs + sourceListing->Count(),
              [](const ExeArchiveListing& a, const ExeArchiveListing& b) { return a.offset < b.offset; });
    // Holds back the engine's own flushes during the copy; turning it on again at the end flushes
    // what is pending.
    ExeArchiveSetAutoFlush(destination->m_archiveMgr, false);
    destination->modified = true;
    m.throttleLimit = EXE_FILE_COPY_THROTTLE;
    uint64_t done = 0;
    for (uint32_t i = 0; i < sourceListing->Count(); ++i) {
        const ExeArchiveListing rec = recs[i];
        if (!(rec.copyFlags & EXE_FILE_COPY_MARKED))
            continue;
        Throttle();
        if (rec.copyFlags & EXE_FILE_COPY_IN_PLACE) {
            // The destination already has this content, so the stream goes straight under its real
            // id. The other branch gathers a content under an id with the reserved bit, and
            // LinkCopied moves it to its real ids after the last stream.
            CopyStream(source, destination, rec, rec.highestFileId);
        } else {
            uint32_t temporaryId = rec.highestFileId | FILE_ID_RESERVED_BIT;
            CopyStream(source, destination, rec, temporaryId);
            if (rec.copyFlags & EXE_FILE_COPY_LAST)
                LinkCopied(destination, rec, temporaryId);
        }
        // Streams that CopyStream skipped are counted too, as total includes them.
        done += rec.size;
        if (progress) {
            // Runs without the lock, so completions and other threads go on while the callback
            // works; an answer of 0 cancels.
            LockLeave(&m.lock);
            uint32_t go = progress(context, done, total);
            LockEnter(&m.lock);
            if (!go) {
                *canceled = true;
                break;
            }
        }
    }
    // A cancel comes through here as well, so the limit does not stay on and auto-flush is
    // restored.
    m.throttleLimit = 0;
    ExeArchiveSetAutoFlush(destination->m_archiveMgr, true);
}
