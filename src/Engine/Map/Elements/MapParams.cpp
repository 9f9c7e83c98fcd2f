/*
 * Fills the map's parameters and its mission, either with defaults or from a chunk. Parameters are
 * decoded into a local copy and handed over only when the rectangle passes, so a failed load
 * leaves the caller's untouched. The mission is written in place, and once its head is accepted
 * the load succeeds with whatever start lists fit. Setting up parameters also drives the model
 * code's global switch for alternate materials.
 */
#include "Engine/Map/Elements/MapParams.h"

#include <cmath>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Model/MdlTex.h"

namespace {

// Far beyond any real map, and every multiple of a chunk up to it is exact in a float.
constexpr float PARAMS_COORD_MAX = 16777216.0f;
// A parameters chunk of this size is an older layout the client never reads.
constexpr uint32_t PARAMS_REFUSED_BYTES = 16;

// The remainder is exact, so 6144 passes and 1000 does not; -3072 leaves a negative zero, which
// still equals 0.
bool WholeChunk(float v) {
    return std::isfinite(v) && std::fabs(v) <= PARAMS_COORD_MAX && std::fmod(v, CHUNK_DIMS) == 0;
}

bool RectUsable(const Rect& r) {
    return WholeChunk(r.x0) && WholeChunk(r.y0) && WholeChunk(r.x1) && WholeChunk(r.y1) && r.x1 > r.x0 &&
           r.y1 > r.y0;
}

}  // namespace

uint32_t MapParamsPathKey(const char16_t name[]) {
    ASSERTMSG(name && name[0], "filename[0]");
    return StrHashI(name);
}

void MapParamsInit(MapParams* params, const Vec2& dims) {
    // Rounds to whole chunks; the asserts below multiply back to prove that nothing was lost.
    const int32_t cx = int32_t(std::lround(dims.x / CHUNK_DIMS));
    const int32_t cy = int32_t(std::lround(dims.y / CHUNK_DIMS));
    ASSERTMSG(float(cx) * CHUNK_DIMS == dims.x, "chunkDims.x * CHUNK_DIMS == dims.x");
    ASSERTMSG(float(cy) * CHUNK_DIMS == dims.y, "chunkDims.y * CHUNK_DIMS == dims.y");
    // A width of 15360 is 5 chunks: 2 go below the origin and 3 above, giving -6144 to 9216.
    params->rect  = {-float(cx / 2) * CHUNK_DIMS, -float(cy / 2) * CHUNK_DIMS, float(cx - cx / 2) * CHUNK_DIMS,
                     float(cy - cy / 2) * CHUNK_DIMS};
    // Level 3 with the flag that the load also sets from that level on.
    params->flags = 3u << MAP_PARAMS_LEVEL_SHIFT | MAP_PARAMS_FLAG_ALT;
    std::memset(params->pathRect, 0, sizeof(params->pathRect));
    ModelSetAltMaterials(1);
}

bool MapParamsLoad(MapParams* params, const char16_t name[], uint32_t size, const uint8_t* data) {
    if (size == PARAMS_REFUSED_BYTES || !data || size < MAP_PARAMS_CHUNK_BYTES)
        return false;
    MsChunkCursor c{data, data + size};
    if (c.U32() != MAP_PARAMS_MAGIC || c.U8() != MAP_PARAMS_VERSION)
        return false;
    MapParams p;
    // Braced reads run from left to right, which keeps the order x0, y0, x1, y1.
    p.rect = {c.F32(), c.F32(), c.F32(), c.F32()};
    p.flags = c.U32();
    for (uint32_t& w : p.pathRect)
        w = c.U32();
    if (!RectUsable(p.rect))
        return false;
    // Level 0 is raised to 1 and turns alternate materials off; other levels leave the switch as
    // it is. The top byte is zero here, so the OR gives exactly 1.
    if (!MapParamsLevel(p)) {
        p.flags |= 1u << MAP_PARAMS_LEVEL_SHIFT;
        ModelSetAltMaterials(0);
    }
    if (MapParamsLevel(p) >= 3)
        p.flags |= MAP_PARAMS_FLAG_ALT;
    // XOR with the same key undoes itself, so the name must be the one the chunk was keyed with.
    // Another name gives different words and no failure, since only the main rectangle is checked.
    const uint32_t key = MapParamsPathKey(name);
    for (uint32_t& w : p.pathRect)
        w ^= key;
    *params = p;
    return true;
}

void MapMissionInit(MapMission* mission) {
    for (auto& list : mission->starts) {
        // Cleared first, so a repeated call still leaves one entry per list.
        list.Clear();
        list.Add(MapMissionStart{0, 0, 0, 0});
    }
    mission->eye    = {0, 0, -7000};
    mission->target = {0, 1, 0};
}

bool MapMissionLoad(MapMission* mission, uint32_t size, const uint8_t* data) {
    // Magic 4, version 1 and two cameras of 12 make 29 bytes, so the reads up to the lists need no
    // further check.
    if (!data || size < MAP_MISSION_HEAD_BYTES)
        return false;
    MsChunkCursor c{data, data + size};
    if (c.U32() != MAP_MISSION_MAGIC || c.U8() != MAP_MISSION_VERSION)
        return false;
    mission->eye    = {c.F32(), c.F32(), c.F32()};
    mission->target = {c.F32(), c.F32(), c.F32()};
    // A list that is absent or does not fit ends up empty instead of keeping entries from before.
    for (auto& list : mission->starts)
        list.Clear();
    for (uint32_t l = 0; l < 2; ++l) {
        if (c.Left() < 2)
            return true;
        const uint32_t count = c.U16();
        if (c.Left() < uint64_t(count) * MAP_MISSION_ENTRY_BYTES)
            continue;  // skipped; the next list is read from here
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t x = int32_t(c.U32()), y = int32_t(c.U32());
            // The angle is a signed byte: 127 gives pi and -127 gives -pi.
            const int8_t  angle = int8_t(c.U8());
            mission->starts[l].Add(MapMissionStart{float(x), float(y), angle * MAP_MISSION_ANGLE_SCALE, c.U32()});
        }
    }
    if (c.Left() < 2)
        return true;
    // The third list has its own layout: 8-byte pairs with no angle or value, which stay 0.
    const uint32_t count = c.U16();
    if (c.Left() < uint64_t(count) * MAP_MISSION_PAIR_BYTES)
        return true;
    for (uint32_t i = 0; i < count; ++i) {
        MapMissionStart s{0, 0, 0, 0};
        // These words are float bits and are copied as such, unlike the integers of the first two
        // lists.
        const uint32_t  a = c.U32(), b = c.U32();
        std::memcpy(&s.x, &a, 4);
        std::memcpy(&s.y, &b, 4);
        mission->starts[2].Add(s);
    }
    return true;
}

void MapMissionGetCamera(const MapMission& mission, Vec3* eye, Vec3* target) {
    *eye    = mission.eye;
    *target = mission.target;
}

const MapMissionStart* MapMissionGetStart(const MapMission& mission, uint32_t list, uint32_t index) {
    ASSERTMSG(list < MAP_MISSION_START_TYPES, "type < MAP_MISSION_START_TYPES");
    // The pointer leads into the list itself, so it must not be kept across a new init or load.
    return index < mission.starts[list].Count() ? &mission.starts[list][index] : nullptr;
}

uint32_t MapMissionGetStartCount(const MapMission& mission, uint32_t list) {
    ASSERTMSG(list < MAP_MISSION_START_TYPES, "type < MAP_MISSION_START_TYPES");
    return mission.starts[list].Count();
}
