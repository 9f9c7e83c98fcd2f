// The interface's further font ranges: DejaVu Sans for the Latin Extended,
// Greek and Cyrillic, and punctuation-and-symbol ranges and at two more
// heights, and the box face (ContentFontBox) for kana, CJK punctuation,
// Hangul, ideographs and full-width forms, all under base ids from
// CONTENT_FONT_BASE_UI on (Content.h).
#pragma once
#include <cstdint>

#include "content/ContentBytes.h"

struct ContentFontUiRange {
    const char* name;  // in the set's folder
    bool        box;   // the box face, else DejaVu Sans
    uint32_t    first, term;
    uint32_t    height;  // the cell height, in pixels
};

// The ranges in base-id order.
const ContentFontUiRange* ContentFontUiRanges(uint32_t* count);
// The set's writer; arg indexes the ranges above.
void ContentWriteFontUi(class ContentRng& rng, uint32_t arg, ContentBytes* out);
// A DejaVu Sans range at a cell height: the glyphs about three quarters of
// the cell high, their baseline a fifth of it above the bottom.
bool ContentFontWriteSans(uint32_t first, uint32_t term, uint32_t height, ContentBytes* out);
