// The partition's cells marked from the map's visibility bitmaps: a cell is
// seen when any visibility cell under it is, near when the camera stands in
// it or beside it or when the water shows it.
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Engine/Services/Partition.h"

namespace {

constexpr uint32_t VIS_WINDOW_CELLS = 400;
constexpr float    VIS_CELL_UNITS   = 192.0f;

// Any bit of the rectangle [x0, x1) x [y0, y1) of a level's rows.
bool AnyBit(const uint32_t* bits, uint32_t rowWords, uint32_t side, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!bits)
        return false;
    x0 = x0 < 0 ? 0 : x0, y0 = y0 < 0 ? 0 : y0;
    x1 = x1 > int32_t(side) ? int32_t(side) : x1, y1 = y1 > int32_t(side) ? int32_t(side) : y1;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            if (bits[uint32_t(y) * rowWords + uint32_t(x) / 32] >> (uint32_t(x) % 32) & 1)
                return true;
    return false;
}

}  // namespace

uint32_t PartitionVisLevel(const CPartition* partition) {
    ASSERTMSG(partition->m_created, "partition->m_created");
    const float size  = 1.0f / partition->m_inverse;
    uint32_t    level = 0;
    while (level + 1 < PARTITION_VIS_LEVELS && VIS_CELL_UNITS * float(2u << level) <= size)
        ++level;
    return level;
}

void PartitionMarkVisible(CPartition* partition, const float camera[2], const uint32_t* view,
                          const uint32_t* water, const float northWest[2]) {
    if (!partition->m_created)
        return;
    const uint32_t level    = PartitionVisLevel(partition);
    const uint32_t side     = VIS_WINDOW_CELLS >> level;
    const uint32_t rowWords = (side + 31) / 32;
    const float    visCell  = VIS_CELL_UNITS * float(1u << level);
    const float    size     = 1.0f / partition->m_inverse;
    const PartitionRect& w  = partition->m_world;
    const int32_t  camX = int32_t(std::floor((camera[0] - w.x0) * partition->m_inverse));
    const int32_t  camY = int32_t(std::floor((w.y1 - camera[1]) * partition->m_inverse));
    for (uint32_t row = 0; row < partition->m_dims[1]; ++row)
        for (uint32_t column = 0; column < partition->m_dims[0]; ++column) {
            PartitionCell& cell = partition->m_cells[row * partition->m_dims[0] + column];
            // The visibility cells under the partition cell, rounded outward.
            const float   left = (cell.rect.x0 - northWest[0]) / visCell, top = (northWest[1] - cell.rect.y1) / visCell;
            const int32_t x0 = int32_t(std::floor(left)), y0 = int32_t(std::floor(top));
            const int32_t x1 = int32_t(std::ceil(left + size / visCell)), y1 = int32_t(std::ceil(top + size / visCell));
            uint32_t      marks = 0;
            if (AnyBit(view, rowWords, side, x0, y0, x1, y1))
                marks |= PARTITION_CELL_VISIBLE;
            const int32_t dx = int32_t(column) - camX, dy = int32_t(row) - camY;
            if ((dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1) || AnyBit(water, rowWords, side, x0, y0, x1, y1))
                marks |= PARTITION_CELL_NEAR;
            cell.user = marks;
        }
}

void PartitionMarkAll(CPartition* partition) {
    for (uint32_t i = 0; i < partition->m_cellCount; ++i)
        partition->m_cells[i].user = PARTITION_CELL_VISIBLE;
}
