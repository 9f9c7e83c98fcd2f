// The map's environment cube textures, sampled at points of the map: shiny
// props and the terrain's shine take the sample nearest them, character
// models the map-wide one.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrTexCube.h"

constexpr uint32_t CUBEMAP_SAMPLE_GLOBAL = 0x1;  // the sample serves as the map-wide cube
constexpr uint32_t CUBEMAP_DEFAULT_COLOR = 0xFF808080;

struct CubeMapSample {
    float          x, y, z;
    HGrTextureCube texture;
    uint32_t       flags;
};

struct CubeMapSet {
    TArray<CubeMapSample> samples{12};
    HGrTextureCube        defaultTexture = nullptr;  // made when first needed
};

CubeMapSet* CubeMapCreate();
// Closes every sample's texture and the default one.
void        CubeMapDestroy(CubeMapSet* set);
// The set takes over the caller's reference to the texture.
void        CubeMapAddSample(CubeMapSet* set, const Vec3& point, HGrTextureCube texture, uint32_t flags);
// The texture of the sample nearest the point (the first of equal distances),
// without a new reference; with no samples a solid grey cube, made once.
HGrTextureCube CubeMapGetNearest(CubeMapSet* set, const Vec3& point);
// Kind 1: a new reference to sample 0's texture when it serves the whole map;
// null for any other kind, an empty set or none.
HGrTextureCube CubeMapGetGlobal(const CubeMapSet* set, uint32_t kind);
