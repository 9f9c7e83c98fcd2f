#include "Engine/Map/Env/EnvSky.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Env/Env.h"

namespace {

constexpr float PI = 3.14159265358979f;

// Ring heights, radii and ramp coordinates: a wall from the ground up to R,
// dense near the horizon, closed by a flat roof whose rings halve inward.
constexpr float kRingH[ENV_SKY_RINGS] = {0, 0.03125f, 0.0625f, 0.125f, 0.25f, 1, 1, 1, 1, 1, 1};
constexpr float kRingR[ENV_SKY_RINGS] = {1, 1, 1, 1, 1, 1, 0.5f, 0.25f, 0.125f, 0.0625f, 0};
constexpr float kRingV[ENV_SKY_RINGS] = {1,      0.96875f, 0.9375f,   0.875f,    0.75f,   0.25f,
                                         0.125f, 0.0625f,  0.03125f,  0.015625f, 0.001953f};

}  // namespace

bool EnvSkyCacheNode::operator==(const THashKeyStr& key) const {
    return StrCmp(name, key.m_str) == 0;
}

void EnvSkyBuildDomeData(float R, EnvSkyVertex vertices[ENV_SKY_RINGS * ENV_SKY_RING_VERTICES],
                         uint16_t indices[(ENV_SKY_RINGS - 1) * (ENV_SKY_RING_VERTICES - 1) * 6]) {
    for (uint32_t k = 0; k < ENV_SKY_RINGS; ++k) {
        const float g     = (1 - kRingV[k]) * (1 - kRingV[k]) * 255;
        const uint32_t grey = g < 1 ? 1 : uint32_t(g);
        for (uint32_t i = 0; i < ENV_SKY_RING_VERTICES; ++i) {
            const float   t = float(i) / 23, angle = 2 * PI * t;
            EnvSkyVertex& v = vertices[k * ENV_SKY_RING_VERTICES + i];
            v.x     = std::cos(angle) * R * kRingR[k];
            v.y     = std::sin(angle) * R * kRingR[k];
            v.z     = -R * kRingH[k];
            v.color = 0xFF000000u | grey << 16 | grey << 8 | grey;
            v.u     = 1 - t;
            v.v     = kRingV[k];
        }
    }
    uint32_t n = 0;
    for (uint32_t k = 0; k + 1 < ENV_SKY_RINGS; ++k)
        for (uint32_t i = 0; i + 1 < ENV_SKY_RING_VERTICES; ++i) {
            const uint16_t a = uint16_t(24 * k + i), b = uint16_t(24 * k + i + 1);
            const uint16_t tri[6] = {a, uint16_t(b + 24), b, a, uint16_t(a + 24), uint16_t(b + 24)};
            for (uint16_t x : tri)
                indices[n++] = x;
        }
}

void EnvSkyBuildSunQuadData(float a, float b, const Vec3& p, float radius, EnvSkyVertex vertices[4],
                            uint16_t indices[6]) {
    const Vec3 c = {p.x * radius, p.y * radius, p.z * radius};
    Vec3       u = {p.y, -p.x, 0};
    Vec3       w = {p.z * p.x, p.z * p.y, -(p.x * p.x + p.y * p.y)};
    MathNormalize3(&u);
    MathNormalize3(&w);
    const float corner[4][4] = {{-a, b, 0, 0}, {a, b, 1, 0}, {-a, -b, 0, 1}, {a, -b, 1, 1}};
    for (uint32_t i = 0; i < 4; ++i) {
        const float s = corner[i][0], h = corner[i][1];
        vertices[i] = {c.x + s * u.x + h * w.x, c.y + s * u.y + h * w.y, c.z + s * u.z + h * w.z, 0xFFFFFFFF,
                       corner[i][2], corner[i][3]};
    }
    const uint16_t order[6] = {0, 1, 2, 2, 1, 3};
    std::copy(order, order + 6, indices);
}

void EnvSkyInit(EnvSky* sky) {
    sky->m_selectKey = ENV_SKY_KEY_INVALID;
    sky->m_hasLayer2 = true;
    sky->m_scroll1   = 0;
    sky->m_scroll2   = PI / 2;
    sky->builtCount  = 0;
}

void EnvSkyAddWeight(EnvSky* sky, int32_t key, float weight) {
    sky->m_selectArray.Add({key, weight});
}

void EnvSkyNormalize(EnvSky* sky, float total) {
    if (!(total > 0))
        return;
    for (EnvSkySelect& s : sky->m_selectArray)
        s.weight /= total;
}

void EnvSkyInvalidate(EnvSky* sky) {
    sky->m_selectKey = ENV_SKY_KEY_INVALID;
    sky->builtCount  = 0;
}

int32_t EnvSkySelectKey(const EnvSky* sky) {
    uint32_t key = 0;
    for (const EnvSkySelect& s : sky->m_selectArray)
        key = key << 8 | uint32_t(s.key);
    return int32_t(key);
}

namespace {

template <class H>
void CloseHandle(H* handle) {
    if (*handle)
        HandleClose(HandleRecOf(*handle));
    *handle = nullptr;
}

}  // namespace

void EnvSkyFree(EnvSky* sky) {
    CloseHandle(&sky->m_outerDome);
    CloseHandle(&sky->m_innerDome);
    CloseHandle(&sky->m_sunModel);
    for (HGrMaterialProgram& p : sky->pixelPrograms)
        CloseHandle(&p);
    for (HGrMaterialProgram& p : sky->vertexPrograms)
        CloseHandle(&p);
    while (EnvSkyCacheNode* node = sky->m_textureCache.Head()) {
        sky->m_textureCache.HashRemove(node);
        CloseHandle(&node->texture);
        MemFree(node->name);
        delete node;
    }
    CloseHandle(&sky->m_placeHolderTexture);
    sky->m_selectArray.Clear();
    sky->m_created = false;
    EnvSkyInvalidate(sky);
}
