// A map's path: its walkable planes (plane 0 the ground, then the path layers
// of walkable props), each a trapezoidal decomposition with a point-location
// graph and portals to other planes, plus the obstacle grid. Built whole by
// the import of the Path chunk and read by every walking question.
#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/IdCache.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Pool.h"
#include "Base/Rtl/PriQ.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Path/PathObstacle.h"
#include "Engine/Map/Path/PathPoint.h"

constexpr uint32_t PATH_MAGIC               = 0xEEFE704C;
constexpr uint32_t PATH_VERSION             = 12;
constexpr uint32_t PATH_SEQUENCE_FAST_SAVE  = 0xFFFFFFFF;
constexpr uint32_t PATH_NO_INDEX            = 0xFFFFFFFF;
constexpr uint16_t PATH_NO_PORTAL           = 0xFFFF;
constexpr uint32_t PATH_PORTAL_MAX_TRAPEZOIDS = 1024;
constexpr uint32_t PATH_MAX_MAPS            = 65535;  // portals name planes in 16 bits

enum PathRecord : uint32_t {
    PATH_REC_START_POINTS = 7,
    PATH_REC_MAPS         = 8,
    PATH_REC_PROPS        = 12,
    PATH_REC_OBSTACLES    = 13,
    PATH_REC_CHECKSUM     = 14,
    PATH_REC_END          = 255,
};

enum PathMapRecord : uint32_t {
    PATHMAP_REC_HEADER            = 0,
    PATHMAP_REC_VERTICES          = 1,
    PATHMAP_REC_TRAPEZOIDS        = 2,
    PATHMAP_REC_ROOT              = 3,
    PATHMAP_REC_X_NODES           = 4,
    PATHMAP_REC_Y_NODES           = 5,
    PATHMAP_REC_SINK_NODES        = 6,
    PATHMAP_REC_PORTALS           = 9,
    PATHMAP_REC_PORTAL_TRAPEZOIDS = 10,
    PATHMAP_REC_POINTS            = 11,
};

// Node references in the chunk: the kind by range, the number within the kind.
constexpr uint32_t FIRST_X_NODE_INDEX    = 0;
constexpr uint32_t FIRST_Y_NODE_INDEX    = 0x40000000;
constexpr uint32_t FIRST_SINK_NODE_INDEX = 0x80000000;

// Stored sizes of the chunk's fixed entries.
constexpr uint32_t PATH_HEADER_BYTES          = 12;
constexpr uint32_t PATH_STRIP_HEADER_BYTES    = 9;
constexpr uint32_t PATHMAP_HEADER_BYTES       = 32;
constexpr uint32_t PATH_TRAPEZOID_BYTES       = 44;
constexpr uint32_t PATH_X_NODE_BYTES          = 16;
constexpr uint32_t PATH_Y_NODE_BYTES          = 12;
constexpr uint32_t PATH_PORTAL_BYTES          = 9;

enum PathNodeType : uint32_t {
    X_NODE    = 0,
    Y_NODE    = 1,
    SINK_NODE = 2,
};

struct PathTrapezoid;
struct PathPortal;
DECLARE_HANDLE(HGrModel);

struct PathQueryNode {
    uint32_t type;
    uint32_t id;  // from 1, dense over the whole path
};

struct PathXNode : PathQueryNode {
    Vec2           a;
    Vec2           d;  // b - a
    PathQueryNode* right;
    PathQueryNode* left;
};

struct PathYNode : PathQueryNode {
    Vec2           vertex;
    PathQueryNode* above;
    PathQueryNode* below;
};

struct PathSinkNode : PathQueryNode {
    PathTrapezoid* trapezoid;
};

struct PathTrapezoid {
    uint32_t       index;  // dense over the whole path
    PathTrapezoid* above[2];
    PathTrapezoid* below[2];
    uint16_t       portalLeft, portalRight;
    float          xTopLeft, xTopRight, yTop;
    float          xBottomLeft, xBottomRight, yBottom;
};

// Bit 2: not crossed in this direction.
constexpr uint8_t PATH_PORTAL_FLAG_CLOSED = 4;

struct PathPortal {
    uint16_t        map;
    uint16_t        otherMap;
    uint8_t         flags;
    PathPortal*     pair;  // null while unpaired: a query takes it as a wall
    uint32_t        trapezoidCount;
    PathTrapezoid** trapezoidList;
};

struct PathMap {
    uint32_t propIndex = 0;
    uint32_t propLayer = 0;
    uint8_t* block     = nullptr;  // holds every array below

    uint32_t        pointCount = 0;
    Vec2*           points     = nullptr;
    uint32_t        trapezoidCount = 0;
    PathTrapezoid*  trapezoids     = nullptr;
    uint32_t        sinkNodeCount  = 0;
    PathSinkNode*   sinkNodes      = nullptr;
    uint32_t        xNodeCount     = 0;
    PathXNode*      xNodes         = nullptr;
    uint32_t        yNodeCount     = 0;
    PathYNode*      yNodes         = nullptr;
    uint32_t        portalTrapezoidCount = 0;
    PathTrapezoid** portalTrapezoids     = nullptr;
    uint32_t        portalCount          = 0;
    PathPortal*     portals              = nullptr;
    PathQueryNode*  root                 = nullptr;  // null: an empty plane
    TArray<Vec2>    vertices;  // only while the plane's records are read
};

template <>
struct TArrayRelocatable<PathMap> : std::true_type {};

struct PathStaticData {
    PathStaticData() = default;
    PathStaticData(const PathStaticData&)            = delete;
    PathStaticData& operator=(const PathStaticData&) = delete;
    virtual ~PathStaticData();

    uint32_t         refCount = 0;
    GridRect         rect     = {};
    TArray<PathMap>  map;
    PathObstacleGrid obstacles;
    // propIndex << 16 | propLayer -> plane
    std::unordered_map<uint32_t, uint32_t> props;
    TArray<Vec2>     startPoints;
    uint32_t         trapezoidCount = 0;
    uint32_t         checksumMismatch = 0;
};

// Bit 0 of a map's flag word: closed, no search or walk enters it.
constexpr uint32_t PATH_MAP_CLOSED = 1;

// One node of the search per trapezoid reached.
struct PathNode {
    uint32_t           closed;
    float              g;     // route length from the start to point
    TPriQLinkOf<float> link;  // priority -f
    PathPoint          point;  // where the route enters the trapezoid
    PathNode*          parent;  // toward the start; toward the goal once reversed
};

// The open list comes out lowest f first: the greatest priority -f on top.
struct PathNodeOrder {
    static bool Before(const TPriQLinkOf<float>& a, const TPriQLinkOf<float>& b) {
        return a.m_priority > b.m_priority;
    }
};

// A portal window that the smoothed route passes, to be written with the
// plane it enters.
struct PathCrossing {
    Vec2           origin;     // the window's top end
    Vec2           direction;  // bottom end - top end
    uint32_t       plane;
    PathTrapezoid* trapezoid;
};

struct PathState {
    PathState() = default;
    PathState(const PathState&)            = delete;
    PathState& operator=(const PathState&) = delete;
    ~PathState() {
        openList.PriQClear();
        BlockPoolDestroy(&nodePool);
    }

    PathStaticData*                  staticData = nullptr;
    TArray<uint32_t>                 mapFlags;
    TArray<PathNode*>                nodeByTrapezoid;
    IdCache                          nodeCache;
    TArray<const PathQueryNode*>     walkStack{64};
    TArray<uint8_t>                  trapezoidMarks;
    uint32_t                         perturbCounter = 0;
    // The search's scratch, empty between queries.
    TPriQ<PathNode, TPriQLinkOf<float>, PathNodeOrder> openList{offsetof(PathNode, link)};
    BlockPool                        nodePool;
    TArray<PathNode*>                nodeList;
    TArray<PathCrossing>             crossingList;
    // The map object's id, for diagnostics only.
    uint32_t                         mapId = 0;
    // The wall model while it is shown (PathBuildDebugModel).
    HGrModel                         debugModel = nullptr;
    // When set, each search that finds a route leaves its trapezoid chain
    // here (for the checks against another path finder).
    TArray<const PathTrapezoid*>*    chainOut = nullptr;
};

// Null for data that is short, inconsistent or from a fast save: the caller
// then fails the element and bloats the map again from its stripped copy.
PathState* PathImport(const GridRect& rect, const uint8_t* data, uint32_t bytes,
                      MsProgress* progress);
void       PathDestroy(PathState* path);

// A sample grid of terrain heights, z down (a higher point has a smaller
// value): Wv columns by Hv rows, sample (i, j) at x0 + 96 i, y1 - 96 j of the
// map rectangle, row by row from the top edge.
struct PathHeightGrid {
    uint32_t     wv = 0, hv = 0;
    const float* samples = nullptr;
};

// A vertex of a prop's or the collision element's pathing outlines.
struct PathOutlineVertex {
    float    x, y, z;
    uint32_t polygon;  // the path map number
    uint32_t flags;    // PATH_OUTLINE_*
    uint16_t linkId;   // pairs the two ends of a portal
    uint16_t linkTarget;  // the path map the portal leads to
};
static_assert(sizeof(PathOutlineVertex) == 24);

enum PathOutlineFlag : uint32_t {
    PATH_OUTLINE_START     = 1,     // a start point of the map, not a polyline vertex
    PATH_OUTLINE_LAST      = 2,     // no segment to the next vertex
    PATH_OUTLINE_PORTAL    = 4,     // the segment to the next vertex is a portal
    PATH_OUTLINE_CLOSED_A  = 8,     // one-way: closed on the side of its stored direction
    PATH_OUTLINE_CLOSED_B  = 0x10,  // one-way: closed on the other side
};

// The inputs of a bloat, as arrays the map's other elements hand over: the
// terrain's heights, the outline vertices (the collision element's first,
// then the props', each path map's run contiguous), the portal points (a pair
// per portal segment), the props' polygon owners (one per path map, entry 0
// the ground) and the zones' placements.
struct PathBloatInput {
    uint32_t                    buildWord = 0;  // top byte: the build mode
    GridRect                    rect      = {};
    const uint8_t*              stripData = nullptr;
    uint32_t                    stripBytes = 0;
    PathHeightGrid              terrain;
    const PathOutlineVertex*    outlines = nullptr;
    uint32_t                    outlineCount = 0;
    const Vec2*                 portalPoints = nullptr;
    uint32_t                    portalPointCount = 0;
    const uint16_t*             props = nullptr;
    uint32_t                    propCount = 0;
    const PathObstaclePlacement* placements = nullptr;
    uint32_t                    placementCount = 0;
};

// Appends the Bloated chunk for a Stripped one; false when the stripped data
// is short or wrong, or the path maps cannot be built.
bool PathBloat(const PathBloatInput& input, MsProgress* progress, TArray<uint8_t>* buffer);
