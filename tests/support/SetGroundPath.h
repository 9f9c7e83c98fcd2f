// The content set's Path chunk (the writer's bloated stage, default seed)
// imported as a path state, its prop planes closed so that walks stay on the
// ground plane, as the game's own map keeps a walk on the ground; the path
// state goes with the object.
//
//   SetGroundPath ground;
//   ASSERT_TRUE(ground.path);
//   MapPathLoan map(ground.path, ground.rect, 60);
#pragma once
#include <cstdint>

#include "Engine/Map/Map.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathApi.h"
#include "content/Content.h"
#include "content/ContentPath.h"

struct SetGroundPath {
    SetGroundPath() {
        ContentRng rng(CONTENT_DEFAULT_SEED);
        ContentPathSetMap(rng, &map);
        ContentPathWriteBloated(map, &chunk);
        rect = {map.x0, map.y0, map.x1, map.y1};
        path = PathImport({rect.x0, rect.y0, rect.x1, rect.y1}, chunk.data(), uint32_t(chunk.size()), nullptr);
        if (!path)
            return;
        for (uint32_t i = 1; i < path->staticData->map.Count(); ++i)
            PathCloseMap(path, i);
    }
    ~SetGroundPath() { PathDestroy(path); }
    SetGroundPath(const SetGroundPath&)            = delete;
    SetGroundPath& operator=(const SetGroundPath&) = delete;

    ContentPathMap map;
    ContentBytes   chunk;
    MapRect        rect{};
    PathState*     path = nullptr;
};
