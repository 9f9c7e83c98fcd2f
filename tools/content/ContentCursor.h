// The frame system's cursor pictures: the built-in arrow (32 x 32, DXT1 with
// one-bit alpha, held in the program) and its source file.
#pragma once
#include <cstdint>
#include <string>

constexpr uint32_t CONTENT_CURSOR_DXT1_BYTES = 32 / 4 * 32 / 4 * 8;

// 0xAARRGGBB texels of the arrow, rows from the top: a black outline, a
// white inside, transparent around it; its tip at texel (0, 0).
uint32_t    ContentCursorArrowTexel(uint32_t x, uint32_t y);
void        ContentCursorBuiltinDxt1(uint8_t out[CONTENT_CURSOR_DXT1_BYTES]);
std::string ContentCursorBuiltinSource();
