#include "Engine/Map/MapEnv.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"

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

void MapEnvOverrideBegin(const char16_t* const[MAP_ENV_OVERRIDE_NAMES], uint32_t) {}

void MapEnvOverrideEnd() {}

bool MapPathIsInSync() {
    return true;
}
