// The inputs of a path map build as the map's other elements would hand them
// over: a terrain height grid of gentle hills (below 20 degrees) with raised
// mesas and sunken pits behind cliffs (above 60 degrees), start points on
// the open ground, and walkable props, each a square path map with a portal
// edge and a start point of its own.
#pragma once
#include <cstdint>
#include <vector>

#include "Engine/Map/Path/Path.h"
#include "content/ContentBytes.h"

struct ContentPathWorld {
    float                          x0, y0, x1, y1;  // the map rectangle
    uint32_t                       wv = 0, hv = 0;  // height samples
    std::vector<float>             heights;         // z down, row by row from the top
    std::vector<Vec2>              starts;
    std::vector<PathOutlineVertex> outlines;
    std::vector<Vec2>              portalPoints;
    std::vector<uint16_t>          props;  // entry 0 the ground's

    PathHeightGrid Terrain() const { return {wv, hv, heights.data()}; }
    // The bloat's input over this world for stripped bytes the caller keeps:
    // the rectangle, terrain, outlines, portal points and props (no build
    // word, no obstacles).
    PathBloatInput BloatInput(const uint8_t* stripped, size_t bytes) const;
    // True on the open ground (not on a mesa or in a pit).
    bool OnGround(float x, float y) const;
};

void ContentPathWorldMake(ContentRng& rng, uint32_t tilesX, uint32_t tilesY, uint32_t starts,
                          uint32_t props, ContentPathWorld* world);
// The small world the path bloat's fuzz target builds over and whose start
// points its seeds carry: 16 x 12 tiles, three start points, one walkable prop.
void ContentPathWorldSmall(ContentPathWorld* world);
