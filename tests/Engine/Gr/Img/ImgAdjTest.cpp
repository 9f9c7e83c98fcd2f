/*
 * Checks that colours of an image are adjusted in place by a 3 x 4 matrix, format by format.
 * Builder functions such as ImgAdjScale compose steps into one matrix, and ImgAdjApply runs it
 * over the levels; the tests compare the outcome with Eigen products, a float evaluation and
 * hand-worked pixels. Rows and columns run blue, green, red, with the constant last on the 0 to
 * 255 scale; alpha has no row and must survive. DXT results are mostly judged after decoding,
 * because endpoints and indices may be rearranged without changing the picture. The 4-bit alpha
 * tables and the asserted preconditions are tested as well.
 */
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgAdj.h"
#include "Engine/Gr/Img/ImgAlpha.h"
#include "Engine/Gr/Img/ImgDxt.h"

namespace {

// An image of the format with every level filled: DXT levels from the block
// encoder (as real textures hold), the others with random bytes.
struct TestImage {
    ImgBits   bits;
    EGrFormat format;
    Coord2u   dims;
    uint32_t  levels;

    // Passing 0 as the level count has to allocate the whole chain, because the loop below fills
    // as many levels as ImgCalcLevelCount reports. The seed makes the content repeatable, and the
    // object owns bits until its destructor frees them.
    TestImage(EGrFormat f, Coord2u d, uint32_t seed) : format(f), dims(d) {
        bits   = ImgMemAlloc(f, d, 0, nullptr);
        levels = ImgCalcLevelCount(d);
        std::mt19937 rng(seed);
        for (uint32_t l = 0; l < levels; ++l) {
            uint64_t n = ImgCalcFormatLevelSize(f, d, l);
            if (!(ImgFmtClassify(f) & IMG_FMT_COMPRESSED)) {
                // The unused byte of XRGB 8888 stays random, so the identity test also demands
                // that it survives. RGB 555 can't be treated so: its kernel clears the top bit,
                // which lies in the odd byte of each little-endian pixel.
                for (uint64_t b = 0; b < n; ++b)
                    bits[l][b] = uint8_t(rng());
                // RGB 555 keeps nothing in its top bit.
                if (f == GR_FORMAT_RGB_555)
                    for (uint64_t b = 1; b < n; b += 2)
                        bits[l][b] &= 0x7F;
                continue;
            }
            // The encoder has to be told the alpha layout and meaning of the format: one bit for
            // DXT1, four bits for DXT2 and DXT3, interpolated for the rest. DXT2 and DXT4
            // additionally hold colours premultiplied by alpha.
            uint32_t alphaEnc = DXT_BLOCK_ALPHA_INTERP, alphaMode = DXT_ALPHA_PLAIN;
            if (f == GR_FORMAT_DXT1)
                alphaEnc = DXT_BLOCK_ALPHA_1BIT;
            else if (f == GR_FORMAT_DXT2 || f == GR_FORMAT_DXT3)
                alphaEnc = DXT_BLOCK_ALPHA_4BIT;
            if (f == GR_FORMAT_DXT2 || f == GR_FORMAT_DXT4)
                alphaMode = DXT_ALPHA_PREMULTIPLY;
            if (f == GR_FORMAT_DXTL)
                alphaMode = DXT_ALPHA_INTENSITY;
            uint32_t blockBytes = f == GR_FORMAT_DXT1 ? 8 : 16;
            for (uint64_t b = 0; b < n; b += blockBytes) {
                ColorArgb pixels[16];
                // The block is a gradient broken by random pixels at 0, 5, 10 and 15, which puts
                // one outlier in each row and each column.
                ColorArgb base = rng();
                for (uint32_t i = 0; i < 16; ++i)
                    pixels[i] = i % 5 == 0 ? rng() : base + i * 0x01020304;
                // The buffer has room for a 16-byte block; for DXT1 only the first 8 bytes are
                // copied out.
                uint32_t out[4], count;
                DxtEncodeBlock(out, &count, pixels, alphaEnc, alphaMode);
                std::memcpy(bits[l] + b, out, blockBytes);
            }
        }
    }
    ~TestImage() { MemFree(bits); }

    // Levels are reached through separate pointers, so they are joined here, largest first, to let
    // one comparison cover the whole chain.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> all;
        for (uint32_t l = 0; l < levels; ++l)
            all.insert(all.end(), bits[l], bits[l] + ImgCalcFormatLevelSize(format, dims, l));
        return all;
    }
};

// Has to list the same formats as the string in RegistryKeys; a format with a new kernel belongs
// in both, or the identity test passes it by.
const EGrFormat s_adjustable[] = {
    GR_FORMAT_ARGB_8888, GR_FORMAT_XRGB_8888, GR_FORMAT_ARGB_4444, GR_FORMAT_ARGB_1555,
    GR_FORMAT_RGB_888,   GR_FORMAT_RGB_565,   GR_FORMAT_RGB_555,   GR_FORMAT_AL_88,
    GR_FORMAT_AL_44,     GR_FORMAT_AL_8,      GR_FORMAT_L_8,       GR_FORMAT_DXT1,
    GR_FORMAT_DXT2,      GR_FORMAT_DXT3,      GR_FORMAT_DXT4,      GR_FORMAT_DXT5,
    GR_FORMAT_DXTL,
};

ImgAdjMatrix Identity() {
    ImgAdjMatrix m;
    ImgAdjIdentity(&m);
    return m;
}

// The fourth row stays 0, 0, 0, 1, which makes the constants behave as translations, so that
// composing adjustments becomes a plain 4 x 4 product.
Eigen::Matrix4f ToEigen(const ImgAdjMatrix& m) {
    Eigen::Matrix4f e = Eigen::Matrix4f::Identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            e(r, c) = m.m[r * 4 + c];
    return e;
}

void ExpectMatrixNear(const ImgAdjMatrix& ours, const Eigen::Matrix4f& want, const char* what) {
    // Constants are on the 0 to 255 scale and so carry larger float errors than the weights; hence
    // the looser tolerance for column 3.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(ours.m[r * 4 + c], want(r, c), c == 3 ? 1e-3 : 1e-5)
                << what << " [" << r << "][" << c << "]";
}

}  // namespace

// The registry answers exactly the formats that have a kernel.
TEST(ImgAdj, RegistryKeys) {
    std::u16string keys;
    for (uint32_t f = 0; f < GR_FORMATS; ++f) {
        const ImgAdjKernel* k = ImgAdjFindKernel(EGrFormat(f));
        if (!k)
            continue;
        // Catches a kernel that is registered under another format's number. The names are joined
        // in enum order, so the expected string depends on that order too.
        EXPECT_EQ(k->format, EGrFormat(f));
        keys += std::u16string(ImgFmtGetName(EGrFormat(f))) + u",";
    }
    EXPECT_EQ(keys, u"ARGB 8888,XRGB 8888,ARGB 4444,ARGB 1555,RGB 888,RGB 565,RGB 555,AL 88,"
                    u"AL 44,AL 8,L 8,DXT1,DXT2,DXT3,DXT4,DXT5,DXTL,");
}

TEST(ImgAdj, IdentityLeavesEveryFormatUnchanged) {
    for (EGrFormat f : s_adjustable) {
        // Byte equality is a strict demand for DXTL, since its usual path of decoding and encoding
        // again loses precision.
        TestImage image(f, {16, 8}, f);
        std::vector<uint8_t> before = image.Bytes();
        ImgAdjMatrix m = Identity();
        ImgAdjApply(image.bits, f, image.dims, image.levels, &m);
        EXPECT_EQ(image.Bytes(), before) << f;
        // Brightness 0 and contrast 1 are the identity too.
        ImgAdjBrightnessContrast(0, 1, &m);
        ImgAdjApply(image.bits, f, image.dims, image.levels, &m);
        EXPECT_EQ(image.Bytes(), before) << f;
    }
}

TEST(ImgAdj, LuminanceAndBrightnessVectors) {
    // Only green kept: 200 -> (46649 x 200) >> 16.
    ImgAdjMatrix green = {{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}};
    uint8_t      l8[1] = {200};
    uint8_t*     table[2] = {l8, nullptr};
    ImgAdjApply(table, GR_FORMAT_L_8, {1, 1}, 1, &green);
    EXPECT_EQ(l8[0], 142);

    // White stays white through the luminance weights.
    uint8_t al88[2] = {255, 0x5A};
    table[0] = al88;
    ImgAdjMatrix id = Identity();
    // The three weights must sum to at least 65536 for this to hold: with 65535, (255 x 65535) >>
    // 16 would give 254.
    ImgAdjApply(table, GR_FORMAT_AL_88, {1, 1}, 1, &id);
    EXPECT_EQ(al88[0], 255);
    EXPECT_EQ(al88[1], 0x5A);

    // Brightness 0.5 adds 128 and clamps at 255; alpha is kept.
    ImgAdjMatrix bright = Identity();
    // For 0x20406080, red 0x40 becomes 0xC0, green 0x60 becomes 0xE0, and blue 0x80 reaches 0x100
    // and is clamped to 0xFF.
    ImgAdjBrightnessContrast(0.5f, 1, &bright);
    uint32_t argb[3] = {0x10000000, 0x20406080, 0xFF7F8081};
    table[0] = reinterpret_cast<uint8_t*>(argb);
    ImgAdjApply(table, GR_FORMAT_ARGB_8888, {3, 1}, 1, &bright);
    EXPECT_EQ(argb[0], 0x10808080u);
    EXPECT_EQ(argb[1], 0x20C0E0FFu);
    EXPECT_EQ(argb[2], 0xFFFFFFFFu);

    // RGB 555 writes its unused top bit as 0; ARGB 1555 keeps its alpha bit.
    uint16_t p16[2] = {0x8000 | 0x1084, 0x8000 | 0x1084};
    table[0] = reinterpret_cast<uint8_t*>(p16);
    // The cleared bit shows that the identity matrix still rewrites RGB 555 pixels, so it can't be
    // relied on as a no-op for arbitrary data in that format.
    ImgAdjApply(table, GR_FORMAT_RGB_555, {1, 1}, 1, &id);
    EXPECT_EQ(p16[0], 0x1084);
    table[0] = reinterpret_cast<uint8_t*>(p16 + 1);
    ImgAdjApply(table, GR_FORMAT_ARGB_1555, {1, 1}, 1, &id);
    EXPECT_EQ(p16[1], 0x9084);
}

TEST(ImgAdj, Dxt1EndpointModes) {
    ImgAdjMatrix black = Identity();
    ImgAdjScale(0, 0, 0, &black);
    ImgAdjMatrix invert = {{-1, 0, 0, 255, 0, -1, 0, 255, 0, 0, -1, 255}};

    // Four colours collapsing to one: every index 0.
    uint8_t four[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x1B, 0x4E, 0x93};
    uint8_t* table[2] = {four, nullptr};
    // Equal endpoints select the three-colour mode of DXT1, where index 3 means transparent. The
    // old indices contain 3s, so leaving them in place would punch holes into an opaque block.
    ImgAdjApply(table, GR_FORMAT_DXT1, {4, 4}, 1, &black);
    const uint8_t collapsed[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(four, collapsed, 8), 0);

    // Three colours with transparent pixels, order reversed by the inversion:
    // the endpoints swap, 0 and 1 exchange, the midpoint and transparency stay.
    uint8_t three[8] = {0x00, 0x00, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    ColorArgb before[16], after[16];
    DxtDecodeBlock(before, three, DXT_BLOCK_ALPHA_1BIT, DXT_ALPHA_PLAIN);
    table[0] = three;
    // Endpoints 0x0000 and 0x001F invert to 0xFFFF and 0xFFE0. Stored in that order, the first
    // would be larger and the block would switch to four colours, losing its transparency; hence
    // the swap.
    ImgAdjApply(table, GR_FORMAT_DXT1, {4, 4}, 1, &invert);
    EXPECT_LT(three[0] | three[1] << 8, three[2] | three[3] << 8);
    DxtDecodeBlock(after, three, DXT_BLOCK_ALPHA_1BIT, DXT_ALPHA_PLAIN);
    // Index byte 0xE4 gives the pixels of a row the indices 0, 1, 2 and 3. Only the first two are
    // endpoints; the third is an interpolated midpoint whose rounding may differ, and the fourth
    // is transparent.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(after[i] >> 24, before[i] >> 24) << i;
        if (before[i] >> 24 && i % 4 < 2) {  // the endpoints: exactly inverted
            EXPECT_EQ(after[i] & 0xFFFFFF, ~before[i] & 0xFFFFFF) << i;
        }
    }

    // Four colours reversed: indices XOR 1, so each pixel keeps its inverted colour.
    uint8_t fourRev[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    DxtDecodeBlock(before, fourRev, DXT_BLOCK_ALPHA_1BIT, DXT_ALPHA_PLAIN);
    table[0] = fourRev;
    // Endpoints 0xF800 and 0x001F invert to 0x07FF and 0xFFE0, which would select three colours,
    // so they are swapped. That also mirrors the two interpolated colours, so 2 and 3 exchange as
    // well as 0 and 1.
    ImgAdjApply(table, GR_FORMAT_DXT1, {4, 4}, 1, &invert);
    EXPECT_GT(fourRev[0] | fourRev[1] << 8, fourRev[2] | fourRev[3] << 8);
    DxtDecodeBlock(after, fourRev, DXT_BLOCK_ALPHA_1BIT, DXT_ALPHA_PLAIN);
    for (int i = 0; i < 16; ++i)
        for (int s = 0; s < 24; s += 8)
            EXPECT_LE(std::abs(int(after[i] >> s & 0xFF) - int(~before[i] >> s & 0xFF)), 1) << i;
}

// DXTL blocks are decoded, adjusted pixel by pixel and encoded again.
TEST(ImgAdj, DxtlGoesThroughTheBlockCodec) {
    ColorArgb pixels[16];
    for (uint32_t i = 0; i < 16; ++i)
        pixels[i] = 0xFF000000 | (100 + 8 * i) << 16 | (60 + 4 * i) << 8 | (200 - 6 * i);
    uint32_t block[4], count;
    DxtEncodeBlock(block, &count, pixels, DXT_BLOCK_ALPHA_INTERP, DXT_ALPHA_INTENSITY);
    ColorArgb before[16], after[16];
    DxtDecodeBlock(before, block, DXT_BLOCK_ALPHA_INTERP, DXT_ALPHA_INTENSITY);
    ImgAdjMatrix half = Identity();
    ImgAdjScale(0.5f, 0.5f, 0.5f, &half);
    uint8_t* table[2] = {reinterpret_cast<uint8_t*>(block), nullptr};
    ImgAdjApply(table, GR_FORMAT_DXTL, {4, 4}, 1, &half);
    DxtDecodeBlock(after, block, DXT_BLOCK_ALPHA_INTERP, DXT_ALPHA_INTENSITY);
    // Encoding again is lossy: the encoder stops once its mean error is below
    // 8 levels, and the intensity in alpha has only eight steps.
    int worst = 0;
    for (int i = 0; i < 16; ++i)
        for (int s = 0; s < 24; s += 8)
            worst = std::max(worst, std::abs(int(after[i] >> s & 0xFF) - int((before[i] >> s & 0xFF) / 2)));
    EXPECT_LE(worst, 16);
    EXPECT_GT(before[15] & 0xFF0000, after[15] & 0xFF0000);
}

// Random matrices on random pixels agree with a float evaluation within 1.
TEST(ImgAdj, RandomMatricesAgreeWithEigen) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> weight(-2, 2), constant(-300, 300);
    std::vector<uint32_t> pixels(256);
    for (int round = 0; round < 50; ++round) {
        ImgAdjMatrix m;
        // Every fourth entry is a row's constant. The wide ranges push many results below 0 or
        // above 255, so clamping is exercised along with the arithmetic.
        for (int i = 0; i < 12; ++i)
            m.m[i] = i % 4 == 3 ? constant(rng) : weight(rng);
        for (uint32_t& p : pixels)
            p = rng();
        std::vector<uint32_t> out = pixels;
        uint8_t* table[2] = {reinterpret_cast<uint8_t*>(out.data()), nullptr};
        ImgAdjApply(table, GR_FORMAT_ARGB_8888, {16, 16}, 1, &m);
        Eigen::Matrix4f e = ToEigen(m);
        for (size_t i = 0; i < pixels.size(); ++i) {
            // The vector is ordered blue, green, red, matching the rows, and the trailing 1 brings
            // in the constants.
            Eigen::Vector4f v(pixels[i] & 0xFF, pixels[i] >> 8 & 0xFF, pixels[i] >> 16 & 0xFF, 1);
            Eigen::Vector4f w = e * v;
            for (int c = 0; c < 3; ++c) {
                // Models clamping followed by truncation: 255.99 floors to 255. The allowed
                // difference of 1 absorbs the fixed-point weights, which are themselves cut toward
                // zero.
                float want = std::floor(std::min(255.99f, std::max(0.0f, w(c))));
                EXPECT_LE(std::abs(float(out[i] >> (8 * c) & 0xFF) - want), 1) << round << " " << i;
            }
            EXPECT_EQ(out[i] >> 24, pixels[i] >> 24);
        }
    }
}

TEST(ImgAdj, ComposedMatricesEqualEigenProducts) {
    auto affine = [](float b, float g, float r, float cb, float cg, float cr) {
        Eigen::Matrix4f e = Eigen::Matrix4f::Identity();
        e(0, 0) = b, e(1, 1) = g, e(2, 2) = r;
        e(0, 3) = cb, e(1, 3) = cg, e(2, 3) = cr;
        return e;
    };
    // The rows of p are orthonormal, the last one being the grey axis, so the transpose is the
    // inverse. Hue turns and scales the plane across that axis, while value scales along it.
    Eigen::Matrix3f p;
    p << 1 / std::sqrt(2.0f), 0, -1 / std::sqrt(2.0f), -1 / std::sqrt(6.0f), 2 / std::sqrt(6.0f),
        -1 / std::sqrt(6.0f), 1 / std::sqrt(3.0f), 1 / std::sqrt(3.0f), 1 / std::sqrt(3.0f);
    auto hue = [&](float a, float s, float v) {
        Eigen::Matrix3f turn;
        turn << s * std::cos(a), s * std::sin(a), 0, -s * std::sin(a), s * std::cos(a), 0, 0, 0, v;
        Eigen::Matrix4f e = Eigen::Matrix4f::Identity();
        e.topLeftCorner<3, 3>() = p.transpose() * turn * p;
        return e;
    };

    ImgAdjMatrix m = Identity();
    ImgAdjBrightnessContrast(0.2f, 1.5f, &m);
    // Contrast pivots on 128 and brightness counts in units of 256: 128 - 1.5 x 128 + 0.2 x 256 =
    // -12.8.
    Eigen::Matrix4f want = affine(1.5f, 1.5f, 1.5f, -12.8f, -12.8f, -12.8f);
    ExpectMatrixNear(m, want, "brightness");

    ImgAdjHue(0.7f, 0.8f, 1.1f, &m);
    // Each new step multiplies from the left, so it acts on the result of the earlier ones;
    // swapping the factors would reverse the order of the adjustments.
    want = hue(0.7f, 0.8f, 1.1f) * want;
    ExpectMatrixNear(m, want, "hue");

    ImgAdjChannelBrightness(0.1f, -0.3f, 0.25f, 0.9f, &m);
    // The arguments come in blue, green, red order. Contrast 0.9 contributes 12.8 to each
    // constant, so blue gets 0.1 x 256 + 12.8 = 38.4 and green gets -76.8 + 12.8 = -64.
    want = affine(0.9f, 0.9f, 0.9f, 38.4f, -64, 76.8f) * want;
    ExpectMatrixNear(m, want, "channel brightness");

    ImgAdjScale(0.5f, 2, 1, &m);
    want = affine(0.5f, 2, 1, 0, 0, 0) * want;
    ExpectMatrixNear(m, want, "scale");

    // No turn, full saturation and value: the identity.
    ImgAdjMatrix h = Identity();
    ImgAdjHue(0, 1, 1, &h);
    ExpectMatrixNear(h, Eigen::Matrix4f::Identity(), "identity hue");
}

// Entries far outside the 16.16 range clamp instead of overflowing, NaN counts
// as 0, and a large contrast saturates rather than wrapping.
TEST(ImgAdj, ExtremeMatrices) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ImgAdjMatrix m = {{nan, 1e30f, -1e30f, 0, 0, 1, 0, 0, 0, 0, 1, 0}};
    ImgAdjFixed  f = ImgAdjToFixed(m);
    EXPECT_EQ(f.m[0], 0);
    EXPECT_EQ(f.m[1], INT32_MAX);
    EXPECT_EQ(f.m[2], INT32_MIN);
    EXPECT_EQ(f.m[5], 65536);
    EXPECT_EQ(ImgAdjToFixed({{-1.5f / 65536}}).m[0], -1);  // toward zero

    ImgAdjMatrix contrast = Identity();
    // The matrix computes 200 x - 25472. Channel value 129 gives 328 and clamps to 255; 127 gives
    // -72 and clamps to 0.
    ImgAdjBrightnessContrast(0, 200, &contrast);
    uint32_t argb[2] = {0xFF818181, 0xFF7F7F7F};
    uint8_t* table[2] = {reinterpret_cast<uint8_t*>(argb), nullptr};
    ImgAdjApply(table, GR_FORMAT_ARGB_8888, {2, 1}, 1, &contrast);
    EXPECT_EQ(argb[0], 0xFFFFFFFFu);
    EXPECT_EQ(argb[1], 0xFF000000u);
    // The pixel is white by now. The clamped weights INT32_MAX and INT32_MIN add up to -1, not 0,
    // so blue becomes slightly negative and clamps to 0.
    ImgAdjApply(table, GR_FORMAT_ARGB_8888, {2, 1}, 1, &m);
    EXPECT_EQ(argb[0], 0xFFFFFF00u);  // blue: 0 x b + 255 x (huge - huge), below 0
}

TEST(ImgAlpha, TablesEqualTheirRules) {
    // Counts entries where the complement differs from direct rounding. For a = 8 and v = 1 the
    // table holds 1 - (7 + 8) / 15 = 0, while (8 + 8) / 15 is 1. The exact sum of v matters more
    // than rounding.
    uint32_t offByOne = 0;
    for (uint32_t a = 0; a < 16; ++a) {
        for (uint32_t v = 0; v < 256; ++v) {
            if (a < 8) {
                EXPECT_EQ(g_alphaBlendTable[a][v], (v * a + 8) / 15);
            }
            EXPECT_EQ(g_alphaBlendTable[a][v] + g_alphaBlendTable[15 - a][v], v);
            // Above 7 the complement stays within 1 of the rounded product.
            int diff = int(g_alphaBlendTable[a][v]) - int((v * a + 8) / 15);
            EXPECT_LE(std::abs(diff), 1);
            offByOne += diff != 0;
        }
        EXPECT_EQ(g_alphaExpandTable[a], a * 0x11000000u);
    }
    EXPECT_GT(offByOne, 0u);
    EXPECT_EQ(g_alphaBlendTable[15][200], 200u);
    EXPECT_EQ(g_alphaBlendTable[0][200], 0u);
    EXPECT_EQ(g_alphaExpandTable[15], 0xFF000000u);
    ImgAlphaCheck();
}

TEST(ImgAdjDeathTest, Assertions) {
    // EXPECT_DEATH runs each call in a child process and matches the text against its error
    // output, so the expected words are tied to the assertion messages.
    ImgAdjMatrix m = Identity();
    uint8_t      pixel[4] = {};
    uint8_t*     table[2] = {pixel, nullptr};
    EXPECT_DEATH(ImgAdjApply(table, GR_FORMAT_ABGR_8888, {1, 1}, 1, &m), "adj");
    EXPECT_DEATH(ImgAdjApply(table, GR_FORMAT_P_8, {1, 1}, 1, &m), "IMG_FMT_PALETTED");
    EXPECT_DEATH(ImgAdjApply(table, GR_FORMAT_A_8, {1, 1}, 1, &m), "IMG_FMT_COLOR");
    EXPECT_DEATH(ImgAdjApply(table, GR_FORMAT_L_8, {1, 1}, 0, &m), "levels");
}
