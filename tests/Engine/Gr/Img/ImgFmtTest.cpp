/*
 * Checks the pixel format functions and the mip level arithmetic against values written out by
 * hand. FormatTable walks the formats by enum value and compares their properties with the row of
 * the same index, and ClassGroups checks which formats the class flags select. The remaining tests
 * feed small tables of cases to the mask lookup, the packed pixel conversion, the level counts and
 * the level sizes. The tests share no changing state, and the death tests pin down preconditions
 * that assert.
 */
#include <gtest/gtest.h>

#include <string>

#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// What the format functions should report for one format. alpha and a are separate because they
// come from different functions and can differ: XRGB 8888 has 8 alpha bits but an alpha channel
// width of 0.
struct FormatRow {
    EGrFormat      format;
    uint32_t       flags, bits, alpha, lum;
    uint8_t        b, g, r, a;
    // One side of a square block, compared with both x and y. bits stays per pixel, so a DXT1
    // block takes 4 x 4 x 4 = 64 bits, the 8 bytes that LevelSizes expects.
    uint32_t       block;
    const char16_t* name;
    ImgFmtMasks    masks;
};

// Rows stand in enum order, because FormatTable casts the row index to EGrFormat and compares it.
// Masks run blue, green, red, alpha: RGB 565 has 5 blue bits at 0x1f, 6 green at 0x7e0 and 5 red
// at 0xf800.
const FormatRow s_rows[] = {
    {GR_FORMAT_ARGB_8888, 0xb2, 32, 8, 0, 8, 8, 8, 8, 1, u"ARGB 8888", {0xff, 0xff00, 0xff0000, 0xff000000}},
    {GR_FORMAT_XRGB_8888, 0x12, 32, 8, 0, 8, 8, 8, 0, 1, u"XRGB 8888", {0xff, 0xff00, 0xff0000, 0}},
    {GR_FORMAT_ARGB_4444, 0xb2, 16, 4, 0, 4, 4, 4, 4, 1, u"ARGB 4444", {0xf, 0xf0, 0xf00, 0xf000}},
    {GR_FORMAT_ARGB_1555, 0x72, 16, 1, 0, 5, 5, 5, 1, 1, u"ARGB 1555", {0x1f, 0x3e0, 0x7c00, 0x8000}},
    {GR_FORMAT_RGB_888, 0x12, 24, 0, 0, 8, 8, 8, 0, 1, u"RGB 888", {0xff, 0xff00, 0xff0000, 0}},
    {GR_FORMAT_RGB_565, 0x12, 16, 0, 0, 5, 6, 5, 0, 1, u"RGB 565", {0x1f, 0x7e0, 0xf800, 0}},
    {GR_FORMAT_RGB_555, 0x12, 16, 0, 0, 5, 5, 5, 0, 1, u"RGB 555", {0x1f, 0x3e0, 0x7c00, 0}},
    {GR_FORMAT_R_32F, 0x100, 32, 0, 0, 0, 0, 32, 0, 1, u"R 32F", {0, 0, 0xffffffff, 0}},
    {GR_FORMAT_AL_88, 0x1a4, 16, 8, 8, 0, 0, 8, 8, 1, u"AL 88", {0, 0, 0xff, 0xff00}},
    {GR_FORMAT_AL_44, 0x1a4, 8, 4, 4, 0, 0, 4, 4, 1, u"AL 44", {0, 0, 0xf, 0xf0}},
    {GR_FORMAT_AL_8, 0x1a4, 8, 8, 8, 0, 0, 8, 0, 1, u"AL 8", {0, 0, 0xff, 0xff}},
    {GR_FORMAT_L_8, 0x104, 8, 0, 8, 0, 0, 8, 0, 1, u"L 8", {0, 0, 0xff, 0}},
    {GR_FORMAT_A_8, 0xa2, 8, 8, 0, 0, 0, 0, 8, 1, u"A 8", {0, 0, 0, 0xff}},
    {GR_FORMAT_P_8, 0x78, 8, 1, 0, 0, 0, 0, 0, 1, u"P 8", {0, 0, 0, 0}},
    {GR_FORMAT_VU_88, 0x400, 16, 0, 0, 0, 0, 0, 0, 1, u"VU 88", {0, 0xff00, 0xff, 0}},
    {GR_FORMAT_DXT1, 0x71, 4, 1, 0, 0, 0, 0, 0, 4, u"DXT1", {0, 0, 0, 0}},
    {GR_FORMAT_DXT2, 0xb1, 8, 4, 0, 0, 0, 0, 0, 4, u"DXT2", {0, 0, 0, 0}},
    {GR_FORMAT_DXT3, 0xb1, 8, 4, 0, 0, 0, 0, 0, 4, u"DXT3", {0, 0, 0, 0}},
    {GR_FORMAT_DXT4, 0xb1, 8, 4, 0, 0, 0, 0, 0, 4, u"DXT4", {0, 0, 0, 0}},
    {GR_FORMAT_DXT5, 0xb1, 8, 4, 0, 0, 0, 0, 0, 4, u"DXT5", {0, 0, 0, 0}},
    {GR_FORMAT_DXTA, 0xa1, 4, 4, 0, 0, 0, 0, 0, 4, u"DXTA", {0, 0, 0, 0}},
    {GR_FORMAT_DXTL, 0x11, 8, 0, 0, 0, 0, 0, 0, 4, u"DXTL", {0, 0, 0, 0}},
    {GR_FORMAT_DXTN, 0x201, 8, 0, 0, 0, 0, 0, 0, 4, u"DXTN", {0, 0, 0, 0}},
    {GR_FORMAT_INTZ, 0x100, 32, 0, 0, 24, 8, 0, 0, 1, u"INTZ", {0xffffff, 0xff000000, 0, 0}},
    {GR_FORMAT_ABGR_8888, 0x8b2, 32, 8, 0, 8, 8, 8, 8, 1, u"ABGR 8888", {0xff0000, 0xff00, 0xff, 0xff000000}},
    {GR_FORMAT_BGR_888, 0x812, 24, 0, 0, 8, 8, 8, 0, 1, u"BGR 888", {0xff0000, 0xff00, 0xff, 0}},
    {GR_FORMAT_UV_88, 0x400, 16, 0, 0, 8, 8, 0, 0, 1, u"UV 88", {0xff, 0xff00, 0, 0}},
};

// A std::u16string makes comparisons go by characters instead of addresses and lets ClassGroups
// append a comma.
std::u16string Name(EGrFormat f) { return ImgFmtGetName(f); }

}  // namespace

TEST(ImgFmt, FormatTable) {
    // A new format stops the build here until the table and this count are extended.
    static_assert(GR_FORMATS == 27);
    // Fatal, because the loop below would read past the end of a table that is too short.
    ASSERT_EQ(std::size(s_rows), size_t(GR_FORMATS));
    for (uint32_t i = 0; i < GR_FORMATS; ++i) {
        const FormatRow& r = s_rows[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.format, EGrFormat(i));
        EXPECT_EQ(ImgFmtClassify(r.format), r.flags);
        EXPECT_EQ(ImgFmtGetBitsPerPixel(r.format), r.bits);
        EXPECT_EQ(ImgFmtGetAlphaBits(r.format), r.alpha);
        EXPECT_EQ(ImgFmtGetInfo(r.format).luminanceBits, r.lum);
        ImgFmtChannelBits w = ImgFmtGetChannelBits(r.format);
        EXPECT_EQ(w.blue, r.b);
        EXPECT_EQ(w.green, r.g);
        EXPECT_EQ(w.red, r.r);
        EXPECT_EQ(w.alpha, r.a);
        Coord2u block = ImgFmtGetBlockSize(r.format);
        EXPECT_EQ(block.x, r.block);
        EXPECT_EQ(block.y, r.block);
        EXPECT_EQ(Name(r.format), std::u16string(r.name));
        // Left unset, so the checks below depend on the call filling it. The returned reference
        // must be to this same object, not to a shared table.
        ImgFmtMasks m;
        const ImgFmtMasks& got = ImgFmtGetMasks(&m, r.format);
        EXPECT_EQ(&got, &m);
        EXPECT_EQ(m.blue, r.masks.blue);
        EXPECT_EQ(m.green, r.masks.green);
        EXPECT_EQ(m.red, r.masks.red);
        EXPECT_EQ(m.alpha, r.masks.alpha);
    }
}

// The groups that other modules select formats by.
TEST(ImgFmt, ClassGroups) {
    std::u16string paletted, compressed, packed, colourOrLum;
    for (uint32_t i = 0; i < GR_FORMATS; ++i) {
        uint32_t f = ImgFmtClassify(EGrFormat(i));
        std::u16string name = Name(EGrFormat(i)) + u",";
        if (f & IMG_FMT_PALETTED)
            paletted += name;
        if (f & IMG_FMT_COMPRESSED)
            compressed += name;
        if (f & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE))
            packed += name;
        // The condition is negated, so this string gathers the formats with neither flag. A 8
        // lands both here and in packed.
        if (!(f & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE)))
            colourOrLum += name;
    }
    EXPECT_EQ(paletted, u"P 8,");
    EXPECT_EQ(compressed, u"DXT1,DXT2,DXT3,DXT4,DXT5,DXTA,DXTL,DXTN,");
    EXPECT_EQ(packed, u"ARGB 8888,XRGB 8888,ARGB 4444,ARGB 1555,RGB 888,RGB 565,RGB 555,AL 88,"
                      u"AL 44,AL 8,L 8,A 8,ABGR 8888,BGR 888,");
    EXPECT_EQ(colourOrLum, u"A 8,VU 88,DXTA,DXTN,UV 88,");
}

TEST(ImgFmt, FindByMasks) {
    const struct {
        ImgFmtMasks masks;
        bool        luminance;
        // GR_FORMATS, one past the last format, stands for no match. Where two formats have the
        // same masks, as XRGB 8888 and RGB 888 do, the one with the lower enum value is expected,
        // so reordering the enum would change the answer. The luminance argument has to agree too:
        // red mask 0xff alone finds L 8 with it and nothing without it.
        EGrFormat   want;
    } rows[] = {
        {{0xff, 0xff00, 0xff0000, 0xff000000}, false, GR_FORMAT_ARGB_8888},
        {{0xff0000, 0xff00, 0xff, 0xff000000}, false, GR_FORMAT_ABGR_8888},
        {{0, 0, 0xff, 0}, true, GR_FORMAT_L_8},
        {{0xff, 0xff00, 0xff0000, 0}, false, GR_FORMAT_XRGB_8888},  // before RGB 888
        {{0x1f, 0x7e0, 0xf800, 0}, false, GR_FORMAT_RGB_565},
        {{0x1f, 0x3e0, 0x7c00, 0x8000}, false, GR_FORMAT_ARGB_1555},
        {{0xff0000, 0xff00, 0xff, 0}, false, GR_FORMAT_BGR_888},
        {{0, 0, 0xff, 0xff00}, true, GR_FORMAT_AL_88},
        {{0, 0, 0xff, 0xff}, true, GR_FORMAT_AL_8},
        {{0, 0, 0, 0xff}, false, GR_FORMAT_A_8},
        {{0, 0, 0xff, 0}, false, GR_FORMATS},       // L 8 only as luminance
        {{0, 0xff00, 0xff, 0}, false, GR_FORMATS},  // VU 88 is not packed
        {{0xff, 0xff00, 0xff0000, 0xff000000}, true, GR_FORMATS},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ImgFmtFindByMasks(r.masks, r.luminance), r.want)
            << std::hex << r.masks.blue << " " << r.masks.green << " " << r.masks.red << " "
            << r.masks.alpha;
}

// Narrowing keeps the high bits: 0x80ff8000 has red 0xff, green 0x80 and blue 0, so RGB 565 gets
// 31 << 11 | 32 << 5 = 0xfc00. Luminance is the truncated mean, (255 + 128 + 0) / 3 = 127.
// Widening repeats the bits, so the nibbles of 0x8421 become 0x88442211. A source without colour,
// such as A 8, reads as white.
TEST(ImgFmt, ConvertPacked) {
    const struct {
        EGrFormat dest, source;
        // value is packed in the source layout and want in the destination layout, both in the low
        // bits.
        uint32_t  value, want;
    } rows[] = {
        {GR_FORMAT_RGB_565, GR_FORMAT_ARGB_8888, 0x80ff8000, 0xfc00},
        {GR_FORMAT_L_8, GR_FORMAT_ARGB_8888, 0x80ff8000, 127},
        {GR_FORMAT_A_8, GR_FORMAT_ARGB_8888, 0x80ff8000, 0x80},
        {GR_FORMAT_ABGR_8888, GR_FORMAT_ARGB_8888, 0x80ff8000, 0x800080ff},
        {GR_FORMAT_BGR_888, GR_FORMAT_ARGB_8888, 0x12345678, 0x785634},
        {GR_FORMAT_ARGB_1555, GR_FORMAT_ARGB_8888, 0x7fffffff, 0x7fff},
        {GR_FORMAT_ARGB_1555, GR_FORMAT_ARGB_8888, 0x80000000, 0x8000},
        {GR_FORMAT_ARGB_4444, GR_FORMAT_ARGB_8888, 0x88776655, 0x8765},
        {GR_FORMAT_ARGB_8888, GR_FORMAT_ARGB_4444, 0x8421, 0x88442211},
        {GR_FORMAT_ARGB_8888, GR_FORMAT_RGB_565, 0xffff, 0xffffffff},
        {GR_FORMAT_ARGB_8888, GR_FORMAT_RGB_888, 0x123456, 0xff123456},  // absent alpha is 255
        {GR_FORMAT_ARGB_8888, GR_FORMAT_L_8, 0x5a, 0xff5a5a5a},
        {GR_FORMAT_ARGB_8888, GR_FORMAT_AL_8, 0x5a, 0x5a5a5a5a},
        {GR_FORMAT_ARGB_8888, GR_FORMAT_AL_44, 0x3c, 0x33cccccc},
        {GR_FORMAT_ARGB_8888, GR_FORMAT_A_8, 0x40, 0x40ffffff},
        {GR_FORMAT_AL_88, GR_FORMAT_ARGB_8888, 0x40306090, 0x4060},  // (48+96+144)/3
        {GR_FORMAT_L_8, GR_FORMAT_AL_88, 0x4060, 0x60},              // both luminance
        {GR_FORMAT_XRGB_8888, GR_FORMAT_ARGB_8888, 0x12345678, 0x345678},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ImgFmtConvertPacked(r.dest, r.source, r.value), r.want)
            << r.dest << " <- " << r.source << " " << std::hex << r.value;
}

// The expected counts are one more than the base-2 logarithm of the larger side, rounded to the
// nearest whole number. Side 5 gives 2.32, so 3 levels; side 6 gives 2.58, so 4, although halving
// 6 and rounding down reaches 1 after three levels. At 0xffffffff the nearest power of two is
// 2^32, which a uint32_t cannot hold, and the count must still be 33.
TEST(ImgFmt, LevelCounts) {
    const struct {
        uint32_t x, y, want;
    } rows[] = {
        {1, 1, 1},   {256, 1, 9},   {3, 3, 3},         {5, 5, 3},         {6, 2, 4},
        {4, 4, 3},   {8, 8, 4},     {1, 256, 9},       {7, 1, 4},         {16384, 16384, 15},
        {65535, 1, 17}, {65535, 65535, 17}, {0xffffffff, 1, 33}, {0x80000000, 3, 32},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ImgCalcLevelCount({r.x, r.y}), r.want) << r.x << "x" << r.y;
}

// Sides halve rounding down and stop at 1, then round up to whole blocks. DXT5 at 5 x 9 takes 2 x
// 3 blocks of 16 bytes, and ARGB 4444 at 6 x 2 has a 3 x 1 level 1 of 6 bytes. Level 40 of a 256 x
// 256 image is far past the chain, and further than a 32-bit value can be shifted, yet it must
// still count as one texel.
TEST(ImgFmt, LevelSizes) {
    const struct {
        EGrFormat format;
        uint32_t  x, y, level;
        // 64 bits are needed: DXT5 at 65535 x 65535 has 16384 blocks a side, and 16384 x 16384 x
        // 16 is exactly 2^32.
        uint64_t  want;
    } rows[] = {
        {GR_FORMAT_DXT1, 4, 4, 2, 8},
        {GR_FORMAT_RGB_888, 3, 1, 0, 9},
        {GR_FORMAT_DXT1, 1, 1, 0, 8},
        {GR_FORMAT_DXT5, 1, 1, 0, 16},
        {GR_FORMAT_DXT5, 5, 9, 0, 2 * 3 * 16},
        {GR_FORMAT_ARGB_4444, 6, 2, 1, 6},
        {GR_FORMAT_ARGB_8888, 256, 256, 8, 4},
        {GR_FORMAT_ARGB_8888, 256, 256, 40, 4},
        {GR_FORMAT_ARGB_8888, 16384, 16384, 0, 1ull << 30},
        {GR_FORMAT_ARGB_8888, 65535, 65535, 0, 65535ull * 65535 * 4},
        {GR_FORMAT_DXT5, 65535, 65535, 0, 65536ull * 65536},
        {GR_FORMAT_RGB_888, 65535, 65535, 1, 32767ull * 32767 * 3},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ImgCalcFormatLevelSize(r.format, {r.x, r.y}, r.level), r.want)
            << r.format << " " << r.x << "x" << r.y << " level " << r.level;
}

// The second argument is a regular expression matched against what the dying process prints, so
// rewording an asserted expression in the engine breaks these checks. GR_FORMATS is the first
// value outside the valid range.
TEST(ImgFmtDeathTest, Assertions) {
    EXPECT_DEATH(ImgFmtClassify(GR_FORMATS), "format < GR_FORMATS");
    EXPECT_DEATH(ImgCalcLevelCount({0, 4}), "dims.x");
    EXPECT_DEATH(ImgCalcLevelCount({4, 0}), "dims.y");
    // A block side of 3 is refused because it is not a power of two. The parentheses are escaped
    // so that they match literally.
    EXPECT_DEATH(ImgCalcLevelSize(32, {3, 1}, {4, 4}, 0), "MathIsPow2\\(multiple\\)");
    // Neither DXT1 nor P 8 is in the packed group of ClassGroups, so one fails as destination and
    // the other as source.
    EXPECT_DEATH(ImgFmtConvertPacked(GR_FORMAT_DXT1, GR_FORMAT_ARGB_8888, 0), "destFormat");
    EXPECT_DEATH(ImgFmtConvertPacked(GR_FORMAT_ARGB_8888, GR_FORMAT_P_8, 0), "sourceFormat");
}
