// The composite data file: a row count, for every row, profession (11) and
// type (20) a 16-bit count and its 16-bit composite ids, then item records
// (a 32-bit header and one 32-bit file id per set header bit 0..10) until
// the data ends. Written field by field from a description, with the
// malformed variants the reader must refuse or tolerate.
#pragma once
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "content/ContentBytes.h"

struct ContentCompositeRecord {
    uint32_t header;
    // Files of the set header bits 0..10, in bit order.
    std::vector<uint32_t> files;
};

struct ContentCompositeData {
    uint8_t rows = 0;
    // {row, profession, type} -> ids; lists not named are empty.
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::vector<uint16_t>> lists;
    // Record 0 first: its id, 0, is never looked up.
    std::vector<ContentCompositeRecord> records;
};

enum ContentCompositeVariant : uint32_t {
    CONTENT_COMPOSITE_WHOLE = 0,
    // Ends 2 bytes into a header that follows the last record (tolerated).
    CONTENT_COMPOSITE_PARTIAL_HEADER,
    // Ends inside the last record's last file id.
    CONTENT_COMPOSITE_INSIDE_FILE_ID,
    // Ends inside a type list's ids.
    CONTENT_COMPOSITE_INSIDE_TYPE_LIST,
    // A type list names the id just past the last record.
    CONTENT_COMPOSITE_TYPE_ID_BEYOND,
    CONTENT_COMPOSITE_VARIANTS,
};

uint32_t ContentCompositeHeader(uint32_t classId, uint32_t profession, uint32_t flags, uint32_t fileBits);
void ContentPutCompositeData(const ContentCompositeData& data, ContentBytes* out);

// The content set's composite data: rows for races 0..2, the type lists of
// skeletons, body parts, emblems, faces and hair, item records of every
// class with both sexes' files, overlay and development flags, and the
// player parts (ContentPlayerParts) from CONTENT_PLAYER_RECORD_FIRST on, with
// the starter outfits at the ids the item constants name.
ContentCompositeData ContentCompositeDataSet();
// The content set's data as a file, or one of its malformed variants.
void ContentWriteCompositeData(uint32_t variant, ContentBytes* out);
// The set's row: the whole file under its fixed id (arg unused).
void ContentWriteCompositeDataFile(ContentRng& rng, uint32_t arg, ContentBytes* out);
