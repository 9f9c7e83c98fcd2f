/*
 * Runs a fireworks show as a small particle system and gives the environment a night look while it
 * lasts. Timers release shells, shells turn into particles sorted by layer, and an update moves
 * the particles and writes the layers anew as camera-facing quads into the buffers of one model. A
 * single directional light is lent to one particle at a time and follows its colour and fade.
 * EnvFireworksStart keeps a copy of the base values that EnvFireworksStop puts back, so the two
 * belong in pairs, with updates before renders in between.
 */
#include "Engine/Map/Env/EnvFireworks.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Env/Env.h"

namespace {

constexpr float FW_PI = 3.14159265358979f;

struct FireworksLayerStyle {
    uint32_t op;
};
// Trails go to layer 2, the one with op 7, for which Create also passes a different last argument
// to the material.
constexpr FireworksLayerStyle kFireworksLayers[ENV_FIREWORKS_LAYERS] = {{4}, {4}, {7}, {4}};

// Row 0 serves kind 0 and row 1 any other kind. A burst draws one colour for its stars.
constexpr ColorArgb kFireworksColors[2][6] = {
    {0xFF10F7FF, 0xFF0096E9, 0xFF00D3FF, 0xFFEE4500, 0xFFC82900, 0xFFF79E00},
    {0xFF21875A, 0xFF07FFE6, 0xFF4CC83F, 0xFF298906, 0xFF2CB983, 0xFFA36990},
};

// a and b are the two ends of the random delay that Spawn works out.
struct FireworksSpawner {
    float        a, b;
    EnvShellKind kind;
};
constexpr FireworksSpawner kFireworksSpawners[ENV_FIREWORKS_SPAWNERS] = {
    {5.0f, 1.0f, ENV_SHELL_FLASH}, {3.0f, 0.25f, ENV_SHELL_RING}, {3.0f, 0.5f, ENV_SHELL_BURST}};

constexpr float     FLASH_START = 250, FLASH_END = 5000, FLASH_LIFE = 0.6f;
constexpr float     TRAIL_START = 100, TRAIL_END = 2000, TRAIL_LIFE = 2.0f, TRAIL_RATE = 40;
constexpr ColorArgb TRAIL_COLOR = 0x30FFFFFF;
constexpr float     RISE_TIME   = 1.0f;
constexpr float     STAR_LIFE   = 2.0f;
constexpr float     BURST_START = 100, BURST_END = 1000, BURST_SPEED = 2000;
constexpr float     RING_START = 100, RING_END = 500, RING_SPEED_MIN = 1200, RING_SPEED_MAX = 2500;

Vec3 Scaled(const Vec3& v, float s) {
    return {v.x * s, v.y * s, v.z * s};
}

Vec3 Normalized(const Vec3& v) {
    Vec3 out;
    MathNormalize3(&out, v);
    return out;
}

EnvParticle Particle(const Vec3& at, const Vec3& velocity, float life, float startSize, float endSize,
                     ColorArgb color, float fadeIn, float hold) {
    EnvParticle p{};
    p.position  = at;
    p.velocity  = velocity;
    p.lifetime  = life;
    p.startSize = startSize;
    p.endSize   = endSize;
    p.color     = color;
    p.fadeIn    = fadeIn;
    p.hold      = hold;
    return p;
}

ColorArgb StarColor(const EnvFireworks* fw) {
    return kFireworksColors[fw->kind ? 1 : 0][uint32_t(RandomRand15()) % 6];
}

// Throws stars out in a flat ring around the random axis D. The same r sets ring speed and flash
// size, so faster rings get bigger flashes: r = 0.5 gives speed 1850 and a flash ending at 5750.
void RingBurst(EnvFireworks* fw, const Vec3& at) {
    const float r     = RandomFloat01();
    const float speed = RING_SPEED_MIN + r * (RING_SPEED_MAX - RING_SPEED_MIN);
    const Vec3  D     = Normalized(EnvRandomDirection());
    // These reach at most 0.15 and 0.6, so their sum stays below 1, as the closing slope in
    // EnvParticleFade requires.
    const float fadeIn = 0.05f + RandomFloat01() * 0.1f;
    const float hold   = RandomFloat01() * 0.6f;
    EnvFireworksAddParticle(fw, 0,
                            Particle(at, {0, 0, 0}, FLASH_LIFE, FLASH_START, FLASH_END * (0.8f + 0.7f * r), 0xFFFFFFFF,
                                     fadeIn, hold),
                            false);
    const ColorArgb c = StarColor(fw);
    for (uint32_t i = 0; i + 1 < ENV_FIREWORKS_RING_STARS; ++i) {
        Vec3  w = Normalized(EnvRandomDirection());
        // d is the part of w along D. When w nearly follows the axis, little is left to project,
        // so it is drawn again up to two times.
        float d = w.x * D.x + w.y * D.y + w.z * D.z;
        for (uint32_t tries = 0; d >= 0.95f && tries < 2; ++tries) {
            w = Normalized(EnvRandomDirection());
            d = w.x * D.x + w.y * D.y + w.z * D.z;
        }
        // Removing the part along D leaves a vector across the axis; normalising it gives the
        // stars equal speed, which makes the ring round.
        const Vec3 across = Normalized({w.x - d * D.x, w.y - d * D.y, w.z - d * D.z});
        EnvFireworksAddParticle(fw, 0, Particle(at, Scaled(across, speed), STAR_LIFE, RING_START, RING_END, c, 0.1f, 0.3f),
                                false);
    }
    // The last particle of the count stands still with size 0. It shows nothing itself but carries
    // the light at the centre of the burst, if the light is free.
    EnvFireworksAddParticle(fw, 0, Particle(at, {0, 0, 0}, STAR_LIFE, 0, 0, c, 0.1f, 0.3f), true);
}

// Equal speed in random directions makes a growing sphere: 2000 over a life of 2 takes the stars
// about 4000 from the centre. The last particle is again the light carrier.
void Burst(EnvFireworks* fw, const Vec3& at) {
    const ColorArgb c = StarColor(fw);
    for (uint32_t i = 0; i + 1 < ENV_FIREWORKS_BURST_STARS; ++i)
        EnvFireworksAddParticle(fw, 1,
                                Particle(at, Scaled(Normalized(EnvRandomDirection()), BURST_SPEED), STAR_LIFE,
                                         BURST_START, BURST_END, c, 0.1f, 0.3f),
                                false);
    EnvFireworksAddParticle(fw, 1, Particle(at, {0, 0, 0}, STAR_LIFE, 0, 0, c, 0.1f, 0.3f), true);
}

// A flash needs no path because UpdateShell picks its place. The other kinds start at height zero
// straight below their end point.
EnvShell MakeShell(EnvShellKind kind) {
    EnvShell s{kind, {0, 0, 0}, {0, 0, 0}, 0, 0};
    if (kind != ENV_SHELL_FLASH) {
        s.end   = EnvRandomLaunchPoint();
        s.start = {s.end.x, s.end.y, 0};
    }
    return s;
}

// False when the shell is done.
bool UpdateShell(EnvFireworks* fw, EnvShell* s, float t) {
    // A flash lasts a single update as a shell: it becomes one particle and is done.
    if (s->kind == ENV_SHELL_FLASH) {
        EnvFireworksAddParticle(fw, 0,
                                Particle(EnvRandomLaunchPoint(), {0, 0, 0}, FLASH_LIFE, FLASH_START, FLASH_END,
                                         0xFFFFFFFF, 0.1f, 0),
                                true);
        return false;
    }
    s->age += t;
    // The clamp keeps the last trail puff on the end point when age runs past the rise time.
    const float k   = std::min(s->age / RISE_TIME, 1.0f);
    const Vec3  pos = {s->start.x + k * (s->end.x - s->start.x), s->start.y + k * (s->end.y - s->start.y),
                       s->start.z + k * (s->end.z - s->start.z)};
    s->trailTimer += t;
    // The timer restarts from zero without keeping the remainder, so an update leaves at most one
    // puff. With t = 0.016 it passes 0.025 on every second update, about 31 puffs a second.
    if (s->trailTimer > 1.0f / TRAIL_RATE) {
        s->trailTimer = 0;
        EnvFireworksAddParticle(fw, 2, Particle(pos, {0, 0, 0}, TRAIL_LIFE, TRAIL_START, TRAIL_END, TRAIL_COLOR, 0.1f, 0.4f),
                                false);
    }
    if (s->age > RISE_TIME) {
        if (s->kind == ENV_SHELL_RING)
            RingBurst(fw, s->end);
        else
            Burst(fw, s->end);
        return false;
    }
    return true;
}

void Spawn(EnvFireworks* fw, float t) {
    for (uint32_t i = 0; i < ENV_FIREWORKS_SPAWNERS; ++i) {
        const FireworksSpawner& row = kFireworksSpawners[i];
        fw->timers[i] -= t;
        if (fw->timers[i] > 0)
            continue;
        const float r1 = RandomFloat01();
        const float r2 = RandomFloat01();
        // The delay is a random share of a random value between a and b: in the flash row r1 = 0.5
        // gives 3, and r2 = 0.5 makes it 1.5. It can come close to zero, which bunches some shells
        // together.
        fw->timers[i]  = r2 * (row.a + r1 * (row.b - row.a));
        EnvShell shell = MakeShell(row.kind);
        // When the list is full the new shell is dropped, yet the timer has already restarted, so
        // the spawner waits for its next turn.
        if (fw->shells.size() + 1 < ENV_FIREWORKS_MAX_SHELLS + 1)
            fw->shells.insert(fw->shells.begin(), shell);
    }
}

void SetLight(EnvFireworks* fw, ColorArgb color, float intensity) {
    fw->lightColor     = color;
    fw->lightIntensity = intensity;
    if (fw->light)
        GrLightSetColor(fw->light, &color, intensity);
}

// The halved billboard axes; a view straight up or down gives none, and the
// last ones stay.
void Axes(EnvFireworks* fw, const Vec3& v) {
    float lengthSq = v.y * v.y + v.x * v.x;
    if (!(lengthSq > 0))
        return;
    MathFastRecipSqrt(&lengthSq);
    // Looking along +x, v = (1, 0, 0), gives r = (0, -1, 0) and u = (0, 0, -1), which is up since
    // heights grow downward. u is as long as v, so the view must have unit length for square
    // quads.
    const Vec3 r = {v.y * lengthSq, -v.x * lengthSq, 0};
    const Vec3 u = {v.y * r.z - v.z * r.y, v.z * r.x - v.x * r.z, v.x * r.y - v.y * r.x};
    fw->right    = Scaled(r, 0.5f);
    fw->up       = Scaled(u, 0.5f);
}

// Also moves the light, since the fade is worked out here. Indices are 16 bits wide, which limits
// a layer to 16384 particles of four vertices.
void WriteLayer(EnvFireworks* fw, uint32_t layer) {
    const TArray<EnvParticle>& ps = fw->layers[layer];
    const uint32_t             n  = ps.Count();
    auto* v   = static_cast<EnvFireworksVertex*>(GrDynasetLockVertices(fw->dynasets[layer], 4 * n));
    uint16_t* idx = GrDynasetLockIndices(fw->dynasets[layer], 6 * n);
    const Vec3 r = fw->right, u = fw->up;
    const float corner[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};  // (r, u) signs
    const float uv[4][2]     = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    Vec3 lo = {0, 0, 0}, hi = {0, 0, 0};
    for (uint32_t i = 0; i < n; ++i) {
        const EnvParticle& p = ps[i];
        // The share of life used up; a particle without a lifetime counts as finished.
        const float a = std::clamp(p.lifetime > 0 ? p.age / p.lifetime : 1.0f, 0.0f, 1.0f);
        const float s = p.startSize + a * (p.endSize - p.startSize);
        const float f = EnvParticleFade(p, a);
        // The colour's own alpha caps the fade. A trail has 0x30, or 48, so f = 0.5 gives 48 * 127
        // / 255, cut to 23.
        const uint32_t alpha = uint32_t(float(p.color >> 24) * std::floor(f * 255) / 255);
        const uint32_t color = (p.color & 0xFFFFFF) | alpha << 24;
        for (uint32_t c = 0; c < 4; ++c) {
            // The axes are already halved, so s is the full edge length of the quad.
            const float cr = corner[c][0] * s, cu = corner[c][1] * s;
            v[4 * i + c] = {p.position.x + cr * r.x + cu * u.x, p.position.y + cr * r.y + cu * u.y,
                            p.position.z + cr * r.z + cu * u.z, color, uv[c][0], uv[c][1]};
        }
        const uint16_t k = uint16_t(4 * i);
        const uint16_t tri[6] = {k, uint16_t(k + 1), uint16_t(k + 3), uint16_t(k + 3), uint16_t(k + 1), uint16_t(k + 2)};
        std::copy(tri, tri + 6, idx + 6 * i);
        // Starting from the first particle keeps the origin out of the box unless particles are
        // there. Growing it by s covers the corners, which lie about 0.71 s from the centre.
        if (i == 0)
            lo = hi = p.position;
        lo = {std::min(lo.x, p.position.x - s), std::min(lo.y, p.position.y - s), std::min(lo.z, p.position.z - s)};
        hi = {std::max(hi.x, p.position.x + s), std::max(hi.y, p.position.y + s), std::max(hi.z, p.position.z + s)};
        if (p.lightFlag) {
            // Points from the particle to the origin, so the scene is lit from the side of the
            // burst, and the intensity dims with the particle's fade.
            Vec3 d = Normalized({-p.position.x, -p.position.y, -p.position.z});
            fw->lightDirection = d;
            if (fw->light)
                GrLightSetDirection(fw->light, &d, true);
            SetLight(fw, p.color, ENV_FIREWORKS_LIGHT_INTENSITY * f);
        }
    }
    GrDynasetUnlockIndices(fw->dynasets[layer]);
    // Each layer is bounded by its own particles, quads included, so that
    // no layer is culled by another's box.
    GrDynasetUnlockVertices(fw->dynasets[layer], lo, hi);
}

EnvFireworks* Create(const char16_t* const textures[ENV_FIREWORKS_LAYERS], const char16_t* sound, uint32_t kind) {
    auto* fw = new EnvFireworks;
    const ColorArgb black = 0;
    fw->light = GrLightCreate(GR_LIGHT_DIRECTIONAL, &black, 0);
    const Vec3 down = {0, 0, 1};
    GrLightSetDirection(fw->light, &down, true);
    HGrGeometry geometry[ENV_FIREWORKS_LAYERS];
    HGrMaterial materials[ENV_FIREWORKS_LAYERS];
    for (uint32_t i = 0; i < ENV_FIREWORKS_LAYERS; ++i) {
        fw->dynasets[i]         = GrDynasetCreate(ENV_FIREWORKS_FVF, 0);
        geometry[i]             = GrGeometryOf(fw->dynasets[i]);
        HGrTexture     texture  = textures[i] ? GrTextureCreateFromFile(textures[i], 0) : nullptr;
        const uint32_t op       = kFireworksLayers[i].op, layerValue = 0x1E2;
        materials[i] = GrMaterialCreate(1, &texture, &op, &layerValue, nullptr, nullptr, 0x1C0, op == 7 ? 9 : 10);
        // The local texture handle is done with once the material has it, as are the materials
        // once the model has them. The dynasets stay open because WriteLayer refills them.
        EnvCloseHandle(&texture);
    }
    fw->model = GrModelCreate(ENV_FIREWORKS_LAYERS, geometry, materials, nullptr, nullptr);
    for (HGrMaterial& m : materials)
        EnvCloseHandle(&m);
    // Particle positions are already world positions, so one identity transform set here serves
    // the whole show.
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(fw->model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
    if (sound)
        fw->sound = SoundPlay(sound, 1);
    fw->kind = kind;
    return fw;
}

void Destroy(EnvFireworks* fw) {
    if (fw->sound)
        SoundClose(fw->sound);
    EnvCloseHandle(&fw->model);
    for (HGrDynaset& d : fw->dynasets)
        EnvCloseHandle(&d);
    if (fw->light)
        GrLightClose(fw->light);
    delete fw;
}

// The base's night look while the show runs.
void Night(EnvValues* v) {
    v->light.lightColor2     = {0x76, 0x74, 0x69};
    v->light.lightIntensity2 = 0.2f;
    v->light.lightColor      = {0xFF, 0x7F, 0x76};
    v->light.lightIntensity  = 0.896094f;
    v->sky.sunSize           = 0;
    v->sky.skyHazeHeight     = 1.0f;
    v->bloom                 = 0.6f;
    v->fogColor              = {0, 0, 0};
    // These values own their names, so the two are released before the pointers are cleared. The
    // saved copy has references of its own from EnvFireworksStart.
    EnvNameRelease(v->sky.skyTexture1);
    EnvNameRelease(v->sky.skyTexture2);
    v->sky.skyTexture1 = v->sky.skyTexture2 = nullptr;
}

}  // namespace

// h covers the half turn where y is zero or negative, and e runs from 11.25 to 72 degrees. x and y
// are not shortened by the elevation, so the points lie on an upright half cylinder of radius R,
// about 0.2 R to 0.95 R high.
Vec3 EnvRandomLaunchPoint() {
    const float h = -FW_PI + RandomFloat01() * FW_PI;
    const float e = FW_PI / 16 + RandomFloat01() * (2 * FW_PI / 5 - FW_PI / 16);
    const float R = ENV_FIREWORKS_LAUNCH_RADIUS;
    return {R * std::cos(h), R * std::sin(h), -R * std::sin(e)};
}

// Draws from a cube, so the length varies up to about 1.73 and callers normalise it. Vectors
// shorter than 0.1 give a poor direction and are replaced by straight up.
Vec3 EnvRandomDirection() {
    const float z = float(RandomRand15()) * 2 / 32767 - 1;
    const float y = float(RandomRand15()) * 2 / 32767 - 1;
    const float x = float(RandomRand15()) * 2 / 32767 - 1;
    if (x * x + y * y + z * z < 0.01f)
        return {0, 0, -1};
    return {x, y, z};
}

// Rises from 0 to 1, holds, then falls to 0 at the end of life. With fadeIn 0.1 and hold 0.3, a =
// 0.05 gives 0.5, the hold lasts to 0.4, and a = 0.7 gives 0.5 again. fadeIn plus hold must stay
// below 1.
float EnvParticleFade(const EnvParticle& p, float a) {
    if (p.fadeIn != 0 && a < p.fadeIn)
        return a / p.fadeIn;
    const float e = p.fadeIn + p.hold;
    return a < e ? 1 : 1 - (a - e) / (1 - e);
}

// The light goes to the first particle that asks while it is free; later ones do without until the
// holder dies. A flag set by the caller is overwritten, which keeps it to one holder.
void EnvFireworksAddParticle(EnvFireworks* fw, uint32_t layer, const EnvParticle& particle, bool wantsLight) {
    EnvParticle p = particle;
    p.lightFlag   = 0;
    if (wantsLight && !fw->lightOwned) {
        p.lightFlag    = 1;
        fw->lightOwned = true;
    }
    fw->layers[layer].Add(p);
}

void EnvFireworksStep(EnvFireworks* fw, float t) {
    // Walking backward makes removal simple: the last particle fills the gap, and it has already
    // been stepped.
    for (TArray<EnvParticle>& layer : fw->layers)
        for (uint32_t i = layer.Count(); i-- > 0;) {
            EnvParticle& p = layer[i];
            p.age += t;
            if (p.age > p.lifetime) {
                // The holder gives the light back dark, so the next particle that asks can take
                // it.
                if (p.lightFlag) {
                    SetLight(fw, 0, 0);
                    fw->lightOwned = false;
                }
                layer[i] = layer[layer.Count() - 1];
                layer.SetCount(layer.Count() - 1);
                continue;
            }
            const Vec3 a = p.acceleration;
            // Position uses the velocity from before this step plus half the acceleration, which
            // is exact for constant acceleration, so velocity has to be updated afterwards.
            p.position   = {p.position.x + t * (p.velocity.x + 0.5f * a.x * t),
                            p.position.y + t * (p.velocity.y + 0.5f * a.y * t),
                            p.position.z + t * (p.velocity.z + 0.5f * a.z * t)};
            p.velocity   = {p.velocity.x + a.x * t, p.velocity.y + a.y * t, p.velocity.z + a.z * t};
        }
}

// Particles step before shells do, so newly made ones are first drawn at age 0. A shell spawned
// here already rises in the same update, and the axes must be ready before the layers are written.
void EnvFireworksUpdate(EnvFireworks* fw, float t, const Vec3&, const Vec3& view) {
    Spawn(fw, t);
    Axes(fw, view);
    EnvFireworksStep(fw, t);
    for (size_t i = 0; i < fw->shells.size();) {
        if (UpdateShell(fw, &fw->shells[i], t))
            ++i;
        else
            fw->shells.erase(fw->shells.begin() + ptrdiff_t(i));
    }
    for (uint32_t layer = 0; layer < ENV_FIREWORKS_LAYERS; ++layer)
        WriteLayer(fw, layer);
}

void EnvFireworksRender(EnvFireworks* fw, TArray<HGrModel>* list) {
    list->Add(fw->model);
}

void EnvFireworksStart(CEnvironment* env, const char16_t* tex0, const char16_t* tex1, const char16_t* tex2,
                       const char16_t* tex3, const char16_t* skyTexture, const char16_t* sound, uint32_t kind) {
    // A running show goes on unchanged and the new arguments are ignored.
    if (env->fireworks)
        return;
    const char16_t* const textures[ENV_FIREWORKS_LAYERS] = {tex0, tex1, tex2, tex3};
    env->fireworks = Create(textures, sound, kind);
    env->savedBase = env->base.v;
    // The plain copy shares its name pointers with the base, so it takes references of its own
    // before Night releases any.
    EnvValuesAddNames(&env->savedBase);
    Night(&env->base.v);
    // Sky and clouds were built from the old base values. The show's sky texture is loaded after
    // the invalidation, and needs a sky that has been created.
    EnvSkyInvalidate(&env->sky);
    EnvCloudInvalidate(&env->clouds);
    if (skyTexture && env->sky.m_created)
        EnvSkyCacheLoad(&env->sky, skyTexture);
}

void EnvFireworksStop(CEnvironment* env) {
    if (!env->fireworks)
        return;
    Destroy(env->fireworks);
    env->fireworks = nullptr;
    // The night values let go of their names before being overwritten. The saved references then
    // move back with the copy, and blanking savedBase leaves them a single owner.
    EnvValuesReleaseNames(&env->base.v);
    env->base.v    = env->savedBase;
    env->savedBase = EnvValues{};
    EnvSkyInvalidate(&env->sky);
    EnvCloudInvalidate(&env->clouds);
}
