// What the agent views consult of the current map: its kind (outpost or game
// map), its mission row and the terrain's vertex rectangle under the map.
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"

// The kind after a clear: neither an outpost nor a game map.
constexpr uint32_t AV_MAP_KIND_NONE = 2;

void     AvMapInit();
void     AvMapClear();
// MISSION_MAP_OUTPOST, MISSION_MAP_GAME or AV_MAP_KIND_NONE.
uint32_t AvMapGetKind();
// Words 4 (flags) and 3 (type) of the mission's row; 0 without one.
uint32_t AvMapGetMissionFlags();
uint32_t AvMapGetMissionType();
// x, y of the point with the ground's altitude under it.
void     AvGroundPoint(Vec3* out, const Vec2& point, uint32_t plane);
