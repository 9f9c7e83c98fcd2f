#include "Engine/Map/Path/PathTrapezoid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/Path.h"

using namespace IPath::IBuild;

namespace {

constexpr double TOLERANCE = 0.01;
// Edges that overlap by less than this are not a passage: a part narrower
// than the build's tolerance has no neighbour on that edge.
constexpr double LINK_OVERLAP = 0.005;
constexpr double INF          = std::numeric_limits<double>::infinity();

// Points are ordered by y and, at equal y, by x: a horizontal line behaves as
// a very shallow one, and no two vertices lie on one trapezoid edge.
bool Above(double ax, double ay, double bx, double by) {
    return ay > by || (ay == by && ax > bx);
}

bool TopIs(const Trapezoid* t, double x, double y) {
    return t->topX == x && t->topY == y;
}
bool BottomIs(const Trapezoid* t, double x, double y) {
    return t->bottomX == x && t->bottomY == y;
}

// The x of a side at the height of a vertex; an absent side is unbounded.
double SideX(const Subsegment* seg, double y, double vertexX, double unbounded) {
    if (!seg)
        return unbounded;
    if (std::fabs(seg->dy) <= TOLERANCE)
        return vertexX;
    if (y == seg->sy)
        return seg->sx;
    if (y == seg->ey)
        return seg->ex;
    if (!std::isfinite(y)) {
        double slope = seg->dx / seg->dy;
        return slope == 0 ? seg->sx : seg->sx + (y - seg->sy) * slope;
    }
    return seg->sx + (y - seg->sy) * seg->dx / seg->dy;
}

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

void FreeTrapezoid(PathPlaneBuild* plane, Trapezoid* t) {
    (t->prev ? t->prev->next : plane->head) = t->next;
    (t->next ? t->next->prev : plane->tail) = t->prev;
    --plane->trapezoidCount;
    BlockPoolFree(&plane->trapezoidPool, t);
}

bool Fail(PathPlaneBuild* plane, const char what[], double x, double y) {
    if (!plane->error)
        LogMsg(LOG_ERROR, "Failure: %s at (%f, %f) in path map %u", what, x, y, plane->map);
    plane->error = true;
    return false;
}

double Overlap(double l0, double r0, double l1, double r1) {
    return std::min(r0, r1) - std::max(l0, l1);
}

// Links `up` above `down` when they share the line and a passage along it.
void TryLink(PathPlaneBuild* plane, Trapezoid* up, Trapezoid* down) {
    if (!BottomIs(up, down->topX, down->topY))
        return;
    if (!(Overlap(up->xBottomLeft, up->xBottomRight, down->xTopLeft, down->xTopRight) >
          LINK_OVERLAP))
        return;
    Trapezoid** below = up->below;
    Trapezoid** above = down->above;
    if (below[0] == down || below[1] == down)
        return;
    if (below[1] || above[1]) {
        Fail(plane, "inconsistent trapezoid links", down->topX, down->topY);
        return;
    }
    below[below[0] ? 1 : 0] = down;
    above[above[0] ? 1 : 0] = up;
}

// Slot 0 holds the left neighbour.
void SortSlots(Trapezoid* t) {
    if (t->above[1] && (t->above[1]->xBottomLeft < t->above[0]->xBottomLeft ||
                        (t->above[1]->xBottomLeft == t->above[0]->xBottomLeft &&
                         t->above[1]->xBottomRight < t->above[0]->xBottomRight)))
        std::swap(t->above[0], t->above[1]);
    if (t->below[1] && (t->below[1]->xTopLeft < t->below[0]->xTopLeft ||
                        (t->below[1]->xTopLeft == t->below[0]->xTopLeft &&
                         t->below[1]->xTopRight < t->below[0]->xTopRight)))
        std::swap(t->below[0], t->below[1]);
}

// Drops `gone` from two slots (slot 0 first), or puts `with` in its place.
void ReplaceSlot(Trapezoid** slots, const Trapezoid* gone, Trapezoid* with) {
    for (int i = 0; i < 2; ++i)
        if (slots[i] == gone)
            slots[i] = with;
    if (slots[0] && slots[0] == slots[1])
        slots[1] = nullptr;
    if (!slots[0]) {
        slots[0] = slots[1];
        slots[1] = nullptr;
    }
}

// Splits t at a vertex strictly between its top and bottom; the upper part
// and the lower part come back in that order.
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
    SetBottom(p, vx, vy);
    SetTop(q, vx, vy);
    q->bottomX      = t->bottomX;
    q->bottomY      = t->bottomY;
    q->xBottomLeft  = t->xBottomLeft;
    q->xBottomRight = t->xBottomRight;
    for (int i = 0; i < 2; ++i) {
        p->above[i] = t->above[i];
        q->below[i] = t->below[i];
        if (t->above[i])
            ReplaceSlot(t->above[i]->below, t, p);
        if (t->below[i])
            ReplaceSlot(t->below[i]->above, t, q);
    }
    if (Overlap(p->xBottomLeft, p->xBottomRight, q->xTopLeft, q->xTopRight) > LINK_OVERLAP) {
        p->below[0] = q;
        q->above[0] = p;
    }
    QueryNodeContainer* node = t->sink;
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
        if (node->type == BUILD_Y)
            node = (node->y < py || (node->y == py && node->x <= px)) ? node->a : node->b;
        else
            node = ((py - node->y) * node->dx - (px - node->x) * node->dy <= 0) ? node->a : node->b;
    }
    return node ? node->trapezoid : nullptr;
}

// Which of two neighbours across a vertex's line the subsegment passes into:
// they part at the vertex.
Trapezoid* Choose(Trapezoid* const slots[2], const Subsegment* sub, double vx, double vy) {
    if (!slots[1])
        return slots[0];
    double x = sub->dy == 0 ? vx : sub->sx + (vy - sub->sy) * sub->dx / sub->dy;
    return x <= vx ? slots[0] : slots[1];
}

bool InChain(const Trapezoid* t) {
    return t && t->mark == 0xFFFFFFFF;
}

bool Thread(PathPlaneBuild* plane, const Subsegment* sub, std::vector<Trapezoid*>* chainOut) {
    const double sx = sub->sx, sy = sub->sy, ex = sub->ex, ey = sub->ey;
    Trapezoid*   t     = Locate(plane, sx + 0.1 * sub->dx, sy + 0.1 * sub->dy);
    uint32_t     guard = plane->trapezoidCount + 2;
    if (!t)
        return Fail(plane, "no trapezoid under a segment", sx, sy);
    while (Above(sx, sy, t->topX, t->topY)) {
        t = Choose(t->above, sub, t->topX, t->topY);
        if (!t || !--guard)
            return Fail(plane, "lost walking up a segment", sx, sy);
    }
    if (!TopIs(t, sx, sy)) {
        if (!Above(sx, sy, t->bottomX, t->bottomY))
            return Fail(plane, "segment start outside its trapezoid", sx, sy);
        Trapezoid* upper;
        VertexSplit(plane, t, sx, sy, &upper, &t);
    }
    std::vector<Trapezoid*>& chain = *chainOut;
    chain.clear();
    chain.push_back(t);
    for (;;) {
        if (BottomIs(t, ex, ey))
            break;
        if (Above(t->bottomX, t->bottomY, ex, ey)) {
            t = Choose(t->below, sub, t->bottomX, t->bottomY);
            if (!t || !--guard || !TopIs(t, chain.back()->bottomX, chain.back()->bottomY))
                return Fail(plane, "lost threading a segment", sx, sy);
            chain.push_back(t);
            continue;
        }
        if (!Above(t->topX, t->topY, ex, ey))
            return Fail(plane, "segment end outside its trapezoid", ex, ey);
        Trapezoid* lower;
        VertexSplit(plane, t, ex, ey, &chain.back(), &lower);
        break;
    }
    return true;
}

struct Scratch {
    std::vector<Trapezoid*>                chain;
    std::vector<Trapezoid*>                west, east;
    std::vector<std::array<Trapezoid*, 4>> around;  // above[2], below[2] of each crossed one
};

bool InsertSubsegment(PathPlaneBuild* plane, const Subsegment* sub, Scratch* scratch) {
    std::vector<Trapezoid*>& chain = scratch->chain;
    if (!Thread(plane, sub, &chain))
        return false;
    const size_t k = chain.size();
    scratch->around.resize(k);
    for (size_t i = 0; i < k; ++i) {
        Trapezoid* c       = chain[i];
        scratch->around[i] = {c->above[0], c->above[1], c->below[0], c->below[1]};
        c->mark            = 0xFFFFFFFF;
    }
    // Neighbours outside the chain forget the crossed trapezoids.
    for (size_t i = 0; i < k; ++i) {
        for (int s = 0; s < 2; ++s) {
            Trapezoid* a = scratch->around[i][s];
            Trapezoid* b = scratch->around[i][2 + s];
            if (a && !InChain(a))
                ReplaceSlot(a->below, chain[i], nullptr);
            if (b && !InChain(b))
                ReplaceSlot(b->above, chain[i], nullptr);
        }
    }
    // Parts west and east of the subsegment, from the bottom up; a part that
    // keeps both sides of the one below it grows into it.
    std::vector<Trapezoid*>& west = scratch->west;
    std::vector<Trapezoid*>& east = scratch->east;
    west.assign(k, nullptr);
    east.assign(k, nullptr);
    Trapezoid* w = nullptr;
    Trapezoid* e = nullptr;
    for (size_t n = k; n-- > 0;) {
        Trapezoid* c = chain[n];
        if (w && w->left == c->left) {
            SetTop(w, c->topX, c->topY);
        } else {
            w        = NewTrapezoid(plane);
            w->left  = c->left;
            w->right = sub;
            SetTop(w, c->topX, c->topY);
            SetBottom(w, c->bottomX, c->bottomY);
        }
        if (e && e->right == c->right) {
            SetTop(e, c->topX, c->topY);
        } else {
            e        = NewTrapezoid(plane);
            e->left  = sub;
            e->right = c->right;
            SetTop(e, c->topX, c->topY);
            SetBottom(e, c->bottomX, c->bottomY);
        }
        west[n] = w;
        east[n] = e;
    }
    for (size_t i = 0; i < k; ++i) {
        Trapezoid* parts[2] = {west[i], east[i]};
        for (int side = 0; side < 2; ++side) {
            Trapezoid* part  = parts[side];
            bool       top   = i == 0 || (side ? east[i - 1] : west[i - 1]) != part;
            bool       bottom = i + 1 == k || (side ? east[i + 1] : west[i + 1]) != part;
            if (top) {
                for (int s = 0; s < 2; ++s) {
                    Trapezoid* a = scratch->around[i][s];
                    if (a && !InChain(a))
                        TryLink(plane, a, part);
                }
                if (i > 0) {
                    TryLink(plane, west[i - 1], part);
                    TryLink(plane, east[i - 1], part);
                }
            }
            if (bottom)
                for (int s = 0; s < 2; ++s) {
                    Trapezoid* b = scratch->around[i][2 + s];
                    if (b && !InChain(b))
                        TryLink(plane, part, b);
                }
        }
    }
    for (size_t i = 0; i < k; ++i) {
        SortSlots(west[i]);
        SortSlots(east[i]);
        for (Trapezoid* n : scratch->around[i])
            if (n && !InChain(n))
                SortSlots(n);
    }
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

bool InsertSegment(PathPlaneBuild* plane, PathBsp* bsp, const PathSegment& segment,
                   TArray<PathBspSplit>* splits, Scratch* scratch) {
    PathSegment clipped;
    splits->SetCount(0);
    // Unclipped copies in every leaf grow the tree without bound on some
    // soups of crossing segments; a map's walls stay far below this.
    if (bsp->nodeCount > plane->bspBudget)
        return Fail(plane, "segment tree over its budget", segment.x0, segment.y0);
    PathBspInsert(bsp, segment, &clipped, splits);
    if (splits->Count() < 2)
        return true;
    double px = 0, py = 0;
    for (uint32_t i = 0; i < splits->Count(); ++i) {
        const PathBspSplit& split = (*splits)[i];
        double              x, y;
        if (split.t == 0) {
            x = segment.x0;
            y = segment.y0;
        } else if (split.t == 1) {
            x = segment.x1;
            y = segment.y1;
        } else {
            x = segment.x0 + split.t * segment.dx;
            y = segment.y0 + split.t * segment.dy;
        }
        if (split.needsVertex)
            PathVertexAdd(plane, x, y);
        if (i > 0 && (x != px || y != py)) {
            auto* sub = static_cast<Subsegment*>(BlockPoolAlloc(
                &plane->subsegmentPool, sizeof(Subsegment), "IPath::IBuild::Subsegment"));
            if (Above(px, py, x, y))
                *sub = {px, py, x, y, x - px, y - py, segment.map, segment.portal};
            else
                *sub = {x, y, px, py, px - x, py - y, segment.map, segment.portal};
            if (!InsertSubsegment(plane, sub, scratch))
                return false;
        }
        px = x;
        py = y;
    }
    return true;
}

bool IsDegenerate(const Trapezoid* t) {
    return t->topY == t->bottomY && !t->above[1] && !t->below[1] &&
           !(t->left && t->left->portal >= 0) && !(t->right && t->right->portal >= 0);
}

QueryNodeContainer* FollowToSolid(Trapezoid* t, bool down) {
    for (uint32_t guard = 0; t && IsDegenerate(t) && guard < 1u << 20; ++guard)
        t = down ? t->below[0] : t->above[0];
    return t && !IsDegenerate(t) ? t->sink : nullptr;
}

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
        for (int c = 0; c < 2; ++c) {
            QueryNodeContainer* child = *children[c];
            if (child && child->type == BUILD_SINK && IsDegenerate(child->trapezoid) &&
                child != plane->root) {
                // The zero-height strip holds only points on its line.
                if (node->type == BUILD_Y)
                    *children[c] = FollowToSolid(child->trapezoid, c == 0);
                else
                    *children[c] = nullptr;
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
    for (QueryNodeContainer* node : seen)
        node->flags &= uint8_t(~NODE_SEEN);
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
    for (QueryNodeContainer* node : seen) {
        if (node->type != BUILD_SINK) {
            if (node->a && (node->a->flags & NODE_REMOVABLE))
                node->a = nullptr;
            if (node->b && (node->b->flags & NODE_REMOVABLE))
                node->b = nullptr;
        }
        node->flags &= uint8_t(~(NODE_SEEN | NODE_WALKED));
    }
    bool rootGone = plane->root->flags & NODE_REMOVABLE;
    for (QueryNodeContainer* node : seen)
        if ((node->flags & NODE_REMOVABLE) && node->type != BUILD_SINK)
            BlockPoolFree(&plane->nodePool, node);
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
    if (!seg || seg->portal < 0 || (t->portalCut & (1u << side)))
        return -1;
    return seg->portal;
}

// A prop's portal side keeps only the stretch its partner on the ground has.
void TrimToPartners(PathPlaneBuild* plane, const PathExtentTable& extents) {
    for (Trapezoid* t = plane->head; t && !plane->error;) {
        Trapezoid* next = t->next;
        for (uint32_t side = 0; side < 2; ++side) {
            int32_t portal = SidePortal(t, side);
            if (portal < 0 || uint32_t(portal) >= plane->portals.size())
                continue;
            const PathPortalBuild& def = plane->portals[portal];
            auto entry = extents.find(uint32_t(def.otherMap) << 16 | def.pairId);
            if (entry == extents.end())
                continue;
            const PathExtent& x = entry->second;
            if (std::min(t->topY, x.topY) <= std::max(t->bottomY, x.bottomY)) {
                t->portalCut |= 1u << side;
                continue;
            }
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
    const uint32_t defined = uint32_t(plane->portals.size());
    for (Trapezoid* t = plane->head; t; t = t->next) {
        int32_t left = SidePortal(t, SIDE_LEFT), right = SidePortal(t, SIDE_RIGHT);
        if (left >= 0 && uint32_t(left) < defined) {
            t->portalLeft = uint16_t(left);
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

    for (size_t d = 0; d < plane->portals.size(); ++d) {
        PathPortalBuild* def = &plane->portals[d];
        if (plane->error) {
            def->side[0].clear();
            def->side[1].clear();
            continue;
        }
        if (!def->side[SIDE_LEFT].empty() && !def->side[SIDE_RIGHT].empty()) {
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
            copy.side[SIDE_RIGHT].swap(def->side[SIDE_RIGHT]);
            uint8_t oneSide = def->sideFlags & 3;
            if (oneSide == 1)
                copy.flags |= PATH_PORTAL_FLAG_CLOSED;
            else if (oneSide == 2)
                def->flags |= PATH_PORTAL_FLAG_CLOSED;
            uint16_t index = uint16_t(plane->portals.size());
            for (Trapezoid* t : copy.side[SIDE_RIGHT])
                t->portalLeft = index;
            plane->portals.push_back(std::move(copy));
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
                size_t run = 1;
                while (run < list.size() &&
                       std::fabs(list[run]->topY - list[run - 1]->bottomY) <= TOLERANCE)
                    ++run;
                list.resize(run);
            }
            def->first[side] = uint32_t(plane->portalTrapezoids.size());
            def->count[side] = uint32_t(list.size());
            plane->portalTrapezoids.insert(plane->portalTrapezoids.end(), list.begin(), list.end());
            if (def->otherMap != plane->map) {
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

PathPlaneBuild::~PathPlaneBuild() {
    BlockPoolDestroy(&trapezoidPool);
    BlockPoolDestroy(&nodePool);
    BlockPoolDestroy(&subsegmentPool);
}

double PathQuantise(double v) {
    return std::trunc(v / 0.01) * 0.01;
}

uint32_t PathVertexAdd(PathPlaneBuild* plane, double x, double y) {
    PathVertexKey key = {PathQuantise(x), PathQuantise(y)};
    auto [at, added]  = plane->vertexIndex.try_emplace(key, uint32_t(plane->vertices.size()));
    if (added)
        plane->vertices.push_back(key);
    return at->second;
}

int64_t PathVertexFind(const PathPlaneBuild& plane, double x, double y) {
    auto at = plane.vertexIndex.find({PathQuantise(x), PathQuantise(y)});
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
    all->xTopLeft = all->xBottomLeft = -INF;
    all->xTopRight = all->xBottomRight = INF;
    all->topX = all->topY = INF;
    all->bottomX = all->bottomY = -INF;
    plane->root  = all->sink;

    if (progress)
        progress->Push(0.8f);
    PathBsp*             bsp = PathBspCreate();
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
        if (s.x0 == s.x1 && s.y0 == s.y1)
            continue;
        if (!Above(s.x0, s.y0, s.x1, s.y1)) {
            std::swap(s.x0, s.x1);
            std::swap(s.y0, s.y1);
        }
        s.dx = s.x1 - s.x0;
        s.dy = s.y1 - s.y0;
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
    if (map != 0)
        TrimToPartners(plane, *extents);
    if (!plane->error)
        AttachPortals(plane, extents);
    if (progress)
        progress->Pop();
    return !plane->error;
}
