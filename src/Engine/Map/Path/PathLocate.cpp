// The agents' detour checks reach point location and must compute as the
// server does, so the distances use the table-driven reciprocal and root.
#include "Engine/Map/Path/PathLocate.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "Base/Rtl/Log.h"

namespace {

// Comes to 2500, so that squared distances can be compared without taking a root.
constexpr float BUFFER_DISTANCE_SQ = BUFFER_DISTANCE * BUFFER_DISTANCE;
constexpr float INSET              = 0.01f;
constexpr float INF                = std::numeric_limits<float>::infinity();

// The tables take positive normal floats; anything else computes exactly.
float Recip(float x) {
    // Zero, denormals, negatives, infinities and NaN all fail this range test and take the plain
    // division, so 0 gives infinity.
    if (x >= FLT_MIN && x <= FLT_MAX) {
        MathFastRecip(&x);
        return x;
    }
    return 1.0f / x;
}

// Splits its input as Recip does. A zero gives infinity here, so a caller that multiplies the
// result by zero gets NaN and has to rule that case out first.
float RecipSqrt(float x) {
    if (x >= FLT_MIN && x <= FLT_MAX) {
        MathFastRecipSqrt(&x);
        return x;
    }
    return 1.0f / std::sqrt(x);
}

// Positive when p lies left of the line through n.a along n.d, negative on the right, zero on the
// line. With a = (0, 0), d = (0, 1) and p = (-3, 0) it gives 3. The value is scaled by the length
// of d, so it is a distance only after division by that length.
float Cross(const PathXNode& n, Vec2 p) {
    return (p.y - n.a.y) * n.d.x - (p.x - n.a.x) * n.d.y;
}

// Nearest point of the segment a..b to p.
Vec2 NearestOnSegment(Vec2 p, Vec2 a, Vec2 b) {
    Vec2 ab = {b.x - a.x, b.y - a.y};
    // A segment without length would make u zero times infinity, a NaN that passes both range
    // tests below and spoils the result.
    if (ab.x == 0 && ab.y == 0)
        return a;
    // u is the place of the projection along the segment, 0 at a and 1 at b. For a = (0, 0), b =
    // (10, 0) and p = (4, 3) it is about 40 / 100 = 0.4; values outside 0..1 are clamped to an
    // end.
    float u = ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) * Recip(ab.x * ab.x + ab.y * ab.y);
    if (u < 0)
        return a;
    if (u > 1)
        return b;
    return {a.x + u * ab.x, a.y + u * ab.y};
}

float DistSq(Vec2 p, Vec2 q) {
    float dx = p.x - q.x, dy = p.y - q.y;
    return dx * dx + dy * dy;
}

void Push(PathState* path, const PathQueryNode* node) {
    path->walkStack.Add(node);
}

// Keeps the nearer of the two points. The comparison is strict, so on a tie the candidate offered
// first stays, which makes the order of the calls part of the result.
void Offer(Vec2 p, Vec2 candidate, Vec2* best, float* bestSq) {
    float d = DistSq(p, candidate);
    if (d < *bestSq) {
        *bestSq = d;
        *best   = candidate;
    }
}

Vec2 NearestOnHorizontal(Vec2 p, Vec2 left, Vec2 right) {
    ASSERTMSG(left.y == right.y, "left.y == right.y");
    ASSERTMSG(right.x >= left.x, "right.x >= left.x");
    // A trapezoid that narrows to a tip has an edge of no width; returning here keeps the division
    // below from being 0 / 0.
    if (right.x == left.x)
        return left;
    float u = (p.x - left.x) / (right.x - left.x);
    if (u <= 0)
        return left;
    if (u >= 1)
        return right;
    return {left.x + u * (right.x - left.x), left.y};
}

}  // namespace

// Both side tests are cross products against the side from its top to its bottom corner. With yTop
// 10, yBottom 0, a left side at x = 0 and a right side at x = 8, the point (2, 5) gives left = 20
// and right = -60 and is inside.
bool TrapezoidContains(Vec2 p, const PathTrapezoid& t) {
    if (!(t.yBottom < p.y && p.y < t.yTop))
        return false;
    float left = (p.y - t.yTop) * (t.xBottomLeft - t.xTopLeft) - (t.yBottom - t.yTop) * (p.x - t.xTopLeft);
    if (left < 0)
        return false;
    float right =
        (p.y - t.yTop) * (t.xBottomRight - t.xTopRight) - (t.yBottom - t.yTop) * (p.x - t.xTopRight);
    return !(right > 0);
}

// A point on a horizontal edge fails TrapezoidContains but can still get 0 from the edge loop, so
// FindBufferTrapezoid accepts it as a direct hit.
float TrapezoidDistanceSq(Vec2 p, const PathTrapezoid& t) {
    if (TrapezoidContains(p, t))
        return 0;
    Vec2 tl = {t.xTopLeft, t.yTop}, tr = {t.xTopRight, t.yTop};
    Vec2 br = {t.xBottomRight, t.yBottom}, bl = {t.xBottomLeft, t.yBottom};
    const Vec2 edges[4][2] = {{tl, tr}, {tr, br}, {br, bl}, {bl, tl}};
    float best = INF;
    for (const auto& e : edges) {
        float d = DistSq(p, NearestOnSegment(p, e[0], e[1]));
        if (d < best)
            best = d;
    }
    return best;
}

// Walks the query graph from the plane's root with an explicit stack and returns the trapezoid of
// the first sink it pops, without testing that the trapezoid contains the point.
PathTrapezoid* FindTrapezoid(PathState* path, const PathPoint& point) {
    const TArray<PathMap>& maps = path->staticData->map;
    if (point.plane >= maps.Count())
        return nullptr;
    Vec2 p = point.position;
    // The stack belongs to the path state, and a walk that returns early leaves entries on it, so
    // it is emptied before use.
    path->walkStack.SetCount(0);
    Push(path, maps[point.plane].root);
    for (uint32_t pops = 0; path->walkStack.Count(); ++pops) {
        // No visited set is kept here, so this count is what bounds the walk.
        if (pops == MAX_DAG_STEPS) {
            LogMsg(LOG_PERF, "Path: FindTrapezoid loop count exceeded");
            return nullptr;
        }
        const PathQueryNode* node = path->walkStack.Pop();
        if (!node)
            continue;
        switch (node->type) {
            case SINK_NODE: return static_cast<const PathSinkNode*>(node)->trapezoid;
            case Y_NODE: {
                const PathYNode* y  = static_cast<const PathYNode*>(node);
                float            dy = p.y - y->vertex.y;
                float            dx = p.x - y->vertex.x;
                // Points are ordered by y first and by x on equal y. For a vertex at (10, 20), the
                // point (12, 20) counts as above and (8, 20) as below.
                if (dy > 0 || (dy == 0 && dx > 0)) {
                    Push(path, y->above);
                } else if (dy < 0 || dx < 0) {
                    Push(path, y->below);
                } else {  // on the vertex: the child above is walked first
                    Push(path, y->below);
                    Push(path, y->above);
                }
                break;
            }
            default: {
                ASSERTMSG(node->type == X_NODE, "curr->type == X_NODE");
                const PathXNode* x = static_cast<const PathXNode*>(node);
                float            c = Cross(*x, p);
                // Only the sign matters here, so the cross product is not normalised.
                if (c > 0) {
                    Push(path, x->left);
                } else if (c < 0) {
                    Push(path, x->right);
                } else {  // on the line: the left side is walked first
                    Push(path, x->right);
                    Push(path, x->left);
                }
                break;
            }
        }
    }
    return nullptr;
}

// Walks the same graph as FindTrapezoid, but takes both children wherever the point is within the
// buffer of the dividing line. The sinks reached this way are then compared by true distance.
PathTrapezoid* FindBufferTrapezoid(PathState* path, const PathPoint& point) {
    const TArray<PathMap>& maps = path->staticData->map;
    if (point.plane >= maps.Count())
        return nullptr;
    // The cache must be empty on entry, or nodes left from another search would be skipped. Each
    // return below this point therefore clears it first.
    ASSERTMSG(path->nodeCache.count == 0, "nodeCache.IsEmpty()");
    Vec2 p = point.position;
    path->walkStack.SetCount(0);
    Push(path, maps[point.plane].root);
    float          bestSq = INF;
    PathTrapezoid* best   = nullptr;
    for (uint32_t pops = 0; path->walkStack.Count(); ++pops) {
        if (pops == MAX_DAG_STEPS) {
            LogMsg(LOG_PERF, "Path: FindBufferTrapezoid loop count exceeded");
            IdCacheClear(&path->nodeCache);
            return nullptr;
        }
        const PathQueryNode* node = path->walkStack.Pop();
        // Since both children may be pushed, two paths can lead to one node; its id in the cache
        // keeps it from being handled twice.
        if (!node || !IdCacheAdd(&path->nodeCache, node->id))
            continue;
        switch (node->type) {
            case Y_NODE: {
                const PathYNode* y  = static_cast<const PathYNode*>(node);
                float            dy = p.y - y->vertex.y;
                // With the vertex at y = 100, a point at y = 160 goes only above, while one at y =
                // 140 is within 50 and goes both ways.
                if (dy > BUFFER_DISTANCE) {
                    Push(path, y->above);
                } else if (dy < -BUFFER_DISTANCE) {
                    Push(path, y->below);
                } else {
                    Push(path, y->below);
                    Push(path, y->above);
                }
                break;
            }
            case X_NODE: {
                const PathXNode* x = static_cast<const PathXNode*>(node);
                float            c = Cross(*x, p);
                // s is the signed distance from the line in map units: for d = (3, 4) and c = 300
                // it is about 60, so only the left side is walked. The test for zero also covers a
                // d without length, which would otherwise give NaN.
                float            s = c == 0 ? 0 : c * RecipSqrt(x->d.x * x->d.x + x->d.y * x->d.y);
                if (s > BUFFER_DISTANCE) {
                    Push(path, x->left);
                } else if (s < -BUFFER_DISTANCE) {
                    Push(path, x->right);
                } else {
                    Push(path, x->right);
                    Push(path, x->left);
                }
                break;
            }
            default: {
                ASSERTMSG(node->type == SINK_NODE, "curr->type == SINK_NODE");
                PathTrapezoid* t = static_cast<const PathSinkNode*>(node)->trapezoid;
                float          d = TrapezoidDistanceSq(p, *t);
                if (d == 0) {
                    IdCacheClear(&path->nodeCache);
                    return t;
                }
                // A trapezoid exactly 50 away is not taken, and of several equally near ones the
                // first found stays.
                if (d < bestSq && d < BUFFER_DISTANCE_SQ) {
                    bestSq = d;
                    best   = t;
                }
                break;
            }
        }
    }
    IdCacheClear(&path->nodeCache);
    return best;
}

PathTrapezoid* LocatePathPoint(PathState* path, const PathPoint& point, PathPoint* out) {
    Vec2           p = point.position;
    PathTrapezoid* t = FindTrapezoid(path, point);
    if (t) {
        *out = {p, point.plane, t};
        return t;
    }
    // Reached only when the exact walk found nothing.
    t = FindBufferTrapezoid(path, point);
    if (!t) {
        *out = {p, point.plane, nullptr};
        return nullptr;
    }
    Vec2  tl = {t->xTopLeft, t->yTop}, tr = {t->xTopRight, t->yTop};
    Vec2  bl = {t->xBottomLeft, t->yBottom}, br = {t->xBottomRight, t->yBottom};
    Vec2  best   = p;
    float bestSq = INF;
    Offer(p, NearestOnHorizontal(p, tl, tr), &best, &bestSq);
    Offer(p, NearestOnHorizontal(p, bl, br), &best, &bestSq);
    // The sides are taken with their ends just inside the horizontal edges,
    // so that a snapped point lies inside the trapezoid rather than on a corner.
    if (tr.x - tl.x >= 2 * INSET) {
        // An edge narrower than 0.02 keeps its corners, as moving both ends inwards would make
        // them cross.
        tl.x += INSET;
        tr.x -= INSET;
    }
    if (br.x - bl.x >= 2 * INSET) {
        bl.x += INSET;
        br.x -= INSET;
    }
    // The pointer compared below picks the matching bottom corner. The right side is offered first
    // and so wins a tie with the left, while the horizontal edges win over both.
    for (const Vec2* side : {&tr, &tl}) {
        Vec2 top = *side, bottom = side == &tr ? br : bl;
        Vec2 q   = NearestOnSegment(p, top, bottom);
        // Rounding in the interpolation can carry y slightly past an end, so it is held between
        // the two edges.
        q.y      = std::fmin(std::fmax(q.y, bottom.y), top.y);
        Offer(p, q, &best, &bestSq);
    }
    *out = {best, point.plane, t};
    return t;
}
