#include "Engine/Gr/Img/ImgAlpha.h"

#include "Base/Rtl/Assert.h"

namespace {

constexpr ImgAlphaBlendTable BuildBlend() {
    // The upper rows complement the lower ones, so that a blend of weights
    // alpha and 15 - alpha adds up to the value exactly; the rounded formula
    // alone would not (value 1 at alpha 7 and 8 gives 1 and 1).
    ImgAlphaBlendTable t{};
    for (uint32_t a = 0; a < 8; ++a)
        for (uint32_t v = 0; v < 256; ++v) {
            t[a][v]      = (v * a + 8) / 15;
            t[15 - a][v] = v - t[a][v];
        }
    return t;
}

constexpr std::array<uint32_t, 16> BuildExpand() {
    std::array<uint32_t, 16> t{};
    for (uint32_t a = 0; a < 16; ++a)
        t[a] = a * 0x11000000u;
    return t;
}

}  // namespace

// Constant-initialised: readable during any other file's start-up.
constinit const ImgAlphaBlendTable g_alphaBlendTable = BuildBlend();
constinit const std::array<uint32_t, 16> g_alphaExpandTable = BuildExpand();

void ImgAlphaCheck() {
    for (uint32_t alpha = 0; alpha < 8; ++alpha)
        for (uint32_t value = 0; value < 256; ++value) {
            ASSERT(g_alphaBlendTable[alpha][value] == (value * alpha + 0x8) / 0xf);
            ASSERT(g_alphaBlendTable[0xf - alpha][value] == value - g_alphaBlendTable[alpha][value]);
        }
    for (uint32_t alpha = 0; alpha < 16; ++alpha)
        ASSERT(g_alphaExpandTable[alpha] == 0x11000000 * alpha);
}

namespace {
[[maybe_unused]] const bool s_alphaChecked = (ImgAlphaCheck(), true);
}  // namespace
