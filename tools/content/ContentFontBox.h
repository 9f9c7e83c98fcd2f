// A generated face for the wide scripts that no packaged font covers here:
// every glyph a square outline with the low 16 bits of its code point drawn
// inside as a 4 x 4 grid of dots, so that pictures tell characters apart.
#pragma once
#include <cstdint>

#include "content/ContentBytes.h"

// Records for characters first .. term - 1 in a cell `pixels` high.
void ContentFontWriteBoxRange(uint32_t first, uint32_t term, uint32_t pixels, ContentBytes* out);
