/*
 * A table of wrappers stands in front of the file layer's own table and decides, under one lock,
 * whether a call is dropped, failed, shortened, held or passed on. Reads and writes go through
 * Transfer, while opens, syncs and truncates go through Whole; closes, stats and time changes are
 * forwarded untouched. The FileFaults methods only edit the shared state that these paths read, so
 * tests may change the faults while other threads do file work. The lock is never kept across a
 * real file operation.
 */
#include "FileFaults.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "Base/Os/Linux/LxFile.h"
#include "Base/Rtl/Assert.h"

namespace {

// One order from Fail or Shorten. Rules stay in the list when spent, with count 0, until Stop or
// the destructor removes them.
struct Rule {
    FileFaultKind kind;
    bool          shorten;
    uint32_t      value;  // the error, or the most bytes moved
    // Calls left to affect: a negative count is never lowered and so has no end, and 0 is skipped.
    int32_t       count;
    uint32_t      minBytes;
};

struct State {
    std::mutex              lock;
    std::condition_variable released;
    std::condition_variable idle;
    // Read outside the lock by the calls that pass through.
    std::atomic<const LxFileMethods*> next{nullptr};
    bool                    active = false;
    // The destructor may clear the lists only when this is back to 0, since a call inside can
    // still add a record.
    uint32_t                inside = 0;  // calls between Enter and Leave
    std::vector<Rule>       rules;
    std::vector<FileCall>   calls;
    bool                    holding = false;
    uint64_t                holdOffset = 0;
    int64_t                 cutAfter = -1;  // CutAfter: the changes that still reach the disk
};

// Never freed: a call that took this table before it was replaced may reach
// it at any time after, and finds it inactive.
State* const s_state = new State;

// The first rule that applies to this call, used up by one.
bool Take(FileFaultKind kind, uint32_t bytes, bool shorten, uint32_t* value) {

    // Rules are tried in the order they were added. After Fail(FAULT_READ, 5, 1) and
    // Fail(FAULT_READ, 7, 1), the first read gets 5, the second 7 and the third passes.
    for (Rule& rule : s_state->rules) {
        if (rule.kind != kind || rule.shorten != shorten || !rule.count || bytes < rule.minBytes)
            continue;
        if (rule.count > 0)
            --rule.count;
        *value = rule.value;
        return true;
    }
    return false;
}

// A change after the crash of CutAfter: dropped, reported done.
bool Cut(FileFaultKind kind) {
    if (s_state->cutAfter < 0 || (kind != FAULT_WRITE && kind != FAULT_SYNC && kind != FAULT_TRUNCATE))
        return false;
    if (s_state->cutAfter == 0)
        return true;
    // With CutAfter(2) the first two changes lower this to 1 and 0 and go on; the third finds 0
    // and is dropped. A change that a Fail rule then stops has still used up one.
    --s_state->cutAfter;
    return false;
}

// The acquire pairs with the constructor's release store, because forwarded calls read the pointer
// without the lock.
const LxFileMethods* Next() {
    return s_state->next.load(std::memory_order_acquire);
}

// The caller must hold the lock.
uint32_t Record(FileFaultKind kind, uint64_t offset, uint32_t bytes, uint32_t error) {
    s_state->calls.push_back(FileCall{kind, offset, bytes, error});
    return error;
}

// A call counts as inside from Enter (true when the faults are installed)
// until Leave; the destructor waits for none to be inside.
bool Enter(std::unique_lock<std::mutex>& held) {
    // The lock stays with the caller on both results, so each path has to unlock it before the
    // file operation or Leave.
    held = std::unique_lock<std::mutex>(s_state->lock);
    if (!s_state->active)
        return false;
    ++s_state->inside;
    return true;
}

void Leave() {
    std::lock_guard<std::mutex> held(s_state->lock);
    // Leave locks the mutex itself, and std::mutex is not recursive: a caller still holding it
    // would deadlock.
    if (!--s_state->inside)
        s_state->idle.notify_all();
}

template <class Op>
uint32_t Transfer(FileFaultKind kind, uint64_t offset, uint32_t bytes, uint32_t* done, Op op) {
    std::unique_lock<std::mutex> held;
    if (!Enter(held)) {
        held.unlock();
        return op(bytes);
    }
    uint32_t error = 0, most = 0;
    // The cut is asked before the rules, so a dropped write succeeds even where a Fail rule
    // matches, and leaves that rule's count alone. The full size is reported as done, or the
    // caller would see a short write.
    if (Cut(kind)) {
        *done = bytes;
        Record(kind, offset, bytes, 0);
        held.unlock();
        Leave();
        return 0;
    }
    if (Take(kind, bytes, false, &error)) {
        *done = 0;
        Record(kind, offset, bytes, error);
        held.unlock();
        Leave();
        return error;
    }
    // The rule is used up even when the transfer is already small enough. A limit of 512 turns
    // 4096 bytes into 512 and leaves 100 as they are.
    if (Take(kind, bytes, true, &most) && most < bytes)
        bytes = most;
    Record(kind, offset, bytes, 0);
    // Waiting gives the lock up, so Release, the destructor and transfers at other offsets can go
    // on meanwhile.
    s_state->released.wait(held, [&] {
        return !s_state->holding || s_state->holdOffset != offset;
    });
    held.unlock();
    uint32_t result = op(bytes);
    Leave();
    return result;
}

// A call that is failed or recorded, but not cut or held.
template <class Op>
uint32_t Whole(FileFaultKind kind, uint64_t offset, bool record, Op op) {
    std::unique_lock<std::mutex> held;
    if (!Enter(held)) {
        held.unlock();
        return op();
    }
    uint32_t error = 0;
    if (Cut(kind)) {
        if (record)
            Record(kind, offset, 0, 0);
        held.unlock();
        Leave();
        return 0;
    }
    // The size passed is 0, so a Fail rule with minBytes above 0 never matches an open, sync or
    // truncate.
    const bool failed = Take(kind, 0, false, &error);
    if (failed && record)
        Record(kind, offset, 0, error);
    held.unlock();
    if (!failed) {
        error = op();
        if (record) {
            // The lock is taken again because the real result is known only now; the destructor
            // cannot have cleared the list, as this call is still inside.
            held.lock();
            Record(kind, offset, 0, error);
            held.unlock();
        }
    }
    Leave();
    return error;
}

uint32_t FaultOpen(const char path[], uint32_t access, uint32_t share, uint32_t disposition,
                   uint32_t flags, int* fd, uint32_t* sectorSize) {
    return Whole(FAULT_OPEN, 0, false, [&] {
        return Next()->open(path, access, share, disposition, flags, fd, sectorSize);
    });
}

void FaultClose(int fd) {
    Next()->close(fd);
}

uint32_t FaultRead(int fd, uint64_t offset, void* buffer, uint32_t bytes, uint32_t* done) {
    return Transfer(FAULT_READ, offset, bytes, done, [&](uint32_t n) {
        return Next()->read(fd, offset, buffer, n, done);
    });
}

uint32_t FaultWrite(int fd, uint64_t offset, const void* buffer, uint32_t bytes, uint32_t* done) {
    return Transfer(FAULT_WRITE, offset, bytes, done, [&](uint32_t n) {
        return Next()->write(fd, offset, buffer, n, done);
    });
}

uint32_t FaultSync(int fd) {
    return Whole(FAULT_SYNC, 0, true, [&] { return Next()->sync(fd); });
}

uint32_t FaultTruncate(int fd, uint64_t size) {
    return Whole(FAULT_TRUNCATE, size, true, [&] { return Next()->truncate(fd, size); });
}

uint32_t FaultStat(int fd, uint64_t* size, uint64_t* lastWrite) {
    return Next()->stat(fd, size, lastWrite);
}

uint32_t FaultSetTime(int fd, uint64_t lastWrite) {
    return Next()->setTime(fd, lastWrite);
}

const LxFileMethods s_faultMethods = {
    FaultOpen, FaultClose, FaultRead, FaultWrite, FaultSync, FaultTruncate, FaultStat, FaultSetTime,
};

}  // namespace

FileFaults::FileFaults() {
    {
        std::lock_guard<std::mutex> held(s_state->lock);
        ASSERT(!s_state->active);
        // Filled before the table is published: pool threads may use it at once.
        s_state->next.store(LxFileGetMethods(), std::memory_order_release);
        s_state->active  = true;
        s_state->holding = false;
        s_state->rules.clear();
        s_state->calls.clear();
        s_state->cutAfter = -1;
    }
    LxFileSetMethods(&s_faultMethods);
}

FileFaults::~FileFaults() {
    // The order matters. Putting the old table back first sends new calls past the faults,
    // clearing active turns away those that already took this table, and ending the hold wakes
    // waiting transfers, without which the wait for idle would never end.
    LxFileSetMethods(Next());
    std::unique_lock<std::mutex> held(s_state->lock);
    s_state->active  = false;
    s_state->holding = false;
    s_state->released.notify_all();
    s_state->idle.wait(held, [] { return !s_state->inside; });
    s_state->rules.clear();
    s_state->calls.clear();
}

void FileFaults::Fail(FileFaultKind kind, uint32_t error, int32_t count, uint32_t minBytes) {
    std::lock_guard<std::mutex> held(s_state->lock);
    s_state->rules.push_back(Rule{kind, false, error, count, minBytes});
}

void FileFaults::CutAfter(uint32_t passing) {
    std::lock_guard<std::mutex> held(s_state->lock);
    // Passing 0 drops the very next change.
    s_state->cutAfter = passing;
}

void FileFaults::Shorten(FileFaultKind kind, uint32_t maxBytes, int32_t count) {
    std::lock_guard<std::mutex> held(s_state->lock);
    s_state->rules.push_back(Rule{kind, true, maxBytes, count, 0});
}

void FileFaults::Stop(FileFaultKind kind) {
    std::lock_guard<std::mutex> held(s_state->lock);
    // Both failing and shortening rules of the kind go; a cut or a hold stays.
    std::erase_if(s_state->rules, [&](const Rule& rule) { return rule.kind == kind; });
}

void FileFaults::Hold(uint64_t offset) {
    std::lock_guard<std::mutex> held(s_state->lock);
    s_state->holding = true;
    s_state->holdOffset = offset;
}

void FileFaults::Release() {
    std::lock_guard<std::mutex> held(s_state->lock);
    s_state->holding = false;
    s_state->released.notify_all();
}

std::vector<FileCall> FileFaults::Calls() const {
    std::lock_guard<std::mutex> held(s_state->lock);
    // A copy made under the lock, so the caller can walk it while other threads add calls.
    return s_state->calls;
}

std::vector<FileCall> FileFaults::Calls(FileFaultKind kind) const {
    std::vector<FileCall> out;
    for (const FileCall& call : Calls())
        if (call.kind == kind)
            out.push_back(call);
    return out;
}
