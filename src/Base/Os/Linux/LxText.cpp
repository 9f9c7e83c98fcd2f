/*
 * Opens DejaVu fonts through SDL_ttf, measures UTF-16 text with them and blends it into a 24-bit
 * image. Text is first converted to UTF-8, the form passed to the library. Fitting is a search
 * over measured prefixes; drawing has the library render the text to a surface with alpha, which
 * is then mixed into the image pixel by pixel. Opening a font also starts the library when it
 * isn't running yet.
 */
#include "Base/Os/Linux/LxText.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Base/Rtl/Str.h"

struct LxFont {
    TTF_Font* ttf;
};

namespace {

constexpr char kRegular[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char kBold[]    = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

std::string Utf8(const char16_t text[], uint32_t chars) {
    // The copy adds the terminator that the conversion needs and text need not have.
    std::u16string part(text, chars);
    std::string    out(StrUtf8Bytes(part.c_str()), '\0');
    StrUnicodeToUtf8(out.data(), part.c_str(), unsigned(out.size()));
    // Cuts the buffer at its first zero, so no terminator is counted as part of the text.
    out.resize(std::strlen(out.c_str()));
    return out;
}

bool StartTtf() {
    return TTF_WasInit() || TTF_Init() == 0;
}

}  // namespace

LxFont* LxFontOpen(int32_t height, bool bold, bool underline) {
    if (!height || !StartTtf())
        return nullptr;
    const char* file = bold ? kBold : kRegular;
    int32_t     size = std::abs(height);
    TTF_Font*   ttf  = TTF_OpenFont(file, size);
    if (ttf && height > 0) {
        // A cell height includes the leading: scale the size so the line fits it.
        int32_t line = TTF_FontHeight(ttf);
        TTF_CloseFont(ttf);
        // With size 20 and a measured line of 24 this opens size 17 (400 / 24 = 16.7), whose line
        // is then close to 20.
        ttf = TTF_OpenFont(file, std::max(1, int32_t(std::lround(double(size) * size / line))));
    }
    if (!ttf)
        return nullptr;
    TTF_SetFontHinting(ttf, TTF_HINTING_LIGHT);
    if (underline)
        TTF_SetFontStyle(ttf, TTF_STYLE_UNDERLINE);
    return new LxFont{ttf};
}

void LxFontClose(LxFont* font) {
    if (font) {
        TTF_CloseFont(font->ttf);
        delete font;
    }
}

int32_t LxFontHeight(LxFont* font) {
    return TTF_FontHeight(font->ttf);
}

int32_t LxFontAscent(LxFont* font) {
    return TTF_FontAscent(font->ttf);
}

int32_t LxFontMeasure(LxFont* font, const char16_t text[], uint32_t chars) {
    int w = 0, h = 0;
    if (!chars || TTF_SizeUTF8(font->ttf, Utf8(text, chars).c_str(), &w, &h) != 0)
        return 0;
    return w;
}

uint32_t LxFontFit(LxFont* font, const char16_t text[], uint32_t chars, int32_t width) {
    uint32_t lo = 0, hi = chars;
    while (lo < hi) {
        // The answer lies between lo and hi, given that longer prefixes are wider. Rounding up
        // keeps the search moving: with lo 3 and hi 4, rounding down would try 3 for ever.
        uint32_t mid = (lo + hi + 1) / 2;
        if (LxFontMeasure(font, text, mid) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    // A high surrogate at the end has lost its partner, so it is left out too.
    if (lo && lo < chars && text[lo - 1] >= 0xD800 && text[lo - 1] <= 0xDBFF)
        --lo;
    return lo;
}

void LxFontDraw(LxFont* font, const char16_t text[], uint32_t chars, uint32_t colour,
                int32_t x, int32_t y, const LxClip& clip, uint8_t* pixels, int32_t width,
                int32_t height, int32_t stride) {
    if (!chars)
        return;
    SDL_Color    fg{uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), 255};
    SDL_Surface* glyphs = TTF_RenderUTF8_Blended(font->ttf, Utf8(text, chars).c_str(), fg);
    if (!glyphs)
        return;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(glyphs, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(glyphs);
    if (!argb)
        return;
    // Starting no earlier than x and y keeps the reads inside the rendered surface, as the other
    // limits keep the writes inside clip and image.
    int32_t left   = std::max({clip.left, x, 0});
    int32_t top    = std::max({clip.top, y, 0});
    int32_t right  = std::min({clip.right, x + argb->w, width});
    int32_t bottom = std::min({clip.bottom, y + argb->h, height});
    SDL_LockSurface(argb);
    for (int32_t py = top; py < bottom; ++py) {
        const uint8_t* src = static_cast<const uint8_t*>(argb->pixels) + (py - y) * argb->pitch;
        uint8_t*       dst = pixels + py * stride;
        for (int32_t px = left; px < right; ++px) {
            uint32_t s;
            std::memcpy(&s, src + (px - x) * 4, 4);
            uint32_t a = s >> 24;
            if (!a)
                continue;
            uint8_t* d = dst + px * 3;
            // Adding 127 rounds to the nearest value: 200 over 100 at alpha 128 gives 38427 / 255
            // = 150.
            d[0] = uint8_t((d[0] * (255 - a) + (s & 0xFF) * a + 127) / 255);
            d[1] = uint8_t((d[1] * (255 - a) + ((s >> 8) & 0xFF) * a + 127) / 255);
            d[2] = uint8_t((d[2] * (255 - a) + ((s >> 16) & 0xFF) * a + 127) / 255);
        }
    }
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
}
