// Ray tests against props: the bounding cylinder (cheap), the graphics models
// a prop drew this frame (exact), and a pick over the props in view by their
// models' collision layers.
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Model/MdlCollision.h"
#include "Engine/Gr/GrModel.h"

namespace {

constexpr float PROPS_RAY_MIN_DIST = 0.1f;
constexpr float PROPS_PICK_REACH   = 25000.0f;  // the map's pick distance

} // namespace

bool PropsIntersectCylinder(const CProps* props, uint32_t propIndex, const Vec3& origin, const Vec3& dir,
                            float* dist) {
    ASSERTMSG(props, "props");
    ASSERTMSG(propIndex < props->propArray.Count(), "propIndex < props->propArray.Count()");
    ASSERTMSG(dist, "dist");
    if (*dist < PROPS_RAY_MIN_DIST)
        return false;
    const IProps::Prop*  prop = props->propArray[propIndex];
    const PropModelData* data = prop->modelData;
    const float zA = prop->position.z - prop->scale * data->top;
    const float zB = prop->position.z - prop->scale * data->bottom;
    const Vec2  d  = {dir.x * *dist, dir.y * *dist};
    float t0, t1;
    if (!MathSegmentCircle2d({prop->position.x, prop->position.y, prop->scale * data->radius}, {origin.x, origin.y}, d,
                             &t0, &t1))
        return false;
    const float z0 = origin.z + t0 * dir.z * *dist, z1 = origin.z + t1 * dir.z * *dist;
    if (!((zA < z0 || zA < z1) && (z0 < zB || z1 < zB)))
        return false;
    *dist = std::fabs(t0) * std::sqrt(d.x * d.x + d.y * d.y);
    return true;
}

bool PropsIntersectModel(const CProps* props, uint32_t propIndex, const Vec3& origin, const Vec3& dir, float* dist) {
    ASSERTMSG(props, "props");
    ASSERTMSG(propIndex < props->propArray.Count(), "propIndex < props->propArray.Count()");
    ASSERTMSG(dist, "dist");
    const IProps::Prop* prop = props->propArray[propIndex];
    if (!prop->model || !prop->grCount || prop->drawnFrame != props->renderFrame)
        return false;
    ASSERTMSG(prop->grIndex + prop->grCount <= props->grModels.Count(),
              "prop->grIndex + prop->grCount <= props->grModels.Count()");
    bool hit = false;
    for (uint32_t i = prop->grIndex; i < prop->grIndex + prop->grCount; ++i)
        if (GrModelIntersectRay(props->grModels[i], origin, dir, 0, dist, 0))
            hit = true;
    return hit;
}

bool PropsPickRay(const CProps* props, const Vec3& origin, const Vec3& dir, float* dist, uint32_t* propIndex,
                  uint32_t* propLayer) {
    ASSERTMSG(props, "props");
    ASSERTMSG(propIndex, "propIndex");
    ASSERTMSG(propLayer, "propLayer");
    bool hit   = false;
    *propIndex = 0;
    *propLayer = 0;
    // The model takes a segment and measures along its own unit direction.
    // A segment of unit length far from the world's origin would lose the
    // direction to rounding (origin + dir - origin keeps about three digits
    // at 5000 units: the ray then swung by a unit or more over 2000); one as
    // long as the reach keeps it to the precision of the coordinates.
    const float reach = std::isfinite(*dist) && *dist > 1 ? *dist : PROPS_PICK_REACH;
    const Vec3  end   = {origin.x + dir.x * reach, origin.y + dir.y * reach, origin.z + dir.z * reach};
    for (const IProps::Prop* prop : props->viewList) {
        // Listed this frame but not drawn yet: it has no model to ask.
        if (!prop->model)
            continue;
        float      t     = *dist;
        uint32_t   layer = 0;
        if (ModelIntersectCollision(prop->model, origin, end, 0, &t, &layer)) {
            *dist      = t;
            *propIndex = prop->propIndex;
            *propLayer = layer;
            hit        = true;
        }
    }
    return hit;
}
