// What the map object's sources share.
#pragma once
#include "Engine/Map/MapData.h"

// The context's map; fatal ("map") without one.
CMap* MapRequire();
