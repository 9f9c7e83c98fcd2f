// Manifests: the archive files of a map or a mission as the server lists
// them, handed to the download controller; and the mission mask, the missions
// whose files are complete, cached in the archive between runs.
#include <cstring>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Time.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Const/ConstSkill.h"
#include "Client/Download/DnApi.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Engine/Frame/Frame.h"
#include "Net/Msg/MsgFields.h"

namespace {

// Gathers a manifest's bytes phase by phase, decodes them into file ids, hands these to the
// download controller and records the finished mission in the cached mask. Message 408 opens a
// phase, 406 adds to it, and 407 ends the manifest in Done; DownloadDone runs when the files are
// in. A sync is a loop through the server: SyncStep asks for one queued mission with 147, and the
// completion of its type 3 manifest calls SyncStep again, until the queue is empty and 146 sends
// the mask. Only one download is tracked at a time, so priorities settle which manifest goes
// ahead.
constexpr uint8_t  CACHE_RIFF_TYPE   = 4;
// Eight bytes of time stamp, then four for the number of missions.
constexpr uint32_t CACHE_HEAD_BYTES  = 12;
constexpr uint32_t CACHE_VERSION_BYTES = 4 * MISSION_MASK_MISSIONS;
constexpr uint32_t MANIFEST_PAIRS_MAX = 16;
// Far beyond any map's manifest: a server that never ends a phase cannot
// grow it without bound.
constexpr size_t MANIFEST_PHASE_MAX_BYTES = 1u << 20;

// How a manifest of each type is fetched. A higher priority displaces a running download of a
// lower one. With wait set, DownloadDone is registered, and selector is passed along with it;
// without wait, selector is not used.
struct ManifestType {
    uint32_t downloadFlags;
    uint32_t priority;
    uint32_t wait;
    uint32_t selector;
};
// Indexed by manifest type, so the row order matters. Type 3 has the lowest priority: a type 0
// manifest (3 against 1) withdraws a running fetch, while a type 3 manifest arriving during type 0
// is dropped.
constexpr ManifestType s_types[MANIFEST_TYPES] = {
    {0x03, 3, 1, 1},
    {0x11, 2, 1, 1},
    {0x01, 3, 0, 1},
    {0x09, 1, 1, 0},
};

bool DefaultTrackFlag() {
    return DnTestTrackFlag();
}

const MissionCliDnOps s_dnDefault = {DnRequestFiles, DnWhenDone, DnRemoveCallback, DnCancelAll, DefaultTrackFlag};
// Never null, since the setter falls back to the default table; the calls below rely on that.
const MissionCliDnOps* s_dn = &s_dnDefault;

MissionManifestState& Download() {
    return MissionCliContext()->download;
}

MissionManifestCache& Cache() {
    return Download().m_manifestCache;
}

void Send(const void* msg, uint32_t bytes) {
    MissionCliSend(msg, bytes);
}

// Empties the bytes only. m_phase stays as it was, so a caller that must refuse further data
// closes the phase itself.
void DropBuffers() {
    for (auto& buffer : Download().m_phaseBuffer)
        buffer.clear();
}

void ClearPending() {
    MissionManifestState& d = Download();
    d.m_downloadType   = MANIFEST_TYPES;
    d.m_pendingMission = MISSION_ID_NONE;
    d.m_pendingVersion = 0;
}

void DownloadDone();

// The callback is removed before the cancelling, so that DownloadDone cannot run for the withdrawn
// manifest and mark its mission as done.
void Withdraw() {
    s_dn->removeCallback(DownloadDone);
    s_dn->cancelAll();
    ClearPending();
}

// Takes one step of the sync: asks for the oldest queued mission, or, with the queue empty,
// reports the mask and so ends the sync.
void SyncStep() {
    MissionManifestState& d = Download();
    if (d.m_fetchQueue.empty()) {
        // Message id, byte count, then the mask. The values are copied in because a byte array
        // need not be aligned for 32-bit words.
        uint8_t msg[4 + 4 + MISSION_MASK_BYTES];
        const uint32_t id = 146, count = MISSION_MASK_BYTES;
        std::memcpy(msg, &id, 4);
        std::memcpy(msg + 4, &count, 4);
        std::memcpy(msg + 8, Cache().m_mask, MISSION_MASK_BYTES);
        Send(msg, sizeof(msg));
        return;
    }
    uint32_t mission = d.m_fetchQueue.front();
    // Removed before the request goes out, so a manifest that is later dropped is not asked for
    // again in the same sync.
    d.m_fetchQueue.erase(d.m_fetchQueue.begin());
    const uint32_t msg[2] = {147, mission};
    Send(msg, sizeof(msg));
}

// Takes no arguments: what has finished is known only from the pending fields. Type 2 never gets
// here, as it does not wait; type 1 only clears the pending fields.
void DownloadDone() {
    MissionClientContext* context = MissionCliContext();
    MissionManifestState& d       = context->download;
    switch (d.m_downloadType) {
    case 3:
        // Marked before SyncStep, because with an empty queue that call sends the mask, and this
        // mission's bit has to be in it.
        MissionCliManMarkDone(d.m_pendingMission, d.m_pendingVersion);
        MissionCliManSaveCache();
        SyncStep();
        break;
    case 0: {
        // Only on a game map does a type 0 manifest count towards the mask. Message 136 is sent in
        // either case.
        if (context->m_map == MISSION_MAP_GAME) {
            MissionCliManMarkDone(d.m_pendingMission, d.m_pendingVersion);
            MissionCliManSaveCache();
            if (!d.m_reportedFiles.empty()) {
                // The payload points into m_reportedFiles, so the list is cleared only after the
                // broadcast.
                const uintptr_t payload[2] = {d.m_reportedFiles.size(),
                                              reinterpret_cast<uintptr_t>(d.m_reportedFiles.data())};
                FrameBroadcastMsg(MISSION_UI_SKILL_FILES, reinterpret_cast<uintptr_t>(payload), 0);
                d.m_reportedFiles.clear();
            }
        }
        LogMsg(LOG_DEBUG, "Mission: the files of map %u are in", d.m_pendingMission);
        const uint32_t msg = 136;
        Send(&msg, sizeof(msg));
        break;
    }
    default:
        break;
    }
    // Last, because the cases above still read the pending mission and version.
    ClearPending();
}

// A manifest dropped for a download that goes before it. A fetch manifest
// (type 3) answers the sync's 147, and its completion would ask for the next
// mission: dropped, the sync goes on at once without it (it stays not done,
// and is fetched at the next sync), or the server would wait for 146 for ever.
void DropDuringDownload(uint32_t type) {
    DropBuffers();
    if (type == 3)
        SyncStep();
}

// Runs on 407. Every way out empties the phase buffers, so the next manifest does not inherit
// bytes. The pending fields still describe the running download until the new manifest has passed
// the priority test and been decoded.
void Done(uint32_t type, MissionId mission, uint32_t version) {
    MissionClientContext* context = MissionCliContext();
    MissionManifestState& d       = context->download;
    // Must come before the type is used as an index into s_types.
    if (type >= MANIFEST_TYPES) {
        MissionCliDrop(407, "manifest type %u out of range", type);
        DropBuffers();
        return;
    }
    if (context->m_map == MISSION_MAPS) {
        MissionCliDrop(407, "a manifest while no map is known");
        DropBuffers();
        return;
    }
    const ManifestType& t     = s_types[type];
    uint32_t            flags = t.downloadFlags;
    // No low-priority request may be made under the loading screen. Dropping
    // the manifest there would leave its mission not done, fetched again at
    // every game: it is fetched at the ordinary priority instead.
    if ((flags & DOWNLOAD_FLAG_LOW_PRIORITY) && s_dn->testTrackFlag()) {
        LogMsg(LOG_DEBUG, "Mission: manifest of type %u fetched at the ordinary priority under the loading screen",
               type);
        flags &= ~DOWNLOAD_FLAG_LOW_PRIORITY;
    }
    // On equal priority neither is dropped: the new files are requested beside the old ones and
    // the pending fields change to the new manifest.
    if (d.m_downloadType < MANIFEST_TYPES) {
        uint32_t running = s_types[d.m_downloadType].priority;
        if (t.priority > running) {
            Withdraw();
        } else if (t.priority < running) {
            LogMsg(LOG_DEBUG, "Mission: manifest of type %u dropped during a download of type %u", type,
                   d.m_downloadType);
            DropDuringDownload(type);
            return;
        }
    }
    std::vector<uint32_t> files, composites;
    // Phase 0 lists files and phase 1 composites. An empty buffer decodes to no ids without
    // failing, so either phase may be left out.
    if (!MissionCliManDecode(uint32_t(d.m_phaseBuffer[0].size()), d.m_phaseBuffer[0].data(), &files) ||
        !MissionCliManDecode(uint32_t(d.m_phaseBuffer[1].size()), d.m_phaseBuffer[1].data(), &composites)) {
        MissionCliDrop(407, "the manifest of mission %u is malformed", mission);
        DropBuffers();
        return;
    }
    if (type == 0 && context->m_map == MISSION_MAP_OUTPOST)
        CompositeGetAllFiles(&files);
    // Adds the files of the listed composites to the same list, so the skill check and the request
    // below cover them too.
    CompositeGetManifest(uint32_t(composites.size()), composites.data(), &files);
    if (type != 2 && context->m_map == MISSION_MAP_GAME)
        for (uint32_t id : files)
            if (d.m_skillFiles.count(id))
                d.m_reportedFiles.push_back(id);
    // Set before whenDone is called, since DownloadDone takes its mission and version from here.
    d.m_pendingVersion = version;
    d.m_pendingMission = mission;
    d.m_phase          = MANIFEST_PHASE_NONE;
    d.m_downloadType   = type;
    LogMsg(LOG_DEBUG, "Mission: manifest of type %u for mission %u: %u files", type, mission,
           uint32_t(files.size()));
    // An empty list makes no request but still goes on to whenDone, so the mission can be marked
    // and the sync can continue without any files.
    if (!files.empty())
        s_dn->requestFiles(uint32_t(files.size()), files.data(), flags);
    DropBuffers();
    // A type that does not wait is forgotten at once: it never counts as running against a later
    // manifest.
    if (t.wait)
        s_dn->whenDone(DownloadDone, t.selector);
    else
        ClearPending();
}

// Copies the bytes because p may be unaligned; the byte order is the host's.
uint32_t Get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

// Null brings back the default table.
void MissionCliSetDnOpsForTest(const MissionCliDnOps* ops) {
    s_dn = ops ? ops : &s_dnDefault;
}

// Reads a 16-bit count, a full 32-bit first id, then steps from each id to the next. The bytes 03
// 00, 64 00 00 00, 00, 04 give 100, 101 and 106. The end of the bytes ends the list, not the
// count. On failure ids is left untouched.
bool MissionCliManDecode(uint32_t bytes, const uint8_t data[], std::vector<uint32_t>* ids) {
    // Tested before data is read, since an empty vector may pass a null pointer.
    if (!bytes)
        return true;
    if (bytes < 2)
        return false;
    uint32_t count = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    if (!count)
        return true;
    const uint8_t* p   = data + 2;
    const uint8_t* end = data + bytes;
    if (end - p < 4)
        return false;
    std::vector<uint32_t> out;
    // Each id takes at least one byte: the count never sizes beyond them.
    out.reserve(std::min<size_t>(count, size_t(end - p) - 3));
    uint32_t id = Get32(p);
    p += 4;
    out.push_back(id);
    while (p < end) {
        uint8_t c = *p++;
        // One byte covers steps of 1 to 254: the stored value is the step less one, so 0 means the
        // next id.
        if (c < 254) {
            id += uint32_t(c) + 1;
        } else if (c == 254) {
            if (end - p < 2)
                return false;
            // The 16-bit form carries on where the single byte stops: steps of 255 to 65790.
            id += (uint32_t(p[0]) | uint32_t(p[1]) << 8) + 255;
            p += 2;
        } else {
            if (end - p < 4)
                return false;
            // The step is stored as it is, with nothing added; the sum wraps at 32 bits.
            id += Get32(p);
            p += 4;
        }
        out.push_back(id);
    }
    // Appended, not assigned: whatever the caller already had in the list stays.
    ids->insert(ids->end(), out.begin(), out.end());
    return true;
}

// Accepts the cache whole or not at all: time, mask and versions are written only when all three
// chunks are present with the exact sizes.
bool MissionCliManCacheRead(uint32_t bytes, const void* data, uint64_t* time, uint8_t mask[MISSION_MASK_BYTES],
                            uint32_t versions[MISSION_MASK_MISSIONS]) {
    if (!data || bytes < RIFF_HEADER_BYTES || RiffGetType(bytes, data) != CACHE_RIFF_TYPE)
        return false;
    HRiff riff = RiffTryOpen(0, bytes, data);
    if (!riff)
        return false;
    uint32_t       headBytes = 0, maskBytes = 0, versionBytes = 0;
    const uint8_t* head = RiffChunkLockRead(riff, 0, &headBytes);
    const uint8_t* bits = RiffChunkLockRead(riff, 1, &maskBytes);
    const uint8_t* vers = RiffChunkLockRead(riff, 2, &versionBytes);
    // The order matters: the head's size is checked before its mission count is read at byte 8. A
    // cache made for another number of missions is refused.
    bool ok = head && bits && vers && headBytes == CACHE_HEAD_BYTES && Get32(head + 8) == MISSION_MASK_MISSIONS &&
              maskBytes == MISSION_MASK_BYTES && versionBytes == CACHE_VERSION_BYTES;
    if (ok) {
        std::memcpy(time, head, 8);
        std::memcpy(mask, bits, MISSION_MASK_BYTES);
        std::memcpy(versions, vers, CACHE_VERSION_BYTES);
    }
    // Unlocks just the chunks that were locked, on failure too, before the riff is closed.
    for (uint32_t id = 0; id < 3; ++id)
        if ((id == 0 && head) || (id == 1 && bits) || (id == 2 && vers))
            RiffChunkUnlockRead(riff, id);
    RiffClose(riff);
    return ok;
}

void MissionCliManLoadCacheAt(uint64_t now) {
    MissionManifestCache& c = Cache();
    // Makes repeated calls cheap and harmless: a second read would overwrite marks made since the
    // first.
    if (c.m_flags & MISSION_CACHE_FLAG_LOADED)
        return;
    bool     read  = false;
    uint32_t error = 0;
    // With no archive or no such file the handle is null, and the cache starts empty below.
    HFile    file  = FileArchiveHasDefault() ? FileOpenId(MISSION_CACHE_FILE_ID, FILE_OPEN_READ, &error) : nullptr;
    if (file) {
        uint32_t    bytes = 0;
        const void* data  = FileLock(file, &bytes);
        read              = MissionCliManCacheRead(bytes, data, &c.m_time, c.m_mask, c.m_versions);
        if (data)
            FileUnlock(file, data);
        HandleClose(HandleRecOf(file));
    }
    if (read) {
        // Unsigned: a mask stamped in the future is as stale as an old one.
        if (now - c.m_time > MISSION_MASK_MAX_AGE) {
            // Only the mask goes. The versions stay, so a matching version from the server can
            // mark a mission done again without a download.
            std::memset(c.m_mask, 0, sizeof(c.m_mask));
            c.m_time  = now;
            c.m_flags = MISSION_CACHE_FLAG_DIRTY;
        } else {
            c.m_flags = 0;
        }
    } else {
        std::memset(c.m_versions, 0, sizeof(c.m_versions));
        std::memset(c.m_mask, 0, sizeof(c.m_mask));
        c.m_time  = 0;
        c.m_flags = MISSION_CACHE_FLAG_DIRTY;
    }
    // Comes last because the branches above assign the flags whole.
    c.m_flags |= MISSION_CACHE_FLAG_LOADED;
}

void MissionCliManLoadCache() {
    MissionCliManLoadCacheAt(TimeGetFileTime());
}

// Does nothing unless the cache is both loaded and changed, so callers may call it after any step.
void MissionCliManSaveCache() {
    MissionManifestCache& c = Cache();
    if ((c.m_flags & (MISSION_CACHE_FLAG_LOADED | MISSION_CACHE_FLAG_DIRTY)) !=
        (MISSION_CACHE_FLAG_LOADED | MISSION_CACHE_FLAG_DIRTY))
        return;
    c.m_flags &= ~MISSION_CACHE_FLAG_DIRTY;
    HRiff riff = RiffCreate(CACHE_RIFF_TYPE);
    // The chunk is emptied first, so that it holds these bytes and nothing else. The ids 0, 1 and
    // 2 are the ones MissionCliManCacheRead looks up.
    auto  put  = [riff](uint32_t id, const void* bytes, uint32_t count) {
        TArray<uint8_t>* chunk = RiffChunkLockWrite(riff, id);
        chunk->SetCount(0);
        chunk->Add(static_cast<const uint8_t*>(bytes), count);
        RiffChunkUnlockWrite(riff, id);
    };
    uint8_t head[CACHE_HEAD_BYTES];
    std::memcpy(head, &c.m_time, 8);
    const uint32_t missions = MISSION_MASK_MISSIONS;
    std::memcpy(head + 8, &missions, 4);
    put(0, head, sizeof(head));
    put(1, c.m_mask, MISSION_MASK_BYTES);
    put(2, c.m_versions, CACHE_VERSION_BYTES);
    TArray<uint8_t> bytes;
    RiffSave(riff, &bytes);
    // The bytes are already copied out, and closing here leaves the early returns below no riff
    // handle to release.
    RiffClose(riff);
    if (!FileArchiveHasDefault())
        return;
    uint32_t error = 0;
    HFile    file  = FileOpenId(MISSION_CACHE_FILE_ID, FILE_OPEN_WRITE, &error);
    if (!file) {
        LogMsg(LOG_ERROR, "Mission: the mission mask cannot be saved (error %u)", error);
        return;
    }
    FileWrite(file, bytes.Ptr(), bytes.Count());
    HandleClose(HandleRecOf(file));
}

void MissionCliManMarkDone(MissionId mission, uint32_t version) {
    if (mission >= MISSION_MASK_MISSIONS) {
        LogMsg(LOG_ERROR, "Mission: no mask bit for mission %u", mission);
        return;
    }
    // Loading has to come first: a later load would overwrite the bit and version set below.
    MissionCliManLoadCache();
    MissionManifestCache& c   = Cache();
    uint8_t               bit = uint8_t(1u << (mission % 8));
    // Nothing new, so the cache is not made dirty and the next save may have nothing to write.
    if ((c.m_mask[mission / 8] & bit) && c.m_versions[mission] == version)
        return;
    c.m_mask[mission / 8] |= bit;
    c.m_versions[mission] = version;
    c.m_flags |= MISSION_CACHE_FLAG_DIRTY;
}

// Does not load the cache: until something else has, every mission reads as not done.
bool MissionCliManIsMissionDone(MissionId mission) {
    return mission < MISSION_MASK_MISSIONS && (Cache().m_mask[mission / 8] >> (mission % 8) & 1);
}

// Returns 0 both for a mission out of range and for one with no version recorded.
uint32_t MissionCliManGetVersion(MissionId mission) {
    return mission < MISSION_MASK_MISSIONS ? Cache().m_versions[mission] : 0;
}

uint32_t MissionCliManGetDownloadType() {
    return Download().m_downloadType;
}

// Loads first because, with an empty queue, SyncStep sends the mask at once.
void MissionCliManSync() {
    MissionCliManLoadCache();
    SyncStep();
}

// Loads first so that the save keeps the stored versions. The new time stamp starts the mask's age
// afresh.
void MissionCliManClearMask() {
    MissionCliManLoadCache();
    MissionManifestCache& c = Cache();
    std::memset(c.m_mask, 0, sizeof(c.m_mask));
    c.m_time = TimeGetFileTime();
    c.m_flags |= MISSION_CACHE_FLAG_DIRTY;
    MissionCliManSaveCache();
}

void MissionCliManStop() {
    if (Download().m_downloadType < MANIFEST_TYPES)
        Withdraw();
    // Saved before the reset below, which also drops the loaded flag, so the next use reads the
    // archive again.
    MissionCliManSaveCache();
    MissionManifestCache& c = Cache();
    c = MissionManifestCache{};
}

// Built once. Icons shared by several skills are stored once, and an icon id of 0 is left out.
void MissionCliManBuildSkillFiles() {
    MissionManifestState& d = Download();
    if (!d.m_skillFiles.empty())
        return;
    d.m_skillFiles.reserve(CONST_SKILLS);
    for (uint32_t skill = 0; skill < CONST_SKILLS; ++skill) {
        const SkillData* row = ConstSkillGet(skill);
        if (!row)
            continue;
        for (uint32_t id : {row->icon, row->iconHighRes, row->iconAlt})
            if (id)
                d.m_skillFiles.insert(id);
    }
}

void MissionCliManOnVersions(const uint8_t* record, uint32_t recordBytes) {
    if (recordBytes < 8)
        return;
    // The record holds the message id, the count at byte 4 and the pairs from byte 8. The count is
    // capped before it is multiplied, so 8 * count cannot overflow. A 30-byte record with a count
    // of 5 yields (30 - 8) / 8 = 2 pairs.
    uint32_t count = std::min(Get32(record + 4), MANIFEST_PAIRS_MAX);
    if (recordBytes < 8 + 8 * count)
        count = (recordBytes - 8) / 8;
    MissionManifestState& d = Download();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t mission = Get32(record + 8 + 8 * i), version = Get32(record + 12 + 8 * i);
        MissionCliManLoadCache();
        if (mission >= MISSION_MASK_MISSIONS) {
            MissionCliDrop(415, "mission %u out of range", mission);
            continue;
        }
        // A matching version means the files were completed earlier, so the bit is set without a
        // download; otherwise the mission joins the queue.
        if (version == Cache().m_versions[mission])
            MissionCliManMarkDone(mission, version);
        else
            d.m_fetchQueue.push_back(mission);
    }
    MissionCliManSaveCache();
    // Starts on the first queued mission or, if all versions matched, reports the mask straight
    // away.
    MissionCliManSync();
}

bool MissionCliManHandle(uint32_t msgId, const MsgFields& m) {
    MissionClientContext* context = MissionCliContext();
    MissionManifestState& d       = context->download;
    switch (msgId) {
    case 398:
        // The sync needs an outpost and a player who is not an observer; the start resumes in
        // either case.
        if (context->m_map == MISSION_MAP_OUTPOST && !MissionCliIsObserver())
            MissionCliManSync();
        MissionCliStartResume();
        return true;
    case 406: {
        // Also keeps m_phase within the buffer array for the indexing below.
        if (d.m_phase >= MANIFEST_PHASES) {
            MissionCliDrop(406, "manifest data while no phase is open");
            return true;
        }
        uint32_t       count;
        const uint8_t* bytes = m.Array(1, &count);
        // Checked before the insert. Going over the limit discards both phases and closes the
        // current one, so further data is refused until a 408 opens a phase.
        if (d.m_phaseBuffer[d.m_phase].size() + count > MANIFEST_PHASE_MAX_BYTES) {
            MissionCliDrop(406, "manifest phase %u over %zu bytes", d.m_phase, MANIFEST_PHASE_MAX_BYTES);
            DropBuffers();
            d.m_phase = MANIFEST_PHASE_NONE;
            return true;
        }
        d.m_phaseBuffer[d.m_phase].insert(d.m_phaseBuffer[d.m_phase].end(), bytes, bytes + count);
        return true;
    }
    case 407:
        Done(m.U(1), m.U(2), m.U(3));
        return true;
    case 408:
        if (m.U(1) >= MANIFEST_PHASES) {
            MissionCliDrop(408, "invalid manifest phase %u", m.U(1));
            return true;
        }
        d.m_phase = m.U(1);
        // Opening a phase again starts it afresh, while the other phase keeps its bytes.
        d.m_phaseBuffer[d.m_phase].clear();
        return true;
    default:
        return false;
    }
}
