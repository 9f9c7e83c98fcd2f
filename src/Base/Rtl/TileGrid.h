// Run iterators over 2-D grids kept in blocks of 32 x 32 cells, reached
// through a row-major table of block pointers. A run is the stretch of a
// rectangle's row inside one block: its cells are contiguous, so callers
// walk a run with a pointer and step to the next block or row at its end.
#pragma once
#include <cstdint>

#include "Base/Rtl/Assert.h"

constexpr uint32_t TILE_GRID_BLOCK_LOG2 = 5;
constexpr uint32_t TILE_GRID_BLOCK      = 1u << TILE_GRID_BLOCK_LOG2;

template <class T>
struct TTileGridIter {
    T* const* blocks  = nullptr;
    uint32_t  blocksX = 0;
    uint32_t  m_count = 0;           // blocks in the table
    uint32_t  x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the rectangle, x1 and y1 exclusive
    uint32_t  x = 0, y = 0;          // the current cell
    T*        cell = nullptr;
    uint32_t  run  = 0;              // cells of the run from the current one on

    bool Done() const { return y >= y1; }
};

namespace TileGridDetail {

template <class T>
T* Block(const TTileGridIter<T>* it, uint32_t bx, uint32_t by) {
    uint32_t index = by * it->blocksX + bx;
    ASSERTMSG(index < it->m_count, "index < m_count");
    return it->blocks[index];
}

template <class T>
T* Cell(const TTileGridIter<T>* it, uint32_t x, uint32_t y) {
    return Block(it, x >> TILE_GRID_BLOCK_LOG2, y >> TILE_GRID_BLOCK_LOG2) +
           (y & (TILE_GRID_BLOCK - 1)) * TILE_GRID_BLOCK + (x & (TILE_GRID_BLOCK - 1));
}

template <class T>
void Seek(TTileGridIter<T>* it, uint32_t x, uint32_t y) {
    uint32_t blocksY = it->blocksX ? it->m_count / it->blocksX : 0;
    if (x >= it->blocksX * TILE_GRID_BLOCK || y >= blocksY * TILE_GRID_BLOCK)
        x = y = 0;
    it->x    = x;
    it->y    = y;
    it->cell = Cell(it, x, y);
    uint32_t blockEnd = (x | (TILE_GRID_BLOCK - 1)) + 1;
    uint32_t end      = blockEnd < it->x1 ? blockEnd : it->x1;
    it->run           = end > x ? end - x : 1;
}

}  // namespace TileGridDetail

// Sets the grid and the rectangle; the iterator then seeks (x0, y0).
template <class T>
void TileGridIterInit(TTileGridIter<T>* it, T* const* blocks, uint32_t blocksX, uint32_t blocksY, uint32_t x0,
                      uint32_t y0, uint32_t x1, uint32_t y1) {
    it->blocks  = blocks;
    it->blocksX = blocksX;
    it->m_count = blocksX * blocksY;
    it->x0 = x0, it->y0 = y0, it->x1 = x1, it->y1 = y1;
    if (x0 < x1 && y0 < y1)
        TileGridDetail::Seek(it, x0, y0);
    else
        it->y = y1;  // nothing to walk
}

// Positions the iterator on (x, y); a position outside the grid becomes (0, 0).
template <class T>
void TileGridIterSeek(TTileGridIter<T>* it, uint32_t x, uint32_t y) {
    static_assert(sizeof(T) == 4, "32-bit cells");
    TileGridDetail::Seek(it, x, y);
}

inline void TileGridIterSeek8(TTileGridIter<uint8_t>* it, uint32_t x, uint32_t y) {
    TileGridDetail::Seek(it, x, y);
}

// One cell on: within the run, else the next block of the row, else the
// start of the next row (Done() past the last).
template <class T>
void TileGridIterNext(TTileGridIter<T>* it) {
    if (it->run > 1) {
        --it->run;
        ++it->cell;
        ++it->x;
        return;
    }
    if (it->x + 1 < it->x1) {
        TileGridDetail::Seek(it, it->x + 1, it->y);
        return;
    }
    if (it->y + 1 < it->y1) {
        TileGridDetail::Seek(it, it->x0, it->y + 1);
        return;
    }
    it->y = it->y1;
    it->cell = nullptr;
    it->run  = 0;
}

// n cells on along the rectangle's rows.
template <class T>
void TileGridIterSkip(TTileGridIter<T>* it, uint32_t n) {
    while (n && !it->Done()) {
        if (n < it->run) {
            it->run -= n;
            it->cell += n;
            it->x += n;
            return;
        }
        n -= it->run - 1;
        it->x += it->run - 1;
        it->run = 1;
        TileGridIterNext(it);
        --n;
    }
}

// The cell at the rectangle's origin plus an offset.
template <class T>
T TileGridIterGetAt(const TTileGridIter<T>* it, uint32_t dx, uint32_t dy) {
    return *TileGridDetail::Cell(it, it->x0 + dx, it->y0 + dy);
}

template <class T>
T TileGridIterPeekRight(const TTileGridIter<T>* it) {
    if ((it->x & (TILE_GRID_BLOCK - 1)) != TILE_GRID_BLOCK - 1)
        return it->cell[1];
    return *TileGridDetail::Cell(it, it->x + 1, it->y);
}

template <class T>
T TileGridIterPeekDown(const TTileGridIter<T>* it) {
    if ((it->y & (TILE_GRID_BLOCK - 1)) != TILE_GRID_BLOCK - 1)
        return it->cell[TILE_GRID_BLOCK];
    return *TileGridDetail::Cell(it, it->x, it->y + 1);
}

template <class T>
T TileGridIterPeekLeft(const TTileGridIter<T>* it) {
    ASSERTMSG(it->x, "x");
    if (it->x & (TILE_GRID_BLOCK - 1))
        return it->cell[-1];
    return *TileGridDetail::Cell(it, it->x - 1, it->y);
}

template <class T>
T TileGridIterPeekUp(const TTileGridIter<T>* it) {
    ASSERTMSG(it->y, "y");
    if (it->y & (TILE_GRID_BLOCK - 1))
        return *(it->cell - TILE_GRID_BLOCK);
    return *TileGridDetail::Cell(it, it->x, it->y - 1);
}
