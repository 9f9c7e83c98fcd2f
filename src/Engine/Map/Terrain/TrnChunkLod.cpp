#include "Engine/Map/Terrain/TrnChunkLod.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnUpdateGeo.h"

namespace {

// ---------------------------------------------------------------------------
// Split records come from blocks of 32 nodes kept for the life of the module.

constexpr uint32_t SPLIT_BLOCK_NODES = 32;
struct SplitBlock {
    SplitBlock*  next;
    TrnSplitNode nodes[SPLIT_BLOCK_NODES];
};
SplitBlock*   s_splitBlocks = nullptr;
TrnSplitNode* s_splitFree   = nullptr;

TrnSplitNode* SplitNodeAlloc() {
    if (!s_splitFree) {
        auto* block   = static_cast<SplitBlock*>(MemAlloc(sizeof(SplitBlock), 0, __FILE__, __LINE__));
        block->next   = s_splitBlocks;
        s_splitBlocks = block;
        for (uint32_t i = 0; i < SPLIT_BLOCK_NODES; ++i) {
            block->nodes[i].next = s_splitFree;
            s_splitFree          = &block->nodes[i];
        }
    }
    TrnSplitNode* node = s_splitFree;
    s_splitFree        = node->next;
    return node;
}

void SplitListPushFront(TrnSplitList* list, uint32_t box) {
    TrnSplitNode* node = SplitNodeAlloc();
    node->box          = box;
    node->next         = list->head;
    list->head         = node;
    ++list->count;
}

void SplitListFree(TrnSplitList* list) {
    while (TrnSplitNode* node = list->head) {
        list->head = node->next;
        node->next = s_splitFree;
        s_splitFree = node;
    }
    list->count = 0;
}

bool SplitListHas(const TrnSplitList* list, uint32_t box) {
    for (const TrnSplitNode* node = list->head; node; node = node->next)
        if (node->box == box)
            return true;
    return false;
}

// During a triangulation, the chunk's previous split lists.
TrnSplitList s_oldSplits[DIRECTIONS];

struct PendingSplit {
    uint32_t box, edge;
};
TArray<PendingSplit> s_pending(32);

struct EdgeItem {
    uint32_t node, box, edge;
};
TArray<EdgeItem> s_edgeQueue(64);
uint32_t         s_boxStack[TRN_BOXES];
uint16_t         s_indexScratch[CHUNK_QUAD_INDICES];

const TrnTables& T() {
    return g_trnTables;
}

uint32_t EdgeDirection(uint32_t edge) {
    switch (edge) {
        case EDGE_LEFT:
            return DIRECTION_LEFT;
        case EDGE_RIGHT:
            return DIRECTION_RIGHT;
        case EDGE_TOP:
            return DIRECTION_UP;
        case EDGE_BOTTOM:
            return DIRECTION_DOWN;
        default:
            ErrAssert("Unknown edge type.", __FILE__, __LINE__);
    }
}

// The edge of a neighbour that faces direction d of this chunk.
const uint32_t s_receivingEdge[DIRECTIONS] = {EDGE_RIGHT, EDGE_LEFT, EDGE_BOTTOM, EDGE_TOP};
const uint32_t s_oppositeEdge[DIRECTIONS]  = {EDGE_RIGHT, EDGE_LEFT, EDGE_BOTTOM, EDGE_TOP};

// Triangle bits of one leaf box's tree.
struct TriMap {
    uint8_t* bits;
    uint32_t base;
    bool     Test(uint32_t node) const { return TrnTriBitTest(bits, base + node); }
    void     Set(uint32_t node) { TrnTriBitSet(bits, base + node); }
    bool     IsSplit(uint32_t node) const { return Test(2 * node + 2) || Test(2 * node + 3); }
};

TriMap LeafTriMap(TrnChunkBox* map, uint32_t box) {
    return TriMap{map->m_triangles, T().boxBitOffset[box]};
}

// Splits node k, first splitting the nearest set ancestor when k is not set
// yet. Returns the number of k's children on the box border (the last of them
// in *boundaryChild) when asked, else 2.
uint32_t ChunkSplitTriangle(TriMap* map, uint32_t k, uint32_t* firstChild, uint32_t* boundaryChild,
                            bool* ancestorSplit) {
    if (k < TRN_TRI_PARENTS)
        ASSERTMSG(!map->IsSplit(k), "!triMap.IsTriSplit(triIndex)");
    if (!map->Test(k)) {
        uint32_t p     = k;
        bool     found = false;
        while (p > 1) {
            p = p / 2 - 1;
            if (map->Test(p)) {
                map->Set(2 * p + 2);
                map->Set(2 * p + 3);
                found = true;
                break;
            }
        }
        if (!found)
            ErrAssert("success", __FILE__, __LINE__);
        if (ancestorSplit)
            *ancestorSplit = true;
    }
    uint32_t c = 2 * k + 2;
    map->Set(c);
    map->Set(c + 1);
    if (firstChild)
        *firstChild = c;
    if (!boundaryChild)
        return 2;
    uint32_t count = 0;
    for (uint32_t i = c; i < c + 2; ++i) {
        if (T().triBoundary[i]) {
            ++count;
            *boundaryChild = i;
        }
    }
    return count;
}

void ChunkRecordEdgeSplit(TerrainChunk* chunk, uint32_t box, uint32_t node, TrnCoord gridSize,
                          TArray<TrnSplitMessage>* messages) {
    static const uint32_t edges[4][2] = {
        {EDGE_LEFT, EDGE_TOP},      // first child: even, odd node
        {EDGE_TOP, EDGE_RIGHT},     // second
        {EDGE_BOTTOM, EDGE_LEFT},   // third
        {EDGE_RIGHT, EDGE_BOTTOM},  // fourth
    };
    if (!box)
        NO_VALID_CASE(edge);
    uint32_t edge     = edges[(box - 1) % 4][node & 1];
    uint32_t d        = EdgeDirection(edge);
    uint32_t adjacent = T().boxAdjacent[d][box];
    if (T().boxCrossing[d][box]) {
        static const int32_t step[DIRECTIONS][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        int64_t nx = int64_t(chunk->x) + step[d][0], ny = int64_t(chunk->y) + step[d][1];
        if (nx < 0 || ny < 0 || nx >= gridSize.x || ny >= gridSize.y)
            return;
        SplitListPushFront(&chunk->splitLists[d], adjacent);
        if (TerrainChunk* other = chunk->neighbours[d]; other && ChunkIsBuilt(other))
            other->edgeBits |= uint8_t(1u << (d ^ 1));
        if (!(chunk->m_splitsToBeSent & (1u << d))) {
            messages->Add(TrnSplitMessage{chunk->x, chunk->y, d});
            chunk->m_splitsToBeSent |= uint8_t(1u << d);
        }
        return;
    }
    if (!TrnChunkBoxIsSplit(&chunk->boxA, adjacent))
        s_pending.Add(PendingSplit{adjacent, s_oppositeEdge[d]});
}

void ChunkForceSplit(TerrainChunk* chunk, uint32_t box, uint32_t edge, TrnCoord gridSize,
                     TArray<TrnSplitMessage>* messages) {
    TrnChunkBox* map  = &chunk->boxA;
    uint32_t     leaf = TrnChunkBoxFind(map, box);
    if (TrnChunkBoxIsSplit(map, leaf) || leaf == box)
        return;
    ASSERTMSG(leaf < box, "leafBoxIndex < boxIndex");
    uint32_t parent = (box - 1) / 4;

    // Where the parent box lies in the leaf's own quadtree.
    uint32_t pair;
    if (parent == leaf) {
        pair = 0;
    } else {
        uint32_t path[CHUNK_SIZE_LOG2];
        uint32_t depth = 0;
        for (uint32_t b = parent; b != leaf; b = (b - 1) / 4) {
            ASSERTMSG(depth < CHUNK_SIZE_LOG2, "pathPtr - s_path < CHUNK_SIZE_LOG2");
            path[depth++] = (b - 1) % 4;
        }
        uint32_t g = 0;
        while (depth)
            g = 4 * g + 1 + path[--depth];
        pair = g;
    }
    // First and fourth children are cut along the other diagonal.
    uint32_t position   = parent == leaf ? 1 : (parent - 1) % 4;
    bool     crossCut   = position == 0 || position == 3;
    bool     takeFirst  = crossCut ? (edge & (1 | 8)) != 0 : (edge & (1 | 4)) != 0;
    uint32_t f          = T().boxCover[pair][takeFirst ? 0 : 1];

    TriMap tri = LeafTriMap(map, leaf);
    if (f > 5) {
        uint32_t grand = (f / 2 - 1) / 2 - 1;
        if (!tri.IsSplit(grand))
            ChunkForceSplit(chunk, parent, edge, gridSize, messages);
    }
    if (!tri.IsSplit(f)) {
        ChunkSplitTriangle(&tri, f, nullptr, nullptr, nullptr);
        uint32_t base = T().triBaseNeighbor[f];
        if (!tri.IsSplit(base)) {
            bool ancestor = false;
            ChunkSplitTriangle(&tri, base, nullptr, nullptr, &ancestor);
            if (ancestor)
                ChunkRecordEdgeSplit(chunk, parent, f, gridSize, messages);
        }
    }
    bool     vertical = (edge & EDGE_VERTICAL) != 0;
    bool     second   = crossCut && parent != leaf ? vertical : !vertical;
    uint32_t child    = 2 * f + 2 + (second ? 1 : 0);
    if (child < TRN_TRI_PARENTS && !tri.IsSplit(child))
        ChunkSplitTriangle(&tri, child, nullptr, nullptr, nullptr);
}

void ClearTreeBits(uint8_t* bits, uint32_t first, uint32_t count) {
    uint32_t bit = first, end = first + count;
    for (; bit < end && (bit & 7); ++bit)
        bits[bit >> 3] = uint8_t(bits[bit >> 3] & ~(1u << (bit & 7)));
    if (bit + 8 <= end) {
        uint32_t bytes = (end - bit) / 8;
        std::memset(bits + bit / 8, 0, bytes);
        bit += 8 * bytes;
    }
    for (; bit < end; ++bit)
        bits[bit >> 3] = uint8_t(bits[bit >> 3] & ~(1u << (bit & 7)));
}

void ChunkTriangulateBox(TerrainChunk* chunk, uint32_t box, TrnCoord gridSize, TArray<TrnSplitMessage>* messages) {
    uint32_t n     = T().boxSize[box];
    uint32_t nodes = 4 * n * n - 2;
    TriMap   tri   = LeafTriMap(&chunk->boxA, box);
    if (tri.base % 8)
        ASSERTMSG(tri.base % 8 == 4 && nodes == 2, "m_bitOffset % 8 == 4");
    ClearTreeBits(tri.bits, tri.base, nodes);
    tri.Set(0);
    tri.Set(1);
    if (n == 1)
        return;

    s_edgeQueue.SetCount(0);
    s_edgeQueue.Add(EdgeItem{0, box, EDGE_LEFT});
    s_edgeQueue.Add(EdgeItem{0, box, EDGE_TOP});
    s_edgeQueue.Add(EdgeItem{1, box, EDGE_RIGHT});
    s_edgeQueue.Add(EdgeItem{1, box, EDGE_BOTTOM});
    for (uint32_t i = 0; i < s_edgeQueue.Count(); ++i) {
        EdgeItem     item = s_edgeQueue[i];
        uint32_t     d    = EdgeDirection(item.edge);
        uint32_t     across = T().boxAdjacent[d][item.box];
        TrnChunkBox* other  = &chunk->boxA;
        if (T().boxCrossing[d][item.box]) {
            TerrainChunk* next = chunk->neighbours[d];
            if (!next)
                continue;
            other = &next->boxA;
        }
        if (!TrnChunkBoxIsSplit(other, across))
            continue;

        uint32_t t = item.node, first = 2 * t + 2;
        if (!tri.IsSplit(t)) {
            ChunkSplitTriangle(&tri, t, nullptr, nullptr, nullptr);
            uint32_t base = T().triBaseNeighbor[t];
            if (!tri.IsSplit(base)) {
                bool ancestor = false;
                ChunkSplitTriangle(&tri, base, nullptr, nullptr, &ancestor);
                if (ancestor)
                    ChunkRecordEdgeSplit(chunk, item.box, t, gridSize, messages);
            }
        }
        uint32_t onBorder = 0, lastOnBorder = first;
        for (uint32_t c = first; c < first + 2; ++c) {
            if (T().triBoundary[c]) {
                ++onBorder;
                lastOnBorder = c;
            }
        }
        uint32_t child = lastOnBorder;
        if (onBorder == 2)
            child = (item.edge & EDGE_VERTICAL) ? first : first + 1;
        uint32_t g = 2 * child + 2;
        if (!tri.IsSplit(child))
            ChunkSplitTriangle(&tri, child, nullptr, nullptr, nullptr);

        if (T().boxSize[item.box] <= 2)
            continue;
        uint32_t c = item.box;
        switch (item.edge) {
            case EDGE_LEFT:
                s_edgeQueue.Add(EdgeItem{g, 4 * c + 3, EDGE_LEFT});
                s_edgeQueue.Add(EdgeItem{g + 1, 4 * c + 1, EDGE_LEFT});
                break;
            case EDGE_RIGHT:
                s_edgeQueue.Add(EdgeItem{g, 4 * c + 2, EDGE_RIGHT});
                s_edgeQueue.Add(EdgeItem{g + 1, 4 * c + 4, EDGE_RIGHT});
                break;
            case EDGE_TOP:
                s_edgeQueue.Add(EdgeItem{g, 4 * c + 1, EDGE_TOP});
                s_edgeQueue.Add(EdgeItem{g + 1, 4 * c + 2, EDGE_TOP});
                break;
            case EDGE_BOTTOM:
                s_edgeQueue.Add(EdgeItem{g, 4 * c + 4, EDGE_BOTTOM});
                s_edgeQueue.Add(EdgeItem{g + 1, 4 * c + 3, EDGE_BOTTOM});
                break;
            default:
                ErrAssert("Unknown edge type.", __FILE__, __LINE__);
        }
    }
}

void ForcePending(TerrainChunk* chunk, TrnCoord gridSize, TArray<TrnSplitMessage>* messages) {
    for (uint32_t i = 0; i < s_pending.Count(); ++i) {
        PendingSplit p = s_pending[i];
        ChunkForceSplit(chunk, p.box, p.edge, gridSize, messages);
    }
    s_pending.SetCount(0);
}

void QueueTriangulation(TerrainChunk* chunk, TArray<TrnCoord>* list) {
    if (chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
        return;
    chunk->FlagSet(CHUNK_FLAG_AWAITING_TRIANGULATION);
    list->Add(TrnCoord{chunk->x, chunk->y});
}

void QueueModel(CTerrainUpdate* update, TerrainChunk* chunk) {
    if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING)) {
        chunk->FlagSet(CHUNK_FLAG_AWAITING_MODELING);
        update->modelList.Add(TrnCoord{chunk->x, chunk->y});
    }
    TerrainQueueInstall(update, chunk);
}

void ChunkEmitBoxTriangles(uint32_t box, uint16_t** cursor, const TrnChunkBox* map) {
    uint32_t n = T().boxSize[box], shift = CHUNK_SIZE_LOG2 - uint32_t(std::countr_zero(n));
    TrnCoord corner = T().boxCorner[box];
    uint32_t parents = 2 * n * n - 2;  // nodes above the box's last level
    TriMap   tri{map->m_triangles, T().boxBitOffset[box]};
    uint32_t stack[2 * TRN_TRI_DEPTHS + 2];
    uint32_t depth = 0;
    stack[depth++] = 1;
    stack[depth++] = 0;
    while (depth) {
        uint32_t k = stack[--depth];
        if (k < parents && tri.IsSplit(k)) {
            stack[depth++] = 2 * k + 3;
            stack[depth++] = 2 * k + 2;
            continue;
        }
        for (uint32_t v = 0; v < 3; ++v) {
            TrnCoord p  = T().vertPos[T().triVerts[k][v]];
            uint32_t sx = corner.x + (p.x >> shift), sy = corner.y + (p.y >> shift);
            *(*cursor)++ = uint16_t(T().vertOrder[sy * CHUNK_VERTS + sx]);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------

float LodMetric(const Vec3& focus, const Vec3& corner) {
    float dx = corner.x - focus.x, dy = corner.y - focus.y, dz = corner.z - focus.z;
    float d2 = dx * dx + dy * dy + dz * dz;
    float d  = d2;
    if (d > 0)
        MathFastSqrt(&d);
    else
        d = 0;
    float r = s_lodDistanceScale * 5000.0f;
    MathFastRecip(&r);
    return (d2 * d2 * 1e-13f + d) * r;
}

void ChunkMeasureBoxes(TerrainChunk* chunk, const Vec3& focus, uint32_t* edgeBits, bool* changed) {
    const TrnTables& t  = T();
    float            ox = chunk->origin.x, oy = chunk->origin.y;
    const float*     h  = chunk->cornerHeights;
    float m00 = LodMetric(focus, Vec3{ox, oy, h[0]});
    float m10 = LodMetric(focus, Vec3{ox + TERRAIN_CHUNK_SIZE, oy, h[1]});
    float m11 = LodMetric(focus, Vec3{ox + TERRAIN_CHUNK_SIZE, oy - TERRAIN_CHUNK_SIZE, h[3]});
    float m01 = LodMetric(focus, Vec3{ox, oy - TERRAIN_CHUNK_SIZE, h[2]});

    TrnChunkBox* a = &chunk->boxA;
    TrnChunkBox* b = &chunk->boxB;
    a->boxCount    = 1;
    a->signature   = 0;
    std::memset(a->m_boxMap, 0, TRN_BOX_MAP_BYTES);
    a->m_boxMap[0] = 0xFF;
    *edgeBits      = 0;

    const uint8_t* err   = chunk->m_errorField;
    uint32_t       depth = 0;
    s_boxStack[depth++]  = 0;
    while (depth) {
        uint32_t o    = s_boxStack[--depth];
        uint32_t size = t.boxSize[o];
        ASSERTMSG(size >= 2, "boxSize >= 2");
        float u = float(t.boxCorner[o].x) / 32, v = float(t.boxCorner[o].y) / 32;
        float top = m00 + u * (m10 - m00), bottom = m01 + u * (m11 - m01);
        float value = (top + v * (bottom - top)) * (2.0f / 3.0f);
        // A far corner gives values past 32 bits; NaN counts as far.
        if (!(value >= 0))
            value = value < 0 ? 0 : 4294967040.0f;
        uint64_t dist = MathFloorUnsigned(std::min(value, 4294967040.0f));
        uint64_t f    = uint64_t(1) << (63 - std::countl_zero(2 * dist + 1));
        if (f > size)
            f = size;
        if (f < size) {
            uint32_t c = o;
            while (t.boxSize[c] > f)
                c = 4 * c + 1;
            // Coarsen while the finer boxes add little to their parent's error.
            if (c == 0 || (c - 1) % 4 == 0) {
                while (f < size) {
                    uint32_t p    = (c - 1) / 4;
                    bool     tiny = t.boxSize[c] == 1;
                    bool     ok   = true;
                    for (uint32_t s = c; s < c + 4 && ok; ++s) {
                        uint32_t e = tiny ? 0 : err[s];
                        ok         = uint32_t(err[p] - e) <= 6;
                    }
                    if (!ok)
                        break;
                    f *= 2;
                    c = p;
                }
            }
        }
        bool split = f < size || err[o] > 40;
        if (split) {
            if (TrnChunkBoxIsSplit(a, o))
                continue;
            TrnChunkBoxSplit(a, o);
            if (!TrnChunkBoxIsSplit(b, o))
                *edgeBits |= t.boxEdgeMask[o];
            if (size > 2) {
                s_boxStack[depth++] = 4 * o + 4;
                s_boxStack[depth++] = 4 * o + 3;
                s_boxStack[depth++] = 4 * o + 2;
                s_boxStack[depth++] = 4 * o + 1;
            }
        } else if (TrnChunkBoxIsSplit(b, o)) {
            *edgeBits |= t.boxEdgeMask[o];
        }
    }
    *changed = a->boxCount != b->boxCount || a->signature != b->signature;
}

void ChunkEvaluateLod(TerrainChunk* chunk, const Vec3& focus, CTerrainUpdate* update) {
    TrnChunkBox* a = &chunk->boxA;
    TrnChunkBox* b = &chunk->boxB;
    TrnChunkBoxCopy(b, a);
    uint32_t edgeBits = 0;
    bool     changed  = false;
    if (chunk->FlagTest(CHUNK_FLAG_NEAREST)) {
        TrnChunkBoxSetFull(a);
        changed  = a->boxCount != b->boxCount;
        edgeBits = changed ? 15 : 0;
    } else {
        ChunkMeasureBoxes(chunk, focus, &edgeBits, &changed);
    }
    ASSERTMSG(!chunk->m_splitsToBeSent, "!m_splitsToBeSent");
    if (chunk->FlagTest(CHUNK_FLAG_NEW_GEOMETRY)) {
        chunk->FlagClear(CHUNK_FLAG_NEW_GEOMETRY);
        changed = true;
    }
    if (chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED))
        edgeBits = 15;
    if (changed) {
        chunk->boxCurrent = b;
        QueueTriangulation(chunk, &update->triangulationList);
    } else {
        TrnChunkBoxMoveLeaves(a, b);
    }
    for (uint32_t d = 0; d < DIRECTIONS; ++d) {
        TerrainChunk* other = chunk->neighbours[d];
        if ((edgeBits >> d & 1) && other && ChunkIsBuilt(other))
            QueueTriangulation(other, &update->triangulationList);
    }
}

void ChunkTriangulate(TerrainChunk* chunk, TrnCoord gridSize, TArray<TrnCoord>* triangulationList,
                      TArray<TrnSplitMessage>* messages) {
    ASSERTMSG(chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION), "FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)");
    TrnChunkBox* a = &chunk->boxA;
    TrnChunkBoxBuildLeaves(a);
    for (uint32_t d = 0; d < DIRECTIONS; ++d) {
        ASSERTMSG(!s_oldSplits[d].count, "!m_count");
        s_oldSplits[d]       = chunk->splitLists[d];
        chunk->splitLists[d] = TrnSplitList();
        if (TerrainChunk* other = chunk->neighbours[d])
            other->edgeBits &= uint8_t(~(1u << (d ^ 1)));
    }
    if (!chunk->FlagTest(CHUNK_FLAG_NEAREST)) {
        s_pending.SetCount(0);
        for (uint32_t i = 0; i < a->leaves.count; ++i)
            ChunkTriangulateBox(chunk, TrnChainGet(&a->leaves, i), gridSize, messages);
        ForcePending(chunk, gridSize, messages);
    }
    for (uint32_t d = 0; d < DIRECTIONS; ++d) {
        TerrainChunk*       other = chunk->neighbours[d];
        const TrnSplitList& now   = chunk->splitLists[d];
        const TrnSplitList& old   = s_oldSplits[d];
        if (other && ChunkIsBuilt(other) && !other->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)) {
            bool again = now.count < old.count;
            if (!again && old.count) {
                again = !now.count;
                for (const TrnSplitNode* node = old.head; node && !again; node = node->next)
                    again = !SplitListHas(&now, node->box);
            }
            if (again)
                QueueTriangulation(other, triangulationList);
        }
        SplitListFree(&s_oldSplits[d]);
    }
    chunk->FlagClear(CHUNK_FLAG_AWAITING_TRIANGULATION | CHUNK_FLAG_UNTRIANGULATED);
    chunk->boxCurrent = a;
    TrnChunkBoxReleaseChain(&chunk->boxB);
}

void ChunkApplySplits(TerrainChunk* sender, TerrainChunk* receiver, uint32_t direction, TrnCoord gridSize,
                      TArray<TrnSplitMessage>* messages) {
    ASSERTMSG(direction < DIRECTIONS, "direction < DIRECTIONS");
    sender->m_splitsToBeSent &= uint8_t(~(1u << direction));
    s_pending.SetCount(0);
    for (const TrnSplitNode* node = sender->splitLists[direction].head; node; node = node->next)
        ChunkForceSplit(receiver, node->box, s_receivingEdge[direction], gridSize, messages);
    ForcePending(receiver, gridSize, messages);
}

void ChunkRequestSplits(TerrainChunk* chunk, TArray<TrnSplitMessage>* messages) {
    for (uint32_t i = 0; i < DIRECTIONS; ++i) {
        TerrainChunk* other = chunk->neighbours[i];
        uint8_t       bit   = uint8_t(1u << (i ^ 1));
        if (!(chunk->edgeBits >> i & 1) || !other || !ChunkIsBuilt(other) || (other->m_splitsToBeSent & bit))
            continue;
        other->m_splitsToBeSent |= bit;
        messages->Add(TrnSplitMessage{other->x, other->y, i ^ 1});
    }
}

void ChunkBuildIndices(TerrainChunk* chunk) {
    ASSERTMSG(chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING), "FlagTest(CHUNK_FLAG_AWAITING_MODELING)");
    // An index set that no install took yet is superseded.
    MemFree(chunk->indexArray);
    chunk->indexArray = nullptr;
    chunk->FlagClear(CHUNK_FLAG_AWAITING_MODELING);
    if (chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL)) {
        chunk->indexCount  = 4096;
        chunk->vertexRange = 0;
        return;
    }
    const TrnChunkBox* a      = &chunk->boxA;
    uint16_t*          cursor = s_indexScratch;
    for (uint32_t i = 0; i < a->leaves.count; ++i)
        ChunkEmitBoxTriangles(TrnChainGet(&a->leaves, i), &cursor, a);
    uint32_t count = uint32_t(cursor - s_indexScratch);
    ASSERTMSG(count <= CHUNK_QUAD_INDICES, "indexCount <= 6144");
    uint16_t top = 0;
    for (uint32_t i = 0; i < count; ++i)
        top = std::max(top, s_indexScratch[i]);
    chunk->indexArray = static_cast<uint16_t*>(MemAlloc(std::max(count, 1u) * sizeof(uint16_t), 0, __FILE__, __LINE__));
    std::memcpy(chunk->indexArray, s_indexScratch, count * sizeof(uint16_t));
    chunk->indexCount  = count;
    chunk->vertexRange = count ? top + 1u : 1u;
}

void ChunkFreeSplitLists(TerrainChunk* chunk) {
    for (uint32_t d = 0; d < DIRECTIONS; ++d)
        SplitListFree(&chunk->splitLists[d]);
    chunk->m_splitsToBeSent = 0;
}

bool TerrainRunDecimate(CTerrainUpdate* update, CTerrain* terrain, int64_t* budget) {
    auto* task = static_cast<ITerrain::DecimateTask*>(TaskHead(&terrain->taskMgr, TASK_DECIMATE));
    ASSERTMSG(task, "task");
    CChunkMgr* mgr  = &terrain->chunkMgr;
    TrnCoord   grid = mgr->m_gridDims;
    // A run that did some work counts as a step even when it stops short.
    bool did = false;
    switch (task->phase) {
        case 0:
            while (update->decimateTriangulateIndex < update->triangulationList.Count()) {
                TrnCoord      coord = update->triangulationList[update->decimateTriangulateIndex];
                TerrainChunk* chunk = ChunkGet(mgr, coord);
                if (chunk && ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)) {
                    int64_t cost = std::min<int64_t>(1000, (int64_t(chunk->boxA.boxCount) * 1433 + 204800) >> 10);
                    if (*budget < cost)
                        return did;
                    did = true;
                    *budget -= cost;
                    ChunkTriangulate(chunk, grid, &update->triangulationList, &update->splitMessages);
                    ChunkRequestSplits(chunk, &update->splitMessages);
                    QueueModel(update, chunk);
                }
                ++update->decimateTriangulateIndex;
            }
            task->phase = update->splitMessages.Count() ? 1 : 2;
            return true;
        case 1:
            while (update->decimateSplitIndex < update->splitMessages.Count()) {
                TrnSplitMessage m     = update->splitMessages[update->decimateSplitIndex];
                TerrainChunk*   chunk = ChunkGet(mgr, TrnCoord{m.x, m.y});
                TerrainChunk*   other = chunk && ChunkIsBuilt(chunk) ? chunk->neighbours[m.direction] : nullptr;
                if (other && ChunkIsBuilt(other)) {
                    if (*budget < 5)
                        return did;
                    did = true;
                    *budget -= 5;
                    ChunkApplySplits(chunk, other, m.direction, grid, &update->splitMessages);
                    QueueModel(update, other);
                } else if (chunk) {
                    // The records wait in the list until the neighbour is built
                    // and asks for them.
                    chunk->m_splitsToBeSent &= uint8_t(~(1u << m.direction));
                }
                ++update->decimateSplitIndex;
            }
            task->phase = 2;
            return true;
        case 2:
            while (update->decimateModelIndex < update->modelList.Count()) {
                TrnCoord      coord = update->modelList[update->decimateModelIndex];
                TerrainChunk* chunk = ChunkGet(mgr, coord);
                if (chunk && ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING)) {
                    int64_t cost = std::min<int64_t>(1000, int64_t(chunk->boxA.boxCount) + 100);
                    if (*budget < cost)
                        return did;
                    did = true;
                    *budget -= cost;
                    ChunkBuildIndices(chunk);
                }
                ++update->decimateModelIndex;
            }
            TaskPopHead(&terrain->taskMgr, TASK_DECIMATE);
            update->triangulationList.SetCount(0);
            update->modelList.SetCount(0);
            update->splitMessages.SetCount(0);
            update->decimateTriangulateIndex = update->decimateSplitIndex = update->decimateModelIndex = 0;
            return true;
        default:
            NO_VALID_CASE(phase);
    }
}
