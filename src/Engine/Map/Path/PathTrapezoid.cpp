/*
 * Cuts one walkable plane into trapezoids between its wall segments and grows a search tree with
 * those trapezoids as leaves. PathMapTrapezoidate starts with a single unbounded trapezoid, lets
 * the segment tree split each wall into stretches, and threads the uncovered ones through the
 * trapezoids they cross. Zero-height strips then go, areas no start point reaches are pruned, and
 * portal sides are gathered into lists. Neighbour links have to agree in both directions
 * throughout; the first failure sets plane->error and ends the build. Extents pass from plane to
 * plane in a shared table, so a portal is trimmed only if its partner's plane was built earlier.
 */
#include "Engine/Map/Path/PathTrapezoid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/Path.h"

using namespace IPath::IBuild;

namespace {

// Two y values this close are one height in every geometric test, and so are
// a crossing x and a side x; the map tools' build decides alike.
constexpr double TOLERANCE = 0.01;
constexpr double INF       = std::numeric_limits<double>::infinity();

bool Near(double a, double b) {
    return std::fabs(a - b) <= TOLERANCE;
}

// Points are ordered by y and, at equal y, by x: a horizontal line behaves as
// a very shallow one.
bool Above(double ax, double ay, double bx, double by) {
    return ay > by || (ay == by && ax > bx);
}

// The x of a side at the height of a vertex; an absent side is unbounded.
double SideX(const Subsegment* seg, double y, double vertexX, double unbounded) {
    if (!seg)
        return unbounded;
    // A flat side has no usable slope, so the vertex that sets the height supplies the x as well.
    if (std::fabs(seg->dy) <= TOLERANCE)
        return vertexX;
    // At its ends a side gives back the stored coordinate, free of rounding, so trapezoids that
    // meet there get the same x.
    if (y == seg->sy)
        return seg->sx;
    if (y == seg->ey)
        return seg->ex;
    // The usual formula would multiply infinity by a dx of 0 and give NaN. A vertical side keeps
    // its x here, and a slanted one runs off to infinity.
    if (!std::isfinite(y)) {
        double slope = seg->dx / seg->dy;
        return slope == 0 ? seg->sx : seg->sx + (y - seg->sy) * slope;
    }
    // A side from (2, 10) to (6, 2) has dx 4 and dy -8; at height 6 this gives 2 + (-4 * 4) / -8 =
    // 4.
    return seg->sx + (y - seg->sy) * seg->dx / seg->dy;
}

// Reads t's sides to find the edge's ends, so left and right must be set first; the same goes for
// SetBottom.
void SetTop(Trapezoid* t, double x, double y) {
    t->topX      = x;
    t->topY      = y;
    t->xTopLeft  = SideX(t->left, y, x, -INF);
    t->xTopRight = SideX(t->right, y, x, INF);
}

void SetBottom(Trapezoid* t, double x, double y) {
    t->bottomX      = x;
    t->bottomY      = y;
    t->xBottomLeft  = SideX(t->left, y, x, -INF);
    t->xBottomRight = SideX(t->right, y, x, INF);
}

QueryNodeContainer* NewNode(PathPlaneBuild* plane, uint8_t type) {
    auto* node = static_cast<QueryNodeContainer*>(BlockPoolAlloc(
        &plane->nodePool, sizeof(QueryNodeContainer), "IPath::IBuild::QueryNodeContainer"));
    std::memset(static_cast<void*>(node), 0, sizeof(*node));
    node->type = type;
    node->id   = plane->nextNodeId++;
    return node;
}

// Adds a zeroed trapezoid at the tail of the plane's list, with a leaf of its own. The leaf hangs
// in no tree yet: the caller links it under a node or makes it the root.
Trapezoid* NewTrapezoid(PathPlaneBuild* plane) {
    auto* t = static_cast<Trapezoid*>(
        BlockPoolAlloc(&plane->trapezoidPool, sizeof(Trapezoid), "IPath::IBuild::Trapezoid"));
    std::memset(static_cast<void*>(t), 0, sizeof(*t));
    t->number      = plane->nextTrapezoidNumber++;
    t->portalLeft  = 0xFFFF;
    t->portalRight = 0xFFFF;
    t->prev        = plane->tail;
    (plane->tail ? plane->tail->next : plane->head) = t;
    plane->tail = t;
    ++plane->trapezoidCount;
    t->sink            = NewNode(plane, BUILD_SINK);
    t->sink->trapezoid = t;
    return t;
}

// Leaves the neighbours' links and the sink alone. A split turns the sink into an inner node that
// lives on; callers that drop the leaf as well free it before this call.
void FreeTrapezoid(PathPlaneBuild* plane, Trapezoid* t) {
    (t->prev ? t->prev->next : plane->head) = t->next;
    (t->next ? t->next->prev : plane->tail) = t->prev;
    --plane->trapezoidCount;
    BlockPoolFree(&plane->trapezoidPool, t);
}

// Only the plane's first failure is logged, as later ones tend to follow from it. The false result
// lets callers return the call directly.
bool Fail(PathPlaneBuild* plane, const char what[], double x, double y) {
    if (!plane->error)
        LogMsg(LOG_ERROR, "Failure: %s at (%f, %f) in path map %u", what, x, y, plane->map);
    plane->error = true;
    return false;
}

// Two neighbour slots keep slot 0 filled first and name no trapezoid twice.
void Compact(Trapezoid** slots) {
    if (slots[0] && slots[0] == slots[1])
        slots[1] = nullptr;
    if (!slots[0]) {
        slots[0] = slots[1];
        slots[1] = nullptr;
    }
}

// Drops `gone` from two slots (slot 0 first), or puts `with` in its place.
void ReplaceSlot(Trapezoid** slots, const Trapezoid* gone, Trapezoid* with) {
    for (int i = 0; i < 2; ++i)
        if (slots[i] == gone)
            slots[i] = with;
    Compact(slots);
}

// Points the slot that names `from` at `to`; false when no slot names it.
bool Repoint(Trapezoid** slots, const Trapezoid* from, Trapezoid* to) {
    if (slots[0] == from)
        slots[0] = to;
    else if (slots[1] == from)
        slots[1] = to;
    else
        return false;
    Compact(slots);
    return true;
}

// Splits t at a vertex between its top and bottom: P above it and Q below it
// come back in that order.
void VertexSplit(PathPlaneBuild* plane, Trapezoid* t, double vx, double vy, Trapezoid** upper,
                 Trapezoid** lower) {
    Trapezoid* p = NewTrapezoid(plane);
    Trapezoid* q = NewTrapezoid(plane);
    p->left = q->left = t->left;
    p->right = q->right = t->right;
    p->portalCut = q->portalCut = t->portalCut;
    p->topX      = t->topX;
    p->topY      = t->topY;
    p->xTopLeft  = t->xTopLeft;
    p->xTopRight = t->xTopRight;
    // The cut's ends are computed anew from the shared sides, while the outer edges are copied
    // unchanged. A trapezoid from 10 down to 0 cut at 4 gives P 10..4 and Q 4..0.
    SetBottom(p, vx, vy);
    SetTop(q, vx, vy);
    q->bottomX      = t->bottomX;
    q->bottomY      = t->bottomY;
    q->xBottomLeft  = t->xBottomLeft;
    q->xBottomRight = t->xBottomRight;
    for (int i = 0; i < 2; ++i) {
        p->above[i] = t->above[i];
        q->below[i] = t->below[i];
        // The neighbours above now border P and those below border Q. Both must forget t, which is
        // freed at the end.
        if (t->above[i])
            ReplaceSlot(t->above[i]->below, t, p);
        if (t->below[i])
            ReplaceSlot(t->below[i]->above, t, q);
    }
    p->below[0]              = q;
    q->above[0]              = p;
    QueryNodeContainer* node = t->sink;
    // The leaf becomes the Y node in place. Several parents may point at it, and each of them now
    // leads to both parts without being touched.
    node->type               = BUILD_Y;
    node->x                  = vx;
    node->y                  = vy;
    node->a                  = p->sink;
    node->b                  = q->sink;
    node->trapezoid          = nullptr;
    FreeTrapezoid(plane, t);
    *upper = p;
    *lower = q;
}

Trapezoid* Locate(const PathPlaneBuild* plane, double px, double py) {
    const QueryNodeContainer* node = plane->root;
    while (node && node->type != BUILD_SINK) {
        // In a Y node a is the part above the vertex and b the part below, with the vertex itself
        // going to a. In an X node a is west and b east, and points on the line go west. Null
        // comes back where a branch has been removed.
        if (node->type == BUILD_Y)
            node = (node->y < py || (node->y == py && node->x <= px)) ? node->a : node->b;
        else
            node = ((py - node->y) * node->dx - (px - node->x) * node->dy <= 0) ? node->a : node->b;
    }
    return node ? node->trapezoid : nullptr;
}

// ---------------------------------------------------------------- crossing tests

double SubX(const Subsegment* s, double y) {
    // Has no guard against a flat subsegment, where dy may be 0, so callers rule that out first.
    if (y == s->sy)
        return s->sx;
    if (y == s->ey)
        return s->ex;
    return s->sx + (y - s->sy) * s->dx / s->dy;
}

bool Flat(const Subsegment* s) {
    return std::fabs(s->dy) <= TOLERANCE;
}

// Whether the subsegment passes through u's bottom edge.
bool CrossesBottom(const Subsegment* s, const Trapezoid* u) {
    if (Flat(s))
        return false;
    double by = u->bottomY, bx = u->bottomX;
    // The edge's vertex has to come after the start and, in the next test, before the end, in the
    // order of y. Within the tolerance of an end's height x decides instead.
    if (!(Near(by, s->sy) ? bx < s->sx : by <= s->sy))
        return false;
    if (!(Near(by, s->ey) ? bx > s->ex : by >= s->ey))
        return false;
    // A subsegment from (0, 10) to (10, 0) is at x 6 at height 4. It passes through an edge
    // spanning 5..8, but not through one spanning 7..8.
    double x = SubX(s, by);
    return x >= u->xBottomLeft - TOLERANCE && x <= u->xBottomRight + TOLERANCE;
}

// Whether the subsegment passes through u's top edge; at the start's height
// the top's x is held against the end's, as the map tools' build does.
bool CrossesTop(const Subsegment* s, const Trapezoid* u) {
    if (Flat(s))
        return false;
    double ty = u->topY, tx = u->topX;
    if (!(Near(ty, s->ey) ? tx > s->ex : ty <= s->sy))
        return false;
    if (!(Near(ty, s->sy) ? tx < s->ex : ty >= s->ey))
        return false;
    double x = SubX(s, ty);
    return x >= u->xTopLeft - TOLERANCE && x <= u->xTopRight + TOLERANCE;
}

// Positive east of a segment (which points down), negative west of it.
double Side(const Subsegment* seg, double px, double py) {
    return (py - seg->sy) * seg->dx - (px - seg->sx) * seg->dy;
}

// The start must lie clearly below the top, while at the bottom's height x decides. A start
// exactly on a side counts as inside.
bool ContainsStart(const Subsegment* s, const Trapezoid* u) {
    if (Near(s->sy, u->topY) || !(s->sy < u->topY))
        return false;
    if (!(Near(s->sy, u->bottomY) ? s->sx >= u->bottomX : s->sy > u->bottomY))
        return false;
    if (u->left && Side(u->left, s->sx, s->sy) < 0)
        return false;
    if (u->right && Side(u->right, s->sx, s->sy) > 0)
        return false;
    return true;
}

// The neighbour across a top (up) or bottom edge that the subsegment passes
// into, or none when no test holds.
Trapezoid* Choose(Trapezoid* const slots[2], const Subsegment* s, bool up) {
    Trapezoid* a = slots[0];
    Trapezoid* b = slots[1];
    if (!a)
        return nullptr;
    // Even a lone neighbour has to pass one of the tests, or the walk would step into a trapezoid
    // the subsegment never enters.
    if (!b)
        return CrossesTop(s, a) || CrossesBottom(s, a) || ContainsStart(s, a) ? a : nullptr;
    // Going up, the subsegment enters through the neighbour's bottom edge, so that test comes
    // first; going down, it is the top. Each test is put to both neighbours before a weaker one is
    // tried.
    bool (*first)(const Subsegment*, const Trapezoid*)  = up ? CrossesBottom : CrossesTop;
    bool (*second)(const Subsegment*, const Trapezoid*) = up ? CrossesTop : CrossesBottom;
    for (auto test : {first, second, ContainsStart}) {
        if (test(s, a))
            return a;
        if (test(s, b))
            return b;
    }
    return nullptr;
}

// ---------------------------------------------------------------- threading

struct Scratch {
    std::vector<Trapezoid*>                chain;  // crossed, from the bottom up
    // Entry i holds the part of chain[i] on that side. After merging, several entries may name the
    // same trapezoid.
    std::vector<Trapezoid*>                west, east;
    std::vector<std::array<Trapezoid*, 4>> around;  // above[2], below[2] of each crossed one
};

// An edge narrower than the tolerance, such as one of 0.005 where the subsegment meets a side, is
// no passage.
bool TopReal(const Trapezoid* t) {
    return t->xTopRight - t->xTopLeft >= TOLERANCE;
}
bool BottomReal(const Trapezoid* t) {
    return t->xBottomRight - t->xBottomLeft >= TOLERANCE;
}

bool Broken(PathPlaneBuild* plane, const char what[], const Subsegment* sub) {
    char line[96];
    std::snprintf(line, sizeof(line), "inconsistent trapezoid links (%s)", what);
    return Fail(plane, line, sub->sx, sub->sy);
}

// The lowest and highest crossed trapezoids hand their outer edge's
// neighbours to the parts that have a real edge there.
bool LinkOuter(PathPlaneBuild* plane, const Subsegment* sub, Trapezoid* c,
               const std::array<Trapezoid*, 4>& around, Trapezoid* west, Trapezoid* east,
               bool top) {
    Trapezoid* n0     = around[top ? 0 : 2];
    Trapezoid* n1     = around[top ? 1 : 3];
    bool       wReal  = top ? TopReal(west) : BottomReal(west);
    bool       eReal  = top ? TopReal(east) : BottomReal(east);
    auto       slots  = [top](Trapezoid* t) { return top ? t->above : t->below; };
    auto       back   = [top](Trapezoid* t) { return top ? t->below : t->above; };
    const char* what  = top ? "above->below[0]" : "below->above[0]";
    // An outer neighbour that carries this insertion's stamp is itself a crossed trapezoid, so the
    // links contradict the chain.
    for (Trapezoid* n : {n0, n1})
        if (n && n->mark == plane->stamp)
            return Broken(plane, what, sub);
    // Slot 0 is the western neighbour. Two neighbours go one to each part; a single one borders
    // both parts and takes them in its two slots, which works only if c was all it had on that
    // edge.
    if (wReal && eReal) {
        if (n1) {
            slots(west)[0] = n0;
            slots(east)[0] = n1;
            if (!Repoint(back(n0), c, west) || !Repoint(back(n1), c, east))
                return Broken(plane, what, sub);
        } else if (n0) {
            slots(west)[0] = n0;
            slots(east)[0] = n0;
            Trapezoid** b  = back(n0);
            if (b[0] != c || b[1])
                return Broken(plane, top ? "above->below[1] == orig" : "below->above[1] == orig",
                              sub);
            b[0] = west;
            b[1] = east;
        }
        return true;
    }
    // The subsegment ends in a corner here, so the part with a real edge inherits both neighbours.
    // If neither part has one, the neighbours just lose c.
    Trapezoid* part = wReal ? west : eReal ? east : nullptr;
    if (part) {
        slots(part)[0] = n0;
        slots(part)[1] = n1;
    }
    for (Trapezoid* n : {n0, n1})
        if (n && !Repoint(back(n), c, part))
            return Broken(plane, what, sub);
    return true;
}

// Links the parts w and e of one crossed trapezoid c across its edge (top
// when up) to the parts nw and ne of the next crossed one, n; the neighbour
// beside n on that edge goes to the part on its side.
bool LinkAcross(PathPlaneBuild* plane, const Subsegment* sub, Trapezoid* c, const Trapezoid* n,
                Trapezoid* const slots[2], Trapezoid* w, Trapezoid* e, Trapezoid* nw,
                Trapezoid* ne, bool up) {
    auto across = [up](Trapezoid* t) { return up ? t->above : t->below; };
    auto back   = [up](Trapezoid* t) { return up ? t->below : t->above; };
    // n in slot 0 is the western neighbour, so the subsegment passes west of the other one, which
    // therefore borders only the east part.
    if (slots[0] == n) {
        Trapezoid* other = slots[1];
        across(w)[0]     = nw;
        across(e)[0]     = ne;
        across(e)[1]     = other;
        if (other && (other->mark == plane->stamp || !Repoint(back(other), c, e)))
            return Broken(plane, up ? "above->below[1] == orig" : "below->above[1] == orig", sub);
        return true;
    }
    // Otherwise n must be in slot 1, and the neighbour in slot 0 goes to the west part. It has to
    // exist and must not itself be crossed.
    if (slots[1] != n)
        return Broken(plane, up ? "orig->above[1] == next.orig" : "orig->below[1] == prev.orig",
                      sub);
    Trapezoid* other = slots[0];
    across(w)[0]     = other;
    across(w)[1]     = nw;
    across(e)[0]     = ne;
    if (!other || other->mark == plane->stamp || !Repoint(back(other), c, w))
        return Broken(plane, up ? "above->below[0]" : "below->above[0]", sub);
    return true;
}

// A part's edge narrower than the tolerance is no passage.
void DropNarrowLinks(Trapezoid* part) {
    // The link goes from the neighbour's slots as well as the part's own; one left behind would
    // let the walk pass a gap that has no width.
    if (!TopReal(part)) {
        for (Trapezoid* n : {part->above[0], part->above[1]})
            if (n)
                ReplaceSlot(n->below, part, nullptr);
        part->above[0] = part->above[1] = nullptr;
    }
    if (!BottomReal(part)) {
        for (Trapezoid* n : {part->below[0], part->below[1]})
            if (n)
                ReplaceSlot(n->above, part, nullptr);
        part->below[0] = part->below[1] = nullptr;
    }
}

bool OnlyNames(Trapezoid* const slots[2], const Trapezoid* t) {
    return (!slots[0] || slots[0] == t) && (!slots[1] || slots[1] == t);
}

// Walking upward, a part with the same sides as the one below it grows into
// that one; parts[i] ends up naming the part that holds crossed trapezoid i.
void MergeParts(PathPlaneBuild* plane, std::vector<Trapezoid*>* parts) {
    std::vector<Trapezoid*>& p     = *parts;
    Trapezoid*               lower = p[0];
    for (size_t i = 1; i < p.size(); ++i) {
        Trapezoid* upper = p[i];
        // Two parts join when both sides are the same segments and nothing else borders the edge
        // between them. That edge then only marks where a wall met the other side of the
        // subsegment.
        if (upper->left != lower->left || upper->right != lower->right ||
            !OnlyNames(upper->below, lower) || !OnlyNames(lower->above, upper)) {
            lower = upper;
            continue;
        }
        lower->topX      = upper->topX;
        lower->topY      = upper->topY;
        lower->xTopLeft  = upper->xTopLeft;
        lower->xTopRight = upper->xTopRight;
        lower->above[0]  = upper->above[0];
        lower->above[1]  = upper->above[1];
        for (Trapezoid* n : {upper->above[0], upper->above[1]})
            if (n)
                ReplaceSlot(n->below, upper, lower);
        // The upper leaf can be freed because the tree does not refer to it yet: InsertSubsegment
        // hangs in the parts' leaves only after this merge.
        BlockPoolFree(&plane->nodePool, upper->sink);
        FreeTrapezoid(plane, upper);
        // With three crossed trapezoids under one wall the list may end as A, A, A. Three X nodes
        // then share one leaf, so the tree's branches can meet again and walks over it need a seen
        // flag.
        p[i] = lower;
    }
}

// The trapezoid whose top the subsegment starts at, split there when the
// start is no vertex of it yet.
Trapezoid* FindTop(PathPlaneBuild* plane, const Subsegment* s) {
    // The probe lies a tenth of the way along, since the start may be a vertex where several
    // trapezoids meet. From (0, 10) to (0, 0) it is (0, 9).
    Trapezoid* t = Locate(plane, s->sx + 0.1 * s->dx, s->sy + 0.1 * s->dy);
    // Climbs while the next trapezoid up still begins below the start, as the probe may lie under
    // other vertices. The guard stops the climb if faulty links form a ring.
    for (uint32_t guard = plane->trapezoidCount; t && t->above[0] && guard; --guard) {
        Trapezoid* n = Choose(t->above, s, true);
        if (!n || !(Near(n->bottomY, s->sy) ? n->bottomX < s->sx : n->bottomY < s->sy))
            break;
        t = n;
    }
    // The comparison is exact, without tolerance: a start that is no vertex yet becomes one, and
    // the part below it is returned.
    if (t && !(t->topX == s->sx && t->topY == s->sy)) {
        Trapezoid* upper;
        VertexSplit(plane, t, s->sx, s->sy, &upper, &t);
    }
    return t;
}

Trapezoid* FindBottom(PathPlaneBuild* plane, const Subsegment* s) {
    // The mirror of FindTop: probes nine tenths of the way along, walks down, and after a split
    // keeps the part above the end.
    Trapezoid* t = Locate(plane, s->ex - 0.1 * s->dx, s->ey - 0.1 * s->dy);
    for (uint32_t guard = plane->trapezoidCount; t && t->below[0] && guard; --guard) {
        Trapezoid* n = Choose(t->below, s, false);
        if (!n || !(Near(n->topY, s->ey) ? n->topX > s->ex : n->topY > s->ey))
            break;
        t = n;
    }
    if (t && !(t->bottomX == s->ex && t->bottomY == s->ey)) {
        Trapezoid* lower;
        VertexSplit(plane, t, s->ex, s->ey, &t, &lower);
    }
    return t;
}

bool InsertSubsegment(PathPlaneBuild* plane, const Subsegment* sub, Scratch* scratch) {
    // Called for its split at the start; the trapezoid itself is not kept. It runs before
    // FindBottom because its split could free the trapezoid FindBottom returned.
    if (!FindTop(plane, sub))
        return Fail(plane, "no trapezoid under a segment", sub->sx, sub->sy);
    Trapezoid* t = FindBottom(plane, sub);
    if (!t)
        return Fail(plane, "no trapezoid under a segment", sub->ex, sub->ey);

    // Thread from the bottom up to the trapezoid topped by the start.
    ++plane->stamp;
    std::vector<Trapezoid*>& chain = scratch->chain;
    chain.assign(1, t);
    // A mark equal to the stamp means crossed by this insertion. Raising the stamp makes all older
    // marks stale, so none need clearing.
    t->mark = plane->stamp;
    while (!(Near(t->topY, sub->sy) && t->topX >= sub->sx)) {
        if (!t->above[0])
            return Broken(plane, "trapezoid->above[0]", sub);
        // If the subsegment does not pass through the first neighbour's bottom edge, it must enter
        // the second. Meeting no trapezoid, or one already marked, means the links are broken.
        t = CrossesBottom(sub, t->above[0]) ? t->above[0] : t->above[1];
        if (!t || t->mark == plane->stamp)
            return Broken(plane, "trapezoid->above[0]", sub);
        t->mark = plane->stamp;
        chain.push_back(t);
    }

    // Two parts per crossed trapezoid, west and east of the subsegment.
    const size_t k = chain.size();
    scratch->around.resize(k);
    scratch->west.resize(k);
    scratch->east.resize(k);
    for (size_t i = 0; i < k; ++i) {
        Trapezoid* c       = chain[i];
        scratch->around[i] = {c->above[0], c->above[1], c->below[0], c->below[1]};
        Trapezoid* w       = NewTrapezoid(plane);
        w->left            = c->left;
        w->right           = sub;
        // Both parts keep c's height and vertices, and the ends of their edges follow from their
        // new sides, so the sides are set first.
        SetTop(w, c->topX, c->topY);
        SetBottom(w, c->bottomX, c->bottomY);
        Trapezoid* e = NewTrapezoid(plane);
        e->left      = sub;
        e->right     = c->right;
        SetTop(e, c->topX, c->topY);
        SetBottom(e, c->bottomX, c->bottomY);
        scratch->west[i] = w;
        scratch->east[i] = e;
    }
    std::vector<Trapezoid*>& west = scratch->west;
    std::vector<Trapezoid*>& east = scratch->east;
    if (!LinkOuter(plane, sub, chain[0], scratch->around[0], west[0], east[0], false))
        return false;
    for (size_t i = 0; i + 1 < k; ++i) {
        const auto& lower = scratch->around[i];
        const auto& upper = scratch->around[i + 1];
        // Each pair is linked twice, upward from the lower and downward from the upper, so that
        // the parts name each other in both directions.
        if (!LinkAcross(plane, sub, chain[i], chain[i + 1], &lower[0], west[i], east[i],
                        west[i + 1], east[i + 1], true) ||
            !LinkAcross(plane, sub, chain[i + 1], chain[i], &upper[2], west[i + 1], east[i + 1],
                        west[i], east[i], false))
            return false;
    }
    if (!LinkOuter(plane, sub, chain[k - 1], scratch->around[k - 1], west[k - 1], east[k - 1],
                   true))
        return false;
    // Narrow edges are cut only after all parts are linked, because the cut has to undo the links
    // on both sides.
    for (size_t i = 0; i < k; ++i) {
        DropNarrowLinks(west[i]);
        DropNarrowLinks(east[i]);
    }
    // No trapezoid may still name a crossed one: it is about to go.
    for (size_t i = 0; i < k; ++i)
        for (Trapezoid* n : scratch->around[i])
            if (n && n->mark != plane->stamp)
                for (Trapezoid* slot : {n->above[0], n->above[1], n->below[0], n->below[1]})
                    if (slot && slot->mark == plane->stamp)
                        return Broken(plane, "orig", sub);
    MergeParts(plane, &west);
    MergeParts(plane, &east);

    // Comes after the merge, so a merged part's surviving leaf goes in. As in VertexSplit the old
    // leaf changes in place, with west in a and east in b as Locate expects.
    for (size_t i = 0; i < k; ++i) {
        QueryNodeContainer* node = chain[i]->sink;
        node->type               = BUILD_X;
        node->x                  = sub->sx;
        node->y                  = sub->sy;
        node->ex                 = sub->ex;
        node->ey                 = sub->ey;
        node->dx                 = sub->dx;
        node->dy                 = sub->dy;
        node->a                  = west[i]->sink;
        node->b                  = east[i]->sink;
        node->trapezoid          = nullptr;
        FreeTrapezoid(plane, chain[i]);
    }
    return !plane->error;
}

// A stretch between two splits that an accepted collinear segment covers is
// already in the plane: threaded again, it would run along its own walls.
// The tree keeps an end split that falls on a covered range's end.
bool Covered(const PathBsp& bsp, double t0, double t1) {
    // The middle is tested because a stretch's ends may lie exactly on a range's ends. For a range
    // 0.25..0.5 the stretch 0.25..0.5 has its middle at 0.375 and is covered; 0.5..0.75 has 0.625
    // and is not.
    double mid = 0.5 * (t0 + t1);
    for (const IPath::RangeEntry* range = bsp.ranges; range; range = range->next)
        if (range->a <= mid && mid <= range->b)
            return true;
    return false;
}

bool InsertSegment(PathPlaneBuild* plane, PathBsp* bsp, const PathSegment& segment,
                   TArray<PathBspSplit>* splits, Scratch* scratch) {
    PathSegment clipped;
    splits->SetCount(0);
    // Unclipped copies in every leaf grow the tree without bound on some
    // soups of crossing segments; a map's walls stay far below this.
    if (bsp->nodeCount > plane->bspBudget)
        return Fail(plane, "segment tree over its budget", segment.x0, segment.y0);
    PathBspInsert(bsp, segment, &clipped, splits);
    // A single split bounds no stretch, so there is nothing to thread and that is no failure.
    if (splits->Count() < 2)
        return true;
    double px = 0, py = 0;
    for (uint32_t i = 0; i < splits->Count(); ++i) {
        const PathBspSplit& split = (*splits)[i];
        // Splits are fractions along the segment. On one from (0, 10) to (0, 0), splits at 0, 0.4
        // and 1 give heights 10, 6 and 0 and so two stretches.
        double x = segment.x0 + split.t * segment.dx;
        double y = segment.y0 + split.t * segment.dy;
        if (split.needsVertex)
            PathVertexAdd(plane, x, y);
        if (i > 0 && (x != px || y != py) && !Covered(*bsp, (*splits)[i - 1].t, split.t)) {
            auto* sub = static_cast<Subsegment*>(BlockPoolAlloc(
                &plane->subsegmentPool, sizeof(Subsegment), "IPath::IBuild::Subsegment"));
            // A subsegment is stored with its higher end first, whatever the order of the splits.
            // The side tests take their sign from that direction.
            if (Above(px, py, x, y))
                *sub = {px, py, x, y, x - px, y - py, segment.map, segment.portal};
            else
                *sub = {x, y, px, py, px - x, py - y, segment.map, segment.portal};
            if (!InsertSubsegment(plane, sub, scratch))
                return false;
        }
        // Moves on even when the stretch was skipped, so the next one starts at this split.
        px = x;
        py = y;
    }
    return true;
}

bool IsDegenerate(const Trapezoid* t) {
    // The height must be exactly zero. A strip with two neighbours on one edge still joins
    // trapezoids, and one beside a portal is needed for the portal's list, so both stay.
    return t->topY == t->bottomY && !t->above[1] && !t->below[1] &&
           !(t->left && t->left->portal >= 0) && !(t->right && t->right->portal >= 0);
}

QueryNodeContainer* FollowToSolid(Trapezoid* t, bool down) {
    // Strips may lie on top of one another, so the walk goes on to the first trapezoid that stays.
    // The count ends it if the links form a ring, and null comes back when nothing solid follows.
    for (uint32_t guard = 0; t && IsDegenerate(t) && guard < 1u << 20; ++guard)
        t = down ? t->below[0] : t->above[0];
    return t && !IsDegenerate(t) ? t->sink : nullptr;
}

// One pass over the tree; true when it removed something. Unlinking a strip can empty a
// neighbour's second slot and make that one removable too, which is why the caller repeats it
// until nothing goes.
bool RemoveDegenerate(PathPlaneBuild* plane) {
    std::vector<QueryNodeContainer*> stack, seen;
    std::vector<Trapezoid*>          gone;
    if (!plane->root)
        return false;
    stack.push_back(plane->root);
    plane->root->flags |= NODE_SEEN;
    while (!stack.empty()) {
        QueryNodeContainer* node = stack.back();
        stack.pop_back();
        seen.push_back(node);
        if (node->type == BUILD_SINK) {
            if (IsDegenerate(node->trapezoid) && node != plane->root)
                gone.push_back(node->trapezoid);
            continue;
        }
        QueryNodeContainer** children[2] = {&node->a, &node->b};
        // A strip in the upper branch gives way to the solid trapezoid below it, one in the lower
        // branch to the solid one above.
        for (int c = 0; c < 2; ++c) {
            QueryNodeContainer* child = *children[c];
            if (child && child->type == BUILD_SINK && IsDegenerate(child->trapezoid) &&
                child != plane->root) {
                // The zero-height strip holds only points on its line.
                if (node->type == BUILD_Y)
                    *children[c] = FollowToSolid(child->trapezoid, c == 0);
                else
                    *children[c] = nullptr;
                // A shared leaf can be met from several parents, and the flag keeps its trapezoid
                // from being listed, and later freed, twice.
                if (!(child->flags & NODE_SEEN)) {
                    child->flags |= NODE_SEEN;
                    seen.push_back(child);
                    gone.push_back(child->trapezoid);
                }
                child = *children[c];
            }
            if (child && !(child->flags & NODE_SEEN)) {
                child->flags |= NODE_SEEN;
                stack.push_back(child);
            }
        }
    }
    // Clears the flags of the strips' leaves too, so it runs before those are freed.
    for (QueryNodeContainer* node : seen)
        node->flags &= uint8_t(~NODE_SEEN);
    // The strips stay allocated until the walk is over because FollowToSolid still passes through
    // them. Now the neighbours above and below are joined directly.
    for (Trapezoid* t : gone) {
        Trapezoid* a = t->above[0];
        Trapezoid* b = t->below[0];
        if (a)
            ReplaceSlot(a->below, t, b);
        if (b)
            ReplaceSlot(b->above, t, a);
        BlockPoolFree(&plane->nodePool, t->sink);
        FreeTrapezoid(plane, t);
    }
    return !gone.empty();
}

// Marks what a start point reaches, then drops every node that leads only
// to trapezoids nothing reaches.
void MarkInsideAndPrune(PathPlaneBuild* plane) {
    // The flood from each start follows only the edges above and below, not portals. A region that
    // can be entered only through a portal needs a start of its own.
    std::vector<Trapezoid*> queue;
    for (const PathBuildStart& start : plane->starts) {
        Trapezoid* t = Locate(plane, start.x, start.y);
        if (!t || (t->sink->flags & NODE_INSIDE))
            continue;
        t->sink->flags |= NODE_INSIDE;
        queue.assign(1, t);
        while (!queue.empty()) {
            Trapezoid* at = queue.back();
            queue.pop_back();
            Trapezoid* next[4] = {at->above[0], at->above[1], at->below[0], at->below[1]};
            for (Trapezoid* n : next)
                if (n && !(n->sink->flags & NODE_INSIDE)) {
                    n->sink->flags |= NODE_INSIDE;
                    queue.push_back(n);
                }
        }
    }
    if (!plane->root)
        return;
    // Removable, depth first: children before their parents.
    std::vector<QueryNodeContainer*> stack, seen;
    stack.push_back(plane->root);
    while (!stack.empty()) {
        QueryNodeContainer* node = stack.back();
        if (node->flags & NODE_WALKED) {
            stack.pop_back();
            continue;
        }
        // A node is met first on the way down, where it stays on the stack under its children, and
        // again once they are settled. Shared nodes may be stacked twice, which the test above
        // catches.
        if (!(node->flags & NODE_SEEN)) {
            node->flags |= NODE_SEEN;
            seen.push_back(node);
            if (node->type != BUILD_SINK) {
                if (node->a && !(node->a->flags & NODE_WALKED))
                    stack.push_back(node->a);
                if (node->b && !(node->b->flags & NODE_WALKED))
                    stack.push_back(node->b);
            }
            continue;
        }
        // A leaf goes when no start reached it, and an inner node when each of its branches is
        // empty or goes as well.
        bool removable;
        if (node->type == BUILD_SINK)
            removable = !(node->flags & NODE_INSIDE);
        else
            removable = (!node->a || (node->a->flags & NODE_REMOVABLE)) &&
                        (!node->b || (node->b->flags & NODE_REMOVABLE));
        if (removable)
            node->flags |= NODE_REMOVABLE;
        node->flags |= NODE_WALKED;
        stack.pop_back();
    }
    // Branches to removable nodes are cut before anything is freed, so that no node that stays
    // points at freed memory.
    for (QueryNodeContainer* node : seen) {
        if (node->type != BUILD_SINK) {
            if (node->a && (node->a->flags & NODE_REMOVABLE))
                node->a = nullptr;
            if (node->b && (node->b->flags & NODE_REMOVABLE))
                node->b = nullptr;
        }
        node->flags &= uint8_t(~(NODE_SEEN | NODE_WALKED));
    }
    // Read now because the root may be among the nodes freed next.
    bool rootGone = plane->root->flags & NODE_REMOVABLE;
    for (QueryNodeContainer* node : seen)
        if ((node->flags & NODE_REMOVABLE) && node->type != BUILD_SINK)
            BlockPoolFree(&plane->nodePool, node);
    // Leaves are freed through the trapezoid list, where each appears once with its trapezoid. The
    // inner loop above leaves them out for that reason.
    for (Trapezoid* t = plane->head; t;) {
        Trapezoid* next = t->next;
        if (!(t->sink->flags & NODE_INSIDE)) {
            BlockPoolFree(&plane->nodePool, t->sink);
            FreeTrapezoid(plane, t);
        }
        t = next;
    }
    if (rootGone)
        plane->root = nullptr;
}

int32_t SidePortal(const Trapezoid* t, uint32_t side) {
    const Subsegment* seg = side == SIDE_LEFT ? t->left : t->right;
    // Each side has its own bit in portalCut, so one trapezoid can lose its portal on the left and
    // keep the one on the right.
    if (!seg || seg->portal < 0 || (t->portalCut & (1u << side)))
        return -1;
    return seg->portal;
}

// A prop's portal side keeps only the stretch its partner on the ground has.
void TrimToPartners(PathPlaneBuild* plane, const PathExtentTable& extents) {
    for (Trapezoid* t = plane->head; t && !plane->error;) {
        // Taken before any split, because VertexSplit frees t and puts the parts at the end of the
        // list.
        Trapezoid* next = t->next;
        for (uint32_t side = 0; side < 2; ++side) {
            int32_t portal = SidePortal(t, side);
            if (portal < 0 || uint32_t(portal) >= plane->portals.size())
                continue;
            const PathPortalBuild& def = plane->portals[portal];
            // The partner's plane fills the upper 16 bits and the pair the lower: plane 3 and pair
            // 5 make 196613. AttachPortals stores under the same key, and without an entry the
            // side keeps its full height.
            auto entry = extents.find(uint32_t(def.otherMap) << 16 | def.pairId);
            if (entry == extents.end())
                continue;
            const PathExtent& x = entry->second;
            // No common height, or only a touching end, closes the whole side to the portal.
            if (std::min(t->topY, x.topY) <= std::max(t->bottomY, x.bottomY)) {
                t->portalCut |= 1u << side;
                continue;
            }
            // A side 10..0 with a partner extent 8..2 is cut twice: 10..8 and 2..0 lose the portal
            // and 8..2 keeps it. t always moves on to the middle part, which the other side is
            // then checked on.
            if (x.topY < t->topY) {
                Trapezoid *upper, *lower;
                PathVertexAdd(plane, x.topX, x.topY);
                VertexSplit(plane, t, x.topX, x.topY, &upper, &lower);
                upper->portalCut |= 1u << side;
                t = lower;
            }
            if (x.bottomY > t->bottomY) {
                Trapezoid *upper, *lower;
                PathVertexAdd(plane, x.bottomX, x.bottomY);
                VertexSplit(plane, t, x.bottomX, x.bottomY, &upper, &lower);
                lower->portalCut |= 1u << side;
                t = upper;
            }
        }
        t = next;
    }
}

void AttachPortals(PathPlaneBuild* plane, PathExtentTable* extents) {
    // Taken before passages inside the plane add definitions, so it covers only those the caller
    // gave.
    const uint32_t defined = uint32_t(plane->portals.size());
    for (Trapezoid* t = plane->head; t; t = t->next) {
        int32_t left = SidePortal(t, SIDE_LEFT), right = SidePortal(t, SIDE_RIGHT);
        if (left >= 0 && uint32_t(left) < defined) {
            t->portalLeft = uint16_t(left);
            // A portal on t's left wall has t to its east, so t goes in the portal's right-hand
            // list.
            plane->portals[left].side[SIDE_RIGHT].push_back(t);
        }
        if (right >= 0 && uint32_t(right) < defined) {
            t->portalRight = uint16_t(right);
            plane->portals[right].side[SIDE_LEFT].push_back(t);
        }
    }
    // Each side list was built by putting trapezoids on its front.
    for (PathPortalBuild& def : plane->portals)
        for (auto& list : def.side)
            std::reverse(list.begin(), list.end());

    // The size is read anew on each round, so definitions added below get their turn. They have
    // only one list filled and are not split again.
    for (size_t d = 0; d < plane->portals.size(); ++d) {
        PathPortalBuild* def = &plane->portals[d];
        if (plane->error) {
            def->side[0].clear();
            def->side[1].clear();
            continue;
        }
        if (!def->side[SIDE_LEFT].empty() && !def->side[SIDE_RIGHT].empty()) {
            // A portal to another plane may have trapezoids on one side only, as its other side
            // lies in that plane.
            if (def->otherMap != plane->map) {
                const Trapezoid* first = def->side[SIDE_RIGHT].front();
                LogMsg(LOG_ERROR, "Failure: Dual-sided portal singleton at (%f, %f)",
                       first->xTopLeft, first->topY);
                plane->error = true;
                continue;
            }
            // A passage inside one plane: one definition per direction.
            PathPortalBuild copy;
            copy.otherMap  = def->otherMap;
            copy.pairId    = def->pairId;
            copy.sideFlags = def->sideFlags;
            copy.flags     = def->sideFlags;
            // The original keeps the left list and the copy takes the right one. Low bits of 1 in
            // sideFlags close the copy, 2 closes the original, and other values leave both as they
            // were.
            copy.side[SIDE_RIGHT].swap(def->side[SIDE_RIGHT]);
            uint8_t oneSide = def->sideFlags & 3;
            if (oneSide == 1)
                copy.flags |= PATH_PORTAL_FLAG_CLOSED;
            else if (oneSide == 2)
                def->flags |= PATH_PORTAL_FLAG_CLOSED;
            uint16_t index = uint16_t(plane->portals.size());
            // These trapezoids were given the original's index above and must now name the copy.
            for (Trapezoid* t : copy.side[SIDE_RIGHT])
                t->portalLeft = index;
            plane->portals.push_back(std::move(copy));
            // Adding to the vector may have moved its elements, so the pointer is taken again.
            def = &plane->portals[d];
        }
        for (uint32_t side = 0; side < 2; ++side) {
            std::vector<Trapezoid*>& list = def->side[side];
            if (list.empty())
                continue;
            if (list.size() > 1) {
                std::stable_sort(list.begin(), list.end(), [](const Trapezoid* a, const Trapezoid* b) {
                    return a->topY > b->topY || (a->topY == b->topY && a->topX > b->topX);
                });
                // Keeps the unbroken run from the top. Pieces at 10..6, 6..3 and 2..0 give a run
                // of two, since 2 is a whole unit below 3.
                size_t run = 1;
                while (run < list.size() &&
                       std::fabs(list[run]->topY - list[run - 1]->bottomY) <= TOLERANCE)
                    ++run;
                list.resize(run);
            }
            // The lists of all portals lie end to end in one array, and each side remembers where
            // its own begins and how long it is.
            def->first[side] = uint32_t(plane->portalTrapezoids.size());
            def->count[side] = uint32_t(list.size());
            plane->portalTrapezoids.insert(plane->portalTrapezoids.end(), list.begin(), list.end());
            if (def->otherMap != plane->map) {
                // The extent runs from the top of the first piece to the bottom of the last,
                // measured along the wall: trapezoids on the right of the portal touch it with
                // their left side. Planes built later trim against it.
                const Trapezoid* top    = list.front();
                const Trapezoid* bottom = list.back();
                bool             right  = side == SIDE_RIGHT;
                (*extents)[uint32_t(plane->map) << 16 | def->pairId] = {
                    right ? top->xTopLeft : top->xTopRight, top->topY,
                    right ? bottom->xBottomLeft : bottom->xBottomRight, bottom->bottomY};
            }
        }
    }
}

}  // namespace

size_t PathVertexHash::operator()(const PathVertexKey& k) const {
    return HashComputeBytes(&k, sizeof(k));
}

PathPlaneBuild::PathPlaneBuild() {
    BlockPoolInit(&trapezoidPool);
    BlockPoolInit(&nodePool);
    BlockPoolInit(&subsegmentPool);
}

// The trapezoids, nodes and subsegments live in these pools, so pointers to them must not outlive
// the plane.
PathPlaneBuild::~PathPlaneBuild() {
    BlockPoolDestroy(&trapezoidPool);
    BlockPoolDestroy(&nodePool);
    BlockPoolDestroy(&subsegmentPool);
}

double PathQuantise(double v) {
    // Cuts toward zero instead of rounding: 1.239 becomes 1.23 and -1.239 becomes -1.23.
    return std::trunc(v / 0.01) * 0.01;
}

uint32_t PathVertexAdd(PathPlaneBuild* plane, double x, double y) {
    PathVertexKey key = {PathQuantise(x), PathQuantise(y)};
    // A vertex that falls on a known key keeps the first index. A new one gets the size before it
    // is added, which is its place in the list.
    auto [at, added]  = plane->vertexIndex.try_emplace(key, uint32_t(plane->vertices.size()));
    if (added)
        plane->vertices.push_back(key);
    return at->second;
}

int64_t PathVertexFind(const PathPlaneBuild& plane, double x, double y) {
    auto at = plane.vertexIndex.find({PathQuantise(x), PathQuantise(y)});
    // The result is wider than the index and signed, so that -1 can mean not found.
    return at == plane.vertexIndex.end() ? -1 : int64_t(at->second);
}

bool PathMapTrapezoidate(uint16_t map, const PathSegment* segments, uint32_t segmentCount,
                         const PathPortalDef* portals, uint32_t portalCount,
                         const PathBuildStart* starts, uint32_t startCount, MsProgress* progress,
                         PathExtentTable* extents, PathPlaneBuild* plane) {
    plane->map = map;
    for (uint32_t i = 0; i < portalCount; ++i) {
        PathPortalBuild def;
        def.otherMap  = portals[i].otherMap;
        def.pairId    = portals[i].pairId;
        def.sideFlags = portals[i].sideFlags;
        def.flags     = portals[i].sideFlags;
        def.count[0] = def.count[1] = 0;
        def.first[0] = def.first[1] = 0;
        plane->portals.push_back(std::move(def));
    }
    plane->starts.assign(starts, starts + startCount);

    // The whole plane.
    Trapezoid* all = NewTrapezoid(plane);
    // All four ends are infinite and there are no side segments, so every finite point lies inside
    // and each segment finds a trapezoid to start from.
    all->xTopLeft = all->xBottomLeft = -INF;
    all->xTopRight = all->xBottomRight = INF;
    all->topX = all->topY = INF;
    all->bottomX = all->bottomY = -INF;
    plane->root  = all->sink;

    if (progress)
        progress->Push(0.8f);
    PathBsp*             bsp = PathBspCreate();
    // The budget grows with the input: 1000 segments allow 129536 tree nodes.
    plane->bspBudget         = 65536 + 64 * segmentCount;
    TArray<PathBspSplit> splits{16};
    Scratch              scratch;
    for (uint32_t i = 0; i < segmentCount && !plane->error; ++i) {
        PathSegment s = segments[i];
        if (!std::isfinite(s.x0) || !std::isfinite(s.y0) || !std::isfinite(s.x1) ||
            !std::isfinite(s.y1)) {
            Fail(plane, "segment not finite", s.x0, s.y0);
            break;
        }
        // A segment of no length has no direction to split along and adds no wall.
        if (s.x0 == s.x1 && s.y0 == s.y1)
            continue;
        if (!Above(s.x0, s.y0, s.x1, s.y1)) {
            std::swap(s.x0, s.x1);
            std::swap(s.y0, s.y1);
        }
        // Computed after the swap, so the offsets match the new order; whatever the caller put in
        // these fields is not used.
        s.dx = s.x1 - s.x0;
        s.dy = s.y1 - s.y0;
        // The result can be ignored, because a failure sets plane->error, which ends the loop and
        // is tested after the segment tree is freed.
        InsertSegment(plane, bsp, s, &splits, &scratch);
        if (progress)
            progress->Set(float(i + 1) / float(segmentCount));
    }
    PathBspDestroy(bsp);
    if (progress)
        progress->Pop();
    if (plane->error)
        return false;

    if (progress)
        progress->Push(0.1f);
    while (RemoveDegenerate(plane)) {
    }
    MarkInsideAndPrune(plane);
    if (progress)
        progress->Pop();
    if (progress)
        progress->Push(0.1f);
    // Plane 0 keeps its portal sides whole, and the other planes fit theirs to it. This comes
    // after the pruning so that only reachable trapezoids are cut, and before the lists are
    // gathered, which leave cut sides out.
    if (map != 0)
        TrimToPartners(plane, *extents);
    if (!plane->error)
        AttachPortals(plane, extents);
    if (progress)
        progress->Pop();
    return !plane->error;
}
