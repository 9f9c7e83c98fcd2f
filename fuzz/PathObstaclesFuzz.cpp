// The Path chunk's obstacle grid (its record 13) on arbitrary bytes: a read
// either fails or gives a grid whose point tests and ray queries stay inside it.
#include <cstdint>
#include <cstring>

#include "Engine/Map/Path/PathObstacle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    const uint8_t*   cursor = data;
    PathObstacleGrid grid;
    if (!PathObstacleRead(&cursor, data + size, &grid))
        return 0;
    if (cursor > data + size)
        __builtin_trap();
    if (grid.cellsX == 0 || grid.cellsY == 0)
        return 0;
    GridRect rect = {-512, -300, -512 + 1024.0f * grid.cellsX, -300 + 1024.0f * grid.cellsY};
    for (uint32_t i = 0; i < 32; ++i) {
        Vec2 p = {rect.x0 + (rect.x1 - rect.x0) * float(i * 37 % 101) / 100,
                  rect.y0 + (rect.y1 - rect.y0) * float(i * 59 % 101) / 100};
        PathObstacleIsPointInside(grid, rect, p);
        Vec2  centre;
        float radius;
        Vec2  motion = {float(int(i % 7) - 3) * 800, float(int(i % 5) - 2) * 900};
        PathObstacleFindHit(grid, rect, p, motion, 20, rect, &centre, &radius);
    }
    return 0;
}
