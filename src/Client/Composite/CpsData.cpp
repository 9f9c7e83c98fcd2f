/*
 * Parses the composite data file into three shared tables: type rows, a pool of ids and the item
 * records. A type entry is a run of ids in the pool, and each id there indexes the records. Load
 * and Parse empty the tables before they fill them, so pointers and references from the lookups
 * hold only until the next load, parse or free. The manifest functions walk the records to collect
 * file ids for download.
 */
#include "Client/Composite/CpsData.h"

#include <cstring>
#include <iterator>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/Const/Programmer/ConstChar.h"

namespace {

struct CompositeTypeEntry {
    uint16_t count;
    uint16_t start;
};

struct CompositeTypeRow {
    CompositeTypeEntry entry[COMPOSITE_DATA_PROFESSIONS][COMPOSITE_DATA_TYPES];
};

// Bit 0 marks the texture slots, whose files have a half-resolution companion at file id + 1. The
// geometry slots 0 and 5 and the standalone slot 10 have none.
constexpr uint8_t s_fileFlags[COMPOSITE_ITEM_FILES] = {0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0};

TArray<CompositeTypeRow> s_type;
TArray<uint16_t>         s_pool;
TArray<CompositeItem>    s_items;

// A cursor over the file's bytes. Read does no check of its own, so Has must be asked first.
struct CompositeReader {
    const uint8_t* at;
    const uint8_t* end;

    bool Has(size_t bytes) const { return size_t(end - at) >= bytes; }
    // The low byte comes first: the bytes 34 12 read as 0x1234.
    uint32_t Read(unsigned bytes) {
        uint32_t value = 0;
        for (unsigned i = 0; i < bytes; ++i)
            value |= uint32_t(at[i]) << (8 * i);
        at += bytes;
        return value;
    }
};

// The layout is one byte with the row count, then for each row 11 professions of 20 lists, each a
// 16-bit count and its ids, then item records up to the end. On false the tables are left partly
// filled, and CompositeDataParse empties them.
bool ParseInto(const uint8_t* data, uint32_t bytes) {
    CompositeReader r{data, data + bytes};
    if (!r.Has(1))
        return false;
    uint32_t rows = r.Read(1);
    s_type.SetCount(rows);
    for (CompositeTypeRow& row : s_type)
        for (auto& profession : row.entry)
            for (CompositeTypeEntry& entry : profession) {
                if (!r.Has(2))
                    return false;
                uint32_t count = r.Read(2);
                if (!r.Has(size_t(count) * 2))
                    return false;
                // Starts are 16-bit: a pool that outgrows them cannot be addressed.
                if (s_pool.Count() + count > 0xffff)
                    return false;
                entry.count = uint16_t(count);
                entry.start = uint16_t(s_pool.Count());
                for (uint32_t i = 0; i < count; ++i)
                    s_pool.Add(uint16_t(r.Read(2)));
            }
    // A partial header at the end is padding, not a record.
    while (r.Has(4)) {
        // A record carries no id of its own: its position is the id. The first record is id 0,
        // which CompositeDataIsValidId refuses.
        CompositeItem* item = s_items.New();
        std::memset(item, 0, sizeof(*item));
        item->header = r.Read(4);
        for (uint32_t slot = 0; slot < COMPOSITE_ITEM_FILES; ++slot) {
            // The low 11 header bits tell which slots are stored; the others take no bytes and
            // stay 0. A header of 0x403 is followed by three file ids, for slots 0, 1 and 10.
            if (!(item->header & (1u << slot)))
                continue;
            if (!r.Has(4))
                return false;
            item->file[slot] = r.Read(4);
        }
    }
    // Every listed id is looked up later without a check: one that names no
    // record makes the file corrupt here.
    for (uint16_t id : s_pool)
        if (!id || id >= s_items.Count())
            return false;
    return true;
}

} // namespace

void CompositeDataFree() {
    s_type.Clear();
    s_pool.Clear();
    s_items.Clear();
}

bool CompositeDataParse(const void* data, uint32_t bytes) {
    CompositeDataFree();
    if (!data && bytes)
        return false;
    if (ParseInto(static_cast<const uint8_t*>(data), bytes))
        return true;
    CompositeDataFree();
    return false;
}

bool CompositeDataLoad(uint32_t fileId) {
    CompositeDataFree();
    uint32_t error = 0;
    // Without a default archive no open is tried, and the log line shows error 0.
    HFile    file  = FileArchiveHasDefault() ? FileOpenId(fileId, FILE_OPEN_READ, &error) : nullptr;
    if (!file) {
        LogMsg(LOG_ERROR, "Failed to open composite data file %u (error %u)", fileId, error);
        return false;
    }
    uint32_t    bytes = 0;
    const void* data  = FileLock(file, &bytes);
    bool        read  = data != nullptr;
    bool        ok    = read && CompositeDataParse(data, bytes);
    if (data)
        FileUnlock(file, data);
    // The file is unlocked and closed before the corrupt case below deletes it from the archive.
    HandleClose(HandleRecOf(file));
    if (!read) {
        LogMsg(LOG_ERROR, "Failed to read composite data file %u", fileId);
        return false;
    }
    if (!ok) {
        LogMsg(LOG_ERROR, "Failed to parse composite data file %u (corrupt)", fileId);
        // The next download brings the file again; the deletion is written
        // at once, also while a download holds the archive's flushing off.
        //   FileArchiveFlush (1) = FileArchiveSetAutoFlush (true)
        FileArchiveDelete(nullptr, fileId);
        FileArchiveSetAutoFlush(nullptr, true);
        return false;
    }
    return true;
}

const uint16_t* CompositeDataGetTypeIds(uint32_t type, uint32_t row, uint32_t profession, uint32_t* count) {
    ASSERTMSG(count, "count");
    ASSERTMSG(profession < COMPOSITE_DATA_PROFESSIONS, "profession < arrsize(s_type[0].count)");
    ASSERTMSG(type < COMPOSITE_DATA_TYPES, "type < arrsize(s_type[0].count[0])");
    *count = 0;
    if (row >= s_type.Count())
        return nullptr;
    const CompositeTypeEntry* entry = &s_type[row].entry[profession][type];
    if (!entry->count) {
        // Chapters count from 1 and rows from 0, so chapter 2 falls back to row 1. Chapter 0, or a
        // row past the table, gives row 0, which exists because the first row test passed.
        uint32_t chapter = ConstCharGetProfessionChapter(profession);
        row              = chapter ? chapter - 1 : 0;
        if (row >= s_type.Count())
            row = 0;
        entry = &s_type[row].entry[profession][type];
        if (!entry->count)
            return nullptr;
    }
    ASSERTMSG(entry->start < s_pool.Count(), "index < m_count");
    *count = entry->count;
    return s_pool.Ptr() + entry->start;
}

bool CompositeDataIsValidId(uint32_t id) {
    return id && id < s_items.Count();
}

const CompositeItem& CompositeDataGetItem(uint32_t id) {
    ASSERTMSG(id != 0, "id != 0");
    ASSERTMSG(id < s_items.Count(), "id < s_items.Count()");
    return s_items[id];
}

const CompositeItem* CompositeDataGetItems(uint32_t* count) {
    ASSERTMSG(count, "count");
    *count = s_items.Count();
    return s_items.Ptr();
}

bool CompositeDataFileHasLowRes(uint32_t fileSlot) {
    ASSERTMSG(fileSlot < std::size(s_fileFlags), "file < arrsize(s_fileFlags)");
    return s_fileFlags[fileSlot] & 1;
}

bool CompositeDataIsFileListed(uint32_t fileId) {
    ASSERTMSG(fileId, "fileId");
    ASSERTMSG(!(fileId & 0x80000000u), "!(fileId & FILE_ID_RESERVED_BIT)");
    return false;
}

void CompositeDataGetFileName(uint32_t fileId, char16_t* name, uint32_t capacity) {
    ASSERTMSG(fileId, "id");
    ASSERTMSG(!(fileId & 0x80000000u), "!(id & FILE_ID_RESERVED_BIT)");
    ASSERTMSG(capacity >= FILE_ID_MAX_PATH, "pathLength >= FILE_ID_MAX_PATH");
    FileIdToName(fileId, name);
}

void CompositeGetManifest(uint32_t idCount, const uint32_t ids[], std::vector<uint32_t>* files) {
    ASSERTMSG(!idCount || ids, "!idCount || ids");
    ASSERTMSG(files, "files");
    for (uint32_t i = 0; i < idCount; ++i) {
        uint32_t id = ids[i];
        // The ids come from the server's manifests.
        if (!CompositeDataIsValidId(id)) {
            LogMsg(LOG_ERROR, "Composite %u requested for manifest names no composite item", id);
            continue;
        }
        const CompositeItem& item = s_items[id];
        if (CompositeItemClass(item) < COMPOSITE_CLASS_FIRST_ITEM)
            LogMsg(LOG_PERF, "Non-item composite %u requested for manifest", id);
        if (item.header & COMPOSITE_ITEM_DEVELOPMENT)
            continue;
        // These are the full-resolution ids, and a file shared by two items is added twice.
        for (uint32_t file : item.file)
            if (file)
                files->push_back(file);
    }
}

void CompositeGetAllFiles(std::vector<uint32_t>* files) {
    ASSERTMSG(files, "files");
    // Starts at 1 because id 0 names no item.
    for (uint32_t id = 1; id < s_items.Count(); ++id) {
        const CompositeItem& item = s_items[id];
        if (item.header & COMPOSITE_ITEM_DEVELOPMENT)
            continue;
        // Adding the flag bit turns a texture's id into its companion's: texture file 500 is
        // listed as 501, geometry file 500 stays 500.
        for (uint32_t slot = 0; slot < COMPOSITE_ITEM_FILES; ++slot)
            if (item.file[slot])
                files->push_back(item.file[slot] + (s_fileFlags[slot] & 1));
    }
}
