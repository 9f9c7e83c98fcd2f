// A position on the walkable surface, shared by the path maps and the agents.
#pragma once
#include <cmath>
#include <cstdint>

#include "Base/Rtl/Math.h"

struct PathTrapezoid;

struct PathPoint {
    Vec2           position;
    uint32_t       plane;  // 0 the ground, higher numbers the path layers of walkable props
    PathTrapezoid* hint;   // null when unknown
};

constexpr float PATH_INVALID_COORD = HUGE_VALF;

inline PathPoint PathPointInvalid() {
    return {{PATH_INVALID_COORD, PATH_INVALID_COORD}, 0, nullptr};
}

// Both coordinates +infinity.
inline bool PathPointIsValid(const PathPoint& point) {
    return !(point.position.x == PATH_INVALID_COORD && point.position.y == PATH_INVALID_COORD);
}
