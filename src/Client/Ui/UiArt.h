// Shared art of the interface: the loading screen's band, a texture
// stretched between two caps of fixed scale; and a picture of the archive as
// a one-layer material blended by its alpha.
#pragma once
#include <cstdint>

#include "Base/Rtl/File.h"
#include "Engine/Gr/GrMaterial.h"

constexpr uint32_t UI_ART_BAND_TEXTURE = 205455;
constexpr uint32_t UI_ART_BAND_VERTICES = 8;

struct UiArtBandVertex {
    float x, y, z;
    float u, v;
};

// The band's eight vertices for a frame of width x height, in draw order
// (left cap, middle, right cap mirrored back to u = 0).
void UiArtLoadingBandVertices(float width, float height, UiArtBandVertex out[UI_ART_BAND_VERTICES]);

// The file's texture (loaded with textureFlags) as a one-layer material,
// texture operation 7, clamped; the caller closes it.
HGrMaterial UiArtMaterial(FileId file, uint32_t textureFlags);
