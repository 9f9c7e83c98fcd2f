/*
 * Turns terrain, start points and prop outlines into the path map records of the Bloated chunk.
 * PathBuildMaps drives it: PathMapsCollect fills the shared lists of segments, portals and starts,
 * a sort groups them by map number, and PathMapsBuild takes one run after another. PathMapBuildOne
 * trapezoidates a run into a plane, which PathPlaneWrite numbers and writes. Sizes and counts not
 * known in advance are written as 0 and patched by position, since the buffer may move as it
 * grows. A failed build returns false and leaves a partial record behind.
 */
#include "Engine/Map/Path/PathBuild.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/PathFlood.h"

using namespace IPath::IBuild;

namespace {

bool Refuse(const char what[]) {
    LogMsg(LOG_ERROR, "Path: %s", what);
    return false;
}

// Adds the segment from l to r; its start is the upper end.
void AddSegment(const PathOutlineVertex& l, const PathOutlineVertex& r, uint32_t firstPortal,
                PathBuildLists* lists) {
    // At equal height the end with the greater x is the start, so (0, 0) to (5, 0) is stored from
    // (5, 0) to (0, 0).
    bool flip = r.y > l.y || (r.y == l.y && r.x >= l.x);
    const PathOutlineVertex& s = flip ? r : l;
    const PathOutlineVertex& e = flip ? l : r;
    // A segment without length has no direction, and PathSegment promises that dx and dy are not
    // both 0. A map that loses its last segment here shows up later as a missing map in
    // PathMapsBuild.
    if (s.x == e.x && s.y == e.y) {
        LogMsg(LOG_DEBUG, "Degenerate pathing segment at (%g, %g)", double(s.x), double(s.y));
        return;
    }
    PathSegment seg;
    seg.x0     = s.x;
    seg.y0     = s.y;
    seg.x1     = e.x;
    seg.y1     = e.y;
    seg.dx     = seg.x1 - seg.x0;
    seg.dy     = seg.y1 - seg.y0;
    seg.map    = uint16_t(l.polygon);
    seg.portal = -1;
    if (l.flags & PATH_OUTLINE_PORTAL) {
        // Counts from the map's own first portal: with 7 portals listed and firstPortal at 5, the
        // index is 2.
        seg.portal     = int16_t(lists->portals.size() - firstPortal);
        // The closed bits refer to the direction of the line, so turning it round swaps them:
        // closed A alone gives 1 as drawn and 2 when flipped.
        uint8_t sides  = uint8_t(((l.flags & PATH_OUTLINE_CLOSED_A) ? (flip ? 2 : 1) : 0) |
                                ((l.flags & PATH_OUTLINE_CLOSED_B) ? (flip ? 1 : 2) : 0));
        lists->portals.push_back({uint16_t(l.polygon), l.linkTarget, l.linkId, sides});
    }
    lists->segments.push_back(seg);
}

// One list for each node type, indexed by the type; a node's number is its place in its list.
struct Numbered {
    std::vector<QueryNodeContainer*> kind[3];
};

// Depth first from the root; a Y node pushes above then below, an X node
// right then left, so the last pushed is walked first.
void NumberNodes(PathPlaneBuild* plane, Numbered* out) {
    if (!plane->root)
        return;
    std::vector<QueryNodeContainer*> stack{plane->root};
    while (!stack.empty()) {
        QueryNodeContainer* node = stack.back();
        stack.pop_back();
        // More than one parent can lead to the same node, which must get a single number. The flag
        // stays set on the node, so a plane can be numbered just once.
        if (node->flags & NODE_NUMBERED)
            continue;
        node->flags |= NODE_NUMBERED;
        node->number = uint32_t(out->kind[node->type].size());
        out->kind[node->type].push_back(node);
        if (node->type != BUILD_SINK) {
            if (node->a)
                stack.push_back(node->a);
            if (node->b)
                stack.push_back(node->b);
        }
    }
}

// Adds the base of the node's kind to its number, so one word tells both. NumberNodes must have
// run before.
uint32_t Reference(const QueryNodeContainer* node) {
    if (!node)
        return PATH_NO_INDEX;
    switch (node->type) {
        case BUILD_X: return FIRST_X_NODE_INDEX + node->number;
        case BUILD_Y: return FIRST_Y_NODE_INDEX + node->number;
        default: return FIRST_SINK_NODE_INDEX + node->number;
    }
}

uint32_t TrapezoidRef(const Trapezoid* t) {
    return t ? t->writeIndex : PATH_NO_INDEX;
}

// Stores the low byte first: 0x01020304 becomes 04 03 02 01. The four bytes must already exist in
// the array.
void PatchU32(TArray<uint8_t>* out, uint32_t pos, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        (*out)[pos + i] = uint8_t(value >> (8 * i));
}

}  // namespace

// Rounds, then cuts to a multiple of 4 towards zero: 10 gives 8 and -10 gives -8. The quarter must
// fit 16 bits, which is why PathMapsCollect limits the start points first.
double PathQuantiseStart(float v) {
    int32_t n = MathRound(v);
    return 4.0 * int16_t(n / 4);
}

// Flattens the outlines into one vertex list and appends the two ends of each portal line to
// portalPoints. Portal ids run on from 0x8000 across all outlines of the call, so 32768 of them
// fit before the 16-bit id wraps.
void PathCollectCollision(const PathCollisionOutline* outlines, uint32_t count,
                          std::vector<PathOutlineVertex>* vertices,
                          std::vector<Vec2>* portalPoints) {
    uint32_t portals = 0;
    for (uint32_t o = 0; o < count; ++o) {
        const PathCollisionOutline& outline = outlines[o];
        for (uint32_t i = 0; i < outline.count; ++i) {
            const PathCollisionPoint& p = outline.points[i];
            PathOutlineVertex         v = {p.x, p.y, 0, 0, 0, 0, 0};
            if (p.flags & 1)
                v.flags |= PATH_OUTLINE_PORTAL | PATH_OUTLINE_CLOSED_A;
            if (p.flags & 2)
                v.flags |= PATH_OUTLINE_PORTAL | PATH_OUTLINE_CLOSED_B;
            // Flags can hold nothing but portal bits at this point. PATH_OUTLINE_LAST is added
            // further down, as it would otherwise turn each closing point into a portal.
            if (v.flags) {
                v.linkId = uint16_t(0x8000 + portals++);
                // The last point starts no segment, so it pairs with nothing.
                if (i + 1 < outline.count) {
                    // Points go in by twos, start then end, in keeping with the even count that
                    // PathMapsCollect insists on.
                    portalPoints->push_back({p.x, p.y});
                    portalPoints->push_back({outline.points[i + 1].x, outline.points[i + 1].y});
                }
            }
            if (i + 1 == outline.count)
                v.flags |= PATH_OUTLINE_LAST;
            vertices->push_back(v);
        }
    }
}

// A vertex stands for the line to the one after it. Start vertices give a start point instead, and
// the last vertex of an outline gives no line, which keeps separate outlines from being joined.
void PathCollectOutlines(const PathOutlineVertex* v, uint32_t count, PathBuildLists* lists) {
    uint32_t firstPortal = uint32_t(lists->portals.size());
    for (uint32_t i = 0; i < count; ++i) {
        // A new polygon begins a new portal list, from which AddSegment counts its indices.
        if (i == 0 || v[i].polygon != v[i - 1].polygon)
            firstPortal = uint32_t(lists->portals.size());
        if (v[i].flags & PATH_OUTLINE_START)
            lists->starts.push_back({v[i].x, v[i].y, uint16_t(v[i].polygon)});
        else if (!(v[i].flags & PATH_OUTLINE_LAST) && i + 1 < count)
            AddSegment(v[i], v[i + 1], firstPortal, lists);
    }
}

bool PathMapsCollect(const PathBloatInput& input, const TArray<Vec2>& startPoints,
                     MsProgress* progress, PathBuildLists* lists) {
    // The points are pairs of line ends, so an odd count cannot be paired.
    if (input.portalPointCount % 2)
        return Refuse("pointCount % 2 == 0");
    PathFloodTerrain(input.buildWord, input.terrain, input.rect.x0, input.rect.y1,
                     startPoints.Ptr(), startPoints.Count(), input.portalPoints,
                     input.portalPointCount, &lists->segments);
    if (progress)
        progress->Set(0.5f);
    // Tested before the outlines are added, so prop segments cannot hide a ground that yielded
    // none.
    if (lists->segments.empty())
        return Refuse("no ground to build path maps on (segments->Count())");
    for (const Vec2& p : startPoints) {
        // The negated form also refuses NaN, for which both comparisons fail. Below the limit the
        // rounded value is at most 131071, and its quarter 32767 still fits the 16 bits of
        // PathQuantiseStart.
        if (!(p.x < 131071.0f && p.x > -131071.0f))
            return Refuse("src.x < 131071.0f && src.x > -131071.0f");
        if (!(p.y < 131071.0f && p.y > -131071.0f))
            return Refuse("src.y < 131071.0f && src.y > -131071.0f");
        lists->starts.push_back({PathQuantiseStart(p.x), PathQuantiseStart(p.y), 0});
    }
    PathCollectOutlines(input.outlines, input.outlineCount, lists);
    lists->props.assign(input.props, input.props + input.propCount);
    return true;
}

// Writes one path map and changes the plane on the way, numbering its nodes and adding vertices,
// so a plane can be written once. Bad trapezoids or portals make the result false, but the
// remaining records are still written.
bool PathPlaneWrite(MapStage stage, PathPlaneBuild* plane, TArray<uint8_t>* out) {
    bool     ok = true;
    Numbered nodes;
    NumberNodes(plane, &nodes);
    // Every node vertex has its number, even where a split point rounded
    // differently from the vertex it stands on.
    for (const QueryNodeContainer* node : nodes.kind[BUILD_Y])
        PathVertexAdd(plane, node->x, node->y);
    // An X node stands for a line and needs a vertex at both ends, a Y node for a height given by
    // one point. These additions must precede the vertex record, because the node records name
    // vertices by index.
    for (const QueryNodeContainer* node : nodes.kind[BUILD_X]) {
        PathVertexAdd(plane, node->x, node->y);
        PathVertexAdd(plane, node->ex, node->ey);
    }
    // Trapezoids name their neighbours by index, and a neighbour may stand later in the list, so
    // the numbering has to finish before the first one is written.
    uint32_t index = 0;
    for (Trapezoid* t = plane->head; t; t = t->next)
        t->writeIndex = index++;

    // 0: the header, counted as the others are written.
    uint32_t headerPos;
    MsChunkWriteTag(stage, PATHMAP_REC_HEADER, PATHMAP_HEADER_BYTES, nullptr, out);
    headerPos = out->Count();
    for (uint32_t i = 0; i < 8; ++i)
        MsChunkWriteU32(out, 0);
    // Fills one of the eight header words reserved above; word 3, the X node count, lies 12 bytes
    // past headerPos.
    auto count = [&](uint32_t word, uint32_t value) { PatchU32(out, headerPos + 4 * word, value); };

    // 11: the start points; the size word counts twice the payload.
    uint32_t points = uint32_t(plane->starts.size());
    MsChunkWriteTag(stage, PATHMAP_REC_POINTS, 16 * points, nullptr, out);
    for (const PathBuildStart& p : plane->starts) {
        MsChunkWriteF32(out, float(p.x));
        MsChunkWriteF32(out, float(p.y));
    }
    count(0, points);

    // 1: the vertices.
    uint32_t vertices = uint32_t(plane->vertices.size());
    MsChunkWriteTag(stage, PATHMAP_REC_VERTICES, 8 * vertices, nullptr, out);
    for (const PathVertexKey& v : plane->vertices) {
        MsChunkWriteF32(out, float(v.x));
        MsChunkWriteF32(out, float(v.y));
    }
    count(1, vertices);

    // 2: the trapezoids.
    MsChunkWriteTag(stage, PATHMAP_REC_TRAPEZOIDS, PATH_TRAPEZOID_BYTES * plane->trapezoidCount,
                    nullptr, out);
    // Collected over the loop, so one infinite bound is reported once and the record keeps its
    // announced length.
    bool unbounded = false;
    for (const Trapezoid* t = plane->head; t; t = t->next) {
        // Four references, two portal numbers and six floats make 44 bytes, which
        // PATH_TRAPEZOID_BYTES has to match.
        MsChunkWriteU32(out, TrapezoidRef(t->above[0]));
        MsChunkWriteU32(out, TrapezoidRef(t->above[1]));
        MsChunkWriteU32(out, TrapezoidRef(t->below[0]));
        MsChunkWriteU32(out, TrapezoidRef(t->below[1]));
        MsChunkWriteU16(out, t->portalLeft);
        MsChunkWriteU16(out, t->portalRight);
        float yTop = float(t->topY), yBottom = float(t->bottomY);
        float xtl = float(t->xTopLeft), xtr = float(t->xTopRight);
        float xbl = float(t->xBottomLeft), xbr = float(t->xBottomRight);
        // Narrowing to float rounds each bound by itself and could turn a very thin trapezoid
        // inside out. The clamps keep right from falling left of left and top from falling below
        // bottom.
        xtr  = std::max(xtr, xtl);
        xbr  = std::max(xbr, xbl);
        yTop = std::max(yTop, yBottom);
        for (float v : {yTop, yBottom, xtl, xtr, xbl, xbr}) {
            MsChunkWriteF32(out, v);
            if (std::isinf(v))
                unbounded = true;
        }
    }
    if (unbounded) {
        LogMsg(LOG_ERROR, "Failure: Infinite trapezoid bounds");
        ok = false;
    }
    count(2, plane->trapezoidCount);

    // 3: the root's kind (an empty plane names sinks, of which it has none).
    MsChunkWriteTag(stage, PATHMAP_REC_ROOT, 1, nullptr, out);
    // The kind is enough to find the root: NumberNodes visits it first, so it is number 0 of its
    // kind.
    out->Add(plane->root ? plane->root->type : uint8_t(BUILD_SINK));

    // 4, 5, 6: the nodes, in the order numbered.
    MsChunkWriteTag(stage, PATHMAP_REC_X_NODES, PATH_X_NODE_BYTES * nodes.kind[BUILD_X].size(),
                    nullptr, out);
    for (const QueryNodeContainer* node : nodes.kind[BUILD_X]) {
        MsChunkWriteU32(out, uint32_t(PathVertexFind(*plane, node->x, node->y)));
        MsChunkWriteU32(out, uint32_t(PathVertexFind(*plane, node->ex, node->ey)));
        MsChunkWriteU32(out, Reference(node->a));
        MsChunkWriteU32(out, Reference(node->b));
    }
    count(3, uint32_t(nodes.kind[BUILD_X].size()));
    MsChunkWriteTag(stage, PATHMAP_REC_Y_NODES, PATH_Y_NODE_BYTES * nodes.kind[BUILD_Y].size(),
                    nullptr, out);
    for (const QueryNodeContainer* node : nodes.kind[BUILD_Y]) {
        MsChunkWriteU32(out, uint32_t(PathVertexFind(*plane, node->x, node->y)));
        MsChunkWriteU32(out, Reference(node->a));
        MsChunkWriteU32(out, Reference(node->b));
    }
    count(4, uint32_t(nodes.kind[BUILD_Y].size()));
    MsChunkWriteTag(stage, PATHMAP_REC_SINK_NODES, 4 * nodes.kind[BUILD_SINK].size(), nullptr,
                    out);
    for (const QueryNodeContainer* node : nodes.kind[BUILD_SINK])
        MsChunkWriteU32(out, node->trapezoid->writeIndex);
    count(5, uint32_t(nodes.kind[BUILD_SINK].size()));

    // 10: the portal trapezoid list; 9: the portals.
    MsChunkWriteTag(stage, PATHMAP_REC_PORTAL_TRAPEZOIDS, 4 * plane->portalTrapezoids.size(),
                    nullptr, out);
    for (const Trapezoid* t : plane->portalTrapezoids)
        MsChunkWriteU32(out, t->writeIndex);
    count(7, uint32_t(plane->portalTrapezoids.size()));
    MsChunkWriteTag(stage, PATHMAP_REC_PORTALS, PATH_PORTAL_BYTES * plane->portals.size(), nullptr,
                    out);
    for (const PathPortalBuild& def : plane->portals) {
        // Takes the left side's trapezoids if there are any, else the right's: with 0 on the left
        // and 3 on the right, 3 is written. A portal with some on both sides fails the build, as
        // the record has room for one run.
        uint32_t side = def.count[SIDE_LEFT] ? SIDE_LEFT : SIDE_RIGHT;
        if (def.count[SIDE_LEFT] && def.count[SIDE_RIGHT]) {
            LogMsg(LOG_ERROR, "Path: portal with trapezoids on both sides "
                              "(!curr->trapezoidList[SIDE_LEFT].count || "
                              "!curr->trapezoidList[SIDE_RIGHT].count)");
            ok = false;
        }
        // The limit is exclusive, so a portal that reaches it already fails.
        if (def.count[side] >= PATH_PORTAL_MAX_TRAPEZOIDS) {
            LogMsg(LOG_ERROR, "Path: %u trapezoids along one portal (def->trapezoidCount < 1024)",
                   def.count[side]);
            ok = false;
        }
        // Four 16-bit words and a flag byte make 9 bytes. A portal without trapezoids gets 0 for
        // its first index.
        MsChunkWriteU16(out, def.count[side] & 0xFFFF);
        MsChunkWriteU16(out, def.count[side] ? def.first[side] & 0xFFFF : 0);
        MsChunkWriteU16(out, def.otherMap);
        MsChunkWriteU16(out, def.pairId);
        out->Add(def.flags);
    }
    count(6, uint32_t(plane->portals.size()));
    return ok;
}

// The plane lives for this one map, while extents is handed on from map to map by the caller.
bool PathMapBuildOne(MapStage stage, uint16_t map, const PathSegment* segments,
                     uint32_t segmentCount, const PathPortalDef* portals, uint32_t portalCount,
                     const PathBuildStart* starts, uint32_t startCount, MsProgress* progress,
                     PathExtentTable* extents, TArray<uint8_t>* out) {
    PathPlaneBuild plane;
    if (!PathMapTrapezoidate(map, segments, segmentCount, portals, portalCount, starts, startCount,
                             progress, extents, &plane))
        return false;
    // Makes room for 131072 more bytes up front, to spare the many small writes repeated growth.
    out->Reserve(out->Count() + 0x20000);
    return PathPlaneWrite(stage, &plane, out);
}

// Needs the three lists sorted by map number, as it walks them side by side and takes from each
// the run of the current map. Segment maps 0, 0, 1, 2 give three path maps, the first built from
// two segments.
bool PathMapsBuild(MapStage stage, uint32_t expectedMaps, const PathBuildLists& lists,
                   MsProgress* progress, TArray<uint8_t>* out) {
    if (lists.segments.empty())
        return Refuse("no pathing segments to build (segments->Count())");
    uint32_t countPos = out->Count();
    MsChunkWriteU32(out, 0);
    PathExtentTable extents;
    const PathSegment*    seg      = lists.segments.data();
    const PathSegment*    segEnd   = seg + lists.segments.size();
    const PathPortalDef*  portal   = lists.portals.data();
    const PathPortalDef*  portalEnd = portal + lists.portals.size();
    const PathBuildStart* start    = lists.starts.data();
    const PathBuildStart* startEnd = start + lists.starts.size();
    uint32_t              built    = 0;
    bool                  gap      = false;
    for (uint32_t map = 0;; ++map) {
        const PathSegment*    s = seg;
        const PathPortalDef*  p = portal;
        const PathBuildStart* b = start;
        while (s < segEnd && s->map == map)
            ++s;
        while (p < portalEnd && p->map == map)
            ++p;
        while (b < startEnd && b->map == map)
            ++b;
        // The ground takes the whole of this step's progress; the prop maps add nothing to it.
        if (progress)
            progress->Push(map == 0 ? 1.0f : 0.0f);
        bool ok = PathMapBuildOne(stage, uint16_t(map), seg, uint32_t(s - seg), portal,
                                  uint32_t(p - portal), start, uint32_t(b - start), progress,
                                  &extents, out);
        if (progress)
            progress->Pop();
        if (!ok) {
            LogMsg(LOG_ERROR, "Failed to build path map for map index %d", int(map));
            return false;
        }
        ++built;
        seg    = s;
        portal = p;
        start  = b;
        // The segments decide when to stop, so a map that has portals or starts but no segments is
        // not built.
        if (seg == segEnd)
            break;
        // The next run must belong to the very next number: with segments for maps 0, 1 and 3, the
        // loop ends after map 1 with two built. Reaching PATH_MAX_MAPS ends it the same way.
        if (seg->map != map + 1 || map + 1 >= PATH_MAX_MAPS) {
            // A prop whose segments all fell out leaves a gap in the map numbers.
            gap = true;
            break;
        }
    }
    PatchU32(out, countPos, built);
    // Maps missing at the end leave no gap, because the segments simply run out. With three
    // expected and segments for maps 0 and 1, only the count of 2 reveals the loss.
    if (gap || built < expectedMaps) {
        LogMsg(LOG_ERROR,
               "This map has %u pathable props but only %u pathing maps were built. This can "
               "happen when there are props that have nothing but degenerate pathing segments. "
               "Check for props that have been placed in ways that would invalidate their "
               "pathing.  For example a horizontal walkable plane that has been rotated making it "
               "vertical would cause this error.Check VurOzav.log for the locations of the "
               "degenerate pathing data.",
               expectedMaps, built);
        return false;
    }
    return true;
}

// Collecting takes 0.2 of the progress and building 0.8. propList is emptied and filled only once
// the maps are built, so a failure leaves it as it was.
bool PathBuildMaps(const PathBloatInput& input, const TArray<Vec2>& startPoints,
                   MsProgress* progress, TArray<uint8_t>* buffer, TArray<uint16_t>* propList) {
    PathBuildLists lists;
    if (progress)
        progress->Push(0.2f);
    bool ok = PathMapsCollect(input, startPoints, progress, &lists);
    if (progress)
        progress->Pop();
    if (!ok)
        return false;
    // Each path map's run must be contiguous; the ground's come first.
    auto byMap = [](const auto& a, const auto& b) { return a.map < b.map; };
    // The sorts must be stable: a segment's portal index is a position within its map's portals,
    // and reordering equal map numbers would point it at another portal.
    std::stable_sort(lists.segments.begin(), lists.segments.end(), byMap);
    std::stable_sort(lists.portals.begin(), lists.portals.end(), byMap);
    std::stable_sort(lists.starts.begin(), lists.starts.end(), byMap);
    uint32_t sizePos;
    // Has to be the first thing appended, since PathBloat works out the size word's position from
    // the buffer's length before the call.
    MsChunkWriteTag(MAP_STAGE_BLOAT, PATH_REC_MAPS, 0, &sizePos, buffer);
    if (progress)
        progress->Push(0.8f);
    ok = PathMapsBuild(MAP_STAGE_BLOAT, uint32_t(lists.props.size()), lists, progress, buffer);
    if (progress)
        progress->Pop();
    if (!ok)
        return false;
    // Reached on success alone; after a failed build the size word keeps its 0.
    MsChunkPatchSize(MAP_STAGE_BLOAT, sizePos, buffer);
    propList->SetCount(0);
    for (uint16_t prop : lists.props)
        propList->Add(prop);
    return true;
}
