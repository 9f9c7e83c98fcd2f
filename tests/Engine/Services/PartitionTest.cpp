#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Services/BitArray2d.h"
#include "Engine/Services/Partition.h"
#include "support/LogCapture.h"

namespace {

struct Filed {
    int                id = 0;
    IPartition::Record record;
};

class PartitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        PartitionInit(&p);
        p.m_recordOffset = offsetof(Filed, record);
    }
    void TearDown() override { PartitionDestroy(&p); }

    // Every cell of the filed rectangle holds exactly one tag of the object,
    // and no other cell holds one.
    void ExpectFiledIn(Filed& object, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        const uint8_t* r = object.record.rect;
        EXPECT_EQ(r[0], x0);
        EXPECT_EQ(r[1], y0);
        EXPECT_EQ(r[2], x1);
        EXPECT_EQ(r[3], y1);
        std::set<std::pair<uint32_t, uint32_t>> seen;
        for (IPartition::Tag* tag = object.record.tags.Head(); tag; tag = object.record.tags.Next(tag)) {
            EXPECT_EQ(tag->object, &object);
            EXPECT_TRUE(seen.insert({tag->column, tag->row}).second) << "two tags in one cell";
        }
        for (uint32_t row = 0; row < p.m_dims[1]; ++row) {
            for (uint32_t column = 0; column < p.m_dims[0]; ++column) {
                bool inside = column >= x0 && column < x1 && row >= y0 && row < y1;
                EXPECT_EQ(seen.count({column, row}) == 1, inside) << column << "," << row;
                uint32_t inCell = 0;
                const PartitionCell& cell = p.m_cells[row * p.m_dims[0] + column];
                for (IPartition::Tag* tag = cell.tags.Head(); tag; tag = cell.tags.Next(tag))
                    inCell += tag->object == &object;
                EXPECT_EQ(inCell, inside ? 1u : 0u);
            }
        }
    }

    CPartition p;
};

TEST_F(PartitionTest, CreateLaysOutCellsFromTheTopRow) {
    ASSERT_TRUE(PartitionCreate(&p, {0, 0, 24576, 12288}, 16));
    EXPECT_EQ(p.m_dims[0], 16u);
    EXPECT_EQ(p.m_dims[1], 8u);
    EXPECT_FLOAT_EQ(1.0f / p.m_inverse, 1536.0f);
    const PartitionRect& first = p.m_cells[0].rect;
    EXPECT_EQ(first.x0, 0);
    EXPECT_EQ(first.x1, 1536);
    EXPECT_EQ(first.y0, 10752);
    EXPECT_EQ(first.y1, 12288);
    const PartitionRect& last = p.m_cells[16 * 8 - 1].rect;
    EXPECT_EQ(last.x0, 24576 - 1536);
    EXPECT_EQ(last.y0, 0);
    // A second create clears what the first held.
    Filed a;
    PartitionUpdateCircle(&p, &a, 100, 100, 10);
    ASSERT_TRUE(PartitionCreate(&p, {0, 0, 3072, 3072}, 2));
    EXPECT_FALSE(a.record.tags.Head());
    EXPECT_EQ(a.record.rect[2], 0);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using PartitionDeathTest = PartitionTest;

TEST_F(PartitionDeathTest, CreateRefusesRectanglesThatMakeNoGrid) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        PartitionRect rect;
        uint32_t      tiles;
        bool          ok;
    } cases[] = {
        {{0, 0, 255 * 192.0f, 192}, 2, true},   // 255 cells across
        {{0, 0, 256 * 192.0f, 192}, 2, false},  // 256 cells
        {{0, 0, 192, 256 * 192.0f}, 2, false},
        {{100, 0, 0, 192}, 2, false},           // inverted
        {{0, 100, 192, 0}, 2, false},
        {{0, 0, inf, 192}, 2, false},
        {{-inf, 0, 0, 192}, 2, false},
        {{0, 0, nan, 192}, 2, false},
        {{0, 0, 0, 0}, 32, true},               // an empty grid files nothing
    };
    LogCapture log;
    for (const Case& c : cases) {
        EXPECT_EQ(PartitionCreate(&p, c.rect, c.tiles), c.ok) << c.rect.x0 << " " << c.rect.x1;
        EXPECT_EQ(p.m_created != 0, c.ok);
    }
    EXPECT_EQ(log.lines.size(), 7u);
    EXPECT_DEATH(PartitionCreate(&p, {0, 0, 10, 10}, 3), "");
    EXPECT_DEATH(PartitionCreate(&p, {0, 0, 10, 10}, 64), "");
}

TEST_F(PartitionTest, FilingClipsMovesAndUnfiles) {
    ASSERT_TRUE(PartitionCreate(&p, {0, 0, 24576, 12288}, 16));
    Filed a;
    // A circle on the world's lower-left corner lies only in the cell inside.
    PartitionUpdateCircle(&p, &a, 0, 0, 100);
    ExpectFiledIn(a, 0, 7, 1, 8);

    // Less than a cell: not one tag changes.
    PartitionUpdateCircle(&p, &a, 700, 700, 300);
    ExpectFiledIn(a, 0, 7, 1, 8);
    IPartition::Tag* tag = a.record.tags.Head();
    PartitionUpdateCircle(&p, &a, 710, 720, 300);
    EXPECT_EQ(a.record.tags.Head(), tag);

    // Growing re-files; a shifted rectangle keeps the cells it shares.
    PartitionUpdateRect(&p, &a, {1000, 1000, 4000, 2000});
    ExpectFiledIn(a, 0, 6, 3, 8);
    PartitionUpdateRect(&p, &a, {2000, 1000, 5000, 2000});
    ExpectFiledIn(a, 1, 6, 4, 8);
    PartitionUpdateRect(&p, &a, {2000, 1700, 2500, 1800});  // shrinks inside
    ExpectFiledIn(a, 1, 6, 2, 7);

    a.record.stamps[0] = a.record.stamps[1] = 5;
    PartitionUpdateCircle(&p, &a, -500, 600, 100);  // wholly outside
    ExpectFiledIn(a, 0, 0, 0, 0);
    EXPECT_EQ(a.record.stamps[0], 0xFFFFFFFFu);
    EXPECT_EQ(a.record.stamps[1], 0xFFFFFFFFu);

    PartitionUpdateRect(&p, &a, {0, 0, 24576, 12288});
    ExpectFiledIn(a, 0, 0, 16, 8);
    PartitionRemove(&p, &a);
    ExpectFiledIn(a, 0, 0, 0, 0);
}

TEST_F(PartitionTest, RandomMovesMatchTheCellsEachRectangleCovers) {
    ASSERT_TRUE(PartitionCreate(&p, {-3000, 500, 9288, 6644}, 4));  // 32 x 16 cells of 384
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-4000, 10000), size(0, 3000);
    std::vector<Filed> objects(20);
    for (int step = 0; step < 400; ++step) {
        Filed& o = objects[rng() % objects.size()];
        PartitionRect r;
        r.x0 = coord(rng);
        r.y0 = coord(rng) * 0.6f;
        r.x1 = r.x0 + size(rng);
        r.y1 = r.y0 + size(rng);
        PartitionUpdateRect(&p, &o, r);
        // The covered cells, worked out in double from the world rectangle.
        double ix0 = std::max<double>(r.x0, -3000), ix1 = std::min<double>(r.x1, 9288);
        double iy0 = std::max<double>(r.y0, 500), iy1 = std::min<double>(r.y1, 6644);
        if (!(ix1 > ix0 && iy1 > iy0)) {
            ExpectFiledIn(o, 0, 0, 0, 0);
            continue;
        }
        ExpectFiledIn(o, uint32_t(std::floor((ix0 + 3000) / 384)), uint32_t(std::floor((6644 - iy1) / 384)),
                      uint32_t(std::ceil((ix1 + 3000) / 384)), uint32_t(std::ceil((6644 - iy0) / 384)));
        if (HasFailure())
            return;
    }
    PartitionClear(&p);
    for (Filed& o : objects)
        ExpectFiledIn(o, 0, 0, 0, 0);
}

// Coordinates that are no number give way to the world's edge, as fmax and
// fmin let them; infinities clip; an empty overlap files nowhere; an edge
// on a cell line leaves that line's far cell out. Cells of
// 1536, 16 x 8, worked by hand.
TEST_F(PartitionTest, CellRectsOfUnboundedAndNanEdges) {
    ASSERT_TRUE(PartitionCreate(&p, {0, 0, 24576, 12288}, 16));
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        PartitionRect rect;
        uint32_t      want[4];
    };
    const Case cases[] = {
        {{nan, 100, 3000, 200}, {0, 7, 2, 8}},
        {{100, 100, nan, 200}, {0, 7, 16, 8}},
        {{100, nan, 200, nan}, {0, 0, 1, 8}},
        {{nan, nan, nan, nan}, {0, 0, 16, 8}},
        {{-inf, -inf, inf, inf}, {0, 0, 16, 8}},
        {{-0.0f, 0, 3072, 1536}, {0, 7, 2, 8}},
        // Edges on cell lines, and just past them.
        {{1536, 1536, 3072, 3072}, {1, 6, 2, 7}},
        {{1535.9f, 1535.9f, 3072.1f, 3072.1f}, {0, 5, 3, 8}},
        {{5000, 100, 5000, 200}, {0, 0, 0, 0}},
        {{inf, 0, inf, 100}, {0, 0, 0, 0}},
        {{-inf, 0, -inf, 100}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        uint32_t r[4];
        PartitionGetCellRect(&p, r, c.rect);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(r[i], c.want[i]) << c.rect.x0 << " " << c.rect.y0 << " " << c.rect.x1 << " " << c.rect.y1
                                       << " [" << i << "]";
    }
}

TEST_F(PartitionTest, CellRectsAndQueries) {
    ASSERT_TRUE(PartitionCreate(&p, {0, 0, 24576, 12288}, 16));
    uint32_t r[4];
    PartitionGetCellRect(&p, r, {-100, 0, 0, 500});  // touches only the left edge
    EXPECT_EQ(r[0] | r[1] | r[2] | r[3], 0u);
    PartitionGetCellRect(&p, r, {1536, 10000, 3073, 12288});
    EXPECT_EQ(r[0], 1u);
    EXPECT_EQ(r[1], 0u);
    EXPECT_EQ(r[2], 3u);
    EXPECT_EQ(r[3], 2u);

    const uint32_t all[4] = {0, 0, 16, 8};
    PartitionQuery(&p, all);
    EXPECT_EQ(p.m_result.Count(), 0u);  // no tags anywhere

    Filed a, b;
    // Unfiled before they go, however the test ends: the cells' tags are
    // linked into their records, which die with this frame.
    struct Unfile {
        CPartition* partition;
        ~Unfile() { PartitionClear(partition); }
    } unfile{&p};
    PartitionUpdateRect(&p, &a, {10, 12000, 20, 12100});     // cell (0, 0)
    PartitionUpdateRect(&p, &b, {3100, 12000, 3200, 12100});  // cell (2, 0)
    PartitionQuery(&p, all);
    ASSERT_EQ(p.m_result.Count(), 2u);
    EXPECT_EQ(p.m_result[0], &p.m_cells[0]);
    EXPECT_EQ(p.m_result[1], &p.m_cells[2]);
    const uint32_t outside[4] = {20, 0, 30, 8};  // clips to nothing: the result stays
    PartitionQuery(&p, outside);
    EXPECT_EQ(p.m_result.Count(), 2u);
    const uint32_t second[4] = {1, 0, 16, 1};
    PartitionQuery(&p, second);
    ASSERT_EQ(p.m_result.Count(), 1u);
    EXPECT_EQ(p.m_result[0], &p.m_cells[2]);
}

// 1000 units of 192-unit cells round down to 5: the last 40 units still file
// into the last column and row, so nothing inside the map goes unfound.
TEST_F(PartitionTest, TheStripPastARoundedDownGridFilesIntoTheLastCells) {
    ASSERT_TRUE(PartitionCreate(&p, {0, 0, 1000, 1000}, 2));
    ASSERT_EQ(p.m_dims[0], 5u);
    Filed a, b;
    struct Unfile {
        CPartition* partition;
        ~Unfile() { PartitionClear(partition); }
    } unfile{&p};
    PartitionUpdateRect(&p, &a, {980, 5, 990, 15});
    ExpectFiledIn(a, 4, 4, 5, 5);
    PartitionUpdateRect(&p, &b, {900, 900, 995, 995});
    ExpectFiledIn(b, 4, 0, 5, 1);
}

TEST(PartitionRebase, MovesARectangleToAnOrigin) {
    struct Case {
        uint32_t rect[4], origin[2], level, out[4];
    } cases[] = {
        {{5, 6, 10, 9}, {3, 2}, 4, {14, 16, 19, 19}},
        {{13, 6, 20, 9}, {5, 0}, 2, {41, 54, 48, 57}},
        {{5, 6, 10, 9}, {100, 0}, 2, {0, 54, 5, 57}},  // below the margin: raised to 0
    };
    for (const Case& c : cases) {
        uint32_t out[4];
        PartitionRebaseRect(c.rect, c.origin, c.level, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], c.out[i]) << i;
    }
}

TEST(BitArray2dDeathTest, RowsGrowTogetherAndHoldPairs) {
    BitArray2d table;
    BitArray2dEnsureWords(&table, 40);
    BitArray2dEnsureRows(&table, 3);
    for (uint32_t k = 0; k <= 3; ++k) {
        TArray<uint32_t>* row = BitArray2dRow(&table, k);
        ASSERT_EQ(row->Count(), 41u);
        for (uint32_t w : *row)
            EXPECT_EQ(w, 0u);
    }
    // The 2-bit value of agents a and b: row a >> 4, word b, bits 2 (a & 15).
    auto set = [&](uint32_t a, uint32_t b, uint32_t v) {
        (*BitArray2dRow(&table, a >> 4))[b] |= v << (2 * (a & 15));
    };
    set(37, 40, 3);
    set(5, 40, 1);
    EXPECT_EQ((*BitArray2dRow(&table, 2))[40], 3u << 10);
    EXPECT_EQ((*BitArray2dRow(&table, 0))[40], 1u << 10);
    BitArray2dEnsureWords(&table, 99);
    EXPECT_EQ(BitArray2dRow(&table, 3)->Count(), 100u);
    EXPECT_EQ((*BitArray2dRow(&table, 2))[40], 3u << 10);
    EXPECT_DEATH(BitArray2dRow(&table, 4), "array");
}

} // namespace
