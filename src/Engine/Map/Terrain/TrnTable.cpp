#include "Engine/Map/Terrain/TrnTable.h"

#include <algorithm>
#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"

namespace {

TrnTables s_tables;
bool      s_built = false;

constexpr uint32_t NO_NUMBER = 0xFFFFFFFF;
constexpr uint32_t SIDE      = CHUNK_SIZE;

// Quadrants of a box, as child offsets: x in bit 0, y in bit 1.
constexpr uint32_t QUAD_TOP_LEFT     = 0;
constexpr uint32_t QUAD_TOP_RIGHT    = 1;
constexpr uint32_t QUAD_BOTTOM_LEFT  = 2;
constexpr uint32_t QUAD_BOTTOM_RIGHT = 3;

struct Tri {
    TrnCoord a, b, c;
};

TrnCoord Mid(TrnCoord p, TrnCoord q) {
    return {(p.x + q.x) / 2, (p.y + q.y) / 2};
}

uint32_t GridIndex(TrnCoord p) {
    return p.y * CHUNK_VERTS + p.x;
}

uint32_t FirstBoxOfLevel(uint32_t level) {
    return ((1u << (2 * level)) - 1) / 3;
}

uint32_t BoxLevel(uint32_t box) {
    uint32_t level = 0;
    while (level + 1 < TRN_BOX_LEVELS && box >= FirstBoxOfLevel(level + 1))
        ++level;
    return level;
}

// The box of a level whose corner is (x, y).
uint32_t BoxAt(uint32_t level, uint32_t x, uint32_t y) {
    uint32_t box = 0;
    for (uint32_t l = 1; l <= level; ++l) {
        uint32_t half = SIDE >> l;
        box           = 4 * box + 1 + ((x & half) ? 1 : 0) + ((y & half) ? 2 : 0);
    }
    return box;
}

// The halves of node k follow the depth's parity, so that the tree's
// triangles alternate between the two diagonals from level to level.
void BuildTree(Tri* tris) {
    tris[0] = {{0, 0}, {SIDE, 0}, {0, SIDE}};
    tris[1] = {{SIDE, SIDE}, {0, SIDE}, {SIDE, 0}};
    for (uint32_t k = 0; k < TRN_TRI_PARENTS; ++k) {
        const Tri& t = tris[k];
        TrnCoord   m = Mid(t.b, t.c);
        Tri        first{m, t.c, t.a}, second{m, t.a, t.b};
        if (TrnTriDepth(k) & 1)
            std::swap(first, second);
        tris[2 * k + 2] = first;
        tris[2 * k + 3] = second;
    }
}

// Corners first, then each apex in node order as the tree first reaches it.
void BuildVertices(TrnTables* t, const Tri* tris) {
    std::fill(std::begin(t->vertOrder), std::end(t->vertOrder), NO_NUMBER);
    uint32_t count = 0;
    auto     number = [&](TrnCoord p) {
        if (t->vertOrder[GridIndex(p)] != NO_NUMBER)
            return;
        t->vertPos[count]          = p;
        t->vertOrder[GridIndex(p)] = count++;
    };
    number({0, SIDE});
    number({0, 0});
    number({SIDE, 0});
    number({SIDE, SIDE});
    for (uint32_t k = 2; k < TRN_TRI_NODES; ++k)
        number(tris[k].a);
    ASSERTMSG(count == TRN_VERTS, "vertexCount == 1089");
    for (uint32_t k = 0; k < TRN_TRI_NODES; ++k) {
        t->triVerts[k][0] = t->vertOrder[GridIndex(tris[k].a)];
        t->triVerts[k][1] = t->vertOrder[GridIndex(tris[k].b)];
        t->triVerts[k][2] = t->vertOrder[GridIndex(tris[k].c)];
    }
}

bool OnBorder(TrnCoord p, TrnCoord q) {
    return (p.x == q.x && (p.x == 0 || p.x == SIDE)) || (p.y == q.y && (p.y == 0 || p.y == SIDE));
}

// A base on the border is matched with the same base one chunk across.
void MoveAcrossBorder(TrnCoord* p, TrnCoord* q) {
    if (p->x == q->x && (p->x == 0 || p->x == SIDE))
        p->x = q->x = SIDE - p->x;
    else if (p->y == q->y && (p->y == 0 || p->y == SIDE))
        p->y = q->y = SIDE - p->y;
}

// Within one depth every base has its own midpoint, so the doubled midpoint
// (b + c) names the base.
uint32_t BaseKey(TrnCoord b, TrnCoord c) {
    return (b.y + c.y) * (2 * SIDE + 1) + (b.x + c.x);
}

void BuildTriangleTables(TrnTables* t, const Tri* tris) {
    // Two nodes share a base inside the square, one on its border.
    constexpr uint32_t KEYS = (2 * SIDE + 1) * (2 * SIDE + 1);
    auto* byBase = static_cast<uint32_t*>(MemAlloc(2 * KEYS * sizeof(uint32_t), 0, __FILE__, __LINE__));
    for (uint32_t depth = 0; depth < TRN_TRI_DEPTHS; ++depth) {
        uint32_t first = (2u << depth) - 2, end = (4u << depth) - 2;
        std::fill(byBase, byBase + 2 * KEYS, NO_NUMBER);
        for (uint32_t k = first; k < end; ++k) {
            uint32_t* slot = &byBase[2 * BaseKey(tris[k].b, tris[k].c)];
            slot[slot[0] != NO_NUMBER] = k;
        }
        for (uint32_t k = first; k < end; ++k) {
            TrnCoord b = tris[k].b, c = tris[k].c;
            MoveAcrossBorder(&b, &c);
            const uint32_t* slot    = &byBase[2 * BaseKey(b, c)];
            uint32_t        partner = slot[0] == k ? slot[1] : slot[0];
            ASSERTMSG(partner != NO_NUMBER && partner != k, "base neighbour");
            t->triBaseNeighbor[k] = partner;
        }
    }
    MemFree(byBase);

    for (uint32_t k = 0; k < TRN_TRI_NODES; ++k) {
        const Tri& n     = tris[k];
        uint32_t   depth = TrnTriDepth(k);
        uint32_t   size  = SIDE >> (depth / 2);
        t->triSize[k]     = size;
        t->triBoundary[k] = OnBorder(n.a, n.b) || OnBorder(n.b, n.c) || OnBorder(n.c, n.a);

        uint32_t x0 = std::min({n.a.x, n.b.x, n.c.x}), y0 = std::min({n.a.y, n.b.y, n.c.y});
        uint32_t x1 = std::max({n.a.x, n.b.x, n.c.x}), y1 = std::max({n.a.y, n.b.y, n.c.y});
        // The node's own square: its legs at even depths, twice its height at odd ones.
        TrnCoord sq{x0 / size * size, y0 / size * size};
        if (!(depth & 1)) {
            bool right = n.a.x != sq.x, bottom = n.a.y != sq.y;
            t->triOrientation[k] = right ? (bottom ? TRN_TRI_APEX_BOTTOM_RIGHT : TRN_TRI_APEX_TOP_RIGHT)
                                         : (bottom ? TRN_TRI_APEX_BOTTOM_LEFT : TRN_TRI_APEX_TOP_LEFT);
        } else if (n.b.x == n.c.x) {
            t->triOrientation[k] = n.b.x == sq.x ? TRN_TRI_BASE_LEFT : TRN_TRI_BASE_RIGHT;
        } else {
            t->triOrientation[k] = n.b.y == sq.y ? TRN_TRI_BASE_TOP : TRN_TRI_BASE_BOTTOM;
        }

        uint32_t box = 1;
        while (x1 > x0 / box * box + box || y1 > y0 / box * box + box)
            box *= 2;
        t->triBoxCorner[k] = {x0 / box * box, y0 / box * box};
    }
}

void BuildBoxTables(TrnTables* t, const Tri* tris) {
    static const int STEP[TRN_EDGES][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    t->boxSize[0]      = SIDE;
    t->boxCorner[0]    = {0, 0};
    t->boxBitOffset[0] = 0;
    for (uint32_t box = 1; box < TRN_BOXES; ++box) {
        uint32_t parent = (box - 1) / 4, quad = (box - 1) % 4;
        uint32_t size   = t->boxSize[parent] / 2;
        t->boxSize[box]      = size;
        t->boxCorner[box]    = {t->boxCorner[parent].x + (quad & 1) * size,
                                t->boxCorner[parent].y + (quad >> 1) * size};
        t->boxBitOffset[box] = t->boxBitOffset[parent] + quad * 4 * size * size;
    }
    for (uint32_t box = 0; box < TRN_BOXES; ++box) {
        uint32_t level = BoxLevel(box), size = t->boxSize[box];
        TrnCoord c     = t->boxCorner[box];
        for (uint32_t e = 0; e < TRN_EDGES; ++e) {
            int x = int(c.x) + STEP[e][0] * int(size), y = int(c.y) + STEP[e][1] * int(size);
            t->boxCrossing[e][box] = x < 0 || y < 0 || x >= int(SIDE) || y >= int(SIDE);
            t->boxAdjacent[e][box] = BoxAt(level, uint32_t(x) & (SIDE - 1), uint32_t(y) & (SIDE - 1));
        }
        t->boxEdgeMask[box] = (c.x == 0 ? TRN_EDGE_MASK_LEFT : 0) | (c.x + size == SIDE ? TRN_EDGE_MASK_RIGHT : 0) |
                              (c.y == 0 ? TRN_EDGE_MASK_TOP : 0) | (c.y + size == SIDE ? TRN_EDGE_MASK_BOTTOM : 0);
        t->boxCover[box][0] = t->boxCover[box][1] = NO_NUMBER;
    }

    // At even depths each node is half of a box's square, cut along its diagonal.
    for (uint32_t k = 0; k < TRN_TRI_NODES; ++k) {
        uint32_t depth = TrnTriDepth(k);
        if (depth & 1)
            continue;
        const Tri& n   = tris[k];
        uint32_t   x0  = std::min({n.a.x, n.b.x, n.c.x}), y0 = std::min({n.a.y, n.b.y, n.c.y});
        uint32_t   box = BoxAt(depth / 2, x0, y0);
        uint32_t   slot = n.a.x == x0 ? 0 : 1;
        ASSERTMSG(t->boxCover[box][slot] == NO_NUMBER, "one covering node per side");
        t->boxCover[box][slot] = k;
    }
}

// Each box's children are visited as a curve from one corner of the box to
// an adjacent one, each child's curve in turn linking to the next child's,
// so the leaves form one path through the chunk with no jumps.
struct CurveEnds {
    uint32_t start, end;  // quadrants
};

void VisitOrder(CurveEnds ends, uint32_t order[4], CurveEnds childEnds[4]) {
    uint32_t along = ends.start ^ ends.end;  // the bit in which the two corners differ
    uint32_t other = 3 ^ along;
    uint32_t turn1 = ends.start ^ other, turn2 = ends.end ^ other;
    order[0] = ends.start;
    order[1] = turn1;
    order[2] = turn2;
    order[3] = ends.end;
    childEnds[0] = {ends.start, turn1};
    childEnds[1] = ends;
    childEnds[2] = ends;
    childEnds[3] = {turn2, ends.end};
}

void BuildLeafOrder(TrnTables* t) {
    // The chunk itself is a closed loop: its quadrants clockwise from the
    // top-left, each crossed from the side it shares with the one before.
    static const uint32_t   ROOT_ORDER[4] = {QUAD_TOP_LEFT, QUAD_TOP_RIGHT, QUAD_BOTTOM_RIGHT, QUAD_BOTTOM_LEFT};
    static const CurveEnds  ROOT_CHILD_ENDS[4] = {{QUAD_BOTTOM_LEFT, QUAD_BOTTOM_RIGHT},
                                                  {QUAD_BOTTOM_LEFT, QUAD_BOTTOM_RIGHT},
                                                  {QUAD_TOP_RIGHT, QUAD_TOP_LEFT},
                                                  {QUAD_TOP_RIGHT, QUAD_TOP_LEFT}};
    CurveEnds ends[TRN_SPLIT_BOXES];
    t->boxNext[0] = 0;
    for (uint32_t box = 0; box < TRN_SPLIT_BOXES; ++box) {
        uint32_t  order[4];
        CurveEnds childEnds[4];
        if (box == 0) {
            std::copy(ROOT_ORDER, ROOT_ORDER + 4, order);
            std::copy(ROOT_CHILD_ENDS, ROOT_CHILD_ENDS + 4, childEnds);
        } else {
            VisitOrder(ends[box], order, childEnds);
        }
        t->boxFirstChild[box] = uint8_t(order[0]);
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t child = 4 * box + 1 + order[i];
            // The last child leads back to the first: the four form a ring.
            t->boxNext[child] = 4 * box + 1 + order[(i + 1) % 4];
            if (child < TRN_SPLIT_BOXES)
                ends[child] = childEnds[i];
        }
    }
}

void BuildEncoderTables(TrnTables* t) {
    for (uint32_t k = 0; k < CHUNK_VERTS; ++k)
        t->texCoord[k] = 1.0f / 2048 + (float(k) / 32) * (2047.0f / 2048 - 1.0f / 2048);
    t->alphaStep[0] = 0;
    for (uint32_t i = 1; i < TRN_ALPHA_STEPS; ++i)
        t->alphaStep[i] = 0x70000 / i;
    constexpr uint64_t LANES = 0x0001000100010001ull;
    t->blend[0][0] = 1 * LANES;
    t->blend[1][0] = 0x8000 * LANES;
    t->blend[2][0] = 0;
    for (uint32_t i = 1; i < TRN_BLEND_ENTRIES; ++i) {
        uint32_t a     = std::min(0xFFFFu, 0x30000u / i);
        t->blend[0][i] = a * LANES;
        t->blend[1][i] = (0x8000 / a) * LANES;
        t->blend[2][i] = i * LANES;
    }
}

}  // namespace

const TrnTables& g_trnTables = s_tables;

void TrnTableInit() {
    if (s_built)
        return;
    auto* tris = static_cast<Tri*>(MemAlloc(TRN_TRI_NODES * sizeof(Tri), 0, __FILE__, __LINE__));
    BuildTree(tris);
    BuildTriangleTables(&s_tables, tris);
    BuildVertices(&s_tables, tris);
    BuildBoxTables(&s_tables, tris);
    MemFree(tris);
    BuildLeafOrder(&s_tables);
    BuildEncoderTables(&s_tables);
    s_built = true;
}

bool TrnTableIsBuilt() {
    return s_built;
}
