/*
 * Swaps the six texture names of the environment's base block and later puts the old block back.
 * Begin saves the base and installs an edited copy; End restores it. Both invalidate clouds and
 * sky.
 */
#include "Base/Rtl/Log.h"
#include "Engine/Map/Env/Env.h"

void EnvOverrideBegin(CEnvironment* env, const char16_t* const names[ENV_OVERRIDE_NAMES], uint32_t mode) {
    if (mode > 1) {
        LogMsg(LOG_ERROR, "EnvOverrideBegin() mode %u is not 0 or 1", mode);
        return;
    }
    // A running override ends first, so the block saved below is the real base and not the earlier
    // override.
    if (env->overridden)
        EnvOverrideEnd(env);
    env->overrideSaved = env->base.v;
    EnvValuesAddNames(&env->overrideSaved);
    EnvValues v = env->base.v;
    const char16_t** fields[ENV_OVERRIDE_NAMES] = {&v.sky.skyTexture0, &v.sky.skyTexture1, &v.sky.skyTexture2,
                                                   &v.cloudTexture,    &v.sky.sunTexture,  &v.waterPatternTexture};
    for (uint32_t i = 0; i < ENV_OVERRIDE_NAMES; ++i)
        *fields[i] = names[i] && names[i][0] ? names[i] : nullptr;
    // Intern the new block before releasing the old, so shared names stay alive.
    EnvValuesAddNames(&v);
    EnvValuesReleaseNames(&env->base.v);
    env->base.v       = v;
    env->overridden   = true;
    env->overrideMode = mode;
    EnvCloudInvalidate(&env->clouds);
    EnvSkyInvalidate(&env->sky);
}

void EnvOverrideEnd(CEnvironment* env) {
    if (!env->overridden)
        return;
    EnvValuesReleaseNames(&env->base.v);
    // The saved block's name references move back with it, so overrideSaved is emptied without a
    // release.
    env->base.v        = env->overrideSaved;
    env->overrideSaved = EnvValues{};
    env->overridden    = false;
    EnvCloudInvalidate(&env->clouds);
    EnvSkyInvalidate(&env->sky);
}
