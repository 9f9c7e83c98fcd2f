// The map's occluder planes: flat quadrilaterals behind which nothing needs
// drawing. Each pass the map asks for those near the camera and hands their
// corners to culling. The planes sit in a ball tree on their centres, built
// again lazily after a load. Interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"

constexpr uint32_t OCCLUDERS_MAGIC        = 0x46554342;  // "BCUF"
constexpr uint32_t OCCLUDERS_VERSION      = 1;
constexpr uint8_t  OCCLUDERS_TAG_PLANES   = 0;
constexpr uint8_t  OCCLUDERS_TAG_END      = 255;
constexpr uint32_t OCCLUDER_CORNERS       = 4;  // what culling reads per plane
constexpr float    OCCLUDERS_NEAR_RADIUS  = 20000.0f;
constexpr uint32_t OCCLUDER_VERTEX_GROWTH = 21;

struct OccluderPlane {
    uint32_t     value = 0;
    TArray<Vec3> vertices{OCCLUDER_VERTEX_GROWTH};
    Vec3         centre{};
    HGrModel     debugModel = nullptr;
};

struct OccluderNode {
    OccluderPlane* m_planes[2] = {};
    float          radius[2]   = {};
    OccluderNode*  children[2] = {};  // left under pivot 0, right under pivot 1
};

struct COccluders {
    TArray<OccluderPlane*> planes{64};
    OccluderNode           tree;
    uint32_t               treeDirty      = 1;
    uint32_t               planeRendering = 0;
};

COccluders* OccludersCreate();
// The chunk's planes, or null when it is corrupt. Planes that culling
// cannot take (a corner count other than four, corners that are not
// finite) are skipped with one log line.
COccluders* OccludersLoad(uint32_t size, const uint8_t* data, const char16_t* names);
void        OccludersDestroy(COccluders* occluders);
// Appends the corners of every plane within 20000 units of the point, in
// search order, and gives their count.
void        OccludersGetNear(COccluders* occluders, const Vec3& point, TArray<Vec3>* vertices, uint32_t* count);
void        OccludersAddDebugModels(COccluders* occluders, TArray<HGrModel>* models);
void        OccludersDebugRender();
