#include "content/ContentFontBox.h"

#include "content/ContentFont.h"

void ContentFontWriteBoxRange(uint32_t first, uint32_t term, uint32_t pixels, ContentBytes* out) {
    out->clear();
    const uint32_t side = pixels > 4 ? pixels - 2 : 2;  // a pixel of room above and below
    const uint32_t dot  = side >= 14 ? 2 : 1;
    // At 16 pixels the side is 14 and the step 3, so dots start at 2, 5, 8 and 11 and the last
    // ends at 12, inside the outline at 13.
    const uint32_t step = (side - 2) / 4;
    for (uint32_t ch = first; ch < term; ++ch) {
        ContentGlyph g;
        g.top    = 1;
        g.width  = side;
        g.height = side;
        g.coverage.assign(size_t(side) * side, 0);
        for (uint32_t i = 0; i < side; ++i) {
            g.coverage[i] = g.coverage[size_t(side - 1) * side + i] = 255;
            g.coverage[size_t(i) * side] = g.coverage[size_t(i) * side + side - 1] = 255;
        }
        for (uint32_t bit = 0; bit < 16; ++bit) {
            if (!(ch >> bit & 1))
                continue;
            // Bit 0 is top left; with step 3, bit 6 lands at x 8, y 5.
            const uint32_t x0 = 2 + (bit % 4) * step, y0 = 2 + (bit / 4) * step;
            for (uint32_t y = y0; y < y0 + dot && y < side - 1; ++y)
                for (uint32_t x = x0; x < x0 + dot && x < side - 1; ++x)
                    g.coverage[size_t(y) * side + x] = 255;
        }
        ContentFontEncodeGlyph(g, out);
    }
}
