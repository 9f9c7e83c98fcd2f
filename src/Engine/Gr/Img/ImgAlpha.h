// 4-bit alpha arithmetic shared by the conversion kernels.
#pragma once
#include <array>
#include <cstdint>

using ImgAlphaBlendTable = std::array<std::array<uint32_t, 256>, 16>;

// An 8-bit value scaled by a 4-bit alpha, rounded: [alpha][value] =
// (value x alpha + 8) / 15 for alpha 0 to 7, and value - [15 - alpha][value]
// above, so that rows alpha and 15 - alpha add up to the value.
extern const ImgAlphaBlendTable g_alphaBlendTable;
// [alpha] = alpha x 0x11000000: the alpha widened and placed in the top byte.
extern const std::array<uint32_t, 16> g_alphaExpandTable;

// Checks both tables against their rules (fatal on damage); runs at start-up.
void ImgAlphaCheck();
