// The chunk expansions behind ModelFileExpand, one module per chunk kind.
// Each returns false after a log line when its stripped chunk is malformed;
// the driver then reports the chunk and leaves its expanded form out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Model/ModelExpandBytes.h"

// 3000 -> 4000. *classFlags gets the header's class flags (0 without geometry).
bool ModelExpandGeometry(const uint8_t* data, uint32_t bytes, std::vector<uint8_t>* out,
                         uint32_t* classFlags);
// One stripped geoset at the reader: its expanded record and data appended.
// materialLimit is the number of materials it may name (layered + binary).
bool ModelExpandGeoset(ByteReader* r, uint32_t blockFlags, float reduce1, float reduce2,
                       uint32_t materialLimit, std::vector<uint8_t>* out);

// The packed normal of stripped geosets.
void ModelUnpackNormal(uint16_t a, uint16_t b, float out[3]);

// What reading and merging the skeleton needs of the file being expanded.
struct ModelSkelSource {
    const char16_t* name;      // encoded file id or rooted disk path, for messages and folders
    const uint8_t*  animList;  // chunk 3005, may be null
    uint32_t        animListBytes;
};

struct ModelSkelResult {
    uint32_t             classFlags = 0;
    std::vector<uint8_t> cylinders;     // the 16-byte records, for chunk 4007
    uint32_t             cylinderCount = 0;
    std::vector<uint8_t> mergedNames;   // wide strings with terminators, for chunk 4008
    uint32_t             mergedCount = 0;
};

// 3001 -> 4001, with the animation files that 3005 names merged in.
bool ModelExpandSkeleton(const ModelSkelSource& source, const uint8_t* data, uint32_t bytes,
                         std::vector<uint8_t>* out, ModelSkelResult* result);

// The display form of a model name: "%#08x" of an encoded id, else the path.
std::u16string ModelDisplayName(const char16_t name[]);

struct ModelFileIo;
// Whether this thread is expanding fileId already (an animation file that
// names the model being expanded must not expand it again).
bool ModelFileExpanding(uint32_t fileId);

// A zero-terminated UTF-16 string at the reader (unaligned); false when no
// terminator lies before the end.
bool ReadWideString(ByteReader* r, std::u16string* out);
