// The environment's art: the low cloud layer's texture and the fireworks'
// particle textures, DDS files of one ARGB 8888 level (white, shaped by their
// alpha), and the fireworks' sound.
#pragma once
#include <cstdint>

#include "content/ContentBytes.h"

enum ContentEnvArtKind : uint32_t {
    CONTENT_ENV_ART_CLOUD,  // 64 x 64 soft puffs, tiling
    CONTENT_ENV_ART_STAR,   // 32 x 32 round glow of a star
    CONTENT_ENV_ART_FLASH,  // 32 x 32 wide flash with a bright core
    CONTENT_ENV_ART_TRAIL,  // 16 x 16 faint smoke puff
    CONTENT_ENV_ART_KINDS,
};
void ContentWriteEnvArt(ContentRng& rng, uint32_t arg, ContentBytes* out);
// The alpha of a texel of the kind, 0..255 (for tests).
uint32_t ContentEnvArtAlpha(ContentEnvArtKind kind, uint32_t x, uint32_t y);
