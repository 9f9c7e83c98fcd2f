// A default map in the current context's map slot, walking on a path state
// the test owns: the map is made over the test's rectangle, is given the
// path through the map's test seam, and hands it back before it goes.
//
//   MapPathLoan map(fixture.path, {0, 0, 4096, 4096}, 7);
//   MapFindPathTo(...);   // answers on fixture.path
#pragma once
#include <cmath>
#include <cstdint>

#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"

class MapPathLoan {
public:
    MapPathLoan(PathState* path, const Rect& rect, uint32_t id = 0) {
        MsProgress progress;
        // The default map is made of whole chunks; the path keeps the test's rectangle.
        const Vec2 dims = {std::ceil((rect.x1 - rect.x0) / CHUNK_DIMS) * CHUNK_DIMS,
                           std::ceil((rect.y1 - rect.y0) / CHUNK_DIMS) * CHUNK_DIMS};
        CMap*      map  = MapDataCreateDefault(MAP_TYPE_CLIENT, dims, &progress);
        map->params.rect = rect;
        map->id          = id;
        MapTestSetMap(map);
        m_own = MapTestLendPath(path);
    }
    ~MapPathLoan() {
        MapTestLendPath(m_own);
        MapTestSetMap(nullptr);
    }
    MapPathLoan(const MapPathLoan&)            = delete;
    MapPathLoan& operator=(const MapPathLoan&) = delete;

private:
    PathState* m_own = nullptr;
};
