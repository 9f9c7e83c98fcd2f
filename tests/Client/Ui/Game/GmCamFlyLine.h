// The fly camera's view line as the C library formats the rig's values (the
// line's own "%0.f" fields kept), for the tests to hold the printed line to.
#pragma once
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Client/Ui/Game/GmCamRig.h"

inline std::u16string GmCamFlyLineOf(const GmCamRig& rig) {
    constexpr double kPi = 3.14159265358979;
    const Vec3&      t   = rig.target.current;
    const Vec3&      e   = rig.eye.current;
    double           yaw = (std::atan2(double(t.y - e.y), double(t.x - e.x)) - kPi) * 180 / kPi;
    if (yaw < 0)
        yaw += 360;
    char line[256];
    std::snprintf(line, sizeof(line),
                  "TargetPos: (%.0f, %.0f, %.0f)    CameraPos: (%.0f, %0.f, %0.f)    Angle: (%.0f, %.0f)    "
                  "ViewDistance: (%.0f)    Fov: (%.0f)",
                  t.x, t.y, t.z, e.x, e.y, e.z, yaw, std::atan((e.z - t.z) / rig.distance) * 180 / kPi,
                  rig.distance, rig.fov * 180 / kPi);
    return std::u16string(line, line + std::strlen(line));
}
