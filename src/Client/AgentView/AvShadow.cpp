#include "Client/AgentView/AvShadow.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Client/Pref/Pref.h"
#include "Engine/Gr/GrTex2d.h"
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

class CShadow final : public HandleObject {
public:
    ~CShadow() override {
        if (decal)
            HandleClose(HandleRecOf(decal));
    }
    float       fade     = 1;
    float       fadeRate = 0;
    HMapOverlay decal    = nullptr;
    Vec3        position = {};
    float       blobSize = 0;
    bool        resetSize   = true;
    bool        controlled  = false;
};

struct ShdState {
    uint32_t   mode        = 3;
    HGrTexture blob        = nullptr;
    bool       initialized = false;
};

ShdState s_shd;

CShadow* ShdGet(HShadow shadow) {
    return static_cast<CShadow*>(HandleGetObject(HandleRecOf(shadow), 0));
}

float ShdBlobSize(HModel model) {
    float radius = 0, top = 0, bottom = 0;
    ModelGetCylinder(model, 1, &radius, &top, &bottom);
    return std::min(ModelGetScale(model) * radius * SHD_BLOB_SCALE, AV_SHADOW_BLOB_MAX);
}

void ShdMakeBlob(CShadow* s, HModel model) {
    s->blobSize = ShdBlobSize(model);
    if (s->decal) {
        MapOverlaySetRadius(s->decal, s->blobSize);
    } else {
        const uint32_t flags = 0;
        s->decal             = MapOverlayCreateRadius(s->blobSize, 1, &s_shd.blob, &flags);
    }
}

// How dark the sun's light makes a shadow: 0 none, at most 0.75.
float ShdDarkness() {
    EnvLightGroup light{};
    MapGetEnvLight(0, &light);
    const float luminance =
        (SHD_LUMA_R * light.lightColor.r + SHD_LUMA_G * light.lightColor.g + SHD_LUMA_B * light.lightColor.b) *
        light.lightIntensity;
    return std::min(1.0f - luminance / 255.0f, AV_SHADOW_DARKNESS_MAX);
}

}  // namespace

void AvShadowInit() {
    AvShadowClear();
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(AV_SHADOW_BLOB_TEXTURE, name);
    s_shd.blob        = GrTextureCreateFromFile(name, SHD_TEXTURE_FLAGS);
    s_shd.initialized = true;
}

void AvShadowClear() {
    if (s_shd.blob) {
        HandleClose(HandleRecOf(s_shd.blob));
        s_shd.blob = nullptr;
    }
    s_shd.initialized = false;
}

void AvShadowSetMode(uint32_t mode) {
    // The mode comes from a stored preference: a value no build knows is
    // refused, not fatal.
    if (mode >= AV_SHADOW_MODES) {
        LogMsg(LOG_ERROR, "AgentView: shadow mode %u is not one of 0..4; the mode stays %u", mode, s_shd.mode);
        return;
    }
    s_shd.mode = mode;
}

uint32_t AvShadowGetMode() {
    return s_shd.mode;
}

// Without rendered shadows there is no texture pool: nothing to hand out.
void AvShadowUpdateTransitions() {}
void AvShadowProximityUpdate(AgentId) {}

float AvShadowDistanceMax() {
    // The preferences may not be loaded yet (a scene before the login).
    const bool longRange = PrefIsInitialized() && PrefGetEnum(SHD_PREF_GRAPHICS) == SHD_PREF_LONG;
    return longRange ? AV_SHADOW_FAR_LONG : AV_SHADOW_FAR;
}

HShadow AvShadowCreate(HModel model, const Vec3& position, bool controlled) {
    auto* s       = new CShadow;
    s->position   = position;
    s->controlled = controlled;
    ShdMakeBlob(s, model);
    s->resetSize = false;
    return reinterpret_cast<HShadow>(HandleCreate(s, "HShadow", 0, nullptr, nullptr));
}

void AvShadowUpdate(HShadow shadow, HModel model, const Vec3& position, uint32_t plane, float seconds, float,
                    float distance, bool* drawn) {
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
    }
    // The fade holds once it has ended: a shadow faded out stays out (it
    // came back at full strength the frame after).
    m = std::min(s->fade, m);
    m = std::max(m, 0.0f);
    if (s->decal) {
        const float d = ShdDarkness();
        const auto  c = uint32_t(std::lround(m * (255 - d * 255)));
        MapOverlaySetColor(s->decal, 0xFF000000u | c << 16 | c << 8 | c);
    }
    if (m == 0)
        return;
    if (s->resetSize) {
        ShdMakeBlob(s, model);
        s->resetSize = false;
    }
    if (s->decal)
        MapOverlaySetPosition(s->decal, {position.x, position.y, plane, 0}, {0, 1});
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
