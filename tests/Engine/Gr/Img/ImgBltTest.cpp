/*
 * Checks the pixel conversion kernels, from the registry that finds them by destination, source
 * and mode up to ImgBltConvert, which runs one kernel or two through ARGB 8888 over a whole mip
 * chain. The registry tests walk all kernels on random surfaces and compare direct kernels with
 * their two passes and processor paths with each other. The pixel and block tests then fix exact
 * values, through small helpers that look a kernel up and run it on a pixel or a block. Others
 * serve as a yardstick too: pixman for widening, nvdecompress for block decoding, and a scalar
 * formula for the blend. The processor path is shared state, so tests that set it put the earlier
 * one back at their end.
 */
#include <gtest/gtest.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgPal.h"
#include "Engine/Gr/Img/ImgPrec.h"
#include "support/Magick.h"
#include "support/TempFolder.h"

namespace {

constexpr EGrFormat ARGB = GR_FORMAT_ARGB_8888, XRGB = GR_FORMAT_XRGB_8888,
                    C4444 = GR_FORMAT_ARGB_4444, C1555 = GR_FORMAT_ARGB_1555,
                    C888 = GR_FORMAT_RGB_888, C565 = GR_FORMAT_RGB_565, C555 = GR_FORMAT_RGB_555,
                    R32F = GR_FORMAT_R_32F, AL88 = GR_FORMAT_AL_88, AL44 = GR_FORMAT_AL_44,
                    AL8 = GR_FORMAT_AL_8, L8 = GR_FORMAT_L_8, A8 = GR_FORMAT_A_8,
                    P8 = GR_FORMAT_P_8, VU88 = GR_FORMAT_VU_88, BLT_DXT1 = GR_FORMAT_DXT1,
                    DXT2 = GR_FORMAT_DXT2, BLT_DXT3 = GR_FORMAT_DXT3, DXT4 = GR_FORMAT_DXT4,
                    BLT_DXT5 = GR_FORMAT_DXT5, DXTA = GR_FORMAT_DXTA, DXTL = GR_FORMAT_DXTL,
                    DXTN = GR_FORMAT_DXTN, ABGR = GR_FORMAT_ABGR_8888, BGR = GR_FORMAT_BGR_888,
                    UV88 = GR_FORMAT_UV_88;

using Triple = std::tuple<EGrFormat, EGrFormat, uint32_t>;

// Every registration, written group by group as destination <- source / mode.
std::vector<Triple> ExpectedRegistrations() {
    std::vector<Triple> t;
    // Mode is a set of bits: 1 blends, 2 keeps the destination's alpha and 4 keeps its colour. So
    // 3 blends the colour alone and 5 blends the alpha alone.
    auto add = [&](EGrFormat d, EGrFormat s, uint32_t m = 0) { t.emplace_back(d, s, m); };
    for (EGrFormat f : {ARGB, XRGB, R32F, C4444, C1555, C565, C555, AL88, VU88, C888, AL44, AL8,
                        L8, A8, P8, BLT_DXT1, DXTA, DXT2, BLT_DXT3, DXT4, BLT_DXT5, DXTL, DXTN})
        add(f, f);
    for (EGrFormat f : {C565, C555, VU88, C888, L8, DXTA, DXTL})
        add(f, f, 1);
    for (EGrFormat f : {XRGB, C4444, C1555, C888, C565, C555, AL88, AL44, AL8, L8, A8, R32F, P8, VU88})
        add(ARGB, f);
    for (EGrFormat f : {XRGB, C4444, C1555, C888, C565, C555, AL88, AL44, AL8, L8, A8, P8, VU88})
        add(f, ARGB);
    add(C888, P8), add(C4444, A8), add(C565, L8), add(ABGR, P8), add(ARGB, ABGR), add(ABGR, ARGB),
        add(ABGR, C4444), add(BGR, ARGB), add(BGR, C888), add(UV88, VU88);
    for (EGrFormat f : {ARGB, XRGB, C4444, C1555, AL88, AL44, AL8, A8, P8})
        add(f, f, 1);
    for (EGrFormat f : {XRGB, C4444, C1555, C888, C565, C555, AL88, AL44, AL8, L8, A8, P8})
        add(f, ARGB, 1);
    // The commas join the calls into one statement, which makes all three the body of the unbraced
    // loop. Splitting them with semicolons would leave only the first inside it.
    for (EGrFormat f : {BLT_DXT1, DXT2, BLT_DXT3, DXT4, BLT_DXT5, DXTA, DXTL, DXTN})
        add(ARGB, f), add(ABGR, f), add(f, ARGB);
    add(BGR, BLT_DXT1), add(BGR, DXT2), add(C565, BLT_DXT1), add(L8, BLT_DXT1), add(A8, BLT_DXT1),
        add(C1555, BLT_DXT1);
    for (EGrFormat f : {DXT2, BLT_DXT3, DXT4, BLT_DXT5, DXTA})
        add(C4444, f);
    add(C565, DXTL);
    add(BLT_DXT5, C4444), add(BLT_DXT3, ARGB, 4), add(BLT_DXT5, ARGB, 4), add(BLT_DXT1, ARGB, 4),
        add(BLT_DXT1, ARGB, 2);
    add(BLT_DXT3, BLT_DXT3, 4), add(BLT_DXT5, BLT_DXT5, 4), add(BLT_DXT5, BLT_DXT1), add(BLT_DXT1, BLT_DXT3), add(BLT_DXT3, BLT_DXT5),
        add(BLT_DXT1, BLT_DXT1, 4), add(BLT_DXT3, DXTA, 4), add(BLT_DXT5, DXTA, 4), add(BLT_DXT1, DXTL),
        add(BLT_DXT3, BLT_DXT1), add(BLT_DXT5, DXTA);
    for (EGrFormat f : {BLT_DXT1, DXT2, BLT_DXT3, DXT4, BLT_DXT5})
        add(f, f, 1), add(f, f, 3);
    add(BLT_DXT5, BLT_DXT5, 5);
    for (EGrFormat f : {BLT_DXT1, DXT2, BLT_DXT3, DXT4, BLT_DXT5, DXTA, DXTL})
        add(f, ARGB, 1), add(f, ARGB, 3);
    add(BLT_DXT5, C4444, 1);
    add(BLT_DXT3, DXT2, 1), add(BLT_DXT3, DXT2, 3), add(BLT_DXT1, DXT2, 1), add(BLT_DXT1, BLT_DXT3, 1),
        add(BLT_DXT1, BLT_DXT5, 3);
    return t;
}

TEST(ImgBltRegistry, AnswersExactlyTheRegisteredTriples) {
    std::vector<Triple> expected = ExpectedRegistrations();
    // The count and the set check guard the list itself: a triple written twice would otherwise
    // vanish in the set. Registering another kernel means adding its triple above and raising this
    // number.
    ASSERT_EQ(expected.size(), 171u);
    std::set<Triple> unique(expected.begin(), expected.end());
    ASSERT_EQ(unique.size(), expected.size());

    std::set<Triple> registered;
    for (uint32_t i = 0; i < ImgBltKernelCount(); ++i) {
        const ImgBltKernel& k = ImgBltKernelAt(i);
        // emplace reports false for a triple already present, so two kernels under one key are
        // caught here rather than hidden by the set.
        EXPECT_TRUE(registered.emplace(k.dest, k.source, k.mode).second) << "registered twice";
        EXPECT_NE(k.Blt, nullptr);
    }
    EXPECT_EQ(registered, unique);
    // Every triple that is not registered looks up to nothing.
    for (uint32_t d = 0; d < GR_FORMATS; ++d)
        for (uint32_t s = 0; s < GR_FORMATS; ++s)
            for (uint32_t m = 0; m < 8; ++m) {
                // Modes 0 to 7 cover every combination of the three mode bits, so a lookup that
                // falls back to a near match instead of null fails here.
                const ImgBltKernel* k = ImgBltLookup(EGrFormat(d), EGrFormat(s), m);
                bool expectedHere = unique.count({EGrFormat(d), EGrFormat(s), m}) > 0;
                ASSERT_EQ(k != nullptr, expectedHere) << d << " <- " << s << " / " << m;
                if (k) {
                    EXPECT_TRUE(k->dest == d && k->source == s && k->mode == m);
                }
            }
}

// ---- Rectangles of any format with wide pitches ---------------------------------

bool Compressed(EGrFormat f) { return ImgFmtClassify(f) & IMG_FMT_COMPRESSED; }

// An image of one level with random contents and rows wider than their pixels. Copying it copies
// the bytes and the palette, so two kernels can start from identical destinations.
struct Surface {
    EGrFormat            format;
    Coord2u              dims;
    int32_t              pitch;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> palette;

    Surface(EGrFormat f, Coord2u d, std::mt19937& rng) : format(f), dims(d) {
        // Block formats count partial blocks as whole ones and have a row for every four pixel
        // rows. A DXT1 image 13 wide takes (13 + 3) / 4 = 4 blocks, 32 bytes a row.
        uint32_t rowBytes = Compressed(f) ? (d.x + 3) / 4 * (f == BLT_DXT1 || f == DXTA ? 8 : 16)
                                          : d.x * ImgFmtGetBitsPerPixel(f) / 8;
        uint32_t rows = Compressed(f) ? (d.y + 3) / 4 : d.y;
        // Adds 1 to 9 bytes of padding to each row, so the pitch differs from the row size and may
        // be odd. The padding is random and is compared too, which exposes a kernel that writes
        // beyond its row or assumes tight rows.
        pitch = int32_t(rowBytes + 1 + rng() % 9);
        bytes.resize(size_t(pitch) * rows);
        for (uint8_t& b : bytes)
            b = uint8_t(rng());
        if (f == R32F)
            for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
                // The values written run from -0.2 to 1.199, past both ends of 0 to 1, so clamping
                // is exercised as well.
                float v = float(rng() % 1400) / 1000.0f - 0.2f;
                std::memcpy(&bytes[i], &v, 4);
            }
        if (f == P8) {
            palette.resize(1024);
            for (uint8_t& b : palette)
                b = uint8_t(rng());
        }
    }
    // Null for every format but P 8, and the tests take that as the sign that no inverse table is
    // needed.
    const uint8_t* Palette() const { return palette.empty() ? nullptr : palette.data(); }
};

// RGB 555 ignores its top bit and writes 0; a copy keeps it. XRGB's top byte is
// alpha to its own copy and blend, and forced opaque when widened. Paletted
// copies and blends pick entries of their own. Block pairs are re-encoded by
// the two passes. Those are the kernels whose rule is not their two passes.
bool RuleIsTwoPasses(const ImgBltKernel& k) {
    // With ARGB at one end there is no middle step: the kernel itself is one of the two passes.
    if (k.dest == ARGB || k.source == ARGB)
        return false;
    if (Compressed(k.dest) && Compressed(k.source))
        return false;
    if (k.dest == k.source && (k.dest == XRGB || k.dest == P8 || k.dest == C555))
        return false;
    // ABGR 8888 reads DXTN without its swizzle.
    if (k.dest == ABGR && k.source == DXTN)
        return false;
    return true;
}

TEST(ImgBltRegistry, DirectKernelsEqualTheirTwoPasses) {
    std::mt19937 rng(28);
    uint32_t     checked = 0;
    for (uint32_t i = 0; i < ImgBltKernelCount(); ++i) {
        const ImgBltKernel& k = ImgBltKernelAt(i);
        if (!RuleIsTwoPasses(k))
            continue;
        // The route ImgBltConvert takes for a pair without a kernel: widen to ARGB in mode 0, then
        // write the destination in the kernel's own mode. The mode belongs to the second pass
        // because only that one sees the destination's pixels.
        const ImgBltKernel* one = ImgBltLookup(ARGB, k.source, 0);
        const ImgBltKernel* two = ImgBltLookup(k.dest, ARGB, k.mode);
        if (!one || !two)
            continue;  // no route to compare with (UV 88, R 32F)
        // Sizes that are not multiples of 4 leave partial blocks at the right and bottom; 1x1 is
        // smaller than a block, and 8 is a whole number of blocks.
        for (Coord2u dims : {Coord2u{1, 1}, Coord2u{5, 3}, Coord2u{13, 7}, Coord2u{8, 9}}) {
            Surface source(k.source, dims, rng);
            Surface direct(k.dest, dims, rng);
            // Both destinations start with the same random bytes. Blends and kept channels read
            // them, and the padding must come out unchanged on both sides.
            Surface twoPass = direct;
            // One inverse table serves both runs, since the copied surface has the same palette
            // bytes. It is built here and must be released with ImgPalFreeInverse.
            ImgPalInverse* inverse = direct.Palette() ? ImgPalBuildInverse(direct.Palette()) : nullptr;
            k.Blt(direct.bytes.data(), direct.Palette(), inverse, direct.pitch,
                  source.bytes.data(), source.Palette(), source.pitch, dims);
            std::vector<uint8_t> buffer(size_t(dims.x) * dims.y * 4);
            one->Blt(buffer.data(), nullptr, nullptr, int32_t(dims.x * 4), source.bytes.data(),
                     source.Palette(), source.pitch, dims);
            two->Blt(twoPass.bytes.data(), twoPass.Palette(), inverse, twoPass.pitch,
                     buffer.data(), nullptr, int32_t(dims.x * 4), dims);
            EXPECT_EQ(direct.bytes, twoPass.bytes)
                << ImgFmtGetBitsPerPixel(k.dest) << ": " << k.dest << " <- " << k.source << " / "
                << k.mode << " at " << dims.x << "x" << dims.y;
            if (inverse)
                ImgPalFreeInverse(inverse);
        }
        ++checked;
    }
    // Guards against a filter that skips too much: without a lower bound the test would also pass
    // with nothing compared.
    EXPECT_GT(checked, 40u);
}

// Every kernel gives the same bytes on every processor path.
TEST(ImgBltRegistry, PathsGiveTheSameBytes) {
    if (!ImgBltPathAvailable(IMG_BLT_PATH_AVX2))
        GTEST_SKIP() << "no AVX2 here";
    std::mt19937     rng(2);
    // The path is global to the module, so the one in force is kept and set again after the loop.
    // The checks inside are EXPECTs, which do not leave the function on failure.
    const ImgBltPath before = ImgBltGetPath();
    for (uint32_t i = 0; i < ImgBltKernelCount(); ++i) {
        const ImgBltKernel& k = ImgBltKernelAt(i);
        if (Compressed(k.dest) || Compressed(k.source))
            continue;
        // 67 pixels are eight full groups of 8 and 3 over, so both a 256-bit loop over 32-bit
        // pixels and its tail run.
        Coord2u dims = {67, 5};
        Surface source(k.source, dims, rng);
        Surface portable(k.dest, dims, rng);
        Surface avx2 = portable;
        ImgPalInverse* inverse = portable.Palette() ? ImgPalBuildInverse(portable.Palette()) : nullptr;
        // Both outputs begin as copies of each other, padding included, so any difference comes
        // from the path.
        for (auto [path, out] : {std::pair{IMG_BLT_PATH_PORTABLE, &portable}, std::pair{IMG_BLT_PATH_AVX2, &avx2}}) {
            ImgBltSetPath(path);
            k.Blt(out->bytes.data(), out->Palette(), inverse, out->pitch, source.bytes.data(),
                  source.Palette(), source.pitch, dims);
        }
        EXPECT_EQ(portable.bytes, avx2.bytes) << k.dest << " <- " << k.source << " / " << k.mode;
        if (inverse)
            ImgPalFreeInverse(inverse);
    }
    ImgBltSetPath(before);
}

// A rectangle without width or height writes nothing, whatever the kernel.
TEST(ImgBltRegistry, EmptyRectanglesWriteNothing) {
    std::mt19937 rng(0);
    for (uint32_t i = 0; i < ImgBltKernelCount(); ++i) {
        const ImgBltKernel& k = ImgBltKernelAt(i);
        // One side is zero at a time, so a loop guarded only by the other dimension would be
        // noticed. The surfaces are a real 5x5, and a stray write changes bytes that are compared.
        for (Coord2u dims : {Coord2u{0, 5}, Coord2u{5, 0}}) {
            Surface source(k.source, {5, 5}, rng);
            Surface dest(k.dest, {5, 5}, rng);
            Surface before = dest;
            ImgPalInverse* inverse = dest.Palette() ? ImgPalBuildInverse(dest.Palette()) : nullptr;
            k.Blt(dest.bytes.data(), dest.Palette(), inverse, dest.pitch, source.bytes.data(),
                  source.Palette(), source.pitch, dims);
            EXPECT_EQ(dest.bytes, before.bytes) << k.dest << " <- " << k.source << " / " << k.mode;
            if (inverse)
                ImgPalFreeInverse(inverse);
        }
    }
}

// ---- Single pixels ---------------------------------------------------------------

template <class T>
void BltOne(EGrFormat dest, EGrFormat source, uint32_t mode, void* destPixel, const T& sourcePixel,
            const uint8_t* destPalette = nullptr, const ImgPalInverse* inverse = nullptr,
            const uint8_t* sourcePalette = nullptr, Coord2u dims = {1, 1}) {
    // ASSERT macros need a function returning void, which is why the result comes back through
    // `destPixel`. A failure ends this helper only, not the calling test. The pitch of 64 does not
    // matter for the default single row.
    const ImgBltKernel* k = ImgBltLookup(dest, source, mode);
    ASSERT_NE(k, nullptr);
    k->Blt(static_cast<uint8_t*>(destPixel), destPalette, inverse, 64,
           reinterpret_cast<const uint8_t*>(&sourcePixel), sourcePalette, 64, dims);
}

// Widens one pixel of any format. The kernel reads as many low bytes of `value` as the format has,
// which relies on little-endian storage; the rest is ignored.
uint32_t ToArgb(EGrFormat source, uint32_t value) {
    uint32_t out = 0;
    BltOne(ARGB, source, 0, &out, value);
    return out;
}

// `destValue` is what a blend finds in the destination. Bytes beyond the format's width keep it,
// so with the default 0 a narrow result can be compared as a plain number.
uint32_t FromArgb(EGrFormat dest, uint32_t argb, uint32_t mode = 0, uint32_t destValue = 0) {
    uint32_t out = destValue;
    BltOne(dest, ARGB, mode, &out, argb);
    return out;
}

TEST(ImgBltPixels, GreyStaysGreyAndNarrowFormatsRoundTrip) {
    for (uint32_t v = 0; v < 256; ++v) {
        // Multiplying by 0x010101 puts v in all three channels: 0x5A gives 0x5A5A5A.
        uint32_t grey = 0xFF000000 | v * 0x010101;
        EXPECT_EQ(FromArgb(L8, grey), v);
        EXPECT_EQ(FromArgb(AL8, grey), v);
        EXPECT_EQ(FromArgb(AL88, grey), 0xFF00 | v);
    }
    struct { EGrFormat format; uint32_t mask; } roundTrips[] = {
        {C4444, 0xFFFF}, {C1555, 0xFFFF}, {C565, 0xFFFF}, {C555, 0x7FFF}};
    // Tries every value of each format. RGB 555 stops at 0x7FFF because its top bit is written as
    // 0 and could not return.
    for (auto rt : roundTrips)
        for (uint32_t v = 0; v <= rt.mask; ++v)
            ASSERT_EQ(FromArgb(rt.format, ToArgb(rt.format, v)), v) << rt.format;
}

TEST(ImgBltPixels, ChannelRules) {
    // One bit of alpha switches at the middle: 0x7F gives 0 and 0x80 gives 1.
    EXPECT_EQ(FromArgb(C1555, 0x7FFFFFFF) >> 15, 0u);
    EXPECT_EQ(FromArgb(C1555, 0x80FFFFFF) >> 15, 1u);
    // VU bytes 0x00, 0x80 are the signed values 0 and -128.
    EXPECT_EQ(ToArgb(VU88, 0x8000), 0xFF8000FFu);
    // The reverse of the line above: the signed values are shifted by 128, so red 0x80 is byte
    // 0x00 and green 0x00 is byte 0x80.
    EXPECT_EQ(FromArgb(VU88, 0xFF8000FF), 0x8000u);
    uint32_t uv = 0;
    // The two bytes change places: 0x8012 becomes 0x1280.
    BltOne(UV88, VU88, 0, &uv, uint16_t(0x8012));
    EXPECT_EQ(uv, 0x1280u);
    uint8_t bytes[4] = {};
    // BGR 888 stores red first and RGB 888 stores blue first, so the same pixel reads 10 20 30
    // here and 30 20 10 below.
    BltOne(BGR, ARGB, 0, bytes, uint32_t(0xFF102030));
    EXPECT_EQ(bytes[0] << 16 | bytes[1] << 8 | bytes[2], 0x102030);
    BltOne(C888, ARGB, 0, bytes, uint32_t(0xFF102030));
    EXPECT_EQ(bytes[0] << 16 | bytes[1] << 8 | bytes[2], 0x302010);
    EXPECT_EQ(ToArgb(A8, 0x5A), 0x5AFFFFFFu);
    EXPECT_EQ(ToArgb(AL8, 0x5A), 0x5A5A5A5Au);
    // Each nibble is doubled to a byte: the high one, 3, becomes alpha 0x33 and the low one, C,
    // becomes grey 0xCC.
    EXPECT_EQ(ToArgb(AL44, 0x3C), 0x33CCCCCCu);
    EXPECT_EQ(ToArgb(XRGB, 0x00123456), 0xFF123456u);
    EXPECT_EQ(ToArgb(ABGR, 0x80123456), 0x80563412u);
    uint16_t out4444 = 0;
    // An alpha-only source counts as white, so the colour nibbles are all F, and alpha 0x80
    // narrows to 8.
    BltOne(C4444, A8, 0, &out4444, uint8_t(0x80));
    EXPECT_EQ(out4444, 0x8FFF);
}

TEST(ImgBltPixels, FloatWideningClampsOutOfRangeValues) {
    // The scaled value is cut, not rounded: 0.5 x 255 = 127.5 gives 127. NaN must land on 0 and
    // the infinities on the ends of the range, where a bare conversion to an integer would have no
    // defined result.
    struct { float value; uint32_t grey; } cases[] = {
        {1.0f, 255}, {0.5f, 127}, {0.0f, 0}, {-0.25f, 0}, {-0.0f, 0}, {1.5f, 255},
        {300.0f, 255}, {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 255}, {-std::numeric_limits<float>::infinity(), 0}};
    for (auto c : cases) {
        uint32_t bits;
        // Passes the float's bit pattern, since ToArgb takes the pixel as an integer.
        std::memcpy(&bits, &c.value, 4);
        EXPECT_EQ(ToArgb(R32F, bits), 0xFF000000 | c.grey * 0x010101) << c.value;
    }
}

TEST(ImgBltPixels, SixteenLevelBlend) {
    const uint32_t dest = 0x40102030;
    // Alpha 0 and alpha 8 are level 0: the destination's colour, the larger alpha.
    EXPECT_EQ(FromArgb(ARGB, 0x00FFFFFF, 1, dest), dest);
    // The level is (15 x alpha + 128) / 255: alpha 8 gives 248 / 255 = 0, alpha 9 gives 263 / 255
    // = 1. The result keeps 0x40 as the larger of the two alphas.
    EXPECT_EQ(FromArgb(ARGB, 0x08FFFFFF, 1, dest), 0x40102030u);
    // Alpha 9 is level 1: (255 + 8) / 15 = 17 of white over the rest.
    uint32_t level1 = FromArgb(ARGB, 0x09FFFFFF, 1, 0xFF000000);
    EXPECT_EQ(level1, 0xFF111111u);
    // Alpha 255 is level 15, at which nothing of the destination's colour remains.
    EXPECT_EQ(FromArgb(ARGB, 0xFFABCDEF, 1, dest), 0xFFABCDEFu);
    // An alpha-only destination has no colour to mix and just keeps the larger alpha.
    EXPECT_EQ(FromArgb(A8, 0x30000000, 1, 0x40), 0x40u);
    EXPECT_EQ(FromArgb(A8, 0x50000000, 1, 0x40), 0x50u);
    uint16_t d1555 = 0x1234;
    // With a single alpha bit the blend is a choice: a clear bit leaves the destination pixel
    // whole, a set bit replaces it.
    BltOne(C1555, C1555, 1, &d1555, uint16_t(0x7FFF));
    EXPECT_EQ(d1555, 0x1234);
    BltOne(C1555, C1555, 1, &d1555, uint16_t(0xFC00));
    EXPECT_EQ(d1555, 0xFC00);
}

// The ARGB 8888 blend as it was written first, one pixel at a time: the
// 16-level table's rule (rows below 8 round, the rows above complement them).
uint32_t ScalarBlend(uint32_t s, uint32_t d) {
    // One of the levels f and 15 - f is below 8, and the other's row is defined as v minus that
    // one, so the two weights add up exactly. For v = 255, level 1 gives 263 / 15 = 17 and level
    // 14 gives 255 - 17 = 238. A channel's sum therefore cannot pass 255 and carry into its
    // neighbour.
    auto row = [](uint32_t level, uint32_t v) {
        return level < 8 ? (v * level + 8) / 15 : v - (v * (15 - level) + 8) / 15;
    };
    // Rounds the alpha to 0..15: alpha 128 gives 2048 / 255 = 8.
    const uint32_t f = (15 * (s >> 24) + 128) / 255;
    uint32_t       out = std::max(s >> 24, d >> 24) << 24;
    for (uint32_t shift : {16u, 8u, 0u})
        out |= (row(f, s >> shift & 0xFF) + row(15 - f, d >> shift & 0xFF)) << shift;
    return out;
}

// The vector blend gives the scalar formula's bytes: every source alpha with
// every value of a channel, then random pixels with alphas 0 and 255 common,
// on rows of every length up to the vector widths and past them (the tails),
// on every processor path.
TEST(ImgBltPixels, VectorBlendGivesTheScalarBytes) {
    std::mt19937          rng(7);
    std::vector<uint32_t> source, dest;
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t v = 0; v < 256; ++v) {
            // As v runs from 0 to 255 each channel passes through all 256 values in a different
            // order, so every alpha meets every value in red, green and blue.
            source.push_back(a << 24 | v << 16 | (255 - v) << 8 | (v ^ 0x5A));
            dest.push_back(uint32_t(rng()));
        }
    auto edgy = [&] {
        // About a quarter of the pixels get alpha 0 and a quarter alpha 255, values at which a
        // vector loop may take a shortcut for a whole group.
        uint32_t pick = rng() % 4, c = uint32_t(rng()) & 0xFFFFFF;
        return (pick == 0 ? 0u : pick == 1 ? 0xFF000000u : uint32_t(rng()) << 24) | c;
    };
    for (uint32_t i = 0; i < 65536; ++i) {
        source.push_back(edgy());
        dest.push_back(edgy());
    }
    const ImgBltPath before = ImgBltGetPath();
    // XRGB uses the same expected formula, because its own blend treats the top byte as alpha.
    for (auto [format, path] : {std::pair{ARGB, IMG_BLT_PATH_PORTABLE}, std::pair{XRGB, IMG_BLT_PATH_PORTABLE},
                                std::pair{ARGB, IMG_BLT_PATH_AVX2}}) {
        if (!ImgBltPathAvailable(path))
            continue;
        ImgBltSetPath(path);
        const ImgBltKernel* k = ImgBltLookup(format, format, GR_BLT_BLEND);
        ASSERT_NE(k, nullptr);
        // One long row, then short rows over the same pixels.
        for (uint32_t width : {uint32_t(source.size()), 1u, 2u, 3u, 4u, 5u, 7u, 9u, 15u}) {
            // A width that does not divide the 131072 pixels drops the remainder: rows of 3 give
            // 43690 rows and leave 2 pixels out. `out` is cut to the same length, so the
            // comparison covers just what was blended.
            const uint32_t        rows = uint32_t(source.size()) / width;
            std::vector<uint32_t> out(dest.begin(), dest.begin() + size_t(rows) * width);
            k->Blt(reinterpret_cast<uint8_t*>(out.data()), nullptr, nullptr, int32_t(width * 4),
                   reinterpret_cast<const uint8_t*>(source.data()), nullptr, int32_t(width * 4),
                   {width, rows});
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ(out[i], ScalarBlend(source[i], dest[i]))
                    << std::hex << source[i] << " over " << dest[i] << " in rows of " << std::dec << width
                    << " on path " << path;
        }
    }
    ImgBltSetPath(before);
}

TEST(ImgBltPixels, PalettedDestination) {
    std::vector<uint8_t> palette(1024);
    // Distinct colours that 5:6:5 holds exactly, so each finds its own entry.
    for (uint32_t i = 0; i < 256; ++i) {
        // 255 x 251 = 64005 is below 65536, so the mask cuts nothing off and all 256 values
        // differ.
        uint32_t v = i * 251 & 0xFFFF;
        // Entry 7 is the only one with alpha 0, which makes it the one transparent entry; the
        // blend checks below rely on that.
        uint32_t c = (i == 7 ? 0x00000000u : 0xFF000000u) | ImgPrec5To8(v >> 11) << 16 |
                     ImgPrec6To8(v >> 5 & 0x3F) << 8 | ImgPrec5To8(v & 0x1F);
        std::memcpy(&palette[i * 4], &c, 4);
    }
    ImgPalInverse* inverse = ImgPalBuildInverse(palette.data());
    // Any alpha up to 0x7F selects the transparent entry, whatever the colour. The inverse table
    // stores that entry's index at IMG_PAL_TRANSPARENT_INDEX.
    for (uint32_t colour : {0x7F00FF00u, 0x00FFFFFFu, 0x7FFFFFFFu}) {
        uint8_t out = 0;
        BltOne(P8, ARGB, 0, &out, colour, palette.data(), inverse);
        EXPECT_EQ(out, inverse[IMG_PAL_TRANSPARENT_INDEX]);
    }
    uint32_t entry40;
    std::memcpy(&entry40, &palette[0x40 * 4], 4);
    uint8_t out = 0;
    // Alpha 0x80 is enough to count as opaque, and the search then goes by colour alone: the entry
    // itself has alpha 0xFF and is still found.
    BltOne(P8, ARGB, 0, &out, (entry40 & 0xFFFFFF) | 0x80000000, palette.data(), inverse);
    EXPECT_EQ(out, 0x40);
    // The same-format blend takes the source entry only when it is opaque.
    uint8_t dest = 0x20;
    // Source index 7 is the transparent entry, so the destination index stays. Index 0x90 is
    // opaque and is taken as it is.
    BltOne(P8, P8, 1, &dest, uint8_t(7), palette.data(), inverse, palette.data());
    EXPECT_EQ(dest, 0x20);
    BltOne(P8, P8, 1, &dest, uint8_t(0x90), palette.data(), inverse, palette.data());
    EXPECT_EQ(dest, 0x90);
    ImgPalFreeInverse(inverse);
}

// Widening equals pixman's conversion of the same pixels into a8r8g8b8.
TEST(ImgBltPixels, WideningMatchesPixman) {
    struct { EGrFormat format; pixman_format_code_t code; uint32_t bytes; } cases[] = {
        {XRGB, PIXMAN_x8r8g8b8, 4}, {ABGR, PIXMAN_a8b8g8r8, 4}, {C4444, PIXMAN_a4r4g4b4, 2},
        {C1555, PIXMAN_a1r5g5b5, 2}, {C888, PIXMAN_r8g8b8, 3}, {C565, PIXMAN_r5g6b5, 2},
        {C555, PIXMAN_x1r5g5b5, 2}};
    std::mt19937 rng(6105);
    const uint32_t w = 37, h = 5;
    for (auto c : cases) {
        // pixman wants strides in multiples of 4 bytes. For RGB 888 a row of 37 x 3 = 111 bytes
        // grows to 112; the kernel is given the same pitch.
        int32_t              pitch = int32_t((w * c.bytes + 3) & ~3u);
        std::vector<uint32_t> source(size_t(pitch) * h / 4);
        for (uint32_t& v : source)
            v = rng();
        std::vector<uint32_t> ours(w * h), theirs(w * h);
        ImgBltLookup(ARGB, c.format, 0)->Blt(reinterpret_cast<uint8_t*>(ours.data()), nullptr,
                                             nullptr, w * 4,
                                             reinterpret_cast<uint8_t*>(source.data()), nullptr,
                                             pitch, {w, h});
        pixman_image_t* src = pixman_image_create_bits(c.code, w, h, source.data(), pitch);
        pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, theirs.data(), w * 4);
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, w, h);
        // Releases the image objects only; the pixels belong to the vectors and are compared
        // afterwards.
        pixman_image_unref(src);
        pixman_image_unref(dst);
        EXPECT_EQ(ours, theirs) << ImgFmtGetBitsPerPixel(c.format) << " bits, format " << c.format;
    }
}

// ---- Blocks ----------------------------------------------------------------------

std::vector<uint32_t> DecodeArgb(EGrFormat format, const void* blocks, Coord2u dims) {
    // The fill value makes a pixel that the decoder skipped visible in a comparison. The format
    // needs a mode 0 kernel to ARGB. The source pitch is one tight row of blocks: 8 bytes each for
    // DXT1 and DXTA, 16 for the others.
    std::vector<uint32_t> out(dims.x * dims.y, 0xDEADBEEF);
    uint32_t blockBytes = format == BLT_DXT1 || format == DXTA ? 8 : 16;
    ImgBltLookup(ARGB, format, 0)->Blt(reinterpret_cast<uint8_t*>(out.data()), nullptr, nullptr,
                                       int32_t(dims.x * 4), static_cast<const uint8_t*>(blocks),
                                       nullptr, int32_t((dims.x + 3) / 4 * blockBytes), dims);
    return out;
}

TEST(ImgBltBlocks, DecodingVectors) {
    // BLT_DXT1 c0 = white, c1 = black: entries 170 and 85.
    const uint8_t dxt1[8] = {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    // 0xE4 is 11 10 01 00 in binary and is read from the low bits, so the four pixels of a row
    // take indices 0, 1, 2 and 3.
    std::vector<uint32_t> px = DecodeArgb(BLT_DXT1, dxt1, {4, 4});
    EXPECT_EQ(px[0], 0xFFFFFFFFu);
    EXPECT_EQ(px[1], 0xFF000000u);
    EXPECT_EQ(px[2], 0xFFAAAAAAu);
    EXPECT_EQ(px[3], 0xFF555555u);
    // Equal endpoints: three-colour mode, index 3 the same colour transparent.
    const uint8_t equal[8] = {0x1F, 0x00, 0x1F, 0x00, 0xE4, 0, 0, 0};
    px = DecodeArgb(BLT_DXT1, equal, {4, 4});
    EXPECT_EQ(px[2], 0xFF0000FFu);
    EXPECT_EQ(px[3], 0x000000FFu);

    // BLT_DXT5 alpha entries for a0 = 255, a1 = 0 and the reverse.
    struct { uint8_t a0, a1; uint32_t entries[6]; } alphas[] = {
        {255, 0, {219, 182, 146, 109, 73, 36}}, {0, 255, {51, 102, 153, 204, 0, 255}}};
    for (auto a : alphas) {
        uint8_t block[16] = {a.a0, a.a1};
        // Pixels 0..5 take indices 2..7.
        uint64_t bits = 0;
        // Indices are 3 bits each, packed from the low bit up across the six bytes that follow the
        // endpoints.
        for (uint32_t i = 0; i < 6; ++i)
            bits |= uint64_t(i + 2) << 3 * i;
        for (uint32_t b = 0; b < 6; ++b)
            block[2 + b] = uint8_t(bits >> 8 * b);
        px = DecodeArgb(BLT_DXT5, block, {4, 4});
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(px[i] >> 24, a.entries[i]) << int(a.a0) << " entry " << i + 2;
    }

    // DXT2 divides by the alpha, rounded: colour 16 at A = 17 is (255 x 16 + 8) / 17
    // = 240, colour 24 saturates at 255 (17 itself is no colour of a 5:6:5 block);
    // alpha 0 leaves the stored colour.
    uint8_t dxt2[16] = {0x01, 0x00, 0, 0, 0, 0, 0, 0};
    // The fields widen to equal channels: 5-bit 2 and 6-bit 4 both become 16, and 5-bit 3 and
    // 6-bit 6 both become 24.
    const uint16_t c16 = 2 << 11 | 4 << 5 | 2, c24 = 3 << 11 | 6 << 5 | 3;
    std::memcpy(dxt2 + 8, &c24, 2);
    std::memcpy(dxt2 + 10, &c16, 2);
    uint32_t indices = 0x55555554;  // pixel 0 entry 0 (24), the rest entry 1 (16)
    std::memcpy(dxt2 + 12, &indices, 4);
    // Two 4-bit alphas of 1, for pixels 0 and 1, each widened to 17. The remaining pixels have
    // alpha 0, which is what pixel 2 checks.
    dxt2[0] = 0x11;
    px = DecodeArgb(DXT2, dxt2, {4, 4});
    EXPECT_EQ(px[0], 0x11FFFFFFu);
    EXPECT_EQ(px[1], 0x11F0F0F0u);
    EXPECT_EQ(px[2], 0x00101010u);

    // DXTN: alpha 255 whatever the alpha block says, red from the alpha block.
    uint8_t dxtn[16] = {0x40, 0x40};
    // Both alpha endpoints are 0x40, so the alpha block yields 0x40 whatever the index. ARGB shows
    // it as red under alpha 0xFF, while the ABGR kernel leaves it in alpha.
    px = DecodeArgb(DXTN, dxtn, {1, 1});
    EXPECT_EQ(px[0] >> 16, 0xFF40u);
    std::vector<uint32_t> abgr(1);
    ImgBltLookup(ABGR, DXTN, 0)->Blt(reinterpret_cast<uint8_t*>(abgr.data()), nullptr, nullptr,
                                     4, dxtn, nullptr, 16, {1, 1});
    EXPECT_EQ(abgr[0] >> 24, 0x40u);
    // A 1x1 level writes one pixel, not its block.
    std::vector<uint32_t> two(2, 7);
    // The second element lies just past the 1x1 destination and must keep its 7.
    ImgBltLookup(ARGB, BLT_DXT1, 0)->Blt(reinterpret_cast<uint8_t*>(two.data()), nullptr, nullptr, 4,
                                     dxt1, nullptr, 8, {1, 1});
    EXPECT_EQ(two[1], 7u);
}

TEST(ImgBltBlocks, EncodingFillsEdgesAndKeepsWhatIsPreserved) {
    // A 2x2 rectangle gathers (0,0) (1,0) (1,0) (1,0) / ... / (1,1) repeated.
    const uint32_t pixels[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    uint8_t ours[8];
    ImgBltLookup(BLT_DXT1, ARGB, 0)->Blt(ours, nullptr, nullptr, 8,
                                     reinterpret_cast<const uint8_t*>(pixels), nullptr, 8, {2, 2});
    ColorArgb block[16] = {pixels[0], pixels[1], pixels[1], pixels[1],
                           pixels[2], pixels[3], pixels[3], pixels[3]};
    // Rows below the rectangle take its last pixel in all four columns; they do not repeat the row
    // above, which would begin with pixels[2].
    for (uint32_t i = 8; i < 16; ++i)
        block[i] = pixels[3];
    uint32_t expected[4], count;
    // Encoding the hand-filled block with the same settings must give identical bytes, so this
    // checks how pixels are gathered and leaves the encoder's quality out of it.
    DxtEncodeBlock(expected, &count, block, DXT_BLOCK_ALPHA_1BIT, DXT_ALPHA_PLAIN);
    EXPECT_EQ(std::memcmp(ours, expected, 8), 0);

    // Preserving the colour of BLT_DXT3 and BLT_DXT5 writes the alpha block alone.
    std::vector<uint32_t> src(16);
    // Alphas climb from 0 to 240 in steps of 16 over one constant colour.
    for (uint32_t i = 0; i < 16; ++i)
        src[i] = (i * 16) << 24 | 0x123456;
    for (EGrFormat f : {BLT_DXT3, BLT_DXT5}) {
        uint8_t dest[16];
        // The marker bytes let the loop below see any write to the colour half, bytes 8 to 15.
        std::memset(dest, 0xA5, 16);
        ImgBltLookup(f, ARGB, GR_BLT_PRESERVE_DEST_RGB)
            ->Blt(dest, nullptr, nullptr, 16, reinterpret_cast<uint8_t*>(src.data()), nullptr, 16,
                  {4, 4});
        for (uint32_t i = 8; i < 16; ++i)
            EXPECT_EQ(dest[i], 0xA5);
        std::vector<uint32_t> decoded = DecodeArgb(f, dest, {4, 4});
        EXPECT_EQ(decoded[0] >> 24, 0u);
        // DXT3 has 16 alpha steps 17 apart, so 240 may move by up to one step.
        EXPECT_NEAR(double(decoded[15] >> 24), 240.0, 17.0);
    }
    // BLT_DXT1 keeping its alpha: transparent pixels of a three-colour block stay so.
    uint8_t dxt1[8] = {0x00, 0x00, 0x1F, 0x00, 0xFF, 0x00, 0x00, 0x00};  // row 0 index 3
    // The source is opaque everywhere, so transparency in the result can only come from the
    // destination's own block.
    std::vector<uint32_t> opaque(16, 0xFF00FF00);
    ImgBltLookup(BLT_DXT1, ARGB, GR_BLT_PRESERVE_DEST_ALPHA)
        ->Blt(dxt1, nullptr, nullptr, 8, reinterpret_cast<uint8_t*>(opaque.data()), nullptr, 16,
              {4, 4});
    std::vector<uint32_t> decoded = DecodeArgb(BLT_DXT1, dxt1, {4, 4});
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(decoded[i] >> 24, i < 4 ? 0u : 255u) << i;
        if (i >= 4) {
            EXPECT_EQ(decoded[i], 0xFF00FF00u);
        }
    }
    // And keeping its colour: the source's alpha on the destination's colour.
    uint8_t red[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    // The equal endpoints of `red` select three-colour mode with every pixel at index 0. The
    // source clears rows 0 and 1 and is opaque black below: its alpha must show in the result, its
    // black must not.
    std::vector<uint32_t> halfClear(16, 0xFF000000);
    for (uint32_t i = 0; i < 8; ++i)
        halfClear[i] = 0x00FFFFFF;
    ImgBltLookup(BLT_DXT1, ARGB, GR_BLT_PRESERVE_DEST_RGB)
        ->Blt(red, nullptr, nullptr, 8, reinterpret_cast<uint8_t*>(halfClear.data()), nullptr, 16,
              {4, 4});
    decoded = DecodeArgb(BLT_DXT1, red, {4, 4});
    // For the cleared pixels only the alpha is compared, since their colour is not fixed; the
    // others must be exactly red.
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(i < 8 ? decoded[i] >> 24 : decoded[i], i < 8 ? 0u : 0xFFFF0000u) << i;
}

TEST(ImgBltBlocks, BlendShortcuts) {
    std::mt19937 rng(120);
    uint8_t      dest[16], before[16];
    for (uint8_t& b : dest)
        b = uint8_t(rng());
    std::memcpy(before, dest, 16);
    // Four ways to store a block with no opaque pixel: zero DXT3 alphas, DXT5 with a0 = 0 and all
    // indices 0, DXT5 with a1 = 0 and all indices 1 (bits 001 repeated), and three-colour DXT1
    // with all indices 3. Such a source must leave the destination's bytes exactly as they were,
    // not decoded and encoded again.
    struct { EGrFormat format; uint8_t source[16]; } transparent[] = {
        {BLT_DXT3, {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {BLT_DXT5, {0, 9, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {BLT_DXT5, {9, 0, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24, 1, 2, 3, 4, 5, 6, 7, 8}},
        {BLT_DXT1, {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (auto& t : transparent)
        for (uint32_t mode : {1u, 3u}) {
            ImgBltLookup(t.format, t.format, mode)->Blt(dest, nullptr, nullptr, 16, t.source,
                                                        nullptr, 16, {4, 4});
            EXPECT_EQ(std::memcmp(dest, before, 16), 0) << t.format << " / " << mode;
        }
    // An opaque BLT_DXT3 block: whole in mode 1, its colour block alone in mode 3.
    uint8_t opaque[16];
    std::memset(opaque, 0xFF, 8);
    for (uint32_t i = 8; i < 16; ++i)
        opaque[i] = uint8_t(rng());
    // Mode 3 runs first, while the destination still has its own alpha half to compare with; mode
    // 1 then replaces all 16 bytes.
    ImgBltLookup(BLT_DXT3, BLT_DXT3, 3)->Blt(dest, nullptr, nullptr, 16, opaque, nullptr, 16, {4, 4});
    EXPECT_EQ(std::memcmp(dest, before, 8), 0);
    EXPECT_EQ(std::memcmp(dest + 8, opaque + 8, 8), 0);
    ImgBltLookup(BLT_DXT3, BLT_DXT3, 1)->Blt(dest, nullptr, nullptr, 16, opaque, nullptr, 16, {4, 4});
    EXPECT_EQ(std::memcmp(dest, opaque, 16), 0);
    // A half-transparent BLT_DXT1 over another: opaque source pixels win.
    uint8_t d1[8] = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};        // red, four-colour
    uint8_t s1[8] = {0xE0, 0x07, 0xE0, 0x07, 0, 0, 0xFF, 0xFF};  // green; rows 2-3 index 3
    ImgBltLookup(BLT_DXT1, BLT_DXT1, 1)->Blt(d1, nullptr, nullptr, 8, s1, nullptr, 8, {4, 4});
    // Red and green are both exact in 5:6:5, so the mixed block can be compared for equality after
    // encoding.
    std::vector<uint32_t> px = DecodeArgb(BLT_DXT1, d1, {4, 4});
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(px[i], i < 8 ? 0xFF00FF00u : 0xFFFF0000u) << i;
}

TEST(ImgBltBlocks, BlockToBlockConversions) {
    // BLT_DXT1 three-colour block to BLT_DXT3 and BLT_DXT5: alpha 0 exactly where index 3.
    uint8_t dxt1[8] = {0x00, 0x00, 0x1F, 0x00, 0xC0, 0x00, 0x00, 0x03};
    uint8_t dxt3[16], dxt5[16];
    ImgBltLookup(BLT_DXT3, BLT_DXT1, 0)->Blt(dxt3, nullptr, nullptr, 16, dxt1, nullptr, 8, {4, 4});
    ImgBltLookup(BLT_DXT5, BLT_DXT1, 0)->Blt(dxt5, nullptr, nullptr, 16, dxt1, nullptr, 8, {4, 4});
    // The whole pixels are compared, so the colour under the transparent ones has to survive these
    // two conversions as well.
    std::vector<uint32_t> expected = DecodeArgb(BLT_DXT1, dxt1, {4, 4});
    EXPECT_EQ(DecodeArgb(BLT_DXT3, dxt3, {4, 4}), expected);
    EXPECT_EQ(DecodeArgb(BLT_DXT5, dxt5, {4, 4}), expected);
    // And back: BLT_DXT3 to BLT_DXT1 gives the same pixels.
    uint8_t back[8];
    // Reads the DXT3 block made above, which closes the round trip from DXT1 and back.
    ImgBltLookup(BLT_DXT1, BLT_DXT3, 0)->Blt(back, nullptr, nullptr, 8, dxt3, nullptr, 16, {4, 4});
    // (a transparent pixel's colour is the encoder's choice)
    auto visible = [](std::vector<uint32_t> px) {
        for (uint32_t& p : px)
            p = p >> 24 ? p : 0;
        return px;
    };
    EXPECT_EQ(visible(DecodeArgb(BLT_DXT1, back, {4, 4})), visible(expected));
    // DXTA to BLT_DXT5: white with the same alpha.
    uint8_t dxta[8] = {200, 10, 0x88, 0x88, 0x88, 0x11, 0x11, 0x11};
    ImgBltLookup(BLT_DXT5, DXTA, 0)->Blt(dxt5, nullptr, nullptr, 16, dxta, nullptr, 8, {4, 4});
    // Compared through the decoders rather than as bytes, so the colour block may be stored in any
    // form that decodes to the same white.
    EXPECT_EQ(DecodeArgb(BLT_DXT5, dxt5, {4, 4}), DecodeArgb(DXTA, dxta, {4, 4}));
}

// ---- Whole images ----------------------------------------------------------------

TEST(ImgBltConvert, EveryLevelAndPassCounts) {
    std::mt19937 rng(3);
    Coord2u  dims = {16, 8};
    uint8_t* sourcePalette;
    uint8_t* destPalette;
    // A level count of 0 asks for the full chain, which the loops below fill to ImgCalcLevelCount
    // levels. Where a palette is returned it goes with the image's memory, so one MemFree per
    // image is enough.
    ImgBits  source = ImgMemAlloc(P8, dims, 0, &sourcePalette);
    ImgBits  dest   = ImgMemAlloc(P8, dims, 0, &destPalette);
    ImgBits  argb   = ImgMemAlloc(ARGB, dims, 0, nullptr);
    uint32_t levels = ImgCalcLevelCount(dims);
    // The palettes hold equal bytes at different addresses, which separates the first two
    // conversions below.
    for (uint32_t i = 0; i < 1024; ++i)
        sourcePalette[i] = destPalette[i] = uint8_t(rng());
    for (uint32_t l = 0; l < levels; ++l)
        for (uint64_t b = 0; b < ImgCalcFormatLevelSize(P8, dims, l); ++b)
            source[l][b] = uint8_t(rng());

    uint32_t passes = 0;
    // The same palette pointer on both sides means the indices can be copied in one pass.
    ImgBltConvert(dest, sourcePalette, P8, nullptr, source, sourcePalette, P8, nullptr, dims,
                  levels, 0, &passes);
    EXPECT_EQ(passes, 1u);
    // The contents match but the pointers differ, and that alone makes the conversion go through
    // ARGB: palettes are told apart by address, not by comparing entries.
    ImgBltConvert(dest, destPalette, P8, nullptr, source, sourcePalette, P8, nullptr, dims,
                  levels, 0, &passes);
    EXPECT_EQ(passes, 2u);
    ImgBltConvert(argb, nullptr, ARGB, nullptr, dest, destPalette, P8, nullptr, dims, levels, 0,
                  &passes);
    EXPECT_EQ(passes, 1u);
    // Equal palettes: the re-quantised copy shows the same colours.
    for (uint32_t l = 0; l < levels; ++l)
        for (uint64_t i = 0; i < ImgCalcFormatLevelSize(P8, dims, l); ++i) {
            uint32_t want, got;
            std::memcpy(&want, sourcePalette + 4 * source[l][i], 4);
            std::memcpy(&got, argb[l] + 4 * i, 4);
            // Transparent colours all collapse into one entry and cannot come back as they were,
            // so only opaque ones are compared.
            if (want >> 24 >= 128) {
                ASSERT_EQ(got, want) << l << ":" << i;
            }
        }
    // A two-pass pair (RGB 565 to L 8 has no kernel of its own).
    ImgBits l8 = ImgMemAlloc(L8, dims, 0, nullptr);
    ImgBltConvert(l8, nullptr, L8, nullptr, argb, nullptr, ARGB, nullptr, dims, levels, 0, &passes);
    EXPECT_EQ(passes, 1u);
    ImgBits c565 = ImgMemAlloc(C565, dims, 0, nullptr);
    ImgBltConvert(c565, nullptr, C565, nullptr, l8, nullptr, L8, nullptr, dims, levels, 0, &passes);
    EXPECT_EQ(passes, 1u);
    // The opposite direction above took one pass because L 8 to RGB 565 is registered. This one
    // goes to ARGB first and then to L 8.
    ImgBltConvert(l8, nullptr, L8, nullptr, c565, nullptr, C565, nullptr, dims, levels, 0, &passes);
    EXPECT_EQ(passes, 2u);
    for (ImgBits b : {source, dest, argb, l8, c565})
        MemFree(b);
}

}  // namespace

// ---- Blocks made by another encoder ------------------------------------------------

namespace {

// A file that cannot be opened gives an empty vector; the caller's size check reports it.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), f)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

// Reads in the machine's byte order, which matches the little-endian fields of a DDS file. `at` +
// 4 must lie within the data.
uint32_t Field32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

// DDS files from nvcompress decode as nvdecompress decodes them, within 1 per channel.
TEST(ImgBltBlocks, DecodeLikeNvdecompress) {
    TempFolder folder;
    std::string in = folder / "in.png";
    // The alpha is a diagonal ramp: i + j reaches 63 + 47 = 110 in the last corner, so it covers
    // the range from 0 to 1 and gives the alpha blocks of BC2 and BC3 real work.
    ASSERT_EQ(std::system(("convert rose: -resize 64x48! -alpha set -channel A -fx '(i+j)/110' "
                           "+channel png32:" + in + " 2>/dev/null").c_str()), 0);
    struct { const char* option; EGrFormat format; } kinds[] = {
        {"-bc1", BLT_DXT1}, {"-bc2", BLT_DXT3}, {"-bc3", BLT_DXT5}};
    for (auto k : kinds) {
        std::string dds = folder / (std::string(k.option + 1) + ".dds");
        std::string tga = folder / (std::string(k.option + 1) + ".tga");
        ASSERT_EQ(std::system(("nvcompress -nomips -alpha " + std::string(k.option) + " " + in + " " + dds +
                               " >/dev/null 2>&1").c_str()), 0) << "nvcompress (libnvtt-bin) missing";
        // Leaves its result next to the input under the same name with .tga, which is the path
        // built above.
        ASSERT_EQ(std::system(("nvdecompress " + dds + " >/dev/null 2>&1").c_str()), 0);
        std::vector<uint8_t> file = ReadFile(dds);
        // A DDS file starts with the 4-byte magic and a 124-byte header, and the blocks follow at
        // byte 128. The height is stored at offset 12, before the width at 16.
        ASSERT_GE(file.size(), 128u);
        ASSERT_EQ(std::memcmp(file.data(), "DDS ", 4), 0);
        Coord2u dims = {Field32(file, 16), Field32(file, 12)};
        ASSERT_EQ(dims.x, 64u);
        ASSERT_EQ(dims.y, 48u);
        std::vector<uint32_t> ours(dims.x * dims.y);
        // ImgBltConvert takes an array of level pointers. The file was made without mips, so one
        // entry on each side is enough.
        uint8_t* destTable[1]   = {reinterpret_cast<uint8_t*>(ours.data())};
        uint8_t* sourceTable[1] = {file.data() + 128};
        ImgBltConvert(destTable, nullptr, ARGB, nullptr, sourceTable, nullptr, k.format, nullptr,
                      dims, 1, 0, nullptr);
        MagickImage theirs;
        ASSERT_TRUE(MagickConvert(tga, nullptr, &theirs));
        ASSERT_EQ(theirs.pixels.size(), ours.size());
        // Tracks the largest difference of any channel, alpha included. A tolerance of 1 allows
        // for different rounding of interpolated colours.
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            for (uint32_t shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(int(ours[i] >> shift & 0xFF) - int(theirs.pixels[i] >> shift & 0xFF)));
        EXPECT_LE(worst, 1) << k.option;
    }
}

}  // namespace

namespace {

TEST(ImgBltConvertDeathTest, Refusals) {
    uint32_t pixel = 0;
    // Every entry points at the same single pixel, enough for a 1x1 image, so the arguments are
    // valid except for the one under test. The count must stay below MAX_LEVEL_COUNT; equal to it
    // is already refused.
    uint8_t* table[MAX_LEVEL_COUNT + 1];
    for (uint8_t*& entry : table)
        entry = reinterpret_cast<uint8_t*>(&pixel);
    EXPECT_DEATH(ImgBltConvert(table, nullptr, ARGB, nullptr, table, nullptr, ARGB, nullptr, {1, 1},
                               MAX_LEVEL_COUNT, 0, nullptr),
                 "levels < MAX_LEVEL_COUNT");
    // Nothing widens BGR 888 or narrows to INTZ.
    EXPECT_DEATH(ImgBltConvert(table, nullptr, ARGB, nullptr, table, nullptr, BGR, nullptr, {1, 1},
                               1, 0, nullptr),
                 "passOne");
    // RGB 565 widens to ARGB, so the first lookup succeeds and the refusal comes from the second.
    EXPECT_DEATH(ImgBltConvert(table, nullptr, GR_FORMAT_INTZ, nullptr, table, nullptr, C565,
                               nullptr, {1, 1}, 1, 0, nullptr),
                 "passTwo");
    // The kernel exists, but a paletted destination cannot choose entries without its palette.
    EXPECT_DEATH(ImgBltConvert(table, nullptr, P8, nullptr, table, nullptr, ARGB, nullptr, {1, 1},
                               1, 0, nullptr),
                 "destPalette");
}

}  // namespace
