// Arbitrary bytes as the map's Environment chunk with its dependency names:
// the import refuses what it cannot read, and what it accepts has tags that
// name records it holds, polygons of three corners or more, names from the
// pool, and files into the partition of a map rectangle.
#include <cmath>
#include <cstdlib>

#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Env/EnvImport.h"
#include "MapNamesFuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MapNamesFuzzInput in;
    if (!MapNamesFuzzSplit(data, size, &in))
        return 0;
    CEnvironment* env = EnvImportChunk(in.size, in.chunk, in.names.c_str());
    if (!env) {
        if (EnvNamePoolCount())
            abort();
        return 0;
    }
    const uint32_t count = env->envArray.Count();
    for (EnvTag* t = env->tags.Head(); t; t = env->tags.Next(t))
        if (t->index < -1 || (t->index >= 0 && uint32_t(t->index) >= count))
            abort();
    for (const EnvRecord* r : env->envArray) {
        if (r->polygon.Count() && (r->polygon.Count() < 3 || !std::isfinite(r->x) || !std::isfinite(r->y)))
            abort();
        if (r->v.waterKind > 3 || !std::isfinite(r->v.waterLevel))
            abort();
        if (r->v.sky.skyTexture0 && !EnvNameRefCount(r->v.sky.skyTexture0))
            abort();
    }
    EnvInit(env, {0, 0, 9216, 6144}, nullptr, nullptr);
    EnvDestroy(env);
    if (EnvNamePoolCount())
        abort();
    return 0;
}
