// The interface's font ranges at every extent height of font set 0, step 0
// (12, 14, 16, 24 and 52 px) in DejaVu Sans and DejaVu Sans Bold, for the
// ranges ContentFontUi holds at some heights only: those it and the 16 px
// table rows already hold are left out. Base ids from
// CONTENT_FONT_BASE_FACES on (Content.h), in the order of the table.
#pragma once
#include <cstdint>
#include <string>

#include "content/ContentBytes.h"

struct ContentFontFaceRange {
    std::string name;  // in the set's folder
    bool        bold;
    uint32_t    first, term;
    uint32_t    height;  // the cell height, in pixels
};

const ContentFontFaceRange* ContentFontFaceRanges(uint32_t* count);
// DejaVu Sans Bold (fonts-dejavu-core).
std::string ContentFontPathBold();
// The set's writer; arg indexes the ranges above.
void ContentWriteFontFace(class ContentRng& rng, uint32_t arg, ContentBytes* out);
