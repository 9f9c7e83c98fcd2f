/*
 * Writes the tabard overlay texture by handing a per-texel callback to the shared texel writer:
 * columns 0 to 63 get 0x80FF1010, columns 64 to 127 get 0x00FF1010.
 */
#include "content/ContentTabardArt.h"

#include "content/ContentTexture.h"

uint32_t ContentTabardOverlayTexel(uint32_t x, uint32_t) {
    return x < CONTENT_TABARD_OVERLAY_WIDTH / 2 ? CONTENT_TABARD_OVERLAY_SHADE
                                                : CONTENT_TABARD_OVERLAY_SHADE & 0x00FFFFFF;
}

void ContentWriteTabardOverlay(ContentRng&, uint32_t, ContentBytes* out) {
    ContentWriteAtexTexels(CONTENT_TABARD_OVERLAY_WIDTH, CONTENT_TABARD_OVERLAY_HEIGHT, ContentTabardOverlayTexel,
                           out);
}
