/*
 * Builds, initialises and tears down a map's environment, and answers queries about its present
 * look. Creation gives the base record default or imported values, after which EnvInit prepares
 * the light, clouds, partition, water and fog from them. The eight names in each value block are
 * counted references into one process-wide pool, so copying a block between records means adding
 * references and dropping one means releasing them. Most accessors read the applied values, which
 * start as the base's and are replaced by each update.
 */
#include "Engine/Map/Env/Env.h"

#include <cmath>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Env/EnvFireworks.h"
#include "Engine/Map/Env/EnvImport.h"
#include "Engine/Map/Water/MapWater.h"
#include "Engine/Services/PostProc/PostProcManager.h"

namespace {

constexpr float PI = 3.14159265358979f;

// ---- The name pool ---------------------------------------------------------------

struct EnvNameNode {
    THashLink link;
    char16_t* str;
    uint32_t  refs;
    bool operator==(const THashKeyStrI& key) const { return StrCmpI(str, key.m_str) == 0; }
};

struct NamePool {
    THash<EnvNameNode, THashKeyStrI> hash{offsetof(EnvNameNode, link), 1u << 16, 1024};
    uint32_t                         count = 0;
};

NamePool& Pool() {
    // Built on the first call, so no caller can meet the pool before it is constructed.
    static NamePool pool;
    return pool;
}

// Shared by all environments: EnvInit and each update read it, while an environment remembers in
// appliedFogScale the one it last used.
float s_fogScale = 1.0f;

// The eight name fields of a value block, in record order.
void NameFields(EnvValues* v, const char16_t** out[ENV_NAMES]) {
    // Addresses of the fields, not the strings, so EnvValuesAddNames can replace each pointer in
    // place. A name field missing from this list would be copied without a reference and never
    // released.
    out[0] = &v->cloudTexture;
    out[1] = &v->auxName;
    out[2] = &v->sky.skyTexture0;
    out[3] = &v->sky.skyTexture1;
    out[4] = &v->sky.skyTexture2;
    out[5] = &v->sky.sunTexture;
    out[6] = &v->waterPatternTexture;
    out[7] = &v->waterPerturbationTexture;
}

EnvValues MakeDefaults() {
    // Zeroed first, so whatever is not set below, the names and the wind among it, stays null or
    // 0.
    EnvValues v{};
    v.cloudOpacity = 1.0f, v.cloudThickness = 0, v.cloudAltitude = 1600, v.cloudTexScale = 4.0f;
    v.cloudSpeed = 0.5f;
    v.bloom = 0, v.tintLevel = 1.0f, v.tintAmount = 0, v.tintColor = {0xFF, 0xFF, 0xFF};
    v.fogColor = {0x80, 0x80, 0x60};
    v.fogStart = 5000, v.fogEnd = 15000, v.hazeStart = -1000, v.hazeEnd = -1000;
    v.light = {{0xFF, 0xC8, 0xC8}, 0.7f, {0x80, 0xFF, 0xFF}, 0.8f, PI / 4};
    v.sky.skyLayer2Scale = 1.0f;
    v.waterKind = 1, v.waterFlags = 7, v.waterLevel = 0;
    const float water[9] = {1, 1, 1, 1, 1, 1, 0.5f, 0, 0.5f};
    std::memcpy(v.waterParams, water, sizeof(water));
    v.waterAbsorptionColor = 0xC080B0D0, v.waterSurfaceColor = 0x60808080;
    return v;
}

// Packs to alpha, red, green, blue with full alpha: the default fog colour, blue 0x80, green 0x80,
// red 0x60, becomes 0xFF608080.
uint32_t ColorOf(const EnvColor& c) {
    return 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

void ApplyFog(const EnvRecord& base, float fogScale) {
    if (!GrDeviceIsCreated())
        return;
    const uint32_t color = ColorOf(base.v.fogColor);
    // The scale stretches only the far end: with the defaults and a scale of 2, fog runs from 5000
    // to 30000.
    GrDeviceSetFog(nullptr, &color, base.v.fogStart, base.v.fogEnd * fogScale);
    // Haze is turned back from its negated form here, so the default -1000 reaches the device as
    // 1000.
    GrDeviceSetHaze(nullptr, -base.v.hazeStart, -base.v.hazeEnd);
}

}  // namespace

// ---- Names ------------------------------------------------------------------------------

const char16_t* EnvNameIntern(const char16_t* name) {
    if (!name)
        return nullptr;
    NamePool&    pool = Pool();
    EnvNameNode* node = pool.hash.HashFind(THashKeyStrI{name});
    if (!node) {
        node       = new EnvNameNode;
        // The pool keeps its own copy, so the caller's buffer may change or go afterwards.
        node->str  = StrDup(name);
        // Starts at zero because the increment below serves new and found names alike; a new name
        // leaves with one reference.
        node->refs = 0;
        pool.hash.HashAdd(node, THashKeyStrI{node->str});
        ++pool.count;
    }
    ++node->refs;
    return node->str;
}

void EnvNameRelease(const char16_t* name) {
    if (!name)
        return;
    NamePool&    pool = Pool();
    EnvNameNode* node = pool.hash.HashFind(THashKeyStrI{name});
    // Equal text is not enough: the pointer must be the one EnvNameIntern returned.
    ASSERTMSG(node && node->str == name, "obj");
    ASSERTMSG(node->refs, "prevCount");
    if (--node->refs)
        return;
    // Unlinked while its string still exists, since the table compares keys through str.
    pool.hash.HashRemove(node);
    MemFree(node->str);
    delete node;
    --pool.count;
}

uint32_t EnvNamePoolCount() {
    return Pool().count;
}

uint32_t EnvNameRefCount(const char16_t* name) {
    // Looked up by text, so unlike EnvNameRelease this takes a pointer from anywhere.
    EnvNameNode* node = name ? Pool().hash.HashFind(THashKeyStrI{name}) : nullptr;
    return node ? node->refs : 0;
}

// Swaps each name for its pooled copy. On a block whose names are pooled already the pointers stay
// the same and only the counts rise.
void EnvValuesAddNames(EnvValues* v) {
    const char16_t** fields[ENV_NAMES];
    NameFields(v, fields);
    for (const char16_t** f : fields)
        *f = EnvNameIntern(*f);
}

// The fields keep their old pointers, whose strings may now be gone, so the caller must overwrite
// or discard the block.
void EnvValuesReleaseNames(EnvValues* v) {
    const char16_t** fields[ENV_NAMES];
    NameFields(v, fields);
    for (const char16_t** f : fields)
        EnvNameRelease(*f);
}

void EnvRecordAddNames(EnvRecord* record) {
    EnvValuesAddNames(&record->v);
}

void EnvRecordReleaseNames(EnvRecord* record) {
    EnvValuesReleaseNames(&record->v);
}

// ---- Life cycle ---------------------------------------------------------------------------

const EnvValues& EnvGetDefaultValues() {
    static const EnvValues defaults = MakeDefaults();
    return defaults;
}

const EnvValues& EnvKeyValues(const CEnvironment* env, int32_t key) {
    if (key >= 0 && uint32_t(key) < env->envArray.Count())
        return env->envArray[uint32_t(key)]->v;
    return env->base.v;
}

CEnvironment* EnvAlloc() {
    CEnvironment* env = new CEnvironment;
    env->base.flags   = 0;
    env->base.v       = EnvValues{};
    env->base.x = env->base.y = env->base.innerRadiusSq = env->base.outerRadiusSq = 0;
    env->base.index   = -1;
    // Only initialised here; EnvInit creates the partition once the map's rectangle is known.
    PartitionInit(&env->partition);
    EnvSkyInit(&env->sky);
    EnvCloudInit(&env->clouds, env);
    return env;
}

void EnvFree(CEnvironment* env) {
    if (!env)
        return;
    // While a show or an override runs, the base's own values wait in savedBase or overrideSaved,
    // so both are ended before the base's names are released below.
    EnvFireworksStop(env);
    EnvOverrideEnd(env);
    while (EnvTag* tag = env->tags.Head()) {
        env->tags.HashRemove(tag);
        delete tag;
    }
    // Emptied before the records are deleted, because its cells point to them.
    PartitionClear(&env->partition);
    EnvRecordReleaseNames(&env->base);
    for (EnvRecord* r : env->envArray) {
        EnvRecordReleaseNames(r);
        delete r;
    }
    env->envArray.Clear();
    PartitionDestroy(&env->partition);
    EnvSkyFree(&env->sky);
    EnvLightFree(&env->light);
    EnvCloudFree(&env->clouds);
    delete env;
}

void EnvRecordSetBounds(EnvRecord* r) {
    // A circle has no corners and keeps its bounds as they are; EnvRegionOutsideBounds reads them
    // only for polygons.
    const uint32_t n = r->polygon.Count();
    if (!n)
        return;
    Rect   b     = {r->polygon[0].x, r->polygon[0].y, r->polygon[0].x, r->polygon[0].y};
    // Stays infinite if every edge is level; the margin 2 / minDy is then 0 and the reach equals
    // the left bound.
    double minDy = HUGE_VAL;
    for (uint32_t i = 0; i < n; ++i) {
        const Vec2 &a = r->polygon[i], &c = r->polygon[i + 1 < n ? i + 1 : 0];
        // Edges at a corner that is not a number never count, so the rest need
        // not close: such a polygon is never ruled out (NaN compares false).
        if (!std::isfinite(a.x) || !std::isfinite(a.y)) {
            const float nan = std::nanf("");
            r->polyBounds = {nan, nan, nan, nan};
            r->reachX0    = nan;
            return;
        }
        b.x0 = std::fmin(b.x0, a.x), b.x1 = std::fmax(b.x1, a.x);
        b.y0 = std::fmin(b.y0, a.y), b.y1 = std::fmax(b.y1, a.y);
        const double dy = std::fabs(double(c.y) - a.y);
        // A level edge crosses no row. Counting it would make the minimum 0 and push the reach out
        // to minus infinity.
        if (dy > 0)
            minDy = std::fmin(minDy, dy);
    }
    r->polyBounds = b;
    // An edge crossing the point's row counts once the cross product reaches
    // one: at a distance d it is at least dy * d. Two units leave a margin
    // for its rounding; then every crossing counts and they cancel.
    const double reach = double(b.x0) - 2 / minDy;
    // With a left bound of 100 and a smallest edge height of 4, the reach is 100 - 2 / 4 = 99.5;
    // at a height of 0.01 it is -100.
    float        x     = float(reach);
    // Rounding to float may move the value right, which would rule out points too early, so it
    // steps one float to the left.
    if (double(x) > reach)
        x = std::nextafter(x, -HUGE_VALF);
    // A reach too large for a float becomes minus infinity, and the left-hand test then rules out
    // no point.
    r->reachX0 = std::isfinite(x) ? x : -HUGE_VALF;
}

// Expects the base and the local records to hold their values already, as everything below is
// derived from them.
void EnvInit(CEnvironment* env, const Rect& mapRect, CTerrain* terrain, CMapWater* water) {
    env->mapRect         = mapRect;
    env->windDirection   = {1, 0, 0};
    env->windAnglesSet   = false;
    // The accessors read these before the first update, and that update compares against them to
    // see what changed.
    env->applied         = env->base.v;
    env->appliedFogScale = s_fogScale;
    env->waterReflect    = 0;
    EnvLightCreate(&env->light, mapRect, env->base.v.light);
    env->sky.m_env     = env;
    env->sky.m_farDist = ENV_SKY_FAR_DIST;
    if (terrain)
        EnvCloudBuildAllAlpha(&env->clouds, terrain);

    env->partition.m_recordOffset = offsetof(EnvRecord, partition);
    env->partition.m_queryCounter = 0;
    const bool filed = PartitionCreate(&env->partition, {mapRect.x0, mapRect.y0, mapRect.x1, mapRect.y1}, 16);
    for (uint32_t i = 0; i < env->envArray.Count(); ++i) {
        EnvRecord* r = env->envArray[i];
        // Index and bounds are set even when the partition could not be created; only the filing
        // depends on it. The index is also the key that EnvKeyValues takes.
        r->index     = int32_t(i);
        EnvRecordSetBounds(r);
        if (filed) {
            // Records keep the radius squared while the partition wants the plain one: 250000
            // becomes about 500. Polygon records are filed by this circle too.
            float radius = r->outerRadiusSq;
            MathFastSqrt(&radius);
            PartitionUpdateCircle(&env->partition, r, r->x, r->y, radius);
        }
    }
    if (water) {
        // Updates pass a texture on only when it differs from the applied one, so the starting
        // names must be handed over here. A null name leaves the water's texture alone.
        if (env->base.v.waterPatternTexture)
            MapWaterSetPatternTexture(water, env->base.v.waterPatternTexture);
        if (env->base.v.waterPerturbationTexture)
            MapWaterSetPerturbationTexture(water, env->base.v.waterPerturbationTexture);
    }
    // Updates send fog and haze only on a change from the applied values, which already equal the
    // base's, so the first setting has to be made here.
    ApplyFog(env->base, env->appliedFogScale);
}

CEnvironment* EnvCreate(const Rect& mapRect) {
    CEnvironment* env = EnvAlloc();
    // The default names are all null, so this plain copy needs no references for the release in
    // EnvFree to balance.
    env->base.v       = EnvGetDefaultValues();
    env->base.flags   = 0xFFFFFFFF;
    EnvInit(env, mapRect, nullptr, nullptr);
    return env;
}

CEnvironment* EnvCreateFromData(const Rect& mapRect, uint32_t bytes, const uint8_t* data, const char16_t* names,
                                CTerrain* terrain, CMapWater* water) {
    CEnvironment* env = EnvImportChunk(bytes, data, names);
    if (!env)
        return nullptr;
    EnvInit(env, mapRect, terrain, water);
    return env;
}

void EnvDestroy(CEnvironment* env) {
    if (!env)
        return;
    EnvFree(env);
    // Device and post-processing state outlives the environment, so without this reset the old
    // map's look would stay on. EnvFree alone leaves it untouched.
    if (GrDeviceIsCreated()) {
        const uint32_t black = 0;
        GrDeviceSetFog(nullptr, &black, 0, 0);
        GrDeviceSetHaze(nullptr, 0, 0);
    }
    PostProcSetBloom(0, 0);
    // Tint amount 0 and level 1, the same as in MakeDefaults.
    PostProcSetColorBase(0, 0xFFFFFFFF, 1);
    PostProcResetTransitions();
}

// ---- Tags and fades -------------------------------------------------------------------------

EnvTag* EnvTagFind(const CEnvironment* env, uint32_t tagId) {
    return env->tags.HashFind(HashKeyU32(tagId), THashKeyU32{tagId});
}

void EnvFade(CEnvironment* env, uint32_t tagA, uint32_t tagB, float) {
    EnvTag* a = EnvTagFind(env, tagA);
    EnvTag* b = EnvTagFind(env, tagB);
    if (!b) {
        LogMsg(LOG_ERROR, "EnvFade() could not find tagged environment %u", tagB);
        return;
    }
    // With the same tag on both sides there is nothing to copy, yet the clouds and sky are still
    // invalidated below.
    if (a != b) {
        // An index outside the array falls back to the base, just as a missing tag A does.
        EnvRecord* dst = a && a->index >= 0 && uint32_t(a->index) < env->envArray.Count()
                             ? env->envArray[uint32_t(a->index)]
                             : &env->base;
        // A tag B on the base fades to the base's own values.
        const EnvRecord* src = b->index >= 0 && uint32_t(b->index) < env->envArray.Count()
                                   ? env->envArray[uint32_t(b->index)]
                                   : &env->base;
        // Two different tags can still lead to one record.
        if (dst != src) {
            EnvValues copy = src->v;
            // Both records will release these names later, so the copy takes references of its
            // own. A name held once by each record goes from 2 to 3 here and back to 2 when the
            // target lets go of its old values.
            EnvValuesAddNames(&copy);
            EnvRecordReleaseNames(dst);
            // Only the values move; the target keeps its region, flags, index and tag.
            dst->v = copy;
        }
    }
    // Updates hand clouds and sky their weights by record index, which a fade does not change, so
    // they must be told that the values behind it did.
    EnvCloudInvalidate(&env->clouds);
    EnvSkyInvalidate(&env->sky);
}

// ---- Accessors ------------------------------------------------------------------------------

void EnvGetLight(const CEnvironment* env, EnvLightGroup* out) {
    *out = env->applied.light;
}

// Reads the map-wide record, so neither local records nor the blend show in it.
void EnvGetBaseLight(const CEnvironment* env, EnvLightGroup* out) {
    *out = env->base.v.light;
}

void EnvGetLightDirection(const CEnvironment* env, Vec3* out) {
    *out = EnvLightGetDirection(&env->light);
}

void EnvSelectLightZone(CEnvironment* env, uint32_t zone) {
    EnvLightGetZone(&env->light, zone);
}

void EnvGetFogColor(const CEnvironment* env, EnvColor* out) {
    *out = env->applied.fogColor;
}

float EnvGetViewDistance(const CEnvironment* env) {
    const float f = env->appliedFogScale, e = env->applied.fogEnd;
    // The extra half applies only above 1, so the distance jumps there. With a fog end of 15000,
    // scale 0.5 gives 7500, 1 gives 15000 and 2 gives 37500.
    return f > 1 ? e * (f + 0.5f) : e * f;
}

float EnvGetWaterLevel(const CEnvironment* env) {
    return env->applied.waterLevel;
}

uint32_t EnvGetWaterKind(const CEnvironment* env) {
    return env->applied.waterKind;
}

uint32_t EnvGetWaterFlags(const CEnvironment* env) {
    return env->applied.waterFlags;
}

uint32_t EnvGetWaterReflect(const CEnvironment* env) {
    // Left by the last update that was given a water; 0 from EnvInit until then.
    return env->waterReflect;
}

float EnvGetWindSway(const CEnvironment* env) {
    // A plain ratio without a clamp: speed 400 gives 0.5, and speeds over 800 give more than 1.
    return env->applied.windSpeed / 800;
}

void EnvSetFogScale(float scale) {
    // Written so that a scale that is not a number also ends up as 0.1. The device sees the new
    // scale at the next update, which compares it with appliedFogScale.
    s_fogScale = scale > 0.1f ? scale : 0.1f;
}

float EnvGetFogScale() {
    return s_fogScale;
}
