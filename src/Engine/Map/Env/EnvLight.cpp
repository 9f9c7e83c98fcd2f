/*
 * Drives three directional lights from the environment's light values: the sun light, a world
 * light in its own zone that copies it, and a white character light in another zone that follows
 * the view. EnvLightCreate must run first, as the other functions work on the handles it stores.
 * EnvLightUpdate then compares old and new values and passes on what differs. The struct also
 * caches the last sun angle and view, which lets an update skip work when they have not moved.
 */
#include "Engine/Map/Env/EnvLight.h"

#include <cmath>

#include "Base/Rtl/Assert.h"

namespace {

constexpr float PI = 3.14159265358979f;

// A unit vector in the x-z plane: angle 0 gives (1, 0, 0) and a quarter turn (0, 0, 1).
Vec3 SunDirection(float angle) {
    return {std::cos(angle), 0, std::sin(angle)};
}

bool SameColor(const EnvColor& a, const EnvColor& b) {
    return a.b == b.b && a.g == b.g && a.r == b.r;
}

// The character light takes the intensity alone, scaled; its colour stays white whatever the sun's
// is.
void SetSun(EnvLight* light, const EnvLightGroup& g) {
    const ColorArgb c = EnvColorArgb(g.lightColor);
    GrLightSetColor(light->sunLight, &c, g.lightIntensity);
    GrLightSetColor(light->worldLight, &c, g.lightIntensity);
    const ColorArgb white = 0xFFFFFFFF;
    GrLightSetColor(light->characterLight, &white, g.lightIntensity * ENV_CHARACTER_LIGHT_SCALE);
}

// The character light is left out, as it is never given a second colour.
void SetSecond(EnvLight* light, const EnvLightGroup& g) {
    const ColorArgb c = EnvColorArgb(g.lightColor2);
    GrLightSetSecondColor(light->sunLight, &c, g.lightIntensity2);
    GrLightSetSecondColor(light->worldLight, &c, g.lightIntensity2);
}

}  // namespace

ColorArgb EnvColorArgb(const EnvColor& c) {
    // Alpha is always full: r 0x12, g 0x34, b 0x56 give 0xFF123456.
    return 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

// Rodrigues' rotation: d is the part of v along k, and x is k cross v. The axis k must have unit
// length, or the result is scaled. Turning (1, 0, 0) about (0, 0, 1) by a quarter turn gives (0,
// 1, 0).
Vec3 EnvRotateAxis(const Vec3& v, const Vec3& k, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    const float d = k.x * v.x + k.y * v.y + k.z * v.z;
    const Vec3  x = {k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
    return {v.x * c + x.x * s + k.x * d * (1 - c), v.y * c + x.y * s + k.y * d * (1 - c),
            v.z * c + x.z * s + k.z * d * (1 - c)};
}

void EnvLightCreate(EnvLight* light, const Rect& mapRect, const EnvLightGroup& g) {
    light->sunDirection      = SunDirection(g.sunAngle);
    light->sunDirectionAngle = g.sunAngle;
    const ColorArgb c = EnvColorArgb(g.lightColor), c2 = EnvColorArgb(g.lightColor2);
    light->sunLight = GrLightCreate(GR_LIGHT_DIRECTIONAL, &c, g.lightIntensity);
    GrLightSetDirection(light->sunLight, &light->sunDirection, false);
    GrLightSetSecondColor(light->sunLight, &c2, g.lightIntensity2);

    const ColorArgb white  = 0xFFFFFFFF;
    light->characterZone  = GrLightZoneCreate(0);
    light->characterLight = GrLightCreateInZone(light->characterZone, GR_LIGHT_DIRECTIONAL, &white,
                                                g.lightIntensity * ENV_CHARACTER_LIGHT_SCALE);
    // The character light has no direction yet. Clearing this makes the first EnvLightUpdate set
    // one, whatever view it is given.
    light->characterViewSet = false;

    light->worldZone  = GrLightZoneCreate(1);
    light->worldLight = GrLightCreateInZone(light->worldZone, GR_LIGHT_DIRECTIONAL, &c, g.lightIntensity);
    GrLightSetDirection(light->worldLight, &light->sunDirection, false);
    GrLightSetSecondColor(light->worldLight, &c2, g.lightIntensity2);

    GrLightZoneSetPartition(nullptr, {mapRect.x0, mapRect.y0, mapRect.x1, mapRect.y1}, 32);
}

void EnvLightUpdate(EnvLight* light, const Vec3& v, const EnvLightGroup& o, const EnvLightGroup& n) {
    // The angle seldom moves; NaN never compares equal and is worked out again.
    if (n.sunAngle != light->sunDirectionAngle) {
        light->sunDirection      = SunDirection(n.sunAngle);
        light->sunDirectionAngle = n.sunAngle;
    }
    // Colour and intensity travel in one call, so a change in either sends both.
    if (!SameColor(o.lightColor, n.lightColor) || o.lightIntensity != n.lightIntensity)
        SetSun(light, n);
    if (!SameColor(o.lightColor2, n.lightColor2) || o.lightIntensity2 != n.lightIntensity2)
        SetSecond(light, n);
    if (o.sunAngle != n.sunAngle) {
        GrLightSetDirection(light->sunLight, &light->sunDirection, false);
        GrLightSetDirection(light->worldLight, &light->sunDirection, false);
    }
    // The figures' light follows the view alone; a view held between frames
    // leaves it as it is.
    if (light->characterViewSet && v.x == light->characterView.x && v.y == light->characterView.y &&
        v.z == light->characterView.z)
        return;
    light->characterViewSet = true;
    light->characterView    = v;
    // Looking straight up or down has no horizontal side: the last one stays,
    // where normalising the zero vector would give the light no direction.
    const float side = v.y * v.y + v.x * v.x;
    // The finite test also keeps the last axis when a component is NaN or the squares overflow.
    if (side > 0 && std::isfinite(side)) {
        const float len = std::sqrt(side);
        light->sideAxis = {v.y / len, -v.x / len, 0};
    }
    // The angle's sign puts the light above (negative z) and in front.
    const Vec3 dir = EnvRotateAxis({-v.x, -v.y, -v.z}, light->sideAxis, -PI / 3);
    // For a view of (0, 1, 0) the side axis is (1, 0, 0), and the direction comes out as about (0,
    // -0.5, 0.87).
    GrLightSetDirection(light->characterLight, &dir, false);
}

// More than a getter: it also makes the chosen zone current. Zone 0 resets the current zone and
// returns null, so null is a normal result.
HGrLightZone EnvLightGetZone(EnvLight* light, uint32_t zone) {
    switch (zone) {
    case 0: GrLightZoneResetCurrent(); return nullptr;
    case 1: GrLightZoneSetCurrent(light->characterZone); return light->characterZone;
    case 2: GrLightZoneSetCurrent(light->worldZone); return light->worldZone;
    default: FATAL("No valid case for switch variable 'zone'");
    }
    return nullptr;
}

Vec3 EnvLightGetDirection(const EnvLight* light) {
    return light->sunDirection;
}

// Each handle is tested before closing, so a struct that holds only some of them can be passed.
// The reset at the end drops the closed handles along with the cached angle and view.
void EnvLightFree(EnvLight* light) {
    if (light->sunLight)
        GrLightClose(light->sunLight);
    if (light->characterZone)
        GrLightZoneClose(light->characterZone);
    if (light->characterLight)
        GrLightClose(light->characterLight);
    if (light->worldZone)
        GrLightZoneClose(light->worldZone);
    if (light->worldLight)
        GrLightClose(light->worldLight);
    *light = EnvLight{};
}
