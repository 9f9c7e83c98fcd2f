#include "Net/FileCli/FcApi.h"

#include <algorithm>
#include <list>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Net/FileCli/FcArchive.h"
#include "Net/FileCli/FcDep.h"
#include "Net/FileCli/FcState.h"

namespace {

constexpr uint32_t REQ_ARRIVED = 0x80000000;
constexpr uint32_t REQ_WHOLE   = 0x40000000;

constexpr uint32_t TASK_NO_DEPENDS = 1;
constexpr uint32_t TASK_ALL_FILES  = 4;

constexpr uint32_t STATE_CURRENT      = 1;
constexpr uint32_t STATE_WAS_CURRENT  = 2;
constexpr uint32_t STATE_REQUESTED    = 4;
constexpr uint32_t STATE_DEP_STARTED  = 8;
constexpr uint32_t STATE_DEP_LOADED   = 16;

struct Request {
    uint32_t fileId;  // 0: the cancel marker
    uint32_t baseId;
    uint32_t haveId;
    uint32_t flags;
    uint32_t refs;
    bool     pending;
};

struct Task {
    uint32_t              priority;
    uint32_t              number;
    uint32_t              cursor;
    uint32_t              flags;
    bool                  unexpanded;  // base ids (or the whole table) still to expand
    std::vector<uint32_t> baseIds;
    std::vector<Request*> requests;
};

struct State {
    Lock                                   lock;
    std::list<Task*>                       tasks;
    std::unordered_map<uint32_t, Request*> requests;
    std::list<Request*>                    pending;
    uint32_t                               outstanding;
    uint32_t                               programFileId;
    uint32_t                               dependFileId;
    uint32_t                               flags;
    uint32_t                               lastTask;
    ExeTimerProc*                          depTimer;
    std::unordered_set<uint32_t>           arrived;  // file ids delivered since the start
    uint32_t                               indexTotal, downloadIndex, skippedIndex, bloatIndex;
};

State& S() {
    return FcModuleState<State>();
}

Request* NewRequest(uint32_t fileId, uint32_t baseId) {
    State&   s   = S();
    Request* req = new Request{fileId, baseId, 0, 0, 0, false};
    if (fileId) {
        s.requests.emplace(fileId, req);
        ++s.indexTotal;
    }
    return req;
}

void Release(Request* req) {
    State& s = S();
    ASSERT(req->refs);
    if (--req->refs)
        return;
    ASSERTMSG(!req->pending, "!reqLink.IsLinked()");
    if (req->fileId) {
        ++s.bloatIndex;
        if (!(req->flags & REQ_ARRIVED)) {
            ++s.downloadIndex;
            ++s.skippedIndex;
        }
        s.requests.erase(req->fileId);
    }
    delete req;
}

void SetOutstanding(uint32_t count) {
    State& s = S();
    bool   was = s.outstanding != 0;
    s.outstanding = count;
    FcSrvSetOutstandingCount(count);
    if (was != (count != 0))
        FcSrvSetRequestsOutstanding(count != 0);
}

void Unlink(std::list<Request*>::iterator it) {
    State&   s   = S();
    Request* req = *it;
    s.pending.erase(it);
    req->pending = false;
    if (req->fileId)
        SetOutstanding(s.outstanding - 1);
    Release(req);
}

void UnlinkAll() {
    State& s = S();
    while (!s.pending.empty())
        Unlink(s.pending.begin());
}

void AddRef(Task* task, Request* req) {
    ++req->refs;
    task->requests.push_back(req);
}

uint32_t NextTaskNumber() {
    State& s = S();
    s.lastTask = s.lastTask == 0xFFFFFFFF ? 1 : s.lastTask + 1;
    for (Task* task : s.tasks)
        ASSERTMSG(task->number != s.lastTask, "!TaskFind(sequence)");
    return s.lastTask;
}

Task* NewTask(uint32_t priority, uint32_t flags, bool front) {
    State& s    = S();
    Task*  task = new Task{priority, NextTaskNumber(), 0, flags, false, {}, {}};
    if (front) {
        s.tasks.push_front(task);
    } else {
        auto it = std::find_if(s.tasks.begin(), s.tasks.end(),
                               [&](Task* t) { return t->priority < priority; });
        s.tasks.insert(it, task);
    }
    return task;
}

void FreeTask(std::list<Task*>::iterator it) {
    Task* task = *it;
    S().tasks.erase(it);
    for (Request* req : task->requests)
        Release(req);
    delete task;
}

// An urgent task of one known file, ahead of everything.
uint32_t AddFrontTask(uint32_t fileId, uint32_t baseId) {
    State& s    = S();
    Task*  task = NewTask(FC_PRIORITY_URGENT, TASK_NO_DEPENDS, true);
    auto   it   = s.requests.find(fileId);
    AddRef(task, it != s.requests.end() ? it->second : NewRequest(fileId, baseId));
    return task->number;
}

bool Expand(Task* task) {
    State& s = S();
    if (!task->unexpanded)
        return true;
    if (!(s.flags & STATE_DEP_LOADED))
        return false;
    std::vector<FcFileBase> input, output;
    if (task->flags & TASK_ALL_FILES) {
        FcDepGetAll(&input);
    } else {
        for (uint32_t baseId : task->baseIds)
            input.push_back({0, baseId});
    }
    FcDepResolve(input.data(), uint32_t(input.size()), task->flags & TASK_NO_DEPENDS, &output);
    for (const FcFileBase& fb : output) {
        uint32_t haveId, busy;
        if (FcArchiveQuery(task->priority, fb.fileId, fb.baseId, &haveId, &busy))
            continue;
        auto     it  = s.requests.find(fb.fileId);
        Request* req = it != s.requests.end() ? it->second : nullptr;
        if (!req) {
            req = NewRequest(fb.fileId, fb.baseId);
            if (busy) {
                req->flags |= REQ_ARRIVED;
                ++s.downloadIndex;
                ++s.skippedIndex;
            }
        }
        AddRef(task, req);
    }
    task->baseIds.clear();
    task->baseIds.shrink_to_fit();
    task->unexpanded = false;
    return true;
}

void IssueRequests() {
    State& s = S();
    if (!(s.flags & STATE_CURRENT))
        return;
    FcRequestEntry entries[FCMSG_MAX_REQUESTS];
    uint32_t       n = 0;
    for (Task* task : s.tasks) {
        if (!Expand(task))
            break;
        for (; task->cursor < task->requests.size(); ++task->cursor) {
            Request* req = task->requests[task->cursor];
            uint32_t haveId, busy;
            if (req->pending ||
                FcArchiveQuery(task->priority, req->fileId, req->baseId, &haveId, &busy) || busy)
                continue;
            if (s.outstanding >= FC_MAX_OUTSTANDING ||
                (!n && FC_MAX_OUTSTANDING - s.outstanding < FCMSG_MAX_REQUESTS))
                break;
            req->haveId  = (req->flags & REQ_WHOLE) ? 0 : haveId;
            req->pending = true;
            ++req->refs;
            s.pending.push_back(req);
            SetOutstanding(s.outstanding + 1);
            entries[n++] = {req->fileId, req->haveId};
            if (n == FCMSG_MAX_REQUESTS) {
                FcSrvSendRequests(n, entries);
                n = 0;
            }
        }
    }
    if (n)
        FcSrvSendRequests(n, entries);
}

// Every request of every task, not only those up to each task's cursor.
constexpr uint32_t COMPLETE_ALL = 0xFFFFFFFF;

// Examines each expanded task's requests up to the larger of its cursor and
// the limit: only requests issued so far can have arrived, so the usual scan
// stays short however long the task is.
void CompleteTasks(uint32_t limit = 0) {
    State& s = S();
    for (auto it = s.tasks.begin(); it != s.tasks.end();) {
        Task* task = *it;
        if (task->unexpanded) {
            ++it;
            continue;
        }
        uint32_t end = std::min<uint32_t>(std::max(task->cursor, limit), uint32_t(task->requests.size()));
        for (uint32_t j = 0; j < end;) {
            Request* req = task->requests[j];
            uint32_t haveId, busy;
            if (!FcArchiveQuery(task->priority, req->fileId, req->baseId, &haveId, &busy) || busy) {
                ++j;
                continue;
            }
            task->requests.erase(task->requests.begin() + j);
            if (j < task->cursor)
                --task->cursor;
            --end;
            Release(req);
        }
        if (task->requests.empty()) {
            auto done = it++;
            FreeTask(done);
        } else {
            ++it;
        }
    }
}

void Work() {
    IssueRequests();
    CompleteTasks();
}

uint32_t LoadDependTable(void*) {
    State& s = S();
    LockScope held(&s.lock);
    std::vector<uint8_t> table;
    uint32_t             haveId, busy;
    if (FcArchiveQuery(FC_PRIORITY_URGENT, s.dependFileId, FC_BASE_ID_DEPEND_TABLE, &haveId, &busy) &&
        FcArchiveRead(s.dependFileId, &table) &&
        FcDepLoad(table.data(), uint32_t(table.size())) == FCDEP_LOADED) {
        s.flags |= STATE_DEP_LOADED;
        FcArchivePrune();
    } else {
        // A stored copy that does not load is fetched again.
        if (!table.empty())
            LogMsg(LOG_ERROR, "FcApi: the stored depend table %#x does not load; fetching it again", s.dependFileId);
        FcArchiveForget(s.dependFileId, FC_BASE_ID_DEPEND_TABLE);
        AddFrontTask(s.dependFileId, FC_BASE_ID_DEPEND_TABLE);
    }
    Work();
    return EXE_TIMER_UNARMED;
}

void StartDependLoad() {
    State& s = S();
    if (!(s.flags & STATE_WAS_CURRENT) || (s.flags & STATE_DEP_STARTED))
        return;
    s.flags |= STATE_DEP_STARTED;
    ExeTimerCreate(&s.depTimer, LoadDependTable, 0, nullptr, nullptr);
}

void OnServerChosen(uint32_t programFileId, uint32_t dependFileId) {
    State& s = S();
    LockScope held(&s.lock);
    if (!programFileId) {
        s.flags &= ~STATE_CURRENT;
        for (Task* task : s.tasks)
            task->cursor = 0;
        UnlinkAll();
        return;
    }
    // The program file is the one the server in use announces: a server
    // that named a file it never serves must not hold the session to it.
    s.programFileId = programFileId;
    if (!(s.flags & STATE_WAS_CURRENT))
        s.dependFileId = dependFileId;
    s.flags |= STATE_CURRENT | STATE_WAS_CURRENT;
    if (s.flags & STATE_REQUESTED)
        StartDependLoad();
    Work();
}

uint32_t OnFileArrived(uint32_t fileId, uint32_t check, uint32_t outputBytes,
                       uint32_t compressedBytes, uint8_t* data) {
    State& s = S();
    LockScope held(&s.lock);
    auto it = s.requests.find(fileId);
    bool pending = it != s.requests.end() && it->second->pending;
    if (!pending) {
        MemFree(data);
        if (!s.arrived.count(fileId))
            return 0;
        LogMsg(LOG_ERROR, "FcApi: file %#x came again; the copy is dropped", fileId);
        return 1;
    }
    s.arrived.insert(fileId);
    Request* req = it->second;
    // Off the pending list before the archive layer has the file: a corrupt
    // copy it reports must find the request free to be sent again.
    ++req->refs;
    if (!(req->flags & REQ_ARRIVED)) {
        req->flags |= REQ_ARRIVED;
        ++s.downloadIndex;
    }
    Unlink(std::find(s.pending.begin(), s.pending.end(), req));
    FcArchiveFileArrived(fileId, req->haveId, check, outputBytes, compressedBytes, data);
    Release(req);
    Work();
    return 1;
}

uint32_t OnCancelReply(uint32_t fileId) {
    State& s = S();
    LockScope held(&s.lock);
    auto marker = std::find_if(s.pending.begin(), s.pending.end(),
                               [](Request* r) { return !r->fileId; });
    // A reply to no cancel of ours would throw away requests still wanted.
    if (marker == s.pending.end())
        return 0;
    auto match  = std::find_if(s.pending.begin(), marker,
                               [&](Request* r) { return r->fileId == fileId; });
    auto from   = match == marker ? s.pending.begin() : std::next(match);
    auto end    = std::next(marker);
    while (from != end) {
        auto next = std::next(from);
        Unlink(from);
        from = next;
    }
    for (Task* task : s.tasks)
        task->cursor = 0;
    return 1;
}

const FcSrvCallbacks kCallbacks = {OnServerChosen, OnFileArrived, OnCancelReply};

Task* FindTask(uint32_t number) {
    for (Task* task : S().tasks) {
        if (task->number == number)
            return task;
    }
    return nullptr;
}

} // namespace

void FcStart(HArchive primary, HArchive staticArchive, uint32_t lookupFlags) {
    State& s = S();
    {
        LockScope held(&s.lock);
        s.indexTotal = s.downloadIndex = s.skippedIndex = s.bloatIndex = 0;
    }
    FcArchivePrepare();
    FcArchiveStart(primary, staticArchive);
    FcSrvSetCallbacks(&kCallbacks);
    FcSrvStart(lookupFlags, nullptr);
}

void FcStop() {
    State& s = S();
    // Without the lock: the connection's last notifications still call in.
    FcSrvStop();
    FcSrvSetCallbacks(nullptr);
    FcModuleDeleteTimer(s, &State::depTimer);
    FcArchiveStop();
    LockScope held(&s.lock);
    UnlinkAll();
    while (!s.tasks.empty())
        FreeTask(s.tasks.begin());
    s.programFileId = s.dependFileId = 0;
    s.flags = 0;
    s.arrived.clear();
    FcDepClear();
}

uint32_t FcRequest(const uint32_t baseIds[], uint32_t count, uint32_t flags) {
    ASSERTMSG(baseIds, "baseIds");
    State& s = S();
    LockScope held(&s.lock);
    s.flags |= STATE_REQUESTED;
    StartDependLoad();
    uint32_t taskFlags = ((flags & FC_REQUEST_NO_DEPENDS) ? TASK_NO_DEPENDS : 0) |
                         ((flags & FC_REQUEST_ALL_FILES) ? TASK_ALL_FILES : 0);
    uint32_t priority = std::min(flags & FC_REQUEST_PRIORITY_MASK, FC_PRIORITY_URGENT);
    Task*    task     = NewTask(priority, taskFlags, false);
    task->baseIds.assign(baseIds, baseIds + count);
    task->unexpanded = count || (taskFlags & TASK_ALL_FILES);
    uint32_t number = task->number;
    Work();
    return number;
}

uint32_t FcRequestProgramFile() {
    State& s = S();
    LockScope held(&s.lock);
    ASSERTMSG(s.programFileId, "s_programFileId");
    s.flags |= STATE_REQUESTED;
    uint32_t number = AddFrontTask(s.programFileId, FC_BASE_ID_PROGRAM);
    Work();
    return number;
}

void FcCancelTask(uint32_t taskNumber) {
    State& s = S();
    LockScope held(&s.lock);
    auto it = std::find_if(s.tasks.begin(), s.tasks.end(),
                           [&](Task* t) { return t->number == taskNumber; });
    if (it != s.tasks.end())
        FreeTask(it);
    if (s.tasks.empty()) {
        Request* marker = NewRequest(0, 0);
        marker->refs    = 1;
        marker->pending = true;
        s.pending.push_back(marker);
        FcSrvSendCancel();
    }
    FcArchiveDemoteAll();
    CompleteTasks(COMPLETE_ALL);
}

uint32_t FcGetState(uint32_t* programFileId) {
    State& s = S();
    LockScope held(&s.lock);
    if (programFileId)
        *programFileId = s.programFileId;
    return s.programFileId ? FILECLI_STATE_COMPLETE : FcSrvGetState();
}

uint32_t FcGetTaskState(uint32_t taskNumber) {
    State& s = S();
    LockScope held(&s.lock);
    bool exists = taskNumber ? FindTask(taskNumber) != nullptr : !s.tasks.empty();
    return exists ? FcSrvGetState() : FILECLI_STATE_COMPLETE;
}

uint32_t FcGetProgress(FcProgress* progress) {
    ASSERTMSG(progress, "progress");
    State& s = S();
    LockScope held(&s.lock);
    FcSrvGetProgress(progress);
    progress->downloadIndex  = s.downloadIndex;
    progress->skippedIndex   = s.skippedIndex;
    progress->bloatIndex     = s.bloatIndex;
    progress->totalFileCount = s.indexTotal;
    bool unresolved = !s.programFileId;
    for (Task* task : s.tasks)
        unresolved |= task->unexpanded;
    progress->unresolved = unresolved;
    if (s.programFileId && s.tasks.empty() && s.requests.empty()) {
        ASSERTMSG(progress->downloadIndex == s.indexTotal, "progress->downloadIndex == s_indexTotal");
        ASSERTMSG(progress->bloatIndex == s.indexTotal, "progress->bloatIndex == s_indexTotal");
        return FILECLI_STATE_COMPLETE;
    }
    return FcSrvGetState();
}

void FcSetMode(uint32_t mode) {
    FcArchiveSetMode(mode & 3, (mode >> 30) & 1);
    FcSrvSetClass(mode >> 31);
}

void FcPump() {
    State& s = S();
    bool finished = FcArchivePump();
    LockScope held(&s.lock);
    IssueRequests();
    if (finished)
        CompleteTasks();
}

uint32_t FcGetClientPort() {
    return FcSrvGetClientPort();
}

void FcArchiveWorkDone() {
    LockScope held(&S().lock);
    Work();
}

void FcFileCorrupt(uint32_t fileId, uint32_t baseId) {
    State& s = S();
    LockScope held(&s.lock);
    auto it = s.requests.find(fileId);
    if (it != s.requests.end()) {
        if (it->second->flags & REQ_WHOLE)
            FcSrvDropCurrent();  // the second bad copy from it
        else
            it->second->flags |= REQ_WHOLE;
    }
    AddFrontTask(fileId, baseId);
    Work();
}

uint32_t FcDepTableStored(uint32_t baseId, uint32_t bytes, const void* data) {
    if (baseId != FC_BASE_ID_DEPEND_TABLE)
        NO_VALID_CASE(baseId);
    State& s = S();
    LockScope held(&s.lock);
    uint32_t result = FcDepLoad(data, bytes);
    if (result == FCDEP_LOADED) {
        s.flags |= STATE_DEP_LOADED;
        FcArchivePrune();
        Work();
    }
    return result;
}
