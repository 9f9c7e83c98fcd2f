// The Path chunk of a map: "slab maps" whose planes are rows of trapezoids
// with slanted sides and random gaps, located through a balanced graph of Y
// nodes over the row boundaries and X nodes over the sides; prop planes
// joined to the ground by paired portals; an obstacle grid. Written at the
// Bloated stage (what the client loads) and the Stripped stage (what a
// download brings), and in malformed variants for the import's tests.
#pragma once
#include <cstdint>
#include <vector>

#include "content/ContentBytes.h"

// Corners and row boundaries lie on a grid of this many units, so that the
// same polygons can be handed to a reference that takes grid coordinates.
constexpr float CONTENT_PATH_QUANTUM = 0.125f;

struct ContentPathXY {
    float x, y;
};

struct ContentPathTrapezoid {
    uint32_t above[2], below[2];  // 0xFFFFFFFF: none
    uint16_t portalLeft, portalRight;
    float    yTop, yBottom, xTopLeft, xTopRight, xBottomLeft, xBottomRight;
};

// Node references: X nodes by number, Y nodes + 0x40000000, sinks + 0x80000000.
struct ContentPathXNode {
    uint32_t a, b, right, left;
};
struct ContentPathYNode {
    uint32_t vertex, above, below;
};
struct ContentPathPortal {
    uint16_t count, first, otherMap, pairId;
    uint8_t  flags;
};

struct ContentPathPlane {
    std::vector<ContentPathXY>        points;
    std::vector<ContentPathXY>        vertices;
    std::vector<ContentPathTrapezoid> trapezoids;
    uint8_t                           rootType = 1;
    std::vector<ContentPathXNode>     xNodes;
    std::vector<ContentPathYNode>     yNodes;
    std::vector<uint32_t>             sinks;
    std::vector<uint32_t>             portalTrapezoids;
    std::vector<ContentPathPortal>    portals;
};

struct ContentPathObstacle {
    float x, y, radius;
};

struct ContentPathMap {
    float                          x0, y0, x1, y1;  // the map rectangle
    uint32_t                       sequence = 1;
    std::vector<ContentPathXY>     startPoints;
    std::vector<ContentPathPlane>  planes;
    std::vector<uint16_t>          props;  // entry i belongs to plane i; entry 0 unused
    uint16_t                       cellsX = 0, cellsY = 0;
    std::vector<uint8_t>           cellCounts;
    std::vector<uint16_t>          cellFirsts;
    std::vector<ContentPathObstacle> obstacles;
    uint32_t                       expectedChecksum = 0;
    uint8_t                        mismatch = 0;
};

struct ContentPathShape {
    float    x0, y0, x1, y1;
    uint32_t rows;          // of the ground plane
    uint32_t perRow;        // most trapezoids of a row
    uint32_t propPlanes;    // each a small slab map joined to the ground by a portal pair
    uint32_t obstacles;     // random placements
};

// A ground plane of the given rows over the rectangle (rows and trapezoids
// spaced at random), sides slanted, gaps between some neighbours.
void ContentPathSlabPlane(ContentRng& rng, float x0, float y0, float x1, float y1, uint32_t rows,
                          uint32_t perRow, ContentPathPlane* plane);
void ContentPathSlabMap(ContentRng& rng, const ContentPathShape& shape, ContentPathMap* map);
// The obstacle grid of record 13 for placements {x, y, radius}: 1024-unit
// cells, each obstacle listed in every cell its radius plus 100 reaches.
void ContentPathObstacleGrid(const std::vector<ContentPathObstacle>& placements,
                             ContentPathMap* map);

void ContentPathWriteBloated(const ContentPathMap& map, ContentBytes* out);
void ContentPathWriteStripped(const ContentPathMap& map, ContentBytes* out);
// Record 13's payload alone.
void ContentPathWriteObstacles(const ContentPathMap& map, ContentBytes* out);

// The content set's chunks: arg 0 bloated, 1 stripped, of the map below.
void ContentWritePath(ContentRng& rng, uint32_t arg, ContentBytes* out);
// The content set's path map, as ContentWritePath writes it from the same rng.
void ContentPathSetMap(ContentRng& rng, ContentPathMap* map);

enum ContentPathFault : uint32_t {
    CONTENT_PATH_FAST_SAVE,           // sequence 0xFFFFFFFF with a wrong magic
    CONTENT_PATH_VERSION_11,
    CONTENT_PATH_BAD_MAGIC,
    CONTENT_PATH_NO_PLANES,           // mapCount 0
    CONTENT_PATH_PLANES_65536,
    CONTENT_PATH_PLANES_BEYOND_DATA,  // more planes than the record could hold
    CONTENT_PATH_COUNT_BEYOND_RECORD, // a trapezoid count the record cannot hold
    CONTENT_PATH_CUT,                 // the chunk cut in its path maps
    CONTENT_PATH_SIZE_PAST_END,       // record 8's size word beyond the data
    CONTENT_PATH_NEIGHBOUR_RANGE,
    CONTENT_PATH_SINK_RANGE,
    CONTENT_PATH_PORTAL_LIST_RANGE,   // a portal list entry past the trapezoids
    CONTENT_PATH_PORTAL_SPAN,         // first + count past the portal list
    CONTENT_PATH_PORTAL_1024,         // a portal over 1024 trapezoids
    CONTENT_PATH_TRAPEZOID_PORTAL,    // portalLeft = portalCount
    CONTENT_PATH_OTHER_MAP,           // otherMap = mapCount
    CONTENT_PATH_CORNER_NAN,
    CONTENT_PATH_CORNER_TOP_ORDER,    // xTopLeft > xTopRight
    CONTENT_PATH_CORNER_BOTTOM_ORDER,
    CONTENT_PATH_CORNER_Y_ORDER,      // yBottom > yTop
    CONTENT_PATH_X_REFERENCE,
    CONTENT_PATH_Y_REFERENCE,
    CONTENT_PATH_SINK_REFERENCE,
    CONTENT_PATH_VERTEX_RANGE,
    CONTENT_PATH_ROOT_KIND,           // root kind 3
    CONTENT_PATH_PAIR_TAKEN,          // a third portal with a taken pair key
    CONTENT_PATH_PROPS_ABOVE_PLANES,
    CONTENT_PATH_OBSTACLE_CELL_RANGE, // a cell's first + count past the obstacles
    CONTENT_PATH_FAULTS,
};
extern const char* const g_contentPathFaultNames[CONTENT_PATH_FAULTS];

// A small slab map with one prop plane and obstacles, broken by one fault.
void ContentWritePathMalformed(ContentPathFault fault, ContentBytes* out);
// The valid map the malformed variants start from.
void ContentPathSmallMap(ContentPathMap* map);
