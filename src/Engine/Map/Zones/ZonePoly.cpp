/*
 * Turns a zone's polygon into a tree of directed edge lines and answers containment questions from
 * it. CreateZone copies the vertices and builds the tree in arrays shared by the zones of one
 * CZonePop, and only then computes a coverage grid, which needs both. Point and segment tests walk
 * the tree, where an empty front child means inside and an empty back child outside; the circle
 * test goes on to measure the zone's edges. The grid packs two bits per cell, and Coverage reads
 * it back for a cell of a given level.
 */
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Engine/Map/Zones/ZonesPriv.h"

namespace IZones {

namespace {

// Start point and the full vector to the end, not a unit direction, so p + d is the end point.
struct Piece {
    Vec2 p, d;
};

// Positive to the right of the node's direction when y points up; that side is the front. The
// result is the distance times the direction's length: for a node at (0, 0) with direction (0, 2),
// the point (3, 1) gives 3 * 2 - 1 * 0 = 6.
float Side(const BspNode& n, const Vec2& p) {
    return (p.x - n.x) * n.dy - (p.y - n.y) * n.dx;
}

// Both parts keep the piece's direction scaled, never a difference of
// nearly equal vectors: a short part's direction would otherwise be noise,
// and the side of every point in its leaf with it.
void SplitPiece(const Piece& piece, float t, Piece* head, Piece* tail) {
    *head = {piece.p, {piece.d.x * t, piece.d.y * t}};
    *tail = {{piece.p.x + head->d.x, piece.p.y + head->d.y}, {piece.d.x * (1 - t), piece.d.y * (1 - t)}};
}

// A piece is split only when its ends lie on opposite sides by more than a
// hair. A piece whose end merely grazes the line (a corner on or beside
// it) goes whole to the side of its midpoint; splitting it would leave a
// sliver whose leaf takes the wrong side of a corner, far from any edge.
constexpr float ZONE_SPLIT_MARGIN = 1e-3f;

// Dividing by the line's length gives true distances, so the margin means the same for long and
// short edges. Ends at 0.5 and -0.0005 do not straddle, since the second lies within 0.001 of the
// line.
bool Straddles(const BspNode& n, const Piece& piece) {
    const float len = std::sqrt(n.dx * n.dx + n.dy * n.dy);
    const float s0  = Side(n, piece.p) / len;
    const float s1  = Side(n, {piece.p.x + piece.d.x, piece.p.y + piece.d.y}) / len;
    return (s0 > ZONE_SPLIT_MARGIN && s1 < -ZONE_SPLIT_MARGIN) || (s0 < -ZONE_SPLIT_MARGIN && s1 > ZONE_SPLIT_MARGIN);
}

// Returns an index because push_back can move the array. A child of -1 marks an empty leaf.
int32_t AppendNode(std::vector<BspNode>* nodes, const Piece& piece) {
    nodes->push_back({piece.p.x, piece.p.y, piece.d.x, piece.d.y, -1, -1});
    return int32_t(nodes->size() - 1);
}

// The inner loop follows one piece down the tree, and the stack keeps the parts of a split that
// still have to descend. Each part ends as a node in an empty child slot, so one edge can yield
// several nodes.
void InsertPiece(std::vector<BspNode>* nodes, int32_t root, const Piece& edge) {
    std::vector<std::pair<int32_t, Piece>> stack;
    stack.push_back({root, edge});
    while (!stack.empty()) {
        auto [index, piece] = stack.back();
        stack.pop_back();
        for (;;) {
            // This must be a copy: a reference would dangle once AppendNode grows the array.
            const BspNode node = (*nodes)[index];
            float t = 0, u = 0;
            if (Straddles(node, piece) &&
                MathLineIntersect2d(piece.p, piece.d, Vec2{node.x, node.y}, Vec2{node.dx, node.dy}, &t, &u) &&
                t > 0.0001f && t < 0.9999f) {
                Piece head, tail;
                SplitPiece(piece, t, &head, &tail);
                // The head holds the piece's start, so the start's side tells which part is in
                // front.
                const bool headFront = Side(node, piece.p) >= 0;
                const Piece& front = headFront ? head : tail;
                const Piece& back  = headFront ? tail : head;
                const std::pair<bool, const Piece*> parts[2] = {{true, &front}, {false, &back}};
                for (auto [isFront, part] : parts) {
                    int32_t child = isFront ? (*nodes)[index].front : (*nodes)[index].back;
                    if (child == -1) {
                        // The append is finished before the parent is looked up again, since the
                        // parent may have moved.
                        const int32_t added = AppendNode(nodes, *part);
                        (isFront ? (*nodes)[index].front : (*nodes)[index].back) = added;
                    } else {
                        stack.push_back({child, *part});
                    }
                }
                break;
            }
            const Vec2 mid{piece.p.x + piece.d.x * 0.5f, piece.p.y + piece.d.y * 0.5f};
            // A piece along the node's own line has side 0 and goes to the back, as a point on the
            // line does in ContainsPoint.
            const bool toBack = Side(node, mid) <= 0;
            int32_t child = toBack ? node.back : node.front;
            if (child == -1) {
                const int32_t added = AppendNode(nodes, piece);
                (toBack ? (*nodes)[index].back : (*nodes)[index].front) = added;
                break;
            }
            index = child;
        }
    }
}

// Appends one zone's tree to the shared array and returns its root index. Child links index the
// whole array, so earlier trees stay valid. The closing edge from the last vertex to the first
// takes no part in the shuffle and goes in last: for n = 4, edges 0 to 2 are shuffled and edge 3
// follows.
int32_t BuildBsp(std::vector<BspNode>* nodes, const Vec2* v, uint32_t n) {
    ASSERTMSG(n > 2, "zone->vertexCount > 2");
    std::vector<uint32_t> order(n - 1);
    for (uint32_t i = 0; i < n - 1; ++i)
        order[i] = i;
    // A fixed shuffle: the same polygon always gives the same tree.
    RandomLcg lcg;
    RandomLcgInit(&lcg, 0);
    for (uint32_t j = 0; j < n - 1; ++j)
        std::swap(order[uint32_t(RandomLcgNext(&lcg)) % (n - 1)], order[j]);
    auto edge = [&](uint32_t i) {
        const Vec2& a = v[i];
        const Vec2& b = v[(i + 1) % n];
        return Piece{a, {b.x - a.x, b.y - a.y}};
    };
    const int32_t root = AppendNode(nodes, edge(order[0]));
    for (uint32_t j = 1; j < n - 1; ++j)
        InsertPiece(nodes, root, edge(order[j]));
    InsertPiece(nodes, root, edge(n - 1));
    return root;
}

} // namespace

Rect ZoneBounds(uint32_t vertexCount, const Vec2* v) {
    ASSERTMSG(vertexCount, "vertexCount");
    Rect r{v[0].x, v[0].y, v[0].x, v[0].y};
    for (uint32_t i = 1; i < vertexCount; ++i) {
        r.x0 = std::min(r.x0, v[i].x);
        r.y0 = std::min(r.y0, v[i].y);
        r.x1 = std::max(r.x1, v[i].x);
        r.y1 = std::max(r.y1, v[i].y);
    }
    return r;
}

// Follows a single path down from the zone's root, and the last line tested decides. Since the
// front is the right side, a polygon has to run clockwise, with y up, for its interior to count as
// inside.
bool CZonePop::ContainsPoint(const Zone* zone, const Vec2& p) const {
    int32_t index = zone->bspRoot;
    for (;;) {
        const BspNode& n = nodes[index];
        if (Side(n, p) <= 0) {
            if (n.back == -1)
                return false;
            index = n.back;
        } else {
            if (n.front == -1)
                return true;
            index = n.front;
        }
    }
}

// The tree's own circle walk measures the distance to each node's whole
// line, so near the extension of an inward corner's edge it turns down
// circles that lie wholly inside. The zone's edges themselves give the
// exact answer, and a zone has at most 100 of them.
bool CZonePop::ContainsCircle(const Zone* zone, const Vec2& p, float radius) const {
    // Distances to the edges cannot tell a circle inside from one far outside, so the centre is
    // tested first.
    if (!ContainsPoint(zone, p))
        return false;
    const float  r2 = radius * radius;
    const Vec2*  v  = &vertices[zone->firstVertex];
    const uint32_t n = zone->vertexCount;
    // A circle that just touches an edge is refused: with radius 5, a squared distance of 25 is
    // not greater than 25. The negated comparison also refuses a NaN.
    for (uint32_t i = 0; i < n; ++i)
        if (!(MathPointSegmentDistSq(p, v[i], v[i + 1 < n ? i + 1 : 0]) > r2))
            return false;
    return true;
}

// Cuts the segment at the node lines it crosses and lets each part fall to an empty leaf. A front
// leaf sets touchesInside and a back leaf clears allInside, so true/true means wholly inside,
// false/false wholly outside and true/false a crossing.
void CZonePop::ClassifySegment(const Zone* zone, const Vec2& start, const Vec2& delta, bool* touchesInside,
                               bool* allInside) const {
    *touchesInside = false;
    *allInside     = true;
    std::vector<std::pair<int32_t, Piece>> stack{{zone->bspRoot, Piece{start, delta}}};
    auto visit = [&](int32_t child, bool front, const Piece& piece) {
        if (child != -1)
            stack.push_back({child, piece});
        else if (front)
            *touchesInside = true;
        else
            *allInside = false;
    };
    while (!stack.empty()) {
        auto [index, piece] = stack.back();
        stack.pop_back();
        const BspNode& n  = nodes[index];
        const float    s0 = Side(n, piece.p);
        const float    s1 = Side(n, {piece.p.x + piece.d.x, piece.p.y + piece.d.y});
        float t = 0, u = 0;
        if (((s0 < 0 && s1 > 0) || (s0 > 0 && s1 < 0)) &&
            MathLineIntersect2d(piece.p, piece.d, Vec2{n.x, n.y}, Vec2{n.dx, n.dy}, &t, &u)) {
            Piece head, tail;
            SplitPiece(piece, t, &head, &tail);
            const int32_t front = n.front, back = n.back;
            visit(front, true, s0 > 0 ? head : tail);
            visit(back, false, s0 > 0 ? tail : head);
            continue;
        }
        // An uncut piece follows the side of its start point, with 0 counted as back.
        if (s0 <= 0)
            visit(n.back, false, piece);
        else
            visit(n.front, true, piece);
    }
}

// Needs the zone's vertices and bspRoot in place. Each cell is judged by its four sides and stored
// as 0 for outside, 1 for partly covered or 3 for inside.
void ZoneComputeCoverage(CZonePop* pop, Zone* zone, const Rect& mapRect) {
    Rect b = ZoneBounds(zone->vertexCount, &pop->vertices[zone->firstVertex]);
    b.x0   = std::max(b.x0, mapRect.x0);
    b.y0   = std::max(b.y0, mapRect.y0);
    b.x1   = std::min(b.x1, mapRect.x1);
    b.y1   = std::min(b.y1, mapRect.y1);
    int32_t c[4] = {int32_t(std::floor(b.x0 / ZONE_COVERAGE_CELL)), int32_t(std::floor(b.y0 / ZONE_COVERAGE_CELL)),
                    int32_t(std::ceil(b.x1 / ZONE_COVERAGE_CELL)), int32_t(std::ceil(b.y1 / ZONE_COVERAGE_CELL))};
    // A zone wholly beside the map keeps an empty grid.
    if (c[2] < c[0])
        c[2] = c[0];
    if (c[3] < c[1])
        c[3] = c[1];
    // The width becomes a multiple of four so that each row fills whole bytes. Seven columns
    // become 8, and three such rows take 3 * 8 / 4 = 6 bytes.
    c[2] = c[0] + ((c[2] - c[0] + 3) & ~3);
    std::copy(c, c + 4, zone->cells);
    zone->flagsOffset    = pop->coverage.Count();
    const uint32_t width = uint32_t(c[2] - c[0]);
    const uint32_t bytes = uint32_t(c[3] - c[1]) * width / 4;
    pop->coverage.SetCount(zone->flagsOffset + bytes);
    uint8_t* grid = pop->coverage.Ptr() + zone->flagsOffset;
    // The cells are merged in with OR below, so the bytes have to start at zero.
    std::fill(grid, grid + bytes, uint8_t(0));
    const float S = ZONE_COVERAGE_CELL;
    for (int32_t row = c[1]; row < c[3]; ++row) {
        for (int32_t col = c[0]; col < c[2]; ++col) {
            const float X = float(col) * S, Y = float(row) * S;
            const Piece edges[4] = {{{X, Y}, {S, 0}}, {{X, Y + S}, {S, 0}}, {{X, Y + S}, {0, -S}},
                                    {{X + S, Y + S}, {0, -S}}};
            uint32_t value = 0;
            bool     crossed = false, allIn = true;
            for (const Piece& e : edges) {
                bool touches, all;
                pop->ClassifySegment(zone, e.p, e.d, &touches, &all);
                if (touches && !all) {
                    crossed = true;
                    break;
                }
                allIn = allIn && all;
            }
            if (crossed)
                value = 1;
            else if (allIn)
                value = 3;
            else
                value = pop->ContainsPoint(zone, {X, Y}) ? 1 : 0;
            const uint32_t index = uint32_t(row - c[1]) * width + uint32_t(col - c[0]);
            // The first cell of a byte sits in its top two bits: index 5 goes to byte 1 with a
            // shift of 4, so a value of 3 adds 0x30. Coverage unpacks with the same formula, and
            // the two must change together.
            grid[index >> 2] |= uint8_t(value << (6 - 2 * (index & 3)));
        }
    }
}

// The new zone belongs to this object until ClearZones deletes it. A flagsOffset of 0xFFFFFFFF
// asks for a fresh grid; another value is taken as the place of an existing grid, with cells as
// its rectangle. v must not point into the vertices array, which grows here. Entering the zone in
// the partition is a separate step, AddToPartition.
Zone* CZonePop::CreateZone(uint32_t defId, uint32_t vertexCount, const Vec2* v, uint8_t seed, float altitude,
                           uint32_t flagsOffset, const int32_t cells[4]) {
    Zone* zone        = new Zone;
    zone->seed        = seed;
    zone->altitude    = altitude;
    zone->vertexCount = vertexCount;
    zone->firstVertex = uint32_t(vertices.size());
    vertices.insert(vertices.end(), v, v + vertexCount);
    zone->bspRoot = BuildBsp(&nodes, v, vertexCount);
    if (flagsOffset == 0xFFFFFFFF) {
        ZoneComputeCoverage(this, zone, owner->map.mapRect);
    } else {
        zone->flagsOffset = flagsOffset;
        std::copy(cells, cells + 4, zone->cells);
    }
    if (defId) {
        zone->def = owner->defs.Find(defId);
        ASSERTMSG(zone->def, "zone->def");
        // ClearZones gives this reference back.
        owner->defs.AddRef(zone->def);
    }
    zones.push_back(zone);
    return zone;
}

void CZonePop::AddToPartition(Zone* zone) {
    if (!hasPartition)
        return;
    const Rect b = ZoneBounds(zone->vertexCount, &vertices[zone->firstVertex]);
    PartitionUpdateRect(&partition, zone, {b.x0, b.y0, b.x1, b.y1});
}

void CZonePop::ClearZones() {
    for (Zone* zone : zones) {
        if (zone->def)
            owner->defs.Release(zone->def);
        // The partition refers to the zone by pointer, so the zone leaves it before being deleted.
        if (hasPartition)
            PartitionRemove(&partition, zone);
        delete zone;
    }
    zones.clear();
    owner->defs.Collect();
}

// Returns 0, 1 or 3 with the meanings the grid uses, for a whole cell of the given level.
uint32_t CZonePop::Coverage(const Zone* zone, uint32_t level, int32_t x, int32_t y) const {
    int32_t r[4];
    if (level == 0) {
        r[0] = x >> 1;
        r[1] = y >> 1;
        r[2] = r[0] + 1;
        r[3] = r[1] + 1;
    } else {
        // From level 1 up a cell spans 2^(level - 1) coverage cells each way: at level 3, x = 2
        // covers columns 8 to 11. At level 0 two cells share one column, so x = 5 reads column 2.
        const int32_t k = 1 << (level - 1);
        r[0] = x * k, r[1] = y * k, r[2] = r[0] + k, r[3] = r[1] + k;
    }
    const int32_t c[4] = {std::max(r[0], zone->cells[0]), std::max(r[1], zone->cells[1]),
                          std::min(r[2], zone->cells[2]), std::min(r[3], zone->cells[3])};
    if (c[2] <= c[0] || c[3] <= c[1])
        return 0;
    const uint32_t width = uint32_t(zone->cells[2] - zone->cells[0]);
    const uint8_t* grid  = coverage.Ptr() + zone->flagsOffset;
    bool           full  = false;
    for (int32_t row = c[1]; row < c[3]; ++row) {
        for (int32_t col = c[0]; col < c[2]; ++col) {
            const uint32_t index = uint32_t(row - zone->cells[1]) * width + uint32_t(col - zone->cells[0]);
            const uint32_t value = (grid[index >> 2] >> (6 - 2 * (index & 3))) & 3;
            if (value == 1)
                return 1;
            full = full || value == 3;
        }
    }
    if (!full)
        return 0;
    // If the grid's rectangle cuts off part of the cell, that part lies outside the zone and the
    // answer drops from 3 to 1.
    return c[0] == r[0] && c[1] == r[1] && c[2] == r[2] && c[3] == r[3] ? 3 : 1;
}

} // namespace IZones
