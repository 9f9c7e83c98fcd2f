/*
 * Keeps an archive of numbered files, each a chain of streams, in one disk file reached through
 * the caller's I/O callbacks. MFT entries say where streams lie, the directory maps file ids to
 * the first entry of a chain, and free space is worked out from the gaps between entries. New data
 * goes to fresh space; Flush then writes a new directory and MFT, and ExeArchiveNotify, called as
 * that I/O completes, lets the header name them and makes old space reusable. Opening loads this
 * state, repairs it or, for a writable archive, starts a new one.
 */
#include "Base/Rtl/Exe/ExeArchive.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <vector>

#include "Base/Os/Exe/ExeFile.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/ByteOrder.h"

namespace {

// The size of one scan read and the unit of progress. It has to be a multiple of the block size,
// so that block starts fall at the same places in every chunk.
constexpr uint32_t REPAIR_BUFFER_BYTES = 1 << 20;
constexpr uint32_t REPAIR_MIN_SCAN_PART = 10;

struct Extent {
    uint64_t offset;
    uint32_t size;
};

// With size first, a lower bound on {0, size} lands on the smallest extent that fits, and among
// equals on the one nearest the start of the file. Allocate relies on this.
struct BySize {
    bool operator()(const Extent& a, const Extent& b) const {
        return a.size != b.size ? a.size < b.size : a.offset < b.offset;
    }
};

// Offset order puts neighbours side by side, which ReleaseOne needs for merging.
struct ByOffset {
    bool operator()(const Extent& a, const Extent& b) const {
        return a.offset != b.offset ? a.offset < b.offset : a.size < b.size;
    }
};

}  // namespace

// Entry 0 is the MFT descriptor's slot and no file's, so index 0 stands for "none" in chains,
// look-ups and return values.
struct ExeArchive {
    uint32_t m_blockSize = ARCHIVE_BLOCK_SIZE_NEW;
    uint64_t m_fileEnd   = 0;
    // The bytes known to be on disk: reads beyond them fail before they are issued.
    uint64_t m_fileSize  = 0;

    // The same extents in two orders; FreeInsert and FreeErase keep the sets in step. No free
    // extent touches m_fileEnd, because space there is given back by lowering the end.
    std::set<Extent, BySize>   m_freeBySize;
    std::set<Extent, ByOffset> m_freeByOffset;
    std::vector<Extent>        m_pendingFrees;    // freed since the last flush began
    std::vector<Extent>        m_freesToRelease;  // released when the running flush ends

    ArchiveHeader         m_header = {};
    MftDescriptor         m_descriptor = {};
    std::vector<MftEntry> m_entryArray;
    std::vector<uint32_t> m_freeEntries;

    // The directory: records as stored, file ids to record slots, and the ids
    // naming each content (by its first MFT index).
    std::vector<ArchiveDirRecord>                          m_dirRecords;
    std::vector<uint32_t>                                  m_freeSlots;
    std::unordered_map<uint32_t, uint32_t>                 m_dirSlot;
    std::unordered_map<uint32_t, std::vector<uint32_t>>    m_contentIds;

    ExeArchiveIo           m_io = {};
    void*                  m_context = nullptr;
    ExeArchiveProgressProc m_progress = nullptr;
    bool                   m_writable = false;
    bool                   m_autoFlush = true;
    // Cleared when a flush begins, not when it ends, so a change made while one runs sets it again
    // and is not lost.
    bool                   m_dirty = false;
    bool                   m_repaired = false;
    // The open changed the in-memory MFT or directory (cross-check drops).
    bool                   m_openChanged = false;
    // Goes from STATE_READY to STATE_FLUSHING while the directory and MFT are written, to
    // STATE_HEADER while the header that names them is, and back.
    uint32_t               m_writeState = STATE_READY;
};

namespace {

// ---- Reads ---------------------------------------------------------------------

bool ReadAt(ExeArchive* a, uint64_t offset, void* buffer, uint32_t bytes) {
    // Subtracting from the file size, rather than adding to the offset, keeps a huge offset from
    // wrapping past the check.
    if (offset > a->m_fileSize || bytes > a->m_fileSize - offset)
        return false;
    return !bytes || a->m_io.readSync(a->m_context, offset, buffer, bytes);
}

void NoteWritten(ExeArchive* a, uint64_t offset, uint32_t bytes) {
    a->m_fileSize = std::max(a->m_fileSize, offset + bytes);
}

void Write(ExeArchive* a, uint64_t offset, const void* data, uint32_t bytes) {
    a->m_io.write(a->m_context, offset, data, bytes);
    NoteWritten(a, offset, bytes);
}

// Sends m_header as it stands, MFT position included, so this may run only when that position
// names an MFT already on disk.
void WriteHeaderTail(ExeArchive* a) {
    uint8_t bytes[ARCHIVE_HEADER_BYTES];
    ArchiveHeaderWrite(a->m_header, bytes);
    Write(a, ARCHIVE_HEADER_MUTABLE_OFFSET, bytes + ARCHIVE_HEADER_MUTABLE_OFFSET,
          ARCHIVE_HEADER_MUTABLE_BYTES);
}

// The whole header, where bytes 0 to 15 are new or were found damaged.
void WriteHeaderWhole(ExeArchive* a) {
    a->m_header.signature   = ARCHIVE_SIGNATURE;
    a->m_header.headerBytes = ARCHIVE_HEADER_BYTES;
    a->m_header.blockSize   = a->m_blockSize;
    // Taken last, once the fields above are set.
    a->m_header.headerCrc   = ArchiveHeaderComputeCrc(a->m_header);
    uint8_t bytes[ARCHIVE_HEADER_BYTES];
    ArchiveHeaderWrite(a->m_header, bytes);
    a->m_io.writeSync(a->m_context, 0, bytes, ARCHIVE_HEADER_BYTES);
    NoteWritten(a, 0, ARCHIVE_HEADER_BYTES);
}

// ---- Free space ----------------------------------------------------------------

void FreeInsert(ExeArchive* a, Extent e) {
    a->m_freeBySize.insert(e);
    a->m_freeByOffset.insert(e);
}

void FreeErase(ExeArchive* a, Extent e) {
    a->m_freeBySize.erase(e);
    a->m_freeByOffset.erase(e);
}

// Best fit, in whole blocks: with free extents of 2, 5 and 8 blocks, a request for 4 takes the 5
// and puts 1 back, and a request for 9 goes to the end of the file.
uint64_t Allocate(ExeArchive* a, uint32_t size) {
    ASSERT(size);
    uint64_t rounded = ArchiveRoundUp(size, a->m_blockSize);
    ASSERTMSG(rounded <= 0xFFFFFFFF, "size");
    auto it = a->m_freeBySize.lower_bound(Extent{0, uint32_t(rounded)});
    if (it == a->m_freeBySize.end()) {
        uint64_t offset = a->m_fileEnd;
        a->m_fileEnd += rounded;
        return offset;
    }
    Extent found = *it;
    FreeErase(a, found);
    if (found.size > rounded)
        FreeInsert(a, Extent{found.offset + rounded, uint32_t(found.size - rounded)});
    return found.offset;
}

// Only queues the space. The MFT on disk may still name these bytes, and overwriting them before a
// newer MFT is durable would destroy the state a crash falls back on.
void Free(ExeArchive* a, uint64_t offset, uint32_t size) {
    if (size)
        a->m_pendingFrees.push_back(
            Extent{offset, uint32_t(ArchiveRoundUp(size, a->m_blockSize))});
}

// Merges an extent with its free neighbours, or lowers m_fileEnd when the extent reaches it. With
// the end at 12 and [4, 8) free, releasing [8, 12) moves the end to 8, then takes in the free
// extent and moves it to 4.
void ReleaseOne(ExeArchive* a, Extent e) {
    if (e.offset + e.size < a->m_fileEnd) {
        // Size 0 makes this the first extent at or after e.offset, so the one before it is the
        // only possible left neighbour.
        auto before = a->m_freeByOffset.lower_bound(Extent{e.offset, 0});
        if (before != a->m_freeByOffset.begin()) {
            Extent prev = *std::prev(before);
            if (prev.offset + prev.size == e.offset) {
                FreeErase(a, prev);
                e = Extent{prev.offset, prev.size + e.size};
            }
        }
        auto after = a->m_freeByOffset.lower_bound(Extent{e.offset + e.size, 0});
        if (after != a->m_freeByOffset.end() && after->offset == e.offset + e.size) {
            Extent next = *after;
            FreeErase(a, next);
            e.size += next.size;
        }
        FreeInsert(a, e);
        return;
    }
    a->m_fileEnd = std::min(a->m_fileEnd, e.offset);
    // One look is enough: free extents are merged on release, so no second one can adjoin the
    // last.
    if (!a->m_freeByOffset.empty()) {
        Extent last = *a->m_freeByOffset.rbegin();
        if (last.offset + last.size == a->m_fileEnd) {
            FreeErase(a, last);
            a->m_fileEnd = last.offset;
        }
    }
}

void ReleaseFrees(ExeArchive* a) {
    for (const Extent& e : a->m_freesToRelease)
        ReleaseOne(a, e);
    a->m_freesToRelease.clear();
}

void ClearFreeSpace(ExeArchive* a) {
    a->m_freeBySize.clear();
    a->m_freeByOffset.clear();
    a->m_pendingFrees.clear();
    a->m_freesToRelease.clear();
    a->m_fileEnd = 0;
}

// Free space is not stored in the file; it is whatever lies between the entries. False means that
// entries overlap or reach past the file, and leaves the free space half built, so the caller has
// to treat the load as failed.
bool RebuildFreeSpace(ExeArchive* a) {
    ClearFreeSpace(a);
    std::vector<MftEntry> sorted(a->m_entryArray.begin() + 1, a->m_entryArray.end());
    std::sort(sorted.begin(), sorted.end(), [](const MftEntry& x, const MftEntry& y) {
        return (x.size != 0) != (y.size != 0) ? x.size == 0 : x.offset < y.offset;
    });
    uint64_t previousEnd = 0;
    for (const MftEntry& entry : sorted) {
        if (!entry.size)
            continue;
        // Offsets ascend, so comparing with the previous end alone finds every overlap. That end
        // is rounded up to a block, so two streams may not share one.
        if (entry.offset < previousEnd || entry.offset > a->m_fileSize ||
            entry.size > a->m_fileSize - entry.offset)
            return false;
        if (entry.offset > previousEnd)
            Free(a, previousEnd, uint32_t(entry.offset - previousEnd));
        previousEnd = a->m_fileEnd = ArchiveRoundUp(entry.offset + entry.size, a->m_blockSize);
    }
    // The loaded MFT names none of these gaps, so they skip the wait for a flush and can be used
    // at once.
    a->m_freesToRelease.swap(a->m_pendingFrees);
    ReleaseFrees(a);
    return true;
}

// ---- MFT entries and chains -------------------------------------------------------

uint32_t EntryCount(const ExeArchive* a) {
    return uint32_t(a->m_entryArray.size());
}

MftEntry& Entry(ExeArchive* a, uint32_t index) {
    ASSERTMSG(index < EntryCount(a), "index < m_count");
    return a->m_entryArray[index];
}

// May grow m_entryArray, so a reference to an entry must be taken after this call, not before it.
uint32_t NewEntry(ExeArchive* a, uint8_t stream) {
    uint32_t index;
    if (!a->m_freeEntries.empty()) {
        index = a->m_freeEntries.back();
        a->m_freeEntries.pop_back();
        ASSERTMSG(!(Entry(a, index).flags & FLAG_ENTRY_USED), "!(entry.flags & FLAG_ENTRY_USED)");
    } else {
        index = EntryCount(a);
        a->m_entryArray.push_back(MftEntry{});
    }
    a->m_entryArray[index]        = MftEntry{};
    a->m_entryArray[index].stream = stream;
    return index;
}

uint32_t NewFirstEntry(ExeArchive* a, uint8_t stream) {
    uint32_t index = NewEntry(a, stream);
    a->m_entryArray[index].flags = FLAG_ENTRY_USED | FLAG_FIRST_STREAM;
    return index;
}

// Links the new entry in right behind the head: a chain of 20 and 24 that gains 30 becomes 20, 30,
// 24. The head's index, which the directory holds, stays the same.
uint32_t AddStreamEntry(ExeArchive* a, uint32_t first, uint8_t stream) {
    uint32_t index = NewEntry(a, stream);
    MftEntry& entry  = a->m_entryArray[index];
    entry.flags      = FLAG_ENTRY_USED;
    entry.nextStream = a->m_entryArray[first].nextStream;
    a->m_entryArray[first].nextStream = index;
    return index;
}

uint32_t FindInChain(ExeArchive* a, uint32_t first, uint8_t stream) {
    for (uint32_t index = first; index; index = Entry(a, index).nextStream)
        if (a->m_entryArray[index].stream == stream)
            return index;
    return 0;
}

// Gives an entry new space instead of overwriting the old: Free merely queues the old extent, so
// Allocate cannot hand the same bytes back. Size 0 leaves the entry in use with no space, at
// offset 0.
void Place(ExeArchive* a, uint32_t index, uint32_t size, uint32_t extraBytes, uint32_t crc) {
    MftEntry& entry = Entry(a, index);
    Free(a, entry.offset, entry.size);
    uint64_t offset = size ? Allocate(a, size) : 0;
    MftEntry& placed  = a->m_entryArray[index];
    placed.offset     = offset;
    placed.size       = size;
    placed.extraBytes = uint16_t(extraBytes);
    placed.crc        = crc;
}

void DropEntry(ExeArchive* a, uint32_t index) {
    MftEntry& entry = Entry(a, index);
    Free(a, entry.offset, entry.size);
    entry = MftEntry{};
    // Only the last entry can be removed outright, since directory records and chains hold indices
    // that must not shift.
    if (index + 1 == EntryCount(a))
        a->m_entryArray.pop_back();
    else
        a->m_freeEntries.push_back(index);
}

void DeleteChain(ExeArchive* a, uint32_t first) {
    const MftEntry& head = Entry(a, first);
    ASSERTMSG((head.flags & MFT_RESERVED_FLAGS) == MFT_RESERVED_FLAGS,
              "entry.flags & FLAG_FIRST_STREAM");
    // The whole chain is read before anything is dropped, because DropEntry clears nextStream.
    std::vector<uint32_t> chain;
    for (uint32_t index = first; index; index = Entry(a, index).nextStream)
        chain.push_back(index);
    // Highest first, so that entries at the end of the MFT shrink it.
    std::sort(chain.rbegin(), chain.rend());
    for (uint32_t index : chain)
        DropEntry(a, index);
}

// ---- Directory -------------------------------------------------------------------

void ClearDirectory(ExeArchive* a) {
    a->m_dirRecords.clear();
    a->m_freeSlots.clear();
    a->m_dirSlot.clear();
    a->m_contentIds.clear();
}

uint32_t FindFirstIndex(const ExeArchive* a, uint32_t fileId) {
    auto it = a->m_dirSlot.find(fileId);
    return it == a->m_dirSlot.end() ? 0 : a->m_dirRecords[it->second].mftIndex;
}

void EnterFileId(ExeArchive* a, uint32_t fileId, uint32_t mftIndex) {
    ASSERTMSG(fileId != FILE_ID_UNUSED, "fileId != FILE_ID_UNUSED");
    ASSERTMSG(!a->m_dirSlot.count(fileId), "curr->fileId != fileId");
    uint32_t slot;
    if (!a->m_freeSlots.empty()) {
        slot = a->m_freeSlots.back();
        a->m_freeSlots.pop_back();
        a->m_dirRecords[slot] = {fileId, mftIndex};
    } else {
        slot = uint32_t(a->m_dirRecords.size());
        a->m_dirRecords.push_back({fileId, mftIndex});
    }
    a->m_dirSlot[fileId] = slot;
    a->m_contentIds[mftIndex].push_back(fileId);
}

// Returns the content's first MFT index when that was its last id, else 0.
uint32_t RemoveFileId(ExeArchive* a, uint32_t fileId) {
    auto it = a->m_dirSlot.find(fileId);
    ASSERT(it != a->m_dirSlot.end());
    uint32_t slot     = it->second;
    uint32_t mftIndex = a->m_dirRecords[slot].mftIndex;
    a->m_dirSlot.erase(it);
    // A slot in the middle is marked unused instead of being closed up, which would shift the
    // slots that m_dirSlot points to.
    if (slot + 1 == a->m_dirRecords.size()) {
        a->m_dirRecords.pop_back();
    } else {
        a->m_dirRecords[slot] = {FILE_ID_UNUSED, 0};
        a->m_freeSlots.push_back(slot);
    }
    std::vector<uint32_t>& ids = a->m_contentIds[mftIndex];
    ids.erase(std::find(ids.begin(), ids.end(), fileId));
    if (!ids.empty())
        return 0;
    // Only the directory forgets the content here. The streams remain until the caller passes the
    // returned index to DeleteChain.
    a->m_contentIds.erase(mftIndex);
    return mftIndex;
}

void RemoveContent(ExeArchive* a, uint32_t mftIndex) {
    auto it = a->m_contentIds.find(mftIndex);
    if (it == a->m_contentIds.end())
        return;
    // A copy, because RemoveFileId shrinks the stored list and erases it along with the last id.
    std::vector<uint32_t> ids = it->second;
    for (uint32_t id : ids)
        RemoveFileId(a, id);
}

// ---- Loading -----------------------------------------------------------------------

// Every chain starts at a first-stream entry and holds used entries that no
// other chain reaches: deleting one file's chain must never free another's.
bool ChainsAreDisjoint(const std::vector<MftEntry>& entries) {
    // The marks catch a chain that runs into another as well as one that loops: 20, 21, 20 meets
    // 20 a second time and is refused.
    std::vector<uint8_t> seen(entries.size());
    for (uint32_t first = INDEX_FIRST_FILE; first < entries.size(); ++first) {
        if ((entries[first].flags & MFT_RESERVED_FLAGS) != MFT_RESERVED_FLAGS)
            continue;
        for (uint32_t index = first; index; index = entries[index].nextStream) {
            const MftEntry& entry = entries[index];
            if (seen[index] || !(entry.flags & FLAG_ENTRY_USED) ||
                (index != first && (entry.flags & FLAG_FIRST_STREAM)))
                return false;
            seen[index] = 1;
        }
    }
    return true;
}

bool LoadMft(ExeArchive* a, uint64_t offset, uint64_t bytes, uint32_t* generation) {
    // Sizes are checked against the file before anything is read or allocated.
    if (bytes % MFT_ENTRY_BYTES || bytes < MFT_MIN_BYTES || bytes > 0xFFFFFFFF ||
        offset > a->m_fileSize || bytes > a->m_fileSize - offset)
        return false;
    // The smallest possible image is read and checked first, so a chance match during FindMft does
    // not cost a read of the full claimed size, which can approach 4 GiB.
    std::vector<uint8_t> image(MFT_MIN_BYTES);
    if (!ReadAt(a, offset, image.data(), MFT_MIN_BYTES))
        return false;
    uint32_t gen;
    if (ArchiveMftCheckHead(image.data(), uint32_t(bytes), offset, a->m_fileSize, &gen) !=
        ARCHIVE_MFT_OK)
        return false;
    image.resize(bytes);
    if (!ReadAt(a, offset + MFT_MIN_BYTES, image.data() + MFT_MIN_BYTES,
                uint32_t(bytes - MFT_MIN_BYTES)))
        return false;
    std::vector<MftEntry> entries(bytes / MFT_ENTRY_BYTES);
    if (ArchiveMftLoad(image.data(), uint32_t(bytes), offset, a->m_fileSize, a->m_blockSize,
                       entries.data(), &gen) != ARCHIVE_MFT_OK)
        return false;

    if (!ChainsAreDisjoint(entries))
        return false;
    // The archive is untouched up to here. If RebuildFreeSpace fails below, the new entries stay
    // in place with incomplete free space.
    a->m_entryArray.swap(entries);
    MftDescriptorRead(image.data(), &a->m_descriptor);
    a->m_freeEntries.clear();
    for (uint32_t i = INDEX_FIRST_FILE; i < EntryCount(a); ++i)
        if (!(a->m_entryArray[i].flags & FLAG_ENTRY_USED))
            a->m_freeEntries.push_back(i);
    // NewEntry takes from the back, so after the reversal the lowest index goes first: free
    // entries 20, 23 and 31 are reused in that order, which helps the MFT stay short.
    std::reverse(a->m_freeEntries.begin(), a->m_freeEntries.end());
    *generation = gen;
    return RebuildFreeSpace(a);
}

bool IsFirstStream(const ExeArchive* a, uint32_t index) {
    return index >= INDEX_FIRST_FILE && index < a->m_entryArray.size() &&
           (a->m_entryArray[index].flags & MFT_RESERVED_FLAGS) == MFT_RESERVED_FLAGS;
}

bool LoadDirectory(ExeArchive* a) {
    ClearDirectory(a);
    // With no file entry in use, the directory counts as empty and is not read. A new archive
    // loads this way, since Flush gives an empty directory no space.
    bool used = false;
    for (uint32_t i = INDEX_FIRST_FILE; i < EntryCount(a) && !used; ++i)
        used = a->m_entryArray[i].flags & FLAG_ENTRY_USED;
    if (!used)
        return true;

    const MftEntry dir = a->m_entryArray[INDEX_DIRECTORY];
    if (dir.extraBytes || !dir.size || dir.size % ARCHIVE_DIR_RECORD_BYTES)
        return false;
    std::vector<uint8_t> bytes(dir.size);
    if (!ReadAt(a, dir.offset, bytes.data(), dir.size) || CrcCompute(0, bytes.data(), dir.size) != dir.crc)
        return false;

    uint32_t count = dir.size / ARCHIVE_DIR_RECORD_BYTES;
    a->m_dirRecords.resize(count);
    for (uint32_t slot = 0; slot < count; ++slot) {
        ArchiveDirRecord& record = a->m_dirRecords[slot];
        ArchiveDirRecordRead(&bytes[size_t(slot) * ARCHIVE_DIR_RECORD_BYTES], &record);
        if (record.fileId == FILE_ID_UNUSED) {
            a->m_freeSlots.push_back(slot);
            continue;
        }
        // An index the MFT cannot hold is dropped here, before it sizes anything.
        if (record.mftIndex < INDEX_FIRST_FILE || record.mftIndex >= EntryCount(a)) {
            LogMsgW(LOG_ERROR, u"Entry %u exists in directory but not mft", record.mftIndex);
            record = {FILE_ID_UNUSED, 0};
            a->m_freeSlots.push_back(slot);
            a->m_openChanged = true;
            continue;
        }
        // Two records for one id leave open which content is meant, so the whole directory is
        // refused.
        if (a->m_dirSlot.count(record.fileId))
            return false;
        a->m_dirSlot[record.fileId] = slot;
        a->m_contentIds[record.mftIndex].push_back(record.fileId);
    }
    std::reverse(a->m_freeSlots.begin(), a->m_freeSlots.end());

    // Cross-check: every first-stream entry is named, every named index is one.
    for (uint32_t i = INDEX_FIRST_FILE; i < EntryCount(a); ++i) {
        if (IsFirstStream(a, i) && !a->m_contentIds.count(i)) {
            LogMsgW(LOG_ERROR, u"Entry %u exists in mft but not directory", i);
            DeleteChain(a, i);
            a->m_openChanged = true;
        }
    }
    // Gathered first because RemoveContent erases from the map being walked, and sorted so that
    // the log does not follow hash order. These indices head no chain, so only their ids go.
    std::vector<uint32_t> named;
    for (const auto& content : a->m_contentIds)
        if (!IsFirstStream(a, content.first))
            named.push_back(content.first);
    std::sort(named.begin(), named.end());
    for (uint32_t index : named) {
        LogMsgW(LOG_ERROR, u"Entry %u exists in directory but not mft", index);
        RemoveContent(a, index);
        a->m_openChanged = true;
    }
    return true;
}

// ---- Repair --------------------------------------------------------------------------

void Progress(ExeArchive* a, uint32_t numerator, uint32_t denominator) {
    if (a->m_progress)
        a->m_progress(numerator, denominator);
}

bool LoadMftAndDirectory(ExeArchive* a, uint64_t offset, uint64_t bytes, uint32_t* generation) {
    return LoadMft(a, offset, bytes, generation) && LoadDirectory(a);
}

// Scans the whole file for MFT images and keeps the newest that loads.
bool FindMft(ExeArchive* a, uint32_t denominator) {
    std::vector<uint8_t> buffer(REPAIR_BUFFER_BYTES);
    bool     kept = false, inMemory = false;
    uint64_t keptOffset = 0, keptBytes = 0;
    uint32_t keptGeneration = 0, chunk = 0;
    for (uint64_t at = 0; at < a->m_fileSize; at += REPAIR_BUFFER_BYTES, ++chunk) {
        Progress(a, chunk, denominator);
        uint32_t bytes = uint32_t(std::min<uint64_t>(REPAIR_BUFFER_BYTES, a->m_fileSize - at));
        // An unreadable chunk ends the search, but an MFT found before it still counts.
        if (!ReadAt(a, at, buffer.data(), bytes))
            break;
        // Allocate hands out whole blocks, so an MFT can start only at a multiple of the block
        // size.
        for (uint32_t pos = 0; pos < bytes && bytes - pos >= MFT_ENTRY_BYTES; pos += a->m_blockSize) {
            const uint8_t* p = &buffer[pos];
            uint32_t count = LoadLe32(p + 12);
            if (LoadLe32(p) != SIGNATURE || LoadLe32(p + 8) != 0 || count < INDEX_FIRST_FILE)
                continue;
            uint32_t generation;
            uint64_t mftBytes = uint64_t(count) * MFT_ENTRY_BYTES;
            // A failed load leaves the in-memory MFT half replaced.
            inMemory = LoadMftAndDirectory(a, at + pos, mftBytes, &generation);
            // The signed difference keeps the order across the wrap in Flush, where 1 follows
            // 0xFFFFFFFF: 1 - 0xFFFFFFFF is 2 in 32 bits, so 1 counts as newer. Of equal
            // generations the first found stays.
            if (inMemory && (!kept || int32_t(generation - keptGeneration) > 0)) {
                kept           = true;
                keptOffset     = at + pos;
                keptBytes      = mftBytes;
                keptGeneration = generation;
            } else {
                // An older image that loaded well has also replaced the kept one in memory, so the
                // kept one is loaded again after the scan.
                inMemory = false;
            }
        }
    }
    if (!kept)
        return false;
    if (!inMemory) {
        uint32_t generation;
        bool     loaded = LoadMftAndDirectory(a, keptOffset, keptBytes, &generation);
        ASSERT(loaded);
    }
    a->m_header.mftOffset = keptOffset;
    a->m_header.mftBytes  = uint32_t(keptBytes);
    return true;
}

// The first entry of the chain that holds `index`, through the entries that
// point at each other (prev, built once per scan); 0 for an entry no chain holds.
uint32_t FirstOfChain(ExeArchive* a, uint32_t index, const std::vector<uint32_t>& prev) {
    // With 20, 24, 22 chained, prev[22] is 24 and prev[24] is 20, so 22 leads back to 20. The step
    // limit ends a loop that contains no first stream.
    for (uint32_t steps = 0; steps < EntryCount(a); ++steps) {
        if (IsFirstStream(a, index))
            return index;
        uint32_t p = index < prev.size() ? prev[index] : 0;
        // prev dates from the start of the scan and entries may have been dropped since, so each
        // link is checked against the entry itself.
        if (!p || p >= EntryCount(a) || !(a->m_entryArray[p].flags & FLAG_ENTRY_USED) ||
            a->m_entryArray[p].nextStream != index)
            return 0;
        index = p;
    }
    return 0;
}

uint32_t StoredCrc(ExeArchive* a, const MftEntry& entry, std::vector<uint8_t>* buffer) {
    if (entry.offset > a->m_fileSize || entry.size > a->m_fileSize - entry.offset)
        return 0;
    uint32_t crc = 0;
    for (uint32_t done = 0; done < entry.size;) {
        uint32_t bytes = std::min(entry.size - done, REPAIR_BUFFER_BYTES);
        if (!ReadAt(a, entry.offset + done, buffer->data(), bytes))
            return crc ^ 0xFFFFFFFF;  // unreadable bytes never match
        crc = CrcCompute(crc, buffer->data(), bytes);
        done += bytes;
    }
    return crc;
}

void ScanFiles(ExeArchive* a, uint32_t mftPart, uint32_t scanPart, uint32_t denominator) {
    std::vector<uint8_t> buffer(REPAIR_BUFFER_BYTES);
    std::vector<uint32_t> prev(EntryCount(a), 0);
    for (uint32_t index = INDEX_FIRST_FILE; index < EntryCount(a); ++index)
        if ((a->m_entryArray[index].flags & FLAG_ENTRY_USED) && a->m_entryArray[index].nextStream)
            prev[a->m_entryArray[index].nextStream] = index;
    uint32_t calls = 0;
    for (uint32_t index = INDEX_FIRST_FILE; index < EntryCount(a); ++index) {
        const MftEntry entry = a->m_entryArray[index];
        if (!(entry.flags & FLAG_ENTRY_USED))
            continue;
        // Compares the share of entries done with the share of calls made, both scaled to 65536.
        // The numerator reported here stays below the denominator; Repair makes the closing call.
        if (uint64_t(index) * 65536 / EntryCount(a) >= uint64_t(calls) * 65536 / scanPart)
            Progress(a, mftPart + calls++, denominator);
        if (StoredCrc(a, entry, &buffer) == entry.crc)
            continue;
        LogMsgW(LOG_ERROR, u"Entry %u fails its CRC", index);
        // One bad stream costs the whole file: all ids of its content go first, then the chain
        // with its intact streams. A stray entry that belongs to no chain is dropped alone.
        uint32_t first = FirstOfChain(a, index, prev);
        if (first) {
            RemoveContent(a, first);
            DeleteChain(a, first);
        } else {
            DropEntry(a, index);
        }
    }
}

void MarkDirty(ExeArchive* a);
void Flush(ExeArchive* a);

// Changes memory only; m_repaired later tells ExeArchiveCreate to store the result if the archive
// is writable.
bool Repair(ExeArchive* a, bool findMft) {
    LogMsg(LOG_PERF, "Repairing corrupt archive");
    ASSERTMSG(!(REPAIR_BUFFER_BYTES % a->m_blockSize), "!(bufferSize % blockSize)");
    // A file of 2.5 MiB whose MFT must be searched for counts 3 parts for the search and 10 for
    // checking streams, 13 in all.
    uint32_t fileMiB  = uint32_t((a->m_fileSize + REPAIR_BUFFER_BYTES - 1) / REPAIR_BUFFER_BYTES);
    uint32_t mftPart  = findMft ? fileMiB : 0;
    uint32_t scanPart = std::max(fileMiB, REPAIR_MIN_SCAN_PART);
    uint32_t denominator = mftPart + scanPart;
    if (findMft && !FindMft(a, denominator)) {
        LogMsg(LOG_PERF, "Repair found no archive");
        return false;
    }
    ScanFiles(a, mftPart, scanPart, denominator);
    Progress(a, denominator, denominator);
    a->m_repaired = true;
    return true;
}

// ---- Flushing -------------------------------------------------------------------------

void MarkDirty(ExeArchive* a) {
    ASSERTMSG(!a->m_dirty, "!m_dirty");
    a->m_dirty = true;
    // While a flush runs, the flag on disk is already set and m_header may name an MFT that is not
    // durable yet, so the header must not be written from here.
    if (a->m_writeState != STATE_READY)
        return;
    ASSERTMSG(!(a->m_header.flags & ARCHIVE_FLAG_MODIFICATION), "!IsModificationInProgress()");
    a->m_header.flags |= ARCHIVE_FLAG_MODIFICATION;
    WriteHeaderTail(a);
}

// Writes in order of dependence: the directory, then the MFT that records its place and CRC, and
// last the header, which ExeArchiveNotify writes once both are on disk.
void Flush(ExeArchive* a) {
    ASSERTMSG(a->m_dirty, "m_dirty");
    ASSERTMSG(a->m_writeState == STATE_READY, "m_writeState == STATE_READY");
    ASSERTMSG(a->m_header.flags & ARCHIVE_FLAG_MODIFICATION, "IsModificationInProgress()");
    a->m_dirty = false;
    // Taken over before the directory and MFT are placed. The space those two give up below joins
    // m_pendingFrees and waits for the next flush, so the previous MFT and directory survive this
    // one.
    a->m_freesToRelease.insert(a->m_freesToRelease.end(), a->m_pendingFrees.begin(),
                               a->m_pendingFrees.end());
    a->m_pendingFrees.clear();

    uint32_t dirBytes = uint32_t(a->m_dirRecords.size() * ARCHIVE_DIR_RECORD_BYTES);
    std::vector<uint8_t> dir(dirBytes);
    for (size_t i = 0; i < a->m_dirRecords.size(); ++i)
        ArchiveDirRecordWrite(a->m_dirRecords[i], &dir[i * ARCHIVE_DIR_RECORD_BYTES]);
    Place(a, INDEX_DIRECTORY, dirBytes, 0, CrcCompute(0, dir.data(), dirBytes));
    if (dirBytes)
        Write(a, a->m_entryArray[INDEX_DIRECTORY].offset, dir.data(), dirBytes);

    ASSERTMSG(a->m_descriptor.signature == SIGNATURE,
              "descriptor.descriptor.signature == SIGNATURE");
    a->m_descriptor.generation = a->m_descriptor.generation == 0xFFFFFFFF
                                     ? 1
                                     : a->m_descriptor.generation + 1;
    a->m_descriptor.entryCount = EntryCount(a);
    uint32_t mftBytes = EntryCount(a) * MFT_ENTRY_BYTES;
    // Placed before the image is built, because the image contains this entry too.
    Place(a, INDEX_MFT, mftBytes, 0, 0);
    std::vector<uint8_t> image(mftBytes);
    MftDescriptorWrite(a->m_descriptor, image.data());
    for (uint32_t i = 1; i < EntryCount(a); ++i)
        MftEntryWrite(a->m_entryArray[i], &image[size_t(i) * MFT_ENTRY_BYTES]);
    // The MFT's own entry holds the image's CRC, so that entry is written into the image again
    // once the value is known.
    a->m_entryArray[INDEX_MFT].crc = ArchiveMftComputeCrc(image.data(), mftBytes);
    MftEntryWrite(a->m_entryArray[INDEX_MFT], &image[INDEX_MFT * MFT_ENTRY_BYTES]);
    Write(a, a->m_entryArray[INDEX_MFT].offset, image.data(), mftBytes);

    a->m_header.mftOffset = a->m_entryArray[INDEX_MFT].offset;
    a->m_header.mftBytes  = mftBytes;
    // Set before the callback, so that a completion reported from within it finds the right state.
    a->m_writeState       = STATE_FLUSHING;
    a->m_io.flush(a->m_context);
}

// A change made during a flush starts nothing here; when the marker arrives, ExeArchiveNotify
// begins one flush for all that have gathered.
void FlushIfDue(ExeArchive* a) {
    if (a->m_dirty && a->m_writeState == STATE_READY && a->m_autoFlush)
        Flush(a);
}

void Changed(ExeArchive* a) {
    if (!a->m_dirty)
        MarkDirty(a);
    FlushIfDue(a);
}

// ---- Creation ---------------------------------------------------------------------------

void SetReservedShape(MftEntry* entry) {
    *entry       = MftEntry{};
    entry->flags = MFT_RESERVED_FLAGS;
}

void CreateNew(ExeArchive* a) {
    // The old bytes go: a stale MFT left behind could win a later repair scan.
    a->m_io.truncate(a->m_context, 0);
    a->m_fileSize  = 0;
    a->m_blockSize = ARCHIVE_BLOCK_SIZE_NEW;
    a->m_entryArray.assign(INDEX_FIRST_FILE, MftEntry{});
    a->m_freeEntries.clear();
    a->m_descriptor = MftDescriptor{SIGNATURE, 0, 0, INDEX_FIRST_FILE, {}};
    SetReservedShape(&a->m_entryArray[INDEX_HEADER]);
    SetReservedShape(&a->m_entryArray[INDEX_MFT]);
    SetReservedShape(&a->m_entryArray[INDEX_DIRECTORY]);
    // All entries are still empty, so this sets the end to 0, and the header, placed first, gets
    // offset 0.
    RebuildFreeSpace(a);
    a->m_header = ArchiveHeaderInit(ARCHIVE_FLAG_MODIFICATION);
    Place(a, INDEX_HEADER, ARCHIVE_HEADER_BYTES, 0, 0);
    ASSERTMSG(a->m_entryArray[INDEX_HEADER].offset == 0, "entry.offset == 0");
    WriteHeaderWhole(a);
    ClearDirectory(a);
    // Set directly, because MarkDirty asserts that the modification flag is clear and the header
    // just written already carries it.
    a->m_dirty = true;
    Flush(a);
}

// On a writable archive, false makes ExeArchiveCreate truncate the file and start anew, so an
// early return added here would cost the user's data.
bool Open(ExeArchive* a) {
    if (a->m_fileSize < ARCHIVE_HEADER_BYTES)
        return false;
    uint8_t bytes[ARCHIVE_HEADER_BYTES];
    if (!ReadAt(a, 0, bytes, ARCHIVE_HEADER_BYTES))
        return false;
    ArchiveHeaderRead(bytes, &a->m_header);
    if (!ArchiveHeaderIsValid(a->m_header)) {
        // A damaged header on a writable archive: what the scan finds is kept
        // and the header rebuilt over it, before anything is given up.
        if (!a->m_writable)
            return false;
        // The damaged header's block size is no evidence: the format's own
        // is scanned for first, a smaller one only when that finds nothing.
        uint32_t claimed  = a->m_header.blockSize;
        a->m_blockSize    = ARCHIVE_BLOCK_SIZE_NEW;
        a->m_header.flags = 0;
        bool repaired     = Repair(a, true);
        // A smaller block size allows MFTs at offsets that the first, wider stride passed over.
        if (!repaired && ArchiveBlockSizeIsValid(claimed) && claimed < ARCHIVE_BLOCK_SIZE_NEW) {
            a->m_blockSize = claimed;
            repaired       = Repair(a, true);
        }
        if (!repaired) {
            a->m_blockSize = ARCHIVE_BLOCK_SIZE_NEW;
            return false;
        }
        WriteHeaderWhole(a);
        return true;
    }
    a->m_blockSize = a->m_header.blockSize;
    uint64_t mftEnd = a->m_header.mftOffset + a->m_header.mftBytes;
    // An end below the start means that the 64-bit sum wrapped.
    bool repairDue  = mftEnd < a->m_header.mftOffset || mftEnd > a->m_fileSize ||
                     (a->m_header.flags & ARCHIVE_FLAG_REPAIR);
    // Cleared in memory; on disk the flags remain until the next header write.
    a->m_header.flags &= ~(ARCHIVE_FLAG_MODIFICATION | ARCHIVE_FLAG_REPAIR);

    uint32_t generation;
    bool loaded = a->m_header.mftBytes &&
                  LoadMftAndDirectory(a, a->m_header.mftOffset, a->m_header.mftBytes, &generation);
    if (loaded && !repairDue)
        return true;
    // If the MFT loaded, only the streams are checked; otherwise the file is first searched for
    // one.
    if (!Repair(a, !loaded)) {
        a->m_blockSize = ARCHIVE_BLOCK_SIZE_NEW;
        return false;
    }
    return true;
}

void Reset(ExeArchive* a) {
    ClearFreeSpace(a);
    ClearDirectory(a);
    a->m_entryArray.clear();
    a->m_freeEntries.clear();
    a->m_repaired = a->m_openChanged = false;
}

}  // namespace

ExeArchive* ExeArchiveCreate(uint64_t fileSize, bool writable, const ExeArchiveIo& io,
                             void* context, ExeArchiveProgressProc progress) {
    ASSERTMSG(io.readSync && io.readStream, "io.readSync");
    ASSERTMSG(!writable || (io.write && io.writeSync && io.flush && io.marker && io.truncate),
              "io.write");
    auto* a       = new ExeArchive;
    a->m_io       = io;
    a->m_context  = context;
    a->m_progress = progress;
    a->m_writable = writable;
    a->m_fileSize = fileSize;
    if (Open(a)) {
        // What the open dropped or repaired exists only in memory so far, and this starts the
        // flush that stores it. A read-only archive works from the repaired state and leaves the
        // file alone.
        if (writable && (a->m_repaired || a->m_openChanged))
            Changed(a);
        return a;
    }
    if (!writable) {
        delete a;
        return nullptr;
    }
    Reset(a);
    CreateNew(a);
    return a;
}

// Starts no flush and waits for none, so the caller first makes sure that the archive is neither
// dirty nor in the middle of one. The result is the end of the space in use.
uint64_t ExeArchiveDestroy(ExeArchive* archive) {
    ASSERTMSG(archive, "archive");
    uint64_t end = archive->m_fileEnd;
    delete archive;
    return end;
}

// Takes the flush forward by two notices: the end of the first file flush, then the marker queued
// behind the header's flush. A notice that does not fit the current state is ignored, such as the
// header's own flush completing.
void ExeArchiveNotify(ExeArchive* a, uint32_t code) {
    ASSERTMSG(a, "archive");
    if (code == NOTIFY_FILE_FLUSH && a->m_writeState == STATE_FLUSHING) {
        // The MFT is durable: the header may name it. Its flag stays set.
        WriteHeaderTail(a);
        a->m_writeState = STATE_HEADER;
        a->m_io.flush(a->m_context);
        a->m_io.marker(a->m_context);
    } else if (code == NOTIFY_FILE_MARKER && a->m_writeState == STATE_HEADER) {
        // The header that names the new MFT has gone out, so the space given up before this flush
        // began can be handed out again.
        ReleaseFrees(a);
        a->m_writeState = STATE_READY;
        if (a->m_dirty) {
            // More changes came in meanwhile, so the modification flag stays set. Without
            // auto-flush they wait for ExeArchiveSetAutoFlush.
            if (a->m_autoFlush)
                Flush(a);
        } else {
            a->m_header.flags &= ~ARCHIVE_FLAG_MODIFICATION;
            WriteHeaderTail(a);
        }
    }
}

uint32_t ExeArchiveFindStream(ExeArchive* a, uint32_t fileId, uint8_t stream) {
    ASSERTMSG(a, "archive");
    uint32_t first = FindFirstIndex(a, fileId);
    return first ? FindInChain(a, first, stream) : 0;
}

bool ExeArchiveEntryInUse(ExeArchive* a, uint32_t mftIndex) {
    ASSERTMSG(a, "archive");
    return mftIndex && mftIndex < EntryCount(a) && (a->m_entryArray[mftIndex].flags & FLAG_ENTRY_USED);
}

// A missing stream gives index, size and extra bytes of 0 and returns false. An empty stream also
// has size 0, but its index is not 0.
bool ExeArchiveGetStreamInfo(ExeArchive* a, uint32_t fileId, uint8_t stream, uint32_t* mftIndex,
                             uint32_t* size, uint32_t* extraBytes) {
    uint32_t index = ExeArchiveFindStream(a, fileId, stream);
    const MftEntry entry = index ? a->m_entryArray[index] : MftEntry{};
    *mftIndex   = index;
    *size       = entry.size;
    *extraBytes = entry.extraBytes;
    return index != 0;
}

void ExeArchiveReadStream(ExeArchive* a, uint32_t mftIndex, void* buffer, uint32_t* crc) {
    ASSERTMSG(a, "archive");
    const MftEntry& entry = Entry(a, mftIndex);
    // An empty stream has no bytes on disk to read, so callers check its size first.
    ASSERTMSG(entry.size, "entry.size");
    *crc = entry.crc;
    // The data is not checked here; the caller compares it with the CRC handed out above.
    a->m_io.readStream(a->m_context, entry.offset, buffer, entry.size);
}

uint32_t ExeArchiveWriteStream(ExeArchive* a, uint32_t fileId, uint8_t stream, const void* data,
                               uint32_t size, uint32_t extraBytes) {
    ASSERTMSG(a, "archive");
    ASSERTMSG(a->m_writable, "m_writable");
    ASSERTMSG(fileId != FILE_ID_UNUSED, "fileId != FILE_ID_UNUSED");
    ASSERTMSG(extraBytes <= size && extraBytes <= 0xFFFF, "extraBytes <= size");
    // Comes first, so that the modification flag is sent ahead of any new bytes.
    if (!a->m_dirty)
        MarkDirty(a);
    uint32_t first = FindFirstIndex(a, fileId);
    uint32_t index;
    if (!first) {
        index = NewFirstEntry(a, stream);
        EnterFileId(a, fileId, index);
    } else {
        // Ids linked to the same content share this chain, so all of them see the new bytes.
        index = FindInChain(a, first, stream);
        if (!index)
            index = AddStreamEntry(a, first, stream);
    }
    Place(a, index, size, extraBytes, CrcCompute(0, data, size));
    if (size)
        Write(a, a->m_entryArray[index].offset, data, size);
    FlushIfDue(a);
    return index;
}

bool ExeArchiveLink(ExeArchive* a, uint32_t linkFileId, uint32_t existingFileId) {
    ASSERTMSG(a, "archive");
    ASSERTMSG(linkFileId != FILE_ID_UNUSED && existingFileId != FILE_ID_UNUSED,
              "fileId != FILE_ID_UNUSED");
    uint32_t index = FindFirstIndex(a, existingFileId);
    if (!index)
        return false;
    if (linkFileId == existingFileId)
        return true;
    // The link's old content goes when this was its last id. If both ids already share one
    // content, existingFileId still names it, so nothing is deleted and the link is simply entered
    // again.
    if (FindFirstIndex(a, linkFileId)) {
        uint32_t emptied = RemoveFileId(a, linkFileId);
        if (emptied)
            DeleteChain(a, emptied);
    }
    EnterFileId(a, linkFileId, index);
    Changed(a);
    return true;
}

bool ExeArchiveDelete(ExeArchive* a, uint32_t fileId) {
    ASSERTMSG(a, "archive");
    ASSERTMSG(fileId != FILE_ID_UNUSED, "fileId != FILE_ID_UNUSED");
    if (!FindFirstIndex(a, fileId))
        return false;
    uint32_t emptied = RemoveFileId(a, fileId);
    // Content that other ids still name keeps its streams; only this id is gone.
    if (emptied)
        DeleteChain(a, emptied);
    Changed(a);
    return true;
}

bool ExeArchiveGetIdRange(ExeArchive* a, uint32_t fileId, uint32_t* lowest, uint32_t* highest) {
    ASSERTMSG(a, "archive");
    *lowest = *highest = 0;
    uint32_t index = FindFirstIndex(a, fileId);
    if (!index)
        return false;
    // Not empty: RemoveFileId erases a content's list along with its last id.
    const std::vector<uint32_t>& ids = a->m_contentIds[index];
    *lowest  = *std::min_element(ids.begin(), ids.end());
    *highest = *std::max_element(ids.begin(), ids.end());
    return true;
}

void ExeArchiveGetIds(ExeArchive* a, uint32_t fileId, TArray<uint32_t>* ids) {
    ASSERTMSG(a, "archive");
    // Replaces what the array held, whereas ExeArchiveListFiles appends. The result includes
    // fileId itself.
    ids->Clear();
    if (uint32_t index = FindFirstIndex(a, fileId)) {
        for (uint32_t id : a->m_contentIds[index])
            ids->Add(id);
    }
}

void ExeArchiveSetAutoFlush(ExeArchive* a, bool on) {
    ASSERTMSG(a, "archive");
    a->m_autoFlush = on;
    // With either value of on, changes held back so far are flushed now unless a flush is running.
    // Calling this with false is thus a way to flush by hand.
    if (a->m_dirty && a->m_writeState == STATE_READY)
        Flush(a);
}

void ExeArchiveRequestRepair(ExeArchive* a) {
    ASSERTMSG(a, "archive");
    ASSERTMSG(a->m_writable, "m_writable");
    a->m_header.flags |= ARCHIVE_FLAG_REPAIR;
    // The flag makes the next open check every stream. During a flush it stays in m_header and
    // goes out with a later header write, since the MFT named there may not be durable yet.
    if (a->m_writeState == STATE_READY)
        WriteHeaderTail(a);
}

void ExeArchiveListFiles(ExeArchive* a, TArray<ExeArchiveListing>* files) {
    ASSERTMSG(a, "archive");
    ASSERTMSG(files, "files");
    if (files->Capacity() < files->Count() + 65536)
        files->Reserve(files->Count() + 65536);
    // Adds one listing per stream, in the map's unspecified order; streams of one content carry
    // the same lowest and highest id.
    for (const auto& content : a->m_contentIds) {
        const std::vector<uint32_t>& ids = content.second;
        uint32_t lowest  = *std::min_element(ids.begin(), ids.end());
        uint32_t highest = *std::max_element(ids.begin(), ids.end());
        for (uint32_t index = content.first; index; index = a->m_entryArray[index].nextStream) {
            const MftEntry& entry = a->m_entryArray[index];
            files->Add(ExeArchiveListing{entry.offset, entry.size + entry.extraBytes, entry.stream,
                                         0, lowest, highest});
        }
    }
}

bool ExeArchiveIsWritable(const ExeArchive* a) { return a->m_writable; }
// False as soon as a flush begins, so all changes are stored only when the write state is
// STATE_READY as well.
bool ExeArchiveIsDirty(const ExeArchive* a) { return a->m_dirty; }
uint32_t ExeArchiveGetWriteState(const ExeArchive* a) { return a->m_writeState; }
uint64_t ExeArchiveGetFileEnd(const ExeArchive* a) { return a->m_fileEnd; }
// Counts the reserved and unused entries too, not just files.
uint32_t ExeArchiveGetEntryCount(const ExeArchive* a) { return EntryCount(a); }
bool ExeArchiveWasRepaired(const ExeArchive* a) { return a->m_repaired; }
