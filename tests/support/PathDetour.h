// A plane of a slab map as a Detour navigation mesh, for checking and timing
// point location against Detour's polygon queries. Every trapezoid becomes
// one four-sided polygon with its corners on a grid of `quantum` units (the
// writer's corners lie on that grid, so the polygons are the trapezoids);
// more polygons than one tile holds go to further tiles stacked as layers.
#pragma once
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "content/ContentPath.h"

struct PathDetour {
    dtNavMesh*      mesh  = nullptr;
    dtNavMeshQuery* query = nullptr;
    dtQueryFilter   filter;
    uint32_t        polysPerTile = 0;

    PathDetour() = default;
    PathDetour(const PathDetour&)            = delete;
    PathDetour& operator=(const PathDetour&) = delete;
    ~PathDetour() {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }

    // The trapezoid number of a polygon.
    uint32_t TrapezoidOf(dtPolyRef ref) const {
        const dtMeshTile* tile = nullptr;
        const dtPoly*     poly = nullptr;
        mesh->getTileAndPolyByRefUnsafe(ref, &tile, &poly);
        return uint32_t(tile->header->layer) * polysPerTile + uint32_t(poly - tile->polys);
    }
};

// Map coordinates (x, y) are Detour's (x, z); every polygon lies at height 0.
inline bool PathDetourBuild(const ContentPathPlane& plane, float x0, float y0, float x1, float y1,
                            float quantum, PathDetour* out) {
    const uint32_t perTile = 8000;  // 32,000 corners at most: the tile's 16-bit vertex numbers
    uint32_t       count   = uint32_t(plane.trapezoids.size());
    uint32_t       tiles   = (count + perTile - 1) / perTile;
    out->polysPerTile      = perTile;
    out->mesh              = dtAllocNavMesh();
    dtNavMeshParams params = {};
    params.orig[0]         = x0;
    params.orig[2]         = y0;
    params.tileWidth       = (x1 - x0) + 1;
    params.tileHeight      = (y1 - y0) + 1;
    params.maxTiles        = int(tiles);
    params.maxPolys        = int(perTile);
    if (dtStatusFailed(out->mesh->init(&params)))
        return false;
    for (uint32_t tile = 0; tile < tiles; ++tile) {
        std::vector<uint16_t>                          verts, polys, flags;
        std::vector<uint8_t>                           areas;
        std::map<std::pair<uint16_t, uint16_t>, uint16_t> index;
        auto corner = [&](float x, float y) {
            auto key = std::make_pair(uint16_t(std::lround((x - x0) / quantum)),
                                      uint16_t(std::lround((y - y0) / quantum)));
            auto found = index.find(key);
            if (found != index.end())
                return found->second;
            uint16_t n = uint16_t(verts.size() / 3);
            verts.insert(verts.end(), {key.first, 0, key.second});
            index.emplace(key, n);
            return n;
        };
        for (uint32_t t = tile * perTile; t < count && t < (tile + 1) * perTile; ++t) {
            const ContentPathTrapezoid& z = plane.trapezoids[t];
            polys.insert(polys.end(), {corner(z.xTopLeft, z.yTop), corner(z.xTopRight, z.yTop),
                                       corner(z.xBottomRight, z.yBottom),
                                       corner(z.xBottomLeft, z.yBottom)});
            polys.insert(polys.end(), 4, 0xFFFF);  // no links: only location is asked
            flags.push_back(1);
            areas.push_back(0);
        }
        dtNavMeshCreateParams create = {};
        create.verts          = verts.data();
        create.vertCount      = int(verts.size() / 3);
        create.polys          = polys.data();
        create.polyFlags      = flags.data();
        create.polyAreas      = areas.data();
        create.polyCount      = int(flags.size());
        create.nvp            = 4;
        create.walkableHeight = 2;
        create.walkableRadius = 0;
        create.walkableClimb  = 1;
        create.bmin[0]        = x0;
        create.bmin[1]        = 0;
        create.bmin[2]        = y0;
        create.bmax[0]        = x1;
        create.bmax[1]        = 1;
        create.bmax[2]        = y1;
        create.cs             = quantum;
        create.ch             = 0.5f;
        create.tileLayer      = int(tile);
        create.buildBvTree    = true;
        unsigned char* data   = nullptr;
        int            bytes  = 0;
        if (!dtCreateNavMeshData(&create, &data, &bytes))
            return false;
        if (dtStatusFailed(out->mesh->addTile(data, bytes, DT_TILE_FREE_DATA, 0, nullptr))) {
            dtFree(data);
            return false;
        }
    }
    out->query = dtAllocNavMeshQuery();
    return !dtStatusFailed(out->query->init(out->mesh, 64));
}
