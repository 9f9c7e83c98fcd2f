// Agent shadows: a decal of the map under each character near the camera,
// faded with distance and darkened by the sun's light. The agents nearest
// the controlled one get a texture of the pool into which their model is
// drawn each frame from the sun's direction; the others, and models too big
// for a texture, show the shared blob texture. Interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Overlay/MapOverlay.h"
#include "Engine/Model/MdlApi.h"

DECLARE_HANDLE(HShadow);

constexpr uint32_t AV_SHADOW_MODES          = 5;
constexpr uint32_t AV_SHADOW_BLOB_TEXTURE   = 9087;
constexpr float    AV_SHADOW_FADE_NEAR      = 1000.0f;
constexpr float    AV_SHADOW_FAR            = 1500.0f;
constexpr float    AV_SHADOW_FAR_LONG       = 2500.0f;
constexpr float    AV_SHADOW_BLOB_MAX       = 150.0f;
constexpr float    AV_SHADOW_DARKNESS_MAX   = 0.75f;

void     AvShadowInit();
void     AvShadowClear();
// Modes 0..4 (a stored preference: another value is logged and ignored).
void     AvShadowSetMode(uint32_t mode);
uint32_t AvShadowGetMode();
void     AvShadowUpdateTransitions();
void     AvShadowProximityUpdate(AgentId controlled);

HShadow AvShadowCreate(HModel model, const Vec3& position, bool controlled);
// Per frame: position, the plane under it, the frame's seconds and the
// model's time scale, the distance to the camera; *drawn: the model was
// drawn into the shadow's own texture.
void    AvShadowUpdate(HShadow shadow, HModel model, const Vec3& position, uint32_t plane, float seconds,
                       float scaleValue, float distance, bool* drawn);
// Fades the shadow to nothing over the seconds.
void    AvShadowFadeOut(HShadow shadow, float seconds);
// The farthest distance a shadow shows at (the graphics preference's long range or not).
float   AvShadowDistanceMax();

// ---- Test seams ----

HMapOverlay AvShadowTestDecal(HShadow shadow);
float       AvShadowTestFade(HShadow shadow);
// The shadow's texture group (-1 the blob) and its projection size.
int32_t     AvShadowTestGroup(HShadow shadow);
void        AvShadowTestSize(HShadow shadow, float* radius, float* height);
// The pool's textures and the sun elevation (radians) the shadows are drawn from.
uint32_t    AvShadowTestPoolCount();
HGrTexture  AvShadowTestPoolTexture(uint32_t index);
float       AvShadowTestElevation();
