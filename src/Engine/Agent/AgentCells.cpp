/*
 * Turns circles into rectangles of grid cells and keeps the bit sets that say which ids cover each
 * cell. SetDims has to come first, since the other methods index and clip by its bounds. After
 * that Update moves an id between rectangles, using the one its caller stored to know which bits
 * to clear, so that stored value must match what was last added. Query clips in the same way and
 * gathers the ids of the cells asked for.
 */
#include "Engine/Agent/AgentCells.h"

#include <cmath>

#include "Base/Rtl/Assert.h"

namespace {

// The comparisons are negated so that NaN takes the first return and never reaches the cast, which
// is undefined for it.
int8_t ToCell(float v) {
    // Circles of agents lie inside the grid, whose cells fit in a byte.
    if (!(v >= -128))
        return -128;
    if (!(v <= 127))
        return 127;
    return int8_t(v);
}

} // namespace

void CAgentCells::SetDims(const AgentCellRect& dims) {
    ASSERT(dims.x1 >= dims.x0 && dims.y1 >= dims.y0);
    m_dims         = dims;
    uint32_t cells = uint32_t(dims.x1 - dims.x0) * uint32_t(dims.y1 - dims.y0);
    // The row width comes from these bounds, so an id filed under other bounds would be looked for
    // at the wrong index.
    for (TArray<BitArray>& link : m_links)
        link.SetCount(cells);
}

// A circle that only touches a cell border counts in both cells. With x 3000 and radius 100 the
// span 2900..3100 gives 1..2, cell 1 alone; with x 2148 the span starts exactly at 2048 and gives
// 0..2.
AgentCellRect CAgentCells::CellRect(const Vec2& p, float r) {
    return {ToCell(std::ceil((p.x - r) / AGENT_CELL_SIZE) - 1), ToCell(std::ceil((p.y - r) / AGENT_CELL_SIZE) - 1),
            ToCell(std::floor((p.x + r) / AGENT_CELL_SIZE) + 1), ToCell(std::floor((p.y + r) / AGENT_CELL_SIZE) + 1)};
}

// A rectangle wholly outside the grid collapses to an empty one on its border, because both edges
// go through the same clamp.
void CAgentCells::Clip(AgentCellRect* rect) const {
    ASSERTMSG(rect->x1 >= rect->x0, "rect->x1 >= rect->x0");
    ASSERTMSG(rect->y1 >= rect->y0, "rect->y1 >= rect->y0");
    auto clamp = [](int8_t v, int8_t lo, int8_t hi) { return v < lo ? lo : v > hi ? hi : v; };
    rect->x0 = clamp(rect->x0, m_dims.x0, m_dims.x1);
    rect->x1 = clamp(rect->x1, m_dims.x0, m_dims.x1);
    rect->y0 = clamp(rect->y0, m_dims.y0, m_dims.y1);
    rect->y1 = clamp(rect->y1, m_dims.y0, m_dims.y1);
    ASSERTMSG(rect->x1 >= rect->x0, "rect->x1 >= rect->x0");
    ASSERTMSG(rect->y1 >= rect->y0, "rect->y1 >= rect->y0");
}

void CAgentCells::CheckRect(uint32_t link, const AgentCellRect& rect) const {
    ASSERTMSG(link < AGENT_CELL_LINKS, "link < LINKS");
    ASSERTMSG(rect.x1 >= rect.x0, "rect.x1 >= rect.x0");
    ASSERTMSG(rect.y1 >= rect.y0, "rect.y1 >= rect.y0");
    ASSERTMSG(rect.x0 >= m_dims.x0, "rect.x0 >= m_dims.x0");
    ASSERTMSG(rect.y0 >= m_dims.y0, "rect.y0 >= m_dims.y0");
    ASSERTMSG(rect.x1 <= m_dims.x1, "rect.x1 <= m_dims.x1");
    ASSERTMSG(rect.y1 <= m_dims.y1, "rect.y1 <= m_dims.y1");
}

uint32_t CAgentCells::IndexOf(int32_t x, int32_t y) const {
    return uint32_t(y - m_dims.y0) * uint32_t(m_dims.x1 - m_dims.x0) + uint32_t(x - m_dims.x0);
}

const BitArray& CAgentCells::Cell(uint32_t link, int32_t x, int32_t y) const {
    ASSERT(link < AGENT_CELL_LINKS);
    ASSERT(x >= m_dims.x0 && x < m_dims.x1 && y >= m_dims.y0 && y < m_dims.y1);
    return m_links[link][IndexOf(x, y)];
}

void CAgentCells::Add(uint32_t link, uint32_t id, const AgentCellRect& rect) {
    CheckRect(link, rect);
    for (int32_t y = rect.y0; y < rect.y1; ++y) {
        for (int32_t x = rect.x0; x < rect.x1; ++x)
            BitArraySetBit(&m_links[link][IndexOf(x, y)], id);
    }
}

void CAgentCells::RemoveFrom(uint32_t link, uint32_t id, const AgentCellRect& rect) {
    CheckRect(link, rect);
    for (int32_t y = rect.y0; y < rect.y1; ++y) {
        for (int32_t x = rect.x0; x < rect.x1; ++x)
            BitArrayClear(&m_links[link][IndexOf(x, y)], id);  // also drops trailing zero words
    }
}

uint32_t CAgentCells::Update(uint32_t link, uint32_t id, AgentCellRect* stored, AgentCellRect next) {
    Clip(&next);
    // Both sides are clipped, so movement beyond the grid border is no change.
    if (next == *stored)
        return 0;
    // Removal comes first: the rectangles may overlap, and clearing last would wipe the bits just
    // set in shared cells.
    RemoveFrom(link, id, *stored);
    Add(link, id, next);
    *stored = next;
    return 1;
}

// The result is by cell, not by distance, and includes the asking id if it is filed there; callers
// test the exact radius themselves.
void CAgentCells::Query(BitArray* out, uint32_t link, AgentCellRect rect) const {
    ASSERTMSG(link < AGENT_CELL_LINKS, "link < LINKS");
    Clip(&rect);
    out->SetCount(0);
    for (int32_t y = rect.y0; y < rect.y1; ++y) {
        for (int32_t x = rect.x0; x < rect.x1; ++x)
            BitArrayOr(out, m_links[link][IndexOf(x, y)]);
    }
}

void CAgentCells::AssertInside(const PathPoint& point) const {
    ASSERTMSG(point.position.x >= m_dims.x0 * AGENT_CELL_SIZE, "point.position.x >= m_dims.x0 * CELL_SIZE");
    ASSERTMSG(point.position.x <= m_dims.x1 * AGENT_CELL_SIZE, "point.position.x <= m_dims.x1 * CELL_SIZE");
    ASSERTMSG(point.position.y >= m_dims.y0 * AGENT_CELL_SIZE, "point.position.y >= m_dims.y0 * CELL_SIZE");
    ASSERTMSG(point.position.y <= m_dims.y1 * AGENT_CELL_SIZE, "point.position.y <= m_dims.y1 * CELL_SIZE");
}
