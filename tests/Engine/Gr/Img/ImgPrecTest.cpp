/*
 * Checks the table that converts colour channels between 4, 5, 6 and 8 bits. The whole table is
 * recomputed from its two rules, bit replication for widening and rounding for narrowing; then
 * chosen edge values, the round trip and a comparison with pixman confirm that the rules
 * themselves are the right ones. The pixman test goes through the packed pixel conversion, so it
 * also covers how channels are placed in a pixel.
 */
#include <gtest/gtest.h>

#include <pixman.h>

#include <vector>

#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgPrec.h"

namespace {

// Each sub-table written out from its definition, independently of the rule helpers.
uint32_t Replicate(uint32_t a, uint32_t s, uint32_t d) {
    // Puts the value at the top and fills the bits below with further copies of it, the last one
    // cut off on the right. From 5 to 8 bits, 16 gives 16 << 3 = 128, then the shift is -2 and
    // adds 16 >> 2 = 4, making 132.
    uint32_t v = a << (d - s);
    for (int shift = int(d) - 2 * int(s); shift > -int(s); shift -= int(s))
        v |= shift >= 0 ? a << shift : a >> -shift;
    return v;
}

}  // namespace

TEST(ImgPrec, TableEqualsItsRules) {
    const struct {
        uint32_t offset, s, d;
    } tables[] = {
        {IMG_PREC_4_TO_5, 4, 5}, {IMG_PREC_4_TO_6, 4, 6}, {IMG_PREC_4_TO_8, 4, 8},
        {IMG_PREC_5_TO_4, 5, 4}, {IMG_PREC_5_TO_6, 5, 6}, {IMG_PREC_5_TO_8, 5, 8},
        {IMG_PREC_6_TO_4, 6, 4}, {IMG_PREC_6_TO_5, 6, 5}, {IMG_PREC_6_TO_8, 6, 8},
        {IMG_PREC_8_TO_4, 8, 4}, {IMG_PREC_8_TO_5, 8, 5}, {IMG_PREC_8_TO_6, 8, 6},
    };
    // Follows the layout: each sub-table must begin where the one before it ends, so the rows
    // above have to stay in table order.
    uint32_t next = 0;
    for (const auto& t : tables) {
        EXPECT_EQ(t.offset, next);
        for (uint32_t a = 0; a < (1u << t.s); ++a) {
            // Subtracting a >> d before rounding keeps the top value in range. From 8 to 5 bits,
            // 255 gives (255 - 7 + 4) >> 3 = 31; without the subtraction it would be 32, which
            // needs a sixth bit.
            uint32_t want = t.d > t.s ? Replicate(a, t.s, t.d)
                                      : (a - (a >> t.d) + (1u << (t.s - t.d - 1))) >> (t.s - t.d);
            EXPECT_EQ(g_imgPrecTable[t.offset + a], want) << t.s << "->" << t.d << " a=" << a;
        }
        next = t.offset + (1u << t.s);
    }
    // The twelve sub-tables together hold 1104 entries, with no gap and nothing after the last.
    EXPECT_EQ(next, IMG_PREC_ENTRIES);
    ImgPrecValidate();
}

TEST(ImgPrec, EdgeValues) {
    // The narrowing rows sit on both sides of a rounding step: from 8 to 5 bits, 3 gives 7 >> 3 =
    // 0 and 4 gives 8 >> 3 = 1.
    const struct {
        uint32_t offset, a, want;
    } rows[] = {
        {IMG_PREC_4_TO_8, 0, 0},    {IMG_PREC_4_TO_8, 15, 255}, {IMG_PREC_4_TO_8, 8, 136},
        {IMG_PREC_5_TO_8, 31, 255}, {IMG_PREC_5_TO_8, 16, 132}, {IMG_PREC_6_TO_8, 63, 255},
        {IMG_PREC_6_TO_8, 32, 130}, {IMG_PREC_8_TO_5, 255, 31}, {IMG_PREC_8_TO_5, 128, 16},
        {IMG_PREC_8_TO_5, 3, 0},    {IMG_PREC_8_TO_5, 4, 1},    {IMG_PREC_8_TO_6, 255, 63},
        {IMG_PREC_8_TO_6, 1, 0},    {IMG_PREC_8_TO_6, 2, 1},    {IMG_PREC_8_TO_4, 255, 15},
        {IMG_PREC_8_TO_4, 7, 0},    {IMG_PREC_8_TO_4, 8, 1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(g_imgPrecTable[r.offset + r.a], r.want) << r.offset << " " << r.a;
}

// Narrowing a widened value gives the value back, for every width.
TEST(ImgPrec, NarrowingUndoesWidening) {
    // Widening from 4 to 8 bits multiplies by 17, and narrowing takes that back: 5 becomes 85,
    // then (85 - 5 + 8) >> 4 = 5.
    for (uint32_t a = 0; a < 16; ++a)
        EXPECT_EQ(ImgPrec8To4(ImgPrec4To8(a)), a);
    for (uint32_t a = 0; a < 32; ++a)
        EXPECT_EQ(ImgPrec8To5(ImgPrec5To8(a)), a);
    for (uint32_t a = 0; a < 64; ++a)
        EXPECT_EQ(ImgPrec8To6(ImgPrec6To8(a)), a);
}

// Every 16-bit pixel of three packed formats widened to ARGB 8888 by pixman's
// own fetchers and by the packed conversion.
TEST(ImgPrec, WideningMatchesPixman) {
    const struct {
        pixman_format_code_t pixman;
        EGrFormat            format;
    } formats[] = {
        {PIXMAN_r5g6b5, GR_FORMAT_RGB_565},
        {PIXMAN_a4r4g4b4, GR_FORMAT_ARGB_4444},
        {PIXMAN_a1r5g5b5, GR_FORMAT_ARGB_1555},
        {PIXMAN_x1r5g5b5, GR_FORMAT_RGB_555},
    };
    // One pixel for each 16-bit value, seen by pixman as a 256x256 image. The strides are in
    // bytes: 512 for the 16-bit source and 1024 for the 32-bit result.
    std::vector<uint16_t> source(65536);
    for (uint32_t v = 0; v < 65536; ++v)
        source[v] = uint16_t(v);
    std::vector<uint32_t> wide(65536);
    for (const auto& f : formats) {
        pixman_image_t* src = pixman_image_create_bits(f.pixman, 256, 256,
                                                       reinterpret_cast<uint32_t*>(source.data()), 512);
        pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, 256, 256, wide.data(), 1024);
        // The SRC operator replaces the destination without blending, so translucent pixels arrive
        // as plain conversions.
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, 256, 256);
        pixman_image_unref(src);
        pixman_image_unref(dst);
        uint32_t mismatches = 0;
        for (uint32_t v = 0; v < 65536; ++v) {
            // pixman leaves the unused top bit of x1r5g5b5 out of the value.
            uint32_t in = f.format == GR_FORMAT_RGB_555 ? (v & 0x7fff) : v;
            // The counter goes up on each mismatch, but only the first four are printed, so a
            // broken format does not flood the log.
            if (ImgFmtConvertPacked(GR_FORMAT_ARGB_8888, f.format, in) != wide[v] && ++mismatches < 5)
                ADD_FAILURE() << "format " << f.format << " value " << v << " pixman " << std::hex
                              << wide[v];
        }
        EXPECT_EQ(mismatches, 0u) << f.format;
    }
}
