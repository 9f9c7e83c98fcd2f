#include "Client/AgentView/AvShadow.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Pref/Pref.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Env/EnvLight.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapEnv.h"

namespace {

constexpr uint32_t SHD_PREF_GRAPHICS   = 4;
constexpr int32_t  SHD_PREF_LONG       = 4;
constexpr float    SHD_BLOB_SCALE      = 0.75f;
constexpr uint32_t SHD_TEXTURE_FLAGS   = 32;
constexpr float    SHD_LUMA_R          = 0.212671f;
constexpr float    SHD_LUMA_G          = 0.71516f;
constexpr float    SHD_LUMA_B          = 0.072169f;
// Rendered shadows need render targets the decals can sample.
constexpr uint32_t SHD_CAP_RENDER_TEXTURES = 0x100000;
constexpr float    SHD_RENDER_RADIUS_MAX   = 150.0f;
constexpr float    SHD_RENDER_HEIGHT_MAX   = 200.0f;
constexpr float    SHD_GROW_MARGIN         = 10.0f;
constexpr uint32_t SHD_SHRINK_UPDATES      = 500;
constexpr float    SHD_ELEVATION_MIN       = 0.69813174f;  // 40 degrees
constexpr float    SHD_ELEVATION_MAX       = 1.4835298f;   // 85 degrees
constexpr float    SHD_SUN_DISTANCE        = 12500.0f;
constexpr float    SHD_SUN_DEPTH           = 25000.0f;
// A thin clear border keeps the model's edge off the texture's clamped rim.
constexpr float    SHD_DRAW_BORDER         = 0.0101563f;
constexpr float    SHD_FADE_RATE           = 4.0f;  // a quarter second each way
// The decal's texture times its colour darkens the ground under it.
constexpr uint32_t SHD_LAYER_SHADE         = MAP_OVERLAY_LAYER_OP_ALT | MAP_OVERLAY_LAYER_ARG_ALT;
constexpr uint32_t SHD_MODEL_UPDATE_FLAGS  = MODEL_UPDATE_KEEP_LOD | MODEL_UPDATE_HIDE_CLOUDS;

struct ShdGroup {
    uint32_t count, width, height;
};
// Mode 0 and 1 show blobs only; each other mode is one group of textures.
constexpr ShdGroup SHD_MODE_GROUPS[AV_SHADOW_MODES] = {{0, 0, 0}, {0, 0, 0}, {1, 128, 128}, {9, 128, 128}, {32, 256, 256}};

class CShadow;
void ShdDestroy(CShadow* s);

class CShadow final : public HandleObject {
public:
    ~CShadow() override { ShdDestroy(this); }
    float       radius = 0, height = 0;
    float       keptRadius = 0, keptHeight = 0;
    uint32_t    steadyUpdates = 0;
    float       fade     = 1;
    float       fadeRate = 0;
    HMapOverlay decal    = nullptr;
    Vec3        position = {};
    float       sortKey  = 0;
    bool        resetSize   = true;
    int32_t     group       = -1;
    int32_t     index       = -1;
    int32_t     nextGroup   = -1;
    bool        inTransition = false;
    bool        controlled  = false;
    bool        hidden      = false;  // the decal hidden: no strength, or its art still loading
};

struct ShdPool {
    std::vector<ShdGroup>              groups;
    std::vector<std::vector<int32_t>>  freeIndices;
    std::vector<uint32_t>              reserved;
    std::vector<uint32_t>              first;  // index of each group's first texture
    std::vector<HGrTexture>            textures;
};

struct ShdState {
    uint32_t              mode        = 3;
    HGrTexture            blob        = nullptr;
    bool                  initialized = false;
    std::vector<CShadow*> shadows;     // every shadow that may take a pool texture
    std::vector<CShadow*> transition;  // shadows inside a running proximity change
    ShdPool               pool;
    float                 elevation = SHD_ELEVATION_MIN;
    float                 sinE = 0, cosE = 1;
};

ShdState s_shd;

CShadow* ShdGet(HShadow shadow) {
    return static_cast<CShadow*>(HandleGetObject(HandleRecOf(shadow), 0));
}

template <class H>
void ShdClose(H& h) {
    if (h)
        HandleClose(HandleRecOf(h));
    h = nullptr;
}

bool ShdDeviceRenders() {
    return GrDeviceIsCreated() && (uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)) & SHD_CAP_RENDER_TEXTURES);
}

HGrTexture ShdPoolTexture(int32_t group, int32_t index) {
    ASSERTMSG(uint32_t(group) < s_shd.pool.freeIndices.size(), "group < m_freeIndices.Count()");
    const uint32_t at = s_shd.pool.first[size_t(group)] + uint32_t(index);
    ASSERTMSG(at < s_shd.pool.textures.size(), "index < m_texture.Count()");
    return s_shd.pool.textures[at];
}

void ShdFreeIndex(CShadow* s) {
    if (s->group < 0)
        return;
    ASSERTMSG(uint32_t(s->group) < s_shd.pool.freeIndices.size(), "group < m_freeIndices.Count()");
    s_shd.pool.freeIndices[size_t(s->group)].push_back(s->index);
    s->group = -1;
    s->index = -1;
}

// Takes the last free index of the group (none for -1).
void ShdPopIndex(CShadow* s, int32_t group) {
    s->group = group;
    s->index = -1;
    if (group < 0)
        return;
    ASSERTMSG(uint32_t(group) < s_shd.pool.freeIndices.size(), "group < m_freeIndices.Count()");
    auto& free = s_shd.pool.freeIndices[size_t(group)];
    ASSERTMSG(!free.empty(), "m_freeIndices[group].Count()");
    s->index = free.back();
    free.pop_back();
}

// The decal shows the shadow's pool texture, or the blob.
void ShdShowTexture(CShadow* s) {
    if (s->decal)
        MapOverlaySetTexture(s->decal, 0, s->group < 0 ? s_shd.blob : ShdPoolTexture(s->group, s->index));
}

float ShdBlobSize(HModel model) {
    float radius = 0, top = 0, bottom = 0;
    ModelGetCylinder(model, 1, &radius, &top, &bottom);
    return std::min(ModelGetScale(model) * radius * SHD_BLOB_SCALE, AV_SHADOW_BLOB_MAX);
}

void ShdMakeBlob(CShadow* s, HModel model) {
    const float size = ShdBlobSize(model);
    if (s->decal) {
        MapOverlaySetRadius(s->decal, size);
    } else {
        const uint32_t flags = SHD_LAYER_SHADE;
        s->decal             = MapOverlayCreateRadius(size, 1, &s_shd.blob, &flags);
    }
}

// Sizes the projection from the bounds of the model's drawn parts: it grows
// at once (with a margin) and shrinks only after it has been steady a while,
// so an animation does not make the box pump.
void ShdSizeProjection(CShadow* s, const TArray<HGrModel>& list) {
    float reach = 0, depth[2] = {0, 0};
    GrBoundModelsExtent(list.Count(), list.Ptr(), s->position, &reach, depth);
    const float r = std::min(reach, SHD_RENDER_RADIUS_MAX);
    // The world's z points down: the height is how far above the feet the top reaches.
    const float h = std::isfinite(depth[0]) ? std::clamp(s->position.z - depth[0], 0.0f, SHD_RENDER_HEIGHT_MAX) : 0;
    if (s->resetSize) {
        s->radius = s->height = 0;
        s->keptRadius = s->keptHeight = 0;
        s->steadyUpdates              = 0;
        s->resetSize                  = false;
    }
    bool grew = false;
    if (r > s->radius) {
        s->radius = r + SHD_GROW_MARGIN;
        grew      = true;
    }
    if (h > s->height) {
        s->height = h + SHD_GROW_MARGIN;
        grew      = true;
    }
    if (grew) {
        s->keptRadius = s->keptHeight = 0;
        s->steadyUpdates              = 0;
    } else {
        s->keptRadius = std::max(s->keptRadius, r);
        s->keptHeight = std::max(s->keptHeight, h);
        if (++s->steadyUpdates >= SHD_SHRINK_UPDATES) {
            s->radius        = s->keptRadius;
            s->height        = s->keptHeight;
            s->keptRadius    = s->keptHeight = 0;
            s->steadyUpdates = 0;
        }
    }
    // The shadow reaches further along +x, away from the sun.
    const Rect box = {-s->radius, -s->radius, s->height * s_shd.cosE / s_shd.sinE + s->radius, s->radius};
    // A model with nothing drawn yet (loading, or every part hidden) gives no
    // box: the decal keeps the one it had.
    if (!(box.x1 > box.x0 && box.y1 > box.y0))
        return;
    if (s->decal) {
        MapOverlaySetRect(s->decal, box);
    } else {
        const HGrTexture texture = ShdPoolTexture(s->group, s->index);
        const uint32_t   flags   = SHD_LAYER_SHADE;
        s->decal                 = MapOverlayCreateRect(box, 1, &texture, &flags);
    }
}

void ShdFreePool() {
    for (HGrTexture& t : s_shd.pool.textures)
        ShdClose(t);
    s_shd.pool = ShdPool{};
}

void ShdEndTransitions() {
    for (CShadow* s : s_shd.transition) {
        s->nextGroup    = -1;
        s->fade         = 1;
        s->fadeRate     = 0;
        s->inTransition = false;
    }
    s_shd.transition.clear();
}

void ShdPoolSetGroups(const std::vector<ShdGroup>& groups) {
    const bool capable = ShdDeviceRenders();
    if (!capable)
        return;
    const auto same = [](const ShdGroup& a, const ShdGroup& b) {
        return a.count == b.count && a.width == b.width && a.height == b.height;
    };
    if (groups.size() == s_shd.pool.groups.size() &&
        std::equal(groups.begin(), groups.end(), s_shd.pool.groups.begin(), same))
        return;
    if (s_shd.initialized) {
        for (CShadow* s : s_shd.shadows) {
            if (s->group < 0)
                continue;
            ShdFreeIndex(s);
            s->resetSize = true;
            ShdShowTexture(s);
        }
    }
    ShdEndTransitions();
    ShdFreePool();
    for (const ShdGroup& g : groups) {
        s_shd.pool.groups.push_back(g);
        s_shd.pool.first.push_back(uint32_t(s_shd.pool.textures.size()));
        s_shd.pool.reserved.push_back(g.count);
        std::vector<int32_t> free;
        for (uint32_t i = 0; i < g.count; ++i) {
            free.push_back(int32_t(i));
            s_shd.pool.textures.push_back(GrTextureCreateRenderTarget({g.width, g.height}, true));
        }
        s_shd.pool.freeIndices.push_back(std::move(free));
    }
    if (!s_shd.pool.textures.empty())
        GrDevicePreloadTextures(nullptr, uint32_t(s_shd.pool.textures.size()), s_shd.pool.textures.data());
}

void ShdPoolForMode() {
    std::vector<ShdGroup> groups;
    if (SHD_MODE_GROUPS[s_shd.mode].count)
        groups.push_back(SHD_MODE_GROUPS[s_shd.mode]);
    ShdPoolSetGroups(groups);
}

// Keys by squared distance to the point, the controlled agent first, and
// sorts the shadow array by them.
void ShdSort(const Vec3& at) {
    ASSERTMSG(!s_shd.shadows.empty(), "count != 0");
    for (CShadow* s : s_shd.shadows) {
        const float dx = s->position.x - at.x, dy = s->position.y - at.y, dz = s->position.z - at.z;
        s->sortKey     = s->controlled ? 0 : dx * dx + dy * dy + dz * dz + 0.0001f;
    }
    std::stable_sort(s_shd.shadows.begin(), s_shd.shadows.end(),
                     [](const CShadow* a, const CShadow* b) { return a->sortKey < b->sortKey; });
}

// The group each rank of the sorted array belongs in: group 0 the first
// count(0), and so on; -1 past the last group.
int32_t ShdGroupOfRank(size_t rank) {
    size_t end = 0;
    for (size_t g = 0; g < s_shd.pool.groups.size(); ++g) {
        end += s_shd.pool.groups[g].count;
        if (rank < end)
            return int32_t(g);
    }
    return -1;
}

// At the controlled agent's creation: the pool goes to the nearest at once.
void ShdAssignNow(const Vec3& at) {
    ShdEndTransitions();
    ShdSort(at);
    std::vector<std::pair<CShadow*, int32_t>> moved;
    for (size_t i = 0; i < s_shd.shadows.size(); ++i) {
        CShadow*      s = s_shd.shadows[i];
        const int32_t g = ShdGroupOfRank(i);
        if (s->group == g)
            continue;
        if (s->group < 0 || g < 0)
            s->resetSize = true;
        ShdFreeIndex(s);
        moved.emplace_back(s, g);
    }
    for (auto& [s, g] : moved) {
        ShdPopIndex(s, g);
        ShdShowTexture(s);
    }
}

void ShdDestroy(CShadow* s) {
    ShdClose(s->decal);
    ShdFreeIndex(s);
    for (auto* list : {&s_shd.shadows, &s_shd.transition}) {
        auto it = std::find(list->begin(), list->end(), s);
        if (it != list->end()) {
            *it = list->back();
            list->pop_back();
        }
    }
}

// How dark the sun's light leaves the scene, 0..0.75 (the darker, the
// fainter the shadow), with the environment's ambient darkness added, and
// the shadow's colour. A sun brighter than white gives 0, not less (the
// decal's channels would carry into the next byte).
struct ShdShade {
    float    d;
    EnvColor color;
};
ShdShade ShdShadeOfSun() {
    EnvLightGroup light{};
    MapGetEnvLight(0, &light);
    const float luminance =
        (SHD_LUMA_R * light.lightColor.r + SHD_LUMA_G * light.lightColor.g + SHD_LUMA_B * light.lightColor.b) *
        light.lightIntensity;
    return {std::clamp(1.0f - luminance / 255.0f + light.shadowAmbient, 0.0f, AV_SHADOW_DARKNESS_MAX),
            light.shadowColor};
}

// Draws the model from the sun straight into the shadow's pool texture. A
// 256 x 256 drawing target copied down with a textured quad lost the
// picture's alpha on the GL ES device (the quad wrote it as opaque), and the
// decal then laid the whole box black on the ground.
void ShdRender(CShadow* s, HModel model, uint32_t plane, float seconds) {
    if (s->decal)
        MapOverlaySetPosition(s->decal, {s->position.x, s->position.y, plane, 0}, {0, 1});
    TArray<HGrModel> list;
    ModelUpdate(model, seconds, &list, SHD_MODEL_UPDATE_FLAGS);
    ShdSizeProjection(s, list);
    if (!s->decal || !list.Count())
        return;
    const float halfHeight = s->height / 2;
    const float w          = s->radius * s_shd.sinE + halfHeight * s_shd.cosE;
    GrTransPush(GR_TRANSFORM_PROJECTION);
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    const Rect window = {-w, -s->radius, w, s->radius};
    GrTransOrtho(GR_TRANSFORM_PROJECTION, &window, SHD_SUN_DEPTH);
    GrTransPush(GR_TRANSFORM_VIEW);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    const Vec3 centre = {s->position.x, s->position.y, s->position.z - halfHeight};
    const Vec3 eye    = {centre.x - SHD_SUN_DISTANCE * s_shd.cosE, centre.y, centre.z - SHD_SUN_DISTANCE * s_shd.sinE};
    const Vec3 up     = {0, 1, 0};
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &centre, &up);
    GrModelsSetFrustum(list.Count(), list.Ptr());

    // A texture becomes the target only between sub-frames.
    GrDeviceFlush(nullptr);
    // White fog from a unit on: the model draws as a white silhouette on
    // black, and the decal darkens the ground by the texture times its colour.
    GrDevicePushFog(nullptr);
    const uint32_t clear = 0, silhouette = 0xFFFFFFFF;
    GrDeviceSetFog(nullptr, &silhouette, 0, 1);
    GrDeviceSetHaze(nullptr, 0, 0);
    GrDeviceSetRenderTarget(nullptr, ShdPoolTexture(s->group, s->index), true, nullptr);
    GrDeviceSetViewport(nullptr, Rect{0, 0, 1, 1});
    GrDeviceClear(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &clear);
    GrDeviceSetViewport(nullptr,
                        Rect{SHD_DRAW_BORDER, SHD_DRAW_BORDER, 1 - SHD_DRAW_BORDER, 1 - SHD_DRAW_BORDER});
    GrDeviceDrawModels(nullptr, list.Count(), list.Ptr(), 0);
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    GrDeviceSetViewport(nullptr, Rect{0, 0, 1, 1});
    GrDevicePopFog(nullptr);
    GrTransPop(GR_TRANSFORM_VIEW, 1);
    GrTransPop(GR_TRANSFORM_PROJECTION, 1);
}

}  // namespace

void AvShadowInit() {
    AvShadowClear();
    EnvLightGroup base{};
    MapGetEnvLight(1, &base);
    s_shd.elevation = std::clamp(base.sunAngle, SHD_ELEVATION_MIN, SHD_ELEVATION_MAX);
    s_shd.sinE      = std::sin(s_shd.elevation);
    s_shd.cosE      = std::cos(s_shd.elevation);
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(AV_SHADOW_BLOB_TEXTURE, name);
    s_shd.blob        = GrTextureCreateFromFile(name, SHD_TEXTURE_FLAGS);
    s_shd.initialized = true;
    ShdPoolForMode();
}

void AvShadowClear() {
    ShdEndTransitions();
    // Shadows still open keep their decals; they lose their pool textures.
    for (CShadow* s : s_shd.shadows) {
        s->group = s->index = -1;
        s->resetSize        = true;
    }
    s_shd.shadows.clear();
    ShdFreePool();
    ShdClose(s_shd.blob);
    s_shd.initialized = false;
}

void AvShadowSetMode(uint32_t mode) {
    // The mode comes from a stored preference: a value no build knows is
    // refused, not fatal.
    if (mode >= AV_SHADOW_MODES) {
        LogMsg(LOG_ERROR, "AgentView: shadow mode %u is not one of 0..4; the mode stays %u", mode, s_shd.mode);
        return;
    }
    if (mode == s_shd.mode)
        return;
    s_shd.mode = mode;
    ShdPoolForMode();
}

uint32_t AvShadowGetMode() {
    return s_shd.mode;
}

void AvShadowUpdateTransitions() {
    if (s_shd.transition.empty() || s_shd.transition.front()->inTransition)
        return;
    for (CShadow* s : s_shd.transition) {
        ShdFreeIndex(s);
        s->resetSize = true;
    }
    for (CShadow* s : s_shd.transition) {
        ShdPopIndex(s, s->nextGroup);
        s->nextGroup    = -1;
        s->fade         = 0;
        s->fadeRate     = -SHD_FADE_RATE;
        s->inTransition = false;
        ShdShowTexture(s);
    }
    s_shd.transition.clear();
}

void AvShadowProximityUpdate(AgentId controlled) {
    if (s_shd.shadows.empty() || !s_shd.transition.empty())
        return;
    Vec3 at = {0, 0, 0};
    if (controlled && !AvGetPosition(controlled, &at))
        at = {0, 0, 0};
    ShdSort(at);
    size_t rank = 0;
    for (size_t g = 0; g < s_shd.pool.groups.size(); ++g) {
        s_shd.pool.reserved[g] = 0;
        for (uint32_t n = 0; n < s_shd.pool.groups[g].count && rank < s_shd.shadows.size(); ++n, ++rank) {
            CShadow* s = s_shd.shadows[rank];
            if (s->group == int32_t(g))
                continue;
            ASSERTMSG(!s->inTransition, "m_inProximityTransition == false");
            ++s_shd.pool.reserved[g];
            s->fade         = 1;
            s->fadeRate     = SHD_FADE_RATE;
            s->nextGroup    = int32_t(g);
            s->inTransition = true;
            s_shd.transition.push_back(s);
        }
    }
    for (; rank < s_shd.shadows.size(); ++rank) {
        CShadow* s = s_shd.shadows[rank];
        if (s->group < 0)
            continue;
        ASSERTMSG(!s->inTransition, "m_inProximityTransition == false");
        s->fade         = 1;
        s->fadeRate     = SHD_FADE_RATE;
        s->nextGroup    = -1;
        s->inTransition = true;
        s_shd.transition.push_back(s);
    }
}

float AvShadowDistanceMax() {
    // The preferences may not be loaded yet (a scene before the login).
    const bool longRange = PrefIsInitialized() && PrefGetEnum(SHD_PREF_GRAPHICS) == SHD_PREF_LONG;
    return longRange ? AV_SHADOW_FAR_LONG : AV_SHADOW_FAR;
}

HShadow AvShadowCreate(HModel model, const Vec3& position, bool controlled) {
    auto* s       = new CShadow;
    s->position   = position;
    s->controlled = controlled;
    s->resetSize  = false;
    float radius = 0, top = 0, bottom = 0;
    ModelGetCylinder(model, 0, &radius, &top, &bottom);
    const float scale = ModelGetScale(model);
    // Too big for a texture: a blob for life, outside the pool's ranking.
    const bool tooBig = scale * radius >= SHD_RENDER_RADIUS_MAX || scale * (top - bottom) >= SHD_RENDER_HEIGHT_MAX;
    if (!tooBig) {
        for (size_t g = 0; g < s_shd.pool.groups.size(); ++g) {
            if (s_shd.pool.freeIndices[g].size() > s_shd.pool.reserved[g]) {
                ShdPopIndex(s, int32_t(g));
                break;
            }
        }
        s_shd.shadows.push_back(s);
    }
    if (s->group < 0) {
        ShdMakeBlob(s, model);
    } else {
        TArray<HGrModel> list;
        ModelUpdate(model, 0, &list, SHD_MODEL_UPDATE_FLAGS);
        ShdSizeProjection(s, list);
    }
    auto handle = reinterpret_cast<HShadow>(HandleCreate(s, "HShadow", 0, nullptr, nullptr));
    if (controlled && !tooBig)
        ShdAssignNow(position);
    return handle;
}

void AvShadowUpdate(HShadow shadow, HModel model, const Vec3& position, uint32_t plane, float seconds,
                    float scaleValue, float distance, bool* drawn) {
    CShadow* s  = ShdGet(shadow);
    *drawn      = false;
    s->position = position;
    float m     = 1;
    if (distance > AV_SHADOW_FADE_NEAR) {
        const float far = AvShadowDistanceMax();
        m               = (far - distance) / (far - AV_SHADOW_FADE_NEAR);
    }
    if (s->fadeRate != 0) {
        s->fade = std::clamp(s->fade - s->fadeRate * seconds, 0.0f, 1.0f);
        if (s->fade == 0 || s->fade == 1)
            s->fadeRate = 0;
    } else if (s->inTransition) {
        s->inTransition = false;
    }
    // The fade holds once it has ended: a shadow faded out stays out (it
    // came back at full strength the frame after).
    m = std::min(s->fade, m);
    m = std::max(m, 0.0f);
    if (s->decal) {
        const ShdShade shade = ShdShadeOfSun();
        const auto     ch    = [&](uint8_t c) { return uint32_t(std::lround(m * (255 - shade.d * c))); };
        MapOverlaySetColor(s->decal,
                           0xFF000000u | ch(shade.color.r) << 16 | ch(shade.color.g) << 8 | ch(shade.color.b));
        // The decal darkens the ground by its texture times its colour, and
        // a texture still loading draws as the white placeholder: the blob
        // waits for its art, or the whole box would go dark. At strength 0
        // there is nothing to draw.
        const bool hide = m == 0 || (s->group < 0 && !GrTextureIsReady(s_shd.blob));
        if (hide != s->hidden) {
            s->hidden = hide;
            if (hide)
                MapOverlaySetHidden(s->decal);
            else
                MapOverlayClearHidden(s->decal);
        }
    }
    if (m == 0)
        return;
    if (s->group < 0) {
        if (s->resetSize) {
            ShdMakeBlob(s, model);
            s->resetSize = false;
        }
        if (s->decal)
            MapOverlaySetPosition(s->decal, {position.x, position.y, plane, 0}, {0, 1});
        return;
    }
    ShdRender(s, model, plane, seconds * scaleValue);
    *drawn = true;
}

void AvShadowFadeOut(HShadow shadow, float seconds) {
    CShadow* s  = ShdGet(shadow);
    s->fade     = 1;
    s->fadeRate = seconds > 0 ? 1 / seconds : 0;
}

HMapOverlay AvShadowTestDecal(HShadow shadow) {
    return ShdGet(shadow)->decal;
}

float AvShadowTestFade(HShadow shadow) {
    return ShdGet(shadow)->fade;
}

int32_t AvShadowTestGroup(HShadow shadow) {
    return ShdGet(shadow)->group;
}

void AvShadowTestSize(HShadow shadow, float* radius, float* height) {
    *radius = ShdGet(shadow)->radius;
    *height = ShdGet(shadow)->height;
}

uint32_t AvShadowTestPoolCount() {
    return uint32_t(s_shd.pool.textures.size());
}

HGrTexture AvShadowTestPoolTexture(uint32_t index) {
    return index < s_shd.pool.textures.size() ? s_shd.pool.textures[index] : nullptr;
}

float AvShadowTestElevation() {
    return s_shd.elevation;
}
