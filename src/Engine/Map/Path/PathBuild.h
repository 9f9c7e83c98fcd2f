// The build of the path maps from a map's terrain, props and collision, as
// the bloat of the Path chunk needs it.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MsChunk.h"

struct PathBloatInput;

// Appends record 8 (the path maps) to the buffer and gives the prop index of
// every plane for record 12; false when the maps cannot be built.
bool PathBuildMaps(const PathBloatInput& input, const TArray<Vec2>& startPoints,
                   MsProgress* progress, TArray<uint8_t>* buffer, TArray<uint16_t>* propList);
