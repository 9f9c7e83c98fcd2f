// Guild and team emblems drawn into textures. No composite textures exist
// yet: nothing is drawn.
//   CpsDrawEmblem = CompositeBuildEmblemTexture
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"

DECLARE_HANDLE(HGrTexture);

// The emblem is the team's guild values; flag as the prop's texture callback got it.
void CompositeBuildEmblemTexture(HGrTexture texture, const uint32_t* emblem, uint32_t color, uint32_t flag);
