// Text for the software-drawn dialog windows: DejaVu fonts through SDL2_ttf,
// drawn into a top-down 24-bit blue-green-red image.
#pragma once
#include <cstdint>

struct LxFont;

struct LxClip {
    int32_t left, top, right, bottom;
};

// height < 0: character height in pixels; height > 0: cell height (with the
// internal leading), as font heights have always been given. Null when the
// fonts can't be loaded.
LxFont* LxFontOpen(int32_t height, bool bold, bool underline);
void    LxFontClose(LxFont* font);
int32_t LxFontHeight(LxFont* font);  // line height in pixels
int32_t LxFontAscent(LxFont* font);

int32_t  LxFontMeasure(LxFont* font, const char16_t text[], uint32_t chars);
// How many of the characters fit in `width` pixels (never splits a surrogate pair).
uint32_t LxFontFit(LxFont* font, const char16_t text[], uint32_t chars, int32_t width);

// Draws the characters with their top-left corner at (x, y), blended over the
// image, clipped to `clip` and the image. Colour 0x00RRGGBB.
void LxFontDraw(LxFont* font, const char16_t text[], uint32_t chars, uint32_t colour,
                int32_t x, int32_t y, const LxClip& clip, uint8_t* pixels, int32_t width,
                int32_t height, int32_t stride);
