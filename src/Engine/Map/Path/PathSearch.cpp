// The search runs the client's own routes only, so its roots and reciprocals
// are exact.
#include "Engine/Map/Path/PathSearch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "Base/Rtl/Log.h"
#include "Engine/Event/Evt.h"
#include "Engine/Map/Path/PathLocate.h"

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
// 1 - 0.9 in single precision, not the float nearest 0.1.
constexpr float BLEND_NEAR = 0.9f;
constexpr float BLEND_FAR  = 0.100000024f;
static_assert(BLEND_FAR == 1.0f - BLEND_NEAR);

const char NODE_TAG[] = "IPath::PathNode";

float Length(Vec2 v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

Vec2 Sub(Vec2 a, Vec2 b) {
    return {a.x - b.x, a.y - b.y};
}

float Clamp(float v, float lo, float hi) {
    return std::min(std::max(v, lo), hi);
}

// Returned by reference, so a caller can test the slot and also fill or clear it. Each trapezoid
// has one slot and so at most one node per search.
PathNode*& NodeOf(PathState* path, const PathTrapezoid* t) {
    return path->nodeByTrapezoid[t->index];
}

// Opens the trapezoid in point.hint, or replaces its node's route when the new total f is no
// worse. The priority is -f, so the shortest estimate ranks highest: a stored f of 10 against a
// new 12 compares -12 < -10 and keeps the old route. Callers skip closed trapezoids, because this
// would open them again.
void AddPathNode(PathState* path, PathNode* parent, const PathPoint& point, float g, float f) {
    PathNode* node = NodeOf(path, point.hint);
    if (node) {
        // A tie goes to the later route.
        if (-f < node->link.m_priority)
            return;
        // The node leaves the heap before its priority changes, since its place there was found
        // with the old one.
        if (node->link.IsLinked())
            path->openList.PriQRemove(node->link.m_index);
    } else {
        node = new (BlockPoolAlloc(&path->nodePool, sizeof(PathNode), NODE_TAG)) PathNode{};
        NodeOf(path, point.hint) = node;
        // CleanUp finds the nodes to destroy through this list, whether or not they are still in
        // the open list.
        path->nodeList.Add(node);
    }
    node->closed            = 0;
    node->g                 = g;
    node->link.m_priority   = -f;
    node->parent            = parent;
    node->point             = point;
    path->openList.PriQAdd(node);
}

// Distance from g to the nearer horizontal edge of u, a hair less inside its band.
float Heuristic(const PathTrapezoid& u, Vec2 g) {
    // For a trapezoid with both edges at x 0..10, bottom 0 and top 4, and a goal at (13, 1), the
    // nearest edge points are (10, 0) at 3.16 and (10, 4) at 4.24. The goal's y lies in the band,
    // so the result is 3.15.
    float xb = Clamp(g.x, u.xBottomLeft, u.xBottomRight);
    float xt = Clamp(g.x, u.xTopLeft, u.xTopRight);
    float h  = std::min(Length(Sub(g, {xb, u.yBottom})), Length(Sub(g, {xt, u.yTop})));
    if (u.yBottom <= g.y && g.y <= u.yTop)
        h -= 0.01f;
    return h;
}

// The cost is the length walked through the earlier crossing points plus the straight piece to c.
// Only that length is held against maxDist, not the estimate, and reaching the limit exactly
// already drops the candidate.
void AddPathCandidate(PathState* path, PathNode* n, Vec2 g, Vec2 c, uint32_t plane,
                      PathTrapezoid* u, float maxDist) {
    float gc = n->g + Length(Sub(c, n->point.position));
    if (gc < maxDist)
        AddPathNode(path, n, {c, plane, u}, gc, gc + Heuristic(*u, g));
}

// The window through a portal on a side of t into u: the lower of the two
// tops and the higher of the two bottoms, on u's facing side or t's own.
void PortalWindow(const PathTrapezoid& t, const PathTrapezoid& u, bool left, Vec2* top,
                  Vec2* bottom) {
    *top    = u.yTop <= t.yTop ? Vec2{left ? u.xTopRight : u.xTopLeft, u.yTop}
                               : Vec2{left ? t.xTopLeft : t.xTopRight, t.yTop};
    *bottom = t.yBottom <= u.yBottom ? Vec2{left ? u.xBottomRight : u.xBottomLeft, u.yBottom}
                                     : Vec2{left ? t.xBottomLeft : t.xBottomRight, t.yBottom};
}

// Reverses the parent chain ending at node, so that the start's node leads.
void ReverseChain(PathState* path, PathNode* node) {
    // A chain goal to middle to start becomes start to middle to goal. From here on a parent link
    // on the chain means the next node toward the goal, which is how the funnel reads it.
    PathNode* next = nullptr;
    while (node) {
        PathNode* parent = node->parent;
        node->parent     = next;
        next             = node;
        node             = parent;
    }
    // A caller that set chainOut gets the trapezoids in walking order, start first; an earlier
    // chain is emptied out.
    if (path->chainOut) {
        path->chainOut->SetCount(0);
        for (PathNode* n = next; n; n = n->parent)
            path->chainOut->Add(n->point.hint);
    }
}

void ExpandPortal(PathState* path, PathNode* n, Vec2 g, uint16_t index, bool left, float maxDist) {
    const PathTrapezoid& t     = *n->point.hint;
    const PathMap&       m     = path->staticData->map[n->point.plane];
    ASSERTMSG(index < m.portalCount, "index < pathMap.portalCount");
    const PathPortal& q = m.portals[index];
    // An unpaired portal leads nowhere: a wall.
    if ((q.flags & PATH_PORTAL_FLAG_CLOSED) || !q.pair ||
        (path->mapFlags[q.otherMap] & PATH_MAP_CLOSED))
        return;
    // The trapezoids on the far side belong to the pair, so the new point gets the pair's plane,
    // not that of n.
    const PathPortal& pair = *q.pair;
    for (uint32_t i = 0; i < pair.trapezoidCount; ++i) {
        PathTrapezoid* u    = pair.trapezoidList[i];
        PathNode*      node = NodeOf(path, u);
        if (node && node->closed)
            continue;
        // Larger y is up. With t spanning 0..10 and u 4..20 the window is 4..10; with u at 12..20
        // the bottom would be 12 over a top of 10, so there is no passage. A window of a single
        // point still counts.
        Vec2 top, bottom;
        PortalWindow(t, *u, left, &top, &bottom);
        if (bottom.y <= top.y)
            AddPathCandidate(path, n, g, PortalCrossPoint(top, bottom, n->point.position, g),
                             pair.map, u, maxDist);
    }
}

// Offers each neighbour of n that is not closed, through both horizontal edges and both portal
// sides. n must have been closed by the caller, or its neighbours could lead straight back into
// it.
void Expand(PathState* path, PathNode* n, Vec2 g, float maxDist) {
    const PathTrapezoid& t = *n->point.hint;
    Vec2                 p = n->point.position;
    for (PathTrapezoid* u : t.above) {
        if (!u || (NodeOf(path, u) && NodeOf(path, u)->closed))
            continue;
        // The passage is the overlap of the two edges: a top at 0..10 under a bottom at 6..14
        // leaves 6..10.
        Vec2 c = WindowCrossPoint(std::max(t.xTopLeft, u->xBottomLeft),
                                  std::min(t.xTopRight, u->xBottomRight), u->yBottom, p, g);
        AddPathCandidate(path, n, g, c, n->point.plane, u, maxDist);
    }
    for (PathTrapezoid* u : t.below) {
        if (!u || (NodeOf(path, u) && NodeOf(path, u)->closed))
            continue;
        Vec2 c = WindowCrossPoint(std::max(t.xBottomLeft, u->xTopLeft),
                                  std::min(t.xBottomRight, u->xTopRight), u->yTop, p, g);
        AddPathCandidate(path, n, g, c, n->point.plane, u, maxDist);
    }
    if (t.portalLeft != PATH_NO_PORTAL)
        ExpandPortal(path, n, g, t.portalLeft, true, maxDist);
    if (t.portalRight != PATH_NO_PORTAL)
        ExpandPortal(path, n, g, t.portalRight, false, maxDist);
}

// Has to run after each search that added a node. A slot left filled in nodeByTrapezoid would pass
// for a node of the next search and point at freed memory. The heap is emptied first because it
// links the nodes themselves.
void CleanUp(PathState* path) {
    // Popping from the end keeps the heap's block for the next search.
    while (path->openList.Count())
        path->openList.PriQRemove(path->openList.Count() - 1);
    for (PathNode* node : path->nodeList) {
        // The slot is found through the node's own hint, so it is cleared while the node still
        // lives.
        NodeOf(path, node->point.hint) = nullptr;
        node->~PathNode();
        BlockPoolFree(&path->nodePool, node);
    }
    path->nodeList.SetCount(0);
}

}  // namespace

bool PathLogAllowed() {
    // Without a current event context logging is allowed, and the playback question is asked only
    // when there is one.
    return !EvtFindCurrentContext() || !EvtIsPlayback();
}

Vec2 WindowCrossPoint(float xL, float xR, float y, Vec2 p, Vec2 g) {
    // The -1 stands for a goal at p's own height, where the division has no answer, and sends the
    // case to the blend below.
    float t = p.y == g.y ? -1.0f : (y - p.y) / (g.y - p.y);
    float x;
    if (t >= 0) {
        // From (0, 0) toward (10, 10) a window at y 4 is met at x 4; if the window spans 6..12,
        // the clamp moves the point to 6.
        x = p.x + t * (g.x - p.x);
        x = std::min(std::max(x, xL), xR);
    } else {
        // With the window 2..12, p.x at 0 and g.x at 20, the clamped values are 2 and 12 and the
        // result is 1.8 + 1.2 = 3. The point stays close to p but leans toward the goal.
        float a = BLEND_NEAR * std::min(std::max(p.x, xL), xR);
        float b = BLEND_FAR * std::min(std::max(g.x, xL), xR);
        x       = a + b;
    }
    return {x, y};
}

Vec2 PortalCrossPoint(Vec2 a, Vec2 b, Vec2 p, Vec2 g) {
    Vec2  d = Sub(b, a);
    float tp, s;
    // s is the fraction of the way from a to b. A crossing past b is pulled back to b, while one
    // before a goes to the blend.
    if (MathLineIntersect2d(p, Sub(g, p), a, d, &tp, &s) && s >= 0) {
        s = std::min(s, 1.0f);
        return {a.x + s * d.x, a.y + s * d.y};
    }
    float len2 = d.x * d.x + d.y * d.y;
    if (len2 == 0)
        return a;  // a window of one point
    // Gives the fraction along the window nearest to x. For a = (0, 10), b = (0, 0) and x = (5, 4)
    // the dot product is 60 over a squared length of 100, so 0.6, the point at y 4.
    auto project = [&](Vec2 x) {
        Vec2 ax = Sub(x, a);
        return Clamp((ax.x * d.x + ax.y * d.y) / len2, 0, 1);
    };
    float r = BLEND_NEAR * project(p) + BLEND_FAR * project(g);
    return {a.x + r * d.x, a.y + r * d.y};
}

void PathSearch(PathState* path, const PathPoint& start, const PathPoint& goal, float maxDist,
                uint32_t maxCount, uint32_t* count, PathPoint* points) {
    // The case of one shared trapezoid writes points[0] without looking at the limit, so there
    // must be room for one point.
    ASSERTMSG(maxCount, "maxCount");
    *count           = 0;
    // A goal that is no point (a NaN or an infinity from outside) has no path:
    // locating it would hand the NaN on as the route's last point.
    if (!std::isfinite(goal.position.x) || !std::isfinite(goal.position.y))
        return;
    // These early returns come before the first node is made, so they need no CleanUp.
    PathTrapezoid* t0 = FindBufferTrapezoid(path, start);
    if (!t0)
        return;
    PathPoint      g;
    PathTrapezoid* tg = LocatePathPoint(path, goal, &g);
    // A trapezoid is convex, so the straight line to the goal stays inside it and needs no corner.
    if (t0 == tg) {
        points[0] = g;
        *count    = 1;
        return;
    }
    // Nodes are looked up by point.hint, so the start carries the trapezoid just found instead of
    // the caller's hint, which may be null.
    PathPoint from = {start.position, start.plane, t0};
    float          bestDist  = INF;
    PathTrapezoid* best      = nullptr;
    uint32_t       bestPlane = 0;
    AddPathNode(path, nullptr, from, 0, 0);
    bool found = false;
    while (PathNode* n = path->openList.PriQPop()) {
        // Closed before it is expanded: its route is settled, and no neighbour may offer it again.
        n->closed        = 1;
        PathTrapezoid* t = n->point.hint;
        if (t == tg) {
            // The order matters: PathFind follows parent links from the start, which the search
            // has left pointing back at it.
            ReverseChain(path, n);
            PathFind(path, from, g, maxCount, count, points);
            found = true;
            break;
        }
        // Remembers the expanded trapezoid nearest the goal for the case that the goal's own is
        // not reached. On equal distances the earlier one stays.
        float d = TrapezoidDistanceSq(g.position, *t);
        if (d < bestDist) {
            bestDist  = d;
            best      = t;
            bestPlane = n->point.plane;
        }
        Expand(path, n, g.position, maxDist);
    }
    if (!found) {
        if (best && TrapezoidContains(g.position, *best)) {
            // The goal's x and y lie in a reached trapezoid of another plane.
            PathNode* node = NodeOf(path, best);
            ASSERTMSG(node, "ptr");
            ReverseChain(path, node);
            // The goal takes the plane and trapezoid that were reached, because PathFind looks up
            // its last node by the goal's hint.
            PathFind(path, from, {g.position, bestPlane, best}, maxCount, count, points);
        } else if (start.position.x == start.position.x && start.position.y == start.position.y) {
            // The walk wants a unit direction: an offset of (30, 40) has length 50 and gives (0.6,
            // 0.8). The test above lets no NaN start through, as a NaN is unequal to itself.
            Vec2  dir = Sub(goal.position, start.position);
            float len = Length(dir);
            // With the goal on the start there is no direction to walk.
            if (len > 0 && std::isfinite(len))
                PathDirWalk(path, start, {dir.x / len, dir.y / len}, maxDist, true, maxCount,
                            count, points);
        }
    }
    CleanUp(path);
}

// ---------------------------------------------------------------------------
// The funnel.

float SideTest(Vec2 a, Vec2 b) {
    // The funnel sets a side's direction to zero while it is not open, and the 0 returned here
    // lets any first corner through.
    if ((a.x == 0 && a.y == 0) || (b.x == 0 && b.y == 0))
        return 0;
    float c = a.x * b.y - a.y * b.x;
    if (std::fabs(c) < 0.01f)
        return 0;
    if (std::fabs(c) >= 1)
        return c;
    // Products between 0.01 and 1 are judged by the sine of the angle. (10, 0) and (10, 0.05) give
    // 0.5 but a sine near 0.005, so 0; (1, 0) and (1, 0.5) also give 0.5, with a sine of 0.45, and
    // keep their sign.
    float la = Length(a), lb = Length(b);
    float n  = (a.x / la) * (b.y / lb) - (a.y / la) * (b.x / lb);
    return n > -0.01f && n < 0.01f ? 0 : c;
}

namespace {

// One corner of the funnel. Its point's hint names the trapezoid entered there, from which the
// walk resumes if this corner becomes the apex.
struct FunnelSide {
    PathPoint point;
    uint32_t  crossings;  // the crossing list's length when the point was set
};

// Walks the chain with a wedge seen from the apex. Windows narrow the wedge; when its sides cross,
// or the goal lies outside, a corner is written, becomes the new apex, and the walk goes on from
// there. Zero directions mean the wedge is not open yet.
struct Funnel {
    PathState* path;
    FunnelSide left, right;
    Vec2       leftDir = {0, 0}, rightDir = {0, 0};
    PathPoint  apex;
    // The plane the walk is in. It changes at portals and falls back to the corner's plane with a
    // new apex.
    uint32_t   map;
    // No real point equals these first values, so the first write is not taken for a repeat.
    Vec2       lastWritten    = {INF, INF};
    uint32_t   lastPlane      = 0xFFFFFFFF;
    PathPoint *begin, *next, *limit;
    PathNode*  n;
    // The goal's node, where the walk ends.
    PathNode*  e;

    static bool IsZero(Vec2 v) { return v.x == 0 && v.y == 0; }

    void Write(Vec2 p, uint32_t plane, PathTrapezoid* t) {
        if (p.x == lastWritten.x && p.y == lastWritten.y && plane == lastPlane)
            return;
        lastWritten = p;
        lastPlane   = plane;
        // A full array drops further points while the funnel runs on, so the caller gets the first
        // maxCount of them.
        if (next == limit)
            return;
        // A plane change at one spot keeps one point, the later plane's.
        if (next != begin && next[-1].position.x == p.x && next[-1].position.y == p.y)
            next[-1] = {p, plane, t};
        else
            *next++ = {p, plane, t};
    }

    // Writes the leg from the apex to p, with a point on every portal window passed on the way, so
    // that the route shows where it changes planes.
    void Emit(const PathPoint& p) {
        Vec2 a  = apex.position;
        Vec2 ap = Sub(p.position, a);
        for (const PathCrossing& c : path->crossingList) {
            Vec2  at = c.origin;
            float t, u;
            // t runs along the window. From (5, 10) with direction (0, -10), t = 0.3 gives (5, 7);
            // 1.4 is past the window and gives its end (5, 0); clearly negative values keep the
            // origin. A window of one point needs no intersection.
            if (!IsZero(c.direction) && MathLineIntersect2d(c.origin, c.direction, a, ap, &t, &u)) {
                if (t > 1.01f)
                    at = {c.origin.x + c.direction.x, c.origin.y + c.direction.y};
                else if (t >= -0.01f)
                    at = {c.origin.x + t * c.direction.x, c.origin.y + t * c.direction.y};
            }
            Write(at, c.plane, c.trapezoid);
        }
        path->crossingList.SetCount(0);
        Write(p.position, p.plane, p.hint);
    }

    void NewApex(const FunnelSide& side) {
        // Crossings recorded after the corner belong to the route beyond it. With three in the
        // list and a corner set at one, only the first is on this leg.
        path->crossingList.SetCountFewer(side.crossings);
        Emit(side.point);
        apex     = side.point;
        leftDir  = {0, 0};
        rightDir = {0, 0};
        map      = side.point.plane;
    }

    void AdvanceApex(const FunnelSide& lc, const FunnelSide& rc) {
        Vec2       a = apex.position;
        FunnelSide p;
        // An unchanged left corner means the right side swung across it, so the route bends there.
        // Both sides collapse onto that corner and n goes back to its trapezoid.
        if (lc.point.position.x == left.point.position.x &&
            lc.point.position.y == left.point.position.y) {
            p     = left;
            right = left;
            n     = path->nodeByTrapezoid[p.point.hint->index];
        } else if (rc.point.position.x == right.point.position.x &&
                   rc.point.position.y == right.point.position.y) {
            p    = right;
            left = right;
            n    = path->nodeByTrapezoid[p.point.hint->index];
        } else {
            // Both sides moved at once, so the older corner on the side whose new point is nearer
            // becomes the apex. n stays, and the same window is tried again.
            Vec2 dr = Sub(rc.point.position, a), dl = Sub(lc.point.position, a);
            p = dr.x * dr.x + dr.y * dr.y <= dl.x * dl.x + dl.y * dl.y ? right : left;
        }
        NewApex(p);
    }

    void Step(Vec2 l, Vec2 r, PathTrapezoid* d) {
        Vec2       a  = apex.position;
        uint32_t   cc = path->crossingList.Count();
        FunnelSide lc = left, rc = right;
        Vec2       ld = leftDir, rd = rightDir;
        // A side moves only inward. From an apex at (0, 0) with leftDir (-2, 10), a left end at
        // (-1, 20) gives 30 and is taken, while (-8, 20) gives -40, would widen the wedge, and is
        // refused.
        if (!(SideTest(Sub(l, a), leftDir) < 0)) {
            lc = {{l, map, d}, cc};
            ld = Sub(l, a);
        }
        if (!(SideTest(Sub(r, a), rightDir) > 0)) {
            rc = {{r, map, d}, cc};
            rd = Sub(r, a);
        }
        // The right side now lies left of the left one. The old corners are still in place here,
        // as AdvanceApex needs them for comparison.
        if (!IsZero(leftDir) && SideTest(ld, rd) > 0) {
            AdvanceApex(lc, rc);
            return;
        }
        left     = lc;
        right    = rc;
        leftDir  = ld;
        rightDir = rd;
        n        = n->parent;
    }

    // True when the goal was written.
    bool Finish(const PathPoint& g) {
        Vec2 ag = Sub(g.position, apex.position);
        // A goal outside the wedge needs one more corner. NewApex clears both directions, so if
        // that corner already lies in the goal's trapezoid the next call passes both tests.
        if (SideTest(ag, leftDir) < 0) {
            right = left;
            n     = path->nodeByTrapezoid[left.point.hint->index];
            NewApex(left);
            return false;
        }
        if (SideTest(ag, rightDir) > 0) {
            left = right;
            n    = path->nodeByTrapezoid[right.point.hint->index];
            NewApex(right);
            return false;
        }
        Emit(g);
        return true;
    }

    // The portal of c's map that leads to d: the right side's first.
    const PathPortal* PortalTo(const PathTrapezoid& c, const PathTrapezoid* d, bool* leftSide) {
        ASSERTMSG(map < path->staticData->map.Count(), "m_map < m_path.staticData->map.Count()");
        const PathMap& m = path->staticData->map[map];
        for (int side = 0; side < 2; ++side) {
            uint16_t index = side == 0 ? c.portalRight : c.portalLeft;
            if (index == PATH_NO_PORTAL)
                continue;
            ASSERTMSG(index < m.portalCount, "index < pathMap.portalCount");
            const PathPortal* q = &m.portals[index];
            if (!q->pair)
                continue;
            // The match is on the partner's list, as d lies beyond the portal. leftSide tells the
            // caller which wall of c is crossed.
            for (uint32_t i = 0; i < q->pair->trapezoidCount; ++i)
                if (q->pair->trapezoidList[i] == d) {
                    *leftSide = side == 1;
                    return q;
                }
        }
        return nullptr;
    }

    // False when the chain breaks.
    bool Window() {
        // Expects n to have a next node, which PathFind checks. The ends go to Step as left and
        // right seen while walking, so their order depends on the direction of travel.
        const PathTrapezoid& c = *n->point.hint;
        PathTrapezoid*       d = n->parent->point.hint;
        if (d == c.above[0] || d == c.above[1]) {
            float y = c.yTop;
            Step({std::max(c.xTopLeft, d->xBottomLeft), y},
                 {std::min(c.xTopRight, d->xBottomRight), y}, d);
            return true;
        }
        if (d == c.below[0] || d == c.below[1]) {
            float y = c.yBottom;
            // Walking down, the larger x is on the left.
            Step({std::min(c.xBottomRight, d->xTopRight), y},
                 {std::max(c.xBottomLeft, d->xTopLeft), y}, d);
            return true;
        }
        bool              leftSide = false;
        const PathPortal* q        = PortalTo(c, d, &leftSide);
        if (!q)
            return false;
        Vec2 top, bottom;
        PortalWindow(c, *d, leftSide, &top, &bottom);
        // Plane and crossing are set before Step, which stamps new corners with both: a corner on
        // this portal belongs to the far plane and counts its crossing.
        map = q->otherMap;
        path->crossingList.Add({top, Sub(bottom, top), map, d});
        // Leaving through the left wall means walking west, with the window's bottom on the left
        // hand.
        if (leftSide)
            Step(bottom, top, d);
        else
            Step(top, bottom, d);
        return true;
    }
};

}  // namespace

void PathFind(PathState* path, const PathPoint& start, const PathPoint& goal, uint32_t maxCount,
              uint32_t* count, PathPoint* points) {
    Funnel f;
    f.path  = path;
    f.left  = {start, 0};
    f.right = f.left;
    f.apex  = start;
    f.map   = start.plane;
    f.begin = f.next = points;
    f.limit = points + maxCount;
    f.n     = path->nodeByTrapezoid[start.hint->index];
    f.e     = path->nodeByTrapezoid[goal.hint->index];
    path->crossingList.SetCount(0);
    for (uint32_t steps = 0;; ++steps) {
        if (steps == PATH_MAX_FUNNEL_STEPS) {
            // The points so far stand, with their count.
            if (PathLogAllowed())
                LogMsg(LOG_PERF, "PathFind: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x,%d)",
                       path->mapId, PathFloatBits(start.position.x), PathFloatBits(start.position.y),
                       start.plane, PathFloatBits(goal.position.x), PathFloatBits(goal.position.y),
                       goal.plane);
            break;
        }
        // Every new apex may send n back along the chain, so the number of steps can exceed the
        // chain's length; the limit above bounds it.
        if (f.n->parent && f.n != f.e) {
            if (!f.Window()) {
                if (PathLogAllowed())
                    LogMsg(LOG_PERF, "Next pathing trapezoid not found");
                break;
            }
        } else if (f.Finish(goal)) {
            break;
        }
    }
    path->crossingList.SetCount(0);
    *count = uint32_t(f.next - f.begin);
}
