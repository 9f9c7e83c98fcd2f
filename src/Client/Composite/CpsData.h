// The composite data file: per race, profession and type the lists of
// composite ids a player composite is built from, and the composite item
// records (header and up to eleven archive files) indexed by composite id.
// Read whole at start-up; a file that cannot be read or parsed leaves the
// tables empty, and every lookup then answers none.
#pragma once
#include <cstdint>
#include <vector>

#include "Client/Const/ConstManifest.h"

constexpr uint32_t COMPOSITE_DATA_FILE         = CONST_COMPOSITE_DATA_FILE;
constexpr uint32_t COMPOSITE_ITEM_FILES        = 11;
constexpr uint32_t COMPOSITE_DATA_PROFESSIONS  = 11;
constexpr uint32_t COMPOSITE_DATA_TYPES        = 20;

// Item header bits.
constexpr uint32_t COMPOSITE_ITEM_FILE_MASK    = 0x7ff;
constexpr uint32_t COMPOSITE_ITEM_BLIT0_ADJUST = 0x800;
constexpr uint32_t COMPOSITE_ITEM_OVERLAY      = 0x4000;
constexpr uint32_t COMPOSITE_ITEM_DEVELOPMENT  = 0x20000;
constexpr uint32_t COMPOSITE_ITEM_PROF_SHIFT   = 18;
constexpr uint32_t COMPOSITE_ITEM_PROF_MASK    = 0xf;
constexpr uint32_t COMPOSITE_ITEM_CLASS_SHIFT  = 22;
// Classes from here on are equippable items.
constexpr uint32_t COMPOSITE_CLASS_FIRST_ITEM  = 14;

// File slots of an item.
enum CompositeFileSlot : uint32_t {
    COMPOSITE_FILE_GEOMETRY0 = 0,
    COMPOSITE_FILE_BLIT1_TEX0,
    COMPOSITE_FILE_BLIT1_MASK0,
    COMPOSITE_FILE_BLIT0_TEX0,
    COMPOSITE_FILE_BLIT0_MASK0,
    COMPOSITE_FILE_GEOMETRY1,
    COMPOSITE_FILE_BLIT1_TEX1,
    COMPOSITE_FILE_BLIT1_MASK1,
    COMPOSITE_FILE_BLIT0_TEX1,
    COMPOSITE_FILE_BLIT0_MASK1,
    COMPOSITE_FILE_STANDALONE,
};

struct CompositeItem {
    uint32_t header;
    uint32_t file[COMPOSITE_ITEM_FILES];
};
static_assert(sizeof(CompositeItem) == 48);

inline uint32_t CompositeItemClass(const CompositeItem& item) {
    return item.header >> COMPOSITE_ITEM_CLASS_SHIFT;
}
inline uint32_t CompositeItemProfession(const CompositeItem& item) {
    return (item.header >> COMPOSITE_ITEM_PROF_SHIFT) & COMPOSITE_ITEM_PROF_MASK;
}

// Reads the archive file and builds the tables; false (one Error line) when
// it cannot be opened, read or parsed. A corrupt file is deleted from the
// default archive so that the next download brings it again.
bool CompositeDataLoad(uint32_t fileId);
// Builds the tables from the bytes; false leaves them empty.
bool CompositeDataParse(const void* data, uint32_t bytes);
// Frees the tables.
void CompositeDataFree();

// The ids of a type list, falling back to the row of the profession's
// chapter and then to row 0; null with *count 0 when there are none.
const uint16_t* CompositeDataGetTypeIds(uint32_t type, uint32_t row, uint32_t profession, uint32_t* count);
// Whether a composite id names a record (0 never does).
bool CompositeDataIsValidId(uint32_t id);
// id must be valid (CompositeDataIsValidId).
const CompositeItem& CompositeDataGetItem(uint32_t id);
const CompositeItem* CompositeDataGetItems(uint32_t* count);
bool CompositeDataFileHasLowRes(uint32_t fileSlot);
// No file counts as listed already.
bool CompositeDataIsFileListed(uint32_t fileId);
void CompositeDataGetFileName(uint32_t fileId, char16_t* name, uint32_t capacity);

// Download planning: the files of the given composite ids (ids that name no
// record are skipped with a log line), and the files of every item with the
// half-resolution companion in place of each texture.
//   CpsAddFiles = CompositeGetManifest, CpsAddAllFiles = CompositeGetAllFiles
void CompositeGetManifest(uint32_t idCount, const uint32_t ids[], std::vector<uint32_t>* files);
void CompositeGetAllFiles(std::vector<uint32_t>* files);
