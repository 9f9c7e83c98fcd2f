// Shared art of the interface. Built so far: the loading screen's band, a
// texture stretched between two caps of fixed scale.
#pragma once
#include <cstdint>

constexpr uint32_t UI_ART_BAND_TEXTURE = 205455;
constexpr uint32_t UI_ART_BAND_VERTICES = 8;

struct UiArtBandVertex {
    float x, y, z;
    float u, v;
};

// The band's eight vertices for a frame of width x height, in draw order
// (left cap, middle, right cap mirrored back to u = 0).
void UiArtLoadingBandVertices(float width, float height, UiArtBandVertex out[UI_ART_BAND_VERTICES]);
