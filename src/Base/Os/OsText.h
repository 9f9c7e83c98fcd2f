// Lines of text rendered into memory, for labels that a renderer turns into
// textures: white on black, in the platform's face for "Verdana".
#pragma once
#include <cstdint>

// Draws each line with its top-left corner at (0, lineHeight x line) into a
// top-down 24-bit blue-green-red image (cleared to black first), with a font
// of that cell height. False, leaving the image black, when no font loads.
bool OsTextRenderLines(const char* const lines[], uint32_t count, int32_t lineHeight,
                       uint8_t* pixels, int32_t width, int32_t height, int32_t stride);
