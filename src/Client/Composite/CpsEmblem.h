// Guild and team emblems drawn into a prop's texture (full resolution).
//   CpsDrawEmblem = CompositeBuildEmblemTexture
#pragma once
#include <cstdint>

#include "Engine/Gr/GrTex.h"

// The emblem is the team's seven guild values (the tabard), or null for the
// team colour alone; flag as the prop's texture callback got it.
void CompositeBuildEmblemTexture(HGrTexture texture, const uint32_t* emblem, uint32_t color, uint32_t flag);
