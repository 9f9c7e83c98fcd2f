// A fireworks show over the map: night values for the base record, shells
// that rise from random points and burst into coloured stars, a light in the
// colour of the latest burst and a looping sound. Particles are camera-facing
// quads in four layers, rewritten every frame into dynamic vertex sets. The
// show is drawn in the environment's pass, whose view removes the camera's x
// and y, so positions are relative to the camera horizontally.
#pragma once
#include <cstdint>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Sound/Sound.h"

struct CEnvironment;

constexpr uint32_t ENV_FIREWORKS_LAYERS    = 4;
constexpr uint32_t ENV_FIREWORKS_SPAWNERS  = 3;
constexpr uint32_t ENV_FIREWORKS_MAX_SHELLS = 19;
constexpr uint32_t ENV_FIREWORKS_FVF       = 0x109;
constexpr float    ENV_FIREWORKS_LAUNCH_RADIUS = 14036.0f;
constexpr float    ENV_FIREWORKS_LIGHT_INTENSITY = 2.0f;
constexpr uint32_t ENV_FIREWORKS_RING_STARS  = 60;
constexpr uint32_t ENV_FIREWORKS_BURST_STARS = 100;

struct EnvParticle {
    Vec3      position;
    Vec3      velocity;
    Vec3      acceleration;
    float     age;
    float     lifetime;
    float     startSize;
    float     endSize;
    ColorArgb color;  // bytes blue, green, red, alpha
    uint32_t  lightFlag;
    float     fadeIn;  // fractions of the lifetime
    float     hold;
};
static_assert(sizeof(EnvParticle) == 68);

enum EnvShellKind : uint32_t { ENV_SHELL_FLASH, ENV_SHELL_RING, ENV_SHELL_BURST };

struct EnvShell {
    EnvShellKind kind;
    Vec3         start, end;
    float        age;
    float        trailTimer;
};

// One particle vertex, format 0x109.
struct EnvFireworksVertex {
    float    x, y, z;
    uint32_t color;
    float    u, v;
};
static_assert(sizeof(EnvFireworksVertex) == 24);

struct EnvFireworks {
    HGrDynaset            dynasets[ENV_FIREWORKS_LAYERS] = {};
    std::vector<EnvShell> shells;  // the head first
    HGrLight              light      = nullptr;
    bool                  lightOwned = false;
    HGrModel              model      = nullptr;
    float                 timers[ENV_FIREWORKS_SPAWNERS] = {};
    TArray<EnvParticle>   layers[ENV_FIREWORKS_LAYERS]{TArray<EnvParticle>(3), TArray<EnvParticle>(3),
                                                       TArray<EnvParticle>(3), TArray<EnvParticle>(3)};
    HSound                sound = nullptr;
    uint32_t              kind  = 0;
    // The billboard axes of the last view that gave some (halved).
    Vec3                  right = {0.5f, 0, 0};
    Vec3                  up    = {0, 0.5f, 0};
    // The light's state, as last set (for tests and the fade).
    ColorArgb             lightColor = 0;
    float                 lightIntensity = 0;
    Vec3                  lightDirection = {0, 0, 1};
};

// Does nothing while a show runs; the caller uses no result.
void EnvFireworksStart(CEnvironment* env, const char16_t* tex0, const char16_t* tex1, const char16_t* tex2,
                       const char16_t* tex3, const char16_t* skyTexture, const char16_t* sound, uint32_t kind);
void EnvFireworksStop(CEnvironment* env);
void EnvFireworksUpdate(EnvFireworks* fw, float elapsed, const Vec3& focus, const Vec3& view);
void EnvFireworksRender(EnvFireworks* fw, TArray<HGrModel>* list);
void EnvFireworksAddParticle(EnvFireworks* fw, uint32_t layer, const EnvParticle& particle, bool wantsLight);
// Ages and moves every particle, dropping those whose life is over.
void EnvFireworksStep(EnvFireworks* fw, float elapsed);

Vec3 EnvRandomLaunchPoint();
Vec3 EnvRandomDirection();
// The fade of a particle at age fraction a.
float EnvParticleFade(const EnvParticle& p, float a);
