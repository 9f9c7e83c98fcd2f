// The executive's files over the completion queue. Transfers run on the file
// layer's request pool; each finished piece comes back as a completion packet
// and is delivered in issue order through the common head.
#include <algorithm>
#include <atomic>
#include <new>

#include "Base/Os/Exe/ExeFile.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Os/Exe/NtInt.h"
#include "Base/Os/Linux/LxFile.h"
#include "Base/Os/Linux/LxSync.h"
#include "Base/Os/Linux/LxTime.h"
#include "Base/Os/OsError.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr uint32_t PATH_CHARS = 260;
// Requests the system refuses for resources are retried in pieces of this size.
constexpr uint32_t PIECE_BYTES = 0x400000;
// Reads up to this size are tried from the page cache on the caller's thread;
// larger ones copy faster on the pool, several at once.
constexpr uint32_t CACHED_FIRST_BYTES = 0x20000;

}  // namespace

struct NtFile {
    NtConn           conn;
    IoFileNotifyProc notifyProc;
    TLink            openLink;
    TLink            pendLink;  // in the retry list
    // Flushes issued and not finished; writes issued meanwhile wait for them.
    int32_t          queueWrites;
    uint32_t         sectorSizeMask;
    // The descriptor outlives the handle: requests still queued when the owner
    // closes keep using it, and a reused descriptor number must not meet them.
    int              fd;
    char16_t         path[PATH_CHARS];
};

namespace {

struct NtFileRw {
    NtOp           op;
    NtFileRw*      parent;  // null until split; then the request itself for its own piece
    uint32_t       pieceBytes;
    IoFileRwNotify record;
    NtFile*        file;
    // Pieces whose transfer has not finished; the last one sets the caller's event.
    std::atomic<int32_t> piecesLeft;
    // The request's bytes up to the first short piece.
    uint32_t       validBytes;
    bool           parentPieceDone;
    bool           refused;  // refused for resources: waits for the retry timer
    // Notified on the issuing thread when the page cache holds the bytes: set
    // only while the issuer tries the cache itself.
    bool           inlineNotify;
    LxFileRequest  request;
};

// A caller of a synchronous request waits on this, on its own stack: the
// request, when not split, runs and is delivered on the caller's thread
// before the issue returns; split pieces finish on the pool and the last one
// sets done.
struct SyncWait {
    std::atomic<uint32_t> done{0};
    std::atomic<uint32_t> valid{~0u};  // bytes from the start that came, when fewer than asked
};

struct NtFileFlushOp {
    NtOp              op;
    IoFileFlushNotify record;
};

struct NtFileMarkerOp {
    NtOp               op;
    IoFileMarkerNotify record;
};

struct FileState {
    Lock                 listLock;  // taken before a file's lock, never inside it
    TList<NtFile>        openFiles{offsetof(NtFile, openLink)};
    TList<NtFile>        retryList{offsetof(NtFile, pendLink)};
    ExeTimerProc*        retryTimer = nullptr;
    std::atomic<int32_t> pendingFlushMarkers{0};
    FileState() { LockInit(&listLock); }
};

FileState& Files() {
    static FileState* s_state = new FileState;
    return *s_state;
}

NtFile* FileOf(NtConn* conn) {
    return reinterpret_cast<NtFile*>(conn);
}

void CheckFile(NtFile* file) {
    ASSERTMSG(file, "file");
    ASSERTMSG(file->conn.ioType == NT_FILE, "file->ioType == NT_FILE");
}

void CheckHandle(NtFile* file) {
    CheckFile(file);
    ASSERTMSG(file->conn.handle != NT_INVALID_HANDLE,
              "file->fileHandle != INVALID_HANDLE_VALUE");
}

template <class T>
T* NewOp(uint32_t opType) {
    T* op = new (MEMALLOC(sizeof(T), MEM_FLAG_ZERO)) T();
    op->op.opType = opType;
    op->op.inProgress = 1;
    return op;
}

const LxFileMethods* Methods() {
    return LxFileGetMethods();
}

// ---- Issuing transfers --------------------------------------------------------

void OnPieceDone(LxFileRequest* request, uint32_t bytes, uint32_t error);
void OnTransferDone(NtConn* conn, NtOp* op, uint32_t bytes);

// Under the file's lock: a queued piece takes back its plain type.
bool Unqueue(NtFileRw* piece) {
    if (piece->op.opType == OP_QUEUED_FILE_READ)
        piece->op.opType = OP_FILE_READ;
    else if (piece->op.opType == OP_QUEUED_FILE_WRITE)
        piece->op.opType = OP_FILE_WRITE;
    else
        return false;
    return true;
}

enum IssueMode {
    ISSUE_POOL,
    // The caller waits for this transfer anyway, so it runs on the caller's
    // thread instead of waking a pool thread and waiting for it.
    ISSUE_AT_ONCE,
    // A read the page cache holds completes on the caller's thread, with one
    // posted completion and no pool thread; the rest go to the pool.
    ISSUE_CACHED_FIRST,
};

void Issue(NtFileRw* piece, IssueMode mode = ISSUE_POOL) {
    LxFileRequest& r = piece->request;
    r.kind = piece->op.opType == OP_FILE_READ ? LX_FILE_REQUEST_READ : LX_FILE_REQUEST_WRITE;
    r.fd = piece->file->fd;
    r.offset = piece->op.overlapped.offset;
    r.buffer = static_cast<uint8_t*>(piece->record.buffer) +
               (piece->op.overlapped.offset - piece->record.offset);
    r.bytes = piece->pieceBytes;
    r.done = OnPieceDone;
    if (mode == ISSUE_AT_ONCE) {
        LxFileRun(&r);
        return;
    }
    if (mode == ISSUE_CACHED_FIRST && LxFileRunCached(&r))
        return;
    piece->inlineNotify = false;  // from here on it completes on the pool
    LxFileSubmit(&r);
}

// A queued piece that reached the head, or that the retry timer picked.
void IssueQueued(NtFileRw* piece) {
    NtFile* file = piece->file;
    LockEnter(&file->conn.lock);
    bool queued = Unqueue(piece);
    piece->refused = false;
    LockLeave(&file->conn.lock);
    if (queued)
        Issue(piece);
}

// Called with the file's lock held: the request keeps the first 4 MiB, and
// children without io id carry the rest.
void Split(NtFileRw* rw) {
    NtFile* file = rw->file;
    rw->parent = rw;
    NtFileRw* prev = rw;
    uint32_t total = rw->pieceBytes;
    uint32_t children = 0;
    for (uint32_t at = PIECE_BYTES; at < total; at += PIECE_BYTES) {
        auto* child = NewOp<NtFileRw>(rw->op.opType);
        child->parent = rw;
        child->file = file;
        child->pieceBytes = total - at < PIECE_BYTES ? total - at : PIECE_BYTES;
        child->op.overlapped.offset = rw->op.overlapped.offset + at;
        child->record = rw->record;
        child->record.ioId = 0;
        file->conn.refCount.fetch_add(1, std::memory_order_relaxed);
        file->conn.opList.ListLinkNode(&child->op, LIST_LINK_AFTER, &prev->op);
        prev = child;
        ++children;
    }
    if (children)
        rw->pieceBytes = PIECE_BYTES;
    rw->op.inProgress += int32_t(children);
    rw->piecesLeft.fetch_add(int32_t(children), std::memory_order_relaxed);
}

void LinkForRetry(NtFile* file) {
    FileState& s = Files();
    LockEnter(&s.listLock);
    if (!file->pendLink.IsLinked())
        s.retryList.InsertTail(file);
    LockLeave(&s.listLock);
    ExeTimerSet(s.retryTimer, 0, true);
}

// A transfer refused for lack of resources (on a pool thread).
void Refused(NtFileRw* piece) {
    NtFile* file = piece->file;
    LockEnter(&file->conn.lock);
    if (!piece->parent) {
        Split(piece);
        for (NtOp* op = &piece->op; op; op = file->conn.opList.Next(op)) {
            auto* p = reinterpret_cast<NtFileRw*>(op);
            if (p->parent != piece)
                break;
            Issue(p);
        }
        LockLeave(&file->conn.lock);
        return;
    }
    if (piece->parent->op.overlapped.event) {
        // The caller is waiting: try again shortly.
        LockLeave(&file->conn.lock);
        LxTimeSleep(10);
        Issue(piece);
        return;
    }
    // Only the retry timer starts it again. It keeps its plain type: a queued
    // type would also let the in-order delivery start it, and the packet of
    // one start could be taken for the completion of the other.
    piece->refused = true;
    LockLeave(&file->conn.lock);
    LinkForRetry(file);
}

void OnPieceDone(LxFileRequest* request, uint32_t bytes, uint32_t error) {
    auto* piece = reinterpret_cast<NtFileRw*>(reinterpret_cast<uint8_t*>(request) -
                                              offsetof(NtFileRw, request));
    bool read = request->kind == LX_FILE_REQUEST_READ;
    if (error && LxFileIsResourceError(error)) {
        Refused(piece);
        return;
    }
    if (error)
        ExeFatal("Disk %s failed %u", read ? "read" : "write", error);
    IoPerfAdd(read ? IOPERF_FILE_READING_BYTES : IOPERF_FILE_WRITING_BYTES,
              -int32_t(piece->pieceBytes));
    NtFileRw* whole = piece->parent ? piece->parent : piece;
    // Read before the packet goes: the worker may deliver and free the request.
    auto* wait = static_cast<SyncWait*>(whole->op.overlapped.event);
    if (wait && bytes < piece->pieceBytes) {
        // A file cut after it was opened: the waiting caller learns where.
        uint32_t end  = uint32_t(piece->op.overlapped.offset - whole->record.offset) + bytes;
        uint32_t seen = wait->valid.load(std::memory_order_relaxed);
        while (end < seen && !wait->valid.compare_exchange_weak(seen, end, std::memory_order_relaxed)) {
        }
    }
    bool last = whole->piecesLeft.fetch_sub(1, std::memory_order_acq_rel) == 1;
    if (wait && !piece->parent) {
        // An unsplit synchronous request runs only on its caller's thread:
        // delivered here, with no packet and no worker to wake.
        wait->done.store(1, std::memory_order_relaxed);
        OnTransferDone(&piece->file->conn, &piece->op, bytes);
        return;
    }
    if (piece->inlineNotify && !piece->parent) {
        OnTransferDone(&piece->file->conn, &piece->op, bytes);
        return;
    }
    NtPostCompletion(&piece->file->conn, &piece->op, bytes);
    // Set here, not by the worker that delivers: a worker blocked on its own
    // synchronous request must not wait for another worker.
    if (last && wait) {
        wait->done.store(1, std::memory_order_release);
        wait->done.notify_one();
    }
}

// ---- Completions on workers -----------------------------------------------------

void Notify(NtFile* file, uint32_t code, void* record) {
    if (file->notifyProc)
        file->notifyProc(file, code, record, &file->conn.userParam);
}

void OnTransferDone(NtConn* conn, NtOp* op, uint32_t bytes) {
    ASSERTMSG(bytes != 0xFFFFFFFF, "bytes != (dword) -1");
    NtFile* file = FileOf(conn);
    auto* piece = reinterpret_cast<NtFileRw*>(op);
    NtFileRw* whole = piece->parent ? piece->parent : piece;
    if (bytes < piece->pieceBytes) {
        uint8_t* at = static_cast<uint8_t*>(piece->request.buffer);
        if (file->sectorSizeMask && piece->op.opType == OP_FILE_READ) {
            MemZero(at + bytes, piece->pieceBytes - bytes);
        } else {
            // A buffered file ended early: the caller sees how much is there.
            uint32_t end = uint32_t(piece->op.overlapped.offset - whole->record.offset) + bytes;
            LockEnter(&conn->lock);
            if (end < whole->validBytes)
                whole->validBytes = end;
            LockLeave(&conn->lock);
        }
    }
    if (piece->parent) {
        bool repost = false;
        LockEnter(&conn->lock);
        if (piece != whole) {
            repost = --whole->op.inProgress == 1 && whole->parentPieceDone;
        } else if (whole->op.inProgress > 1) {
            whole->parentPieceDone = true;
            LockLeave(&conn->lock);
            return;  // delivered once its last child is done
        }
        LockLeave(&conn->lock);
        if (repost)
            NtPostCompletion(conn, &whole->op, whole->pieceBytes);
    }
    if (piece->op.notify) {
        piece->op.notify = 0;
        piece->record.bytes = piece->validBytes;
        Notify(file, piece->op.opType == OP_FILE_READ ? NOTIFY_FILE_READ : NOTIFY_FILE_WRITE,
               &piece->record);
    }
    NtConnCompleteOp(conn, op);
}

void OnQueuedTransfer(NtConn*, NtOp* op, uint32_t) {
    IssueQueued(reinterpret_cast<NtFileRw*>(op));
}

void OnFlush(NtConn* conn, NtOp* op, uint32_t) {
    NtFile* file = FileOf(conn);
    auto* flush = reinterpret_cast<NtFileFlushOp*>(op);
    uint32_t error = Methods()->sync(file->fd);
    if (flush->record.truncateSize != IO_FILE_DONT_TRUNCATE) {
        uint32_t truncated = Methods()->truncate(file->fd, flush->record.truncateSize);
        if (!error)
            error = truncated;
    }
    flush->record.error = error ? IoErrorFromOsError(error) : IO_ERROR_NONE;

    LockEnter(&conn->lock);
    --file->queueWrites;
    for (NtOp* next = conn->opList.Next(op); next; next = conn->opList.Next(next)) {
        if (next->opType == OP_FILE_FLUSH)
            break;
        auto* rw = reinterpret_cast<NtFileRw*>(next);
        if (next->opType == OP_QUEUED_FILE_WRITE && !rw->refused && Unqueue(rw))
            Issue(rw);
    }
    LockLeave(&conn->lock);
    // Cleared first, as for transfers: the callback may close the file.
    if (flush->op.notify) {
        flush->op.notify = 0;
        Notify(file, NOTIFY_FILE_FLUSH, &flush->record);
    }
    Files().pendingFlushMarkers.fetch_sub(1, std::memory_order_acq_rel);
    NtConnCompleteOp(conn, op);
}

void OnMarker(NtConn* conn, NtOp* op, uint32_t) {
    auto* marker = reinterpret_cast<NtFileMarkerOp*>(op);
    if (marker->op.notify) {
        marker->op.notify = 0;
        Notify(FileOf(conn), NOTIFY_FILE_MARKER, &marker->record);
    }
    Files().pendingFlushMarkers.fetch_sub(1, std::memory_order_acq_rel);
    NtConnCompleteOp(conn, op);
}

// On the timer thread: one refused piece at a time, in file order.
uint32_t RetryTimerProc(void*) {
    FileState& s = Files();
    NtFileRw* piece = nullptr;
    LockEnter(&s.listLock);
    while (!piece) {
        NtFile* file = s.retryList.Head();
        if (!file)
            break;
        LockEnter(&file->conn.lock);
        uint32_t refused = 0;
        for (NtOp* op = file->conn.opList.Head(); op; op = file->conn.opList.Next(op)) {
            auto* rw = reinterpret_cast<NtFileRw*>(op);
            bool transfer = op->opType == OP_FILE_READ || op->opType == OP_FILE_WRITE;
            if (transfer && rw->refused && !refused++) {
                rw->refused = false;
                piece = rw;
            }
        }
        LockLeave(&file->conn.lock);
        if (refused <= 1)
            s.retryList.Unlink(file);
    }
    bool more = s.retryList.Head() != nullptr;
    LockLeave(&s.listLock);
    if (piece)
        Issue(piece);
    return piece || more ? 0 : EXE_TIMER_UNARMED;
}

// ---- Opening --------------------------------------------------------------------

bool PathToUtf8(const char16_t path[], char utf8[], uint32_t bytes) {
    if (StrUtf8Bytes(path) > bytes)
        return false;
    StrUnicodeToUtf8(utf8, path, bytes);
    return true;
}

NtFile* FinishOpen(const char16_t path[], int fd, uint32_t sectorSize,
                   IoFileNotifyProc notifyProc, uint32_t* error, uintptr_t param,
                   uint64_t* size, uint64_t* lastWrite) {
    uint64_t fileSize = 0, fileTime = 0;
    uint32_t statError = Methods()->stat(fd, &fileSize, &fileTime);
    if (statError) {
        Methods()->close(fd);
        *error = statError == OS_ERROR_FILE_NOT_FOUND ? IO_ERROR_NOT_FOUND
                                                      : IoErrorFromOsError(statError);
        return nullptr;
    }
    auto* file = new (MEMALLOC(sizeof(NtFile), MEM_FLAG_ZERO)) NtFile();
    NtConnInit(&file->conn, NT_FILE, fd, param);
    file->notifyProc = notifyProc;
    file->fd = fd;
    if (sectorSize) {
        ASSERTMSG(!(sectorSize & (sectorSize - 1)), "MathIsPow2(sectorSize)");
        file->sectorSizeMask = sectorSize - 1;
    }
    StrCopy(file->path, path, PATH_CHARS);

    FileState& s = Files();
    LockEnter(&s.listLock);
    s.openFiles.InsertTail(file);
    LockLeave(&s.listLock);
    IoPerfAdd(IOPERF_FILES_OPEN, 1);
    if (size)
        *size = fileSize;
    if (lastWrite)
        *lastWrite = fileTime;
    return file;
}

NtFile* NtFileOpen(const char16_t path[], IoFileNotifyProc notifyProc, uint32_t* error,
                   uint32_t flags, uintptr_t param, uint64_t* size, uint64_t* lastWrite) {
    constexpr uint32_t BOTH = IO_FILE_OPEN_WRITE | IO_FILE_OPEN_READ_ONLY;
    ASSERTMSG((flags & BOTH) != BOTH, "(flags & FLAGS) != FLAGS");
    char utf8[PATH_CHARS * 3];
    if (!PathToUtf8(path, utf8, sizeof(utf8))) {
        *error = IO_ERROR_PATH;
        return nullptr;
    }
    uint32_t lxFlags = (flags & IO_FILE_OPEN_UNBUFFERED) ? LX_FILE_DIRECT : 0;
    int fd = -1;
    uint32_t sectorSize = 0;
    *error = IO_ERROR_SHARING;
    if (!(flags & IO_FILE_OPEN_READ_ONLY)) {
        bool create = (flags & IO_FILE_OPEN_WRITE) && !(flags & IO_FILE_OPEN_EXISTING);
        uint32_t osError = Methods()->open(utf8, LX_FILE_READ | LX_FILE_WRITE, 0,
                                           create ? LX_FILE_OPEN_ALWAYS : LX_FILE_OPEN_EXISTING,
                                           lxFlags, &fd, &sectorSize);
        *error = IoErrorFromOsError(osError);
        if (!osError)
            return FinishOpen(path, fd, sectorSize, notifyProc, error, param, size, lastWrite);
        if (flags & IO_FILE_OPEN_WRITE)
            return nullptr;
    }
    uint32_t osError = Methods()->open(utf8, LX_FILE_READ, LX_FILE_SHARE_READ,
                                       LX_FILE_OPEN_EXISTING, lxFlags, &fd, &sectorSize);
    if (osError) {
        *error = IoErrorFromOsError(osError);
        return nullptr;
    }
    return FinishOpen(path, fd, sectorSize, notifyProc, error, param, size, lastWrite);
}

NtFile* NtFileCreate(const char16_t path[], IoFileNotifyProc notifyProc, uint32_t* error,
                     uint32_t access, uint32_t disposition, uint32_t shareMode, uint32_t osFlags,
                     uintptr_t param, uint64_t* size, uint64_t* lastWrite) {
    ASSERT(disposition >= IO_FILE_CREATE_NEW && disposition <= IO_FILE_TRUNCATE_EXISTING);
    char utf8[PATH_CHARS * 3];
    if (!PathToUtf8(path, utf8, sizeof(utf8))) {
        *error = IO_ERROR_PATH;
        return nullptr;
    }
    uint32_t lxAccess = ((access & IO_FILE_ACCESS_READ) ? LX_FILE_READ : 0) |
                        ((access & IO_FILE_ACCESS_WRITE) ? LX_FILE_WRITE : 0);
    uint32_t lxShare = ((shareMode & IO_FILE_SHARE_READ) ? LX_FILE_SHARE_READ : 0) |
                       ((shareMode & IO_FILE_SHARE_WRITE) ? LX_FILE_SHARE_WRITE : 0);
    uint32_t lxFlags = (osFlags & IO_FILE_FLAG_NO_BUFFERING) ? LX_FILE_DIRECT : 0;
    int fd = -1;
    uint32_t sectorSize = 0;
    uint32_t osError = Methods()->open(utf8, lxAccess, lxShare, disposition, lxFlags, &fd,
                                       &sectorSize);
    *error = IoErrorFromOsError(osError);
    if (osError)
        return nullptr;
    return FinishOpen(path, fd, sectorSize, notifyProc, error, param, size, lastWrite);
}

// ---- Requests -------------------------------------------------------------------

uint32_t NtFileTransfer(uint32_t opType, NtFile* file, uint64_t offset, void* buffer,
                        uint32_t bytes, uint32_t flags, void* userData, uint32_t* validOut = nullptr) {
    CheckHandle(file);
    ASSERTMSG((flags & (IO_FILE_RW_NOTIFY | IO_FILE_RW_SYNC)) !=
                  (IO_FILE_RW_NOTIFY | IO_FILE_RW_SYNC),
              "(flags & (IO_FILE_RW_NOTIFY|IO_FILE_RW_SYNC)) != "
              "(IO_FILE_RW_NOTIFY|IO_FILE_RW_SYNC)");
    ASSERTMSG(!(flags & IO_FILE_RW_INLINE) || (flags & IO_FILE_RW_NOTIFY), "IO_FILE_RW_INLINE");
    uint32_t mask = file->sectorSizeMask;
    ASSERTMSG(!(offset & mask), "! (offset & file->sectorSizeMask)");
    ASSERTMSG(!(bytes & mask), "! (bytes & file->sectorSizeMask)");
    ASSERTMSG(!(reinterpret_cast<uintptr_t>(buffer) & mask),
              "! ((unsigned_ptr) buffer & file->sectorSizeMask)");

    auto* rw = NewOp<NtFileRw>(opType);
    rw->file = file;
    rw->pieceBytes = bytes;
    rw->validBytes = bytes;
    rw->op.overlapped.offset = offset;
    rw->op.notify = (flags & IO_FILE_RW_NOTIFY) ? 1 : 0;
    rw->piecesLeft.store(1, std::memory_order_relaxed);
    rw->record = IoFileRwNotify{userData, 0, offset, buffer, bytes};
    SyncWait  syncWait;
    SyncWait* wait = nullptr;
    if (flags & IO_FILE_RW_SYNC) {
        wait = &syncWait;
        rw->op.overlapped.event = wait;
    }
    file->conn.refCount.fetch_add(1, std::memory_order_relaxed);
    IoPerfAdd(opType == OP_FILE_READ ? IOPERF_FILE_READING_BYTES : IOPERF_FILE_WRITING_BYTES,
              int32_t(bytes));

    LockEnter(&file->conn.lock);
    uint32_t ioId = NtConnNextIoId(&file->conn);
    rw->op.ioId = ioId;
    rw->record.ioId = ioId;
    file->conn.opList.InsertTail(&rw->op);
    bool queued = opType == OP_FILE_WRITE && file->queueWrites;
    if (queued) {
        ASSERTMSG(!wait, "!file->queueWrites || !op->overlapped.hEvent");
        rw->op.opType = OP_QUEUED_FILE_WRITE;
    }
    bool cachedFirst = opType == OP_FILE_READ && !file->sectorSizeMask && bytes <= CACHED_FIRST_BYTES;
    rw->inlineNotify = cachedFirst && (flags & IO_FILE_RW_INLINE);
    LockLeave(&file->conn.lock);
    if (!queued)
        Issue(rw, wait ? ISSUE_AT_ONCE : cachedFirst ? ISSUE_CACHED_FIRST : ISSUE_POOL);
    while (wait && !wait->done.load(std::memory_order_acquire))
        wait->done.wait(0, std::memory_order_acquire);
    if (validOut)
        *validOut = std::min(bytes, wait->valid.load(std::memory_order_relaxed));
    return ioId;
}

uint32_t NtFileRead(NtFile* file, uint64_t offset, void* buffer, uint32_t bytes, uint32_t flags,
                    void* userData) {
    return NtFileTransfer(OP_FILE_READ, file, offset, buffer, bytes, flags, userData);
}

uint32_t NtFileWrite(NtFile* file, uint64_t offset, const void* buffer, uint32_t bytes,
                     uint32_t flags, void* userData) {
    return NtFileTransfer(OP_FILE_WRITE, file, offset, const_cast<void*>(buffer), bytes, flags,
                          userData);
}

// Appends a flush or marker; it starts at once when nothing is ahead of it.
template <class T>
uint32_t AppendOrdered(NtFile* file, T* op, bool flush) {
    LockEnter(&file->conn.lock);
    if (flush)
        ++file->queueWrites;
    uint32_t ioId = NtConnNextIoId(&file->conn);
    op->op.ioId = ioId;
    op->record.ioId = ioId;
    file->conn.opList.InsertTail(&op->op);
    bool head = file->conn.opList.Head() == &op->op;
    Files().pendingFlushMarkers.fetch_add(1, std::memory_order_acq_rel);
    file->conn.refCount.fetch_add(1, std::memory_order_relaxed);
    LockLeave(&file->conn.lock);
    if (head)
        NtPostCompletion(&file->conn, &op->op, 0);
    return ioId;
}

uint32_t NtFileFlush(NtFile* file, uint64_t truncateSize, uint32_t notify, void* userData) {
    CheckHandle(file);
    ASSERTMSG(truncateSize == IO_FILE_DONT_TRUNCATE || !(truncateSize & file->sectorSizeMask),
              "(truncateSize == IO_FILE_DONT_TRUNCATE) || !(truncateSize & "
              "file->sectorSizeMask)");
    auto* flush = NewOp<NtFileFlushOp>(OP_FILE_FLUSH);
    flush->op.notify = notify ? 1 : 0;
    flush->record = IoFileFlushNotify{userData, 0, 0, truncateSize};
    return AppendOrdered(file, flush, true);
}

uint32_t NtFileMarker(NtFile* file, uint32_t notify, void* userData) {
    CheckFile(file);
    auto* marker = NewOp<NtFileMarkerOp>(OP_FILE_MARKER);
    marker->op.notify = notify ? 1 : 0;
    marker->record = IoFileMarkerNotify{userData, 0};
    return AppendOrdered(file, marker, false);
}

uint32_t NtFileWait(NtFile* file, uint32_t ioId, uint32_t timeoutMs) {
    CheckFile(file);
    ASSERTMSG(ioId, "ioId");
    AssertCanWait();
    LockEnter(&file->conn.lock);
    if (int32_t(file->conn.completedIoId - ioId) >= 0 || !timeoutMs) {
        bool done = int32_t(file->conn.completedIoId - ioId) >= 0;
        LockLeave(&file->conn.lock);
        return done;
    }
    NtOp* op = file->conn.opList.Head();
    while (op && op->ioId != ioId)
        op = file->conn.opList.Next(op);
    if (!op) {
        LockLeave(&file->conn.lock);
        return 1;
    }
    NtCountedEvent* event = NtCountedEventAddRef(&op->signalComplete);
    LockLeave(&file->conn.lock);
    bool done = NtCountedEventWait(event, timeoutMs);
    NtCountedEventRelease(event);
    return done;
}

uint32_t NtFileGetSectorSize(NtFile* file) {
    CheckFile(file);
    ASSERTMSG(file->sectorSizeMask, "file->sectorSizeMask");
    return file->sectorSizeMask + 1;
}

void NtFileSetTime(NtFile* file, uint64_t lastWrite) {
    CheckHandle(file);
    LockScope held(&file->conn.lock);
    Methods()->setTime(file->fd, lastWrite);
}

void NtFileClose(NtFile* file, uint64_t truncateSize) {
    CheckHandle(file);
    LockEnter(&file->conn.lock);
    for (NtOp* op = file->conn.opList.Head(); op; op = file->conn.opList.Next(op))
        if (op->notify)
            FATAL("IoFileClose");
    if (truncateSize != IO_FILE_DONT_TRUNCATE)
        Methods()->truncate(file->fd, truncateSize);
    // Closed means shared again at once, though a finishing request may still
    // hold the descriptor for a moment.
    LxFileUnshare(file->fd);
    file->conn.handle = NT_INVALID_HANDLE;
    LockLeave(&file->conn.lock);
    FileState& s = Files();
    LockEnter(&s.listLock);
    s.openFiles.Unlink(file);
    LockLeave(&s.listLock);
    NtConnRelease(&file->conn);
}

}  // namespace

uint32_t NtFileReadSync(NtFile* file, uint64_t offset, void* buffer, uint32_t bytes) {
    uint32_t valid = 0;
    NtFileTransfer(OP_FILE_READ, file, offset, buffer, bytes, IO_FILE_RW_SYNC, nullptr, &valid);
    MemZero(static_cast<uint8_t*>(buffer) + valid, bytes - valid);
    return valid;
}

void NtFileOnLastRelease(NtConn* conn) {
    NtFile* file = FileOf(conn);
    FileState& s = Files();
    LockEnter(&s.listLock);
    file->openLink.Unlink();
    file->pendLink.Unlink();
    LockLeave(&s.listLock);
    Methods()->close(file->fd);
    IoPerfAdd(IOPERF_FILES_OPEN, -1);
    NtConnDestroy(conn);
    file->~NtFile();
    MemFree(file);
}

void NtFileFillApi(ExeIoApi* api) {
    api->fileOpen = NtFileOpen;
    api->fileCreate = NtFileCreate;
    api->fileClose = NtFileClose;
    api->fileRead = NtFileRead;
    api->fileWrite = NtFileWrite;
    api->fileFlush = NtFileFlush;
    api->fileGetSectorSize = NtFileGetSectorSize;
    api->fileWait = NtFileWait;
    api->fileMarker = NtFileMarker;
    api->fileSetTime = NtFileSetTime;
}

void NtFileInitialize() {
    NtRegisterOpHandler(OP_FILE_READ, OnTransferDone);
    NtRegisterOpHandler(OP_FILE_WRITE, OnTransferDone);
    NtRegisterOpHandler(OP_QUEUED_FILE_READ, OnQueuedTransfer);
    NtRegisterOpHandler(OP_QUEUED_FILE_WRITE, OnQueuedTransfer);
    NtRegisterOpHandler(OP_FILE_FLUSH, OnFlush);
    NtRegisterOpHandler(OP_FILE_MARKER, OnMarker);
    ExeTimerCreate(&Files().retryTimer, RetryTimerProc, EXE_TIMER_UNARMED, nullptr, nullptr);
}

constexpr uint32_t kCloseGraceMs = 2000;

void NtFileShutdown(uint32_t timeoutMs) {
    FileState& s = Files();
    for (uint32_t waited = 0;; waited += 10) {
        LockEnter(&s.listLock);
        bool retrying = s.retryList.Head() != nullptr;
        LockLeave(&s.listLock);
        if (!retrying && !s.pendingFlushMarkers.load(std::memory_order_acquire) &&
            !IoGetPerfCounter(IOPERF_FILE_READING_BYTES) &&
            !IoGetPerfCounter(IOPERF_FILE_WRITING_BYTES))
            break;
        if (timeoutMs != EXE_INFINITE && waited >= timeoutMs)
            break;
        LxTimeSleep(10);
    }
    // An owner may still be closing a file from the notification of its last
    // request, after the byte counters went to zero: give it a moment before
    // calling the file leaked.
    for (uint32_t waited = 0; waited < kCloseGraceMs; waited += 10) {
        LockEnter(&s.listLock);
        bool any = s.openFiles.Head() != nullptr;
        LockLeave(&s.listLock);
        if (!any)
            break;
        LxTimeSleep(10);
    }
    LockEnter(&s.listLock);
    NtFile* open = s.openFiles.Head();
    if (open)
        s.openFiles.Unlink(open);
    LockLeave(&s.listLock);
    if (open) {
        char path[PATH_CHARS * 3];
        PathToUtf8(open->path, path, sizeof(path));
        ExeFatal("Error: file '%s' still open", path);
    }
    // The timer thread frees it; a later start of the executive makes another.
    if (s.retryTimer) {
        ExeTimerDelete(s.retryTimer, false);
        s.retryTimer = nullptr;
    }
    LxFilePoolStop();
}
