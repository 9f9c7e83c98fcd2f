// The segment tree of a path map build: each wall or portal line is cut where
// it meets the lines accepted before it, and the parts that lie on an
// accepted collinear line are left out, so the trapezoidation gets a soup of
// segments that only meet at their ends or at vertices.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Pool.h"

// One wall or portal line of a path map being built. The start is the upper
// end (of two ends at equal y, the one with the greater x).
struct PathSegment {
    double   x0, y0;
    double   x1, y1;
    double   dx, dy;  // end minus start, never both 0
    uint16_t map;
    int16_t  portal;  // in the map's portal list; -1 for a wall
};

struct PathBspSplit {
    double   t;            // 0 the segment's start, 1 its end
    uint32_t needsVertex;  // 0 where an accepted segment's end already is
};

namespace IPath {
struct BspNode {
    double   sx, sy, ex, ey, dx, dy;
    BspNode* front;  // the negative side of the line
    BspNode* back;
};
struct RangeEntry {
    double      a, b;
    RangeEntry* next;
};
}  // namespace IPath

struct PathBsp {
    TArray<IPath::BspNode**> slots{64};
    IPath::RangeEntry*       ranges = nullptr;
    BlockPool                rangePool;
    IPath::BspNode*          root = nullptr;
    BlockPool                nodePool;
    uint32_t                 nodeCount = 0;  // a segment is stored in every leaf it reaches
    TArray<IPath::BspNode*>  stack{64};
    TArray<PathBspSplit>     splits{16};
};

PathBsp* PathBspCreate();
void     PathBspDestroy(PathBsp* tree);
// Appends the segment's splits, sorted by t, to the caller's array (which
// the caller empties first); none when accepted segments cover it whole.
void PathBspInsert(PathBsp* tree, const PathSegment& segment, PathSegment* clipped,
                   TArray<PathBspSplit>* splits);
