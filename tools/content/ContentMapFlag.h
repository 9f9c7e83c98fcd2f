// The map flags' models (the party's flag and the seven heroes'), the target
// cursor's model and the texture they share, under the ids the agent view
// loads them by (AvFlagModelFileId, AvSelectTargetCursorFileId). A flag is a
// grey pole with a pennant of the flag's own colour beside its top; the
// target cursor an orange pyramid standing on its point over the clicked
// ground, its one sequence short, as the view plays it once. Neither is lit:
// each face shows its texture's colour as it stands. The texture is one
// column of bands (ATEX, DXT5, top level only), one colour each, so that
// every model takes its colour from the same file.
#pragma once
#include <cstdint>

#include "content/ContentBytes.h"

constexpr uint32_t CONTENT_MAP_FLAG_MODELS = 8;
// The models' shared texture (no name of the view's reaches it: the models
// name it, and the set serves it beside them).
constexpr uint32_t CONTENT_MAP_FLAG_TEXTURE = 88399;
// The writer's args: a flag's number, or these.
constexpr uint32_t CONTENT_MAP_FLAG_ARG_CURSOR  = CONTENT_MAP_FLAG_MODELS;
constexpr uint32_t CONTENT_MAP_FLAG_ARG_TEXTURE = CONTENT_MAP_FLAG_MODELS + 1;

// The pennants' colours by flag (exact in 5:6:5), the pole's and the cursor's.
constexpr uint32_t CONTENT_MAP_FLAG_COLOURS[CONTENT_MAP_FLAG_MODELS] = {
    0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF, 0xFF000000,
};
constexpr uint32_t CONTENT_MAP_FLAG_POLE   = 0xFF848284;
constexpr uint32_t CONTENT_MAP_FLAG_CURSOR = 0xFFFF8200;
// Model units (the world's): the pole's height and radius, the pennant's
// reach beside the pole and its height below the pole's top.
constexpr float CONTENT_MAP_FLAG_HEIGHT       = 110;
constexpr float CONTENT_MAP_FLAG_POLE_RADIUS  = 2.5f;
constexpr float CONTENT_MAP_FLAG_PENNANT      = 32;
constexpr float CONTENT_MAP_FLAG_PENNANT_DROP = 30;
// The cursor: its point this far over the ground, its top this far, and
// the top's half side; its sequence's length in seconds.
constexpr float    CONTENT_TARGET_CURSOR_LOW  = 4;
constexpr float    CONTENT_TARGET_CURSOR_HIGH = 44;
constexpr float    CONTENT_TARGET_CURSOR_HALF = 14;
constexpr float    CONTENT_TARGET_CURSOR_SECONDS = 0.75f;

struct ContentMapFlagRow {
    const char* name;
    uint32_t    baseId;
    uint32_t    arg;
};
// The nine models' rows, then the texture's.
const ContentMapFlagRow* ContentMapFlagRows(uint32_t* count);

void ContentWriteMapFlag(ContentRng& rng, uint32_t arg, ContentBytes* out);
