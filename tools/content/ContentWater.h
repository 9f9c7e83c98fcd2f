// The map's water element: a Water chunk (u32 version 1, then one byte, the
// reflection quality flag) and its dependency list of the 32 noise layer
// texture names, and the Shore chunk ("ROHS" version 3, the chains, then an
// end record of tag 255 and a u32 size), with the malformed variants each
// reader must refuse.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBytes.h"

enum ContentWaterForm : uint32_t {
    CONTENT_WATER_LOW,        // {1, 0, 0, 0, 0}
    CONTENT_WATER_HIGH,       // {1, 0, 0, 0, 1}
    CONTENT_WATER_EMPTY,      // no bytes: high
    CONTENT_WATER_SHORT_1,    // 1 to 3 bytes: low
    CONTENT_WATER_SHORT_3,
    CONTENT_WATER_NO_FLAG,    // the version alone: low
    CONTENT_WATER_VERSION_2,  // {2, 0, 0, 0, 1}: low
    CONTENT_WATER_FLAG_7,     // any non-zero flag: high
    CONTENT_WATER_FORMS,
};

void ContentWaterWrite(ContentWaterForm form, ContentBytes* out);
// The 32 noise layer names of the set's water.
std::vector<std::u16string> ContentWaterNoiseNames();

struct ContentShorePoint {
    float x, y;
};

struct ContentShoreChain {
    uint32_t                       flags = 0;  // bit 0: loop
    float                          lift = 0, alpha = 1, frequency = 0.25f;
    std::vector<ContentShorePoint> points;
    uint32_t                       texture = 0;  // index into the dependency names
};

enum ContentShoreFault : uint32_t {
    CONTENT_SHORE_FAULT_NONE,
    CONTENT_SHORE_SHORT_HEADER,     // 7 bytes
    CONTENT_SHORE_MAGIC,
    CONTENT_SHORE_VERSION_2,
    CONTENT_SHORE_COUNT_PAST_END,   // one chain more than written
    CONTENT_SHORE_POINTS_PAST_END,  // chain 0's count 0x20000000: 8 x count wraps in 32 bits
    CONTENT_SHORE_ALPHA_ABOVE_1,
    CONTENT_SHORE_ALPHA_NAN,
    CONTENT_SHORE_NO_POINTS,
    CONTENT_SHORE_TEXTURE_PAST_NAMES,
    CONTENT_SHORE_NO_END,
    CONTENT_SHORE_END_TAG_0,
    CONTENT_SHORE_END_SIZE_PAST_END,
    CONTENT_SHORE_FAULTS,
};
extern const char* const g_contentShoreFaultNames[CONTENT_SHORE_FAULTS];

// A loop round a lake of the rectangle's ground and an open beach line;
// texture indices below nameCount.
void ContentShoreMake(float x0, float y0, float x1, float y1, uint32_t nameCount,
                      std::vector<ContentShoreChain>* chains);
void ContentShoreWrite(const std::vector<ContentShoreChain>& chains, uint32_t nameCount, ContentShoreFault fault,
                       ContentBytes* out);
