// Ground cover drawn in clusters (grass tufts, pebbles): many copies of tiny
// models batched by the map's zones. GetClusterInfo reads their files without
// making models and hands back, per file, its geoset, its texture's index in a
// shared list and two flags; a file that is not one geoset with one simple
// material is logged and skipped. Interactive thread only.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTexture.h"

class ModelGeomRecord;

// Cluster flags.
constexpr uint32_t MDL_CLUSTER_CLASS_1000 = 0x1;  // the geometry's flag 0x20
constexpr uint32_t MDL_CLUSTER_FVF_EXTRA  = 0x2;  // the vertex format has 0x100 or 0x200

// Per name the geometry record alone, taken; null for a file that cannot be
// opened or that has nothing to draw.
void ClusterLoadGeometries(uint32_t count, const char16_t* const fileNames[], ModelGeomRecord* records[]);
// Every array has fileNameCount entries. geosets: new handles the caller
// closes; textures: the distinct textures in order of first use, then zeros.
// A file without geometry or one that fails the rules gets zero entries.
void GetClusterInfo(uint32_t fileNameCount, const char16_t* const fileNames[], HGrGeoset geosets[],
                    uint32_t* textureCount, uint32_t textureIndices[], HGrTexture textures[], uint32_t clusterFlags[]);
