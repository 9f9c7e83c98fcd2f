/*
 * Passes environment calls to the current map's environment, which is looked up anew on each call,
 * so no pointer is kept here across a change of map. The setters drop their call when the lookup
 * yields null, and the getters fall back to EnvGetDefaultValues. A setting made while there is no
 * environment is therefore lost, not held for the next one. The path check at the end asks the
 * map's path data instead.
 */
#include "Engine/Map/MapEnv.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Env/EnvFireworks.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathApi.h"

namespace {

CEnvironment* Environment() {
    CMap* map = MapGetCurrent();
    return map ? map->environment : nullptr;
}

}  // namespace

void MapEnvFade(uint32_t tagA, uint32_t tagB, float seconds) {
    if (CEnvironment* env = Environment())
        EnvFade(env, tagA, tagB, seconds);
}

void MapGetEnvLight(uint32_t kind, EnvLightGroup* out) {
    ASSERTMSG(kind <= 1, "No valid case for switch variable 'type'");
    const CEnvironment* env = Environment();
    if (!env) {
        *out = EnvGetDefaultValues().light;
        return;
    }
    if (kind == 0)
        EnvGetLight(env, out);
    else
        EnvGetBaseLight(env, out);
}

void MapSelectEnvLightZone(uint32_t zone) {
    if (CEnvironment* env = Environment())
        EnvSelectLightZone(env, zone);
}

float MapGetWaterHeight() {
    const CEnvironment* env = Environment();
    return env ? EnvGetWaterLevel(env) : EnvGetDefaultValues().waterLevel;
}

uint32_t MapGetWaterKind() {
    const CEnvironment* env = Environment();
    return env ? EnvGetWaterKind(env) : EnvGetDefaultValues().waterKind;
}

void MapEnvOverrideBegin(const char16_t* const names[MAP_ENV_OVERRIDE_NAMES], uint32_t mode) {
    if (CEnvironment* env = Environment())
        EnvOverrideBegin(env, names, mode);
}

// An array parameter is only a pointer, so the compiler would not notice if the two name counts
// came to differ.
static_assert(MAP_ENV_OVERRIDE_NAMES == ENV_OVERRIDE_NAMES);

void MapFireworksStart(const char16_t* const textures[4], const char16_t* skyTexture, const char16_t* sound,
                       uint32_t kind) {
    if (CEnvironment* env = Environment())
        EnvFireworksStart(env, textures[0], textures[1], textures[2], textures[3], skyTexture, sound, kind);
}

void MapFireworksStop() {
    if (CEnvironment* env = Environment())
        EnvFireworksStop(env);
}

void MapEnvOverrideEnd() {
    if (CEnvironment* env = Environment())
        EnvOverrideEnd(env);
}

// Without a map or its path there is nothing to be out of sync.
bool MapPathIsInSync() {
    const CMap* map = MapGetCurrent();
    // The order matters: map is tested before map->path is read, and PathIsInSync is not called
    // with a null path.
    return !map || !map->path || PathIsInSync(map->path);
}
