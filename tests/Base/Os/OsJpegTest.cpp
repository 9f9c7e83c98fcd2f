#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <turbojpeg.h>

#include "Base/Os/OsJpeg.h"

TEST(OsJpeg, EncodesIntoTheCallersBufferOnly) {
    const uint32_t       w = 64, h = 48;
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7 / 5);
    uint64_t bound = OsJpegBound(w, h);
    ASSERT_GT(bound, 0u);
    std::vector<uint8_t> out(bound);
    uint64_t             written = 0;
    ASSERT_TRUE(OsJpegEncodeBgrx(pixels.data(), w, h, 95, out.data(), out.size(), &written));
    EXPECT_GT(written, 0u);
    EXPECT_LE(written, bound);
    // A lower quality takes fewer bytes; a buffer below the bound is refused
    // rather than replaced by one of the library's.
    uint64_t lower = 0;
    ASSERT_TRUE(OsJpegEncodeBgrx(pixels.data(), w, h, 30, out.data(), out.size(), &lower));
    EXPECT_LT(lower, written);
    EXPECT_FALSE(OsJpegEncodeBgrx(pixels.data(), w, h, 95, out.data(), bound - 1, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(OsJpegEncodeBgrx(pixels.data(), 0, h, 95, out.data(), out.size(), &written));
}

namespace {

// Gradients, hard-edged panels and noise: every band codes to data of its own.
std::vector<uint8_t> Picture(uint32_t w, uint32_t h) {
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    uint32_t             seed = 12345;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            seed       = seed * 1103515245u + 12345u;
            uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
            p[0]       = uint8_t(x * 255 / w);
            p[1]       = uint8_t(y * 255 / h);
            p[2]       = uint8_t((x / 24 + y / 16) % 3 ? seed >> 24 : 200);
            p[3]       = uint8_t(seed >> 16);
        }
    return pixels;
}

// TurboJPEG's decoding as RGB; empty when it fails or warns (a restart marker
// out of turn is a warning the decoder recovers from).
std::vector<uint8_t> Decode(const uint8_t* jpeg, size_t size, uint32_t w, uint32_t h) {
    tjhandle             d = tjInitDecompress();
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    int                  jw = 0, jh = 0, sub = 0, space = 0;
    const bool ok = tjDecompressHeader3(d, jpeg, size, &jw, &jh, &sub, &space) == 0 && jw == int(w) &&
                    jh == int(h) && sub == TJSAMP_444 &&
                    tjDecompress2(d, jpeg, size, rgb.data(), int(w), int(w) * 3, int(h), TJPF_RGB,
                                  TJFLAG_STOPONWARNING) == 0;
    tjDestroy(d);
    return ok ? rgb : std::vector<uint8_t>{};
}

}  // namespace

// Pictures taller than a band are coded in bands joined by restart markers;
// any decoder must see the picture TurboJPEG codes whole with the same
// settings: the same pixels exactly, since only the DC prediction's links
// between the bands differ.
TEST(OsJpeg, BandsDecodeToThePictureCodedWhole) {
    const struct {
        uint32_t w, h;
        uint32_t restarts;  // markers between the bands of 32 rows
    } rows[] = {
        {1, 1, 0},      {7, 9, 0},      {32, 32, 0},     {64, 64, 1},     {65, 65, 2},      {100, 128, 3},
        {100, 129, 4},  {31, 200, 6},   {333, 517, 16},  {640, 1100, 34}, {1920, 1080, 33},
    };
    tjhandle compressor = tjInitCompress();
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        const std::vector<uint8_t> pixels = Picture(r.w, r.h);
        std::vector<uint8_t>       ours(OsJpegBound(r.w, r.h));
        uint64_t                   written = 0;
        ASSERT_TRUE(OsJpegEncodeBgrx(pixels.data(), r.w, r.h, 95, ours.data(), ours.size(), &written));
        unsigned char* whole = nullptr;
        unsigned long  size  = 0;
        ASSERT_EQ(tjCompress2(compressor, pixels.data(), int(r.w), int(r.w) * 4, int(r.h), TJPF_BGRX, &whole,
                              &size, TJSAMP_444, 95, 0),
                  0);
        const std::vector<uint8_t> want = Decode(whole, size, r.w, r.h);
        tjFree(whole);
        ASSERT_FALSE(want.empty());
        const std::vector<uint8_t> got = Decode(ours.data(), written, r.w, r.h);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
        // The markers, in turn from 0 to 7 and round again; no 0xFF byte of
        // the coded data stands unstuffed.
        uint32_t restarts = 0;
        for (size_t i = 2; i + 1 < written; ++i)
            if (ours[i] == 0xFF && ours[i + 1] >= 0xD0 && ours[i + 1] <= 0xD7) {
                EXPECT_EQ(ours[i + 1], 0xD0 + restarts % 8) << "at " << i;
                ++restarts;
            }
        EXPECT_EQ(restarts, r.restarts);
    }
    tjDestroy(compressor);
}
