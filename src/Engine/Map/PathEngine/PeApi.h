// The adapter to an outside path-finding library: when a library and the
// map's mesh for it are present, the map's walk along a vector, path to a
// point and altitude go to it. On Linux no library is loaded (it would run
// outside code in the client): PeCreate leaves the object inactive and every
// query stays with the path maps. The library is reached through one table of
// operations, which tests fill with an engine of their own.
#pragma once
#include <cstdint>

#include "Engine/Map/Path/PathPoint.h"

// A place on the library's mesh; cell -1 is off the mesh.
struct PePosition {
    int32_t x, y, cell;
};

using PeErrorProc = int32_t (*)(const char16_t errorType[], const char16_t description[]);

struct PeEngineOps {
    // The library's entry point: the engine, given the error handler.
    void* (*create)(PeErrorProc onError);
    void* (*makeShape)(void* engine, uint32_t vertexCount, const int32_t coords[]);
    void* (*loadMesh)(void* engine, const char format[], const uint8_t* data, uint32_t bytes);
    // The two calls made right after loading, step 0 and 1; their results are not read.
    void (*prepareMesh)(void* mesh, void* shape, uint32_t step);
    PePosition (*positionFor)(void* mesh, int32_t x, int32_t y, int32_t z);
    float (*heightAt)(void* mesh, PePosition position);
    // Null when the way to (x, y) is free; else an object giving the blocking line.
    void* (*firstCollision)(void* mesh, void* shape, PePosition from, int32_t x, int32_t y);
    void (*collisionLine)(void* collision, int32_t line[4]);
    void (*destroyCollision)(void* collision);
    void* (*findShortestPath)(void* mesh, void* shape, PePosition from, PePosition to);
    uint32_t (*pathCount)(void* path);
    const PePosition* (*pathPoints)(void* path);
    void (*destroyPath)(void* path);
    // Discards every object the engine made, the current mesh among them.
    void (*deleteAll)(void* engine);
    void (*destroy)(void* engine);
};

struct PeObject;

PeObject* PeCreate();
// Null when a mesh was given and could not be loaded.
PeObject* PeImport(const uint8_t* data, uint32_t bytes);
// The same with an engine at hand (tests); null ops is the Linux case.
PeObject* PeCreateWith(const PeEngineOps* ops);
PeObject* PeImportWith(const PeEngineOps* ops, const uint8_t* data, uint32_t bytes);
void      PeDestroy(PeObject* pe);

bool PeIsActive(const PeObject* pe);
bool PeQueryAltitude(PeObject* pe, Vec2 point, float* altitude);
void PeFindPathAlong(PeObject* pe, const PathPoint& start, Vec2 vector, bool stopAtWall,
                     uint32_t maxCount, uint32_t* count, PathPoint out[]);
void PeFindPathTo(PeObject* pe, const PathPoint& from, const PathPoint& to, uint32_t maxCount,
                  uint32_t* count, PathPoint out[]);

// The handler the library reports its errors to: a log line, and 0.
int32_t PeHandleError(const char16_t errorType[], const char16_t description[]);
