// The map's Environment element: a header (magic 0x92991030, version 16 in
// the low half of the next word, the sky row form in the high half), then
// records behind a one-byte tag whatever the stage: the eight group tables
// (tags 0 to 7: a u16 count and fixed-size rows), the base (tag 8: eight u16
// row indices and the sun angle byte), the local records (tag 9: 32-byte
// rows of indices, centre and radii), tags (11), optional polygons (12) and
// the end (255). Names are u16 indices into the element's dependency names,
// 0xFFFF for none. The rows here hold the stored bytes, not the values.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBytes.h"

struct ContentEnvCloud {
    uint8_t  opacity, thickness;
    uint32_t altitude;
    uint8_t  texScale, speed;
    uint16_t texture;
};
struct ContentEnvPost {
    uint8_t bloom, tintLevel, tintAmount;
    uint8_t tint[3];  // blue, green, red
};
struct ContentEnvFog {
    uint8_t  color[3];
    uint32_t start, end;
    int32_t  hazeStart, hazeEnd;
};
struct ContentEnvLight {
    uint8_t color2[3];
    uint8_t intensity2;
    uint8_t color[3];
    uint8_t intensity;
};
struct ContentEnvSky {
    uint8_t  layer2Scale;
    uint16_t texture[3];
    uint16_t sun;
    uint8_t  hazeHeight;
    uint16_t scrollX, scrollY;
    uint8_t  sunSize;
    uint8_t  hazeShift;  // written in the wide form only
};
struct ContentEnvWater {
    uint8_t  kind, flags;
    uint8_t  unread[3];
    float    level;
    float    params[9];
    uint32_t absorption, surface;
    uint16_t pattern, perturbation;
};
struct ContentEnvWind {
    uint8_t direction, elevation, gust, speed;
};
// Row indices in the order cloud, post, fog, light, aux, sky, water, wind.
using ContentEnvRows = std::array<uint16_t, 8>;
struct ContentEnvLocal {
    ContentEnvRows rows;
    int32_t        x, y;
    uint32_t       inner, outer;
};
struct ContentEnvTag {
    uint16_t id, index;  // index 0xFFFF: the base
    uint8_t  flags;
};
struct ContentEnvPolygon {
    uint16_t                          envIndex;
    std::vector<std::array<float, 2>> corners;
};

struct ContentEnv {
    bool                         wideSky = true;
    std::vector<ContentEnvCloud> clouds;
    std::vector<ContentEnvPost>  posts;
    std::vector<ContentEnvFog>   fogs;
    std::vector<ContentEnvLight> lights;
    std::vector<uint16_t>        auxes;
    std::vector<ContentEnvSky>   skies;
    std::vector<ContentEnvWater> waters;
    std::vector<ContentEnvWind>  winds;
    ContentEnvRows               baseRows{};
    uint8_t                      sunAngle = 32;
    std::vector<ContentEnvLocal>   locals;
    std::vector<ContentEnvTag>     tags;
    bool                           withPolygons = true;
    std::vector<ContentEnvPolygon> polygons;
    // The last record written before the end record: 7 stops after the
    // tables, 8 after the base, 9 after the records, 11 without polygons.
    uint32_t stopAfter = 12;
};

// One malformed variant per check of the reader.
enum ContentEnvFault : uint32_t {
    CONTENT_ENV_FAULT_NONE,
    CONTENT_ENV_MAGIC,
    CONTENT_ENV_VERSION,
    CONTENT_ENV_SHORT_HEADER,
    CONTENT_ENV_NO_END,
    CONTENT_ENV_TABLE_PAST_END,        // the wind table's rows run past the chunk
    CONTENT_ENV_COUNT_PAST_END,        // the chunk stops inside the cloud table's count
    CONTENT_ENV_BASE_ROW_BEYOND,       // the base's fog index is the fog table's count
    CONTENT_ENV_LOCAL_ROW_BEYOND,      // the last local record's wind index likewise
    CONTENT_ENV_LOCALS_PAST_END,       // one more local record than the chunk holds
    CONTENT_ENV_WATER_KIND_4,
    CONTENT_ENV_WATER_NAN,             // a water parameter is not a number
    CONTENT_ENV_NAME_BEYOND,           // a sky texture index at the name count
    CONTENT_ENV_TAG_INDEX_BEYOND,      // a tag of the record past the last
    CONTENT_ENV_TAG_BASE_BEFORE_BASE,  // tags of the base right after the tables
    CONTENT_ENV_POLYGON_INDEX_BEYOND,
    CONTENT_ENV_POLYGON_TWO_CORNERS,
    CONTENT_ENV_POLYGON_PAST_END,
    CONTENT_ENV_FAULTS
};

// The set's environment over the rectangle for the names ContentEnvNames
// gives: a base, two circles, a polygon and a tagged record, with sky ramp,
// cloud and sun textures.
void ContentEnvMake(float x0, float y0, float x1, float y1, ContentEnv* env);
std::vector<std::u16string> ContentEnvNames();
// The engine scene's environment: no clouds, fog, haze, water in reach or
// sun disc, and a light whose terrain constants (TerrainSetLightConstants:
// ambient x its intensity + diffuse x its intensity x the sun's height) are
// the scene's own light, float for float: a warm diffuse 0.75 and a bluish
// ambient 0.45 under a sun at height 0.9. Those intensities and that height
// are not among the chunk's byte steps, so the colours make up for them
// (found by a search over the intensities and the sun angle). skyRamp is
// the name index of the sky ramp, or 0xFFFF.
void ContentEnvMakeScene(uint16_t skyRamp, ContentEnv* env);
void ContentEnvWrite(const ContentEnv& env, ContentEnvFault fault, uint32_t nameCount, ContentBytes* out);
