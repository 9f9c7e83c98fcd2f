// Embree's first hit of a ray, the reference of the picks and ray tests.
#pragma once
#include <embree3/rtcore.h>

#include <cstdint>

#include "Base/Rtl/Math.h"

// The first hit's distance within [0, far], and its geometry (when asked);
// false for none.
inline bool EmbreeFirstHit(RTCScene scene, const Vec3& o, const Vec3& d, float far, float* t, uint32_t* geometry) {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit rh{};
    rh.ray.org_x = o.x, rh.ray.org_y = o.y, rh.ray.org_z = o.z;
    rh.ray.dir_x = d.x, rh.ray.dir_y = d.y, rh.ray.dir_z = d.z;
    rh.ray.tnear  = 0;
    rh.ray.tfar   = far;
    rh.ray.mask   = 0xFFFFFFFF;
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene, &context, &rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID)
        return false;
    *t = rh.ray.tfar;
    if (geometry)
        *geometry = rh.hit.geomID;
    return true;
}
