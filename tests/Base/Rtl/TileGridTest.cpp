/*
 * Checks the iterator that walks a rectangle of cells row by row over a grid stored as separate 32
 * x 32 blocks. Grid fills its blocks with values computed from each cell's position, so the
 * expected value needs no second way of reading the grid. Iter starts an iterator on a rectangle
 * whose right and bottom edges are exclusive. The tests then step, skip, seek and peek, and
 * compare position, run and cell.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Base/Rtl/TileGrid.h"

namespace {

// A grid of 3 x 2 blocks whose cells hold y * 1000 + x, the blocks kept
// apart and out of order in memory so that a walk that strays between them
// reads a wrong value.
template <class T>
struct Grid {
    static constexpr uint32_t BX = 3, BY = 2;
    std::vector<std::vector<T>> storage;
    std::vector<T*>             blocks;

    Grid() : storage(BX * BY, std::vector<T>(32 * 32 + 64)), blocks(BX * BY) {
        for (uint32_t by = 0; by < BY; ++by)
            for (uint32_t bx = 0; bx < BX; ++bx) {
                // Blocks 0 to 5 take storage 4, 5, 0, 1, 2 and 3. Each has 32 zeroed cells on
                // either side, so a pointer that slips slightly past an end still reads owned
                // memory.
                T* block = storage[(by * BX + bx + 4) % (BX * BY)].data() + 32;
                blocks[by * BX + bx] = block;
                for (uint32_t y = 0; y < 32; ++y)
                    for (uint32_t x = 0; x < 32; ++x)
                        block[y * 32 + x] = Value(bx * 32 + x, by * 32 + y);
            }
    }
    // Float cells stay exact: the largest value, 63095, is far below 2^24. Byte cells wrap, so
    // (40, 33) holds 33040 % 251 = 159.
    static T Value(uint32_t x, uint32_t y) { return T((y * 1000 + x) % (sizeof(T) == 1 ? 251 : 1u << 24)); }
    TTileGridIter<T> Iter(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        TTileGridIter<T> it;
        TileGridIterInit(&it, blocks.data(), BX, BY, x0, y0, x1, y1);
        return it;
    }
};

TEST(TileGrid, WalksRectanglesAcrossBlocks) {
    Grid<float> g;
    // In order: the whole grid, a rectangle touching all six blocks, one cell from each of four
    // blocks, a single column, and an empty width that must be done at once.
    struct Case {
        uint32_t x0, y0, x1, y1;
    } cases[] = {{0, 0, 96, 64}, {30, 29, 70, 35}, {31, 31, 33, 33}, {64, 0, 65, 64}, {5, 5, 5, 9}};
    for (auto c : cases) {
        auto     it = g.Iter(c.x0, c.y0, c.x1, c.y1);
        uint32_t cells = 0;
        for (uint32_t y = c.y0; y < c.y1; ++y)
            for (uint32_t x = c.x0; x < c.x1; ++x) {
                ASSERT_FALSE(it.Done());
                ASSERT_EQ(it.x, x);
                ASSERT_EQ(it.y, y);
                ASSERT_EQ(*it.cell, Grid<float>::Value(x, y)) << x << "," << y;
                // A run never crosses a block edge or the rectangle's right edge.
                ASSERT_LE(it.x + it.run, std::min(c.x1, (x / 32 + 1) * 32));
                TileGridIterNext(&it);
                ++cells;
            }
        EXPECT_TRUE(it.Done());
        EXPECT_EQ(cells, (c.x1 - c.x0) * (c.y1 - c.y0));
    }
}

TEST(TileGrid, PeeksAndSkipsAcrossBlockEdges) {
    Grid<float> g;
    auto        it = g.Iter(0, 0, 96, 64);
    // No position lies on the grid's outer edge, so all four neighbours exist.
    struct Case {
        uint32_t x, y;
    } cases[] = {{31, 31}, {30, 31}, {31, 5}, {32, 32}, {63, 1}, {64, 31}, {1, 1}};
    for (auto c : cases) {
        TileGridIterSeek(&it, c.x, c.y);
        EXPECT_EQ(TileGridIterPeekRight(&it), Grid<float>::Value(c.x + 1, c.y));
        EXPECT_EQ(TileGridIterPeekDown(&it), Grid<float>::Value(c.x, c.y + 1));
        EXPECT_EQ(TileGridIterPeekLeft(&it), Grid<float>::Value(c.x - 1, c.y));
        EXPECT_EQ(TileGridIterPeekUp(&it), Grid<float>::Value(c.x, c.y - 1));
    }
    it = g.Iter(10, 20, 50, 40);
    EXPECT_EQ(TileGridIterGetAt(&it, 30, 15), Grid<float>::Value(40, 35));
    // Skips land where as many single steps land, across blocks and rows.
    for (uint32_t n : {1u, 21u, 22u, 40u, 41u, 95u, 700u}) {
        // Rows are 40 cells wide from x = 10: 21 steps end on x = 31, 22 enter the next block, 40
        // start the next row. 700 is 17 rows and 20 cells, landing on (30, 37).
        auto a = g.Iter(10, 20, 50, 40), b = a;
        TileGridIterSkip(&a, n);
        for (uint32_t i = 0; i < n; ++i)
            TileGridIterNext(&b);
        EXPECT_EQ(a.x, b.x) << n;
        EXPECT_EQ(a.y, b.y) << n;
        EXPECT_EQ(a.cell, b.cell) << n;
        EXPECT_EQ(a.run, b.run) << n;
    }
}

TEST(TileGridDeathTest, EightBitCellsAndOutsidePositions) {
    Grid<uint8_t> g;
    auto          it = g.Iter(0, 0, 96, 64);
    TileGridIterSeek8(&it, 40, 33);
    EXPECT_EQ(*it.cell, Grid<uint8_t>::Value(40, 33));
    EXPECT_EQ(it.run, 24u);
    TileGridIterSeek8(&it, 96, 3);  // past the grid: the origin
    EXPECT_EQ(it.x, 0u);
    EXPECT_EQ(it.y, 0u);
    EXPECT_EQ(*it.cell, Grid<uint8_t>::Value(0, 0));
    // Row 64 is the first below the grid. Unlike the seek above, this read must stop the program,
    // not fall back to the origin.
    EXPECT_DEATH(TileGridIterGetAt(&it, 0, 64), "index < m_count");
}

}  // namespace
