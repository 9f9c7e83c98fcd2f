/*
 * Checks how a point and radius become a half-open rectangle of cells, and how ids are filed,
 * moved and found through such rectangles. The second test is one running sequence on a small
 * grid: the caller's stored rectangle carries an id's place from one update to the next, so later
 * expectations depend on the earlier calls. Rectangles or points outside the grid end it.
 */
#include <gtest/gtest.h>

#include "Engine/Agent/AgentCells.h"

namespace {

TEST(AgentCells, CellRectFilesBordersOnBothSides) {
    // Cells are 2048 units wide. With x 4000 and radius 100 the span is 3900 to 4100, cells 1 and
    // 2, hence x0 1 and x1 3.
    struct Case {
        Vec2          point;
        float         radius;
        AgentCellRect rect;
    } cases[] = {
        {{100, 100}, 50, {0, 0, 1, 1}},
        {{2048, 0}, 0, {0, -1, 2, 1}},
        {{-1, -1}, 0, {-1, -1, 0, 0}},
        {{4000, 1000}, 100, {1, 0, 3, 1}},
        {{1900, 1000}, 147, {0, 0, 1, 1}},
        {{1900, 1000}, 148, {0, 0, 2, 1}},  // touches x 2048
        {{1000, 100}, 100, {0, -1, 1, 1}},   // touches y 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAgentCells::CellRect(c.point, c.radius), c.rect) << c.point.x << "," << c.radius;
}

TEST(AgentCellsDeathTest, UpdateMovesIdsAndQueriesOrTheCells) {
    CAgentCells cells;
    cells.SetDims({-1, -1, 3, 2});
    // An empty rectangle: the id is in no cell yet.
    AgentCellRect stored = {0, 0, 0, 0};
    EXPECT_EQ(cells.Update(AGENT_LINK_BLOCKING, 70, &stored, {-1, -1, 1, 1}), 1u);
    EXPECT_TRUE(BitArrayTest(cells.Cell(AGENT_LINK_BLOCKING, -1, -1), 70));
    EXPECT_FALSE(BitArrayTest(cells.Cell(AGENT_LINK_RADIUS, -1, -1), 70));
    // A rectangle that clips to the stored one changes nothing.
    EXPECT_EQ(cells.Update(AGENT_LINK_BLOCKING, 70, &stored, {-5, -9, 1, 1}), 0u);
    EXPECT_EQ(stored, (AgentCellRect{-1, -1, 1, 1}));

    AgentCellRect other = {0, 0, 0, 0};
    // Shares only cell (0, 0) with id 70.
    cells.Update(AGENT_LINK_BLOCKING, 3, &other, {0, 0, 3, 2});
    BitArray found;
    cells.Query(&found, AGENT_LINK_BLOCKING, {0, 0, 1, 1});
    EXPECT_TRUE(BitArrayTest(found, 3));
    EXPECT_TRUE(BitArrayTest(found, 70));
    cells.Query(&found, AGENT_LINK_BLOCKING, {2, 1, 9, 9});
    EXPECT_TRUE(BitArrayTest(found, 3));
    EXPECT_FALSE(BitArrayTest(found, 70));

    // Leaving a cell drops the words that were only there for the id.
    EXPECT_EQ(cells.Update(AGENT_LINK_BLOCKING, 70, &stored, {2, 1, 3, 2}), 1u);
    EXPECT_EQ(cells.Cell(AGENT_LINK_BLOCKING, -1, -1).Count(), 0u);
    EXPECT_EQ(cells.Cell(AGENT_LINK_BLOCKING, 0, 0).Count(), 1u);  // id 3 stays
    // The reused array must lose id 3 from the query before.
    cells.Query(&found, AGENT_LINK_BLOCKING, {-1, -1, 0, 0});
    EXPECT_EQ(found.Count(), 0u);

    EXPECT_DEATH(cells.Add(AGENT_LINK_BLOCKING, 1, {-2, 0, 0, 1}), "rect.x0 >= m_dims.x0");
    EXPECT_DEATH(cells.Add(2, 1, {0, 0, 1, 1}), "link < LINKS");
    // The grid ends at x 3 * 2048 = 6144, one unit short of this point.
    EXPECT_DEATH(cells.AssertInside({{6145, 0}, 0, nullptr}), "point.position.x <= m_dims.x1");
}

} // namespace
