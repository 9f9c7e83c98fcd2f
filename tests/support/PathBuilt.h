// A path built the way a map's bloat builds it: terrain, start points and
// walkable props from the content writer's world, through PathBloat and the
// import.
#pragma once
#include <cstdint>

#include "Engine/Map/Path/Path.h"
#include "content/ContentPath.h"
#include "content/ContentPathWorld.h"

// Null when the build fails.
inline PathState* PathBuiltWorld(uint32_t seed, uint32_t tilesX, uint32_t tilesY, uint32_t starts,
                                 uint32_t props) {
    ContentRng       rng(seed);
    ContentPathWorld world;
    ContentPathWorldMake(rng, tilesX, tilesY, starts, props, &world);
    ContentPathMap strip;
    for (Vec2 p : world.starts)
        strip.startPoints.push_back({p.x, p.y});
    ContentBytes stripped;
    ContentPathWriteStripped(strip, &stripped);
    PathBloatInput in;
    in.rect             = {world.x0, world.y0, world.x1, world.y1};
    in.stripData        = stripped.data();
    in.stripBytes       = uint32_t(stripped.size());
    in.terrain          = world.Terrain();
    in.outlines         = world.outlines.data();
    in.outlineCount     = uint32_t(world.outlines.size());
    in.portalPoints     = world.portalPoints.data();
    in.portalPointCount = uint32_t(world.portalPoints.size());
    in.props            = world.props.data();
    in.propCount        = uint32_t(world.props.size());
    TArray<uint8_t> out;
    if (!PathBloat(in, nullptr, &out))
        return nullptr;
    return PathImport(in.rect, out.Ptr(), out.Count(), nullptr);
}
