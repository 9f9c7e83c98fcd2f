#include "content/ContentCompositeData.h"

#include "Client/Const/ConstManifest.h"
#include "content/Content.h"
#include "content/ContentPlayerParts.h"

namespace {

constexpr uint32_t COMPOSITE_PROFESSIONS = 11;
constexpr uint32_t COMPOSITE_TYPES       = 20;
// Component files of the set: each texture's half-resolution companion is
// the id after it, so ids advance by two.
constexpr uint32_t COMPOSITE_FILE_BASE   = 0x2C00;
constexpr uint32_t COMPOSITE_BASE_FILES  = 0x319; // both geometries, both blit-0 textures and masks
constexpr uint32_t COMPOSITE_ALL_FILES   = 0x7ff;

ContentCompositeRecord Record(uint32_t header, uint32_t* nextFile) {
    ContentCompositeRecord record{header, {}};
    for (uint32_t bit = 0; bit < 11; ++bit)
        if (header & (1u << bit)) {
            record.files.push_back(*nextFile);
            *nextFile += 2;
        }
    return record;
}

} // namespace

uint32_t ContentCompositeHeader(uint32_t classId, uint32_t profession, uint32_t flags, uint32_t fileBits) {
    return (classId << 22) | ((profession & 0xf) << 18) | flags | (fileBits & 0x7ff);
}

void ContentPutCompositeData(const ContentCompositeData& data, ContentBytes* out) {
    ContentPut8(out, data.rows);
    for (uint32_t row = 0; row < data.rows; ++row)
        for (uint32_t profession = 0; profession < COMPOSITE_PROFESSIONS; ++profession)
            for (uint32_t type = 0; type < COMPOSITE_TYPES; ++type) {
                auto it = data.lists.find({row, profession, type});
                if (it == data.lists.end()) {
                    ContentPut16(out, 0);
                    continue;
                }
                ContentPut16(out, uint16_t(it->second.size()));
                for (uint16_t id : it->second)
                    ContentPut16(out, id);
            }
    for (const ContentCompositeRecord& record : data.records) {
        ContentPut32(out, record.header);
        for (uint32_t file : record.files)
            ContentPut32(out, file);
    }
}

ContentCompositeData ContentCompositeDataSet() {
    ContentCompositeData data;
    data.rows         = 3;
    uint32_t nextFile = COMPOSITE_FILE_BASE;
    data.records.push_back({0, {}});
    // One base part of every component class (0..13) and one item of every
    // equippable class (14..23), each of its own profession.
    for (uint32_t classId = 0; classId < 24; ++classId) {
        uint32_t bits = classId < 14 ? COMPOSITE_BASE_FILES : COMPOSITE_ALL_FILES;
        data.records.push_back(Record(ContentCompositeHeader(classId, classId % COMPOSITE_PROFESSIONS, 0, bits), &nextFile));
    }
    // An overlay, an item dyed on blit 0 without a mask, a development item.
    data.records.push_back(Record(ContentCompositeHeader(15, 1, 0x4000, 0x403), &nextFile));
    data.records.push_back(Record(ContentCompositeHeader(16, 2, 0x800, 0x409), &nextFile));
    data.records.push_back(Record(ContentCompositeHeader(17, 3, 0x20000, COMPOSITE_ALL_FILES), &nextFile));
    // The dyed item whose files the set serves (ContentCompositeArt): a
    // texture and a dye mask on each blit, named by the file ids a download
    // stores them under, as the player parts are (a base id here is never
    // found in the archive, and a character wearing the item waits for it
    // for ever).
    const uint32_t* dyed = CONST_COMPOSITE_DYED_ITEM_FILES;
    data.records.push_back({ContentCompositeHeader(15, 4, 0, 0x1e),
                            {ContentFileIdOf(dyed[0]), ContentFileIdOf(dyed[1]), ContentFileIdOf(dyed[2]),
                             ContentFileIdOf(dyed[3])}});
    // The player parts' records and the type lists (ContentPlayerParts).
    ContentPlayerPartsAddTo(&data);
    return data;
}

void ContentWriteCompositeDataFile(ContentRng&, uint32_t, ContentBytes* out) {
    ContentWriteCompositeData(CONTENT_COMPOSITE_WHOLE, out);
}

void ContentWriteCompositeData(uint32_t variant, ContentBytes* out) {
    ContentCompositeData data = ContentCompositeDataSet();
    if (variant == CONTENT_COMPOSITE_TYPE_ID_BEYOND)
        data.lists[{1, 4, 9}].push_back(uint16_t(data.records.size()));
    ContentPutCompositeData(data, out);
    switch (variant) {
    case CONTENT_COMPOSITE_PARTIAL_HEADER:
        ContentPut16(out, 0x1234);
        break;
    case CONTENT_COMPOSITE_INSIDE_FILE_ID:
        out->resize(out->size() - 2);
        break;
    case CONTENT_COMPOSITE_INSIDE_TYPE_LIST:
        // Row 0, profession 0: the count (2 bytes) of type 0, then type 1's count and one byte of its id.
        out->resize(1 + 2 + 2 + 1);
        break;
    default:
        break;
    }
}
