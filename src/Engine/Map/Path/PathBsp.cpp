/*
 * Cuts line segments against the ones accepted before them, using a binary tree in which a node's
 * line divides the plane in two. An insert walks the nodes whose side the new segment reaches,
 * gathering cut positions, stretches already covered by collinear segments, and the empty child
 * slots where the walk ends. It then drops cuts inside covered stretches and stores the clipped
 * segment in those slots. Ranges, slots, stack and splits are scratch held in the tree, so one
 * tree serves one insert at a time.
 */
#include "Engine/Map/Path/PathBsp.h"

#include <algorithm>
#include <cmath>
#include <new>

using IPath::BspNode;
using IPath::RangeEntry;

namespace {

// Merges [a, b] into the sorted, disjoint covered ranges.
void AddRange(PathBsp* tree, double a, double b) {
    // Holding the address of the link lets an entry go in at the head or in the middle alike. With
    // [0.1, 0.3] and [0.5, 0.7] stored, adding [0.2, 0.6] widens the first to [0.1, 0.6], then
    // absorbs the second to give [0.1, 0.7].
    RangeEntry** link = &tree->ranges;
    // The strict test stops at a range that merely touches a, so touching ranges merge too.
    while (*link && (*link)->b < a)
        link = &(*link)->next;
    RangeEntry* range = *link;
    if (range && range->a <= b) {
        range->a = std::min(a, range->a);
        range->b = std::max(b, range->b);
        while (range->next && range->next->a <= range->b) {
            RangeEntry* absorbed = range->next;
            range->b             = std::max(range->b, absorbed->b);
            range->next          = absorbed->next;
            BlockPoolFree(&tree->rangePool, absorbed);
        }
        return;
    }
    auto* entry = static_cast<RangeEntry*>(
        BlockPoolAlloc(&tree->rangePool, sizeof(RangeEntry), "IPath::RangeEntry"));
    *entry = {a, b, range};
    *link  = entry;
}

// Ranges are measured along one segment and mean nothing for the next, so PathBspInsert empties
// them before its walk.
void ClearRanges(PathBsp* tree) {
    while (RangeEntry* range = tree->ranges) {
        tree->ranges = range->next;
        BlockPoolFree(&tree->rangePool, range);
    }
}

BspNode* NewNode(PathBsp* tree, const PathSegment& s) {
    auto* node = static_cast<BspNode*>(
        BlockPoolAlloc(&tree->nodePool, sizeof(BspNode), "IPath::BspNode"));
    *node = {s.x0, s.y0, s.x1, s.y1, s.dx, s.dy, nullptr, nullptr};
    ++tree->nodeCount;
    return node;
}

}  // namespace

PathBsp* PathBspCreate() {
    auto* tree = new PathBsp;
    BlockPoolInit(&tree->rangePool);
    BlockPoolInit(&tree->nodePool);
    return tree;
}

void PathBspDestroy(PathBsp* tree) {
    if (!tree)
        return;
    // Every block returns with its pool's chunks.
    BlockPoolDestroy(&tree->nodePool);
    BlockPoolDestroy(&tree->rangePool);
    delete tree;
}

// Positions in out are measured along S, even when clipped ends up shorter. When S is wholly
// covered, out and the tree stay as they were and clipped is a plain copy of S.
void PathBspInsert(PathBsp* tree, const PathSegment& S, PathSegment* clipped,
                   TArray<PathBspSplit>* out) {
    *clipped = S;
    if (!tree->root) {
        tree->root = NewNode(tree, S);
        out->Add({0.0, 1});
        out->Add({1.0, 1});
        return;
    }
    ClearRanges(tree);
    tree->slots.SetCount(0);
    TArray<PathBspSplit>& splits = tree->splits;
    splits.SetCount(0);
    // Entries 0 and 1 must remain the start and the end during the walk, which clears their
    // needsVertex by index; sorting waits until afterwards.
    splits.Add({0.0, 1});
    splits.Add({1.0, 1});
    const double sx = S.x0, sy = S.y0, ex = S.x1, ey = S.y1, dx = S.dx, dy = S.dy;

    TArray<BspNode*>& stack = tree->stack;
    stack.SetCount(0);
    BspNode* node = tree->root;
    while (node) {
        const double nx = node->sx, ny = node->sy, mx = node->ex, my = node->ey;
        const double ndx = node->dx, ndy = node->dy;
        const double denom = dx * ndy - dy * ndx;
        bool         spans = false;
        if (denom == 0) {
            // Parallel lines matter only if the node's end lies on the new segment's line.
            if ((my - sy) * dx == dy * (mx - sx)) {
                if ((nx == sx && ny == sy) || (mx == sx && my == sy))
                    splits[0].needsVertex = 0;
                if ((nx == ex && ny == ey) || (mx == ex && my == ey))
                    splits[1].needsVertex = 0;
                double tn, tm;
                // Dividing by the larger component avoids a zero divisor, as dx and dy are never
                // both 0.
                if (std::fabs(dx) <= std::fabs(dy)) {
                    tn = (ny - sy) / dy;
                    tm = (my - sy) / dy;
                } else {
                    tn = (nx - sx) / dx;
                    tm = (mx - sx) / dx;
                }
                double tmin = std::min(tn, tm), tmax = std::max(tn, tm);
                if (tmin > 0 && tmin < 1)
                    splits.Add({tmin, 0});
                if (tmax > 0) {
                    if (tmax < 1)
                        splits.Add({tmax, 0});
                    if (tmin < 1)
                        AddRange(tree, tmin, tmax);
                }
            }
        } else {
            // u is the position of the crossing along the new segment, v along the node. For (10,
            // 0) to (0, 0) against (4, 5) to (4, -5), denom is 100, u is 0.6 and v is 0.5: a cut
            // at (4, 0) that needs a vertex.
            const double u = (ndx * (sy - ny) - ndy * (sx - nx)) / denom;
            const double v = (dx * (sy - ny) - dy * (sx - nx)) / denom;
            if (u == 0) {
                if (v == 0 || v == 1)
                    splits[0].needsVertex = 0;
            } else if (u == 1) {
                if (v == 0 || v == 1)
                    splits[1].needsVertex = 0;
            } else if (u > 0 && u < 1) {
                if (v == 0 || v == 1)
                    splits.Add({u, 0});
                else if (v > 0 && v < 1)
                    splits.Add({u, 1});
                // Set even when v lies outside 0 to 1: the segment crosses the node's line beyond
                // its ends, gets no cut, yet reaches both sides.
                spans = true;
            }
        }
        bool front = true, back = true;
        if (!spans) {
            // The signs tell on which side each end lies. An end exactly on the line gives 0 and
            // keeps both sides in the walk.
            const double a = (sx - nx) * ndy - (sy - ny) * ndx;
            const double b = (ex - nx) * ndy - (ey - ny) * ndx;
            if (a < 0 && b < 0)
                back = false;
            else if (a > 0 && b > 0)
                front = false;
        }
        BspNode* next = nullptr;
        if (front) {
            if (node->front)
                next = node->front;
            else
                tree->slots.Add(&node->front);
        }
        if (back) {
            if (!node->back)
                tree->slots.Add(&node->back);
            else if (next)
                stack.Add(node->back);
            else
                next = node->back;
        }
        if (!next && stack.Count()) {
            next = stack.Top();
            stack.SetCount(stack.Count() - 1);
        }
        node = next;
    }

    // Covered whole: nothing to add.
    const RangeEntry* first = tree->ranges;
    // The ranges are sorted and disjoint, so just the first one reaching 0 can cover the whole of
    // 0 to 1.
    while (first && first->b < 0)
        first = first->next;
    if (first && first->a <= 0 && first->b >= 1)
        return;

    std::sort(splits.begin(), splits.end(),
              [](const PathBspSplit& l, const PathBspSplit& r) { return l.t < r.t; });
    uint32_t firstOut = out->Count();
    for (const PathBspSplit& split : splits) {
        bool covered = false;
        // Both comparisons are strict, so a cut on a range's edge survives. With [-0.2, 0.4]
        // covered, the cut at 0 goes and the one at 0.4 becomes the first.
        for (const RangeEntry* range = tree->ranges; range; range = range->next)
            if (range->a < split.t && split.t < range->b) {
                covered = true;
                break;
            }
        if (covered)
            continue;
        // Cuts at the same position become one, which needs a vertex only if none of them found an
        // accepted end there.
        if (out->Count() > firstOut && out->Top().t == split.t)
            out->Top().needsVertex &= split.needsVertex;
        else
            out->Add(split);
    }
    // Ranges that leave a single point leave nothing to store.
    if (out->Count() - firstOut < 2) {
        out->SetCount(firstOut);
        return;
    }
    // For (0, 10) to (0, 0) with a first cut at 0.4, the stored part runs from (0, 6) to (0, 0).
    double t0 = (*out)[firstOut].t, t1 = out->Top().t;
    clipped->x0 = sx + t0 * dx;
    clipped->y0 = sy + t0 * dy;
    clipped->x1 = sx + t1 * dx;
    clipped->y1 = sy + t1 * dy;
    clipped->dx = clipped->x1 - clipped->x0;
    clipped->dy = clipped->y1 - clipped->y0;
    for (BspNode** slot : tree->slots)
        *slot = NewNode(tree, *clipped);
}
