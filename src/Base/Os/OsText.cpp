/*
 * Draws a block of text labels into the caller's image with one font, opened for the call and
 * closed after the last line.
 */
#include "Base/Os/OsText.h"

#include <cstring>
#include <vector>

#include "Base/Os/Linux/LxText.h"

bool OsTextRenderLines(const char* const lines[], uint32_t count, int32_t lineHeight,
                       uint8_t* pixels, int32_t width, int32_t height, int32_t stride) {
    // Only width * 3 bytes of a row are cleared; padding up to stride keeps its old contents.
    for (int32_t y = 0; y < height; ++y)
        std::memset(pixels + size_t(y) * size_t(stride), 0, size_t(width) * 3);
    LxFont* font = LxFontOpen(lineHeight, false, false);
    if (!font)
        return false;
    LxClip clip{0, 0, width, height};
    for (uint32_t i = 0; i < count; ++i) {
        // The labels are ASCII; other bytes show as themselves in Latin-1.
        std::vector<char16_t> text;
        // Going through uint8_t prevents sign extension: byte 0xE9 becomes U+00E9, not U+FFE9.
        for (const char* c = lines[i]; *c; ++c)
            text.push_back(char16_t(uint8_t(*c)));
        LxFontDraw(font, text.data(), uint32_t(text.size()), 0xFFFFFF, 0, lineHeight * int32_t(i),
                   clip, pixels, width, height, stride);
    }
    LxFontClose(font);
    return true;
}
