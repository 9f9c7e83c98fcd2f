// The map's share of a frame: the view update, the reflection pass and the
// world's render list, and the snapshot from another camera. A frame that
// sees water below the environment's level is a water frame: only then do
// the water surface, its reflection pass and the shore strips run.
#include <cmath>
#include <limits>

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapPriv.h"
#include "Engine/Map/Occluders/Occluders.h"
#include "Engine/Map/Shore/Shore.h"
#include "Engine/Map/Sound/MapSound.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Vis/MapVis.h"
#include "Engine/Map/Vis/MapVisDebug.h"
#include "Engine/Map/Water/MapWater.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Zones/Zones.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Sound/Sound.h"

namespace {

constexpr uint32_t VIEW_SET           = 0x1;
constexpr uint32_t VIEW_DEVICE_READY  = 0x2;
constexpr uint32_t RENDER_OVERLAYS    = 0x1;
constexpr uint32_t RENDER_WATER_SEEN  = 0x2;
constexpr float    LISTENER_BEHIND    = 360.0f;
constexpr uint32_t TERRAIN_VIEW       = 0;
constexpr float    NO_WATER_Z         = std::numeric_limits<float>::infinity();

bool Same(const Vec3& a, const Vec3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The pass list is empty between passes, whichever way a pass ends.
struct PassList {
    explicit PassList(CMap* map) : models(&map->renderModels) {
        ASSERTMSG(!models->Count(), "!map->renderModels.Count()");
    }
    ~PassList() { models->SetCount(0); }
    TArray<HGrModel>* models;
};

// The occluder planes near the eye become the graphics core's occluder set,
// four corners a plane.
void SetOccluders(CMap* map) {
    TArray<Vec3> vertices{OCCLUDER_VERTEX_GROWTH};
    uint32_t     count = 0;
    if (map->occluders)
        OccludersGetNear(map->occluders, map->eye, &vertices, &count);
    ASSERTMSG(vertices.Count() == count * OCCLUDER_CORNERS, "vertices.Count() == count * OCCLUDER_CORNERS");
    GrTransSetOccluders(count, reinterpret_cast<const Vec3(*)[OCCLUDER_CORNERS]>(vertices.Ptr()));
}

// The clouds, sky and fireworks under a view re-centred on the eye
// horizontally, lit by the world's light zone.
void AddEnvironmentModels(CMap* map, TArray<HGrModel>* models) {
    GrTransPush(GR_TRANSFORM_VIEW);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    const Vec3 eye = {0, 0, map->eye.z}, target = {map->target.x - map->eye.x, map->target.y - map->eye.y, map->target.z};
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &map->up);
    const uint32_t first = models->Count();
    EnvRender(map->environment, map->eye, models);
    if (map->water && (map->renderFlags & RENDER_WATER_SEEN))
        MapWaterAddModels(map->water, models);
    GrModelsSetFrustum(models->Count() - first, models->Ptr() + first);
    EnvSelectLightZone(map->environment, 2);
    GrModelsSetCurrentLightZone(models->Count() - first, models->Ptr() + first);
    EnvSelectLightZone(map->environment, 0);
    GrTransPop(GR_TRANSFORM_VIEW, 1);
}

// The ground's and the strips' light is the environment's current sun: its
// colour as the diffuse part, its second colour as the ambient part. The
// ground's are device constants: without a device there is nothing to set.
void SetGroundLight(CMap* map) {
    EnvLightGroup light;
    EnvGetLight(map->environment, &light);
    Vec3 direction;
    EnvGetLightDirection(map->environment, &direction);
    if (map->terrain && GrDeviceIsCreated())
        TerrainSetLightConstants(EnvColorArgb(light.lightColor), light.lightIntensity, EnvColorArgb(light.lightColor2),
                                 light.lightIntensity2, direction);
    if (!map->shore)
        return;
    const float   l[3]       = {direction.x, direction.y, direction.z};
    const uint8_t diffuse[3] = {light.lightColor.b, light.lightColor.g, light.lightColor.r};
    const uint8_t ambient[3] = {light.lightColor2.b, light.lightColor2.g, light.lightColor2.r};
    ShoreSetLight(map->shore, l, diffuse, light.lightIntensity, ambient, light.lightIntensity2);
}

}  // namespace

void MapSetView(float seconds, const Vec3& eye, const Vec3& target, const Vec3& up, Vec3* direction) {
    CMap* map = MapRequire();
    ++map->frame;
    if (map->sound)
        MapSoundUpdate(map->sound, {target.x, target.y});
    Vec3        d        = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (distance > 0)
        d = {d.x / distance, d.y / distance, d.z / distance};
    *direction = d;
    if (map->environment)
        EnvUpdate(map->environment, map->water, seconds, target, d);
    if (map->shore)
        ShoreUpdate(map->shore, seconds, map->water ? MapWaterGetHeight(map->water) : 0, eye);
    // Without an environment there is no water plane: it lies infinitely deep.
    // Heights grow downward, so the level is negated.
    const float waterZ = map->environment ? -EnvGetWaterLevel(map->environment) : NO_WATER_Z;
    uint32_t    moved = 0, waterSeen = 0;
    MapVisUpdate(eye.x, eye.y, eye.z, waterZ, &moved, &waterSeen);
    if (waterSeen)
        map->renderFlags |= RENDER_WATER_SEEN;
    else
        map->renderFlags &= ~RENDER_WATER_SEEN;
    // The first frame of a map draws everything.
    if (!(map->viewFlags & VIEW_SET))
        MapVisSetAllVisible();
    map->viewFlags |= VIEW_DEVICE_READY;
    if (map->environment)
        SetGroundLight(map);
    // A camera that moved into another block leaves the terrain's queued
    // work to the next frame.
    if (map->terrain)
        TerrainUpdate(map->terrain, target, eye, !((map->viewFlags & VIEW_SET) && moved));
    if (map->props) {
        const uint32_t level = 3;  // the props' cells are 16 tiles across
        PropsSetView(map->props, eye, target,
                     map->environment ? EnvGetViewDistance(map->environment) : map->props->m_maxViewDist,
                     MapGetVisBits(MAP_VIS_VIEW, level, nullptr), MapGetVisBits(MAP_VIS_WATER, level, nullptr));
    }
    if (map->zones)
        ZonesSetView(map->zones, target, eye);
    float listener[3] = {eye.x, eye.y, eye.z};
    if (!map->listenerAtCamera) {
        const float back = std::fmin(distance, LISTENER_BEHIND);
        listener[0]      = target.x - d.x * back;
        listener[1]      = target.y - d.y * back;
        listener[2]      = target.z - d.z * back;
    }
    const float facing[3] = {d.x, d.y, d.z};
    SoundSetListener(listener, facing);
    SoundUpdate();
    if (!Same(eye, map->eye) || !Same(target, map->target) || !Same(up, map->up)) {
        map->eye    = eye;
        map->target = target;
        map->up     = up;
        MapOverlayListMarkCameraChanged(&map->overlays);
    }
    map->viewFlags |= VIEW_SET;
    if (MapGetPref(MAP_PREF_DEBUG) == 1)
        MapVisDebugUpdate();
}

void MapRenderReflection(float seconds, uint32_t count, const HGrModel models[]) {
    CMap*    map = MapRequire();
    PassList pass(map);
    // The reflection needs a water frame and an environment that admits it.
    if (!(map->renderFlags & RENDER_WATER_SEEN) || !map->environment || !map->water ||
        !EnvGetWaterReflect(map->environment))
        return;
    // The camera mirrored at the water height, its sky re-centred on it.
    const float h = MapWaterGetHeight(map->water);
    const Vec3  eye = {map->eye.x, map->eye.y, 2 * h - map->eye.z}, target = {map->target.x, map->target.y, 2 * h - map->target.z};
    const Vec3  up = {0, 0, -1};
    GrTransPush(GR_TRANSFORM_VIEW);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    const uint32_t reflections = MapGetPref(MAP_PREF_REFLECTIONS), waterFlags = EnvGetWaterFlags(map->environment);
    if (reflections > 1 && count && ((waterFlags & 1) || reflections == 3))
        for (uint32_t i = 0; i < count; ++i)
            pass.models->Add(models[i]);
    if (reflections > 1 && map->props && (map->viewFlags & VIEW_SET) && ((waterFlags & 2) || reflections == 3))
        PropsUpdate(map->props, true, seconds, map->frame, pass.models, nullptr);
    // The ground cover seen in the water: the zones' reflection pass.
    if (reflections > 1 && map->zones && (map->viewFlags & VIEW_SET) && ((waterFlags & 2) || reflections == 3))
        ZonesRender(map->zones, 1, seconds, EnvGetWindSway(map->environment), map->frame, pass.models);
    SetOccluders(map);
    GrModelsSetFrustum(pass.models->Count(), pass.models->Ptr());
    GrTransPush(GR_TRANSFORM_VIEW);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    const Vec3 skyEye = {0, 0, eye.z}, skyTarget = {target.x - eye.x, target.y - eye.y, target.z};
    GrTransLookAt(GR_TRANSFORM_VIEW, &skyEye, &skyTarget, &up);
    const uint32_t first = pass.models->Count();
    EnvRender(map->environment, eye, pass.models);
    GrModelsSetFrustum(pass.models->Count() - first, pass.models->Ptr() + first);
    GrTransPop(GR_TRANSFORM_VIEW, 1);
    MapWaterRenderReflection(map->water, pass.models->Count(), pass.models->Ptr());
    GrTransPop(GR_TRANSFORM_VIEW, 1);
}

bool MapPropsInViewLoaded() {
    const CMap* map = MapRequire();
    return !map->props || !(map->viewFlags & VIEW_SET) || PropsViewLoaded(map->props);
}

void MapRender(float seconds, TArray<HGrModel>* models, TArray<HGrModel>* extra, bool* clear, uint32_t* clearColor) {
    ASSERTMSG(!clear || clearColor, "!clear || clearColor");
    CMap* map = MapRequire();
    if (map->props && (map->viewFlags & VIEW_SET))
        PropsUpdate(map->props, false, seconds, map->frame, models, extra);
    if (map->renderFlags & RENDER_OVERLAYS)
        MapOverlayListUpdate(&map->overlays, map, seconds, models);
    if (map->terrain)
        TerrainGetRenderModels(map->terrain, TERRAIN_VIEW, models);
    if (map->shore && (map->renderFlags & RENDER_WATER_SEEN))
        ShoreAddModels(map->shore, models);
    if (map->zones && (map->viewFlags & VIEW_SET))
        ZonesRender(map->zones, 0, seconds, map->environment ? EnvGetWindSway(map->environment) : 0, map->frame, models);
    const bool visDebug = MapGetPref(MAP_PREF_DEBUG) == 1;
    if (visDebug)
        MapVisDebugAddModels(models);
    if (map->occluders)
        OccludersAddDebugModels(map->occluders, models);
    SetOccluders(map);
    GrModelsSetFrustum(models->Count(), models->Ptr());
    if (extra)
        GrModelsSetFrustum(extra->Count(), extra->Ptr());
    // The environment's pass needs the camera of a set view.
    if (map->environment && (map->viewFlags & VIEW_SET))
        AddEnvironmentModels(map, models);
    if (visDebug)
        MapVisDebugAddOverlay(models);
    // A water frame is cleared to the fog colour.
    if (clear) {
        *clear = map->environment && (map->renderFlags & RENDER_WATER_SEEN);
        if (*clear) {
            EnvColor fog;
            EnvGetFogColor(map->environment, &fog);
            *clearColor = EnvColorArgb(fog) | 0xFF000000u;
        }
    }
}

void MapRenderSnapshot(const Vec3& eye, const Vec3& target, const Vec3& up, HGrTexture renderTarget) {
    CMap*      map = MapRequire();
    const Vec3 savedEye = map->eye, savedTarget = map->target, savedUp = map->up;
    map->viewFlags &= ~VIEW_SET;
    Vec3 direction;
    {
        PassList pass(map);
        MapSetView(0, eye, target, up, &direction);
        ModelForceNoImpostors(1);
        ModelForceFullLod(1);
        MapRenderReflection(0, 0, nullptr);
        // The snapshot's camera on a level of its own: the caller's stays.
        GrTransPush(GR_TRANSFORM_VIEW);
        GrTransIdentity(GR_TRANSFORM_VIEW);
        GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        ModelSetView(eye.x, eye.y, eye.z, direction.x, direction.y, direction.z);
        const uint32_t overlays = map->renderFlags & RENDER_OVERLAYS;
        map->renderFlags &= ~RENDER_OVERLAYS;
        // Without a water frame's fog colour the target is cleared opaque black.
        bool     clear      = false;
        uint32_t clearColor = 0xFF000000;
        MapRender(0, pass.models, nullptr, &clear, &clearColor);
        map->renderFlags |= overlays;
        ModelForceFullLod(0);
        ModelForceNoImpostors(0);
        if (!renderTarget) {
            PostProcRender(*pass.models, nullptr, clear, clearColor);
        } else {
            // A texture becomes the target only between sub-frames.
            GrDeviceFlush(nullptr);
            GrDeviceSetRenderTarget(nullptr, renderTarget, true, nullptr);
            GrDeviceClear(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &clearColor);
            GrDeviceDrawModels(nullptr, pass.models->Count(), pass.models->Ptr(), 0);
            GrDeviceFlush(nullptr);
            GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
        }
        GrTransPop(GR_TRANSFORM_VIEW, 1);
    }
    MapSetView(0, savedEye, savedTarget, savedUp, &direction);
    ModelSetView(savedEye.x, savedEye.y, savedEye.z, direction.x, direction.y, direction.z);
}

bool MapGetVisWindow(Vec2* northWest) {
    CMap* map = MapGetCurrent();
    int32_t cx = 0, cy = 0;
    if (!map || !(map->viewFlags & VIEW_SET) || !MapVisGetWindowChunk(&cx, &cy))
        return false;
    *northWest = {map->params.rect.x0 + float(cx) * CHUNK_DIMS, map->params.rect.y1 - float(cy) * CHUNK_DIMS};
    return true;
}
