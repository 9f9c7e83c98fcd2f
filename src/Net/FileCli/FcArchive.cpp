#include "Net/FileCli/FcArchive.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <unordered_map>

#include "Base/Compress/CmpApi.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Os/ExeTime.h"
#include "Base/Rtl/Assert.h"
#include "Base/Services/ArchiveFormat.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Event/Evt.h"
#include "Net/FileCli/FcApi.h"
#include "Net/FileCli/FcDep.h"
#include "Net/FileCli/FcState.h"

namespace {

enum WorkThread : uint32_t { THREAD_FG = 0, THREAD_BG = 1, THREADS = 2 };

enum Result : uint32_t {
    RESULT_NONE     = 0,  // nothing possible now
    RESULT_FINISHED = 1,
    RESULT_PARTIAL  = 2,
    RESULT_CLIENT   = 3,  // must run on the client context
    RESULT_DECODING = 4,  // its job still runs; the job wakes the timer when done
};

constexpr uint32_t STEP_FINISHED = 3;
constexpr uint32_t MODE_THROTTLED = 1;
constexpr uint32_t SLICE_MS       = 8;

// A standalone download decompressed and checked on an executive worker while
// the background timer stores the records ahead of it. The job owns a copy of
// the compressed bytes and its output, so that its record may store, drop or
// free its data meanwhile: it then abandons the job, which frees itself.
// done and abandoned change under the module lock.
struct DecodeJob {
    uint32_t fileId;
    uint32_t check;
    uint32_t outputBytes;
    uint32_t compressedBytes;
    uint8_t* input;
    uint8_t* output;
    bool     good;
    bool     done;
    bool     abandoned;
};

struct Record {
    uint32_t fileId;  // 0: a priority marker
    uint32_t priority;
    uint32_t baseId;
    uint32_t haveId;
    HFile    haveFile;  // the have id's saved copy, open for reading
    HFile    rawFile;   // the raw download, open for reading
    bool     savedDataOnDisk;
    uint32_t check;
    uint32_t outputBytes;
    uint32_t compressedBytes;  // 0 once decompressed
    void*    incrementalBloat;
    uint8_t* data;
    // The download as it came, when it stands alone (not a delta) and is
    // smaller: stored as it is instead of compressing the output again.
    uint8_t* packed;
    uint32_t packedBytes;
    // Base ids only the old depend table listed: removed once the new one loads.
    std::vector<uint32_t> dropped;
    uint32_t bloatFlags;
    uint32_t thread;
    std::list<Record*>::iterator at;
    bool     listed;
    DecodeJob* job;  // under the lock
};

struct State {
    Lock                                   lock;
    std::unordered_map<uint32_t, Record*>  records;
    std::list<Record*>                     lists[THREADS];
    Record                                 markers[THREADS][FILECLI_NUM_PRIORITY];
    HArchive                               primary;
    HArchive                               statics;
    EvtContext*                            clientContext;
    ExeTimerProc*                          timer;
    std::atomic<bool>                      busy;
    uint32_t                               threshold;
    uint32_t                               throttle;
    const FcBloatProcs*                    bloat;
};

State& S() {
    return FcModuleState<State>();
}

uint32_t Plain(uint32_t id) {
    return id & ~FC_SAVED_ID;
}

bool IsTable(uint32_t baseId) {
    return baseId == FC_BASE_ID_DEPEND_TABLE;
}

void CloseFile(HFile* file) {
    if (*file) {
        HandleClose(HandleRecOf(*file));
        *file = nullptr;
    }
}

HFile OpenRead(HArchive archive, uint32_t id, uint8_t stream) {
    return FileOpenIdInArchive(archive, id, stream, FILE_OPEN_READ, nullptr);
}

void Wake() {
    State& s = S();
    if (s.timer)
        ExeTimerSet(s.timer, 0, true);
}

// ---- Work lists (module lock held) --------------------------------------------

// A record of priority p sits just before the marker of p, so a walk from the
// head meets priority 2 first.
void Place(Record* rec, uint32_t thread, uint32_t priority) {
    State& s = S();
    if (rec->listed)
        s.lists[rec->thread].erase(rec->at);
    rec->listed   = true;
    rec->thread   = thread;
    rec->priority = priority;
    rec->at = s.lists[thread].insert(s.markers[thread][priority].at, rec);
}

void Raise(Record* rec, uint32_t priority) {
    State& s = S();
    if (rec->priority >= priority)
        return;
    FcFileBase              self = {rec->fileId, rec->baseId};
    std::vector<FcFileBase> resolved;
    FcDepResolve(&self, 1, false, &resolved);
    resolved.push_back(self);
    for (const FcFileBase& fb : resolved) {
        auto it = s.records.find(fb.fileId);
        if (it != s.records.end() && it->second->priority < priority)
            Place(it->second, it->second->thread, priority);
    }
}

void FreeJob(DecodeJob* job) {
    MemFree(job->input);
    MemFree(job->output);
    delete job;
}

// Lock held: the record no longer waits for its job.
void AbandonJob(Record* rec) {
    DecodeJob* job = rec->job;
    if (!job)
        return;
    rec->job = nullptr;
    if (job->done)
        FreeJob(job);
    else
        job->abandoned = true;
}

void RunDecodeJob(void* param) {
    auto* job = static_cast<DecodeJob*>(param);
    uint8_t* out = static_cast<uint8_t*>(MEMALLOC(std::max(job->outputBytes, 1u), 0));
    bool good = job->compressedBytes == job->outputBytes
                    ? (std::memcpy(out, job->input, job->outputBytes), true)
                    : CmpDecompress(out, job->outputBytes, job->input, job->compressedBytes, nullptr, 0);
    good = good && FcArchiveCheckValue(job->fileId, out, job->outputBytes) == job->check;
    State& s = S();
    LockScope held(&s.lock);
    job->output = out;
    job->good   = good;
    job->done   = true;
    if (job->abandoned)
        FreeJob(job);
    else
        Wake();
}

// Lock held, at arrival: a standalone download (no old copy to match into, not
// the depend table, which is parsed as it is checked) starts its job.
void StartJob(Record* rec) {
    if (rec->haveId || IsTable(rec->baseId) || !rec->compressedBytes || rec->job)
        return;
    auto* job = new DecodeJob{rec->fileId, rec->check, rec->outputBytes, rec->compressedBytes,
                              static_cast<uint8_t*>(MEMALLOC(rec->compressedBytes, 0)), nullptr,
                              false, false, false};
    std::memcpy(job->input, rec->data, rec->compressedBytes);
    rec->job = job;
    IoPost(RunDecodeJob, job);
}

void FreeRecord(Record* rec) {
    State& s = S();
    AbandonJob(rec);
    s.lists[rec->thread].erase(rec->at);
    s.records.erase(rec->fileId);
    CloseFile(&rec->haveFile);
    CloseFile(&rec->rawFile);
    MemFree(rec->data);
    MemFree(rec->packed);
    delete rec;
}

// ---- The archive's link groups ------------------------------------------------

void GroupIds(HArchive archive, uint32_t id, TArray<uint32_t>* ids) {
    ExeFileArchiveGetIds(FileGetExeFile(archive), id, ids);
}

void MakeSaved(HArchive archive, uint32_t id) {
    ExeFileArchiveLink(FileGetExeFile(archive), id | FC_SAVED_ID, id);
    FileArchiveDelete(archive, id);
}

bool Holds(HArchive archive, uint32_t fileId, uint32_t baseId) {
    uint32_t lowest, highest;
    return archive && FileGetIdRange(archive, fileId, &lowest, &highest) && lowest == baseId &&
           highest == fileId && FileIdExists(archive, fileId, 0);
}

// Brings the base id's group into the form a delta needs: nothing outside
// base id..file id, every older version a saved copy, no saved id without
// data. Returns the saved older version to download against (0: none).
uint32_t TidyGroup(HArchive archive, uint32_t fileId, uint32_t baseId) {
    TArray<uint32_t> ids;
    for (bool changed = true; changed;) {
        changed = false;
        GroupIds(archive, baseId, &ids);
        if (!ids.Count())
            GroupIds(archive, baseId | FC_SAVED_ID, &ids);
        for (uint32_t i = 0; i < ids.Count() && !changed; ++i) {
            uint32_t id = ids[i];
            if (Plain(id) < baseId || Plain(id) > fileId || ((id & FC_SAVED_ID) && !FileIdExists(archive, id, 0))) {
                FileArchiveDelete(archive, id);
                changed = true;
            } else if (!(id & FC_SAVED_ID) && id != fileId) {
                MakeSaved(archive, id);
                changed = true;
            }
        }
    }
    uint32_t have = 0;
    for (uint32_t i = 0; i < ids.Count(); ++i) {
        if (ids[i] & FC_SAVED_ID)
            have = std::max(have, Plain(ids[i]));
    }
    return have;
}

// Every trace of the base ids a new depend table no longer lists.
void RemoveBaseIds(HArchive archive, const std::vector<uint32_t>& baseIds) {
    TArray<uint32_t> ids;
    for (uint32_t baseId : baseIds) {
        for (uint32_t key : {baseId, baseId | FC_SAVED_ID}) {
            GroupIds(archive, key, &ids);
            for (uint32_t i = 0; i < ids.Count(); ++i) {
                FileArchiveDelete(archive, ids[i]);
                FileArchiveDelete(archive, ids[i] | FC_SAVED_ID);
            }
        }
    }
}

// ---- Processing one record (outside the module lock) --------------------------
// Fields a query reads (data, savedDataOnDisk, haveId) change under the lock.

void WriteRaw(const Record* rec) {
    std::vector<uint8_t> raw;
    FcArchiveRawBuild({rec->check, rec->outputBytes, rec->compressedBytes}, rec->data, &raw);
    ExeFileArchive* archive = FileGetExeFile(S().primary);
    ExeFileStream* opened = nullptr;
    ExeFileWriteInArchive(archive, rec->fileId, FC_RAW_STREAM, raw.data(), uint32_t(raw.size()),
                          EXE_FILE_WRITE_RAW, &opened);
    ExeFileCloseInArchive(&opened);
}

// Module lock held: the download goes to stream 0xFF and leaves memory.
void StoreRawLocked(Record* rec) {
    AbandonJob(rec);
    if (rec->data && !rec->savedDataOnDisk) {
        WriteRaw(rec);
        rec->savedDataOnDisk = true;
    }
    MemFree(rec->data);
    rec->data = nullptr;
    CloseFile(&rec->haveFile);
}

void StoreRaw(Record* rec) {
    LockScope held(&S().lock);
    StoreRawLocked(rec);
}

// Back to waiting; the file client fetches the file whole.
void Corrupt(Record* rec, const char why[]) {
    LogMsg(LOG_ERROR, "FcArchive: file %#x:%#x is corrupt (%s)", rec->fileId, rec->baseId, why);
    CloseFile(&rec->haveFile);
    CloseFile(&rec->rawFile);
    uint8_t* data;
    bool     onDisk;
    {
        LockScope held(&S().lock);
        AbandonJob(rec);
        data   = rec->data;
        onDisk = rec->savedDataOnDisk;
        rec->data            = nullptr;
        rec->savedDataOnDisk = false;
        rec->haveId          = 0;
    }
    MemFree(data);
    MemFree(rec->packed);
    rec->packed      = nullptr;
    rec->packedBytes = 0;
    if (onDisk && rec->fileId != rec->baseId)
        FileArchiveDelete(S().primary, rec->fileId);
    FcFileCorrupt(rec->fileId, rec->baseId);
}

// RESULT_FINISHED when the raw download is in memory now.
uint32_t LoadRaw(Record* rec) {
    State& s = S();
    if (!rec->rawFile)
        rec->rawFile = OpenRead(s.primary, rec->fileId, FC_RAW_STREAM);
    if (!rec->rawFile) {
        LockScope held(&s.lock);
        rec->savedDataOnDisk = false;
        return RESULT_NONE;
    }
    if (!FileIsReady(rec->rawFile))
        return RESULT_PARTIAL;
    uint32_t     bytes = 0, dataBytes = 0;
    const void*  stream = FileLock(rec->rawFile, &bytes);
    FcRawTrailer t;
    uint8_t*     data = nullptr;
    if (stream && FcArchiveRawParse(stream, bytes, &t, &dataBytes)) {
        data = static_cast<uint8_t*>(MEMALLOC(dataBytes, 0));
        std::memcpy(data, stream, dataBytes);
    }
    FileUnlock(rec->rawFile, stream);
    CloseFile(&rec->rawFile);
    if (!data) {
        Corrupt(rec, "raw download");
        return RESULT_NONE;
    }
    LockScope held(&s.lock);
    rec->data            = data;
    rec->check           = t.check;
    rec->outputBytes     = t.outputBytes;
    rec->compressedBytes = t.compressedBytes;
    return RESULT_FINISHED;
}

// The output checked against the check value; a new depend table must parse
// before the base ids the old one alone lists leave the archive.
// job: the record's finished job, whose output is taken over.
bool Decompress(Record* rec, DecodeJob* job) {
    State&      s   = S();
    const void* old = nullptr;
    uint32_t    oldBytes = 0;
    if (rec->haveFile)
        old = FileLock(rec->haveFile, &oldBytes);
    uint32_t packedBytes = rec->compressedBytes != rec->outputBytes ? rec->compressedBytes : 0;
    uint8_t* out;
    bool     good;
    if (job) {
        out         = job->output;
        good        = job->good;
        job->output = nullptr;
        FreeJob(job);
    } else {
        out  = static_cast<uint8_t*>(MEMALLOC(std::max(rec->outputBytes, 1u), 0));
        good = rec->compressedBytes == rec->outputBytes
                   ? (std::memcpy(out, rec->data, rec->outputBytes), true)
                   : CmpDecompress(out, rec->outputBytes, rec->data, rec->compressedBytes, old, oldBytes);
        good = good && FcArchiveCheckValue(rec->fileId, out, rec->outputBytes) == rec->check;
    }
    std::vector<FcFileBase> pairs;
    if (good && IsTable(rec->baseId)) {
        good = FcDepParsePairs(out, rec->outputBytes, &pairs) == FCDEP_LOADED;
        if (good && oldBytes)
            FcArchiveTableDropped(old, oldBytes, out, rec->outputBytes, &rec->dropped);
    }
    if (rec->haveFile)
        FileUnlock(rec->haveFile, old);
    CloseFile(&rec->haveFile);
    if (!good) {
        MemFree(out);
        Corrupt(rec, IsTable(rec->baseId) ? "depend table" : "check value");
        return false;
    }
    uint8_t* data;
    {
        LockScope held(&s.lock);
        data                 = rec->data;
        rec->data            = out;
        rec->compressedBytes = 0;
        rec->haveId          = 0;
    }
    if (!oldBytes && packedBytes && packedBytes + ARCHIVE_TRAILER_COMPRESSED_BYTES <= rec->outputBytes) {
        rec->packed      = data;
        rec->packedBytes = packedBytes;
        return true;
    }
    MemFree(data);
    return true;
}

// The archive's compressed form is the download's own container followed by
// the trailer that names the output size.
void WriteStream0Packed(HArchive archive, const Record* rec) {
    std::vector<uint8_t> stored(rec->packed, rec->packed + rec->packedBytes);
    stored.resize(rec->packedBytes + ARCHIVE_TRAILER_COMPRESSED_BYTES);
    ArchiveTrailerWriteCompressed(rec->outputBytes, stored.data() + rec->packedBytes);
    ExeFileStream* opened = nullptr;
    ExeFileWriteRawInArchive(FileGetExeFile(archive), rec->fileId, 0, stored.data(),
                             uint32_t(stored.size()), ARCHIVE_TRAILER_COMPRESSED_BYTES, &opened);
    ExeFileCloseInArchive(&opened);
}

void WriteStream0(HArchive archive, uint32_t fileId, const void* data, uint32_t bytes) {
    HFile file = FileOpenIdInArchive(archive, fileId, 0, FILE_OPEN_WRITE, nullptr);
    ASSERTMSG(file, "file");
    FileWrite(file, data, bytes);
    CloseFile(&file);
}

uint32_t Bloat(Record* rec, uint32_t mode, bool drain) {
    State& s = S();
    if (!rec->incrementalBloat) {
        CloseFile(&rec->haveFile);
        {
            LockScope held(&s.lock);
            rec->haveId          = 0;
            rec->savedDataOnDisk = false;
        }
        FileArchiveDelete(s.primary, rec->fileId);
    }
    std::vector<uint8_t> out;
    uint32_t             failed = 0;
    if (s.bloat) {
        void** state = rec->incrementalBloat || mode == MODE_THROTTLED ? &rec->incrementalBloat : nullptr;
        do {
            s.bloat->bloat(rec->fileId, rec->outputBytes, rec->data, &failed, &out, state);
        } while (drain && rec->incrementalBloat);
        if (rec->incrementalBloat)
            return RESULT_PARTIAL;
    }
    if (failed) {
        Corrupt(rec, "bloat");
        return RESULT_NONE;
    }
    if (IsTable(rec->baseId))
        ASSERTMSG(out.empty(), "!newData.Bytes()");
    if (out.empty() && rec->packed)
        WriteStream0Packed(s.primary, rec);
    else if (out.empty())
        WriteStream0(s.primary, rec->fileId, rec->data, rec->outputBytes);
    else
        WriteStream0(s.primary, rec->fileId, out.data(), uint32_t(out.size()));
    TArray<uint32_t> saved;
    GroupIds(s.primary, rec->baseId | FC_SAVED_ID, &saved);
    for (uint32_t i = 0; i < saved.Count(); ++i) {
        if (saved[i] > rec->fileId)
            FileArchiveDelete(s.primary, saved[i]);
    }
    if (rec->baseId != rec->fileId) {
        bool result = ExeFileArchiveLink(FileGetExeFile(s.primary), rec->baseId, rec->fileId);
        ASSERTMSG(result, "result");
    }
    // Checked when it was decompressed; a refusal now would be the loader's
    // own stricter rule, and the stored copy must not be loaded next time.
    if (IsTable(rec->baseId) && FcDepTableStored(rec->baseId, rec->outputBytes, rec->data) != FCDEP_LOADED) {
        FileArchiveDelete(s.primary, rec->baseId);
        FileArchiveDelete(s.primary, rec->fileId);
        Corrupt(rec, "depend table");
        return RESULT_NONE;
    }
    RemoveBaseIds(s.primary, rec->dropped);
    return RESULT_FINISHED;
}

uint32_t Process(Record* rec, uint32_t mode, bool drain) {
    State& s = S();
    if (drain && !rec->incrementalBloat) {
        StoreRaw(rec);
        return RESULT_FINISHED;
    }
    if (rec->savedDataOnDisk && !rec->data) {
        uint32_t loaded = LoadRaw(rec);
        if (loaded != RESULT_FINISHED)
            return loaded;
    }
    if (rec->data && rec->compressedBytes) {
        if (rec->haveId && !rec->haveFile) {
            rec->haveFile = OpenRead(s.primary, rec->haveId | FC_SAVED_ID, 0);
            if (!rec->haveFile) {
                LockScope held(&s.lock);
                rec->haveId = 0;
            }
        }
        if (rec->haveFile && !FileIsReady(rec->haveFile))
            return RESULT_PARTIAL;
        DecodeJob* job;
        {
            // A running job is waited for here, in order; it wakes the timer when done.
            LockScope held(&s.lock);
            job = rec->job;
            if (job && !job->done)
                return RESULT_DECODING;
            rec->job = nullptr;
        }
        if (!Decompress(rec, job))
            return RESULT_NONE;
    }
    if (rec->bloatFlags & FC_BLOAT_UNCLASSIFIED)
        rec->bloatFlags = s.bloat ? s.bloat->classify(rec->outputBytes, rec->data) : 0;
    if (rec->bloatFlags & FC_BLOAT_CLIENT) {
        // Without a client context it waits raw on the client's list, where
        // the stop finds it; finished, the next query would load it again.
        if (!s.clientContext) {
            StoreRaw(rec);
            return RESULT_CLIENT;
        }
        if (EvtFindCurrentContext() != s.clientContext)
            return RESULT_CLIENT;
    }
    if (mode == MODE_THROTTLED && (rec->bloatFlags & FC_BLOAT_HELD))
        return RESULT_NONE;
    return Bloat(rec, mode, drain);
}

bool HasWork(const Record* rec) {
    return rec->data || rec->savedDataOnDisk || rec->incrementalBloat;
}

bool HeldBack(const Record* rec) {
    return !(rec->bloatFlags & FC_BLOAT_UNCLASSIFIED) && (rec->bloatFlags & FC_BLOAT_HELD);
}

// One step of a thread's list: STEP_FINISHED when a record was finished, 2 on
// partial progress, RESULT_DECODING when the next record waits for its job,
// else 0. With drain every record is processed to the end
// and freed.
uint32_t WorkStep(uint32_t thread, bool drain) {
    State& s = S();
    LockScope held(&s.lock);
    uint32_t mode = s.throttle && !drain ? MODE_THROTTLED : 0;
    for (auto it = s.lists[thread].begin(); it != s.lists[thread].end();) {
        Record* rec = *it;
        if (!rec->fileId) {
            ++it;
            continue;
        }
        if (!drain && (rec->priority < s.threshold || (s.throttle && HeldBack(rec))))
            break;
        uint32_t result = RESULT_NONE;
        if (HasWork(rec)) {
            LockLeave(&s.lock);
            result = Process(rec, mode, drain);
            LockEnter(&s.lock);
        }
        // Queries may have moved records while the lock was left.
        it = std::next(rec->at);
        switch (result) {
            case RESULT_FINISHED:
                FreeRecord(rec);
                if (!drain)
                    return STEP_FINISHED;
                break;
            case RESULT_PARTIAL:
            case RESULT_DECODING:
                if (!drain)
                    return result;
                it = rec->at;
                break;
            case RESULT_CLIENT:
                ASSERTMSG(thread == THREAD_BG, "thread == THREAD_BG");
                Place(rec, THREAD_FG, rec->priority);
                break;
            default:
                if (drain)
                    FreeRecord(rec);
                break;
        }
    }
    return 0;
}

bool TakeBusy() {
    bool expected = false;
    return S().busy.compare_exchange_strong(expected, true);
}

void WaitBusy() {
    while (!TakeBusy())
        IoSleep(1);
}

void Drain(uint32_t thread) {
    WaitBusy();
    WorkStep(thread, true);
    S().busy = false;
}

uint32_t OnTimer(void*) {
    State& s = S();
    if (!TakeBusy())
        return 1;
    // Finished files are handed on in slices: each hand-off makes the file
    // client walk all its tasks.
    uint32_t start = ExeTimeGetMs(), step, finished = 0;
    do {
        step = WorkStep(THREAD_BG, false);
        finished += step == STEP_FINISHED;
    } while (step == STEP_FINISHED && ExeTimeGetMs() - start < SLICE_MS);
    s.busy = false;
    if (finished || (step && step != RESULT_DECODING))
        FcArchiveWorkDone();
    if (!step || step == RESULT_DECODING)
        return EXE_TIMER_UNARMED;
    LockScope held(&s.lock);
    return s.throttle || step == RESULT_PARTIAL ? 1 : 0;
}

void OnQuit(const EvtMsg&, const void*) {
    State& s = S();
    if (!s.clientContext || EvtFindCurrentContext() != s.clientContext)
        return;
    Drain(THREAD_FG);
    LockScope held(&s.lock);
    s.clientContext = nullptr;
}

} // namespace

void FcArchiveSetBloat(const FcBloatProcs* procs) {
    S().bloat = procs;
}

void FcArchivePrepare() {
    State&      s       = S();
    EvtContext* current = EvtFindCurrentContext();
    if (!current || s.clientContext == current)
        return;
    {
        LockScope held(&s.lock);
        s.clientContext = current;
    }
    EvtHandlerRegister(EVENT_QUIT, OnQuit, 0);
}

void FcArchiveStart(HArchive primary, HArchive staticArchive) {
    State& s = S();
    LockScope held(&s.lock);
    s.primary = primary;
    s.statics = staticArchive;
    for (uint32_t t = 0; t < THREADS; ++t) {
        s.lists[t].clear();
        for (uint32_t p = FILECLI_NUM_PRIORITY; p-- > 0;) {
            s.markers[t][p] = Record{};
            s.markers[t][p].at = s.lists[t].insert(s.lists[t].end(), &s.markers[t][p]);
        }
    }
    ExeTimerCreate(&s.timer, OnTimer, 0, nullptr, nullptr);
}

void FcArchiveStop() {
    State& s = S();
    // The client context stops the file client only after its quit.
    if (s.clientContext && EvtFindCurrentContext() == s.clientContext)
        OnQuit(EvtMsg{}, nullptr);
    ASSERTMSG(!s.clientContext, "!s_clientContext");
    FcModuleDeleteTimer(s, &State::timer);
    Drain(THREAD_BG);
    Drain(THREAD_FG);
    LockScope held(&s.lock);
    ASSERTMSG(s.records.empty(), "!s_records.Count()");
    s.primary = s.statics = nullptr;
}

void FcArchiveSetMode(uint32_t threshold, uint32_t throttle) {
    State& s = S();
    LockScope held(&s.lock);
    s.threshold = threshold;
    s.throttle  = throttle;
    Wake();
}

uint32_t FcArchiveQuery(uint32_t priority, uint32_t fileId, uint32_t baseId, uint32_t* haveId,
                        uint32_t* busy) {
    ASSERTMSG(priority < FILECLI_NUM_PRIORITY, "priority < FILECLI_NUM_PRIORITY");
    ASSERTMSG(int32_t(fileId) > 0, "(int) fileId > 0");
    ASSERTMSG(int32_t(baseId) > 0, "(int) baseId > 0");
    State& s = S();
    LockScope held(&s.lock);
    *haveId = 0;
    *busy   = 0;
    auto it = s.records.find(fileId);
    if (it != s.records.end()) {
        Record* rec = it->second;
        Raise(rec, priority);
        *haveId = rec->haveId;
        *busy   = rec->data || rec->savedDataOnDisk;
        return 0;
    }
    if (Holds(s.primary, fileId, baseId) || Holds(s.statics, fileId, baseId))
        return 1;
    if (s.primary) {
        *haveId = TidyGroup(s.primary, fileId, baseId);
        if (Holds(s.primary, fileId, baseId)) {
            *haveId = 0;
            return 1;
        }
    }
    Record* rec = new Record{};
    rec->fileId     = fileId;
    rec->baseId     = baseId;
    rec->haveId     = *haveId;
    rec->bloatFlags = FC_BLOAT_UNCLASSIFIED;
    rec->thread     = THREAD_BG;
    s.records.emplace(fileId, rec);
    Place(rec, THREAD_BG, priority);
    if (s.primary && FileIdExists(s.primary, fileId, FC_RAW_STREAM)) {
        rec->savedDataOnDisk = true;
        *busy = 1;
        if (priority >= s.threshold)
            Wake();
    }
    return 0;
}

void FcArchiveFileArrived(uint32_t fileId, uint32_t haveId, uint32_t check, uint32_t outputBytes,
                          uint32_t compressedBytes, uint8_t* data) {
    State& s = S();
    LockScope held(&s.lock);
    if (!s.primary) {
        MemFree(data);
        return;
    }
    auto it = s.records.find(fileId);
    ASSERTMSG(it != s.records.end(), "rec");
    Record* rec = it->second;
    ASSERT(!rec->data && !rec->savedDataOnDisk && !rec->rawFile && !rec->incrementalBloat && rec->listed);
    if (haveId != rec->haveId) {
        CloseFile(&rec->haveFile);
        rec->haveId = haveId;
    }
    if (rec->haveId && !rec->haveFile)
        rec->haveFile = OpenRead(s.primary, rec->haveId | FC_SAVED_ID, 0);
    rec->check           = check;
    rec->outputBytes     = outputBytes;
    rec->compressedBytes = compressedBytes;
    rec->data            = data;
    if (rec->priority < s.threshold) {
        StoreRawLocked(rec);
    } else {
        StartJob(rec);
        Wake();
    }
}

void FcArchiveDemoteAll() {
    State& s = S();
    LockScope held(&s.lock);
    for (auto& [fileId, rec] : s.records)
        Place(rec, rec->thread, 0);
}

uint32_t FcArchivePump() {
    State&      s = S();
    EvtContext* client;
    {
        LockScope held(&s.lock);
        client = s.primary ? s.clientContext : nullptr;
    }
    if (!client)
        return 0;
    ASSERTMSG(client == EvtFindCurrentContext(), "s_clientContext == EventContextGetActive()");
    if (!TakeBusy())
        return 0;
    uint32_t step = WorkStep(THREAD_FG, false);
    s.busy = false;
    return step == STEP_FINISHED;
}

void FcArchivePrune() {
    State&   s = S();
    HArchive archive;
    {
        LockScope held(&s.lock);
        archive = s.primary;
    }
    if (!archive)
        return;
    FileArchiveSetAutoFlush(archive, false);
    TArray<ExeArchiveListing> files;
    ExeFileArchiveListFiles(FileGetExeFile(archive), &files);
    std::vector<FcFileBase> groups;  // {highest, lowest}
    for (uint32_t i = 0; i < files.Count(); ++i)
        groups.push_back({files[i].highestFileId, files[i].lowestFileId});
    auto byBase = [](const FcFileBase& a, const FcFileBase& b) { return a.baseId < b.baseId; };
    std::sort(groups.begin(), groups.end(), byBase);
    std::vector<FcFileBase> table;
    FcDepGetAll(&table);
    std::sort(table.begin(), table.end(), byBase);
    uint32_t last = 0;
    for (const FcFileBase& g : groups) {
        if (g.baseId == last || (g.baseId & FC_SAVED_ID) || g.baseId < 0x2000)
            continue;
        last    = g.baseId;
        auto at = std::lower_bound(table.begin(), table.end(), g, byBase);
        if (at == table.end() || at->baseId != g.baseId || at->fileId == g.fileId)
            continue;
        if (g.fileId != g.baseId && !(g.fileId & FC_SAVED_ID))
            MakeSaved(archive, g.fileId);
        MakeSaved(archive, g.baseId);
    }
    FileArchiveSetAutoFlush(archive, true);
}

bool FcArchiveRead(uint32_t id, std::vector<uint8_t>* data) {
    State&   s = S();
    HArchive archives[2];
    {
        LockScope held(&s.lock);
        archives[0] = s.primary;
        archives[1] = s.statics;
    }
    for (HArchive archive : archives) {
        if (archive && FcArchiveReadFrom(archive, id, data))
            return true;
    }
    return false;
}

bool FcArchiveReadFrom(HArchive archive, uint32_t id, std::vector<uint8_t>* data) {
    HFile file = OpenRead(archive, id, 0);
    if (!file)
        return false;
    uint32_t    bytes  = 0;
    const void* stream = FileLock(file, &bytes);
    auto*       p      = static_cast<const uint8_t*>(stream);
    if (p)
        data->assign(p, p + bytes);
    FileUnlock(file, stream);
    CloseFile(&file);
    return p != nullptr;
}

void FcArchiveForget(uint32_t fileId, uint32_t baseId) {
    State&   s = S();
    HArchive archive;
    {
        LockScope held(&s.lock);
        archive = s.primary;
    }
    if (archive) {
        FileArchiveDelete(archive, baseId);
        FileArchiveDelete(archive, fileId);
    }
}

void FcArchiveRawBuild(const FcRawTrailer& trailer, const void* data, std::vector<uint8_t>* out) {
    uint32_t bytes  = trailer.compressedBytes ? trailer.compressedBytes : trailer.outputBytes;
    uint32_t padded = (bytes + 3) & ~3u;
    out->assign(padded + FC_RAW_TRAILER_BYTES, 0);
    std::memcpy(out->data(), data, bytes);
    uint8_t* t = out->data() + padded;
    std::memcpy(t, &trailer.check, 4);
    std::memcpy(t + 4, &trailer.outputBytes, 4);
    std::memcpy(t + 8, &trailer.compressedBytes, 4);
}

bool FcArchiveRawParse(const void* stream, uint32_t bytes, FcRawTrailer* trailer,
                       uint32_t* dataBytes) {
    if (bytes <= FC_RAW_TRAILER_BYTES)
        return false;
    const uint8_t* t = static_cast<const uint8_t*>(stream) + bytes - FC_RAW_TRAILER_BYTES;
    std::memcpy(&trailer->check, t, 4);
    std::memcpy(&trailer->outputBytes, t + 4, 4);
    std::memcpy(&trailer->compressedBytes, t + 8, 4);
    uint32_t data = trailer->compressedBytes ? trailer->compressedBytes : trailer->outputBytes;
    bool sound = data && data <= bytes - FC_RAW_TRAILER_BYTES &&
                 trailer->outputBytes <= FC_RAW_MAX_OUTPUT &&
                 trailer->compressedBytes <= trailer->outputBytes;
    if (!sound) {
        LogMsg(LOG_ERROR, "FcArchive: raw download trailer refused (%u of %u, %u stored)",
               trailer->compressedBytes, trailer->outputBytes, bytes);
        return false;
    }
    *dataBytes = data;
    return true;
}

uint32_t FcArchiveTableDropped(const void* oldTable, uint32_t oldBytes, const void* newTable,
                               uint32_t newBytes, std::vector<uint32_t>* dropped) {
    dropped->clear();
    std::vector<FcFileBase> oldPairs, newPairs;
    uint32_t result = FcDepParsePairs(newTable, newBytes, &newPairs);
    if (result == FCDEP_LOADED)
        result = FcDepParsePairs(oldTable, oldBytes, &oldPairs);
    if (result != FCDEP_LOADED) {
        LogMsg(LOG_ERROR, "FcArchive: depend tables not compared (%u); nothing pruned", result);
        return result;
    }
    auto byBase = [](const FcFileBase& a, const FcFileBase& b) { return a.baseId < b.baseId; };
    std::sort(oldPairs.begin(), oldPairs.end(), byBase);
    std::sort(newPairs.begin(), newPairs.end(), byBase);
    auto at = newPairs.begin();
    for (const FcFileBase& fb : oldPairs) {
        at = std::lower_bound(at, newPairs.end(), fb, byBase);
        if (at == newPairs.end() || at->baseId != fb.baseId)
            dropped->push_back(fb.baseId);
    }
    return FCDEP_LOADED;
}

uint32_t FcArchiveCheckValue(uint32_t fileId, const void* data, uint32_t bytes) {
    uint8_t id[4];
    std::memcpy(id, &fileId, 4);
    return CrcCompute(CrcCompute(0, data, bytes), id, 4);
}

