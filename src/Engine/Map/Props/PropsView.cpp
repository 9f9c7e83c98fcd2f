// Which props the camera and the water reflection can see this frame: the
// partition cells around the camera whose bits the map's visibility sets
// hold, each prop listed once however many cells it is filed in.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Engine/Map/Props/Props.h"

namespace {

constexpr uint32_t PROPS_VIS_LEVEL      = 3;  // 16 tiles a cell, vis bits of 2 tiles at level 0
constexpr uint32_t PROPS_VIS_ROW_BITS   = 400 >> PROPS_VIS_LEVEL;
constexpr uint32_t PROPS_VIS_ROW_WORDS  = (PROPS_VIS_ROW_BITS + 31) / 32;
constexpr int32_t  PROPS_VIS_CAMERA_BLOCK = 12;  // the window's chunks west and north of the camera's

struct PvCell {
    uint32_t index;  // in the grid
    uint32_t mark;   // 1 seen by the camera, 2 in the reflection
};

// The walk reads each seen cell's props from one flat array rather than
// following the cell's tags through the pool, and touches a prop's own
// record only when it is filed in more than one cell.
void PvMakeCellProps(CProps* props) {
    const CPartition& part = props->partition;
    props->cellProps.SetCount(0);
    props->cellStart.SetCount(0);
    for (uint32_t i = 0; i < part.m_cellCount; ++i) {
        props->cellStart.Add(props->cellProps.Count());
        const TList<IPartition::Tag>& tags = part.m_cells[i].tags;
        for (const IPartition::Tag* tag = tags.Head(); tag; tag = tags.Next(tag)) {
            const IPartition::Record* record = PartitionRecordOf(&part, tag->object);
            const bool                alone  = !record->tags.Next(record->tags.Head());
            props->cellProps.Add(reinterpret_cast<uintptr_t>(tag->object) | (alone ? 1u : 0u));
        }
    }
    props->cellStart.Add(props->cellProps.Count());
    props->cellPropsChanges = part.m_changes;
    props->cellPropsMade    = true;
}

bool PvBit(const uint32_t* set, int32_t column, int32_t row) {
    return set && (set[uint32_t(row) * PROPS_VIS_ROW_WORDS + (uint32_t(column) >> 5)] >> (column & 31) & 1);
}

void PvVisibleCells(const CProps* props, const Vec3& point, uint32_t radius, const uint32_t* const sets[2],
                    TArray<PvCell>* out) {
    out->SetCount(0);
    const CPartition& part = props->partition;
    const PartitionRect& w = part.m_world;
    const float x = std::clamp(point.x, w.x0, w.x1 - 1), y = std::clamp(point.y, w.y0, w.y1 - 1);
    const int32_t tx = int32_t(std::floor((x - w.x0) / PARTITION_TILE_SIZE));
    const int32_t ty = int32_t(std::floor((w.y1 - y) / PARTITION_TILE_SIZE));
    const int32_t cx = tx >> (PROPS_VIS_LEVEL + 1), cy = ty >> (PROPS_VIS_LEVEL + 1);
    const int32_t r  = int32_t(radius);
    const int32_t x0 = std::max({cx - r, 0, int32_t(part.m_bounds[0])});
    const int32_t x1 = std::min({cx + r, int32_t(part.m_dims[0]), int32_t(part.m_bounds[2])});
    const int32_t y0 = std::max({cy - r, 0, int32_t(part.m_bounds[1])});
    const int32_t y1 = std::min({cy + r, int32_t(part.m_dims[1]), int32_t(part.m_bounds[3])});
    if (x0 >= x1 || y0 >= y1)
        return;
    const int32_t s       = 4 - int32_t(PROPS_VIS_LEVEL);
    const int32_t colBase = ((tx >> 5) - PROPS_VIS_CAMERA_BLOCK) * (1 << s);
    const int32_t rowBase = ((ty >> 5) - PROPS_VIS_CAMERA_BLOCK) * (1 << s);
    for (int32_t row = y0; row < y1; ++row) {
        const int32_t bitRow = row - rowBase;
        // Cells beyond the visibility window are not seen (a radius of the
        // largest view distance stays inside it).
        if (bitRow < 0 || bitRow >= int32_t(PROPS_VIS_ROW_BITS))
            continue;
        for (int32_t column = x0; column < x1; ++column) {
            const int32_t bitColumn = column - colBase;
            if (bitColumn < 0 || bitColumn >= int32_t(PROPS_VIS_ROW_BITS))
                continue;
            const uint32_t index = uint32_t(row) * part.m_dims[0] + uint32_t(column);
            if (props->cellStart[index] == props->cellStart[index + 1])
                continue;
            const uint32_t mark = (PvBit(sets[0], bitColumn, bitRow) ? 1u : 0u) |
                                  (PvBit(sets[1], bitColumn, bitRow) ? 2u : 0u);
            if (mark)
                out->Add(PvCell{index, mark});
        }
    }
}

} // namespace

void PropsSetView(CProps* props, const Vec3& camera, const Vec3& target, float viewDistance, const uint32_t* view,
                  const uint32_t* reflection) {
    ASSERTMSG(props, "props");
    props->camera   = camera;
    props->toTarget = {target.x - camera.x, target.y - camera.y, target.z - camera.z};
    const Vec3& d   = props->toTarget;
    props->distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A camera on its target has no direction; the fade tells it by length.
    props->unitDir = props->distance > 0
                         ? Vec3{d.x / props->distance, d.y / props->distance, d.z / props->distance}
                         : Vec3{0, 0, 0};
    props->viewList.SetCount(0);
    props->reflectList.SetCount(0);
    if (props->filed) {
        const uint32_t radius =
            uint32_t(std::ceil(std::fmin(props->m_maxViewDist, viewDistance) / PROPS_CELL_SIZE));
        const uint32_t* const sets[2] = {view, reflection};
        if (!props->cellPropsMade || props->cellPropsChanges != props->partition.m_changes)
            PvMakeCellProps(props);
        static TArray<PvCell> s_cells{64};
        PvVisibleCells(props, camera, radius, sets, &s_cells);
        const uint32_t stamp = ++props->partition.m_queryCounter;
        for (const PvCell& c : s_cells) {
            const uintptr_t* at  = props->cellProps.Ptr() + props->cellStart[c.index];
            const uintptr_t* end = props->cellProps.Ptr() + props->cellStart[c.index + 1];
            for (; at != end; ++at) {
                IProps::Prop* prop = reinterpret_cast<IProps::Prop*>(*at & ~uintptr_t(1));
                if (*at & 1) {
                    if (c.mark & 1)
                        props->viewList.Add(prop);
                    if (c.mark & 2)
                        props->reflectList.Add(prop);
                    continue;
                }
                if ((c.mark & 1) && prop->viewStamp != stamp) {
                    prop->viewStamp = stamp;
                    props->viewList.Add(prop);
                }
                if ((c.mark & 2) && prop->reflectStamp != stamp) {
                    prop->reflectStamp = stamp;
                    props->reflectList.Add(prop);
                }
            }
        }
    }
    for (IProps::Prop* prop : props->alwaysList) {
        props->viewList.Add(prop);
        props->reflectList.Add(prop);
    }
}
