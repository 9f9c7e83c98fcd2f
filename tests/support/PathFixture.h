// Small path maps drawn as lists of trapezoids: the neighbours across the
// horizontal edges are found from the geometry, and the point-location graph
// is a chain that tests each trapezoid in turn (slow, but exact for any
// layout), so fixtures say only what they are about.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "Engine/Map/Path/Path.h"
#include "content/ContentPath.h"

struct PathFixtureTrap {
    float yBottom, yTop, xBottomLeft, xBottomRight, xTopLeft, xTopRight;
    uint16_t portalLeft = 0xFFFF, portalRight = 0xFFFF;
};

inline ContentPathPlane PathFixturePlane(const std::vector<PathFixtureTrap>& traps) {
    constexpr uint32_t NONE = 0xFFFFFFFF, Y = 0x40000000, SINK = 0x80000000;
    ContentPathPlane   p;
    uint32_t           n = uint32_t(traps.size());
    for (const PathFixtureTrap& t : traps)
        p.trapezoids.push_back({{NONE, NONE}, {NONE, NONE}, t.portalLeft, t.portalRight, t.yTop,
                                t.yBottom, t.xTopLeft, t.xTopRight, t.xBottomLeft,
                                t.xBottomRight});
    // Neighbours left to right, at most two a side.
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return traps[a].xBottomLeft + traps[a].xTopLeft < traps[b].xBottomLeft + traps[b].xTopLeft;
    });
    auto add = [](uint32_t slots[2], uint32_t t) {
        if (slots[0] == NONE)
            slots[0] = t;
        else if (slots[1] == NONE)
            slots[1] = t;
    };
    for (uint32_t a : order)
        for (uint32_t b : order) {
            const PathFixtureTrap &lo = traps[a], &hi = traps[b];
            if (lo.yTop == hi.yBottom && std::min(lo.xTopRight, hi.xBottomRight) >
                                             std::max(lo.xTopLeft, hi.xBottomLeft)) {
                add(p.trapezoids[a].above, b);
                add(p.trapezoids[b].below, a);
            }
        }
    p.rootType = n ? 1 : 2;
    auto vertex = [&](float x, float y) {
        p.vertices.push_back({x, y});
        return uint32_t(p.vertices.size() - 1);
    };
    for (uint32_t i = 0; i < n; ++i) {
        const PathFixtureTrap& t    = traps[i];
        uint32_t               next = i + 1 < n ? Y + 2 * (i + 1) : NONE;
        // Y 2i: above the top -> next; Y 2i+1: below the bottom -> next; then
        // X 2i: right of the left side; X 2i+1: left of the right side.
        p.yNodes.push_back({vertex(t.xTopLeft, t.yTop), next, Y + 2 * i + 1});
        p.yNodes.push_back({vertex(t.xBottomLeft, t.yBottom), 2 * i, next});
        p.xNodes.push_back({vertex(t.xBottomLeft, t.yBottom), vertex(t.xTopLeft, t.yTop),
                            2 * i + 1, next});
        p.xNodes.push_back({vertex(t.xBottomRight, t.yBottom), vertex(t.xTopRight, t.yTop), next,
                            SINK + i});
        p.sinks.push_back(i);
    }
    if (!n) {
        p.sinks.clear();
        p.rootType = 1;
    }
    return p;
}

// A portal on a side of trapezoid `trapezoid` of `from` toward plane `to`
// with the pair number; both ends of a pair carry the same number.
inline void PathFixturePortal(ContentPathPlane* from, uint32_t trapezoid, bool left, uint16_t to,
                              uint16_t pairId, uint8_t flags = 0) {
    uint16_t index = uint16_t(from->portals.size());
    if (left)
        from->trapezoids[trapezoid].portalLeft = index;
    else
        from->trapezoids[trapezoid].portalRight = index;
    from->portals.push_back({1, uint16_t(from->portalTrapezoids.size()), to, pairId, flags});
    from->portalTrapezoids.push_back(trapezoid);
}

inline ContentPathMap PathFixtureMap(std::vector<ContentPathPlane> planes, float x0 = -1000,
                                     float y0 = -1000, float x1 = 1000, float y1 = 1000) {
    ContentPathMap map;
    map.x0     = x0;
    map.y0     = y0;
    map.x1     = x1;
    map.y1     = y1;
    map.planes = std::move(planes);
    map.props.assign(map.planes.size(), 0);
    for (size_t i = 1; i < map.props.size(); ++i)
        map.props[i] = uint16_t(10 + i);
    ContentPathObstacleGrid({}, &map);
    return map;
}

struct PathFixtureImport {
    PathState* path = nullptr;
    explicit PathFixtureImport(const ContentPathMap& map) {
        ContentBytes bytes;
        ContentPathWriteBloated(map, &bytes);
        path = PathImport({map.x0, map.y0, map.x1, map.y1}, bytes.data(), uint32_t(bytes.size()),
                          nullptr);
    }
    ~PathFixtureImport() { PathDestroy(path); }
    PathFixtureImport(const PathFixtureImport&)            = delete;
    PathFixtureImport& operator=(const PathFixtureImport&) = delete;
    PathTrapezoid* Trapezoid(uint32_t plane, uint32_t t) const {
        return &path->staticData->map[plane].trapezoids[t];
    }
};
