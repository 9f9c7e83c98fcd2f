// The map's ground-cover zones element: magic 0x59220320 and version 10,
// then tagged records. Stripped: the header's version is a byte; the
// definitions (tag 1, no size: a spare u32, a u32 count, per definition its
// id, a NUL-terminated UTF-16 name, L layers and M models, then per layer
// the fade kind, spacing, clearance, density, scale, pattern byte and model
// count, and per model the cumulative weight and flags), the finest-level
// models (tag 2 with a u32 size: a u8 count, that many u32 indices into the
// model names, half a byte of atlas size code each), the zones (tag 3, no
// size: a spare u32, a u32 count, per zone its definition id, a seed byte,
// a u16 altitude code and its vertices) and the end (tag 255, size 0).
// Bloated: every record carries a u32 size; definitions lose their names,
// zones carry the decoded altitude and their coverage grid's place, and a
// coverage record (tag 4) holds every zone's grid of 2-bit cells of 192 units.
// The model file names are the element's dependency list, one per model of
// every layer in order.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBytes.h"

struct ContentZoneLayer {
    uint32_t                    fadeKind  = 0;
    float                       spacing   = 20;
    float                       clearance = 0;
    float                       density   = 1;
    float                       scale     = 0;
    uint8_t                     pattern   = 0;
    std::vector<float>          weights;  // cumulative, one per model
    std::vector<uint32_t>       flags;    // one per model
    std::vector<std::u16string> models;
};

struct ContentZoneDef {
    uint32_t                      id = 1;
    std::u16string                name;
    std::vector<ContentZoneLayer> layers;
};

struct ContentZone {
    uint32_t                          def  = 1;
    uint8_t                           seed = 0;
    uint16_t                          altitudeCode = 32768;  // about 0
    std::vector<std::array<float, 2>> vertices;  // clockwise with y up: the inside lies right of each edge
};

struct ContentZones {
    std::vector<ContentZoneDef> defs;
    std::vector<uint32_t>       finest;       // indices into the model names
    std::vector<uint8_t>        finestCodes;  // atlas size code per finest model
    std::vector<ContentZone>    zones;
};

enum ContentZonesFault : uint32_t {
    CONTENT_ZONES_FAULT_NONE,
    CONTENT_ZONES_MAGIC,
    CONTENT_ZONES_VERSION,
    CONTENT_ZONES_TRUNCATED,          // the end record cut off
    CONTENT_ZONES_LAYER_COUNTS,       // the first layer claims one model more than M allows
    CONTENT_ZONES_SCALE,              // a scale variance of 0.75
    CONTENT_ZONES_PATTERN,            // pattern 5
    CONTENT_ZONES_LAYER_MODELS_256,   // a layer of 256 models
    CONTENT_ZONES_ID_TWICE,           // the second definition takes the first's id
    CONTENT_ZONES_ID_HUGE,            // id 0x10000000
    CONTENT_ZONES_SPACING_NAN,
    CONTENT_ZONES_WEIGHT_INFINITE,
    CONTENT_ZONES_MODEL_INDEX,        // a finest-level index past the names
    CONTENT_ZONES_COVERAGE_OFFSET,    // the first zone's grid starts past the coverage bytes
    CONTENT_ZONES_COVERAGE_WIDTH,     // the first zone's grid is 3 cells wider
    CONTENT_ZONES_DEFS_PAST_END,      // the definitions count one more than written
    // Zones the import skips, going on with the rest:
    CONTENT_ZONES_ZONE_NO_DEF,        // the first zone names definition 999
    CONTENT_ZONES_ZONE_TWO_VERTICES,
    CONTENT_ZONES_ZONE_NAN_VERTEX,
};

// The dependency list: the models of every layer of every definition in order.
std::vector<std::u16string> ContentZonesNames(const ContentZones& zones);
// The grid of one zone as the bloat computes it (Bloated cells {x0, y0, x1, y1}
// and the 2-bit values, row by row), from the polygon's geometry.
void ContentZonesCoverage(const ContentZone& zone, const float mapRect[4], int32_t cells[4],
                          std::vector<uint8_t>* bytes);
float ContentZonesAltitude(uint16_t code);

void ContentZonesWriteStripped(const ContentZones& zones, ContentZonesFault fault, ContentBytes* out);
void ContentZonesWriteBloated(const ContentZones& zones, const float mapRect[4], ContentZonesFault fault,
                              ContentBytes* out);
// A small sample over the rectangle: two definitions (grass at levels 1 and
// 2, stones at level 4), a finest-level layer, and zones of every pattern.
ContentZones ContentZonesSample(const float mapRect[4]);
