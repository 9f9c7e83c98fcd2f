#include "FileFaults.h"

#include <condition_variable>
#include <mutex>

#include "Base/Os/Linux/LxFile.h"
#include "Base/Rtl/Assert.h"

namespace {

struct Rule {
    FileFaultKind kind;
    bool          shorten;
    uint32_t      value;  // the error, or the most bytes moved
    int32_t       count;
    uint32_t      minBytes;
};

struct State {
    std::mutex              lock;
    std::condition_variable released;
    const LxFileMethods*    next = nullptr;
    std::vector<Rule>       rules;
    std::vector<FileCall>   calls;
    bool                    holding = false;
    uint64_t                holdOffset = 0;
};

State* s_state;

// The first rule that applies to this call, used up by one.
bool Take(FileFaultKind kind, uint32_t bytes, bool shorten, uint32_t* value) {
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

uint32_t Record(FileFaultKind kind, uint64_t offset, uint32_t bytes, uint32_t error) {
    s_state->calls.push_back(FileCall{kind, offset, bytes, error});
    return error;
}

template <class Op>
uint32_t Transfer(FileFaultKind kind, uint64_t offset, uint32_t bytes, uint32_t* done, Op op) {
    std::unique_lock<std::mutex> held(s_state->lock);
    uint32_t error = 0, most = 0;
    if (Take(kind, bytes, false, &error)) {
        *done = 0;
        return Record(kind, offset, bytes, error);
    }
    if (Take(kind, bytes, true, &most) && most < bytes)
        bytes = most;
    Record(kind, offset, bytes, 0);
    s_state->released.wait(held, [&] {
        return !s_state->holding || s_state->holdOffset != offset;
    });
    held.unlock();
    return op(bytes);
}

uint32_t FaultOpen(const char path[], uint32_t access, uint32_t share, uint32_t disposition,
                   uint32_t flags, int* fd, uint32_t* sectorSize) {
    return s_state->next->open(path, access, share, disposition, flags, fd, sectorSize);
}

void FaultClose(int fd) {
    s_state->next->close(fd);
}

uint32_t FaultRead(int fd, uint64_t offset, void* buffer, uint32_t bytes, uint32_t* done) {
    return Transfer(FAULT_READ, offset, bytes, done, [&](uint32_t n) {
        return s_state->next->read(fd, offset, buffer, n, done);
    });
}

uint32_t FaultWrite(int fd, uint64_t offset, const void* buffer, uint32_t bytes, uint32_t* done) {
    return Transfer(FAULT_WRITE, offset, bytes, done, [&](uint32_t n) {
        return s_state->next->write(fd, offset, buffer, n, done);
    });
}

uint32_t Simple(FileFaultKind kind, uint64_t offset, uint32_t real) {
    std::lock_guard<std::mutex> held(s_state->lock);
    return Record(kind, offset, 0, real);
}

uint32_t FaultSync(int fd) {
    {
        std::lock_guard<std::mutex> held(s_state->lock);
        uint32_t error = 0;
        if (Take(FAULT_SYNC, 0, false, &error))
            return Record(FAULT_SYNC, 0, 0, error);
    }
    return Simple(FAULT_SYNC, 0, s_state->next->sync(fd));
}

uint32_t FaultTruncate(int fd, uint64_t size) {
    {
        std::lock_guard<std::mutex> held(s_state->lock);
        uint32_t error = 0;
        if (Take(FAULT_TRUNCATE, 0, false, &error))
            return Record(FAULT_TRUNCATE, size, 0, error);
    }
    return Simple(FAULT_TRUNCATE, size, s_state->next->truncate(fd, size));
}

uint32_t FaultStat(int fd, uint64_t* size, uint64_t* lastWrite) {
    return s_state->next->stat(fd, size, lastWrite);
}

uint32_t FaultSetTime(int fd, uint64_t lastWrite) {
    return s_state->next->setTime(fd, lastWrite);
}

const LxFileMethods s_faultMethods = {
    FaultOpen, FaultClose, FaultRead, FaultWrite, FaultSync, FaultTruncate, FaultStat, FaultSetTime,
};

}  // namespace

FileFaults::FileFaults() {
    ASSERT(!s_state);
    s_state = new State;
    // Filled before the table is published: pool threads may use it at once.
    s_state->next = LxFileGetMethods();
    LxFileSetMethods(&s_faultMethods);
}

FileFaults::~FileFaults() {
    Release();
    LxFileSetMethods(s_state->next);
    delete s_state;
    s_state = nullptr;
}

void FileFaults::Fail(FileFaultKind kind, uint32_t error, int32_t count, uint32_t minBytes) {
    std::lock_guard<std::mutex> held(s_state->lock);
    s_state->rules.push_back(Rule{kind, false, error, count, minBytes});
}

void FileFaults::Shorten(FileFaultKind kind, uint32_t maxBytes, int32_t count) {
    std::lock_guard<std::mutex> held(s_state->lock);
    s_state->rules.push_back(Rule{kind, true, maxBytes, count, 0});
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
    return s_state->calls;
}

std::vector<FileCall> FileFaults::Calls(FileFaultKind kind) const {
    std::vector<FileCall> out;
    for (const FileCall& call : Calls())
        if (call.kind == kind)
            out.push_back(call);
    return out;
}
