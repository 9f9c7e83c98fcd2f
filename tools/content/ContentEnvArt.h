// The environment's art: the cloud layers', sky ramps', sun's, water's and
// shore's textures and the fireworks' particle textures, DDS files of one
// ARGB 8888 level made from tiling noise and colour ramps, and the
// fireworks' sound.
#pragma once
#include <cstdint>

#include "content/ContentBytes.h"

enum ContentEnvArtKind : uint32_t {
    CONTENT_ENV_ART_CLOUD,         // 64 x 64 soft puffs, tiling (white, shaped by alpha)
    CONTENT_ENV_ART_STAR,          // 32 x 32 round glow of a star
    CONTENT_ENV_ART_FLASH,         // 32 x 32 wide flash with a bright core
    CONTENT_ENV_ART_TRAIL,         // 16 x 16 faint smoke puff
    CONTENT_ENV_ART_SKY_DAY,       // 32 x 64 ramp: deep blue at the zenith (top) to pale at the horizon
    CONTENT_ENV_ART_SKY_DUSK,      // 32 x 64 ramp: violet above, orange at the horizon
    CONTENT_ENV_ART_CLOUDS_HIGH,   // 64 x 64 thin streaked veils, tiling
    CONTENT_ENV_ART_CLOUDS_STORM,  // 64 x 64 dense grey banks, tiling
    CONTENT_ENV_ART_SUN,           // 32 x 32 white-yellow disc in a warm halo
    CONTENT_ENV_ART_CLOUD_SHADOW,  // 64 x 64 dark patches, tiling
    CONTENT_ENV_ART_WATER_PATTERN, // 64 x 64 blue-green ripples, tiling
    CONTENT_ENV_ART_WATER_PERTURB, // 64 x 64 offsets about the middle (128), tiling
    CONTENT_ENV_ART_WATER_NOISE,   // 64 x 64 grey noise about the middle; arg >> 8 picks the phase
    CONTENT_ENV_ART_SHORE_FOAM,    // 64 x 64 foam streaks along u, fading across v
    CONTENT_ENV_ART_SHORE_SURF,    // 64 x 16 a breaking wave's white band
    CONTENT_ENV_ART_KINDS,
};
void ContentWriteEnvArt(ContentRng& rng, uint32_t arg, ContentBytes* out);
// A texel of the art the writer's arg names, as ARGB (for tests).
uint32_t ContentEnvArtTexel(uint32_t arg, uint32_t x, uint32_t y);
// The alpha of a texel of the kind, 0..255 (for tests).
uint32_t ContentEnvArtAlpha(ContentEnvArtKind kind, uint32_t x, uint32_t y);

// The map's ground: terrain tile files (ATTX, DXT3 256 x 256, top level
// only, as the terrain's tiles are served), tiling noise over colour ramps.
// Their alpha is a noise shape: where a layer meets the one beneath, the
// blend follows it instead of a straight edge.
enum ContentGroundArtKind : uint32_t {
    CONTENT_GROUND_ART_GRASS,  // mottled greens with darker tufts
    CONTENT_GROUND_ART_DIRT,   // browns with small stones
    CONTENT_GROUND_ART_ROCK,   // greys with dark cracks
    CONTENT_GROUND_ART_SAND,   // pale yellow-beige with a fine grain and ripples
    CONTENT_GROUND_ART_KINDS,
};
constexpr uint32_t CONTENT_GROUND_ART_SIDE = 256;
void     ContentWriteGroundArt(ContentRng& rng, uint32_t arg, ContentBytes* out);
uint32_t ContentGroundArtTexel(ContentGroundArtKind kind, uint32_t x, uint32_t y);
