// The selection card's mesh: a rounded, bevelled card whose vertices belong to
// four groups, one per corner quadrant (0 upper left, 1 upper right, 2 lower
// left, 3 lower right), each bound to the group transform of its own index.
// Moving the four transforms apart resizes the card while its rounded corners
// keep their shape. The table is art data (tools/gen-card-mesh).
#pragma once
#include <cstdint>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"

struct UiCardVertex {
    float    x, y, z;
    uint32_t group;
    float    nx, ny, nz;  // as authored: not every row is of unit length
    float    u, v;
};
static_assert(sizeof(UiCardVertex) == 36);

constexpr uint32_t UI_CARD_VERTICES = 184;
constexpr uint32_t UI_CARD_INDICES  = 1014;
constexpr uint32_t UI_CARD_GROUPS   = 4;
constexpr uint32_t UI_CARD_FVF      = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORD0;
static_assert(UI_CARD_FVF == 0x107);

extern const UiCardVertex g_uiCardVertices[UI_CARD_VERTICES];
extern const uint16_t     g_uiCardIndices[UI_CARD_INDICES];

// The card geoset shared by every card: made on the first acquire, closed
// with the last release. Callers hold no reference of their own to it.
HGrGeoset UiCardMeshAcquire();
void      UiCardMeshRelease();
uint32_t  UiCardMeshUsers();
