// The props' outlines for the path builder: each prop's model collision
// points placed with its heading, position and scale, rounded to whole units,
// with points that add nothing dropped. Runs while a props chunk is bloated.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Props/Props.h"

constexpr uint32_t PROPS_COLLISION_GROWTH = 0x10000;
constexpr float    PROPS_MERGE_DISTANCE   = 2.0f;

enum PropPointFlag : uint32_t {
    PROP_POINT_KEEP_NEXT = 0x01,  // this point and the one after it are kept
    PROP_POINT_END       = 0x02,  // kept, and ends its polygon or chain
    PROP_POINT_LINK      = 0x04,  // the point has a link (the segment after it is a portal)
};

// A model collision point as the model's side data holds it (16 bytes).
struct PropCollisionPoint {
    uint8_t polygon;  // 0 an open chain, else a polygon local to the model
    uint8_t flags;
    uint8_t link;
    uint8_t target;
    float   x, y, z;
};
static_assert(sizeof(PropCollisionPoint) == 16);

struct PropCollisionBuild {
    uint32_t                   polygonBase = 0;
    uint32_t                   linkBase    = 0;
    TArray<uint16_t>           owners{PROPS_COLLISION_GROWTH};
    TArray<PropOutlineVertex>  polygons{PROPS_COLLISION_GROWTH};
    TArray<PropOutlineVertex>  chains{PROPS_COLLISION_GROWTH};
    TArray<PropCollisionPoint> m_tmpPointArray{16};
};

// One prop's outlines from its model's points, with heading (a, b) = the
// forward vector's x and y.
void PropsEmitOutlines(PropCollisionBuild* build, const PropCollisionPoint* points, uint32_t count,
                       uint32_t propIndex, float a, float b, const Vec3& position, float scale);
// A prop's extra points as one open chain, the last one ending it.
void PropsAddChain(PropCollisionBuild* build, const Vec2* points, uint32_t count);
// Chain vertices then polygon vertices, the owners, and the portal pairs.
void PropsFinishCollision(PropCollisionBuild* build, TArray<PropOutlineVertex>* vertices,
                          TArray<uint16_t>* owners, TArray<Vec2>* portals);

// Over the bloated prop records just written at buffer[recordsAt..]: writes
// each record's filing radius and builds the outlines from the model files'
// side data. False when a record runs past the data or names no model file.
// A model file without side data leaves its props without outlines.
bool PropsBuildCollision(uint32_t propCount, TArray<uint8_t>* buffer, uint32_t recordsAt,
                         const char16_t* const* names, uint32_t nameCount, MsProgress* progress,
                         TArray<PropOutlineVertex>* vertices, TArray<uint16_t>* owners, TArray<Vec2>* portals);
