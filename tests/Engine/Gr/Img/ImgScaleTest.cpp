#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Engine/Gr/Img/ImgScale.h"
#include "support/Magick.h"

namespace {

uint32_t Grey(uint32_t v, uint32_t a = 255) { return a << 24 | v * 0x010101; }

std::vector<uint32_t> Scale(const std::vector<uint32_t>& src, Coord2u srcDims, Coord2u dstDims,
                            float sharpness) {
    std::vector<uint32_t> dst(size_t(dstDims.x) * dstDims.y);
    ImgScale(dst.data(), dstDims, src.data(), srcDims, sharpness);
    return dst;
}

}  // namespace

TEST(ImgScale, WeightsAtHalfAndTheirSum) {
    const struct {
        float s, outer, inner;
    } rows[] = {{0, 0, 0.5f}, {1, -0.125f, 0.625f}, {0.5f, -0.0625f, 0.5625f}};
    for (const auto& r : rows) {
        EXPECT_EQ(ImgScaleB0(0.5f, r.s), r.outer);
        EXPECT_EQ(ImgScaleB1(0.5f, r.s), r.inner);
        EXPECT_EQ(ImgScaleB2(0.5f, r.s), r.inner);
        EXPECT_EQ(ImgScaleB3(0.5f, r.s), r.outer);
    }
    for (float t = 0; t < 1; t += 0.0625f)
        for (float s : {0.0f, 0.3f, 0.5f, 1.0f})
            EXPECT_NEAR(ImgScaleB0(t, s) + ImgScaleB1(t, s) + ImgScaleB2(t, s) + ImgScaleB3(t, s), 1, 1e-6);
    EXPECT_EQ(ImgScaleB1(0, 0.5f), 1);
}

TEST(ImgScale, HalvingVectors) {
    // 2x2 to 1x1 with sharpness 0: the plain average, halves rounded up
    // (red 1.5, green 1.5, blue 1.0).
    std::vector<uint32_t> four = {0xFF000000, 0xFF010201, 0xFF020202, 0xFF030201};
    EXPECT_EQ(Scale(four, {2, 2}, {1, 1}, 0)[0], 0xFF020201u);

    // Sharpness 1: -1/8, 5/8, 5/8, -1/8 per axis. Rows repeat, so only the
    // columns count: -40/8 + 0 + 500/8 - 200/8 = 32.5, rounded away from zero.
    std::vector<uint32_t> row = {Grey(0), Grey(100), Grey(200), Grey(40),
                                 Grey(0), Grey(100), Grey(200), Grey(40)};
    std::vector<uint32_t> half = Scale(row, {4, 2}, {2, 1}, 1);
    EXPECT_EQ(half[0], Grey(33));
    // Second column: taps 1..4 wrapping to 1, 2, 3, 0: -100/8 + 1000/8 + 200/8 - 0 = 137.5.
    EXPECT_EQ(half[1], Grey(138));
    // The general filter at 2:1 gives the same bits.
    std::vector<uint32_t> general(2);
    ImgScaleGeneral(general.data(), {2, 1}, row.data(), {4, 2}, 1);
    EXPECT_EQ(general, half);
}

TEST(ImgScale, EnlargingWrapsTapsAround) {
    // Rows of one grey each: destination row 0 of a 3x3 to 6x6 enlargement
    // sits at -0.25 and takes rows 1, 2, 0, 1 at fraction 0.75.
    const uint32_t values[3] = {10, 200, 90};
    std::vector<uint32_t> src;
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            src.push_back(Grey(values[y]));
    std::vector<uint32_t> dst = Scale(src, {3, 3}, {6, 6}, 0.5f);
    const float t = 0.75f, s = 0.5f;
    float want = ImgScaleB0(t, s) * 200 + ImgScaleB1(t, s) * 90 + ImgScaleB2(t, s) * 10 + ImgScaleB3(t, s) * 200;
    for (uint32_t x = 0; x < 6; ++x)
        EXPECT_EQ(dst[x], Grey(uint32_t(std::lround(want)))) << x << " want " << want;
    // The last row sits at 2.25: rows 1, 2, 0, 1 at fraction 0.25.
    want = ImgScaleB0(0.25f, s) * 200 + ImgScaleB1(0.25f, s) * 90 + ImgScaleB2(0.25f, s) * 10 +
           ImgScaleB3(0.25f, s) * 200;
    EXPECT_EQ(dst[30], Grey(uint32_t(std::lround(want))));
}

// Transparent taps carry no colour: a mix of opaque red and transparent blue
// comes out pure red wherever it is partly transparent.
TEST(ImgScale, TransparentTapsCarryNoColour) {
    std::mt19937          rng(2);
    std::vector<uint32_t> src(32 * 32);
    for (uint32_t& p : src)
        p = rng() & 1 ? 0xFFFF0000 : 0x000000FF;
    for (float s : {0.0f, 0.5f, 1.0f}) {
        for (Coord2u dims : {Coord2u{16, 16}, Coord2u{45, 20}, Coord2u{64, 64}}) {
            std::vector<uint32_t> dst = Scale(src, {32, 32}, dims, s);
            uint32_t partial = 0;
            for (uint32_t p : dst) {
                uint32_t a = p >> 24;
                if (a > 0 && a < 255) {
                    ++partial;
                    EXPECT_EQ(p & 0xFFFFFF, 0xFF0000u) << std::hex << p;
                }
            }
            EXPECT_GT(partial, 0u);
        }
    }
}

// Opaque pictures enlarged 2x and 3x at sharpness 0.5 beside ImageMagick's
// Catmull-Rom resize. Its resize cuts the filter at the picture's edges rather
// than reading virtual pixels, so it enlarges the picture tiled 3 x 3 and the
// middle tile is compared: there every tap wraps around as ours do. Its two
// passes clamp the overshoot of the first before the second, ours clamps once:
// pictures levelled into 20% to 80% never clamp and agree within 1; at full
// range the channels beside hard edges differ more.
TEST(ImgScale, EnlargingMatchesImageMagickCatmullRom) {
    const struct {
        const char* picture;
        bool        clampFree;
    } rows[] = {
        {"rose: +level 20%,80%", true},
        {"logo: -crop 160x120+200+140 +repage +level 20%,80%", true},
        {"rose:", false},
        {"logo: -crop 160x120+200+140 +repage", false},
    };
    for (const auto& row : rows) {
        const char* picture = row.picture;
        MagickImage source;
        ASSERT_TRUE(MagickConvert(picture, nullptr, &source)) << picture;
        MagickImage tiled{source.width * 3, source.height * 3, {}};
        for (uint32_t y = 0; y < tiled.height; ++y)
            for (uint32_t x = 0; x < tiled.width; ++x)
                tiled.pixels.push_back(source.pixels[(y % source.height) * source.width + x % source.width]);
        for (uint32_t factor : {2u, 3u}) {
            Coord2u     dims{source.width * factor, source.height * factor};
            MagickImage reference;
            std::string args = "{in} -virtual-pixel tile -filter Catrom -resize " +
                               std::to_string(factor * 100) + "% -crop " + std::to_string(dims.x) +
                               "x" + std::to_string(dims.y) + "+" + std::to_string(dims.x) + "+" +
                               std::to_string(dims.y) + " +repage";
            ASSERT_TRUE(MagickConvert(args, &tiled, &reference));
            ASSERT_EQ(reference.width, dims.x);
            ASSERT_EQ(reference.height, dims.y);
            std::vector<uint32_t> ours = Scale(source.pixels, {source.width, source.height}, dims, 0.5f);
            double sum = 0;
            int    largest = 0;
            size_t beyondOne = 0;
            for (size_t i = 0; i < ours.size(); ++i)
                for (int c = 0; c < 32; c += 8) {
                    int d = std::abs(int(ours[i] >> c & 0xFF) - int(reference.pixels[i] >> c & 0xFF));
                    sum += d;
                    largest = std::max(largest, d);
                    beyondOne += d > 1;
                }
            double mean = sum / double(ours.size() * 4);
            std::printf("Catmull-Rom %ux of %s: mean difference %.4f, largest %d, %zu of %zu beyond 1\n",
                        factor, picture, mean, largest, beyondOne, ours.size() * 4);
            EXPECT_LT(mean, row.clampFree ? 0.002 : 0.05);
            EXPECT_LE(beyondOne, row.clampFree ? 0 : ours.size() * 4 / 200);
        }
    }
}

// Every path of the filter gives the same bits, halving and general.
TEST(ImgScale, PathsAgree) {
    if (!ImgScalePathAvailable(IMG_SCALE_PATH_SSE2))
        GTEST_SKIP() << "only the portable path on this processor";
    std::mt19937          rng(6);
    std::vector<uint32_t> src(64 * 32);
    for (uint32_t& p : src)
        p = rng() % 3 ? rng() : (rng() | 0xFF000000);
    for (float s : {0.0f, 0.5f, 0.83f}) {
        std::vector<uint32_t> a(32 * 16), b(32 * 16);
        ImgScaleHalvePath(IMG_SCALE_PATH_PORTABLE, a.data(), src.data(), {64, 32}, s);
        ImgScaleHalvePath(IMG_SCALE_PATH_SSE2, b.data(), src.data(), {64, 32}, s);
        EXPECT_EQ(a, b) << s;
        std::vector<uint32_t> c(77 * 45), d(77 * 45);
        ImgScaleGeneralPath(IMG_SCALE_PATH_PORTABLE, c.data(), {77, 45}, src.data(), {64, 32}, s);
        ImgScaleGeneralPath(IMG_SCALE_PATH_SSE2, d.data(), {77, 45}, src.data(), {64, 32}, s);
        EXPECT_EQ(c, d) << s;
    }
}

TEST(ImgScaleDeathTest, HalvingNeedsPowersOfTwo) {
    uint32_t px[6] = {};
    EXPECT_DEATH(ImgScaleHalve(px, px, {3, 2}, 0.5f), "IsPow2");
}
