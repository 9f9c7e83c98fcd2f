/*
 * Opens, transfers and describes regular disk files, and runs read and write requests on a pool of
 * threads. The Real functions make up the default LxFileMethods table, and s_methods points at the
 * table in use. A request reaches Run directly or through the pool's queue, is carried on across
 * short transfers, and ends in its done procedure. LxFileRunCached is a shortcut for reads the
 * page cache can serve; when it declines, the caller submits the request instead.
 */
#include "Base/Os/Linux/LxFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Base/Os/OsError.h"

namespace {

constexpr uint32_t DEFAULT_SECTOR_SIZE = 4096;
// Seconds from 1601-01-01 to 1970-01-01, in file-time units.
constexpr uint64_t FILE_TIME_UNIX_EPOCH = 116444736000000000ull;

uint32_t LastError() {
    return OsErrorFromErrno(errno);
}

// A transfer refused for memory is retried later, not reported as a failure.
uint32_t TransferError() {
    if (errno == ENOMEM || errno == ENOBUFS || errno == EAGAIN)
        return OS_ERROR_NO_SYSTEM_RESOURCES;
    return LastError();
}

}  // namespace

int LxOpenRegular(const char path[], int flags, unsigned mode) {
    // O_NONBLOCK keeps the open itself from waiting for the other end of a named pipe. It is
    // cleared again below unless the caller asked for it.
    int fd = open(path, flags | O_NONBLOCK, mode_t(mode));
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int error = S_ISDIR(st.st_mode) ? ENOENT : ENXIO;
        close(fd);
        errno = error;
        return -1;
    }
    if (!(flags & O_NONBLOCK))
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

FILE* LxFileOpenStream(const char path[], bool write) {
    // Emptied only once it is known to be a regular file.
    int fd = LxOpenRegular(path, write ? O_WRONLY | O_CREAT | O_CLOEXEC : O_RDONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    FILE* f = nullptr;
    // fdopen with "w" does not truncate, hence the explicit ftruncate. On success the stream owns
    // the descriptor and fclose closes it; on failure it is closed here.
    if (!write || ftruncate(fd, 0) == 0)
        f = fdopen(fd, write ? "w" : "r");
    if (!f) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return f;
}

namespace {

int OpenFlags(uint32_t access, uint32_t disposition) {
    int flags = O_CLOEXEC;
    if ((access & LX_FILE_WRITE) && (access & LX_FILE_READ))
        flags |= O_RDWR;
    else if (access & LX_FILE_WRITE)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    switch (disposition) {
        case LX_FILE_CREATE_NEW:
            return flags | O_CREAT | O_EXCL;
        case LX_FILE_CREATE_ALWAYS:
        case LX_FILE_OPEN_ALWAYS:
            // Truncation waits until the share lock is ours.
            return flags | O_CREAT;
        default:
            return flags;
    }
}

// Chooses between an exclusive and a shared lock. Reading with LX_FILE_SHARE_READ gives false, so
// such readers coexist; writing with the same share bits gives true, as does sharing nothing.
bool ExcludesOthers(uint32_t access, uint32_t share) {
    return !(share & LX_FILE_SHARE_READ) ||
           ((access & LX_FILE_WRITE) && !(share & LX_FILE_SHARE_WRITE));
}

uint32_t RealOpen(const char path[], uint32_t access, uint32_t share, uint32_t disposition,
                  uint32_t flags, int* fdOut, uint32_t* sectorSize) {
    int openFlags = OpenFlags(access, disposition);
    int fd = -1;
    if (flags & LX_FILE_DIRECT) {
        fd = LxOpenRegular(path, openFlags | O_DIRECT, 0644);
        // Some file systems (tmpfs) have no direct access: the file is then
        // buffered but keeps the alignment contract.
        if (fd < 0 && errno != EINVAL)
            return LastError();
    }
    if (fd < 0)
        fd = LxOpenRegular(path, openFlags, 0644);
    if (fd < 0)
        return LastError();
    // LOCK_NB makes a conflict fail at once instead of waiting. The lock belongs to this open, so
    // a second open in the same process conflicts too.
    if (flock(fd, (ExcludesOthers(access, share) ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        uint32_t error = errno == EWOULDBLOCK ? OS_ERROR_SHARING_VIOLATION : LastError();
        close(fd);
        return error;
    }
    if ((disposition == LX_FILE_CREATE_ALWAYS || disposition == LX_FILE_TRUNCATE_EXISTING) &&
        ftruncate(fd, 0) != 0) {
        uint32_t error = LastError();
        close(fd);
        return error;
    }
    *sectorSize = 0;
    if (flags & LX_FILE_DIRECT) {
        struct stat st;
        uint32_t size = DEFAULT_SECTOR_SIZE;
        // The block size is used just when it is a power of two of at least 512: 4096 & 4095 is 0
        // and passes, 6144 & 6143 is not and falls back to the default.
        if (fstat(fd, &st) == 0 && st.st_blksize >= 512 && !(st.st_blksize & (st.st_blksize - 1)))
            size = uint32_t(st.st_blksize);
        *sectorSize = size;
    }
    *fdOut = fd;
    return OS_ERROR_SUCCESS;
}

void RealClose(int fd) {
    close(fd);
}

// pread takes its own offset and leaves the descriptor's position alone, so pool threads can share
// one descriptor. A short count is passed on as it is; Run asks for the rest.
uint32_t RealRead(int fd, uint64_t offset, void* buffer, uint32_t bytes, uint32_t* done) {
    ssize_t n;
    do
        n = pread(fd, buffer, bytes, off_t(offset));
    while (n < 0 && errno == EINTR);
    *done = n > 0 ? uint32_t(n) : 0;
    return n < 0 ? TransferError() : OS_ERROR_SUCCESS;
}

uint32_t RealWrite(int fd, uint64_t offset, const void* buffer, uint32_t bytes, uint32_t* done) {
    ssize_t n;
    do
        n = pwrite(fd, buffer, bytes, off_t(offset));
    while (n < 0 && errno == EINTR);
    *done = n > 0 ? uint32_t(n) : 0;
    return n < 0 ? TransferError() : OS_ERROR_SUCCESS;
}

uint32_t RealSync(int fd) {
    return fdatasync(fd) == 0 ? OS_ERROR_SUCCESS : LastError();
}

uint32_t RealTruncate(int fd, uint64_t size) {
    return ftruncate(fd, off_t(size)) == 0 ? OS_ERROR_SUCCESS : LastError();
}

// File times count units of 100 ns, 10000000 to the second. A modification time of 1 s and 500 ns
// becomes 10000000 + 5 + FILE_TIME_UNIX_EPOCH.
uint32_t RealStat(int fd, uint64_t* size, uint64_t* lastWrite) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return LastError();
    if (!S_ISREG(st.st_mode))
        return OS_ERROR_FILE_NOT_FOUND;
    *size = uint64_t(st.st_size);
    *lastWrite = uint64_t(st.st_mtim.tv_sec) * 10000000ull + uint64_t(st.st_mtim.tv_nsec) / 100 +
                 FILE_TIME_UNIX_EPOCH;
    return OS_ERROR_SUCCESS;
}

// The reverse of the conversion in RealStat: 10000005 units past the epoch give 1 s and 500 ns.
// Times before 1970 become 0, and UTIME_OMIT leaves the access time unchanged.
uint32_t RealSetTime(int fd, uint64_t lastWrite) {
    uint64_t unix100ns = lastWrite > FILE_TIME_UNIX_EPOCH ? lastWrite - FILE_TIME_UNIX_EPOCH : 0;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(unix100ns / 10000000ull);
    times[1].tv_nsec = long(unix100ns % 10000000ull) * 100;
    return futimens(fd, times) == 0 ? OS_ERROR_SUCCESS : LastError();
}

// Filled by position, so the order must follow LxFileMethods. RealTruncate and RealSetTime have
// the same signature; swapping them would still compile.
const LxFileMethods s_realMethods = {
    RealOpen, RealClose, RealRead, RealWrite, RealSync, RealTruncate, RealStat, RealSetTime,
};

std::atomic<const LxFileMethods*> s_methods{&s_realMethods};

// ---- The request pool -----------------------------------------------------------

constexpr uint32_t POOL_THREADS = 4;

struct Pool {
    std::mutex               lock;
    std::condition_variable  wake;
    LxFileRequest*           head = nullptr;
    LxFileRequest*           tail = nullptr;
    bool                     stopping = false;
    std::vector<std::thread> threads;
};

// Allocated once and never deleted, so no static destructor at exit can destroy the mutex or queue
// under a pool thread that still uses them.
Pool& ThePool() {
    static Pool* s_pool = new Pool;
    return *s_pool;
}

// The table is loaded once, so one request never mixes two tables. If the first transfer of a
// 10000-byte read yields 4096, the next asks for 5904 bytes at offset + 4096; if that yields 0,
// the read ends with 4096 and no error. A request for 0 bytes succeeds without a transfer.
void Run(LxFileRequest* request) {
    const LxFileMethods* methods = s_methods.load(std::memory_order_acquire);
    uint32_t done = 0, error = OS_ERROR_SUCCESS;
    auto* bytes = static_cast<uint8_t*>(request->buffer);
    while (done < request->bytes) {
        uint32_t n = 0;
        if (request->kind == LX_FILE_REQUEST_READ)
            error = methods->read(request->fd, request->offset + done, bytes + done,
                                  request->bytes - done, &n);
        else
            error = methods->write(request->fd, request->offset + done, bytes + done,
                                   request->bytes - done, &n);
        if (error)
            break;
        if (!n) {
            // A read ends at the end of the file; a write that takes nothing is stuck.
            if (request->kind == LX_FILE_REQUEST_WRITE)
                error = OS_ERROR_DISK_FULL;
            break;
        }
        done += n;
    }
    // Nothing here touches request after this call, so the done procedure may free or resubmit it.
    request->done(request, done, error);
}

void PoolThread() {
    Pool& pool = ThePool();
    std::unique_lock<std::mutex> held(pool.lock);
    for (;;) {
        pool.wake.wait(held, [&] { return pool.head || pool.stopping; });
        // stopping counts just when the queue is empty, which is why queued requests still run
        // after a stop.
        if (!pool.head)
            return;
        LxFileRequest* request = pool.head;
        pool.head = request->next;
        if (!pool.head)
            pool.tail = nullptr;
        // Run must go without the lock: other threads could take no work meanwhile, and a done
        // procedure that submits again would deadlock.
        held.unlock();
        Run(request);
        held.lock();
    }
}

}  // namespace

void LxFileUnshare(int fd) {
    flock(fd, LOCK_UN);
}

const LxFileMethods* LxFileGetMethods() {
    return s_methods.load(std::memory_order_acquire);
}

const LxFileMethods* LxFileRealMethods() {
    return &s_realMethods;
}

const LxFileMethods* LxFileSetMethods(const LxFileMethods* methods) {
    return s_methods.exchange(methods ? methods : &s_realMethods, std::memory_order_acq_rel);
}

bool LxFileIsResourceError(uint32_t error) {
    return error >= OS_ERROR_NO_SYSTEM_RESOURCES && error <= OS_ERROR_COMMITMENT_LIMIT;
}

void LxFileRun(LxFileRequest* request) {
    Run(request);
}

bool LxFileRunCached(LxFileRequest* request) {
    // Only through the real table: a table in front of it (faults, crash
    // cuts) must see every read, so its requests always take the pool.
    if (request->kind != LX_FILE_REQUEST_READ ||
        s_methods.load(std::memory_order_acquire) != &s_realMethods)
        return false;
    auto*    bytes = static_cast<uint8_t*>(request->buffer);
    uint32_t done  = 0;
    while (done < request->bytes) {
        iovec   part = {bytes + done, request->bytes - done};
        ssize_t n    = preadv2(request->fd, &part, 1, off_t(request->offset + done), RWF_NOWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        // Earlier passes may have filled part of the buffer. The done procedure has not run, so
        // the pool can repeat the whole read from the start and overwrite those bytes.
        if (n < 0)
            return false;  // not cached (EAGAIN), or an error the pool reports
        if (n == 0)
            break;
        done += uint32_t(n);
    }
    request->done(request, done, OS_ERROR_SUCCESS);
    return true;
}

void LxFileSubmit(LxFileRequest* request) {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> held(pool.lock);
    // Started under the lock, the new threads can't look at the queue until this request is in it.
    if (pool.threads.empty()) {
        pool.stopping = false;
        for (uint32_t i = 0; i < POOL_THREADS; ++i)
            pool.threads.emplace_back(PoolThread);
    }
    request->next = nullptr;
    if (pool.tail)
        pool.tail->next = request;
    else
        pool.head = request;
    pool.tail = request;
    pool.wake.notify_one();
}

void LxFilePoolStop() {
    Pool& pool = ThePool();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> held(pool.lock);
        pool.stopping = true;
        threads.swap(pool.threads);
        pool.wake.notify_all();
    }
    // Joined without the lock, which the threads need to wake and leave. A done procedure on a
    // pool thread must not call this, as the thread would join itself.
    for (std::thread& thread : threads)
        thread.join();
}
