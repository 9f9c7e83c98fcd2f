// The per-frame blend: the records whose regions cover the focus point are
// weighed, their groups mixed with the base's, and the result applied to the
// device, the post-processing, the models' wind, the cloud layers, the light,
// the sky and the water.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Env/EnvFireworks.h"
#include "Engine/Map/Water/MapWater.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Services/GridWalker.h"
#include "Engine/Services/PostProc/PostProcManager.h"

namespace {

constexpr float BLEND_QUERY_SIZE = 16.0f;

// A weighted sum of one group's values. The weight of records that leave
// the group to the base is gathered and the base added once at the end.
// The sums start at 0, so the first record's terms are 0 plus its terms
// (the same floats as the terms alone), and the loop has no first case.
template <uint32_t N>
struct Accum {
    float weight     = 0;
    float baseWeight = 0;
    bool  own        = false;  // a record brought values of its own
    float sum[N]     = {};
    void  Add(float w, const float (&values)[N]) {
        weight += w;
        own = true;
        for (uint32_t i = 0; i < N; ++i)
            sum[i] += w * values[i];
    }
    void AddBase(float w) {
        weight += w;
        baseWeight += w;
    }
    // The base fills what the records left, then the sums become means.
    // Only for a group a record brought values to.
    void Finish(const float (&base)[N], float (&out)[N]) {
        if (weight < 1)
            AddBase(1 - weight);
        const float inverse = 1 / weight;
        for (uint32_t i = 0; i < N; ++i)
            out[i] = (sum[i] + baseWeight * base[i]) * inverse;
    }
};

void Channels(const EnvColor& c, float* out) {
    out[0] = c.b, out[1] = c.g, out[2] = c.r;
}

void Channels4(ColorArgb c, float* out) {
    for (uint32_t i = 0; i < 4; ++i)
        out[i] = float(c >> (8 * i) & 0xFF);
}

// The flattened groups, in the order the sums keep them.
void PostValues(const EnvValues& v, float (&out)[6]) {
    out[0] = v.bloom, out[1] = v.tintLevel, out[2] = v.tintAmount;
    Channels(v.tintColor, out + 3);
}
void FogValues(const EnvValues& v, float (&out)[7]) {
    Channels(v.fogColor, out);
    out[3] = v.fogStart, out[4] = v.fogEnd, out[5] = v.hazeStart, out[6] = v.hazeEnd;
}
void LightValues(const EnvValues& v, float (&out)[12]) {
    Channels(v.light.lightColor2, out);
    out[3] = v.light.lightIntensity2;
    Channels(v.light.lightColor, out + 4);
    out[7] = v.light.lightIntensity;
    out[8] = v.light.shadowAmbient;
    Channels(v.light.shadowColor, out + 9);
}
void SkyValues(const EnvValues& v, float (&out)[6]) {
    const EnvSkyGroup& s = v.sky;
    out[0] = s.skyLayer2Scale, out[1] = s.skyHazeShift, out[2] = s.skyHazeHeight;
    out[3] = s.skyScrollX, out[4] = s.skyScrollY, out[5] = s.sunSize;
}
void WaterValues(const EnvValues& v, float (&out)[17]) {
    for (uint32_t i = 0; i < 9; ++i)
        out[i] = v.waterParams[i];
    Channels4(v.waterAbsorptionColor, out + 9);
    Channels4(v.waterSurfaceColor, out + 13);
}
void WindValues(const EnvValues& v, float (&out)[4]) {
    out[0] = v.windDirection, out[1] = v.windElevation, out[2] = v.windGust, out[3] = v.windSpeed;
}

struct Blend {
    Accum<6>  post;
    Accum<7>  fog;
    Accum<12> light;
    Accum<6>  sky;
    Accum<17> water;
    Accum<4>  wind;

    template <uint32_t N>
    static void AddGroup(Accum<N>* a, float w, bool own, const EnvValues& r,
                         void (*values)(const EnvValues&, float (&)[N])) {
        if (!own) {
            a->AddBase(w);
            return;
        }
        float v[N];
        values(r, v);
        a->Add(w, v);
    }
    void Add(float w, const EnvRecord& r) {
        AddGroup(&post, w, r.flags & ENV_FLAG_POST, r.v, PostValues);
        AddGroup(&fog, w, r.flags & ENV_FLAG_FOG, r.v, FogValues);
        AddGroup(&light, w, r.flags & ENV_FLAG_LIGHT, r.v, LightValues);
        AddGroup(&sky, w, r.flags & ENV_FLAG_SKY, r.v, SkyValues);
        AddGroup(&water, w, r.flags & ENV_FLAG_WATER, r.v, WaterValues);
        AddGroup(&wind, w, r.flags & ENV_FLAG_WIND, r.v, WindValues);
    }
};

template <uint32_t N>
void FinishGroup(Accum<N>* a, const EnvValues& base, void (*values)(const EnvValues&, float (&)[N]),
                 float (&out)[N]) {
    float b[N];
    values(base, b);
    a->Finish(b, out);
}

EnvColor ToColor(const float* c) {
    return {EnvColorToByte(c[0]), EnvColorToByte(c[1]), EnvColorToByte(c[2])};
}

ColorArgb ToColor4(const float* c) {
    ColorArgb out = 0;
    for (uint32_t i = 0; i < 4; ++i)
        out |= uint32_t(EnvColorToByte(c[i])) << (8 * i);
    return out;
}

// The block the blend gives: the base's, with the mixed groups and the
// best records' whole fields.
// A group no record brought values for keeps the base's as they are.
void Mix(Blend* b, const EnvValues& base, const EnvRecord& bestCloud, const EnvRecord& bestSky,
         const EnvRecord& bestWater, EnvValues* out) {
    *out = base;
    if (b->post.own) {
        float post[6];
        FinishGroup(&b->post, base, PostValues, post);
        out->bloom = post[0], out->tintLevel = post[1], out->tintAmount = post[2];
        out->tintColor = ToColor(post + 3);
    }
    if (b->fog.own) {
        float fog[7];
        FinishGroup(&b->fog, base, FogValues, fog);
        out->fogColor = ToColor(fog);
        out->fogStart = fog[3], out->fogEnd = fog[4], out->hazeStart = fog[5], out->hazeEnd = fog[6];
    }
    if (b->light.own) {
        float light[12];
        FinishGroup(&b->light, base, LightValues, light);
        out->light.lightColor2     = ToColor(light);
        out->light.lightIntensity2 = light[3];
        out->light.lightColor      = ToColor(light + 4);
        out->light.lightIntensity  = light[7];
        out->light.shadowAmbient   = light[8];
        out->light.shadowColor     = ToColor(light + 9);
    }
    if (b->sky.own) {
        float sky[6];
        FinishGroup(&b->sky, base, SkyValues, sky);
        EnvSkyGroup& s = out->sky;
        s.skyLayer2Scale = sky[0], s.skyHazeShift = sky[1], s.skyHazeHeight = sky[2];
        s.skyScrollX = sky[3], s.skyScrollY = sky[4], s.sunSize = sky[5];
    }
    if (b->water.own) {
        float water[17];
        FinishGroup(&b->water, base, WaterValues, water);
        for (uint32_t i = 0; i < 9; ++i)
            out->waterParams[i] = water[i];
        out->waterAbsorptionColor = ToColor4(water + 9);
        out->waterSurfaceColor    = ToColor4(water + 13);
    }
    if (b->wind.own) {
        float wind[4];
        FinishGroup(&b->wind, base, WindValues, wind);
        out->windDirection = wind[0], out->windElevation = wind[1], out->windGust = wind[2];
        out->windSpeed = wind[3];
    }

    const EnvValues& c = bestCloud.v;
    out->cloudOpacity = c.cloudOpacity, out->cloudThickness = c.cloudThickness;
    out->cloudAltitude = c.cloudAltitude, out->cloudTexScale = c.cloudTexScale;
    out->cloudSpeed = c.cloudSpeed, out->cloudTexture = c.cloudTexture;
    out->sky.sunTexture = bestSky.v.sky.sunTexture;
    const EnvValues& w = bestWater.v;
    out->waterKind = w.waterKind, out->waterFlags = w.waterFlags, out->waterLevel = w.waterLevel;
    out->waterPatternTexture = w.waterPatternTexture ? w.waterPatternTexture : base.waterPatternTexture;
    out->waterPerturbationTexture =
        w.waterPerturbationTexture ? w.waterPerturbationTexture : base.waterPerturbationTexture;
}

bool SameColor(const EnvColor& a, const EnvColor& b) {
    return a.b == b.b && a.g == b.g && a.r == b.r;
}

void ApplyFogAndHaze(CEnvironment* env, const EnvValues& n) {
    const EnvValues& a     = env->applied;
    const float      scale = EnvGetFogScale();
    if (!GrDeviceIsCreated())
        return;
    if (scale != env->appliedFogScale || !SameColor(n.fogColor, a.fogColor) || n.fogStart != a.fogStart ||
        n.fogEnd != a.fogEnd) {
        const uint32_t color = EnvColorArgb(n.fogColor) | 0xFF000000u;
        GrDeviceSetFog(nullptr, &color, n.fogStart, n.fogEnd * scale);
    }
    if (n.hazeStart != a.hazeStart || n.hazeEnd != a.hazeEnd)
        GrDeviceSetHaze(nullptr, -n.hazeStart, -n.hazeEnd);
}

void ApplyWind(CEnvironment* env, const EnvValues& n, float elapsed) {
    const EnvValues& a = env->applied;
    if (!(n.windGust > 0) && n.windDirection == a.windDirection && n.windElevation == a.windElevation &&
        n.windGust == a.windGust && n.windSpeed == a.windSpeed)
        return;
    env->windTime += elapsed;
    const float h = n.windDirection, e = n.windElevation;
    // The direction follows its two angles alone, which seldom move.
    if (!env->windAnglesSet || h != env->windAngles[0] || e != env->windAngles[1]) {
        env->windAnglesSet = true;
        env->windAngles[0] = h, env->windAngles[1] = e;
        env->windDirection = {std::cos(h) * std::cos(e), std::sin(h) * std::cos(e), std::sin(e)};
    }
    const Vec3  D = env->windDirection;
    const float g = n.windGust;
    Vec3        v = D;
    if (g != 0) {
        const float t  = env->windTime;
        const float s1 = std::sin(3.223f * t + 0.1243123f), s2 = std::sin(2.223f * t);
        float       n2 = s1 * s1 + s2 * s2;
        // Both sines vanish together only at t = 0 of a shifted clock; the
        // gust then has no direction of its own.
        if (n2 > 0)
            MathFastRecipSqrt(&n2);
        v = {D.x + g * (n2 * s2 - D.x), D.y + g * (n2 * s1 - D.y), D.z + g * (0 - D.z)};
    }
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const Vec3  wind   = length > 0 ? Vec3{n.windSpeed * v.x / length, n.windSpeed * v.y / length,
                                         n.windSpeed * v.z / length}
                                    : Vec3{0, 0, 0};
    ModelSetWind(wind);
}

void FillWaterParams(const EnvValues& n, const Vec3& windDirection, MapWaterParams* p) {
    p->level  = n.waterLevel;
    p->radius = ENV_SKY_FAR_DIST;
    float* to[9] = {&p->amplitude, &p->patternScale, &p->bumpScale, &p->speed1, &p->layerScale,
                    &p->speed0,    &p->fresnel,      &p->specular,  &p->spotSize};
    for (uint32_t i = 0; i < 9; ++i)
        *to[i] = n.waterParams[i];
    Vec2 wind = {windDirection.x, windDirection.y};
    if (wind.x != 0 || wind.y != 0)
        MathNormalize2(&wind);
    p->windX = wind.x, p->windY = wind.y;
    for (uint32_t i = 0; i < 4; ++i) {
        p->absorption[i] = uint8_t(n.waterAbsorptionColor >> (8 * i));
        p->surface[i]    = uint8_t(n.waterSurfaceColor >> (8 * i));
    }
}

void ApplyWater(CEnvironment* env, CMapWater* water, float elapsed, const Vec3& focus, const EnvValues& n) {
    if (!water)
        return;
    const EnvValues& a = env->applied;
    if (n.waterPatternTexture != a.waterPatternTexture)
        MapWaterSetPatternTexture(water, n.waterPatternTexture ? n.waterPatternTexture : u"");
    if (n.waterPerturbationTexture != a.waterPerturbationTexture)
        MapWaterSetPerturbationTexture(water, n.waterPerturbationTexture ? n.waterPerturbationTexture : u"");
    const EnvColor c = n.light.lightColor;
    const float    k = n.light.lightIntensity;
    const uint8_t  lightColor[3] = {EnvColorToByte(c.b * k), EnvColorToByte(c.g * k), EnvColorToByte(c.r * k)};
    MapWaterParams params;
    FillWaterParams(n, env->windDirection, &params);
    uint32_t reflect = 0;
    MapWaterUpdate(water, elapsed, focus, EnvLightGetDirection(&env->light), lightColor, params, &reflect);
    env->waterReflect = reflect;
}

// The records found around the focus point, once each; reused every frame.
TArray<EnvRecord*>& QueryResult() {
    static TArray<EnvRecord*> result{64};
    return result;
}

void Query(CEnvironment* env, const Vec3& f) {
    TArray<EnvRecord*>& result = QueryResult();
    result.SetCount(0);
    CPartition* p = &env->partition;
    if (!p->m_created)
        return;
    uint32_t cells[4];
    PartitionGetCellRect(p, cells, {f.x, f.y, f.x + BLEND_QUERY_SIZE, f.y + BLEND_QUERY_SIZE});
    const uint32_t stamp = ++p->m_queryCounter;
    // An empty rectangle would leave the previous query's cells in place.
    if (cells[2] <= cells[0] || cells[3] <= cells[1])
        return;
    PartitionQuery(p, cells);
    for (PartitionCell* cell : p->m_result)
        for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
            auto* r = static_cast<EnvRecord*>(tag->object);
            if (r->partition.stamps[0] == stamp)
                continue;
            r->partition.stamps[0] = stamp;
            result.Add(r);
        }
}

void Select(CEnvironment* env, const EnvRecord& r, float w, const EnvRecord** best, float* bestWeight) {
    const uint32_t kinds[3] = {ENV_FLAG_CLOUD, ENV_FLAG_SKY, ENV_FLAG_WATER};
    for (uint32_t k = 0; k < 3; ++k)
        if (w > bestWeight[k] && (r.flags & kinds[k])) {
            best[k]       = &r;
            bestWeight[k] = w;
        }
    EnvCloudAddWeight(&env->clouds, (r.flags & ENV_FLAG_CLOUD) ? r.index : -1, w);
    EnvSkyAddWeight(&env->sky, (r.flags & ENV_FLAG_SKY) ? r.index : -1, w);
}

}  // namespace

uint8_t EnvColorToByte(float channel) {
    // Rounded half up: from 1 to 255 the truncation of the channel plus a
    // half is its floor. Out-of-range data can sum past 255.5; such a
    // channel saturates, and one that is no number is 0.
    const float t = channel + 0.5f;
    if (t >= 255)
        return 255;
    return t >= 1 ? uint8_t(int32_t(t)) : 0;
}

bool EnvRegionOutsideBounds(float x, float y, const EnvRecord& r) {
    // A row no edge crosses, or a point right of every corner or far enough
    // left of them, winds nowhere.
    const Rect& b = r.polyBounds;
    return r.polygon.Count() && (y < b.y0 || y >= b.y1 || x > b.x1 || x < r.reachX0);
}

bool EnvRegionWeight(float x, float y, const EnvRecord& r, float* weight) {
    if (!r.polygon.Count()) {
        const float dx = x - r.x, dy = y - r.y;
        const float d2 = dx * dx + dy * dy;
        if (d2 > r.outerRadiusSq)
            return false;
        // Equal radii leave no band to fade across: on the circle it is inside.
        if (d2 < r.innerRadiusSq || r.outerRadiusSq == r.innerRadiusSq)
            *weight = 1;
        else
            *weight = (r.outerRadiusSq - d2) / (r.outerRadiusSq - r.innerRadiusSq);
        return true;
    }
    const Vec2 p = {x, y};
    if (!PolyContainsPoint(p, r.polygon))
        return false;
    if (r.innerRadiusSq == 0) {
        *weight = 1;
        return true;
    }
    // Only edges within the fade width can weigh the point below 1: an edge
    // whose box lies farther (with a margin for the distance's rounding)
    // is passed over; a negative width (out-of-range data) passes none. A
    // distance that is no number never wins over one that is, and none at
    // all weighs 1.
    const uint32_t n     = r.polygon.Count();
    const float    limit = r.innerRadiusSq > 0 ? r.innerRadiusSq * 1.001f : INFINITY;
    float          m     = INFINITY;
    for (uint32_t i = 0; i < n; ++i) {
        const Vec2& a = r.polygon[i ? i - 1 : n - 1];
        const Vec2& b = r.polygon[i];
        // The rows alone rule most edges out.
        const float gy = std::max(std::max(a.y < b.y ? a.y - y : b.y - y, 0.0f), a.y < b.y ? y - b.y : y - a.y);
        if (gy * gy >= limit)
            continue;
        const float gx = std::max(std::max(a.x < b.x ? a.x - x : b.x - x, 0.0f), a.x < b.x ? x - b.x : x - a.x);
        if (gx * gx + gy * gy >= limit)
            continue;
        const float d = MathPointSegmentDistSq(p, a, b);
        if (d < m)
            m = d;
    }
    const float q = m / r.innerRadiusSq;
    *weight       = q < 1 ? q : 1.0f;
    return true;
}

void EnvUpdate(CEnvironment* env, CMapWater* water, float elapsed, const Vec3& focus, const Vec3& view) {
    if (env->fireworks)
        EnvFireworksUpdate(env->fireworks, elapsed, focus, view);
    env->clouds.select.SetCount(0);
    env->sky.m_selectArray.SetCount(0);
    Blend            blend;
    const EnvRecord* best[3]       = {&env->base, &env->base, &env->base};
    float            bestWeight[3] = {-1, -1, -1};
    float            total         = 0;

    // An override stands alone, as the base of a map without regions.
    if (env->overridden)
        QueryResult().SetCount(0);
    else
        Query(env, focus);
    for (EnvRecord* r : QueryResult()) {
        float w;
        if ((r->tag && r->tag->disabled) || EnvRegionOutsideBounds(focus.x, focus.y, *r) ||
            !EnvRegionWeight(focus.x, focus.y, *r, &w))
            continue;
        Select(env, *r, w, best, bestWeight);
        blend.Add(w, *r);
        total += w;
    }
    if (total < 1) {
        EnvCloudAddWeight(&env->clouds, -1, 1 - total);
        EnvSkyAddWeight(&env->sky, -1, 1 - total);
    } else {
        EnvCloudNormalize(&env->clouds, total);
        EnvSkyNormalize(&env->sky, total);
    }
    EnvValues n;
    Mix(&blend, env->base.v, *best[0], *best[1], *best[2], &n);

    PostProcSetBloom(n.bloom, 0);
    PostProcSetColorBase(n.tintAmount, EnvColorArgb(n.tintColor) | 0xFF000000u, n.tintLevel);
    PostProcUpdate(elapsed);
    ApplyFogAndHaze(env, n);
    ApplyWind(env, n, elapsed);
    EnvCloudUpdate(&env->clouds, elapsed, env->windDirection);
    EnvLightUpdate(&env->light, view, env->applied.light, n.light);
    EnvSkyUpdate(&env->sky, elapsed, env, n);
    ApplyWater(env, water, elapsed, focus, n);
    env->applied         = n;
    env->appliedFogScale = EnvGetFogScale();
}

void EnvRender(CEnvironment* env, const Vec3& camera, TArray<HGrModel>* list) {
    EnvCloudRender(&env->clouds, camera, list);
    EnvSkyRender(&env->sky, env->applied.sky, list);
    if (env->fireworks)
        EnvFireworksRender(env->fireworks, list);
}
