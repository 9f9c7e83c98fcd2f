// The path walls drawn through the graphics core: the path library keeps the
// wall model's handle but does not draw, so this side builds the model from
// the shape the path hands over (walls as 200-unit high quads about the
// ground, obstacles as 16-sided cylinders) and installs itself as the path
// library's builder. Interactive thread only.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Path/PathApi.h"

// The ground altitude (z, down) at a point of the ground's path map, asked
// with a reference height (the map's altitude query).
using GrPathAltitude = float (*)(const PathPoint& point, float referenceZ);

// Installs the builder with the map's altitude source; null takes it away.
void     GrPathDebugInstall(GrPathAltitude altitude);
// The model of the shape in the colour (a new handle, identity transform 0),
// null when the shape is empty. Without an altitude source the ground is at z 0.
HGrModel GrPathDebugBuild(const PathDebugShape& shape, uint32_t color, GrPathAltitude altitude);
