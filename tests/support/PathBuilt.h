// A path built the way a map's bloat builds it: terrain, start points and
// walkable props from the content writer's world, through PathBloat and the
// import. Round obstacles go in as the zones' placements (the obstacle grid),
// or, cut, as walls of the ground around each one's outline, so that the
// ground's polygons leave them out.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "Engine/Map/Path/Path.h"
#include "content/ContentPath.h"
#include "content/ContentPathWorld.h"

// The octagon's corners lie this far out for each unit of the radius, so that
// its sides touch the circle. Its corners point along the axes, so that no
// side is level or upright.
constexpr float PATH_BUILT_OCTAGON = 1.0823922f;  // 1 / cos(pi / 8)

enum class PathBuiltObstacles { Round, Cut };

// Null when the build fails.
inline PathState* PathBuiltWorld(uint32_t seed, uint32_t tilesX, uint32_t tilesY, uint32_t starts,
                                 uint32_t props,
                                 const std::vector<PathObstaclePlacement>& obstacles = {},
                                 PathBuiltObstacles as = PathBuiltObstacles::Round) {
    ContentRng       rng(seed);
    ContentPathWorld world;
    ContentPathWorldMake(rng, tilesX, tilesY, starts, props, &world);
    if (as == PathBuiltObstacles::Cut) {
        for (const PathObstaclePlacement& o : obstacles) {
            float r = o.radius * PATH_BUILT_OCTAGON;
            for (int k = 0; k <= 8; ++k) {
                float a = 0.7853982f * float(k % 8);
                world.outlines.push_back({o.position.x + r * std::cos(a), o.position.y + r * std::sin(a), 0, 0,
                                          k == 8 ? uint32_t(PATH_OUTLINE_LAST) : 0u, 0, 0});
            }
        }
    }
    ContentPathMap strip;
    for (Vec2 p : world.starts)
        strip.startPoints.push_back({p.x, p.y});
    ContentBytes stripped;
    ContentPathWriteStripped(strip, &stripped);
    PathBloatInput in = world.BloatInput(stripped.data(), stripped.size());
    if (as == PathBuiltObstacles::Round) {
        in.placements     = obstacles.data();
        in.placementCount = uint32_t(obstacles.size());
    }
    TArray<uint8_t> out;
    if (!PathBloat(in, nullptr, &out))
        return nullptr;
    return PathImport(in.rect, out.Ptr(), out.Count(), nullptr);
}

// Round obstacles on the open ground of the world the same arguments make:
// each with a radius in minRadius..maxRadius, its octagon grown by `grow`
// clear of cliffs, start points and props, and `gap` clear of the others.
inline std::vector<PathObstaclePlacement> PathBuiltObstacleSpots(uint32_t seed, uint32_t tilesX, uint32_t tilesY,
                                                                 uint32_t starts, uint32_t props, uint32_t spotSeed,
                                                                 uint32_t count, float minRadius, float maxRadius,
                                                                 float grow, float gap) {
    ContentRng       worldRng(seed);
    ContentPathWorld w;
    ContentPathWorldMake(worldRng, tilesX, tilesY, starts, props, &w);
    // A prop's outline is six vertices: the square's five, then its start point.
    std::vector<Vec2>  propAt;
    std::vector<float> propReach;
    for (size_t i = 0; i + 5 < w.outlines.size(); i += 6) {
        propAt.push_back({w.outlines[i + 5].x, w.outlines[i + 5].y});
        propReach.push_back(std::fabs(w.outlines[i + 5].x - w.outlines[i].x) * 1.5f);
    }
    auto far = [](Vec2 a, Vec2 b, float d) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) > d * d; };
    ContentRng                         rng(spotSeed);
    std::vector<PathObstaclePlacement> out;
    for (uint32_t tries = 0; out.size() < count && tries < 100000; ++tries) {
        float r     = minRadius + (maxRadius - minRadius) * rng.Unit();
        Vec2  at    = {w.x0 + (w.x1 - w.x0) * rng.Unit(), w.y0 + (w.y1 - w.y0) * rng.Unit()};
        float reach = (r + grow) * PATH_BUILT_OCTAGON + 10;
        bool  ok    = w.OnGround(at.x, at.y);
        for (int k = 0; k < 8 && ok; ++k)
            ok = w.OnGround(at.x + reach * std::cos(0.785f * float(k)), at.y + reach * std::sin(0.785f * float(k)));
        for (Vec2 s : w.starts)
            ok = ok && far(at, s, reach + 100);
        for (size_t i = 0; i < propAt.size(); ++i)
            ok = ok && far(at, propAt[i], reach + propReach[i]);
        for (const PathObstaclePlacement& o : out)
            ok = ok && far(at, o.position, reach + (o.radius + grow) * PATH_BUILT_OCTAGON + gap);
        if (ok)
            out.push_back({at, r});
    }
    return out;
}
