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

constexpr uint32_t CUBE_CHUNK_MAGIC       = 0x45425543;  // "CUBE"
constexpr uint32_t CUBE_CHUNK_VERSION     = 2;
constexpr uint32_t CUBE_SAMPLE_HEAD_BYTES = 20;
constexpr uint32_t CUBE_TAG_SAMPLES       = 0;
constexpr uint32_t CUBE_TAG_END           = 255;
constexpr uint32_t CUBEMAP_WHITE_COLOR    = 0xFFFFFFFF;

// The element's load role: null for a short or foreign chunk or a missing
// record; a sample whose picture does not read gets a white cube (and an
// Error line). No record refers to the dependency names.
CubeMapSet* CubeMapImport(uint32_t bytes, const uint8_t* data, const char16_t* names);
