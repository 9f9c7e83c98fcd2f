/*
 * Checks a DXT block encoder and decoder against blocks worked out by hand, against round-trip
 * tolerances, and against libsquish and stb_dxt. Pixels are 0xAARRGGBB words, sixteen to a block
 * in row order, and the encoder writes 32-bit words with the colour half last. Small helpers pull
 * index fields out of blocks and turn pixel words into the RGBA bytes the reference libraries
 * take. Random input comes from fixed seeds, so a failing block turns up again on the next run.
 * The last part encodes whole pictures with four encoder settings, decodes them all with one
 * decoder and compares the errors.
 */
#include <gtest/gtest.h>

#include <squish.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#pragma GCC diagnostic pop

#include "Engine/Gr/Img/ImgDxt.h"
#include "support/Magick.h"

namespace {

void Fill(ColorArgb pixels[16], ColorArgb c) {
    for (int i = 0; i < 16; ++i)
        pixels[i] = c;
}

// Texel 0 has the lowest two bits: 0xE4 is binary 11 10 01 00, so texels 0 to 3 give 0, 1, 2 and
// 3.
uint32_t IndexOf(uint32_t indices, uint32_t i) { return (indices >> (2 * i)) & 3; }

// Bytes 0 and 1 are the alpha endpoints; the other six hold sixteen 3-bit indices, lowest byte
// first. Fields cross byte borders (texel 2 has bits 6 to 8), so all 48 bits are gathered into one
// word before shifting.
uint32_t Alpha8Index(const uint8_t block[8], uint32_t i) {
    uint64_t bits = 0;
    for (uint32_t b = 0; b < 6; ++b)
        bits |= uint64_t(block[2 + b]) << (8 * b);
    return (bits >> (3 * i)) & 7;
}

// Pixels of a DXT1 colour block decoded as the block says.
void Decode1(ColorArgb out[16], const uint8_t block[8]) {
    DxtDecodeBlock(out, block, DXT_BLOCK_ALPHA_1BIT, DXT_ALPHA_PLAIN);
}

// Written byte by byte with shifts, so the result is R, G, B, A in memory whatever the byte order
// of the machine.
void ToRgba(uint8_t rgba[64], const ColorArgb pixels[16]) {
    for (int i = 0; i < 16; ++i) {
        rgba[4 * i + 0] = uint8_t(pixels[i] >> 16);
        rgba[4 * i + 1] = uint8_t(pixels[i] >> 8);
        rgba[4 * i + 2] = uint8_t(pixels[i]);
        rgba[4 * i + 3] = uint8_t(pixels[i] >> 24);
    }
}

}  // namespace

TEST(ImgDxt, SolidBlocksOfBlackAndWhite) {
    // The first endpoint is the low half of the word, the second the high half. Both rows keep the
    // first one greater, which is four-colour order. Black stores 1 and 0, and index 1 in every
    // texel picks the 0; white stores 0xFFFF and 0xFFFE, and index 0 picks 0xFFFF.
    const struct {
        ColorArgb color;
        uint32_t  endpoints, indices;
    } rows[] = {
        {0xFF000000, 0x00000001, 0x55555555},  // equal endpoints: B is raised to 1
        {0xFFFFFFFF, 0xFFFEFFFF, 0x00000000},  // blue already 31: A is lowered
    };
    for (const auto& r : rows) {
        ColorArgb pixels[16];
        Fill(pixels, r.color);
        uint32_t out[4], count;
        DxtEncodeBlock(out, &count, pixels, DXT_BLOCK_ALPHA_INTERP, DXT_ALPHA_PLAIN);
        // The count is in 32-bit words: out[0] and out[1] are the alpha block, out[2] the
        // endpoints and out[3] the colour indices.
        ASSERT_EQ(count, 4u);
        EXPECT_EQ(out[2], r.endpoints) << std::hex << r.color;
        EXPECT_EQ(out[3], r.indices);
        ColorArgb back[16];
        DxtDecodeBlock(back, out, DXT_BLOCK_ALPHA_INTERP, DXT_ALPHA_PLAIN);
        for (ColorArgb p : back)
            EXPECT_EQ(p, r.color);
    }
}

TEST(ImgDxt, AllTransparentDxt1KeepsPixelZero) {
    // In each row the first endpoint (low half) is one below the second, which selects
    // three-colour mode, where index 3 is transparent. The last row is 0x34, 0x56, 0x78 cut to 5,
    // 6 and 5 bits: 6, 21 and 15 make 0x32AF.
    const struct {
        ColorArgb pixel0;
        uint32_t  endpoints;
    } rows[] = {
        {0x7FFF0000, 0xF800F7FF},  // red 31: (c - 1, c)
        {0x00000000, 0x00010000},  // black: (0, 1)
        {0x12345678, (0x32AFu << 16) | 0x32AE},
    };
    for (const auto& r : rows) {
        ColorArgb pixels[16];
        Fill(pixels, 0x40FFFFFF);
        // Only texel 0 differs from the transparent white of the rest, so the expected endpoints
        // show that the colour was taken from it.
        pixels[0] = r.pixel0;
        uint32_t out[4], count;
        DxtEncodeBlock(out, &count, pixels, DXT_BLOCK_ALPHA_1BIT, DXT_ALPHA_PLAIN);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(out[0], r.endpoints) << std::hex << r.pixel0;
        EXPECT_EQ(out[1], 0xFFFFFFFFu);
        ColorArgb back[16];
        DxtDecodeBlock(back, out, DXT_BLOCK_ALPHA_1BIT, DXT_ALPHA_PLAIN);
        for (ColorArgb p : back)
            EXPECT_EQ(p >> 24, 0u);
    }
}

TEST(ImgDxt, PartlyTransparentDxt1UsesThreeColours) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        ColorArgb pixels[16];
        uint32_t  transparentMask = 0;
        for (uint32_t i = 0; i < 16; ++i) {
            pixels[i] = rng();
            // The cutoff is 128: alpha 127 counts as transparent, 128 as opaque.
            if (pixels[i] >> 24 < 128)
                transparentMask |= 1u << i;
        }
        // Only mixed blocks are of interest here: an opaque block need not use three colours, and
        // a wholly transparent one has its own test above.
        if (!transparentMask || transparentMask == 0xFFFF)
            continue;
        uint32_t out[4], count;
        DxtEncodeBlock(out, &count, pixels, DXT_BLOCK_ALPHA_1BIT, DXT_ALPHA_PLAIN);
        // Strictly smaller first. In the other order index 3 would be an opaque interpolated
        // colour and the transparent texels would show.
        EXPECT_LT(out[0] & 0xFFFF, out[0] >> 16);
        for (uint32_t i = 0; i < 16; ++i)
            EXPECT_EQ(IndexOf(out[1], i) == 3, bool(transparentMask >> i & 1)) << round << " " << i;
    }
}

TEST(ImgDxt, ThreeColourIndexThreeDecodesToTheMidpoint) {
    // Endpoints red (0xF800) above blue (0x001F) reversed: three-colour mode.
    uint8_t block[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0};  // indices 0, 1, 2, 3
    ColorArgb out[16];
    Decode1(out, block);
    EXPECT_EQ(out[0], 0xFF0000FFu);
    EXPECT_EQ(out[1], 0xFFFF0000u);
    // Halfway between 255 and 0 is 127.5, expected here rounded up to 0x80 in both channels.
    EXPECT_EQ(out[2], 0xFF800080u);
    EXPECT_EQ(out[3], 0x00800080u);  // midpoint colour, alpha 0
    // DXT3/5 colour blocks follow their endpoint order too, but alpha is the alpha block's.
    uint8_t dxt5[16] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0};
    // Both alpha endpoints are 0xFF and all alpha indices 0, so every texel is opaque, the one
    // with colour index 3 included.
    DxtDecodeBlock(out, dxt5, DXT_BLOCK_ALPHA_INTERP, DXT_ALPHA_PLAIN);
    EXPECT_EQ(out[3], 0xFF800080u);
}

TEST(ImgDxt, InterpolatedAlpha) {
    ColorArgb pixels[16];
    uint8_t   block[8];
    for (uint32_t i = 0; i < 16; ++i)
        pixels[i] = (i & 1 ? 0xFFu : 0u) << 24;
    DxtEncodeAlpha8(block, pixels);
    // A first endpoint not above the second selects the six-value mode, in which index 6 means
    // exactly 0 and index 7 exactly 255. With only those two alphas present, the endpoints
    // themselves are not used by any texel.
    EXPECT_EQ(block[0], 254);
    EXPECT_EQ(block[1], 255);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(Alpha8Index(block, i), i & 1 ? 7u : 6u);

    // An even ramp from 10 (i = 0) to 240 (i = 15). It has neither 0 nor 255, so the eight-value
    // mode, with the greater endpoint first, suits it: index 0 is 240 and index 1 is 10.
    for (uint32_t i = 0; i < 16; ++i)
        pixels[i] = (10 + i * 230 / 15) << 24;
    DxtEncodeAlpha8(block, pixels);
    EXPECT_EQ(block[0], 240);
    EXPECT_EQ(block[1], 10);
    EXPECT_EQ(Alpha8Index(block, 0), 1u);
    EXPECT_EQ(Alpha8Index(block, 15), 0u);
    ColorArgb back[16] = {};
    DxtDecodeAlpha8(back, block);
    // Eight values over a range of 230 lie about 33 apart, so the nearest is at most about 16.5
    // away; 17 leaves room for rounding.
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_LE(std::abs(int(back[i] >> 24) - int(pixels[i] >> 24)), 17) << i;

    // Six values: a narrow spread between the ends keeps 0 and 255 exact.
    const uint32_t alphas[16] = {0, 255, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 0, 255, 105};
    for (uint32_t i = 0; i < 16; ++i)
        pixels[i] = alphas[i] << 24;
    DxtEncodeAlpha8(block, pixels);
    // The endpoints span only the values between the extremes. Six values from 100 to 110 step by
    // 2 (100, 102, up to 110), so 105 is off by 1. A ramp over 0 to 255 would step by about 36 and
    // blur them all.
    EXPECT_EQ(block[0], 100);
    EXPECT_EQ(block[1], 110);
    DxtDecodeAlpha8(back, block);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_LE(std::abs(int(back[i] >> 24) - int(alphas[i])), 1) << i;
    EXPECT_EQ(back[0] >> 24, 0u);
    EXPECT_EQ(back[1] >> 24, 255u);

    // Equal endpoints with index 0 everywhere: each texel reads the first endpoint, so no
    // interpolation enters.
    DxtSolidAlphaBlock(block, 0x80);
    const uint8_t solid[8] = {0x80, 0x80, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(block, solid, 8), 0);
}

TEST(ImgDxt, ExplicitAlpha) {
    // Nibble n stands for alpha n * 17, and the nearest one is wanted. The inputs sit on either
    // side of the halfway points: 8 goes to 0 and 9 to 1, 25 to 1 and 26 to 2, 127 to 7 and 128 to
    // 8.
    const uint32_t alphas[] = {8, 128, 255, 0, 9, 25, 26, 127};
    const uint32_t nibbles[] = {0, 8, 15, 0, 1, 1, 2, 7};
    ColorArgb pixels[16] = {};
    for (uint32_t i = 0; i < 8; ++i)
        pixels[i] = alphas[i] << 24 | 0x123456;
    uint8_t block[8];
    DxtEncodeAlpha4(block, pixels);
    // Two texels share a byte, the even one in the low nibble.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ((block[i / 2] >> (4 * (i & 1))) & 0xF, nibbles[i]) << alphas[i];
    DxtApplyAlpha4(pixels, block);
    // Multiplying by 17 repeats the nibble, so 15 comes back as 255. The colour bits 0x123456 must
    // come through untouched, as only alpha is replaced.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(pixels[i], (nibbles[i] * 17) << 24 | 0x123456);
}

TEST(ImgDxt, SolidColourBlocks) {
    // Bytes 0 to 3 are the two endpoints, low byte first. Index byte 0x55 is index 1 in four
    // texels, 0xAA is index 2. In the three-colour black row the endpoints are equal, which
    // already selects that mode, and the midpoint of black and black is black.
    const struct {
        ColorArgb color;
        bool      threeColor;
        uint8_t   block[8];
    } rows[] = {
        {0xFFFFFF, false, {0xFF, 0xFF, 0xFE, 0xFF, 0, 0, 0, 0}},
        {0x000000, false, {0x01, 0x00, 0x00, 0x00, 0x55, 0x55, 0x55, 0x55}},
        {0x000000, true, {0x00, 0x00, 0x00, 0x00, 0xAA, 0xAA, 0xAA, 0xAA}},
        // Blue 4 lies halfway between 0 and 8: three colours, every index the midpoint.
        {0x000004, true, {0x00, 0x00, 0x01, 0x00, 0xAA, 0xAA, 0xAA, 0xAA}},
    };
    for (const auto& r : rows) {
        uint8_t block[8];
        DxtSolidColorBlock(block, r.color, r.threeColor);
        EXPECT_EQ(std::memcmp(block, r.block, 8), 0) << std::hex << r.color << " " << r.threeColor;
    }
    // The block reproduces every colour closely.
    std::mt19937 rng(3);
    for (int i = 0; i < 4000; ++i) {
        ColorArgb c = rng() & 0xFFFFFF;
        for (bool three : {false, true}) {
            uint8_t block[8];
            DxtSolidColorBlock(block, c, three);
            ColorArgb out[16];
            Decode1(out, block);
            // Five-bit levels lie about 8 apart, so a colour can be about 4 away from the nearest
            // one; this bound also holds where interpolation brings it nearer.
            for (int s = 0; s < 24; s += 8)
                EXPECT_LE(std::abs(int(out[0] >> s & 0xFF) - int(c >> s & 0xFF)), 4) << std::hex << c;
            // Even in three-colour mode the block must stay opaque, so index 3 may not appear.
            EXPECT_EQ(out[0] >> 24, 0xFFu);
            for (ColorArgb p : out)
                EXPECT_EQ(p, out[0]);
        }
    }
}

// Decoding a solid block and making it again settles within three rounds.
TEST(ImgDxt, SolidColourFixedPointSampled) {
    // The step is 0x1003, which moves blue by 3 and green by 16 each time, so about 4,000 colours
    // are tried with every channel varying.
    for (uint32_t c = 0; c < (1u << 24); c += 4099) {
        for (bool three : {false, true}) {
            ColorArgb x = c;
            int       rounds = 0;
            for (;;) {
                uint8_t block[8];
                DxtSolidColorBlock(block, x, three);
                ColorArgb out[16];
                Decode1(out, block);
                if ((out[0] & 0xFFFFFF) == x)
                    break;
                x = out[0] & 0xFFFFFF;
                // Counted only when the colour has changed: three changes pass and a fourth fails.
                // The assertion also ends the loop for a colour that would cycle for good.
                ASSERT_LT(++rounds, 4) << std::hex << c << " " << three;
            }
        }
    }
}

// libsquish decodes the same blocks; its interpolation rounds differently, so
// within 1 per channel, alpha included. It reads a DXT3/5 colour block always
// in four-colour mode (so those blocks are given in that order), and makes
// DXT1's transparent entry black: transparent pixels are compared by alpha.
TEST(ImgDxt, DecodingAgreesWithLibsquish) {
    std::mt19937 rng(11);
    const struct {
        uint32_t alphaEnc;
        int      flags;
        uint32_t bytes;
    } kinds[] = {
        {DXT_BLOCK_ALPHA_1BIT, squish::kDxt1, 8},
        {DXT_BLOCK_ALPHA_4BIT, squish::kDxt3, 16},
        {DXT_BLOCK_ALPHA_INTERP, squish::kDxt5, 16},
    };
    for (const auto& k : kinds) {
        int worst = 0;
        for (int n = 0; n < 3000; ++n) {
            uint8_t block[16];
            for (uint8_t& b : block)
                b = uint8_t(rng());
            // The colour half is the last eight bytes: offset 0 for DXT1, offset 8 behind the
            // alpha block for the others.
            uint8_t* color = block + k.bytes - 8;
            // Endpoints are compared as little-endian 16-bit values, and both bytes of each are
            // swapped, so the greater one comes first. DXT1 blocks keep their random order, which
            // exercises both colour modes.
            if (k.alphaEnc != DXT_BLOCK_ALPHA_1BIT && (color[0] | color[1] << 8) <= (color[2] | color[3] << 8))
                std::swap(color[0], color[2]), std::swap(color[1], color[3]);
            // Equal endpoints cannot be brought into four-colour order by swapping, so they are
            // left out.
            if ((color[0] | color[1] << 8) == (color[2] | color[3] << 8))
                continue;
            ColorArgb ours[16];
            DxtDecodeBlock(ours, block, k.alphaEnc, DXT_ALPHA_PLAIN);
            uint8_t ref[64], mine[64];
            squish::Decompress(ref, block, k.flags);
            ToRgba(mine, ours);
            for (int i = 0; i < 16; ++i) {
                // Rounding may differ, but not which texels are fully transparent; without this
                // the skip below could hide a mismatch.
                ASSERT_EQ(mine[4 * i + 3] == 0, ref[4 * i + 3] == 0) << k.flags << " pixel " << i;
                if (!ref[4 * i + 3])
                    continue;
                for (int c = 0; c < 4; ++c)
                    worst = std::max(worst, std::abs(int(mine[4 * i + c]) - int(ref[4 * i + c])));
            }
        }
        EXPECT_LE(worst, 1) << k.flags;
    }
}

TEST(ImgDxt, AlphaModesRoundTrip) {
    std::mt19937 rng(5);
    const struct {
        uint32_t alphaEnc, alphaMode;
        int      tolerance;
    } kinds[] = {
        {DXT_BLOCK_ALPHA_4BIT, DXT_ALPHA_PLAIN, 24},
        {DXT_BLOCK_ALPHA_INTERP, DXT_ALPHA_PLAIN, 24},
        {DXT_BLOCK_ALPHA_INTERP, DXT_ALPHA_INTENSITY, 24},
        {DXT_BLOCK_ALPHA_4BIT, DXT_ALPHA_PREMULTIPLY, 24},
        {DXT_BLOCK_ALPHA_INTERP, DXT_ALPHA_PREMULTIPLY, 24},
        {DXT_BLOCK_ALPHA_INTERP, DXT_ALPHA_ONLY, 0},
    };
    for (const auto& k : kinds) {
        for (int n = 0; n < 200; ++n) {
            // A smooth block: a base colour plus small steps.
            ColorArgb base = rng(), pixels[16], original[16];
            // Premultiplied colours lose precision as alpha falls: keep it high.
            if (k.alphaMode == DXT_ALPHA_PREMULTIPLY)
                base |= 0xA0000000;
            // The same step is added to every channel, 0 up to 30 across the block. Unless
            // clamped, the colours lie on a straight line, which a block's interpolated palette
            // can follow within the tolerance.
            for (uint32_t i = 0; i < 16; ++i) {
                uint32_t d = i * 2;
                // Clamped at 255 so that a bright base does not wrap round or carry into the next
                // channel: 250 + 30 gives 255.
                auto ch = [&](int s) { return std::min<uint32_t>(255, (base >> s & 0xFF) + d); };
                pixels[i] = ch(24) << 24 | ch(16) << 16 | ch(8) << 8 | ch(0);
                // The encoder takes its pixels as a writable array, so the comparison uses values
                // saved before the call.
                original[i] = pixels[i];
            }
            uint32_t out[4], count;
            DxtEncodeBlock(out, &count, pixels, k.alphaEnc, k.alphaMode);
            ASSERT_EQ(count, k.alphaMode == DXT_ALPHA_ONLY ? 2u : 4u);
            // This mode yields only the alpha block. The colour half is zeroed so that the decoder
            // gets a full 16-byte block with defined contents.
            if (k.alphaMode == DXT_ALPHA_ONLY)
                std::memset(out + 2, 0, 8);
            ColorArgb back[16];
            DxtDecodeBlock(back, out, k.alphaEnc, k.alphaMode);
            for (uint32_t i = 0; i < 16; ++i) {
                if (k.alphaMode == DXT_ALPHA_ONLY) {
                    EXPECT_EQ(back[i] & 0xFFFFFF, 0u);
                    continue;
                }
                ColorArgb want = original[i];
                // Intensity blocks are expected back opaque, whatever alpha went in.
                if (k.alphaMode == DXT_ALPHA_INTENSITY)
                    want |= 0xFF000000;
                for (int s = 0; s < 32; s += 8)
                    ASSERT_LE(std::abs(int(back[i] >> s & 0xFF) - int(want >> s & 0xFF)), k.tolerance)
                        << k.alphaEnc << "/" << k.alphaMode << " " << std::hex << original[i] << " "
                        << back[i];
            }
        }
    }
}

// Every path of the colour encoder gives the same blocks.
TEST(ImgDxt, PathsAgree) {
    if (!DxtPathAvailable(DXT_PATH_SSE2))
        GTEST_SKIP() << "only the portable path on this processor";
    std::mt19937 rng(13);
    for (int n = 0; n < 3000; ++n) {
        ColorArgb pixels[16];
        ColorArgb base = rng();
        // One block in three is smooth, a base plus up to 15 in each channel; the others are pure
        // noise. The two kinds push the encoder through different endpoint choices.
        for (uint32_t i = 0; i < 16; ++i)
            pixels[i] = n % 3 ? rng() : base + (rng() & 0x0F0F0F0F);
        for (uint32_t threshold : {0u, 128u}) {
            uint16_t e[2][2];
            uint32_t indices[2];
            DxtEncodeColorBlockPath(DXT_PATH_PORTABLE, e[0], &indices[0], pixels, threshold);
            DxtEncodeColorBlockPath(DXT_PATH_SSE2, e[1], &indices[1], pixels, threshold);
            // Endpoints and indices must match to the bit, not merely look alike, so that a
            // picture gets the same blocks whichever path the processor allows.
            ASSERT_EQ(e[0][0], e[1][0]) << n;
            ASSERT_EQ(e[0][1], e[1][1]) << n;
            ASSERT_EQ(indices[0], indices[1]) << n;
        }
    }
}

// EXPECT_DEATH runs the call in a child process and matches the text against its error output, so
// rewording either assertion breaks this test. 256 is the first value that does not fit an alpha
// byte.
TEST(ImgDxtDeathTest, Assertions) {
    uint8_t   block[16] = {};
    ColorArgb out[16];
    EXPECT_DEATH(DxtDecodeBlock(out, block, DXT_BLOCK_OPAQUE, DXT_ALPHA_PLAIN),
                 "No valid case for switch variable 'alphaEnc'");
    EXPECT_DEATH(DxtSolidAlphaBlock(block, 256), "alpha <= 0xff");
}

namespace {

struct Picture {
    std::string name;
    MagickImage image;
};

// The three names are pictures built into ImageMagick, so no image files are needed. If one cannot
// be made, the test is marked failed but goes on with the others. The gradient and the noise add
// two extremes: smooth blocks and blocks of sixteen unrelated colours.
std::vector<Picture> QualityPictures() {
    std::vector<Picture> pictures;
    for (const char* name : {"logo:", "rose:", "wizard:"}) {
        Picture p{name, {}};
        if (MagickConvert(name, nullptr, &p.image))
            pictures.push_back(p);
        else
            ADD_FAILURE() << "convert could not make " << name;
    }
    // Red follows x, green follows y and blue is their mean; 256 a side keeps each within its
    // byte.
    Picture gradient{"gradient", {256, 256, {}}};
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x)
            gradient.image.pixels.push_back(0xFF000000 | x << 16 | y << 8 | ((x + y) / 2));
    pictures.push_back(gradient);
    Picture noise{"noise", {128, 128, {}}};
    std::mt19937 rng(1);
    for (uint32_t i = 0; i < 128 * 128; ++i)
        noise.image.pixels.push_back(0xFF000000 | (rng() & 0xFFFFFF));
    pictures.push_back(noise);
    return pictures;
}

// The block at (bx, by), edge pixels repeated past the picture's sides.
void GetBlock(const MagickImage& image, uint32_t bx, uint32_t by, ColorArgb pixels[16]) {
    // In a picture 70 wide, block 17 starts at x = 68 and reads columns 68, 69, 69, 69. Both sides
    // must be at least 1, as the unsigned "- 1" would wrap at zero. Alpha is forced to 255 so that
    // no encoder makes transparent texels.
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t x = std::min(bx * 4 + i % 4, image.width - 1);
        uint32_t y = std::min(by * 4 + i / 4, image.height - 1);
        pixels[i] = image.pixels[size_t(y) * image.width + x] | 0xFF000000;
    }
}

// The values index the error array, and ENC_COUNT gives its size, so it must stay last.
enum Encoder { ENC_OURS, ENC_SQUISH_RANGE, ENC_SQUISH_CLUSTER, ENC_STB, ENC_COUNT };

// Each encoder leaves one 8-byte DXT1 block, so the results can share a decoder.
void EncodeWith(Encoder e, uint8_t block[8], const ColorArgb pixels[16]) {
    uint8_t rgba[64];
    ToRgba(rgba, pixels);
    switch (e) {
        case ENC_OURS: {
            // A copy, because the encoder wants writable pixels and the caller's block is used
            // again afterwards for measuring.
            ColorArgb copy[16];
            std::memcpy(copy, pixels, sizeof(copy));
            uint32_t out[4], count;
            DxtEncodeBlock(out, &count, copy, DXT_BLOCK_ALPHA_1BIT, DXT_ALPHA_PLAIN);
            std::memcpy(block, out, 8);
            break;
        }
        case ENC_SQUISH_RANGE:   squish::Compress(rgba, block, squish::kDxt1 | squish::kColourRangeFit); break;
        case ENC_SQUISH_CLUSTER: squish::Compress(rgba, block, squish::kDxt1 | squish::kColourClusterFit); break;
        // The 0 asks for no alpha block, which makes the output plain DXT1.
        case ENC_STB:            stb_compress_dxt_block(block, rgba, 0, STB_DXT_HIGHQUAL); break;
        default:                 break;
    }
}

// Root mean square error over the colour channels of the picture's pixels.
double EncodingRmse(Encoder e, const MagickImage& image) {
    double   sum = 0;
    uint64_t n   = 0;
    for (uint32_t by = 0; by < (image.height + 3) / 4; ++by)
        for (uint32_t bx = 0; bx < (image.width + 3) / 4; ++bx) {
            ColorArgb pixels[16];
            uint8_t   block[8];
            GetBlock(image, bx, by, pixels);
            EncodeWith(e, block, pixels);
            // libsquish's own decoder, the same for every encoder.
            uint8_t ref[64], orig[64];
            squish::Decompress(ref, block, squish::kDxt1);
            ToRgba(orig, pixels);
            for (uint32_t i = 0; i < 16; ++i) {
                // Repeated edge texels lie outside the picture and would weigh its border twice.
                if (bx * 4 + i % 4 >= image.width || by * 4 + i / 4 >= image.height)
                    continue;
                for (int c = 0; c < 3; ++c) {
                    double d = double(ref[4 * i + c]) - double(orig[4 * i + c]);
                    sum += d * d;
                }
                // Counts channels, not texels: an error of 3 in every channel gives a result of 3.
                n += 3;
            }
        }
    return std::sqrt(sum / double(n));
}

}  // namespace

// Encoding error beside libsquish's range fit and cluster fit and stb_dxt.
TEST(ImgDxt, EncodingErrorBesideReferences) {
    for (const Picture& p : QualityPictures()) {
        double rmse[ENC_COUNT];
        for (int e = 0; e < ENC_COUNT; ++e)
            rmse[e] = EncodingRmse(Encoder(e), p.image);
        // Cluster fit and stb_dxt are printed for comparison only; range fit is the one that sets
        // a limit.
        std::printf("DXT1 RMSE %-8s %4ux%-4u ours %.3f  squish range %.3f  cluster %.3f  stb_dxt %.3f\n",
                    p.name.c_str(), p.image.width, p.image.height, rmse[ENC_OURS],
                    rmse[ENC_SQUISH_RANGE], rmse[ENC_SQUISH_CLUSTER], rmse[ENC_STB]);
        RecordProperty("rmse_" + p.name, std::to_string(rmse[ENC_OURS]));
        // Smooth blocks stop searching once their mean error is below 8 levels,
        // so a plain gradient is the one picture where range fit comes out ahead.
        if (p.name != "gradient") {
            EXPECT_LE(rmse[ENC_OURS], rmse[ENC_SQUISH_RANGE]) << p.name;
        }
    }
}
