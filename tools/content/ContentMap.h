// The map file of the content set: a chunk container of type 3 whose element
// chunks stand at the Stripped stage, as a download brings it: the header,
// map parameters, mission, terrain (with its tile names as the element's
// dependency list), lights, vis data heights, collision outlines, locations,
// cube-map samples, occluder planes, the water (with its noise layer names)
// the shore chains (with their texture names), the sound sources (with their
// sound file names), the path's start points and the sight element's header
// and end. Written field by field from the
// formats' descriptions, with one malformed variant per check of each reader.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBytes.h"
#include "content/ContentEnv.h"
#include "content/ContentMapSound.h"
#include "content/ContentOccluders.h"
#include "content/ContentPath.h"
#include "content/ContentProps.h"
#include "content/ContentTerrain.h"
#include "content/ContentWater.h"
#include "content/ContentZones.h"

constexpr uint32_t CONTENT_MAP_VIS_OUTPUTS = 256;

struct ContentMapStart {
    int32_t  x, y;
    int8_t   angle;
    uint32_t value;
};

struct ContentMapLight {
    int32_t  x, y, z;
    uint32_t rangeStart, rangeEnd;
    uint8_t  color[3];
    uint8_t  intensityCode;
};

// Per map chunk: absent, or a base and scale with 256 height codes (0 leaves
// the visibility's height alone), written run-coded.
struct ContentMapVisChunk {
    bool                 present = true;
    float                base = 0, scale = 1;
    std::vector<uint8_t> codes;
};

struct ContentMapPoint {
    int32_t x, y;
    uint8_t flags;
};

struct ContentMapLocation {
    float    x, y;
    uint8_t  angleCode;
    uint16_t valueCode;
};

struct ContentMapCube {
    float        x, y, z;
    uint32_t     flags;
    ContentBytes image;  // a DDS cube map
};

struct ContentMap {
    float    x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t flags    = 3u << 24 | 0x20;
    float    pathRect[4] = {};
    float    eye[3] = {}, target[3] = {};
    std::vector<ContentMapStart>             starts[2];
    std::vector<std::pair<uint32_t, uint32_t>> pairs;  // start list 2
    ContentTerrain                           terrain;
    std::vector<ContentMapLight>             lights;
    float                                    visAllowance = 0;
    std::vector<ContentMapVisChunk>          vis;  // chunk rows from the top, x0 first
    std::vector<std::vector<ContentMapPoint>> outlines;
    std::vector<ContentMapLocation>          locations[2];
    std::vector<ContentMapCube>              cubes;
    std::vector<ContentOccluderPlane>        occluders;
    std::vector<ContentShoreChain>           shores;  // textures from shoreNames
    ContentEnv                               environment;  // names from envNames
    ContentMapSound                          sound;        // no Sound chunk without sources
    ContentPropsStripped                     props;        // names from ContentMapPropNames(); no chunk without props
    ContentZones                             zones;        // names from ContentZonesNames(zones); no chunk without definitions
    ContentPathMap                           path{};       // its start points (Stripped); no chunk without them
    // The dependency lists of the environment, the water and the shores:
    // the set's files by id (ContentMapMake), or, left empty, the elements'
    // own sample names (ContentEnvNames, ContentWaterNoiseNames and two shore
    // textures), which name no file of an archive; a ground-only map's
    // environment left empty names nothing.
    std::vector<std::u16string> envNames, waterNames, shoreNames;
    // Only the header, parameters, ground (with its tile names), mission and
    // environment: a map for a scene that draws its ground under its own
    // light and nothing else of the map.
    bool groundOnly = false;

    uint32_t ChunksX() const { return uint32_t((x1 - x0) / 3072.0f); }
    uint32_t ChunksY() const { return uint32_t((y1 - y0) / 3072.0f); }
};

// The set's map: the scene's ground (96 x 64 tiles over 0, 0, 9216, 6144,
// its tiles grass, dirt, rock and sand by height and slope) with a lake below the
// water's level inside the shore loop, its mission camera over the lake, with
// a few of every other element's entries.
void ContentMapMake(ContentRng& rng, ContentMap* map);
// Where the set's map stands its larger barrel (scale 160, on the lake's near
// shore), x and y.
std::array<float, 2> ContentMapLargeBarrel();

// The engine scene's map (scene-ground, base id below): its ground alone,
// the scene's terrain as scene-terrain is written (the same seed's stream),
// its even tile types the grass tile and its odd ones the solid tile, no
// alternative materials, its mission camera the scene's camera and its
// environment the scene's light (ContentEnvMakeScene). rng is
// any file's stream of the set's seed.
constexpr uint32_t CONTENT_MAP_SCENE_GROUND = 0x2054;
constexpr uint32_t CONTENT_SCENE_TERRAIN = 0x2014, CONTENT_SCENE_TILE = 0x2013;
constexpr float    CONTENT_SCENE_EYE[3] = {4620, 2640, -780}, CONTENT_SCENE_TARGET[3] = {4740, 3080, -560};
void ContentMapMakeSceneGround(const ContentRng& rng, ContentMap* map);

// Element chunks at the Stripped stage (the same bytes at every stage for
// kinds without a bloat), and the Bloated locations.
void ContentMapWriteHeader(uint32_t version, ContentBytes* out);
void ContentMapWriteParams(const ContentMap& map, ContentBytes* out);
void ContentMapWriteMission(const ContentMap& map, ContentBytes* out);
void ContentMapWriteLights(const ContentMap& map, ContentBytes* out);
void ContentMapWriteVisData(const ContentMap& map, ContentBytes* out);
void ContentMapWriteCollision(const ContentMap& map, ContentBytes* out);
void ContentMapWriteLocations(const ContentMap& map, ContentBytes* out);
void ContentMapWriteLocationsBloated(const ContentMap& map, ContentBytes* out);
void ContentMapWriteCubes(const ContentMap& map, ContentBytes* out);
// The map's ground tiles, in the order of its tile list (base ids).
constexpr uint32_t CONTENT_MAP_GROUND_GRASS = 0x201A, CONTENT_MAP_GROUND_DIRT = 0x201B,
                   CONTENT_MAP_GROUND_ROCK = 0x201C, CONTENT_MAP_GROUND_SAND = 0x201D;
// The set's textures the map's environment, water and shores name (base ids).
constexpr uint32_t CONTENT_MAP_SKY_DAY = 0x2032, CONTENT_MAP_CLOUDS_HIGH = 0x2033, CONTENT_MAP_SUN = 0x2034,
                   CONTENT_MAP_SKY_DUSK = 0x2035, CONTENT_MAP_CLOUDS_STORM = 0x2036,
                   CONTENT_MAP_CLOUD_SHADOW = 0x2037, CONTENT_MAP_WATER_PATTERN = 0x2038,
                   CONTENT_MAP_WATER_PERTURB = 0x2039, CONTENT_MAP_WATER_NOISE_FIRST = 0x203A,
                   CONTENT_MAP_WATER_NOISE_COUNT = 4, CONTENT_MAP_SHORE_FOAM = 0x203E,
                   CONTENT_MAP_SHORE_SURF = 0x203F;
// The low clouds are the environment's cloud texture (env-cloud); the aux
// marker names the fireworks' star.
constexpr uint32_t CONTENT_MAP_CLOUDS_LOW = 0x2058, CONTENT_MAP_AUX_MARKER = 0x2059;
// The dependency lists of the set's map: the environment's names (in
// ContentEnvNames' order), the water's 32 noise layers and the shores'
// textures, each a file the set serves.
std::vector<std::u16string> ContentMapEnvNames();
std::vector<std::u16string> ContentMapWaterNames();
std::vector<std::u16string> ContentMapShoreNames();
// The set's model files the map's props name, and those of its ground cover:
// small tufts (textured with texture-leaf) and pebbles (texture-rock).
std::vector<std::u16string> ContentMapPropNames();
constexpr uint32_t CONTENT_MAP_COVER_TUFT_BASE = 0x2018, CONTENT_MAP_COVER_PEBBLE_BASE = 0x2019;
// Bushes (texture-leaf) and stones (texture-rock) of the instanced levels.
constexpr uint32_t CONTENT_MAP_COVER_BUSH_BASE = 0x201E, CONTENT_MAP_COVER_STONE_BASE = 0x201F;
// The thicket (levels 1 and 2, patterns 1 and 2) and the scree (levels 3 and
// 4, patterns 3 and 4) east of the lake: their outlines' bounds {x0, y0, x1, y1}.
constexpr float CONTENT_MAP_THICKET[4] = {6800, 3500, 9000, 5900};
constexpr float CONTENT_MAP_SCREE[4]   = {6800, 300, 9000, 2700};
// A dependency chunk of the names (each without its terminator).
void ContentMapWriteNames(const std::vector<std::u16string>& names, ContentBytes* out);
// The run coding of 256 height codes: a byte equal to the one before it is
// followed by a count of further repeats.
void ContentMapRunCode(const std::vector<uint8_t>& codes, ContentBytes* out);
// The height a code stands for, as the vis data format gives it.
float ContentMapVisHeight(const ContentMapVisChunk& chunk, uint32_t index);
// The location value and angle codes as the bloat expands them.
float ContentMapLocationValue(uint16_t code);
float ContentMapLocationAngle(uint8_t code);

enum ContentMapFault : uint32_t {
    CONTENT_MAP_FAULT_NONE,
    CONTENT_MAP_RIFF_TYPE_2,          // a model container
    CONTENT_MAP_HEADER_MISSING,
    CONTENT_MAP_HEADER_SHORT,         // 7 bytes
    CONTENT_MAP_HEADER_MAGIC,
    CONTENT_MAP_HEADER_VERSION_2,
    CONTENT_MAP_DEPS_SHORT,           // 4 bytes
    CONTENT_MAP_DEPS_SIGNATURE,
    CONTENT_MAP_DEPS_VERSION,
    CONTENT_MAP_DEPS_EMPTY_NAME,
    CONTENT_MAP_DEPS_NAME_260,
    CONTENT_MAP_PARAMS_MISSING,
    CONTENT_MAP_PARAMS_16_BYTES,
    CONTENT_MAP_PARAMS_MAGIC,
    CONTENT_MAP_PARAMS_SHORT,         // one byte of the record missing
    CONTENT_MAP_PARAMS_RECT_NAN,
    CONTENT_MAP_PARAMS_RECT_EMPTY,
    CONTENT_MAP_PARAMS_RECT_PART_CHUNK,  // a side of 3000 units
    CONTENT_MAP_MISSION_MAGIC,
    CONTENT_MAP_MISSION_SHORT,        // 28 bytes
    CONTENT_MAP_TERRAIN_CUT,          // the stripped element cut in half
    CONTENT_MAP_LIGHT_TAG,
    CONTENT_MAP_LIGHT_VERSION,
    CONTENT_MAP_LIGHT_COUNT_PAST_END,
    CONTENT_MAP_VISDATA_TAG,          // refused: the map loads without vis data
    CONTENT_MAP_VISDATA_COUNT_PAST_END,
    CONTENT_MAP_COLLISION_MAGIC,
    CONTENT_MAP_COLLISION_OUTLINE_PAST_END,
    CONTENT_MAP_COLLISION_OVER_TOTAL,  // the declared total one point short
    CONTENT_MAP_LOCATIONS_MAGIC,
    CONTENT_MAP_LOCATIONS_TAG_2,
    CONTENT_MAP_LOCATIONS_COUNT_PAST_END,
    CONTENT_MAP_CUBE_MAGIC,
    CONTENT_MAP_CUBE_VERSION,
    CONTENT_MAP_CUBE_SAMPLE_PAST_END,
    CONTENT_MAP_CUBE_NO_END,
    CONTENT_MAP_CUBE_BAD_IMAGE,       // sample 0 no picture: a white cube, the map loads
    CONTENT_MAP_FAULTS,
};
extern const char* const g_contentMapFaultNames[CONTENT_MAP_FAULTS];

// The whole file at the Stripped stage with one fault (or none).
void ContentMapWrite(const ContentMap& map, ContentMapFault fault, ContentBytes* out);
// The content set's maps: arg 0 the set's map, 1 the engine scene's; the Stripped file.
void ContentWriteMap(ContentRng& rng, uint32_t arg, ContentBytes* out);
// The checksum of the path maps that a client holding the set's files builds
// from map (its path chunk's expected checksum), worked out by bloating the
// map here with the set's files of rng's seed (ContentRng::ForFile) served
// to the model loader from memory; 0 when the map does not bloat. The model
// loader's file access is swapped for the time: not while models load on
// other threads.
uint32_t ContentMapPathChecksum(const ContentMap& map, const ContentRng& rng);
