// The map's terrain queries of the game camera: whether there is terrain
// and the drawn surface's line between two ground points.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

// Whether the loaded map has terrain (no map: false).
bool     MapHasTerrain();
// The drawn surface's polyline from start to end (the terrain's
// TerrainQueryLine, appended to lineVertices); 1 when the segment meets the
// terrain, 0 without one (no map or no terrain: 0 and nothing appended).
int      MapQueryTerrainLine(const Vec2& start, const Vec2& end, TArray<Vec3>* lineVertices);
// The terrain's TerrainQueryLineBelow: 1 only when the drawn surface along
// the segment lies at least margin below z0 + slope * r (no map or no
// terrain: 0).
int      MapQueryTerrainLineBelow(const Vec2& start, const Vec2& end, float z0, float slope, float margin);
// Its TerrainQueryLinesBelow: the segments from start to each of the two
// ends at once, bit k for ends[k] (no map or no terrain: 0).
uint32_t MapQueryTerrainLinesBelow(const Vec2& start, const Vec2 ends[2], float z0, float slope, float margin);
