// DXT blocks: one 4 x 4 block of ARGB 8888 pixels to a compressed block and
// back, and one-value blocks. The encoder is deterministic to the bit, so a
// level converted anywhere gives the same blocks.
#pragma once
#include <cstdint>

using ColorArgb = uint32_t;  // 0xAARRGGBB; in memory the bytes B, G, R, A

// Block types (`alphaEnc`).
constexpr uint32_t DXT_BLOCK_OPAQUE       = 0;  // colour block, every pixel opaque
constexpr uint32_t DXT_BLOCK_ALPHA_1BIT   = 1;  // colour block, alpha below 128 transparent
constexpr uint32_t DXT_BLOCK_ALPHA_4BIT   = 2;  // explicit alpha block, colour block
constexpr uint32_t DXT_BLOCK_ALPHA_INTERP = 3;  // interpolated alpha block, colour block

// Alpha modes.
constexpr uint32_t DXT_ALPHA_PLAIN        = 0;  // colours unchanged
constexpr uint32_t DXT_ALPHA_PREMULTIPLY  = 1;  // colours multiplied by alpha
constexpr uint32_t DXT_ALPHA_INTENSITY    = 2;  // alpha holds max(R, G, B), colours divided by it
constexpr uint32_t DXT_ALPHA_ONLY         = 3;  // alpha block only

// Encodes 16 pixels (row-major; changed in place by the alpha modes): the
// alpha block (2 words, block types 2 and 3), then the colour block (2 words:
// endpoint 0 | endpoint 1 << 16, the index word) unless the mode is alpha only.
void DxtEncodeBlock(uint32_t out[4], uint32_t* resultCount, ColorArgb pixels[16],
                    uint32_t alphaEnc, uint32_t alphaMode);

// 16 pixels from a block of type 1 to 3 (alpha block first for 2 and 3).
void DxtDecodeBlock(ColorArgb pixels[16], const void* block, uint32_t alphaEnc,
                    uint32_t alphaMode);

// The interpolated alpha block alone; the decoder replaces only the alpha bytes.
void DxtEncodeAlpha8(uint8_t block[8], const ColorArgb pixels[16]);
void DxtDecodeAlpha8(ColorArgb pixels[16], const uint8_t block[8]);

// The explicit 4-bit alpha block alone.
void DxtEncodeAlpha4(uint8_t block[8], const ColorArgb pixels[16]);
void DxtApplyAlpha4(ColorArgb pixels[16], const uint8_t block[8]);

// The colour block nearest to one colour (0x..RRGGBB); with `allowThreeColor`
// it may use the three-colour mode (DXT1 only).
void DxtSolidColorBlock(uint8_t block[8], ColorArgb color, bool allowThreeColor);
// Both alpha endpoints the value, every index 0.
void DxtSolidAlphaBlock(uint8_t block[8], uint32_t alpha);

// The colour encoder: pixels with alpha below the threshold are transparent.
void DxtEncodeColorBlock(uint16_t endpoints[2], uint32_t* indices, const ColorArgb pixels[16],
                         uint32_t alphaThreshold);

// The colour encoder's paths; each gives the same blocks. The fastest one that
// the processor has is taken; tests and benchmarks name one.
enum DxtPath : uint32_t { DXT_PATH_PORTABLE, DXT_PATH_SSE2 };
bool DxtPathAvailable(DxtPath path);
void DxtEncodeColorBlockPath(DxtPath path, uint16_t endpoints[2], uint32_t* indices,
                             const ColorArgb pixels[16], uint32_t alphaThreshold);

// The four colours of a colour block's endpoints (entry 3 is the midpoint in
// three-colour mode, when endpoint 0 <= endpoint 1).
void DxtColorPalette(ColorArgb palette[4], uint16_t endpoint0, uint16_t endpoint1);
// The eight alphas of an interpolated alpha block's endpoints.
void DxtAlphaPalette(uint32_t palette[8], uint32_t alpha0, uint32_t alpha1);
