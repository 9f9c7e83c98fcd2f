// The guild tabard's overlay art, in the tabard texture's own layout (2:1,
// lying on its side as the tabard does): its left half a flat shade at half
// alpha, its right half clear, so that a test tells on screen where and how
// the overlay lies over a tabard.
#pragma once
#include <cstdint>

#include "content/ContentBytes.h"

constexpr uint32_t CONTENT_TABARD_OVERLAY_FILE   = 107270;
constexpr uint32_t CONTENT_TABARD_OVERLAY_WIDTH  = 128;
constexpr uint32_t CONTENT_TABARD_OVERLAY_HEIGHT = 64;
// Exact in 5:6:5 (red 31, green 4, blue 2 widened as a decoder widens them).
constexpr uint32_t CONTENT_TABARD_OVERLAY_SHADE = 0x80FF1010;
// The right half keeps the shade's colour with alpha 0, so that no compressed
// block holds a second colour.
uint32_t ContentTabardOverlayTexel(uint32_t x, uint32_t y);

void ContentWriteTabardOverlay(ContentRng& rng, uint32_t arg, ContentBytes* out);
