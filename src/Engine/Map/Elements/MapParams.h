// Two elements kept inside the map object itself: the map parameters (the
// map's extent, its flags word and the rectangle its path and sight data are
// built over) and the mission (the loading screen's camera and the start
// lists).
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

constexpr uint32_t MAP_PARAMS_MAGIC        = 0x5943EEEF;
constexpr uint32_t MAP_PARAMS_VERSION      = 2;
constexpr uint32_t MAP_PARAMS_RECORD_BYTES = 36;
constexpr uint32_t MAP_PARAMS_CHUNK_BYTES  = 5 + MAP_PARAMS_RECORD_BYTES;
constexpr uint32_t MAP_PARAMS_FLAG_ALT     = 0x20;  // set whenever the level is 3 or more
constexpr uint32_t MAP_PARAMS_LEVEL_SHIFT  = 24;
constexpr float    CHUNK_DIMS              = 3072.0f;
// Stripped parameters are keyed with this text in place of a file name: the
// bloat has no name, and the path and sight builds read its copy.
constexpr char16_t MAP_PARAMS_BLOAT_TEXT[] = u"blot";

struct MapParams {
    Rect     rect;
    uint32_t flags;
    uint32_t pathRect[4];  // float bits once decoded
};
static_assert(sizeof(MapParams) == MAP_PARAMS_RECORD_BYTES);

inline uint32_t MapParamsLevel(const MapParams& p) {
    return p.flags >> MAP_PARAMS_LEVEL_SHIFT;
}

// The key the four pathRect words are XOR-ed with in a chunk written for the
// named file; every reader and writer of parameters chunks uses it.
uint32_t MapParamsPathKey(const char16_t name[]);
// The create role: a rectangle of whole chunks round the origin, an odd chunk
// on the positive side; sets the model alternate-material switch.
void     MapParamsInit(MapParams* params, const Vec2& dims);
// The load role. Fails on a short or foreign chunk, a chunk of exactly 16
// bytes, and a rectangle that is not finite, empty, or not made of whole
// chunks (the visibility window and the terrain need whole chunks).
bool     MapParamsLoad(MapParams* params, const char16_t name[], uint32_t size, const uint8_t* data);

constexpr uint32_t MAP_MISSION_MAGIC       = 0x40010020;
constexpr uint32_t MAP_MISSION_VERSION     = 10;
constexpr uint32_t MAP_MISSION_HEAD_BYTES  = 29;
constexpr uint32_t MAP_MISSION_START_TYPES = 3;
constexpr uint32_t MAP_MISSION_ENTRY_BYTES = 13;
constexpr uint32_t MAP_MISSION_PAIR_BYTES  = 8;
constexpr float    MAP_MISSION_ANGLE_SCALE = 3.1415927f / 127;

struct MapMissionStart {
    float    x, y, angle;
    uint32_t value;
};

struct MapMission {
    TArray<MapMissionStart> starts[MAP_MISSION_START_TYPES] = {TArray<MapMissionStart>(16),
                                                               TArray<MapMissionStart>(16),
                                                               TArray<MapMissionStart>(16)};
    Vec3 eye    = {0, 0, 0};
    Vec3 target = {0, 0, 0};
};

// One entry of zeros per list; the camera 7000 units above the origin.
void MapMissionInit(MapMission* mission);
// Fails only without the magic, the version and both cameras; a start list
// that does not fit is skipped.
bool MapMissionLoad(MapMission* mission, uint32_t size, const uint8_t* data);
void MapMissionGetCamera(const MapMission& mission, Vec3* eye, Vec3* target);
// Null when index is not below the list's count.
const MapMissionStart* MapMissionGetStart(const MapMission& mission, uint32_t list, uint32_t index);
uint32_t               MapMissionGetStartCount(const MapMission& mission, uint32_t list);
