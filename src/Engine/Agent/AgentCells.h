// The agent cell grid: each world files its agents under the 2048-unit cells
// that their circles cover, one bit set of agent ids per cell and link, so a
// neighbour query is a word-wise OR over the covered cells.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Map/Path/PathPoint.h"

constexpr float    AGENT_CELL_SIZE = 2048.0f;
constexpr uint32_t AGENT_CELL_LINKS = 2;
constexpr uint32_t AGENT_LINK_BLOCKING = 0;
constexpr uint32_t AGENT_LINK_RADIUS   = 1;

// Cells x0..x1, y0..y1 with x1 and y1 exclusive.
struct AgentCellRect {
    int8_t x0, y0, x1, y1;
    bool operator==(const AgentCellRect&) const = default;
};

class CAgentCells {
public:
    void                 SetDims(const AgentCellRect& dims);
    const AgentCellRect& GetDims() const { return m_dims; }

    static AgentCellRect CellRect(const Vec2& point, float radius);
    void Clip(AgentCellRect* rect) const;
    void Add(uint32_t link, uint32_t id, const AgentCellRect& rect);
    void RemoveFrom(uint32_t link, uint32_t id, const AgentCellRect& rect);
    // 1 when the id moved from the stored cells to the clipped new ones.
    uint32_t Update(uint32_t link, uint32_t id, AgentCellRect* stored, AgentCellRect next);
    void Query(BitArray* out, uint32_t link, AgentCellRect rect) const;
    void AssertInside(const PathPoint& point) const;

    const BitArray& Cell(uint32_t link, int32_t x, int32_t y) const;

private:
    void CheckRect(uint32_t link, const AgentCellRect& rect) const;
    uint32_t IndexOf(int32_t x, int32_t y) const;

    TArray<BitArray> m_links[AGENT_CELL_LINKS];
    AgentCellRect    m_dims = {0, 0, 0, 0};
};
