/*
 * Generates random path maps of trapezoid planes and writes them in a full form, a short form and
 * deliberately broken variants. ContentPathSlabMap builds plane 0 over the whole rectangle and
 * small prop planes on top, joins them by portals and fills the obstacle grid; for each plane
 * SlabBuilder turns the rows of trapezoids into a search tree. The writers only read the finished
 * map. A map's draws come from one ContentRng in call order, so adding or moving a draw changes
 * what is drawn after it. ContentWritePathMalformed depends on the exact byte layout of
 * ContentPathWriteBloated.
 */
#include "content/ContentPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr uint32_t MAGIC       = 0xEEFE704C;
constexpr uint32_t VERSION     = 12;
constexpr uint32_t NONE        = 0xFFFFFFFF;
// The top bits of a tree reference tell its kind: Y_REF marks a Y node, SINK_REF a sink, and a
// bare index is an X node. NONE has both bits set, so it must be tested before either.
constexpr uint32_t Y_REF       = 0x40000000;
constexpr uint32_t SINK_REF    = 0x80000000;
constexpr float    CELL        = 1024.0f;
constexpr float    MARGIN      = 100.0f;

// Snaps to the nearest multiple of the quantum; positions that round to the same multiple compare
// equal.
float Quantise(float v) {
    return std::round(v / CONTENT_PATH_QUANTUM) * CONTENT_PATH_QUANTUM;
}

// Positions from x0 to x1 split by random weights; a zero weight makes two
// positions equal (two trapezoids sharing a side).
std::vector<float> Spread(const std::vector<float>& weights, float x0, float x1) {
    float total = 0;
    for (float w : weights)
        total += w;
    std::vector<float> positions;
    float              sum = 0;
    // Stops one weight short, so n weights give n - 1 inner positions: weights 1, 1, 2 from 0 to 8
    // give 2 and 4, before snapping. The weights must not all be zero, since their total is the
    // divisor.
    for (size_t i = 0; i + 1 < weights.size(); ++i) {
        sum += weights[i];
        positions.push_back(Quantise(x0 + (x1 - x0) * (sum / total)));
    }
    return positions;
}

// Turns one plane's rows into its search tree: Y nodes pick the row, then X nodes pick the region
// within it. ys holds rows + 1 boundaries in ascending order, and regions[r] has one entry more
// than sides[r]. All of these must be complete before BuildY starts, because the recursion indexes
// them directly.
struct SlabBuilder {
    ContentPathPlane*                  plane;
    std::vector<float>                 ys;
    // Per row: its sides {top x, bottom x} left to right, and the trapezoid
    // (or none) between each side and the next.
    std::vector<std::vector<std::pair<float, float>>> sides;
    // regions[r][j]: the trapezoid (or none) left of side j; the last one right of the last side.
    std::vector<std::vector<uint32_t>>                regions;

    uint32_t Vertex(float x, float y) {
        plane->vertices.push_back({x, y});
        return uint32_t(plane->vertices.size() - 1);
    }

    // A trapezoid number serves as a sink number because ContentPathSlabPlane adds one sink per
    // trapezoid, in the same order.
    uint32_t RegionRef(uint32_t trapezoid) { return trapezoid == NONE ? NONE : SINK_REF + trapezoid; }

    // Regions lo..hi of row r, split by sides lo..hi-1.
    uint32_t BuildX(uint32_t r, uint32_t lo, uint32_t hi) {
        if (lo == hi)
            return RegionRef(regions[r][lo]);
        // Halves the sides lo..hi-1. With regions 0..4, mid is 1: regions 0..1 go left of side 1
        // and regions 2..4 go right.
        uint32_t mid   = (lo + hi - 1) / 2;
        uint32_t index = uint32_t(plane->xNodes.size());
        // The slot is reserved before the recursion so that a parent precedes its children. It is
        // filled later by index, since the nested calls grow the vector and would invalidate a
        // reference.
        plane->xNodes.push_back({});
        const auto& side = sides[r][mid];
        // From the bottom end up, so that points right of the side take the right child.
        uint32_t a = Vertex(side.second, ys[r]), b = Vertex(side.first, ys[r + 1]);
        uint32_t left  = BuildX(r, lo, mid);
        uint32_t right = BuildX(r, mid + 1, hi);
        plane->xNodes[index] = {a, b, right, left};
        return index;
    }

    // Regions lo..hi over the rows (0 below the first boundary, rows + 1 above
    // the last), split by the boundaries lo..hi-1.
    uint32_t BuildY(uint32_t lo, uint32_t hi) {
        uint32_t rows = uint32_t(ys.size() - 1);
        if (lo == hi) {
            // Regions 0 and rows + 1 lie outside the rows and hold no trapezoid; the others map to
            // row lo - 1.
            if (lo == 0 || lo > rows)
                return NONE;
            return BuildX(lo - 1, 0, uint32_t(sides[lo - 1].size()));
        }
        // With 8 rows there are 9 boundaries and regions 0..9, so the first split is at ys[4].
        uint32_t mid   = (lo + hi - 1) / 2;
        uint32_t index = uint32_t(plane->yNodes.size());
        // Reserved first, as in BuildX, which makes the first split Y node 0, the root of the
        // tree.
        plane->yNodes.push_back({});
        // Only the y of this vertex comes from the boundary; its x is the plane's left edge for
        // each Y node.
        uint32_t v     = Vertex(xTie, ys[mid]);
        uint32_t below = BuildY(lo, mid);
        uint32_t above = BuildY(mid + 1, hi);
        plane->yNodes[index] = {v, above, below};
        return Y_REF + index;
    }
    float xTie = 0;
};

bool Overlap(float a0, float a1, float b0, float b1) {
    // The comparison is strict, so spans that only touch do not count: 0..10 and 10..20 give 10 >
    // 10, which is false.
    return std::min(a1, b1) > std::max(a0, b0);
}

// Fills the first free slot and drops t when both are taken. A link can therefore exist in one
// direction only, when one of the two trapezoids already has two neighbours.
void AddNeighbour(uint32_t slots[2], uint32_t t) {
    if (slots[0] == NONE)
        slots[0] = t;
    else if (slots[1] == NONE)
        slots[1] = t;
}

}  // namespace

// Fills the plane with rows of trapezoids, then links neighbours, then builds the tree. Each row
// is cut by random weights along its top and bottom edges separately, which gives slanted sides,
// and holds 1 to perRow trapezoids. rows must be at least 1.
void ContentPathSlabPlane(ContentRng& rng, float x0, float y0, float x1, float y1, uint32_t rows,
                          uint32_t perRow, ContentPathPlane* plane) {
    *plane = {};
    x0     = Quantise(x0);
    y0     = Quantise(y0);
    x1     = Quantise(x1);
    y1     = Quantise(y1);
    SlabBuilder b{plane, {}, {}, {}};
    b.xTie = x0;
    // Row boundaries from y0 to y1 at random spacing.
    std::vector<float> rowWeights;
    for (uint32_t r = 0; r < rows; ++r)
        rowWeights.push_back(0.5f + rng.Unit());
    // Spread leaves out the last weight's position, so this zero makes it return rows positions,
    // the last one at y1.
    rowWeights.push_back(0);
    b.ys.push_back(y0);
    for (float y : Spread(rowWeights, y0, y1))
        b.ys.push_back(y);
    // Sets the top boundary to y1 itself, free of rounding in the weighted sum.
    b.ys[rows] = y1;

    std::vector<uint32_t> rowFirst;
    for (uint32_t r = 0; r < rows; ++r) {
        uint32_t count = 1 + rng.Below(perRow);
        // Weights: margin, then trapezoid, gap, trapezoid, ..., margin.
        std::vector<float> top, bottom;
        // There are 2 * count + 1 weights: margins at both ends, trapezoids at odd k and gaps at
        // the even k between. Three trapezoids take 7 weights, with gaps at k = 2 and 4.
        for (uint32_t k = 0; k < 2 * count + 1; ++k) {
            bool  margin = k == 0 || k == 2 * count;
            bool  gap    = !margin && k % 2 == 0;
            // One gap in three, on average, is closed. Zero weights on both edges make the two
            // trapezoids meet along the whole side rather than at one end.
            bool  shared = gap && rng.Below(3) == 0;
            float wt = shared ? 0 : (margin || gap ? 0.2f : 1.0f) + rng.Unit();
            float wb = shared ? 0 : (margin || gap ? 0.2f : 1.0f) + rng.Unit();
            top.push_back(wt);
            bottom.push_back(wb);
        }
        std::vector<float> tx = Spread(top, x0, x1), bx = Spread(bottom, x0, x1);
        rowFirst.push_back(uint32_t(plane->trapezoids.size()));
        b.sides.emplace_back();
        // The region left of the first side is the left margin, which is empty.
        b.regions.emplace_back(1, NONE);
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t number = uint32_t(plane->trapezoids.size());
            // Rows ascend in y, so the top is boundary r + 1 and the bottom boundary r. Spread
            // returned 2 * count positions, and the pair at 2k and 2k + 1 bounds trapezoid k.
            // 0xFFFF stands for no portal.
            plane->trapezoids.push_back({{NONE, NONE}, {NONE, NONE}, 0xFFFF, 0xFFFF, b.ys[r + 1],
                                         b.ys[r], tx[2 * k], tx[2 * k + 1], bx[2 * k], bx[2 * k + 1]});
            plane->sinks.push_back(number);
            // A shared side is one side; the region left of it is this trapezoid.
            if (b.sides[r].empty() || b.sides[r].back() != std::make_pair(tx[2 * k], bx[2 * k])) {
                b.sides[r].push_back({tx[2 * k], bx[2 * k]});
                b.regions[r].push_back(number);
            } else {
                // The previous trapezoid had left an empty region after its right side; with no
                // gap, this trapezoid takes that entry, which keeps regions one longer than sides.
                b.regions[r].back() = number;
            }
            b.sides[r].push_back({tx[2 * k + 1], bx[2 * k + 1]});
            b.regions[r].push_back(NONE);
        }
    }
    // Neighbours across the horizontal edges, left first, at most two.
    for (uint32_t r = 0; r + 1 < rows; ++r) {
        // Trapezoids of a row are numbered consecutively, so rowFirst bounds each row; the last
        // row ends at the end of the list.
        uint32_t end0 = rowFirst[r + 1], end1 = r + 2 < rows ? rowFirst[r + 2] : uint32_t(plane->trapezoids.size());
        for (uint32_t t = rowFirst[r]; t < end0; ++t)
            for (uint32_t u = end0; u < end1; ++u) {
                ContentPathTrapezoid& lo = plane->trapezoids[t];
                ContentPathTrapezoid& hi = plane->trapezoids[u];
                // The lower row's top edge and the upper row's bottom edge lie on the same
                // boundary, so comparing their x spans is enough.
                if (Overlap(lo.xTopLeft, lo.xTopRight, hi.xBottomLeft, hi.xBottomRight)) {
                    AddNeighbour(lo.above, u);
                    AddNeighbour(hi.below, t);
                }
            }
    }
    plane->rootType = 1;
    // Covers rows + 2 regions, counting the empty ones below and above the rows.
    b.BuildY(0, rows + 1);
    for (int i = 0; i < 3; ++i)
        plane->points.push_back({x0 + (x1 - x0) * rng.Unit(), y0 + (y1 - y0) * rng.Unit()});
}

// Sorts obstacles into square cells of side CELL and flattens the cells into one list. Each
// obstacle goes into the cells its square, radius plus MARGIN from the centre, reaches, so it can
// appear several times. Counts are kept in 8 bits and first indices in 16, which limits a cell to
// 255 entries and the starts to 65535.
void ContentPathObstacleGrid(const std::vector<ContentPathObstacle>& placements,
                             ContentPathMap* map) {
    uint32_t cellsX = uint32_t(std::ceil((map->x1 - map->x0) / CELL));
    uint32_t cellsY = uint32_t(std::ceil((map->y1 - map->y0) / CELL));
    std::vector<std::vector<ContentPathObstacle>> cells(size_t(cellsX) * cellsY);
    for (const ContentPathObstacle& p : placements) {
        // Obstacles without a radius take no place in the grid.
        if (p.radius == 0)
            continue;
        // Clipping to the map keeps the cell numbers below from going negative or past the last
        // column or row.
        float xmin = std::max(p.x - p.radius - MARGIN, map->x0);
        float xmax = std::min(p.x + p.radius + MARGIN, map->x1);
        float ymin = std::max(p.y - p.radius - MARGIN, map->y0);
        float ymax = std::min(p.y + p.radius + MARGIN, map->y1);
        // Written as a negation so that a NaN position is dropped along with squares wholly
        // outside the map.
        if (!(xmin < xmax && ymin < ymax))
            continue;
        // Row 0 lies along the rectangle's top edge.
        uint32_t row0 = uint32_t(std::floor((map->y1 - ymax) / CELL));
        uint32_t row1 = uint32_t(std::ceil((map->y1 - ymin) / CELL));
        uint32_t col0 = uint32_t(std::floor((xmin - map->x0) / CELL));
        // The end column is exclusive. For x = 1000 and radius 30 with x0 = 0, the span 870..1130
        // gives columns 0 up to 2, so columns 0 and 1.
        uint32_t col1 = uint32_t(std::ceil((xmax - map->x0) / CELL));
        for (uint32_t row = row0; row < row1; ++row)
            for (uint32_t col = col0; col < col1; ++col)
                cells[size_t(row) * cellsX + col].push_back(p);
    }
    map->cellsX = uint16_t(cellsX);
    map->cellsY = uint16_t(cellsY);
    map->cellCounts.clear();
    map->cellFirsts.clear();
    map->obstacles.clear();
    for (const auto& cell : cells) {
        map->cellCounts.push_back(uint8_t(cell.size()));
        // Taken before the insert, so it is the index of this cell's first entry. An empty cell
        // gets the current length, which can equal the list's final size.
        map->cellFirsts.push_back(uint16_t(map->obstacles.size()));
        map->obstacles.insert(map->obstacles.end(), cell.begin(), cell.end());
    }
}

void ContentPathSlabMap(ContentRng& rng, const ContentPathShape& shape, ContentPathMap* map) {
    *map    = {};
    map->x0 = shape.x0;
    map->y0 = shape.y0;
    map->x1 = shape.x1;
    map->y1 = shape.y1;
    float w = shape.x1 - shape.x0, h = shape.y1 - shape.y0;
    for (int i = 0; i < 3; ++i)
        map->startPoints.push_back({shape.x0 + w * rng.Unit(), shape.y0 + h * rng.Unit()});
    // All planes are allocated up front because the loop below holds references into the vector.
    map->planes.resize(1 + shape.propPlanes);
    ContentPathSlabPlane(rng, shape.x0, shape.y0, shape.x1, shape.y1, shape.rows, shape.perRow,
                         &map->planes[0]);
    map->props.push_back(0);
    for (uint32_t i = 1; i <= shape.propPlanes; ++i) {
        // A prop plane starts within the first 80 percent of each side and spans 10 percent, so it
        // stays inside the map.
        float px = shape.x0 + w * 0.8f * rng.Unit(), py = shape.y0 + h * 0.8f * rng.Unit();
        ContentPathPlane& plane = map->planes[i];
        ContentPathSlabPlane(rng, px, py, px + w * 0.1f, py + h * 0.1f, 2, 2, &plane);
        // Consecutive planes of one prop are its layers.
        map->props.push_back(uint16_t(7 + 2 * ((i - 1) / 2)));
        // A portal pair along the left side of each plane's first trapezoid,
        // with the same pair id at both ends; the ground's end is one-way.
        ContentPathPlane& ground = map->planes[0];
        uint16_t          pairId = uint16_t(i);
        uint32_t          gt     = rng.Below(uint32_t(ground.trapezoids.size()));
        // The sizes are read before the push_backs, since they are the indices the new portal and
        // its list entry will have.
        ground.trapezoids[gt].portalLeft = uint16_t(ground.portals.size());
        // This end names plane i and the prop plane's end names plane 0, so each leads to the
        // other. Flag 4 is set for odd i only.
        ground.portals.push_back({1, uint16_t(ground.portalTrapezoids.size()), uint16_t(i), pairId,
                                  uint8_t(i % 2 ? 4 : 0)});
        ground.portalTrapezoids.push_back(gt);
        plane.trapezoids[0].portalLeft = uint16_t(plane.portals.size());
        plane.portals.push_back({1, uint16_t(plane.portalTrapezoids.size()), 0, pairId, 0});
        plane.portalTrapezoids.push_back(0);
    }
    std::vector<ContentPathObstacle> placements;
    for (uint32_t i = 0; i < shape.obstacles; ++i)
        placements.push_back({shape.x0 + w * rng.Unit(), shape.y0 + h * rng.Unit(),
                              i % 7 == 0 ? 0 : 5 + 55 * rng.Unit()});
    // Every seventh placement, starting with the first, has radius 0 and is dropped here: of 20
    // placements, numbers 0, 7 and 14 go and 17 remain.
    ContentPathObstacleGrid(placements, map);
    map->sequence         = 1 + rng.Below(1000);
    map->expectedChecksum = rng.Next();
}

namespace {

// Writes the tag and a zero size, and returns the offset of the size word for EndRecord. An offset
// stays valid while the buffer grows, and records can nest, as the plane records do inside record
// 8.
size_t BeginRecord(ContentBytes* out, uint8_t tag) {
    ContentPut8(out, tag);
    ContentPut32(out, 0);
    return out->size() - 4;
}

void EndRecord(ContentBytes* out, size_t sizeAt) {
    // The size counts the bytes after the size word, not the five bytes of tag and size.
    ContentPatch32(out, sizeAt, uint32_t(out->size() - sizeAt - 4));
}

void PutXY(ContentBytes* out, const ContentPathXY& p) {
    ContentPutF32(out, p.x);
    ContentPutF32(out, p.y);
}

// Writes one plane as a run of records, led by record 0 with the eight list lengths. These lengths
// must match the lists that follow, and their order is relied on by ContentWritePathMalformed,
// which patches the third one.
void WritePlane(const ContentPathPlane& plane, ContentBytes* out) {
    size_t at = BeginRecord(out, 0);
    for (size_t count : {plane.points.size(), plane.vertices.size(), plane.trapezoids.size(),
                         plane.xNodes.size(), plane.yNodes.size(), plane.sinks.size(),
                         plane.portals.size(), plane.portalTrapezoids.size()})
        ContentPut32(out, uint32_t(count));
    EndRecord(out, at);
    // The points record's size word counts 16 bytes a point, twice what follows.
    ContentPut8(out, 11);
    // Written directly because EndRecord would store 24 for three points, where 48 is wanted.
    ContentPut32(out, uint32_t(16 * plane.points.size()));
    for (const ContentPathXY& p : plane.points)
        PutXY(out, p);
    at = BeginRecord(out, 1);
    for (const ContentPathXY& v : plane.vertices)
        PutXY(out, v);
    EndRecord(out, at);
    at = BeginRecord(out, 2);
    for (const ContentPathTrapezoid& t : plane.trapezoids) {
        // A trapezoid takes 44 bytes: four neighbour references, two portal numbers and six
        // floats.
        for (uint32_t n : {t.above[0], t.above[1], t.below[0], t.below[1]})
            ContentPut32(out, n);
        ContentPut16(out, t.portalLeft);
        ContentPut16(out, t.portalRight);
        for (float f : {t.yTop, t.yBottom, t.xTopLeft, t.xTopRight, t.xBottomLeft, t.xBottomRight})
            ContentPutF32(out, f);
    }
    EndRecord(out, at);
    at = BeginRecord(out, 3);
    ContentPut8(out, plane.rootType);
    EndRecord(out, at);
    at = BeginRecord(out, 4);
    for (const ContentPathXNode& n : plane.xNodes)
        for (uint32_t v : {n.a, n.b, n.right, n.left})
            ContentPut32(out, v);
    EndRecord(out, at);
    at = BeginRecord(out, 5);
    for (const ContentPathYNode& n : plane.yNodes)
        for (uint32_t v : {n.vertex, n.above, n.below})
            ContentPut32(out, v);
    EndRecord(out, at);
    at = BeginRecord(out, 6);
    for (uint32_t s : plane.sinks)
        ContentPut32(out, s);
    EndRecord(out, at);
    // Record 10 precedes record 9, although record 0 counts portals before their trapezoid list.
    at = BeginRecord(out, 10);
    for (uint32_t t : plane.portalTrapezoids)
        ContentPut32(out, t);
    EndRecord(out, at);
    at = BeginRecord(out, 9);
    for (const ContentPathPortal& p : plane.portals) {
        ContentPut16(out, p.count);
        ContentPut16(out, p.first);
        ContentPut16(out, p.otherMap);
        ContentPut16(out, p.pairId);
        ContentPut8(out, p.flags);
    }
    EndRecord(out, at);
}

// Writes neither tag nor size, because the full form wraps this in a sized record and the stripped
// form puts only a tag before it.
void WriteStartPoints(const ContentPathMap& map, ContentBytes* out) {
    ContentPut16(out, uint16_t(map.startPoints.size()));
    for (const ContentPathXY& p : map.startPoints)
        PutXY(out, p);
}

}  // namespace

void ContentPathWriteObstacles(const ContentPathMap& map, ContentBytes* out) {
    ContentPut16(out, map.cellsX);
    ContentPut16(out, map.cellsY);
    ContentPut16(out, uint16_t(map.obstacles.size()));
    // The number of cells is not written; it follows from cellsX times cellsY, so cellCounts must
    // have exactly that many entries.
    for (size_t i = 0; i < map.cellCounts.size(); ++i) {
        ContentPut8(out, map.cellCounts[i]);
        ContentPut16(out, map.cellFirsts[i]);
    }
    for (const ContentPathObstacle& o : map.obstacles) {
        ContentPutF32(out, o.x);
        ContentPutF32(out, o.y);
        ContentPutF32(out, o.radius);
    }
}

// Writes the full form: a 12-byte header of magic, version and sequence, then tagged and sized
// records. Moving or resizing what comes before the first plane's trapezoid count also shifts the
// offsets in ContentWritePathMalformed.
void ContentPathWriteBloated(const ContentPathMap& map, ContentBytes* out) {
    ContentPut32(out, MAGIC);
    ContentPut32(out, VERSION);
    ContentPut32(out, map.sequence);
    size_t at = BeginRecord(out, 7);
    WriteStartPoints(map, out);
    EndRecord(out, at);
    at = BeginRecord(out, 8);
    ContentPut32(out, uint32_t(map.planes.size()));
    for (const ContentPathPlane& plane : map.planes)
        WritePlane(plane, out);
    EndRecord(out, at);
    at = BeginRecord(out, 12);
    ContentPut16(out, uint16_t(map.props.size()));
    for (uint16_t prop : map.props)
        ContentPut16(out, prop);
    EndRecord(out, at);
    at = BeginRecord(out, 13);
    ContentPathWriteObstacles(map, out);
    EndRecord(out, at);
    at = BeginRecord(out, 14);
    ContentPut32(out, map.expectedChecksum);
    ContentPut8(out, map.mismatch);
    EndRecord(out, at);
    // The closing record is empty, so its size stays at the zero BeginRecord wrote.
    BeginRecord(out, 255);
}

void ContentPathWriteStripped(const ContentPathMap& map, ContentBytes* out) {
    ContentPut32(out, MAGIC);
    ContentPut8(out, uint8_t(VERSION));
    ContentPut32(out, map.sequence);
    ContentPut8(out, 7);
    WriteStartPoints(map, out);
    ContentPut8(out, 14);
    ContentPut32(out, map.expectedChecksum);
    ContentPut8(out, 0);
    ContentPut8(out, 255);
}

void ContentPathSetMap(ContentRng& rng, ContentPathMap* map) {
    // A width of 5000 needs ceil(5000 / 1024) = 5 cells, and a height of 4096 exactly 4.
    ContentPathSlabMap(rng, {0, 0, 5000, 4096, 8, 5, 3, 60}, map);
}

void ContentWritePath(ContentRng& rng, uint32_t arg, ContentBytes* out) {
    ContentPathMap map;
    ContentPathSetMap(rng, &map);
    // Both forms come from the same map for the same rng state; every nonzero arg selects the
    // stripped one.
    if (arg == 0)
        ContentPathWriteBloated(map, out);
    else
        ContentPathWriteStripped(map, out);
}

// One name per fault, in a fixed-size array: a surplus name does not compile, and a lacking one
// leaves a null pointer at the end.
const char* const g_contentPathFaultNames[CONTENT_PATH_FAULTS] = {
    "fast-save",         "version-11",         "bad-magic",          "no-planes",
    "planes-65536",      "planes-beyond-data", "count-beyond-record", "cut",
    "size-past-end",     "neighbour-range",    "sink-range",         "portal-list-range",
    "portal-span",       "portal-1024",        "trapezoid-portal",   "other-map",
    "corner-nan",        "corner-top-order",   "corner-bottom-order", "corner-y-order",
    "x-reference",       "y-reference",        "sink-reference",     "vertex-range",
    "root-kind",         "pair-taken",         "props-above-planes", "obstacle-cell-range",
};

void ContentPathSmallMap(ContentPathMap* map) {
    // The fixed seed gives every malformed file the same starting map.
    ContentRng rng(33);
    ContentPathSlabMap(rng, {0, 0, 3000, 2048, 4, 3, 2, 20}, map);
}

// Applies one fault in one of two stages. Faults in the content change the map before it is
// written, so record sizes still agree with the data; faults in the header, counts or sizes are
// patched into the finished bytes. A fault handled by one switch passes through the default of the
// other.
void ContentWritePathMalformed(ContentPathFault fault, ContentBytes* out) {
    ContentPathMap map;
    ContentPathSmallMap(&map);
    ContentPathPlane& g    = map.planes[0];
    // The first number past the last trapezoid, the smallest that is out of range.
    uint32_t          nTrap = uint32_t(g.trapezoids.size());
    switch (fault) {
        case CONTENT_PATH_NEIGHBOUR_RANGE: g.trapezoids[0].above[0] = nTrap; break;
        case CONTENT_PATH_SINK_RANGE: g.sinks[0] = nTrap; break;
        case CONTENT_PATH_PORTAL_LIST_RANGE: g.portalTrapezoids[0] = nTrap; break;
        // The portal keeps its count of 1 but starts at the list's end, so its span runs one entry
        // past it.
        case CONTENT_PATH_PORTAL_SPAN: g.portals[0].first = uint16_t(g.portalTrapezoids.size()); break;
        case CONTENT_PATH_PORTAL_1024:
            // Read before the resize: the span then starts at the old end and lies wholly within
            // the enlarged list, leaving the count of 1024 as the odd value.
            g.portals[0].first = uint16_t(g.portalTrapezoids.size());
            g.portals[0].count = 1024;
            g.portalTrapezoids.resize(g.portalTrapezoids.size() + 1024, 0);
            break;
        case CONTENT_PATH_TRAPEZOID_PORTAL: g.trapezoids[0].portalRight = uint16_t(g.portals.size()); break;
        case CONTENT_PATH_OTHER_MAP: g.portals[0].otherMap = uint16_t(map.planes.size()); break;
        case CONTENT_PATH_CORNER_NAN: g.trapezoids[0].xBottomLeft = std::numeric_limits<float>::quiet_NaN(); break;
        case CONTENT_PATH_CORNER_TOP_ORDER:
            // The swap changes the order because a trapezoid's weight is at least 1, which gives
            // its edge a width.
            std::swap(g.trapezoids[0].xTopLeft, g.trapezoids[0].xTopRight);
            break;
        case CONTENT_PATH_CORNER_BOTTOM_ORDER:
            std::swap(g.trapezoids[0].xBottomLeft, g.trapezoids[0].xBottomRight);
            break;
        case CONTENT_PATH_CORNER_Y_ORDER: std::swap(g.trapezoids[0].yTop, g.trapezoids[0].yBottom); break;
        case CONTENT_PATH_X_REFERENCE: g.xNodes[0].left = uint32_t(g.xNodes.size()); break;
        case CONTENT_PATH_Y_REFERENCE: g.yNodes[0].above = Y_REF + uint32_t(g.yNodes.size()); break;
        case CONTENT_PATH_SINK_REFERENCE: g.xNodes[0].right = SINK_REF + uint32_t(g.sinks.size()); break;
        case CONTENT_PATH_VERTEX_RANGE: g.xNodes[0].a = uint32_t(g.vertices.size()); break;
        case CONTENT_PATH_ROOT_KIND: g.rootType = 3; break;
        case CONTENT_PATH_PAIR_TAKEN: {
            // A second portal of plane 1 with the key its first one took.
            ContentPathPlane& p = map.planes[1];
            p.portals.push_back(p.portals[0]);
            break;
        }
        case CONTENT_PATH_PROPS_ABOVE_PLANES: map.props.push_back(7); break;
        case CONTENT_PATH_OBSTACLE_CELL_RANGE:
            for (size_t i = 0; i < map.cellCounts.size(); ++i)
                if (map.cellCounts[i]) {
                    // Moves the first non-empty cell's run one entry past the end: with 30
                    // obstacles and a count of 4, it starts at 27 and covers 27..30, while the
                    // last index is 29. An empty cell has no run to move.
                    map.cellFirsts[i] = uint16_t(map.obstacles.size() - map.cellCounts[i] + 1);
                    break;
                }
            break;
        default: break;
    }
    ContentPathWriteBloated(map, out);
    // Faults in the fixed fields, by their offsets.
    size_t maps      = 12 + 5 + 2 + 8 * map.startPoints.size();
    // Skips the tag and size of record 8. With three start points, maps is 12 + 5 + 2 + 24 = 43
    // and the plane count lies at 48.
    size_t mapCount  = maps + 5;
    // Passes the plane count, the head of the first plane's record 0 and its point and vertex
    // counts: 48 + 4 + 5 + 8 = 65.
    size_t trapCount = mapCount + 4 + 5 + 8;
    switch (fault) {
        case CONTENT_PATH_FAST_SAVE:
            ContentPatch32(out, 0, MAGIC ^ 1);
            // Offset 8 is the sequence, overwritten together with the magic's lowest bit.
            ContentPatch32(out, 8, 0xFFFFFFFF);
            break;
        case CONTENT_PATH_VERSION_11: ContentPatch32(out, 4, 11); break;
        case CONTENT_PATH_BAD_MAGIC: ContentPatch32(out, 0, MAGIC + 0x100); break;
        case CONTENT_PATH_NO_PLANES: ContentPatch32(out, mapCount, 0); break;
        case CONTENT_PATH_PLANES_65536: ContentPatch32(out, mapCount, 65536); break;
        // Fits in 16 bits, unlike the case before, but far exceeds the planes that follow.
        case CONTENT_PATH_PLANES_BEYOND_DATA: ContentPatch32(out, mapCount, 60000); break;
        case CONTENT_PATH_COUNT_BEYOND_RECORD: ContentPatch32(out, trapCount, 0x10000000); break;
        // Ends the file 300 bytes after the start of record 8, whose size word still gives the
        // full length.
        case CONTENT_PATH_CUT: out->resize(maps + 300); break;
        // Offset maps + 1 is the size word of record 8; the whole file's length is more than what
        // remains after it.
        case CONTENT_PATH_SIZE_PAST_END: ContentPatch32(out, maps + 1, uint32_t(out->size())); break;
        default: break;
    }
}
