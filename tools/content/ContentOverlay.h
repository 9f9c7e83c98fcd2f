// The overlay ring textures of the content set: texture files (ATEX, DXT5,
// top level only) that the agent views lay on the ground round a target or
// an area. Transparent outside the ring.
#pragma once
#include <cstdint>

#include "content/ContentBytes.h"

enum ContentOverlayRingKind : uint32_t {
    CONTENT_OVERLAY_RING_TARGET,  // an opaque ring, its quarter from angle 0 to 90 degrees red
    CONTENT_OVERLAY_RING_AREA,    // a half-transparent disc with an opaque rim
    // The selection markers' art, white (the marker's colour tints it):
    CONTENT_OVERLAY_SELECT_DASHED,  // twelve opaque dashes round the band
    CONTENT_OVERLAY_SELECT_PLAIN,   // the band at half strength: laid twice it shows stronger
    CONTENT_OVERLAY_RING_KINDS,
};
constexpr uint32_t CONTENT_OVERLAY_RING_SIDE = 64;
// The target ring's band, in fractions of the half side from the centre.
constexpr float    CONTENT_OVERLAY_RING_INNER = 0.55f;
constexpr float    CONTENT_OVERLAY_RING_OUTER = 0.9f;
constexpr uint32_t CONTENT_OVERLAY_RING_MARK  = 0xFFE02010;  // the quarter
constexpr uint32_t CONTENT_OVERLAY_RING_BAND  = 0xFFF0F0C0;  // the rest of the band
// The selection markers' band and its texels.
constexpr float    CONTENT_OVERLAY_SELECT_INNER = 0.7f;
constexpr float    CONTENT_OVERLAY_SELECT_OUTER = 0.9f;
constexpr uint32_t CONTENT_OVERLAY_SELECT_DASH  = 0xFFFFFFFF;
constexpr uint32_t CONTENT_OVERLAY_SELECT_BAND  = 0x80FFFFFF;
// The files the agent view loads the two selection arts from.
constexpr uint32_t CONTENT_SELECT_MARKER_DASHED_FILE = 9088;
constexpr uint32_t CONTENT_SELECT_MARKER_PLAIN_FILE  = 9089;

// The ARGB texel at column x, row y (row 0 first) of a ring of the side
// above. Angles run in texture space: 0 along the columns, 90 degrees down
// the rows.
uint32_t ContentOverlayRingTexel(uint32_t kind, uint32_t x, uint32_t y);
void     ContentWriteOverlayRing(ContentRng& rng, uint32_t arg, ContentBytes* out);
