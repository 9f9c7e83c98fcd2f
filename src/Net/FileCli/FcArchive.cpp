#include "Net/FileCli/FcArchive.h"

#include <cstring>
#include <unordered_map>

#include "Base/Compress/CmpApi.h"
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
};

struct State {
    Lock                                                 lock;
    std::unordered_map<uint32_t, std::vector<uint8_t>>   files;
    std::unordered_map<uint32_t, uint32_t>               links;  // base id -> file id
    std::unordered_map<uint32_t, Record>                 records;
    uint32_t                                             finished;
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
bool Unpack(uint32_t fileId, uint32_t haveId, uint32_t check, uint32_t outputBytes,
            uint32_t compressedBytes, const uint8_t* data, std::vector<uint8_t>* out) {
    out->resize(outputBytes);
    if (compressedBytes == outputBytes) {
        std::memcpy(out->data(), data, outputBytes);
    } else {
        auto old = haveId ? S().files.find(haveId) : S().files.end();
        const void* oldData  = old != S().files.end() ? old->second.data() : nullptr;
        uint32_t    oldBytes = old != S().files.end() ? uint32_t(old->second.size()) : 0;
        if (!CmpDecompress(out->data(), outputBytes, data, compressedBytes, oldData, oldBytes))
            return false;
    }
    return FcArchiveCheckValue(fileId, out->data(), outputBytes) == check;
}

} // namespace

uint32_t FcArchiveCheckValue(uint32_t fileId, const void* data, uint32_t bytes) {
    uint8_t id[4];
    std::memcpy(id, &fileId, 4);
    return CrcCompute(CrcCompute(0, data, bytes), id, 4);
}

void FcArchiveStart() {}

void FcArchiveStop() {
    State& s = S();
    LockScope held(&s.lock);
    s.records.clear();
}

void FcArchiveSetMode(uint32_t, uint32_t) {}

uint32_t FcArchiveQuery(uint32_t priority, uint32_t fileId, uint32_t baseId, uint32_t* haveId,
                        uint32_t* busy) {
    ASSERTMSG(priority < FILECLI_NUM_PRIORITY, "priority < FILECLI_NUM_PRIORITY");
    ASSERTMSG(int32_t(fileId) > 0, "(int) fileId > 0");
    ASSERTMSG(int32_t(baseId) > 0, "(int) baseId > 0");
    State& s = S();
    LockScope held(&s.lock);
    *busy = 0;
    if (s.files.count(fileId) && (fileId == baseId || LinkedFile(baseId) == fileId)) {
        *haveId = 0;
        return 1;
    }
    // The version the base id names now is the base of a delta download.
    uint32_t older = LinkedFile(baseId);
    if (older >= fileId || !s.files.count(older))
        older = 0;
    auto it = s.records.find(fileId);
    if (it == s.records.end())
        it = s.records.emplace(fileId, Record{baseId, older}).first;
    *haveId = it->second.haveId;
    return 0;
}

void FcArchiveFileArrived(uint32_t fileId, uint32_t haveId, uint32_t check, uint32_t outputBytes,
                          uint32_t compressedBytes, uint8_t* data) {
    State& s = S();
    std::vector<uint8_t> out;
    uint32_t             baseId;
    bool                 good;
    {
        LockScope held(&s.lock);
        auto it = s.records.find(fileId);
        ASSERTMSG(it != s.records.end(), "rec");
        baseId = it->second.baseId;
        good   = Unpack(fileId, haveId, check, outputBytes, compressedBytes, data, &out);
        MemFree(data);
        if (good && baseId != FC_BASE_ID_DEPEND_TABLE) {
            s.files[fileId] = std::move(out);
            s.links[baseId] = fileId;
            s.records.erase(it);
            ++s.finished;
        }
    }
    if (!good) {
        LogMsg(LOG_ERROR, "FcArchive: file %#x:%#x is corrupt", fileId, baseId);
        FcFileCorrupt(fileId, baseId);
        return;
    }
    if (baseId != FC_BASE_ID_DEPEND_TABLE)
        return;
    // The table is kept only once it loads: a bad one is fetched again.
    if (FcDepTableStored(baseId, uint32_t(out.size()), out.data()) != FCDEP_LOADED) {
        FcFileCorrupt(fileId, baseId);
        return;
    }
    LockScope held(&s.lock);
    s.files[fileId] = std::move(out);
    s.links[baseId] = fileId;
    s.records.erase(fileId);
    ++s.finished;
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
    s.files.clear();
    s.links.clear();
    s.records.clear();
    s.finished = 0;
}
