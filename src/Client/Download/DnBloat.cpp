#include "Client/Download/DnBloat.h"

#include <atomic>
#include <cstring>

#include "Base/Os/Lock.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Net/FileCli/FcArchive.h"

namespace {

constexpr uint32_t kTagAtex = 0x58455441;  // "ATEX" read little-endian
constexpr uint32_t kTagAttx = 0x58545441;  // "ATTX"

std::atomic<DnBloatProc> s_expansions[DN_BLOAT_TYPES];
std::atomic<uint32_t>    s_reportedMissing;
// Where files stored without their expansion are marked; set while the file
// client runs, read on the archive layer's threads.
std::atomic<HArchive>    s_marking;

// A few locks shared by all file ids: enough that unrelated files seldom wait.
constexpr uint32_t FILE_LOCKS = 64;

struct FileLocks {
    Lock locks[FILE_LOCKS];
    FileLocks() {
        for (Lock& lock : locks)
            LockInit(&lock);
    }
};

Lock* FileLockOf(uint32_t fileId) {
    static FileLocks s_fileLocks;
    return &s_fileLocks.locks[((fileId * 0x9E3779B1u) >> 16) % FILE_LOCKS];
}

bool Incremental(DnBloatType type) {
    return type == DN_BLOAT_TEXTURE || type == DN_BLOAT_MODEL || type == DN_BLOAT_MODEL5;
}

void ReportMissing(DnBloatType type) {
    uint32_t bit = 1u << type;
    if (!(s_reportedMissing.fetch_or(bit) & bit))
        LogMsg(LOG_ERROR, "no expansion for file type %u yet", uint32_t(type));
}

void MarkUnexpanded(uint32_t fileId, DnBloatType type) {
    HArchive archive = s_marking.load();
    if (!archive)
        return;
    uint8_t mark[DN_BLOAT_MARK_BYTES];
    for (int i = 0; i < 4; ++i) {
        mark[i]     = uint8_t(uint32_t(type) >> (8 * i));
        mark[4 + i] = uint8_t(fileId >> (8 * i));
    }
    HFile file = FileOpenIdInArchive(archive, fileId, DN_BLOAT_UNEXPANDED_STREAM, FILE_OPEN_WRITE, nullptr);
    if (!file) {
        LogMsg(LOG_ERROR, "DnBloat: cannot mark file %#x as unexpanded", fileId);
        return;
    }
    FileWrite(file, mark, sizeof(mark));
    HandleClose(HandleRecOf(file));
}

void WriteStream0(HArchive archive, uint32_t fileId, const std::vector<uint8_t>& data) {
    HFile file = FileOpenIdInArchive(archive, fileId, 0, FILE_OPEN_WRITE, nullptr);
    ASSERTMSG(file, "file");
    FileWrite(file, data.data(), uint32_t(data.size()));
    HandleClose(HandleRecOf(file));
}

// The file id a mark was written for; 0 when the mark cannot be read.
uint32_t MarkedFileId(HArchive archive, uint32_t id) {
    HFile file = FileOpenIdInArchive(archive, id, DN_BLOAT_UNEXPANDED_STREAM, FILE_OPEN_READ, nullptr);
    if (!file)
        return 0;
    uint32_t    bytes  = 0, fileId = 0;
    const void* stream = FileLock(file, &bytes);
    if (stream && bytes == DN_BLOAT_MARK_BYTES)
        std::memcpy(&fileId, static_cast<const uint8_t*>(stream) + 4, 4);
    FileUnlock(file, stream);
    HandleClose(HandleRecOf(file));
    return fileId;
}

// Stored as the archive layer stores a download: the file id's old form goes
// (its mark with it once the base id moves), the expansion writes its own
// streams, then stream 0, then the base id is linked. A cut leaves the base
// id alone on the old form, which is then no longer its mark's file: the
// archive layer takes it as an older version and fetches the file again.
// True when the file was expanded.
bool Finish(HArchive archive, uint32_t fileId, uint32_t baseId) {
    std::vector<uint8_t> data, out;
    if (MarkedFileId(archive, fileId) != fileId || !FcArchiveReadFrom(archive, fileId, &data))
        return false;
    DnBloatType type = DnBloatGetType(uint32_t(data.size()), data.data());
    if (type >= DN_BLOAT_TYPES || !s_expansions[type].load())
        return false;
    FileArchiveDelete(archive, fileId);
    uint32_t failed = 0;
    void*    state  = nullptr;
    do {
        DnBloat(fileId, uint32_t(data.size()), data.data(), &failed, &out, &state);
    } while (state);
    if (failed) {
        // Fetched again by the next request for it.
        LogMsg(LOG_ERROR, "DnBloat: stored file %#x does not expand", fileId);
        FileArchiveDelete(archive, baseId);
        return false;
    }
    WriteStream0(archive, fileId, out.empty() ? data : out);
    if (baseId != fileId)
        ExeFileArchiveLink(FileGetExeFile(archive), baseId, fileId);
    return true;
}

void CheckOutput(uint32_t fileId, DnBloatType type, uint32_t bytes, const void* data,
                 const std::vector<uint8_t>& out) {
    if (out.empty())
        return;
    if (out.size() < bytes || memcmp(out.data(), data, bytes) != 0)
        LogMsg(LOG_ERROR, "Bloating mismatch %#x type %u", fileId, uint32_t(type));
}

}  // namespace

DnBloatType DnBloatGetType(uint32_t bytes, const void* data) {
    uint32_t tag = 0;
    if (!data || bytes < sizeof(tag))
        return DN_BLOAT_NONE;
    memcpy(&tag, data, sizeof(tag));
    switch (RiffGetType(bytes, data)) {
        case RIFF_TYPE_INVALID:
            // The reader calls a container of a type it does not know no
            // container at all; here that is a file no client should have.
            if (tag == RIFF_SIGNATURE && bytes >= RIFF_HEADER_BYTES)
                return DN_BLOAT_INVALID;
            return tag == kTagAtex ? DN_BLOAT_TEXTURE : tag == kTagAttx ? DN_BLOAT_ATTX : DN_BLOAT_NONE;
        case 1: return DN_BLOAT_SERVER_MAP;
        case 2: return DN_BLOAT_MODEL;
        case 3: return DN_BLOAT_MAP;
        case 5: return DN_BLOAT_MODEL5;
        case 8: return DN_BLOAT_PLAIN;
        default: return DN_BLOAT_INVALID;
    }
}

uint32_t DnBloatClassify(uint32_t bytes, const void* data) {
    return DnBloatGetType(bytes, data) == DN_BLOAT_MAP ? 3 : 0;
}

void DnBloat(uint32_t fileId, uint32_t bytes, const void* data, uint32_t* failed,
             std::vector<uint8_t>* out, void** state) {
    ASSERTMSG(failed && out, "failed && out");
    *failed          = 0;
    DnBloatType type = DnBloatGetType(bytes, data);
    switch (type) {
        case DN_BLOAT_NONE:
        case DN_BLOAT_PLAIN:
            return;
        // A file a server sent that no client may have: fetched again once,
        // then the server is dropped.
        case DN_BLOAT_SERVER_MAP:
            LogMsg(LOG_ERROR, "DnBloat: file %#x is a server map", fileId);
            *failed = 1;
            return;
        case DN_BLOAT_INVALID:
            LogMsg(LOG_ERROR, "DnBloat: file %#x has the invalid riff type %u", fileId,
                   uint32_t(static_cast<const uint8_t*>(data)[4]));
            *failed = 1;
            return;
        default:
            break;
    }
    DnBloatProc expand = type < DN_BLOAT_TYPES ? s_expansions[type].load() : nullptr;
    if (!expand) {
        ReportMissing(type);
        MarkUnexpanded(fileId, type);
        return;
    }
    void** incremental = Incremental(type) ? state : nullptr;
    bool   ok;
    {
        LockScope held(FileLockOf(fileId));
        ok = expand(fileId, bytes, data, out, incremental);
    }
    if (incremental && *incremental)
        return;
    if (type == DN_BLOAT_ATTX) {
        out->clear();
        return;
    }
    if (!ok) {
        *failed = 1;
        return;
    }
    CheckOutput(fileId, type, bytes, data, *out);
}

void DnBloatLockFile(uint32_t fileId) {
    LockEnter(FileLockOf(fileId));
}

void DnBloatUnlockFile(uint32_t fileId) {
    LockLeave(FileLockOf(fileId));
}

void DnBloatSetExpansion(DnBloatType type, DnBloatProc proc) {
    ASSERTMSG(type < DN_BLOAT_TYPES, "type < DN_BLOAT_TYPES");
    s_expansions[type].store(proc);
    s_reportedMissing.fetch_and(~(1u << type));
}

void DnBloatStart(HArchive primary) {
    if (!primary)
        return;
    TArray<ExeArchiveListing> files;
    ExeFileArchiveListFiles(FileGetExeFile(primary), &files);
    uint32_t expanded = 0;
    for (uint32_t i = 0; i < files.Count(); ++i) {
        const ExeArchiveListing& f = files[i];
        // Older versions kept for deltas are never loaded: they need no expansion.
        if (f.stream == DN_BLOAT_UNEXPANDED_STREAM && !(f.highestFileId & FC_SAVED_ID))
            expanded += Finish(primary, f.highestFileId, f.lowestFileId);
    }
    if (expanded)
        LogMsg(LOG_DEBUG, "Expanded %u files stored before this build could expand them", expanded);
    s_marking.store(primary);
}

void DnBloatStop() {
    s_marking.store(nullptr);
    // The next run of the file client says again which types it keeps as they came.
    s_reportedMissing.store(0);
}

bool DnBloatIsUnexpanded(HArchive archive, uint32_t fileId) {
    return FileIdExists(archive, fileId, DN_BLOAT_UNEXPANDED_STREAM);
}
