// The environment's sun as graphics-core lights: the sun in the default
// light zone, a copy of it in a "world" zone, and a white character light in
// a "character" zone that falls on the figures from above and in front of
// the viewer. Drawing code picks the zone that lights what it draws next.
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrLight.h"

struct EnvColor {
    uint8_t b, g, r;
};
static_assert(sizeof(EnvColor) == 3);

// The light group of a record, copied as one piece.
struct EnvLightGroup {
    EnvColor lightColor2;
    float    lightIntensity2;
    EnvColor lightColor;
    float    lightIntensity;
    float    sunAngle;  // the sun direction is (cos a, 0, sin a)
    // What agents' ground shadows take from it: a darkness added to the one
    // the sun's brightness leaves, and the shade per channel (white: grey
    // shadows). The map's environment chunk carries neither, so every map
    // keeps these; nothing in the lights reads them.
    float    shadowAmbient = 0;
    EnvColor shadowColor   = {0xFF, 0xFF, 0xFF};
};

constexpr float ENV_CHARACTER_LIGHT_SCALE = 0.35f;

struct EnvLight {
    HGrLight     characterLight = nullptr;
    HGrLightZone characterZone  = nullptr;
    HGrLight     sunLight       = nullptr;
    Vec3         sunDirection   = {1, 0, 0};
    float        sunDirectionAngle = 0;  // what sunDirection was worked out from
    HGrLight     worldLight     = nullptr;
    HGrLightZone worldZone      = nullptr;
    Vec3         sideAxis       = {0, -1, 0};  // kept while the view looks straight up or down
    // The view the character light was last aimed from.
    bool         characterViewSet = false;
    Vec3         characterView    = {};
};

ColorArgb EnvColorArgb(const EnvColor& c);
void      EnvLightCreate(EnvLight* light, const Rect& mapRect, const EnvLightGroup& group);
// Sends only what changed between the old and the new group; aims the
// character light from the view direction whenever the view changed.
void      EnvLightUpdate(EnvLight* light, const Vec3& view, const EnvLightGroup& oldGroup,
                         const EnvLightGroup& newGroup);
// 0: the default zone, 1: the character zone, 2: the world zone.
HGrLightZone EnvLightGetZone(EnvLight* light, uint32_t zone);
Vec3      EnvLightGetDirection(const EnvLight* light);
void      EnvLightFree(EnvLight* light);
// v rotated by angle (radians) about the unit axis.
Vec3      EnvRotateAxis(const Vec3& v, const Vec3& axis, float angle);
