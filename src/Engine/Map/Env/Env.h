// The map's environment: the look of its air and sky (fog and haze, the
// post-processing tint and bloom, the sun light, the sky dome, cloud layers,
// wind and the settings the water draws with). One base record holds the
// values of the whole map; local records, each inside a circle or a polygon,
// override groups of them near the point the camera follows, and tagged
// records can be copied over others by game scripts (EnvFade). Names of
// every record are pooled process-wide. Interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Map/Env/EnvCloud.h"
#include "Engine/Map/Env/EnvLight.h"
#include "Engine/Map/Env/EnvSky.h"
#include "Engine/Services/Partition.h"

struct CTerrain;
struct CMapWater;
struct EnvFireworks;

// Groups a local record overrides.
constexpr uint32_t ENV_FLAG_CLOUD = 0x1;
constexpr uint32_t ENV_FLAG_POST  = 0x2;
constexpr uint32_t ENV_FLAG_FOG   = 0x4;
constexpr uint32_t ENV_FLAG_LIGHT = 0x8;
constexpr uint32_t ENV_FLAG_AUX   = 0x20;
constexpr uint32_t ENV_FLAG_SKY   = 0x40;
constexpr uint32_t ENV_FLAG_WATER = 0x80;
constexpr uint32_t ENV_FLAG_WIND  = 0x100;

constexpr float ENV_SKY_FAR_DIST = 33941.0f;
constexpr uint32_t ENV_NAMES     = 8;

// What a fade copies and the blend mixes: everything of a record after its
// region and flags. Colours are blue, green, red.
struct EnvValues {
    float           cloudOpacity;
    float           cloudThickness;
    float           cloudAltitude;
    float           cloudTexScale;
    float           cloudSpeed;
    const char16_t* cloudTexture;
    float           bloom;
    float           tintLevel;
    float           tintAmount;
    EnvColor        tintColor;
    EnvColor        fogColor;
    float           fogStart, fogEnd;
    float           hazeStart, hazeEnd;  // stored negated
    EnvLightGroup   light;
    const char16_t* auxName;
    EnvSkyGroup     sky;
    uint32_t        waterKind;
    uint32_t        waterFlags;
    float           waterLevel;
    float           waterParams[9];
    ColorArgb       waterAbsorptionColor, waterSurfaceColor;
    const char16_t* waterPatternTexture;
    const char16_t* waterPerturbationTexture;
    float           windDirection;
    float           windElevation;
    float           windGust;
    float           windSpeed;
};

struct EnvRecord;

struct EnvTag {
    uint32_t  tagId;
    int32_t   index;  // -1: the base
    uint32_t  disabled;
    THashLink link;
    bool operator==(const THashKeyU32& key) const { return tagId == key.m_key; }
};

// What the frame's query and weighing read comes first, together in two
// cache lines; the values, read only for the records that cover the focus,
// after it.
struct EnvRecord {
    float              x, y;
    float              innerRadiusSq;  // polygon: the fade width squared
    float              outerRadiusSq;
    uint32_t           flags;
    int32_t            index = -1;
    IPartition::Record partition;
    EnvTag*            tag = nullptr;
    TArray<Vec2>       polygon{32};  // empty for a circle
    // Set by EnvInit from the corners: points beyond them need no winding
    // test. Left of x0 the test's one-unit dead band lets edges drop out, so
    // only points left of reachX0 are certain to be outside.
    Rect               polyBounds = {};
    float              reachX0    = 0;
    EnvValues          v;
};

struct CEnvironment {
    EnvCloudLayers clouds;
    EnvFireworks*  fireworks = nullptr;
    EnvLight   light;
    EnvSky     sky;
    EnvValues  applied{};
    uint32_t   waterReflect  = 0;
    float      appliedFogScale = 1;
    Vec3       windDirection = {1, 0, 0};
    bool       windAnglesSet = false;  // windDirection was worked out from windAngles
    float      windAngles[2] = {};     // direction, elevation
    float      windTime = 0;  // seconds of gusts, advancing only while the wind is recomputed
    EnvRecord  base;
    TArray<EnvRecord*> envArray{32};
    EnvValues  savedBase{};  // the base's own values while fireworks run
    CPartition partition{};
    THash<EnvTag, THashKeyU32> tags{offsetof(EnvTag, link), 1u << 12, 8};
    Rect       mapRect = {};
    // While an override runs, the base holds its values and the map's own
    // wait here; no local record applies.
    bool       overridden = false;
    uint32_t   overrideMode = 0;
    EnvValues  overrideSaved{};
};

// Closes a handle the environment holds, if any, and forgets it.
template <class H>
void EnvCloseHandle(H* handle) {
    if (*handle)
        HandleClose(HandleRecOf(*handle));
    *handle = nullptr;
}

// ---- The map's element roles -------------------------------------------------------

// Requires the map's terrain (fatal "map->terrain" is the caller's); the base
// gets the default values.
CEnvironment* EnvCreate(const Rect& mapRect);
// Null (one log line) for a chunk that does not import.
CEnvironment* EnvCreateFromData(const Rect& mapRect, uint32_t bytes, const uint8_t* data, const char16_t* names,
                                CTerrain* terrain, CMapWater* water);
void          EnvDestroy(CEnvironment* env);

// ---- What the map forwards -------------------------------------------------------------

// Blends the records around the focus point and applies the result (fog,
// haze, post-processing, wind, clouds, light, sky, water); once per frame
// before drawing. water may be null.
void     EnvUpdate(CEnvironment* env, CMapWater* water, float elapsed, const Vec3& focus, const Vec3& view);
// Appends the cloud layers, the sky and, while a show runs, the fireworks.
void     EnvRender(CEnvironment* env, const Vec3& camera, TArray<HGrModel>* list);
// A blended channel back to a byte: rounded, and saturated at 0 and 255.
uint8_t  EnvColorToByte(float channel);
// False when the record's region does not cover the point.
bool     EnvRegionWeight(float x, float y, const EnvRecord& record, float* weight);
// True only for a point a polygon surely leaves out (from the bounds EnvInit
// or EnvRecordSetBounds set); circles are never ruled out here.
bool     EnvRegionOutsideBounds(float x, float y, const EnvRecord& record);
void     EnvRecordSetBounds(EnvRecord* record);

// Copies the values of tag B's record over tag A's (the base when A has no
// tag or names the base); the change shows at the next update.
void     EnvFade(CEnvironment* env, uint32_t tagA, uint32_t tagB, float seconds);
void     EnvGetLight(const CEnvironment* env, EnvLightGroup* out);
void     EnvGetBaseLight(const CEnvironment* env, EnvLightGroup* out);
void     EnvGetLightDirection(const CEnvironment* env, Vec3* out);
void     EnvSelectLightZone(CEnvironment* env, uint32_t zone);
void     EnvGetFogColor(const CEnvironment* env, EnvColor* out);
float    EnvGetViewDistance(const CEnvironment* env);
float    EnvGetWaterLevel(const CEnvironment* env);
uint32_t EnvGetWaterKind(const CEnvironment* env);
uint32_t EnvGetWaterFlags(const CEnvironment* env);
uint32_t EnvGetWaterReflect(const CEnvironment* env);
float    EnvGetWindSway(const CEnvironment* env);
// Process-wide; at least 0.1.
void     EnvSetFogScale(float scale);
float    EnvGetFogScale();

// An environment made from six texture names (sky ramp, outer and inner sky
// cloud layers, low cloud layer, sun, water pattern) over the base's other
// values replaces the blended one until the end; mode 0 or 1 (both look
// alike here), any other mode is logged and ignored. A second begin
// replaces the first override.
constexpr uint32_t ENV_OVERRIDE_NAMES = 6;
void     EnvOverrideBegin(CEnvironment* env, const char16_t* const names[ENV_OVERRIDE_NAMES], uint32_t mode);
void     EnvOverrideEnd(CEnvironment* env);

// ---- Internal, and for the import ---------------------------------------------------------

const EnvValues& EnvGetDefaultValues();
// The values of a selection key: a record's index, or -1 (or any key out of
// range) for the base.
const EnvValues& EnvKeyValues(const CEnvironment* env, int32_t key);
void     EnvInit(CEnvironment* env, const Rect& mapRect, CTerrain* terrain, CMapWater* water);
// A fresh environment, its base all zero (the import fills it).
CEnvironment* EnvAlloc();
// Frees everything the environment holds, without touching the device.
void     EnvFree(CEnvironment* env);
EnvTag*  EnvTagFind(const CEnvironment* env, uint32_t tagId);
void     EnvRecordAddNames(EnvRecord* record);
void     EnvRecordReleaseNames(EnvRecord* record);
void     EnvValuesAddNames(EnvValues* values);
void     EnvValuesReleaseNames(EnvValues* values);
// The pooled copy with one more reference (null stays null).
const char16_t* EnvNameIntern(const char16_t* name);
// Drops one reference; fatal "obj" for a name that is not the pool's.
void     EnvNameRelease(const char16_t* name);
// Pooled strings alive (for tests).
uint32_t EnvNamePoolCount();
uint32_t EnvNameRefCount(const char16_t* name);
