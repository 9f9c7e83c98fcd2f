// The overlay ring textures of the content set: texture files (ATEX, DXT5,
// top level only) that the agent views lay on the ground round a target or
// an area. Transparent outside the ring.
#pragma once
#include <cstdint>

#include "content/ContentBytes.h"

enum ContentOverlayRingKind : uint32_t {
    CONTENT_OVERLAY_RING_TARGET,  // an opaque ring, its quarter from angle 0 to 90 degrees red
    CONTENT_OVERLAY_RING_AREA,    // a half-transparent disc with an opaque rim
    CONTENT_OVERLAY_RING_KINDS,
};
constexpr uint32_t CONTENT_OVERLAY_RING_SIDE = 64;
// The target ring's band, in fractions of the half side from the centre.
constexpr float    CONTENT_OVERLAY_RING_INNER = 0.55f;
constexpr float    CONTENT_OVERLAY_RING_OUTER = 0.9f;
constexpr uint32_t CONTENT_OVERLAY_RING_MARK  = 0xFFE02010;  // the quarter
constexpr uint32_t CONTENT_OVERLAY_RING_BAND  = 0xFFF0F0C0;  // the rest of the band

// The ARGB texel at column x, row y (row 0 first) of a ring of the side
// above. Angles run in texture space: 0 along the columns, 90 degrees down
// the rows.
uint32_t ContentOverlayRingTexel(uint32_t kind, uint32_t x, uint32_t y);
void     ContentWriteOverlayRing(ContentRng& rng, uint32_t arg, ContentBytes* out);
