// The zone map: per level a ring-buffer window of cells around the focus,
// the instance blocks the cells point into, the visibility lists and the
// per-frame animation and fading of the instances.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Engine/Map/Vis/MapVis.h"
#include "Engine/Map/Zones/ZonesPriv.h"

using namespace IZones;

namespace {

// Copied into a map by ZonesNew, so a change affects maps created later and leaves existing ones
// alone.
uint32_t s_detail = 1;

// Slightly different animation speeds that ZonesRender deals out in turn, so neighbouring
// instances drift out of step.
constexpr float s_swayFactor[4]  = {1.0f, 1.01f, 0.99f, 1.005f};
constexpr float OCCLUDER_HEIGHT  = 36.0f;

int32_t Wrap(int32_t v, int32_t size) {
    // The remainder keeps the sign of v, so -1 with size 48 stays -1 and needs the size added to
    // become 47.
    v %= size;
    return v < 0 ? v + size : v;
}

// Inside the window the sums lie in [0, 2 size): one subtraction wraps them.
int32_t WrapOnce(int32_t v, int32_t size) {
    if (v >= size)
        v -= size;
    // Coordinates outside the window can miss the range even after one subtraction and take the
    // full remainder instead.
    return v >= 0 && v < size ? v : Wrap(v, size);
}

// Maps a cell to its place in the ring: the distance from the window's corner plus the corner's
// own ring position. With width 48, origin 100 and ring 46, cell 105 gives 5 + 46 = 51, which
// wraps to 3. A cell outside the window aliases one inside, so callers keep to the active window.
uint32_t Slot(const MapLevel& lv, int32_t x, int32_t y) {
    return uint32_t(WrapOnce(x - lv.originX + lv.ringX, lv.width) +
                    lv.width * WrapOnce(y - lv.originY + lv.ringY, lv.height));
}

// Rectangles that do not overlap give an inverted result, so the caller tests Empty before using
// it.
IntRect Intersect(const IntRect& a, const IntRect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

float Dist2d(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// A model's own fade start counts only when it is finite and later than the layer's.
// ZoneInitialOpacity applies the same rule, and the two must agree or an instance would jump in
// opacity on its first update.
float FadeStartOf(const Prop& prop) {
    const ZoneLayer* layer = prop.layer;
    const float      model = layer->modelFade[prop.modelSlot];
    return model > layer->fadeStart && std::isfinite(model) ? model : layer->fadeStart;
}

// Falls linearly from 1 at fadeStart to 0 at maxDist: with 960 and 2208, a distance of 1584 gives
// 624 / 1248 = 0.5.
float DistanceOpacity(float d, float fadeStart, float maxDist) {
    if (d <= fadeStart)
        return 1;
    return std::clamp((maxDist - d) / (maxDist - fadeStart), 0.0f, 1.0f);
}

// The strips of `outer` outside `inner`: beside it in x over the full
// height, then beside it in y across inner's x range.
template <typename F>
void ForStrips(const IntRect& outer, const IntRect& inner, F f) {
    // The strips do not overlap, so each cell is visited once, provided inner lies within outer. A
    // diagonal step produces two of them.
    if (outer.x0 < inner.x0)
        f(IntRect{outer.x0, outer.y0, inner.x0, outer.y1});
    if (outer.x1 > inner.x1)
        f(IntRect{inner.x1, outer.y0, outer.x1, outer.y1});
    if (outer.y0 < inner.y0)
        f(IntRect{inner.x0, outer.y0, inner.x1, inner.y0});
    if (outer.y1 > inner.y1)
        f(IntRect{inner.x0, inner.y1, inner.x1, outer.y1});
}

// Moves one level's window to the new centre. With an overlap, only the cells that leave are
// released and only those that enter are populated; otherwise everything is replaced. Releases
// come first, while origin and ring still describe the old window, because the cell lookup depends
// on both.
void MoveWindow(CZones* zones, uint32_t level, int32_t cx, int32_t cy) {
    MapLevel&     lv = zones->map.levels[level];
    const int32_t R  = int32_t(ZoneLevelRadius(level, zones->map.detail));
    // Clipped to the map, and at most 2R cells on a side. That is the ring's width, so no two
    // cells of a window share a slot.
    IntRect       next{std::max(cx - R, lv.mapCells.x0), std::max(cy - R, lv.mapCells.y0),
                 std::min(cx + R, lv.mapCells.x1), std::min(cy + R, lv.mapCells.y1)};
    if (next.Empty())
        next = {};
    const IntRect old = lv.active;
    if (next == old)
        return;
    const IntRect I = Intersect(old, next);
    if (!old.Empty() && !next.Empty() && !I.Empty()) {
        ForStrips(old, I, [&](const IntRect& r) { ZoneMapReleaseRect(zones, level, r); });
        // Origin and ring shift by the same amount, so cells that stay keep their slot and need no
        // copying. With width 48, cell 5 at origin 0 and ring 46 is in slot 3; after a move by 4
        // the origin is 4, the ring 2, and the slot still 3.
        lv.originX += next.x0 - old.x0;
        lv.originY += next.y0 - old.y0;
        lv.ringX = Wrap(lv.ringX + next.x0 - old.x0, lv.width);
        lv.ringY = Wrap(lv.ringY + next.y0 - old.y0, lv.height);
        lv.active = next;
        ForStrips(next, I, [&](const IntRect& r) { ZoneMapPopulateRect(zones, level, r); });
        return;
    }
    if (!old.Empty())
        ZoneMapReleaseRect(zones, level, old);
    // Must follow the release above, which finds its cells through the old origin and ring.
    ZoneMapResetRing(&zones->map, level, next.x0, next.y0);
    lv.active = next;
    if (!next.Empty())
        ZoneMapPopulateRect(zones, level, next);
}

// The bit index of cell a (counted in the level's cells from the map's
// edge) in a vis window of 25 blocks of 2^s cells centred on block b.
int32_t VisIndex(int32_t a, int32_t b, int32_t s) {
    // The low s bits are the place within a block; the block's distance from b is shifted by 12 so
    // that b sits in the middle of 25. For s = 3, b = 2 and a = 21 this is 5 + (12 << 3) = 101. A
    // result below 0 or from 25 << s up lies outside the window, and callers must test for it.
    return (a & ((1 << s) - 1)) + (((a >> s) - b + 12) << s);
}

// Level 0 at block granularity: vis level 1 holds one bit per 4 x 4 block
// of finest cells, eight a light block's edge.
void GatherVisibleClusters(CZones* zones, int32_t bx, int32_t by) {
    CZoneMap&       m = zones->map;
    const uint32_t *normalEnd = nullptr, *reflectEnd = nullptr;
    // Both visibility sets are needed; if either is absent, no cluster is listed.
    const uint32_t* normal  = MapVisGetLevel(MAP_VIS_VIEW, 1, &normalEnd);
    const uint32_t* reflect = MapVisGetLevel(MAP_VIS_WATER, 1, &reflectEnd);
    if (!normal || !reflect || m.clusters.empty())
        return;
    const MapLevel& lv          = m.levels[0];
    constexpr int32_t s = 3, bits = 25 << 3;
    constexpr uint32_t wordsPerRow = (200u + 31) / 32;
    if (lv.active.Empty())
        return;
    // Blocks step by 4 from the window's lower corner, walked from the top.
    for (int32_t y0 = lv.active.y0 + (lv.active.y1 - lv.active.y0 - 1) / 4 * 4; y0 >= lv.active.y0; y0 -= 4) {
        // Rows are counted downwards from the map's upper edge, while cell y grows upwards. The
        // shift by 2 turns finest cells into 4 x 4 blocks.
        const int32_t ay  = (lv.mapCells.y1 - 1 - y0) >> 2;
        const int32_t row = VisIndex(ay, by, s);
        if (row < 0 || row >= bits)
            continue;
        for (int32_t x = lv.active.x0; x < lv.active.x1; x += 4) {
            const int32_t ax  = (x - lv.mapCells.x0) >> 2;
            const int32_t col = VisIndex(ax, bx, s);
            if (col < 0 || col >= bits)
                continue;
            const size_t word = size_t(row) * wordsPerRow + size_t(col >> 5);
            // Keeps the read inside the bit array when it is shorter than a full window.
            if (normal + word >= normalEnd || reflect + word >= reflectEnd)
                continue;
            Cluster* cluster = ZoneClusterAt(&m, x, y0);
            if (!cluster || !cluster->model)
                continue;
            // The view and water sets are independent, so one cluster can be in both lists.
            if (normal[word] >> (col & 31) & 1)
                m.visibleClusters[0].push_back(cluster);
            if (reflect[word] >> (col & 31) & 1)
                m.visibleClusters[1].push_back(cluster);
        }
    }
}

// Lists the instances of levels 1 and up whose cells are marked visible, separately for view and
// water. Level 0 is left to GatherVisibleClusters, since it is drawn as merged models. The
// pointers lead into propBlocks and are good until cells are next stored.
void GatherVisible(CZones* zones) {
    CZoneMap& m = zones->map;
    // A focus outside the map is pulled to its edge, so the block numbers below refer to the map.
    const float fx = std::clamp(m.focus.x, m.mapRect.x0, m.mapRect.x1);
    const float fy = std::clamp(m.focus.y, m.mapRect.y0, m.mapRect.y1);
    // 96 units make a finest cell and 32 cells a light block: 3200 units from the edge is cell 33,
    // block 1.
    const int32_t bx = int32_t(std::floor((fx - m.mapRect.x0) / 96.0f)) >> 5;
    const int32_t by = int32_t(std::floor((m.mapRect.y1 - fy) / 96.0f)) >> 5;
    for (uint32_t level = 1; level < ZONE_LEVEL_COUNT; ++level) {
        const uint32_t *normalEnd = nullptr, *reflectEnd = nullptr;
        const uint32_t* normal  = MapVisGetLevel(MAP_VIS_VIEW, level - 1, &normalEnd);
        const uint32_t* reflect = MapVisGetLevel(MAP_VIS_WATER, level - 1, &reflectEnd);
        if (!normal || !reflect)
            continue;
        const MapLevel& lv          = m.levels[level];
        // A light block is 2^s cells of this level on a side: 16 at level 1 down to 2 at level 4.
        // Level 1 therefore has 400 bits per row, in 13 words.
        const int32_t   s           = int32_t(5 - level);
        const int32_t   bits        = 25 << s;
        const uint32_t  wordsPerRow = ((400u >> (level - 1)) + 31) / 32;
        for (int32_t y = lv.active.y1 - 1; y >= lv.active.y0; --y) {
            const int32_t ay  = lv.mapCells.y1 - 1 - y;
            const int32_t row = VisIndex(ay, by, s);
            if (row < 0 || row >= bits)
                continue;
            for (int32_t x = lv.active.x0; x < lv.active.x1; ++x) {
                const int32_t ax  = x - lv.mapCells.x0;
                const int32_t col = VisIndex(ax, bx, s);
                if (col < 0 || col >= bits)
                    continue;
                const size_t word = size_t(row) * wordsPerRow + size_t(col >> 5);
                if (normal + word >= normalEnd || reflect + word >= reflectEnd)
                    continue;
                const bool nv = normal[word] >> (col & 31) & 1, rv = reflect[word] >> (col & 31) & 1;
                const uint32_t cell = lv.grid[Slot(lv, x, y)];
                if ((!nv && !rv) || !cell)
                    continue;
                // The cell word was tested for zero above, which ZoneMapBlock needs, as an empty
                // cell has no block.
                Prop* props = ZoneMapBlock(&m, cell);
                for (uint32_t i = 0; i < cell >> 29; ++i) {
                    if (nv)
                        m.visibleProps[0].push_back(props + i);
                    if (rv)
                        m.visibleProps[1].push_back(props + i);
                }
            }
        }
    }
}

// Tells whether the instance stands between focus and eye. The cheap tests go first: height above
// 36, then the ground segment from focus to eye against a circle around the instance. Only then is
// the ray cast, and only at the list entries from first on, which are those this instance just
// added.
bool Occluding(CZones* zones, const Prop& prop, const TArray<HGrModel>& list, uint32_t first) {
    const CZoneMap&   m     = zones->map;
    const ModelEntry* entry = prop.layer->modelEntries[prop.modelSlot];
    if (first >= list.Count() || m.cameraFadeOff || !entry || entry->excluded || !(entry->height > OCCLUDER_HEIGHT))
        return false;
    float t0, t1;
    if (!MathSegmentCircle2d({prop.position.x, prop.position.y, entry->height}, {m.focus.x, m.focus.y},
                             {m.eye.x - m.focus.x, m.eye.y - m.focus.y}, &t0, &t1))
        return false;
    for (uint32_t i = first; i < list.Count(); ++i) {
        // Set anew for each model, so the length passed in is the full distance from focus to eye
        // each time.
        float dist = m.viewDist;
        if (GrModelIntersectRay(list[i], m.focus, m.viewDir, 0, &dist, 0))
            return true;
    }
    return false;
}

// Past the fade start, distance alone sets the opacity. Nearer, level 1 is fully opaque, while
// coarser levels fade when they block the camera, with a timer that delays both directions so a
// brief change does not flicker.
void UpdateFade(CZones* zones, Prop* prop, float dt, const TArray<HGrModel>& list, uint32_t first) {
    CZoneMap&   m         = zones->map;
    const float before    = prop->opacity;
    const float fadeStart = FadeStartOf(*prop);
    const float maxDist   = ZoneMapDrawDistance(&m, prop->mipLevel);
    const float d         = Dist2d(prop->position, m.focus);
    if (d > fadeStart) {
        prop->opacity = std::clamp((maxDist - d) / (maxDist - fadeStart), 0.0f, 1.0f);
    } else if (prop->mipLevel < 2) {
        prop->opacity = 1;
    } else if (Occluding(zones, *prop, list, first)) {
        // The timer must run out before the fade begins. From full opacity it holds 1.5, then
        // opacity falls by 2 per unit of dt to 0.2, which takes another 0.4.
        if (prop->fadeTimer > 0)
            prop->fadeTimer = std::max(prop->fadeTimer - dt, 0.0f);
        else
            prop->opacity = std::max(prop->opacity - 2 * dt, 0.2f);
    } else {
        // Once clear, the timer first climbs to 0.5, then opacity rises by 4 per unit of dt.
        // Reaching 1 rearms the timer at 1.5 for the next time the view is blocked.
        if (prop->fadeTimer < 0.5f) {
            prop->fadeTimer = std::min(prop->fadeTimer + dt, 0.5f);
        } else {
            prop->opacity = std::min(prop->opacity + 4 * dt, 1.0f);
            if (prop->opacity >= 1)
                prop->fadeTimer = 1.5f;
        }
    }
    ASSERTMSG(prop->opacity <= 1.0f, "prop->opacity <= 1.0f");
    ASSERTMSG(prop->opacity >= 0.0f, "prop->opacity >= 0.0f");
    // The model is told only when the opacity changed in this update.
    if (prop->opacity != before && prop->model)
        ModelSetOpacity(prop->model, uint32_t(MathRound(prop->opacity * 255)));
}

} // namespace

namespace IZones {

// One cell short of the window's radius, so instances end before the window does. Levels 1 to 4
// have a border of one cell, which makes this exactly ZoneLevelDistance; level 0 at detail 1 gives
// 23 * 96 = 2208.
float ZoneMapDrawDistance(const CZoneMap* map, uint32_t level) {
    return float((ZoneLevelRadius(level, map->detail) - 1) * s_levelCellSize[level]);
}

// Takes layer and slot as arguments, so of the instance itself only the position is read.
float ZoneInitialOpacity(const CZoneMap* map, const Prop& prop, const ZoneLayer* layer, uint32_t slot) {
    const float model     = layer->modelFade[slot];
    const float fadeStart = model > layer->fadeStart && std::isfinite(model) ? model : layer->fadeStart;
    return DistanceOpacity(Dist2d(prop.position, map->focus), fadeStart, ZoneMapDrawDistance(map, layer->level));
}

// The pointer leads into the ring, where a word of 0 means an empty cell.
uint32_t* ZoneMapCellWord(CZoneMap* map, uint32_t level, int32_t x, int32_t y) {
    MapLevel& lv = map->levels[level];
    return &lv.grid[Slot(lv, x, y)];
}

// Reads a cell word: the top three bits are the number of instances, the low 24 the index of the
// first. Blocks are kept in a separate array per count. The word must not be 0, and the pointer
// lasts until that count's array grows.
Prop* ZoneMapBlock(CZoneMap* map, uint32_t word) {
    const uint32_t n = word >> 29;
    ASSERTMSG(n <= SLOTS_PER_CHUNK, "*propCount <= SLOTS_PER_CHUNK");
    return &map->propBlocks[n][word & 0xFFFFFF];
}

// Copies the records into a block and points the cell at it. The cell must be empty, or its old
// block would be lost to the free list. The records must not lie in the array for this count,
// which may be reallocated here.
void ZoneMapStoreCell(CZoneMap* map, uint32_t level, int32_t x, int32_t y, uint32_t mask, uint32_t count,
                      const Prop* records) {
    ASSERTMSG(count, "propCount");
    ASSERTMSG(count <= SLOTS_PER_CHUNK, "propCount <= SLOTS_PER_CHUNK");
    uint32_t index;
    // A freed block is reused only for the same count, so it fits without splitting. The count is
    // tested above because 0 would produce a word that reads as empty.
    if (!map->freeBlocks[count].empty()) {
        index = map->freeBlocks[count].back();
        map->freeBlocks[count].pop_back();
    } else {
        index = uint32_t(map->propBlocks[count].size());
        map->propBlocks[count].resize(index + count);
    }
    // The word holds count, mask and index: count 2, mask 5 and index 6 give 0x45000006. The mask
    // must fit in five bits and the index in 24, or they spill into their neighbours.
    std::copy(records, records + count, map->propBlocks[count].begin() + index);
    *ZoneMapCellWord(map, level, x, y) = index | (mask | count << 5) << 24;
}

// Empties the cells of r, which must lie in the level's current window. At level 0 it starts at a
// block corner and steps by 4, dropping each block's merged model before the instances it was made
// from.
void ZoneMapReleaseRect(CZones* zones, uint32_t level, const IntRect& r) {
    CZoneMap& m = zones->map;
    if (level == 0 && !r.Empty())
        for (int32_t y = r.y0; y < r.y1; y += 4)
            for (int32_t x = r.x0; x < r.x1; x += 4)
                if (Cluster* cluster = ZoneClusterAt(&m, x, y))
                    ZoneReleaseCluster(cluster);
    for (int32_t y = r.y0; y < r.y1; ++y) {
        for (int32_t x = r.x0; x < r.x1; ++x) {
            uint32_t* word = ZoneMapCellWord(&m, level, x, y);
            if (!*word)
                continue;
            const uint32_t n     = *word >> 29;
            Prop*          block = ZoneMapBlock(&m, *word);
            for (uint32_t i = 0; i < n; ++i) {
                // Models are closed here only for the levels above 0; the pointer is cleared at
                // every level.
                if (block[i].mipLevel != 0 && block[i].model)
                    ModelClose(block[i].model);
                block[i].model = nullptr;
            }
            // The storage stays allocated, and its index waits for the next cell with the same
            // number of instances.
            m.freeBlocks[n].push_back(*word & 0xFFFFFF);
            *word = 0;
        }
    }
}

void ZoneMapPopulateRect(CZones* zones, uint32_t level, const IntRect& r) {
    // Fills the cells first, because the cluster builds below read the instances from them.
    zones->pop.PopulateRect(level, r.x0, r.y0, r.x1, r.y1);
    // Placements are collected without drawing anything.
    if (level != 0 || r.Empty() || zones->pop.placementArray)
        return;
    for (int32_t y = r.y0; y < r.y1; y += 4)
        for (int32_t x = r.x0; x < r.x1; x += 4)
            if (Cluster* cluster = ZoneClusterAt(&zones->map, x, y))
                ZoneBuildCluster(zones, x, y, cluster);
}

// Puts the window's corner at slot 0 without clearing the grid, so the cells of the old window
// must already be released.
void ZoneMapResetRing(CZoneMap* map, uint32_t level, int32_t x0, int32_t y0) {
    MapLevel& lv = map->levels[level];
    lv.originX = x0;
    lv.originY = y0;
    lv.ringX = lv.ringY = 0;
}

// Builds an empty map: level sizes are fixed here from the current detail, and no cell is filled
// until ZonesSetView moves the windows. Without grids there are no cells, clusters or partition,
// and ZonesDestroy skips the matching steps.
CZones* ZonesNew(const Rect& mapRect, uint32_t mapFlags, bool withGrids) {
    CZones* zones    = new CZones;
    // The population state points back at its owner, so the object must stay at this address.
    zones->pop.owner = zones;
    CZoneMap& m      = zones->map;
    m.mapRect        = mapRect;
    m.mapFlags       = mapFlags;
    m.detail         = s_detail;
    m.withGrids      = withGrids;
    zones->defs.m_detail = s_detail;
    // Outside the map, so that the first view moves every level.
    m.focus = {2 * mapRect.x0 - mapRect.x1, 2 * mapRect.y1 - mapRect.y0, 0};
    for (uint32_t level = 0; level < ZONE_LEVEL_COUNT; ++level) {
        MapLevel&   lv = m.levels[level];
        const float cs = float(s_levelCellSize[level]);
        lv.mapCells = {MathRound(mapRect.x0 / cs), MathRound(mapRect.y0 / cs), MathRound(mapRect.x1 / cs),
                       MathRound(mapRect.y1 / cs)};
        // Wide enough for an unclipped window. At level 0 this is a multiple of 4 for each detail
        // from 1 up (48, then 168), so the clusters tile it exactly: 12 x 12 at detail 1.
        lv.width = lv.height = int32_t(2 * ZoneLevelRadius(level, m.detail));
        if (withGrids)
            lv.grid.assign(size_t(lv.width) * size_t(lv.height), 0);
    }
    if (withGrids)
        m.clusters.resize(size_t(m.levels[0].width / 4) * size_t(m.levels[0].height / 4));
    if (withGrids) {
        PartitionInit(&zones->pop.partition);
        // Tells the partition where its link sits inside a Zone, and has to be set before the
        // partition is created.
        zones->pop.partition.m_recordOffset = offsetof(Zone, partition);
        zones->pop.hasPartition =
            PartitionCreate(&zones->pop.partition, {mapRect.x0, mapRect.y0, mapRect.x1, mapRect.y1}, 16);
    }
    return zones;
}

} // namespace IZones

CZones* ZonesCreate(const Rect& mapRect, uint32_t mapFlags) {
    return ZonesNew(mapRect, mapFlags, true);
}

// Takes things down from users to used: cells and their models, clusters, placement mode, zones,
// and then the partition. The definitions must already have been released and collected by the
// caller, as the loop asserts.
void ZonesDestroy(CZones* zones) {
    ASSERTMSG(zones, "zones");
    if (zones->map.withGrids)
        for (uint32_t level = 0; level < ZONE_LEVEL_COUNT; ++level)
            ZoneMapReleaseRect(zones, level, zones->map.levels[level].active);
    ZoneReleaseClusters(zones);
    zones->pop.SetPlacementMode(nullptr, false);
    zones->pop.ClearZones();
    if (zones->map.withGrids)
        PartitionDestroy(&zones->pop.partition);
    for (ZoneDef* def : zones->defs.m_defArray)
        ASSERTMSG(!def, "!*ptr");
    delete zones;
}

// Stores the pointer only; light blocks already taken into clusters are not rebuilt, so it belongs
// before the first ZonesSetView.
void ZonesSetTerrain(CZones* zones, CTerrain* terrain) {
    ASSERTMSG(zones, "zones");
    zones->pop.terrain = terrain;
}

void ZonesSetEnvironment(CZones* zones, CEnvironment* environment) {
    ASSERTMSG(zones, "zones");
    zones->pop.environment = environment;
}

// The flag is stored inverted. With the fade off, Occluding reports false, and instances already
// faded climb back to full opacity over the next renders.
void ZonesSetCameraFade(CZones* zones, bool enabled) {
    ASSERTMSG(zones, "zones");
    zones->map.cameraFadeOff = !enabled;
}

void ZonesSetDetail(uint32_t value) {
    // Zero would give levels 1 to 4 no reach at all, so 1 is the least.
    s_detail = value ? value : 1;
}

// Must run before ZonesRender in any frame where focus or eye moved. A move of the eye alone
// rebuilds the visibility lists; a move of the focus in x or y can also shift the windows, whose
// stored cells then make the old list pointers invalid.
void ZonesSetView(CZones* zones, const Vec3& focus, const Vec3& eye) {
    ASSERTMSG(zones, "zones");
    CZoneMap& m = zones->map;
    if (focus.x == m.focus.x && focus.y == m.focus.y) {
        if (eye.x != m.eye.x || eye.y != m.eye.y || eye.z != m.eye.z) {
            m.eye            = eye;
            m.m_propsInvalid = true;
        }
    } else {
        // The old cell is read before the focus is overwritten, and the new focus is set before
        // any window moves, because ZoneInitialOpacity measures from it.
        const int32_t ox = MathFloor(m.focus.x / 96.0f), oy = MathFloor(m.focus.y / 96.0f);
        m.focus          = focus;
        m.eye            = eye;
        m.m_propsInvalid = true;
        const int32_t cx = MathFloor(focus.x / 96.0f), cy = MathFloor(focus.y / 96.0f);
        if (cx != ox || cy != oy) {
            // After a short step, a level moves only if the focus entered another of its cells.
            // The shift rounds down below zero as well, so -1 stays in cell -1 at every level.
            if (std::abs(cx - ox) <= 32 && std::abs(cy - oy) <= 32) {
                for (uint32_t level = 4; level >= 1; --level)
                    if ((cx >> level) != (ox >> level) || (cy >> level) != (oy >> level))
                        MoveWindow(zones, level, cx >> level, cy >> level);
                // Level 0 moves in steps of 4 cells; the quotient truncates.
                if (cx / 4 != ox / 4 || cy / 4 != oy / 4)
                    MoveWindow(zones, 0, 4 * (cx / 4), 4 * (cy / 4));
            } else {
                // After a long jump, every level is recentred without a test; MoveWindow itself
                // returns early if the window comes out the same.
                for (uint32_t level = 4; level >= 1; --level)
                    MoveWindow(zones, level, cx >> level, cy >> level);
                // The mask rounds down, so cell -5 gives -8. The result is a multiple of 4, as the
                // cluster blocks require.
                MoveWindow(zones, 0, cx & ~3, cy & ~3);
            }
        }
    }
    if (!m.m_propsInvalid)
        return;
    const Vec3 d = {m.eye.x - m.focus.x, m.eye.y - m.focus.y, m.eye.z - m.focus.z};
    m.viewDist   = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // With the eye on the focus there is no direction to normalise, so straight down is used
    // instead of dividing by zero.
    m.viewDir    = m.viewDist > 0 ? Vec3{d.x / m.viewDist, d.y / m.viewDist, d.z / m.viewDist} : Vec3{0, 0, -1};
    m.visibleProps[0].clear();
    m.visibleProps[1].clear();
    GatherVisible(zones);
    m.visibleClusters[0].clear();
    m.visibleClusters[1].clear();
    {
        // Uses the same clamped light block as GatherVisible, so clusters and instances are tested
        // against the same visibility window.
        const float   fx = std::clamp(m.focus.x, m.mapRect.x0, m.mapRect.x1);
        const float   fy = std::clamp(m.focus.y, m.mapRect.y0, m.mapRect.y1);
        const int32_t bx = int32_t(std::floor((fx - m.mapRect.x0) / 96.0f)) >> 5;
        const int32_t by = int32_t(std::floor((m.mapRect.y1 - fy) / 96.0f)) >> 5;
        GatherVisibleClusters(zones, bx, by);
    }
    m.m_propsInvalid = false;
}

// Updates what is visible in one view, 0 for the camera and 1 for the water, and appends its
// models to renderList. Fading by camera and distance is worked out in view 0 only.
void ZonesRender(CZones* zones, uint32_t view, float dt, float swayRate, uint32_t frameId,
                 TArray<HGrModel>* renderList) {
    ASSERTMSG(zones, "zones");
    ASSERTMSG(renderList, "models");
    CZoneMap& m = zones->map;
    ASSERTMSG(!m.m_propsInvalid, "!m_propsInvalid");
    uint32_t phase = frameId;
    for (Prop* prop : m.visibleProps[view]) {
        ASSERTMSG(prop->mipLevel > 0, "prop->mipLevel > 0");
        // The distance cut applies to view 0 only. A skipped instance keeps its lastFrame and
        // makes no model.
        if (view == 0 && !(Dist2d(prop->position, m.focus) < ZoneMapDrawDistance(&m, prop->mipLevel)))
            continue;
        float step = 0;
        // An instance may be in both views' lists. The second visit in the same frame gets a step
        // of 0, so its animation does not run at double speed.
        if (prop->lastFrame != frameId) {
            ++phase;
            step = dt * s_swayFactor[phase & 3];
        }
        // Remembers the list's length before ModelUpdate appends, so that UpdateFade casts its ray
        // only at this instance's own models.
        const uint32_t first = renderList->Count();
        ZoneMakeModel(prop);
        if (prop->model)
            ModelUpdate(prop->model, step, renderList, view == 1 ? 2 : 0);
        if (view == 0)
            UpdateFade(zones, prop, dt, *renderList, first);
        prop->lastFrame = frameId;
    }
    for (Cluster* cluster : m.visibleClusters[view]) {
        // Updated before the test, since it recomputes the opacity; a cluster faded to 0 is left
        // out of the list altogether.
        ZoneUpdateCluster(&m, cluster);
        if (cluster->opacity && cluster->model)
            renderList->Add(cluster->model);
    }
    ZoneSetSway(&m, dt, swayRate);
}
