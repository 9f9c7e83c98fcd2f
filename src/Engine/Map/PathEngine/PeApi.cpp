/*
 * Answers altitude, straight-walk and shortest-path queries through a table of library operations,
 * and gives empty answers when no mesh is loaded. An object is made by PeImportWith, which creates
 * the engine, the agent shape and the mesh in that order; the queries then test PeIsActive before
 * they touch the table. Each query turns float positions into integer ones, asks the mesh for a
 * cell, and stops when the cell is -1. Paths and collisions returned by the library are destroyed
 * within the query that asked for them, while mesh and shape live until PeDestroy.
 */
#include "Engine/Map/PathEngine/PeApi.h"

#include <cmath>
#include <cstdlib>

#include "Base/Rtl/Log.h"

namespace {

// Heights are asked from above the highest ground.
constexpr int32_t QUERY_Z = 50000;
// The agent's shape: a hexagon 20 units across.
constexpr int32_t AGENT_SHAPE[12] = {0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3};

// Nearest integer; positions beyond the integers stay at their ends.
int32_t Round(float v) {
    // Written as a negated comparison so that NaN, for which every comparison is false, enters
    // this branch too and becomes 0. The limit is the largest float below 2^31, so lround below
    // gets only values an int32_t can hold.
    if (!(v > -2147483520.0f))
        return v != v ? 0 : INT32_MIN;
    if (v > 2147483520.0f)
        return INT32_MAX;
    return int32_t(std::lround(v));
}

struct Point {
    int32_t x, y;
};

}  // namespace

// A null ops means there is no engine, and a null mesh means the object is inactive. Mesh and
// shape are not released one by one: deleteAll discards them with the engine's other objects.
struct PeObject {
    const PeEngineOps* ops    = nullptr;
    void*              engine = nullptr;
    void*              mesh   = nullptr;
    void*              shape  = nullptr;
};

namespace {

PePosition PositionOf(PeObject* pe, int32_t x, int32_t y) {
    return pe->ops->positionFor(pe->mesh, x, y, QUERY_Z);
}

// Appends a point while there is room; points beyond maxCount are dropped without a sign to the
// caller.
void Write(PePosition p, uint32_t* count, uint32_t maxCount, PathPoint out[]) {
    if (*count < maxCount)
        out[(*count)++] = {{float(p.x), float(p.y)}, 0, nullptr};
}

// One unit towards the near side of the blocking line, along the axis that
// crosses it more steeply.
void StepBack(const int32_t line[4], float* x, float* y) {
    int32_t dx = line[2] - line[0], dy = line[3] - line[1];
    // A line from (0, 0) to (0, 10) is taller than wide, and FarSide holds there for x > 0, so x
    // goes down by 1. For (0, 0) to (10, 0) the far side is y < 0, so y goes up by 1.
    if (std::abs(dx) < std::abs(dy))
        *x += dy <= 0 ? 1 : -1;
    else
        *y += dx < 0 ? -1 : 1;
}

// The sign of a cross product tells the side, so the direction in which the line is given matters.
// A point exactly on the line counts as near.
bool FarSide(const int32_t line[4], float x, float y) {
    return (x - float(line[0])) * float(line[3] - line[1]) -
               (y - float(line[1])) * float(line[2] - line[0]) >
           0;
}

}  // namespace

int32_t PeHandleError(const char16_t errorType[], const char16_t description[]) {
    LogMsg(LOG_ERROR, "Path error (%S): %S", errorType, description);
    return 0;
}

PeObject* PeCreateWith(const PeEngineOps* ops) {
    PeObject* pe = new PeObject;
    if (!ops)
        return pe;
    pe->ops    = ops;
    pe->engine = ops->create(PeHandleError);
    if (!pe->engine) {
        // Clearing ops keeps the rule that a set ops comes with a live engine, which PeDestroy and
        // PeImportWith rely on.
        pe->ops = nullptr;
        return pe;
    }
    pe->shape = ops->makeShape(pe->engine, 6, AGENT_SHAPE);
    return pe;
}

PeObject* PeCreate() {
    // No outside library is loaded on Linux.
    return PeCreateWith(nullptr);
}

PeObject* PeImportWith(const PeEngineOps* ops, const uint8_t* data, uint32_t bytes) {
    PeObject* pe = PeCreateWith(ops);
    // No data or no engine is not a failure: the caller gets an inactive object, and null is kept
    // for a mesh that did not load.
    if (!bytes || !pe->ops)
        return pe;
    pe->mesh = pe->ops->loadMesh(pe->engine, "tok", data, bytes);
    if (!pe->mesh) {
        PeDestroy(pe);
        return nullptr;
    }
    pe->ops->prepareMesh(pe->mesh, pe->shape, 0);
    pe->ops->prepareMesh(pe->mesh, pe->shape, 1);
    return pe;
}

PeObject* PeImport(const uint8_t* data, uint32_t bytes) {
    return PeImportWith(nullptr, data, bytes);
}

void PeDestroy(PeObject* pe) {
    if (!pe)
        return;
    if (pe->ops) {
        // The engine's objects go first, since the engine that deletes them must still exist.
        pe->ops->deleteAll(pe->engine);
        pe->ops->destroy(pe->engine);
    }
    delete pe;
}

bool PeIsActive(const PeObject* pe) {
    return pe && pe->mesh;
}

bool PeQueryAltitude(PeObject* pe, Vec2 point, float* altitude) {
    *altitude = 0;
    if (!PeIsActive(pe))
        return false;
    PePosition p = PositionOf(pe, Round(point.x), Round(point.y));
    if (p.cell == -1)
        return false;
    *altitude = -pe->ops->heightAt(pe->mesh, p);
    return true;
}

void PeFindPathTo(PeObject* pe, const PathPoint& from, const PathPoint& to, uint32_t maxCount,
                  uint32_t* count, PathPoint out[]) {
    *count = 0;
    if (!PeIsActive(pe))
        return;
    PePosition a = PositionOf(pe, Round(from.position.x), Round(from.position.y));
    PePosition b = PositionOf(pe, Round(to.position.x), Round(to.position.y));
    if (a.cell == -1 || b.cell == -1)
        return;
    void* path = pe->ops->findShortestPath(pe->mesh, pe->shape, a, b);
    if (!path)
        return;
    uint32_t          n      = pe->ops->pathCount(path);
    const PePosition* points = pe->ops->pathPoints(path);
    // The points are copied out before destroyPath, because the array was obtained from the path.
    for (uint32_t i = 0; i < n; ++i)
        Write(points[i], count, maxCount, out);
    pe->ops->destroyPath(path);
}

void PeFindPathAlong(PeObject* pe, const PathPoint& start, Vec2 v, bool stopAtWall,
                     uint32_t maxCount, uint32_t* count, PathPoint out[]) {
    *count = 0;
    if (!PeIsActive(pe))
        return;
    PePosition pos = PositionOf(pe, Round(start.position.x), Round(start.position.y));
    if (pos.cell == -1)
        return;
    // The second pass slides along the wall the first one met.
    for (uint32_t pass = 0; pass < 2; ++pass) {
        // The library takes integer targets, so the collision test and the intersection below both
        // use the rounded target.
        Point target = {Round(float(pos.x) + v.x), Round(float(pos.y) + v.y)};
        void* collision = pe->ops->firstCollision(pe->mesh, pe->shape, pos, target.x, target.y);
        if (!collision) {
            Write({target.x, target.y, 0}, count, maxCount, out);
            return;
        }
        int32_t line[4];
        pe->ops->collisionLine(collision, line);
        pe->ops->destroyCollision(collision);
        float dx = float(target.x - pos.x), dy = float(target.y - pos.y);
        float ex = float(line[2] - line[0]), ey = float(line[3] - line[1]);
        float denom = dx * ey - dy * ex;
        float hx = float(pos.x), hy = float(pos.y);
        // Solves for the share t of the move at which it meets the line. From (0, 0) with v (10,
        // 6) and a line (4, -5) to (4, 5), denom is 100 and t is 0.4, so the hit is (4, 2.4), cut
        // to (4, 2). A move parallel to the line has denom 0 and keeps the start as its hit.
        if (denom != 0) {
            float t = ((float(line[0]) - hx) * ey - (float(line[1]) - hy) * ex) / denom;
            hx      = std::trunc(hx + t * dx);
            hy      = std::trunc(hy + t * dy);
            if (FarSide(line, hx, hy))
                StepBack(line, &hx, &hy);
        }
        Point hit = {Round(hx), Round(hy)};
        Write({hit.x, hit.y, 0}, count, maxCount, out);
        float lengthSq = ex * ex + ey * ey;
        // A line of no length gives no direction to slide in and would divide by zero below.
        if (stopAtWall || pass == 1 || lengthSq == 0)
            return;
        pos = PositionOf(pe, hit.x, hit.y);
        if (pos.cell == -1)
            return;
        // Projects the whole of v onto the line, not just the part beyond the hit. In the example
        // above along is 60 / 100, so v becomes (0, 6) and the second pass aims from (4, 2) at (4,
        // 8).
        float along = (ex * v.x + ey * v.y) / lengthSq;
        v           = {ex * along, ey * along};
        if (FarSide(line, float(Round(float(pos.x) + v.x)), float(Round(float(pos.y) + v.y))))
            StepBack(line, &v.x, &v.y);
    }
}
