// The build of a map's path maps: the ground from the terrain's flood, the
// prop planes from their pathing outlines, each trapezoidated and written as
// the sub-records of the path maps record.
#pragma once
#include <cstdint>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathTrapezoid.h"

// The gathered input, each list sorted by map (the ground's first).
struct PathBuildLists {
    std::vector<PathSegment>    segments;
    std::vector<PathPortalDef>  portals;
    std::vector<PathBuildStart> starts;
    std::vector<uint16_t>       props;  // the prop of each path map, entry 0 the ground's
};

// The ground's segments from the terrain, the stripped chunk's start points
// (quantised), the outlines' segments, start points and portals; false with a
// log line when there is nothing to build or a start point is out of range.
bool PathMapsCollect(const PathBloatInput& input, const TArray<Vec2>& startPoints,
                     MsProgress* progress, PathBuildLists* lists);
// A point of a collision outline: its third value is a flag byte, bit 0 a
// portal to the next point closed on one side, bit 1 closed on the other.
struct PathCollisionPoint {
    float   x, y;
    uint8_t flags;
};
struct PathCollisionOutline {
    const PathCollisionPoint* points;
    uint32_t                  count;
};
// The collision element's outlines as ground outline vertices (each outline
// a polyline, its portals numbered 0x8000 + n over the whole element and
// leading back to the ground), with a pair of portal points per portal.
void PathCollectCollision(const PathCollisionOutline* outlines, uint32_t count,
                          std::vector<PathOutlineVertex>* vertices, std::vector<Vec2>* portalPoints);
// The outline walk of the collect step alone, appended to the lists.
void PathCollectOutlines(const PathOutlineVertex* vertices, uint32_t count, PathBuildLists* lists);
// A stripped start point as the build keeps it: 4 * trunc(round(v) / 4).
double PathQuantiseStart(float v);

// Writes record 8's payload (the map count and every plane); false with a
// log line when a plane cannot be built or maps are missing.
bool PathMapsBuild(MapStage stage, uint32_t expectedMaps, const PathBuildLists& lists,
                   MsProgress* progress, TArray<uint8_t>* out);
bool PathMapBuildOne(MapStage stage, uint16_t map, const PathSegment* segments,
                     uint32_t segmentCount, const PathPortalDef* portals, uint32_t portalCount,
                     const PathBuildStart* starts, uint32_t startCount, MsProgress* progress,
                     PathExtentTable* extents, TArray<uint8_t>* out);
// The ten records of a built plane; false when a trapezoid is unbounded or a
// portal cannot be written.
bool PathPlaneWrite(MapStage stage, PathPlaneBuild* plane, TArray<uint8_t>* out);

// Appends record 8 (the path maps) to the buffer and gives the prop index of
// every plane for record 12; false when the maps cannot be built.
bool PathBuildMaps(const PathBloatInput& input, const TArray<Vec2>& startPoints,
                   MsProgress* progress, TArray<uint8_t>* buffer, TArray<uint16_t>* propList);
