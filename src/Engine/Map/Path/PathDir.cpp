// The straight walk of a point across the trapezoids, sliding along walls.
// The agents' detour checks walk it in the world that follows the server, so
// the corner ties keep the table-driven reciprocal root.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/PathLocate.h"
#include "Engine/Map/Path/PathSearch.h"

namespace {

// The order runs clockwise with y upwards. Opposite's arithmetic, the indexing of Walker's edges
// and the turning rules in Trace depend on these values.
enum Edge : uint32_t { EDGE_TOP, EDGE_RIGHT, EDGE_BOTTOM, EDGE_LEFT, EDGE_NONE };
constexpr uint32_t EDGES = 4;

constexpr float    INF            = std::numeric_limits<float>::infinity();
// Paired with 0.001 on the other axis, this keeps the direction's length within about a millionth
// of 1. An eastward (1, 0) becomes (NUDGE, 0.001), so dir.y is never zero and the walk is never
// parallel to a top or bottom edge.
constexpr float    NUDGE          = 0.99999899f;
constexpr double   UNIT_TOLERANCE = 1e-4;
static_assert(std::bit_cast<uint32_t>(NUDGE) == 0x3F7FFFEF);
constexpr uint32_t MAX_CROSSINGS  = 500;
constexpr uint32_t MAX_SLIDES     = 500;
constexpr uint32_t MAX_BARRIERS   = 500;
constexpr uint32_t MAX_ZERO       = 500;
// Trace examines at most 21 edges, counted 0 to 20, and logs the limit as 20.
constexpr uint32_t MAX_EXAMINE    = 21;
constexpr float    OUTSIDE_MARGIN = 1024.0f;

// Top pairs with bottom and right with left. EDGE_NONE would give EDGE_BOTTOM, (4 + 2) % 4, so
// callers test for it first.
uint32_t Opposite(uint32_t e) {
    return (e + 2) % EDGES;
}

// The table root is used for normal floats only. Zero takes the plain path and gives infinity,
// which BreakTie relies on to reject an edge of no length.
float RecipSqrt(float x) {
    if (x >= FLT_MIN && x <= FLT_MAX) {
        MathFastRecipSqrt(&x);
        return x;
    }
    return 1.0f / std::sqrt(x);
}

Vec2 Sub(Vec2 a, Vec2 b) {
    return {a.x - b.x, a.y - b.y};
}

float Length(Vec2 v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

bool Near(Vec2 a, Vec2 b) {
    return std::fabs(a.x - b.x) <= 0.01f && std::fabs(a.y - b.y) <= 0.01f;
}

// A piece of wall, running from start to end in the clockwise order of SetEdges. Side 1 slides
// toward start. The map and trapezoid are those the wall belongs to, which can differ from the
// walker's own until Take adopts them.
struct Barrier {
    uint32_t       side = 0;  // 0: sliding toward end
    Vec2           start{}, end{}, vector{};
    uint32_t       edge = EDGE_NONE;
    uint32_t       map  = 0;
    PathTrapezoid* trapezoid = nullptr;
};

struct EdgeLine {
    Vec2 p, d;
};

// Shared by all walks: once one limit has been logged, no later limit is logged, whichever it is.
bool g_limitLogged = false;

// The state of one walk. Straight alternates Advance, which moves to the edge ahead, with Cross,
// which enters the trapezoid beyond or sets the barrier. Slide then follows that barrier, asking
// Trace for each next wall, until the direction is free again. Run alternates the two. The edges
// array describes trap, so SetEdges must follow a change of trap before the next Advance.
struct Walker {
    Barrier        barrier;
    // Distance still to go. Zero means the walk is finished, and Straight, Slide and Run all tell
    // a finished walk from a blocked one by it.
    float          remaining;
    Vec2           dir;
    EdgeLine       edges[EDGES];
    // The edge last left through. Its opposite is the edge the next trapezoid was entered by,
    // which Advance and BreakTie skip so that the walk does not turn straight back.
    uint32_t       lastExit = EDGE_NONE;
    uint32_t       map;
    PathState*     path;
    // The caller's buffer: next is the slot to fill, end is one past the last.
    PathPoint *    first, *next, *end;
    PathPoint      start;
    Vec2           cur;
    PathTrapezoid* trap;

    void Diagnostic(uint32_t limit) {
        if (g_limitLogged || !PathLogAllowed())
            return;
        g_limitLogged = true;
        LogMsg(LOG_PERF, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)  value < %d", path->mapId,
               PathFloatBits(start.position.x), PathFloatBits(start.position.y), start.plane,
               PathFloatBits(dir.x), PathFloatBits(dir.y), limit);
    }

    void OverlapDiagnostic() {
        if (!PathLogAllowed())
            return;
        LogMsg(LOG_PERF, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)", path->mapId,
               PathFloatBits(start.position.x), PathFloatBits(start.position.y), start.plane,
               PathFloatBits(dir.x), PathFloatBits(dir.y));
    }

    // Adds the current position with its map and trapezoid. A repeat of the last position adds
    // nothing, but takes over the entry when the map has changed, so a portal met exactly at a
    // written point leaves one entry on the new map. Points past the end of the buffer are dropped
    // while the walk goes on.
    void Emit() {
        if (next != first && next[-1].position.x == cur.x && next[-1].position.y == cur.y) {
            if (next[-1].plane != map)
                next[-1] = {cur, map, trap};
            return;
        }
        if (next != end)
            *next++ = {cur, map, trap};
    }

    // Each edge begins where the previous one ends, clockwise, so the inside lies to the right of
    // every edge vector. SetBarrier and the turn test in Slide depend on that.
    void SetEdges() {
        const PathTrapezoid& t = *trap;
        edges[EDGE_TOP]    = {{t.xTopLeft, t.yTop}, {t.xTopRight - t.xTopLeft, 0}};
        edges[EDGE_RIGHT]  = {{t.xTopRight, t.yTop}, {t.xBottomRight - t.xTopRight, t.yBottom - t.yTop}};
        edges[EDGE_BOTTOM] = {{t.xBottomRight, t.yBottom}, {t.xBottomLeft - t.xBottomRight, 0}};
        edges[EDGE_LEFT]   = {{t.xBottomLeft, t.yBottom}, {t.xTopLeft - t.xBottomLeft, t.yTop - t.yBottom}};
    }

    // Of the tied edges at a corner, the one leaving it most along the walk.
    uint32_t BreakTie(const uint32_t* tied, uint32_t count) {
        const PathTrapezoid& t = *trap;
        bool top = std::fabs(cur.y - t.yTop) < std::fabs(cur.y - t.yBottom);
        float y  = top ? t.yTop : t.yBottom;
        float xl = top ? t.xTopLeft : t.xBottomLeft, xr = top ? t.xTopRight : t.xBottomRight;
        // The corner is the nearer end of the nearer horizontal edge.
        Vec2  corner = {std::fabs(cur.x - xl) < std::fabs(cur.x - xr) ? xl : xr, y};
        uint32_t chosen = EDGE_NONE;
        float    bestDot = -INF;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t e = tied[i];
            if (lastExit != EDGE_NONE && e == Opposite(lastExit))
                continue;
            // A trapezoid of no height has no sides to leave through.
            if (t.yTop == t.yBottom && (e == EDGE_LEFT || e == EDGE_RIGHT))
                continue;
            // The vector is turned to point away from the corner. At the top right corner of a
            // square with dir (0.8, 0.6), the top edge gives (-1, 0) and a dot of -0.8, the right
            // edge (0, -1) and -0.6, so the right edge is chosen.
            Vec2 v = edges[e].d;
            if (!Near(edges[e].p, corner))
                v = {-v.x, -v.y};
            // For an edge of no length r is infinite and the dot becomes NaN, which fails the
            // comparison below, so such an edge is never chosen.
            float r   = RecipSqrt(v.x * v.x + v.y * v.y);
            float dot = (v.x * r) * dir.x + (v.y * r) * dir.y;
            if (dot > bestDot) {
                bestDot = dot;
                chosen  = e;
            }
        }
        return chosen;
    }

    // Moves the point along dir to the edge it leaves by, or as far as the remaining distance
    // allows. lastExit is set even when the edge is not reached. False means no edge could be
    // found.
    bool Advance() {
        // Of the horizontal edges only the one ahead can be an exit. Both sides are tried, since a
        // slanted side can be met in either direction.
        uint32_t candidates[3] = {dir.y > 0 ? uint32_t(EDGE_TOP) : uint32_t(EDGE_BOTTOM), EDGE_LEFT,
                                  EDGE_RIGHT};
        uint32_t tied[3] = {};
        uint32_t tiedCount = 0;
        float    best      = -INF;
        uint32_t nearest = EDGE_NONE;
        float    nearestOut = INF, nearestT = 0;
        for (uint32_t e : candidates) {
            if (lastExit != EDGE_NONE && e == Opposite(lastExit))
                continue;
            float t, u;
            if (!MathLineIntersect2d(cur, dir, edges[e].p, edges[e].d, &t, &u))
                continue;
            // Rounding can make the line miss every edge near a corner. The edge missed by the
            // least is kept as a fallback: u = 1.004 misses by 0.004 and beats u = -0.02.
            if (u < -0.001f || u > 1.001f) {
                float out = u < 0 ? -u : u - 1;
                if (out < nearestOut) {
                    nearestOut = out;
                    nearest    = e;
                    nearestT   = t;
                }
                continue;
            }
            // The intersections are with whole lines, so edges behind the point give a negative t
            // and the largest t is the exit. Values within 0.01 of the best count as a tie at a
            // corner. The negated test also drops a NaN.
            if (!(t >= best - 0.01f))
                continue;
            if (t > best + 0.01f) {
                best      = t;
                tied[0]   = e;
                tiedCount = 1;
            } else {
                tied[tiedCount++] = e;
            }
        }
        uint32_t e;
        float    t;
        if (tiedCount == 0) {
            e = nearest;
            t = nearestT;
        } else {
            e = tiedCount == 1 ? tied[0] : BreakTie(tied, tiedCount);
            t = best;
        }
        if (e == EDGE_NONE)
            return false;
        lastExit             = e;
        const PathTrapezoid& z = *trap;
        Vec2                 exit;
        bool                 moved = false;
        if (e == EDGE_TOP || e == EDGE_BOTTOM) {
            float lo = e == EDGE_TOP ? z.xTopLeft : z.xBottomLeft;
            float hi = e == EDGE_TOP ? z.xTopRight : z.xBottomRight;
            float x  = cur.x + dir.x * t;
            // The x is held within the edge and y is taken from the trapezoid itself, so rounding
            // cannot carry the point past a corner or off the edge.
            float cx = std::min(std::max(x, lo), hi);
            moved    = cx != x;
            exit     = {cx, e == EDGE_TOP ? z.yTop : z.yBottom};
        } else {
            exit          = {cur.x + dir.x * t, cur.y + dir.y * t};
            float topX    = e == EDGE_LEFT ? z.xTopLeft : z.xTopRight;
            float bottomX = e == EDGE_LEFT ? z.xBottomLeft : z.xBottomRight;
            // A side met beyond its end snaps to the corner there.
            if (exit.y > z.yTop) {
                exit  = {topX, z.yTop};
                moved = true;
            } else if (exit.y < z.yBottom) {
                exit  = {bottomX, z.yBottom};
                moved = true;
            }
        }
        // After a snap t no longer measures the way, so the real distance is taken. A slightly
        // negative t counts as zero, or the remaining distance would grow.
        float dist = moved ? Length(Sub(exit, cur)) : std::max(t, 0.0f);
        if (dist <= remaining) {
            cur = exit;
            remaining -= dist;
        } else {
            cur       = {cur.x + dir.x * remaining, cur.y + dir.y * remaining};
            remaining = 0;
        }
        return true;
    }

    // The side follows from the walk's direction along the wall: with a top edge vector of (10, 0)
    // and dir (-0.6, 0.8) the dot is -6, so the slide goes toward start, to the left. A dot of
    // zero also gives side 1.
    void SetBarrier(uint32_t edge, Vec2 from, Vec2 to) {
        barrier.edge      = edge;
        barrier.start     = from;
        barrier.end       = to;
        barrier.vector    = Sub(to, from);
        barrier.map       = map;
        barrier.trapezoid = trap;
        barrier.side      = dir.x * barrier.vector.x + dir.y * barrier.vector.y > 0 ? 0 : 1;
    }

    void WholeEdge(uint32_t e) {
        SetBarrier(e, edges[e].p, {edges[e].p.x + edges[e].d.x, edges[e].p.y + edges[e].d.y});
    }

    // Across a horizontal edge: into a neighbour, or a wall part. True when
    // the walk went on into a neighbour.
    bool CrossHorizontal(bool top) {
        // Up to two neighbours share the edge, the left one first, with the second set only if the
        // first is. Entering one changes trap but not map and writes no point, as both belong to
        // the same map.
        const PathTrapezoid& t  = *trap;
        PathTrapezoid* const* nb = top ? t.above : t.below;
        float                 lo = top ? t.xTopLeft : t.xBottomLeft;
        float                 hi = top ? t.xTopRight : t.xBottomRight;
        float                 y  = top ? t.yTop : t.yBottom;
        uint32_t              e  = top ? EDGE_TOP : EDGE_BOTTOM;
        if (!nb[0]) {
            WholeEdge(e);
            return false;
        }
        // The opening to each neighbour, cut to this edge. With an edge from 0 to 10 and openings
        // 2 to 5 and 7 to 10, x = 1 meets the wall 0 to 2 and x = 6 the wall 5 to 7.
        float L[2] = {}, R[2] = {};
        for (int i = 0; i < 2 && nb[i]; ++i) {
            const PathTrapezoid& u = *nb[i];
            L[i] = std::max(lo, top ? u.xBottomLeft : u.xTopLeft);
            R[i] = std::min(hi, top ? u.xBottomRight : u.xTopRight);
            if (std::fabs(y - (top ? u.yBottom : u.yTop)) >= 0.01f)
                OverlapDiagnostic();
        }
        // A wall part from a to b along the edge, in the edge's direction.
        auto wall = [&](float a, float b) {
            if (top)
                SetBarrier(e, {a, y}, {b, y});
            else
                SetBarrier(e, {b, y}, {a, y});
        };
        float          x     = cur.x;
        PathTrapezoid* enter = nullptr;
        if (!nb[1]) {
            if (x >= L[0] && x <= R[0])
                enter = nb[0];
            else if (x < L[0])
                wall(lo, L[0]);
            else
                wall(R[0], hi);
        } else if (x < L[0]) {
            wall(lo, L[0]);
        } else if (x > R[1]) {
            wall(R[1], hi);
        } else if (x == R[0] && x == L[1]) {
            // Where the two openings touch, the sideways direction decides.
            enter = dir.x <= 0 ? nb[0] : nb[1];
        } else if (x >= L[0] && x <= R[0]) {
            enter = nb[0];
        } else if (x >= L[1] && x <= R[1]) {
            enter = nb[1];
        } else {
            wall(R[0], L[1]);
        }
        if (!enter)
            return false;
        trap = enter;
        return true;
    }

    // The pair's trapezoid whose facing side holds the current point.
    PathTrapezoid* PortalTarget(const PathPortal& pair, bool leftSide) {
        for (uint32_t i = 0; i < pair.trapezoidCount; ++i) {
            const PathTrapezoid& u = *pair.trapezoidList[i];
            // Crossing a left side meets the pair's right side, top end first.
            Vec2 a = leftSide ? Vec2{u.xTopRight, u.yTop} : Vec2{u.xBottomLeft, u.yBottom};
            Vec2 b = leftSide ? Vec2{u.xBottomRight, u.yBottom} : Vec2{u.xTopLeft, u.yTop};
            // Projects the point onto the facing side. The first trapezoid that spans it is taken,
            // with a slack of a hundredth of the side's length at each end: 2 units on a side of
            // 200. A side of no length is accepted as it is.
            Vec2  ab   = Sub(b, a);
            float len2 = ab.x * ab.x + ab.y * ab.y;
            Vec2  ap   = Sub(cur, a);
            float s    = len2 > 0 ? (ap.x * ab.x + ap.y * ab.y) / len2 : 0;
            if (s >= -0.01f && s <= 1.01f)
                return pair.trapezoidList[i];
        }
        return nullptr;
    }

    // The open, paired portal on a side, or null: an unpaired portal is a wall.
    const PathPortal* OpenPortal(uint32_t onMap, const PathTrapezoid& t, bool leftSide) {
        uint16_t index = leftSide ? t.portalLeft : t.portalRight;
        if (index == PATH_NO_PORTAL)
            return nullptr;
        const PathMap& m = path->staticData->map[onMap];
        ASSERTMSG(index < m.portalCount, "m_trapezoid->portalLeft < pathMap.portalCount");
        // The portal counts as a wall while the map it leads to is flagged closed, even though it
        // has a pair.
        const PathPortal& q = m.portals[index];
        if (!q.pair || (path->mapFlags[q.otherMap] & PATH_MAP_CLOSED))
            return nullptr;
        return q.pair;
    }

    // Sides lead on only through portals, so a crossing changes the map and writes a point. With
    // no open portal, or no trapezoid facing the point, the whole side becomes the barrier.
    bool CrossSide(bool leftSide) {
        uint32_t e = leftSide ? EDGE_LEFT : EDGE_RIGHT;
        if (const PathPortal* pair = OpenPortal(map, *trap, leftSide)) {
            if (PathTrapezoid* u = PortalTarget(*pair, leftSide)) {
                trap = u;
                map  = pair->map;
                Emit();
                return true;
            }
        }
        WholeEdge(e);
        return false;
    }

    // True when the walk went on; false at a wall (the barrier is set).
    bool Cross() {
        switch (lastExit) {
            case EDGE_TOP: return CrossHorizontal(true);
            case EDGE_BOTTOM: return CrossHorizontal(false);
            case EDGE_LEFT: return CrossSide(true);
            default: return CrossSide(false);
        }
    }

    bool InsideMargin() const {
        const GridRect& r = path->staticData->rect;
        return cur.x > r.x0 - OUTSIDE_MARGIN && cur.x < r.x1 + OUTSIDE_MARGIN &&
               cur.y > r.y0 - OUTSIDE_MARGIN && cur.y < r.y1 + OUTSIDE_MARGIN;
    }

    // Walks until the distance is used up or a wall is met, returning true for both; the caller
    // looks at remaining to tell them apart. False means no exit edge was found or the crossing
    // limit was reached.
    bool Straight() {
        for (uint32_t crossings = 0;; ++crossings) {
            if (crossings == MAX_CROSSINGS) {
                Diagnostic(MAX_CROSSINGS);
                return false;
            }
            if (!Advance())
                return false;
            // An edge reached with exactly no distance left is not crossed. An end point far
            // outside the map's rectangle is left out of the output, yet the walk still succeeds.
            if (remaining == 0) {
                if (InsideMargin())
                    Emit();
                return true;
            }
            if (!Cross()) {
                Emit();
                return true;
            }
            SetEdges();
        }
    }

    // Slides to the end of the barrier being approached, or as far as the distance allows. It
    // writes no point; Slide does that.
    void MoveAlong() {
        const Barrier& b = barrier;
        Vec2 target      = b.side == 0 ? b.end : b.start;
        if (b.edge == EDGE_TOP || b.edge == EDGE_BOTTOM) {
            float dist = std::fabs(target.x - cur.x);
            if (dist <= remaining) {
                cur.x = target.x;
                remaining -= dist;
            } else {
                cur.x += target.x > cur.x ? remaining : -remaining;
                remaining = 0;
            }
            return;
        }
        float dist = Length(Sub(target, cur));
        if (dist <= remaining) {
            cur = target;
            remaining -= dist;
            return;
        }
        float len = Length(b.vector);
        // A signed fraction of the wall: for a vector (3, 4), 2.5 remaining and side 1, s is -0.5
        // and the point moves by (-1.5, -2).
        float s   = b.side == 0 ? remaining / len : -remaining / len;
        cur       = {cur.x + b.vector.x * s, cur.y + b.vector.y * s};
        remaining = 0;
    }

    // The next wall along the boundary from the current barrier's end; false
    // past the examination limit.
    bool Trace(const Barrier& from, Barrier* out) {
        // Works on a copy that serves as a cursor: Examine moves it to another edge or trapezoid
        // until it rests on a wall. The side is carried over, since the slide keeps its sense
        // around the boundary.
        Barrier b = from;
        const PathTrapezoid* t = b.trapezoid;
        bool s0 = b.side == 0;
        // A horizontal edge shrunk to a point with no neighbour is passed over, so at the tip of a
        // triangle the trace goes from one side directly to the other.
        bool noAbove = !t->above[0] && t->xTopLeft == t->xTopRight;
        bool noBelow = !t->below[0] && t->xBottomLeft == t->xBottomRight;
        // Side 0 goes on clockwise (top, right, bottom, left), side 1 the other way.
        switch (b.edge) {
            case EDGE_TOP: b.edge = s0 ? EDGE_RIGHT : EDGE_LEFT; break;
            case EDGE_BOTTOM: b.edge = s0 ? EDGE_LEFT : EDGE_RIGHT; break;
            case EDGE_RIGHT:
                b.edge = s0 ? (noBelow ? EDGE_LEFT : EDGE_BOTTOM) : (noAbove ? EDGE_LEFT : EDGE_TOP);
                break;
            default:
                b.edge = s0 ? (noAbove ? EDGE_RIGHT : EDGE_TOP) : (noBelow ? EDGE_RIGHT : EDGE_BOTTOM);
                break;
        }
        for (uint32_t examined = 0;; ++examined) {
            if (examined == MAX_EXAMINE) {
                Diagnostic(MAX_EXAMINE - 1);
                return false;
            }
            if (!b.trapezoid) {
                OverlapDiagnostic();
                FATAL("trapezoid");
            }
            if (Examine(&b)) {
                b.vector = Sub(b.end, b.start);
                *out     = b;
                return true;
            }
        }
    }

    // True when the edge under examination is the barrier.
    bool Examine(Barrier* b) {
        // Looks at one edge from the current position. It either fills in start and end of the
        // wall there and returns true, or moves the cursor through an opening and returns false,
        // to be called again.
        const PathTrapezoid& t  = *b->trapezoid;
        bool                 s0 = b->side == 0;
        float                x  = cur.x;
        switch (b->edge) {
            case EDGE_TOP:
            case EDGE_BOTTOM: {
                bool                  top = b->edge == EDGE_TOP;
                PathTrapezoid* const* nb  = top ? t.above : t.below;
                float lo = top ? t.xTopLeft : t.xBottomLeft, hi = top ? t.xTopRight : t.xBottomRight;
                float y  = top ? t.yTop : t.yBottom;
                // The tie rules read "side 1" on the top edge and "side 0" on the bottom.
                bool tie = top ? !s0 : s0;
                auto wall = [&](float a, float c) {
                    b->start = top ? Vec2{a, y} : Vec2{c, y};
                    b->end   = top ? Vec2{c, y} : Vec2{a, y};
                    return true;
                };
                if (!nb[0])
                    return wall(lo, hi);
                float L[2] = {}, R[2] = {};
                for (int i = 0; i < 2 && nb[i]; ++i) {
                    L[i] = std::max(lo, top ? nb[i]->xBottomLeft : nb[i]->xTopLeft);
                    R[i] = std::min(hi, top ? nb[i]->xBottomRight : nb[i]->xTopRight);
                }
                PathTrapezoid* enter = nullptr;
                uint32_t       last  = nb[1] ? 1 : 0;
                // The tie flag is true when the slide runs toward lower x along this edge. A point
                // exactly on a boundary then belongs to the part on its left, otherwise to the
                // part on its right. With openings 0 to 5 and 7 to 10 and x = 5, a leftward slide
                // enters the first neighbour, a rightward one meets the wall 5 to 7.
                if (x < L[0] || (x == L[0] && tie && lo < L[0]))
                    return wall(lo, L[0]);
                if (x > R[last] || (x == R[last] && !tie && R[last] < hi))
                    return wall(R[last], hi);
                if (!nb[1])
                    enter = nb[0];
                else if (x < R[0] || (x == R[0] && tie))
                    enter = nb[0];
                else if (x < L[1] || (x == L[1] && tie))
                    return wall(R[0], L[1]);
                else
                    enter = nb[1];
                // Through the opening, the boundary goes on along the neighbour's side of the same
                // hand: a clockwise trace climbing a left side continues with the left side above.
                b->trapezoid = enter;
                if (top)
                    b->edge = s0 ? EDGE_LEFT : EDGE_RIGHT;
                else
                    b->edge = s0 ? EDGE_RIGHT : EDGE_LEFT;
                return false;
            }
            default: {
                bool left     = b->edge == EDGE_LEFT;
                Vec2 topEnd    = {left ? t.xTopLeft : t.xTopRight, t.yTop};
                Vec2 bottomEnd = {left ? t.xBottomLeft : t.xBottomRight, t.yBottom};
                // The point does not touch this side, because the trapezoid just entered is wider
                // at that height. The boundary then runs along the horizontal edge the point lies
                // on. Entered from below at x = 5 with its left side starting at x = 0, the
                // trapezoid has a wall along its bottom from 5 to 0.
                if (!Near(cur, topEnd) && !Near(cur, bottomEnd)) {
                    if (left)
                        b->edge = s0 ? EDGE_BOTTOM : EDGE_TOP;
                    else
                        b->edge = s0 ? EDGE_TOP : EDGE_BOTTOM;
                    return false;
                }
                uint16_t index = left ? t.portalLeft : t.portalRight;
                if (index != PATH_NO_PORTAL) {
                    // A number equal to the count is out of range too.
                    ASSERTMSG(b->map < path->staticData->map.Count(),
                              "barrier->map < m_path.staticData->map.Count()");
                    if (const PathPortal* pair = OpenPortal(b->map, t, left)) {
                        // Side 1 on a left side and side 0 on a right side take
                        // the first trapezoid reaching down to the point.
                        bool           atOrBelow = left ? !s0 : s0;
                        PathTrapezoid* chosen    = nullptr;
                        for (uint32_t i = 0; i < pair->trapezoidCount && !chosen; ++i) {
                            PathTrapezoid* u = pair->trapezoidList[i];
                            // The two tests differ only when a trapezoid's bottom is level with
                            // the point. For a list of 5 to 10, then 0 to 5, and y = 5, the first
                            // takes the upper and the strict one the lower.
                            if (atOrBelow ? u->yBottom <= cur.y : u->yBottom < cur.y)
                                chosen = u;
                        }
                        if (!atOrBelow && !chosen)
                            for (uint32_t i = 0; i < pair->trapezoidCount; ++i)
                                if (pair->trapezoidList[i]->yBottom == cur.y)
                                    chosen = pair->trapezoidList[i];
                        if (chosen) {
                            // The edge is left as it was, so the next round examines the
                            // same-named side of the trapezoid beyond the portal.
                            b->trapezoid = chosen;
                            b->map       = pair->map;
                            return false;
                        }
                    }
                }
                b->start = left ? bottomEnd : topEnd;
                b->end   = left ? topEnd : bottomEnd;
                return true;
            }
        }
    }

    // Adopts the wall's map and trapezoid and writes the corner. The edges are not refreshed, so a
    // return to Straight needs SetEdges after it.
    void Take(const Barrier& b) {
        map  = b.map;
        trap = b.trapezoid;
        Emit();
    }

    // After a straight pass that met a wall: false when a limit is reached.
    bool Slide() {
        // First uses up the barrier set by the straight pass; the loop then turns one corner per
        // round. On a true return with distance left, Run goes on with another straight pass.
        MoveAlong();
        for (uint32_t barriers = 0;; ++barriers) {
            if (barriers == MAX_BARRIERS) {
                Diagnostic(MAX_BARRIERS);
                return false;
            }
            if (remaining == 0) {
                Emit();
                return true;
            }
            Barrier nb;
            Barrier from = barrier;
            // Walls of no length have no direction to test, so the trace continues from them to
            // the next real one.
            for (uint32_t zero = 0;; ++zero) {
                if (zero == MAX_ZERO) {
                    Diagnostic(MAX_ZERO);
                    return false;
                }
                if (!Trace(from, &nb))
                    return false;
                if (nb.vector.x != 0 || nb.vector.y != 0)
                    break;
                if (!nb.trapezoid) {
                    Emit();
                    remaining = 0;
                    return true;
                }
                from = nb;
            }
            float len2 = nb.vector.x * nb.vector.x + nb.vector.y * nb.vector.y;
            // A wall shorter than 0.01 is too short for a reliable direction, so it skips the
            // tests below and is slid over.
            if (len2 >= 0.0001f) {
                float l = std::sqrt(len2);
                Vec2  n = {nb.vector.x / l, nb.vector.y / l};
                // With the inside to the right of the wall, a result of zero or less means the
                // walk points inward or along it. For a top wall (1, 0) and dir (0.6, -0.8) it is
                // -0.8, so the straight walk resumes.
                if (dir.y * n.x - dir.x * n.y <= 0) {
                    // The wall turns away: straight on.
                    Take(nb);
                    SetEdges();
                    return true;
                }
                // How far the walk advances per unit slid. Side 1 runs against the wall's vector,
                // hence the sign.
                float along = dir.x * n.x + dir.y * n.y;
                if (nb.side == 1)
                    along = -along;
                // Sliding right under a top wall with dir (0.6, 0.8) into a right wall (0, -1)
                // gives -0.8: going on would lead backwards, so the walk ends in the corner.
                if (along <= 0) {
                    // The wall turns against the walk.
                    Take(nb);
                    remaining = 0;
                    return true;
                }
                // The wall lies on another map, so that map is adopted and the straight walk finds
                // its barrier afresh there.
                if (nb.map != barrier.map) {
                    Take(nb);
                    SetEdges();
                    return true;
                }
            }
            // Only a turn writes a point; walls in one line are joined.
            float cross = barrier.vector.x * nb.vector.y - barrier.vector.y * nb.vector.x;
            if (cross != 0)
                Take(nb);
            barrier = nb;
            MoveAlong();
        }
    }

    bool Run(bool stopAtWall) {
        if (stopAtWall)
            return Straight();
        if (!Straight())
            return false;
        const PathTrapezoid* previous = nullptr;
        for (uint32_t slides = 0;; ++slides) {
            // Besides a spent distance, a slide and straight pass that end in the trapezoid they
            // began in finish the walk. This stops it going back and forth in a corner, and counts
            // as success with distance left over.
            if (remaining == 0 || trap == previous)
                return true;
            previous = trap;
            if (slides == MAX_SLIDES) {
                Diagnostic(MAX_SLIDES);
                return false;
            }
            if (!Slide())
                return false;
            if (remaining == 0)
                return true;
            if (!Straight())
                return false;
        }
    }
};

}  // namespace

// Writes the points where the walk changes map, turns or stops, but not the start itself. The
// result is true with a count of zero when the start lies in no trapezoid, and false when the walk
// fails; the count then stays zero even if points were written.
bool PathDirWalk(PathState* path, const PathPoint& start, Vec2 direction, float distance,
                 bool stopAtWall, uint32_t maxCount, uint32_t* count, PathPoint* points) {
    *count = 0;
    PathPoint      located;
    PathTrapezoid* t = LocatePathPoint(path, start, &located);
    if (!t)
        return true;
    Walker w;
    w.path  = path;
    w.start = start;
    w.first = w.next = points;
    w.end   = points + maxCount;
    // The walk begins from the located position and plane, while the caller's own start is kept
    // for the log lines.
    w.cur   = located.position;
    w.map   = located.plane;
    w.trap  = t;
    w.remaining = distance;
    // The walk measures its distance in steps of the direction: a direction
    // that is not a unit vector (a caller's raw difference of points) sends
    // it far off the map, and a non-finite one goes nowhere.
    double dx = direction.x, dy = direction.y;
    // Squaring in double cannot overflow for finite floats, so the length is non-finite only when
    // a component is.
    double length = std::sqrt(dx * dx + dy * dy);
    if (!std::isfinite(length))
        return true;
    // A direction within the tolerance is used as given, without rounding it again; (3, 4) becomes
    // (0.6, 0.8).
    Vec2 d = direction;
    if (length > 0 && std::fabs(length - 1) > UNIT_TOLERANCE)
        d = {float(dx / length), float(dy / length)};
    // A walk never runs exactly along an axis.
    if (std::fabs(d.y) < 0.001f)
        d = {d.x > 0 ? NUDGE : -NUDGE, 0.001f};
    else if (std::fabs(d.x) < 0.001f)
        d = {0.001f, d.y > 0 ? NUDGE : -NUDGE};
    w.dir = d;
    w.SetEdges();
    if (!w.Run(stopAtWall))
        return false;
    *count = uint32_t(w.next - w.first);
    return true;
}
