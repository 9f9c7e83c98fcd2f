// CPartition: a uniform grid over a map rectangle in which objects are filed
// by the rectangle (or circle) they cover. Each filed object owns one tag per
// covered cell, linked both into the object's list and into the cell's list,
// so moving, removing or listing an object costs only the cells it touches.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Pool.h"

struct PartitionRect {
    float x0, y0, x1, y1;
};

namespace IPartition {

struct Tag {
    void*   object;
    uint8_t column;
    uint8_t row;
    TLink   objectLink;
    TLink   cellLink;
};

// Lives inside every filed object, at the partition's record offset.
struct Record {
    Record();
    TList<Tag> tags;
    uint8_t    rect[4] = {};  // x0, y0, x1, y1 of the filed cells; x1, y1 exclusive
    uint32_t   stamps[2] = {0xFFFFFFFF, 0xFFFFFFFF};
};

} // namespace IPartition

struct PartitionCell {
    PartitionCell();
    TList<IPartition::Tag> tags;
    PartitionRect          rect = {};
    uint32_t               user = 0;  // carried for the owner; never read here
};

struct CPartition {
    uint32_t       m_created = 0;
    uint32_t       m_dims[2] = {};
    float          m_inverse = 0;
    uint32_t       m_bounds[4] = {};
    PartitionRect  m_world = {};
    PartitionCell* m_cells = nullptr;  // m_dims[0] x m_dims[1], row 0 at the top
    uint32_t       m_cellCount = 0;
    BlockPool      m_pool;
    uint32_t       m_recordOffset = 0;
    TArray<PartitionCell*> m_result{64};
    uint32_t       m_queryCounter = 0;
    // Counts every change of the cells' lists, for copies of them kept outside.
    uint32_t       m_changes = 0;
};

// Tiles of the map visibility grid per partition cell: 2, 4, 8, 16 or 32.
constexpr float    PARTITION_TILE_SIZE = 96.0f;
constexpr uint32_t PARTITION_MAX_DIMS  = 256;

void PartitionInit(CPartition* partition);
void PartitionDestroy(CPartition* partition);
// False, leaving the partition without cells, for a rectangle that is not
// finite, is inverted or needs 256 cells or more across or down.
bool PartitionCreate(CPartition* partition, const PartitionRect& world, uint32_t chunkTilesXy);
void PartitionClear(CPartition* partition);
void PartitionUpdateRect(CPartition* partition, void* object, const PartitionRect& rect);
void PartitionUpdateCircle(CPartition* partition, void* object, float x, float y, float radius);
void PartitionRemove(CPartition* partition, void* object);
void PartitionGetCellRect(const CPartition* partition, uint32_t out[4], const PartitionRect& rect);
void PartitionQuery(CPartition* partition, const uint32_t cellRect[4]);
void PartitionRebaseRect(const uint32_t rect[4], const uint32_t origin[2], uint32_t level,
                         uint32_t out[4]);
IPartition::Record* PartitionRecordOf(const CPartition* partition, void* object);

// ---- Cells the camera sees (in each cell's user word) ---------------------------------

constexpr uint32_t PARTITION_CELL_VISIBLE = 0x1;
constexpr uint32_t PARTITION_CELL_NEAR    = 0x2;
constexpr uint32_t PARTITION_VIS_LEVELS   = 5;

// The level of the map's visibility bitmaps whose cells are the partition's
// (cells of 192 units at level 0, twice as wide a level up).
uint32_t PartitionVisLevel(const CPartition* partition);
// view and water: that level's bitmaps of the map's visibility window (400
// cells of 192 units at level 0, row 0 along the north edge, one bit a cell),
// whose north-west corner is northWest. A cell under any set view bit is
// visible; the camera's cell and its eight neighbours, and cells under a set
// water bit, are near. Either bitmap may be null.
void PartitionMarkVisible(CPartition* partition, const float camera[2], const uint32_t* view,
                          const uint32_t* water, const float northWest[2]);
// Every cell visible: before the map has a view.
void PartitionMarkAll(CPartition* partition);
