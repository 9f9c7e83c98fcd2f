// The trapezoidation of one path map: its walls and portal lines are added
// one at a time to a decomposition of the plane into trapezoids with
// horizontal tops and bottoms, located through a graph of X, Y and sink
// nodes; what a start point cannot reach is pruned and the trapezoids along
// each portal are gathered. The writers of the path map records read the
// result. All geometry is in doubles.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Pool.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Path/PathBsp.h"

// A portal line of the build, one per portal segment in the order met.
struct PathPortalDef {
    uint16_t map;
    uint16_t otherMap;
    uint16_t pairId;
    uint8_t  sideFlags;  // bit 0: closed to its right-side list, bit 1: to its left-side list
};

struct PathBuildStart {
    double   x, y;
    uint16_t map;
};

struct PathExtent {
    double topX, topY, bottomX, bottomY;
};
// map << 16 | pairId -> the extent of that map's side of a portal to another map.
using PathExtentTable = std::unordered_map<uint32_t, PathExtent>;

enum PathSide : uint32_t { SIDE_LEFT = 0, SIDE_RIGHT = 1 };

namespace IPath {
namespace IBuild {

struct Subsegment {
    double   sx, sy, ex, ey, dx, dy;
    uint16_t map;
    int16_t  portal;
};

struct QueryNodeContainer;

struct Trapezoid {
    uint32_t            number;
    uint32_t            writeIndex;
    Trapezoid*          above[2];
    Trapezoid*          below[2];
    uint16_t            portalLeft, portalRight;
    const Subsegment*   left;
    const Subsegment*   right;
    double              xTopLeft, xTopRight, topX, topY;
    double              xBottomLeft, xBottomRight, bottomX, bottomY;
    QueryNodeContainer* sink;
    Trapezoid*          prev;
    Trapezoid*          next;
    uint32_t            portalCut;  // bit 0 the left side's portal, bit 1 the right's
    uint32_t            mark;       // the insertion that last crossed it
};

enum : uint8_t { BUILD_X = 0, BUILD_Y = 1, BUILD_SINK = 2 };
enum : uint8_t {
    NODE_INSIDE    = 1,
    NODE_REMOVABLE = 2,
    NODE_SEEN      = 4,
    NODE_NUMBERED  = 8,
    NODE_WALKED    = 16,
};

struct QueryNodeContainer {
    uint8_t             type;
    uint8_t             flags;
    uint32_t            id;
    uint32_t            number;      // given by the writer, within its kind
    double              x, y;        // Y: the vertex; X: the subsegment's start
    double              ex, ey;      // X: its end
    double              dx, dy;      // X: end minus start
    QueryNodeContainer* a;           // Y: above, X: right
    QueryNodeContainer* b;           // Y: below, X: left
    Trapezoid*          trapezoid;   // sink
};

}  // namespace IBuild
}  // namespace IPath

struct PathPortalBuild {
    uint16_t otherMap  = 0;
    uint16_t pairId    = 0;
    uint8_t  sideFlags = 0;
    uint8_t  flags     = 0;
    std::vector<IPath::IBuild::Trapezoid*> side[2];  // SIDE_LEFT, SIDE_RIGHT
    uint32_t count[2] = {0, 0};
    uint32_t first[2] = {0, 0};
};

struct PathVertexKey {
    double x, y;
    bool operator==(const PathVertexKey& o) const { return x == o.x && y == o.y; }
};
struct PathVertexHash {
    size_t operator()(const PathVertexKey& k) const;
};

struct PathPlaneBuild {
    PathPlaneBuild();
    ~PathPlaneBuild();
    PathPlaneBuild(const PathPlaneBuild&)            = delete;
    PathPlaneBuild& operator=(const PathPlaneBuild&) = delete;

    uint16_t                         map = 0;
    IPath::IBuild::Trapezoid*        head = nullptr;  // the trapezoid list, creation order
    IPath::IBuild::Trapezoid*        tail = nullptr;
    uint32_t                         trapezoidCount = 0;
    IPath::IBuild::QueryNodeContainer* root = nullptr;
    // The vertex table in insertion order, positions quantised to 0.01.
    std::vector<PathVertexKey>                                   vertices;
    std::unordered_map<PathVertexKey, uint32_t, PathVertexHash>  vertexIndex;
    std::vector<PathPortalBuild>                                 portals;
    std::vector<IPath::IBuild::Trapezoid*>                       portalTrapezoids;
    std::vector<PathBuildStart>                                  starts;
    bool                                                         error = false;

    BlockPool trapezoidPool;
    BlockPool nodePool;
    BlockPool subsegmentPool;
    uint32_t  nextTrapezoidNumber = 1;
    uint32_t  nextNodeId          = 1;
    uint32_t  bspBudget           = 0;
    uint32_t  stamp               = 0;  // the insertion under way
};

// v' = trunc(v / 0.01) * 0.01, so vertices that truncate alike are one.
double PathQuantise(double v);
// The index of the quantised position in the vertex table, added when new.
uint32_t PathVertexAdd(PathPlaneBuild* plane, double x, double y);
// The index of the quantised position, or -1 when it is not in the table.
int64_t  PathVertexFind(const PathPlaneBuild& plane, double x, double y);

// Builds the plane of one map from its segments, portals and start points;
// false (with a log line) when it cannot be built. The extent table carries
// the ground's portal extents to the prop maps built after it.
bool PathMapTrapezoidate(uint16_t map, const PathSegment* segments, uint32_t segmentCount,
                         const PathPortalDef* portals, uint32_t portalCount,
                         const PathBuildStart* starts, uint32_t startCount, MsProgress* progress,
                         PathExtentTable* extents, PathPlaneBuild* plane);
