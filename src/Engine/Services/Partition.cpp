/*
 * Files objects in the cells of a uniform grid and answers a query with the occupied cells of a
 * cell rectangle. Each object carries a record at a fixed offset, and a tag stands for one object
 * in one cell, linked into both the record's list and the cell's. An update turns the world
 * rectangle into cells, compares them with those stored in the record, and files or frees tags to
 * match. The grid must be created before objects are updated, removed or queried.
 */
#include "Engine/Services/Partition.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"

// The two lists thread the same Tag through different links, so each is given the offset of its
// own link.
IPartition::Record::Record() : tags(offsetof(Tag, objectLink)) {}
PartitionCell::PartitionCell() : tags(offsetof(IPartition::Tag, cellLink)) {}

namespace {

const char TAG_TYPE[] = "IPartition::Tag";

// Visibility tiles per bit at the finest level, and the levels above it.
constexpr uint32_t MAP_VIS_TILES_PER_BIT_XY      = 2;
constexpr uint32_t MAP_VIS_TILES_PER_BIT_XY_LOG2 = 1;
constexpr uint32_t MAP_VIS_MIP_LEVELS            = 5;

// Half-open: x1 and y1 are the first column and row outside, so {2, 1, 4, 2} holds the cells (2,
// 1) and (3, 1).
struct CellRect {
    uint32_t x0, y0, x1, y1;
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    bool Contains(uint32_t x, uint32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

PartitionCell& CellAt(CPartition* p, uint32_t column, uint32_t row) {
    ASSERT(column < p->m_dims[0] && row < p->m_dims[1]);
    return p->m_cells[row * p->m_dims[0] + column];
}

// The cells were built by placement new in a raw block, so they are destroyed by hand before it is
// released. Records are not reset here; PartitionClear has to do that beforehand while objects are
// still filed.
void FreeCells(CPartition* p) {
    ++p->m_changes;
    for (uint32_t i = 0; i < p->m_cellCount; ++i)
        p->m_cells[i].~PartitionCell();
    MemFree(p->m_cells);
    p->m_cells     = nullptr;
    p->m_cellCount = 0;
}

// A rectangle of zeros reads back as empty, which tells PartitionUpdateRect that the object has no
// tags to free.
void ResetRecord(IPartition::Record* record) {
    record->rect[0] = record->rect[1] = record->rect[2] = record->rect[3] = 0;
    record->stamps[0] = record->stamps[1] = 0xFFFFFFFF;
}

// The tag must leave both lists before its block returns to the pool. Loops over a list have to
// fetch the following tag, or start again at the head, since this one is gone.
void FreeTag(CPartition* p, IPartition::Tag* tag) {
    ++p->m_changes;
    tag->objectLink.Unlink();
    tag->cellLink.Unlink();
    tag->~Tag();
    BlockPoolFree(&p->m_pool, tag);
}

// Makes no check for an existing tag, so callers pass only cells where the object is not filed
// yet.
void FileTag(CPartition* p, void* object, IPartition::Record* record, uint32_t column, uint32_t row) {
    ++p->m_changes;
    void* block = BlockPoolAlloc(&p->m_pool, sizeof(IPartition::Tag), TAG_TYPE);
    auto* tag   = new (block) IPartition::Tag{object, uint8_t(column), uint8_t(row), {}, {}};
    record->tags.InsertTail(tag);
    CellAt(p, column, row).tags.InsertTail(tag);
}

// The cells a world rectangle covers, clipped to the grid; empty when it does
// not overlap the world rectangle with positive area.
// fmax and fmin inline (the library calls cost more than the rest of a
// query): a coordinate that is no number gives way to the world's.
float MaxNum(float a, float b) {
    // Only a NaN differs from itself. The world's edge has to be the second argument: a rectangle
    // of four NaNs then covers the whole world.
    return a < b || a != a ? b : a;
}
float MinNum(float a, float b) {
    return b < a || a != a ? b : a;
}

CellRect CellRectOf(const CPartition* p, const PartitionRect& r) {
    const PartitionRect& w = p->m_world;
    float ix0 = MaxNum(r.x0, w.x0), iy0 = MaxNum(r.y0, w.y0);
    float ix1 = MinNum(r.x1, w.x1), iy1 = MinNum(r.y1, w.y1);
    if (!(ix1 > ix0 && iy1 > iy0))
        return {0, 0, 0, 0};
    // The cell count was rounded, so a partial last cell may reach past it.
    // Within the grid a positive value's truncation is its floor, and one
    // more where it had a fraction its ceiling: the clamped results are
    // those of floor and ceil, without their calls on every query.
    auto floorTo = [](float v, uint32_t limit) {
        // The limit is tested before the cast, because converting a float too large for uint32_t
        // is undefined.
        return v <= 0 ? 0u : v >= float(limit) ? limit : uint32_t(v);
    };
    auto ceilTo = [](float v, uint32_t limit) {
        if (v <= 0)
            return 0u;
        if (v >= float(limit))
            return limit;
        const uint32_t t = uint32_t(v);
        return t + (float(t) < v ? 1u : 0u);
    };
    CellRect c;
    c.x0 = floorTo((ix0 - w.x0) * p->m_inverse, p->m_dims[0]);
    // Rows count down from the world's top edge, so the rectangle's upper edge gives the first
    // row. With 8-unit cells and a world from 0 to 64, y from 44 to 52 gives 1.5 and 2.5, hence
    // rows 1 and 2.
    c.y0 = floorTo((w.y1 - iy1) * p->m_inverse, p->m_dims[1]);
    c.x1 = ceilTo((ix1 - w.x0) * p->m_inverse, p->m_dims[0]);
    c.y1 = ceilTo((w.y1 - iy0) * p->m_inverse, p->m_dims[1]);
    // A grid rounded down leaves a strip under half a cell past its last
    // cells: what lies there goes into the last ones, not nowhere.
    if (c.x0 == p->m_dims[0] && c.x0)
        c.x0--;
    if (c.y0 == p->m_dims[1] && c.y0)
        c.y0--;
    // A very thin rectangle can lose its width to float rounding and start and end on the same
    // whole number; it still gets one cell. The inner min keeps a grid of no columns empty.
    c.x1 = std::max(c.x1, std::min(c.x0 + 1, p->m_dims[0]));
    c.y1 = std::max(c.y1, std::min(c.y0 + 1, p->m_dims[1]));
    if (c.Empty())
        return {0, 0, 0, 0};
    return c;
}

CellRect FiledRect(const IPartition::Record* record) {
    return {record->rect[0], record->rect[1], record->rect[2], record->rect[3]};
}

// Ends are stored as well as starts, so the grid's dimensions must fit in a byte: 256 would come
// back as 0.
void StoreRect(IPartition::Record* record, const CellRect& c) {
    record->rect[0] = uint8_t(c.x0);
    record->rect[1] = uint8_t(c.y0);
    record->rect[2] = uint8_t(c.x1);
    record->rect[3] = uint8_t(c.y1);
}

} // namespace

IPartition::Record* PartitionRecordOf(const CPartition* partition, void* object) {
    return reinterpret_cast<IPartition::Record*>(static_cast<uint8_t*>(object) + partition->m_recordOffset);
}

void PartitionInit(CPartition* partition) {
    partition->m_created = 0;
    partition->m_dims[0] = partition->m_dims[1] = 0;
    for (uint32_t& b : partition->m_bounds)
        b = 0;
    FreeCells(partition);
    BlockPoolInit(&partition->m_pool);
    partition->m_result.SetCount(0);
}

// The objects still filed must be alive here, since clearing writes to their records. Tags go back
// to the pool before the pool itself is destroyed.
void PartitionDestroy(CPartition* partition) {
    PartitionClear(partition);
    FreeCells(partition);
    BlockPoolDestroy(&partition->m_pool);
    partition->m_result.Clear();
    partition->m_created = 0;
}

// The old grid is given up before the new rectangle is checked, so a false return leaves no grid
// at all.
bool PartitionCreate(CPartition* partition, const PartitionRect& world, uint32_t chunkTilesXy) {
    ASSERT(chunkTilesXy && !(chunkTilesXy & (chunkTilesXy - 1)));
    ASSERT(chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY);
    // The bound is 1 << (1 + 5) = 64, which with the other two assertions leaves 2, 4, 8, 16 and
    // 32.
    ASSERT(chunkTilesXy < (1u << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + MAP_VIS_MIP_LEVELS)));
    float size = float(chunkTilesXy) * PARTITION_TILE_SIZE;

    if (partition->m_created)
        PartitionClear(partition);
    FreeCells(partition);
    partition->m_created = 0;
    partition->m_dims[0] = partition->m_dims[1] = 0;
    for (uint32_t& b : partition->m_bounds)
        b = 0;

    // The rectangle comes from the map file: refuse what cannot be a grid.
    float inverse = 1.0f / size;
    float across  = (world.x1 - world.x0) * inverse;
    float down    = (world.y1 - world.y0) * inverse;
    if (!std::isfinite(world.x0) || !std::isfinite(world.y0) || !std::isfinite(across) ||
        !std::isfinite(down) || across < 0 || down < 0 ||
        std::round(across) >= float(PARTITION_MAX_DIMS) || std::round(down) >= float(PARTITION_MAX_DIMS)) {
        LogMsg(LOG_ERROR, "Partition: rectangle (%g, %g, %g, %g) does not make a grid of %g-unit cells",
               double(world.x0), double(world.y0), double(world.x1), double(world.y1), double(size));
        return false;
    }

    partition->m_created   = 1;
    partition->m_world     = world;
    partition->m_inverse   = inverse;
    partition->m_dims[0]   = MathRoundUnsigned(across);
    partition->m_dims[1]   = MathRoundUnsigned(down);
    partition->m_bounds[2] = partition->m_dims[0];
    partition->m_bounds[3] = partition->m_dims[1];

    uint32_t count = partition->m_dims[0] * partition->m_dims[1];
    // A world narrower than half a cell rounds to no columns and is accepted; the block then has
    // room for one cell that is never constructed.
    partition->m_cells = static_cast<PartitionCell*>(MEMALLOC(sizeof(PartitionCell) * (count ? count : 1), 0));
    partition->m_cellCount = count;
    float y1 = world.y1;
    for (uint32_t row = 0; row < partition->m_dims[1]; ++row) {
        float x0 = world.x0;
        for (uint32_t column = 0; column < partition->m_dims[0]; ++column) {
            PartitionCell* cell = new (&partition->m_cells[row * partition->m_dims[0] + column]) PartitionCell;
            cell->rect = {x0, y1 - size, x0 + size, y1};
            x0 += size;
        }
        y1 -= size;
    }
    return true;
}

void PartitionClear(CPartition* partition) {
    if (!partition->m_created)
        return;
    for (uint32_t i = 0; i < partition->m_cellCount; ++i) {
        TList<IPartition::Tag>& tags = partition->m_cells[i].tags;
        // The record is reached through the tag, so it is reset before the tag is freed. An object
        // in several cells is reset once for each, with the same outcome.
        while (IPartition::Tag* tag = tags.Head()) {
            ResetRecord(PartitionRecordOf(partition, tag->object));
            FreeTag(partition, tag);
        }
    }
}

void PartitionRemove(CPartition* partition, void* object) {
    ASSERTMSG(partition->m_created, "m_created");
    IPartition::Record* record = PartitionRecordOf(partition, object);
    ResetRecord(record);
    while (IPartition::Tag* tag = record->tags.Head())
        FreeTag(partition, tag);
}

void PartitionUpdateRect(CPartition* partition, void* object, const PartitionRect& rect) {
    ASSERTMSG(partition->m_created, "m_created");
    CellRect next = CellRectOf(partition, rect);
    if (next.Empty()) {
        PartitionRemove(partition, object);
        return;
    }
    IPartition::Record* record = PartitionRecordOf(partition, object);
    CellRect old = FiledRect(record);
    if (old.x0 == next.x0 && old.y0 == next.y0 && old.x1 == next.x1 && old.y1 == next.y1)
        return;

    CellRect both = {std::max(old.x0, next.x0), std::max(old.y0, next.y0),
                     std::min(old.x1, next.x1), std::min(old.y1, next.y1)};
    bool containsOld = next.x0 <= old.x0 && next.y0 <= old.y0 && next.x1 >= old.x1 && next.y1 >= old.y1;
    // Moving from {2, 2, 4, 4} to {3, 2, 5, 4} keeps {3, 2, 4, 4}: the tags of column 2 go, column
    // 4 gets new ones and column 3 is untouched. Disjoint rectangles, or a new one that contains
    // the old, are filed afresh.
    if (!old.Empty() && !both.Empty() && !containsOld) {
        // Only the cells left and the cells entered change.
        for (IPartition::Tag* tag = record->tags.Head(); tag;) {
            IPartition::Tag* following = record->tags.Next(tag);
            if (!both.Contains(tag->column, tag->row))
                FreeTag(partition, tag);
            tag = following;
        }
        for (uint32_t row = next.y0; row < next.y1; ++row) {
            for (uint32_t column = next.x0; column < next.x1; ++column) {
                if (!both.Contains(column, row))
                    FileTag(partition, object, record, column, row);
            }
        }
    } else {
        if (!old.Empty())
            PartitionRemove(partition, object);
        for (uint32_t row = next.y0; row < next.y1; ++row) {
            for (uint32_t column = next.x0; column < next.x1; ++column)
                FileTag(partition, object, record, column, row);
        }
    }
    // Comes last because PartitionRemove zeroes the rectangle on the way; it must match the tags
    // for the next comparison.
    StoreRect(record, next);
}

// A radius of 0 makes a rectangle without area, which takes the object out of the grid.
void PartitionUpdateCircle(CPartition* partition, void* object, float x, float y, float radius) {
    PartitionUpdateRect(partition, object, {x - radius, y - radius, x + radius, y + radius});
}

void PartitionGetCellRect(const CPartition* partition, uint32_t out[4], const PartitionRect& rect) {
    CellRect c = CellRectOf(partition, rect);
    out[0] = c.x0;
    out[1] = c.y0;
    out[2] = c.x1;
    out[3] = c.y1;
}

// Starts from bounds that PartitionCreate sets to the whole grid. The result holds pointers into
// the cell array, row by row, good only until the cells are freed; an object filed in several
// cells can be met through each of them.
void PartitionQuery(CPartition* partition, const uint32_t cellRect[4]) {
    ASSERTMSG(partition->m_created, "m_created");
    CellRect c = {std::max(cellRect[0], partition->m_bounds[0]), std::max(cellRect[1], partition->m_bounds[1]),
                  std::min(cellRect[2], partition->m_bounds[2]), std::min(cellRect[3], partition->m_bounds[3])};
    if (c.Empty())
        return;
    partition->m_result.SetCount(0);
    for (uint32_t row = c.y0; row < c.y1; ++row) {
        for (uint32_t column = c.x0; column < c.x1; ++column) {
            PartitionCell& cell = CellAt(partition, column, row);
            if (cell.tags.Head())
                partition->m_result.Add(&cell);
        }
    }
}

void PartitionRebaseRect(const uint32_t rect[4], const uint32_t origin[2], uint32_t level, uint32_t out[4]) {
    ASSERT(level <= 4);
    uint32_t s = 4 - level;
    uint32_t m = (1u << s) - 1;
    for (uint32_t axis = 0; axis < 2; ++axis) {
        // At level 3, s is 1: a start of 21 with origin 14 gives (10 - 14 + 12) * 2 + 1 = 17.
        // Multiplying rather than shifting keeps negative values defined.
        int32_t start = int32_t((((int32_t(rect[axis] >> s) - int32_t(origin[axis]) + 12)) * (1 << s)) +
                                int32_t(rect[axis] & m));
        if (start < 0)
            start = 0;
        out[axis]     = uint32_t(start);
        // The end moves by as much as the clamped start did, so the size is kept: 21 to 25 becomes
        // 17 to 21. Unsigned wraparound carries a move to the left correctly.
        out[axis + 2] = rect[axis + 2] + (uint32_t(start) - rect[axis]);
    }
}
