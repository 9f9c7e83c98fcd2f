#include "Net/FileCli/FcArchive.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "Base/Compress/CmpApi.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Net/FileCli/FcApi.h"
#include "Net/FileCli/FcDep.h"
#include "Net/FileCli/FcState.h"

namespace {

struct Record {
    uint32_t baseId;
    uint32_t haveId;
    uint32_t check;
    uint32_t outputBytes;
    uint32_t compressedBytes;
    uint8_t* data;    // the download, until it is processed
    bool     inWork;  // arrived and not yet kept or found corrupt
};

struct State {
    Lock                                               lock;
    std::unordered_map<uint32_t, std::vector<uint8_t>> files;
    std::unordered_map<uint32_t, uint32_t>             links;  // base id -> file id
    std::unordered_map<uint32_t, Record>               records;
    std::deque<uint32_t>                               arrived;  // file ids in arrival order
    ExeTimerProc*                                      timer;
    uint32_t                                           finished;
};

State& S() {
    return FcModuleState<State>();
}

uint32_t LinkedFile(uint32_t baseId) {
    auto it = S().links.find(baseId);
    return it == S().links.end() ? 0 : it->second;
}

// Decompresses against the older version and checks the result; false when
// the download is unusable.
bool Unpack(uint32_t fileId, const Record& rec, const std::vector<uint8_t>& old,
            std::vector<uint8_t>* out) {
    out->resize(rec.outputBytes);
    if (rec.compressedBytes == rec.outputBytes) {
        std::memcpy(out->data(), rec.data, rec.outputBytes);
    } else if (!CmpDecompress(out->data(), rec.outputBytes, rec.data, rec.compressedBytes,
                              old.empty() ? nullptr : old.data(), uint32_t(old.size()))) {
        return false;
    }
    return FcArchiveCheckValue(fileId, out->data(), rec.outputBytes) == rec.check;
}

// Base ids the depend table no longer lists: their files and saved forms go.
void Forget(const std::vector<uint32_t>& baseIds) {
    State& s = S();
    LockScope held(&s.lock);
    for (uint32_t baseId : baseIds) {
        uint32_t fileId = LinkedFile(baseId);
        s.files.erase(fileId);
        s.files.erase(fileId | FC_SAVED_ID);
        s.files.erase(baseId | FC_SAVED_ID);
        s.links.erase(baseId);
    }
}

void Keep(uint32_t fileId, uint32_t baseId, std::vector<uint8_t>&& data) {
    State& s = S();
    LockScope held(&s.lock);
    s.files[fileId] = std::move(data);
    s.links[baseId] = fileId;
    s.records.erase(fileId);
    ++s.finished;
}

// One arrived file, off the lock: decompressed, checked and kept, or reported
// corrupt (the file client then fetches it whole).
void Process(uint32_t fileId) {
    State&               s = S();
    Record               rec;
    std::vector<uint8_t> old, out;
    {
        LockScope held(&s.lock);
        auto it = s.records.find(fileId);
        rec     = it->second;
        it->second.data = nullptr;
        auto have = rec.haveId ? s.files.find(rec.haveId) : s.files.end();
        if (have != s.files.end())
            old = have->second;
    }
    bool good = Unpack(fileId, rec, old, &out);
    MemFree(rec.data);
    std::vector<uint32_t> dropped;
    if (good && rec.baseId == FC_BASE_ID_DEPEND_TABLE) {
        // The new table must load before the old one's base ids are pruned.
        good = (old.empty() || FcArchiveTableDropped(old.data(), uint32_t(old.size()), out.data(),
                                                     uint32_t(out.size()), &dropped) ==
                                   FCDEP_LOADED) &&
               FcDepTableStored(rec.baseId, uint32_t(out.size()), out.data()) == FCDEP_LOADED;
    }
    if (good) {
        Forget(dropped);
        Keep(fileId, rec.baseId, std::move(out));
        return;
    }
    LogMsg(LOG_ERROR, "FcArchive: file %#x:%#x is corrupt", fileId, rec.baseId);
    {
        LockScope held(&s.lock);
        s.records[fileId].inWork = false;
    }
    FcFileCorrupt(fileId, rec.baseId);
}

// The background work: every file that has arrived, then the file client
// issues what the finished files allow.
uint32_t OnTimer(void*) {
    State& s = S();
    for (;;) {
        uint32_t fileId;
        {
            LockScope held(&s.lock);
            if (s.arrived.empty())
                break;
            fileId = s.arrived.front();
            s.arrived.pop_front();
        }
        Process(fileId);
    }
    FcArchiveWorkDone();
    return EXE_TIMER_UNARMED;
}

} // namespace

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

void FcArchiveSetBloat(const FcBloatProcs*) {}

void FcArchivePrepare() {}

void FcArchiveStart(HArchive, HArchive) {
    State& s = S();
    LockScope held(&s.lock);
    ExeTimerCreate(&s.timer, OnTimer, EXE_TIMER_UNARMED, nullptr, nullptr);
}

void FcArchiveStop() {
    State& s = S();
    FcModuleDeleteTimer(s, &State::timer);
    LockScope held(&s.lock);
    for (auto& [fileId, rec] : s.records)
        MemFree(rec.data);
    s.records.clear();
    s.arrived.clear();
}

void FcArchiveSetMode(uint32_t, uint32_t) {}

uint32_t FcArchiveQuery(uint32_t priority, uint32_t fileId, uint32_t baseId, uint32_t* haveId,
                        uint32_t* busy) {
    ASSERTMSG(priority < FILECLI_NUM_PRIORITY, "priority < FILECLI_NUM_PRIORITY");
    ASSERTMSG(int32_t(fileId) > 0, "(int) fileId > 0");
    ASSERTMSG(int32_t(baseId) > 0, "(int) baseId > 0");
    State& s = S();
    LockScope held(&s.lock);
    auto it = s.records.find(fileId);
    if (it != s.records.end()) {
        *haveId = it->second.haveId;
        *busy   = it->second.inWork;
        return 0;
    }
    *busy = 0;
    if (s.files.count(fileId) && (fileId == baseId || LinkedFile(baseId) == fileId)) {
        *haveId = 0;
        return 1;
    }
    // The version the base id names now is the base of a delta download.
    uint32_t older = LinkedFile(baseId);
    if (older >= fileId || !s.files.count(older))
        older = 0;
    s.records.emplace(fileId, Record{baseId, older, 0, 0, 0, nullptr, false});
    *haveId = older;
    return 0;
}

void FcArchiveFileArrived(uint32_t fileId, uint32_t haveId, uint32_t check, uint32_t outputBytes,
                          uint32_t compressedBytes, uint8_t* data) {
    State& s = S();
    LockScope held(&s.lock);
    auto it = s.records.find(fileId);
    ASSERTMSG(it != s.records.end(), "rec");
    Record& rec = it->second;
    ASSERT(!rec.inWork);
    rec = {rec.baseId, haveId, check, outputBytes, compressedBytes, data, true};
    s.arrived.push_back(fileId);
    if (s.timer)
        ExeTimerSet(s.timer, 0, true);
}

void FcArchiveDemoteAll() {}

uint32_t FcArchivePump() {
    State& s = S();
    LockScope held(&s.lock);
    uint32_t finished = s.finished;
    s.finished        = 0;
    return finished != 0;
}

bool FcArchiveRead(uint32_t id, std::vector<uint8_t>* data) {
    State& s = S();
    LockScope held(&s.lock);
    auto it = s.files.find(id);
    if (it == s.files.end())
        it = s.files.find(LinkedFile(id));
    if (it == s.files.end())
        return false;
    *data = it->second;
    return true;
}

void FcArchiveStore(uint32_t fileId, uint32_t baseId, const void* data, uint32_t bytes) {
    State& s = S();
    LockScope held(&s.lock);
    auto* p         = static_cast<const uint8_t*>(data);
    s.files[fileId] = std::vector<uint8_t>(p, p + bytes);
    s.links[baseId] = fileId;
}

void FcArchiveClear() {
    State& s = S();
    LockScope held(&s.lock);
    for (auto& [fileId, rec] : s.records)
        MemFree(rec.data);
    s.files.clear();
    s.links.clear();
    s.records.clear();
    s.arrived.clear();
    s.finished = 0;
}

void FcArchiveStoreRaw(HArchive archive, uint32_t fileId, const FcRawTrailer& trailer,
                       const void* data) {
    std::vector<uint8_t> raw;
    FcArchiveRawBuild(trailer, data, &raw);
    bool opened = false;
    ExeFileWriteInArchive(FileGetExeFile(archive), fileId, FC_RAW_STREAM, raw.data(),
                          uint32_t(raw.size()), EXE_FILE_WRITE_RAW, &opened);
    ExeFileCloseInArchive(FileGetExeFile(archive), fileId, FC_RAW_STREAM, &opened);
    // Flushed at once: a raw download is kept so that a kill does not lose it.
    FileArchiveSetAutoFlush(archive, true);
}

bool FcArchiveHasRaw(HArchive archive, uint32_t fileId) {
    return FileIdExists(archive, fileId, FC_RAW_STREAM);
}

namespace {

// The raw download decompressed and checked; false when it is unusable.
bool ReadRaw(HArchive archive, uint32_t fileId, std::vector<uint8_t>* out) {
    HFile file = FileOpenIdInArchive(archive, fileId, FC_RAW_STREAM, FILE_OPEN_READ, nullptr);
    if (!file)
        return false;
    uint32_t     bytes  = 0, dataBytes = 0;
    const void*  stream = FileLock(file, &bytes);
    FcRawTrailer t;
    bool good = stream && FcArchiveRawParse(stream, bytes, &t, &dataBytes);
    if (good) {
        out->resize(t.outputBytes);
        good = t.compressedBytes
                   ? CmpDecompress(out->data(), t.outputBytes, stream, t.compressedBytes, nullptr, 0)
                   : (std::memcpy(out->data(), stream, t.outputBytes), true);
        good = good && FcArchiveCheckValue(fileId, out->data(), t.outputBytes) == t.check;
    }
    FileUnlock(file, stream);
    HandleClose(HandleRecOf(file));
    return good;
}

} // namespace

bool FcArchiveFinishRaw(HArchive archive, uint32_t fileId, uint32_t baseId) {
    std::vector<uint8_t> out;
    bool                 good = ReadRaw(archive, fileId, &out);
    // Either way the raw download goes: kept as stream 0, or fetched again.
    FileArchiveDelete(archive, fileId);
    if (!good) {
        LogMsg(LOG_ERROR, "FcArchive: raw download %#x:%#x is corrupt", fileId, baseId);
        return false;
    }
    HFile file = FileOpenIdInArchive(archive, fileId, 0, FILE_OPEN_WRITE, nullptr);
    if (!file)
        return false;
    FileWrite(file, out.data(), uint32_t(out.size()));
    HandleClose(HandleRecOf(file));
    if (baseId != fileId) {
        FileArchiveDelete(archive, baseId);
        bool result = ExeFileArchiveLink(FileGetExeFile(archive), baseId, fileId);
        ASSERTMSG(result, "result");
    }
    return true;
}
