/*
 * Tests ImgJpegWrite from the outside: an independent decoder, djpeg, reads its output back, and
 * the pixels are compared by signal-to-noise ratio. ScreenPicture builds the input with
 * ImageMagick, so both tools must be installed. Other tests cover refused arguments, appending to
 * an array that already holds data, and several threads encoding one shared image.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Gr/Img/ImgJpeg.h"
#include "support/ImgFiles.h"
#include "support/TempFolder.h"

namespace {

// djpeg's decoding of a JPEG file as 0x00RRGGBB pixels; empty when it fails.
std::vector<uint32_t> Djpeg(const TArray<uint8_t>& jpeg, Coord2u* dims) {
    TempFolder folder;
    // Building the string from a pointer range keeps the zero bytes that JPEG data can contain.
    WriteFileText(folder / "in.jpg", std::string(jpeg.Ptr(), jpeg.Ptr() + jpeg.Count()));
    std::string command = "djpeg -pnm -outfile " + (folder / "out.ppm") + " " + (folder / "in.jpg") +
                          " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return {};
    std::string        ppm = ReadFileText(folder / "out.ppm");
    std::istringstream header(ppm);
    std::string        magic;
    uint32_t           maxval = 0;
    header >> magic >> dims->x >> dims->y >> maxval;
    // One whitespace byte separates the header from the pixels. If the header does not parse,
    // tellg gives -1 and start wraps to 0, but maxval is then 0 and the check below refuses the
    // file.
    size_t start = size_t(header.tellg()) + 1;
    size_t count = size_t(dims->x) * dims->y;
    // P6 with 255 means binary RGB, one byte a channel. A greyscale JPEG would come out as P5 and
    // be refused.
    if (magic != "P6" || maxval != 255 || ppm.size() < start + 3 * count)
        return {};
    std::vector<uint32_t> pixels(count);
    const uint8_t*        p = reinterpret_cast<const uint8_t*>(ppm.data()) + start;
    for (size_t i = 0; i < count; ++i, p += 3)
        pixels[i] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    return pixels;
}

// Peak signal-to-noise ratio in decibels over the three colour channels; the top byte is ignored.
// A mean squared error of 1 gives about 48.1, and 40 corresponds to about 6.5. Equal pictures
// return 99, which avoids dividing by zero. b must hold at least as many pixels as a.
double Psnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (uint32_t shift : {0, 8, 16}) {
            double d = double(a[i] >> shift & 0xFF) - double(b[i] >> shift & 0xFF);
            sum += d * d;
        }
    double mse = sum / (3.0 * a.size());
    return mse ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

// A screenshot-like picture: smooth shading, hard-edged grey panels and a
// photo (chroma costs most at hard edges between colours).
void ScreenPicture(uint32_t width, uint32_t height, ImgOwned* image) {
    MagickImage rose;
    // The exclamation mark forces exactly 150 x 100, which the row stride of 150 below relies on.
    // A failed ASSERT leaves only this function, not the calling test.
    ASSERT_TRUE(MagickConvert("rose: -resize 150x100!", nullptr, &rose));
    MagickImage picture;
    picture.width  = width;
    picture.height = height;
    picture.pixels.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Red rises from left to right, green from top to bottom, and blue along the diagonal
            // from 64 to at most 190.
            uint32_t p = 0xFF000000u | (x * 255 / width) << 16 | (y * 255 / height) << 8 |
                         ((x + y) * 127 / (width + height) + 64);
            // Panels are 40 x 24 and repeat every 120 columns and 96 rows, the first at x 40 to 79
            // and y 48 to 71.
            if (x / 40 % 3 == 1 && y / 24 % 4 == 2)
                p = 0xFF303030u;
            // Comes last, so the photo covers any panel beneath it.
            if (x >= 10 && x < 160 && y >= 10 && y < 110)
                p = rose.pixels[size_t(y - 10) * 150 + (x - 10)];
            picture.pixels[size_t(y) * width + x] = p;
        }
    ImgFromPicture(picture, GR_FORMAT_XRGB_8888, image);
}

}  // namespace

TEST(ImgJpeg, DjpegDecodesItWithinFortyDecibels) {
    ImgOwned image;
    ScreenPicture(640, 400, &image);
    TArray<uint8_t> out;
    ASSERT_TRUE(ImgJpegWrite(image.bits, nullptr, GR_FORMAT_XRGB_8888, image.dims, 1, &out));
    // Fatal, since the marker checks below index from both ends. A JPEG stream starts with FF D8
    // and ends with FF D9.
    ASSERT_GT(out.Count(), 4u);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xD8);
    EXPECT_EQ(out[out.Count() - 2], 0xFF);
    EXPECT_EQ(out[out.Count() - 1], 0xD9);
    Coord2u               dims = {};
    std::vector<uint32_t> decoded = Djpeg(out, &dims);
    // If djpeg fails to run, dims stays 0 x 0 and the test stops here, before Psnr gets an empty
    // picture.
    ASSERT_EQ(dims.x, 640u);
    ASSERT_EQ(dims.y, 400u);
    std::vector<uint32_t> want = ImgLevelArgb(image.bits, GR_FORMAT_XRGB_8888, image.dims, 0, nullptr);
    for (uint32_t& p : want)
        p &= 0xFFFFFF;
    double psnr = Psnr(decoded, want);
    RecordProperty("psnr", std::to_string(psnr));
    EXPECT_GE(psnr, 40.0);
}

TEST(ImgJpeg, RefusesWhatItCannotEncodeAndLeavesTheArray) {
    ImgOwned image;
    image.bits = ImgMemAlloc(GR_FORMAT_ARGB_8888, {8, 8}, 0, nullptr);
    // Each row breaks one condition: the format, a zero side, or more than one level.
    const struct {
        EGrFormat format;
        Coord2u   dims;
        uint32_t  levels;
    } rows[] = {
        {GR_FORMAT_ARGB_8888, {8, 8}, 1}, {GR_FORMAT_RGB_888, {8, 8}, 1},
        {GR_FORMAT_XRGB_8888, {0, 0}, 1}, {GR_FORMAT_XRGB_8888, {1, 0}, 1},
        {GR_FORMAT_XRGB_8888, {0, 1}, 1}, {GR_FORMAT_XRGB_8888, {8, 8}, 2},
    };
    TArray<uint8_t> out;
    // This byte shows both that a refused call adds nothing and that a successful one appends.
    out.Add(7);
    for (const auto& r : rows) {
        EXPECT_FALSE(ImgJpegWrite(image.bits, nullptr, r.format, r.dims, r.levels, &out))
            << r.format << " " << r.dims.x << "x" << r.dims.y << " " << r.levels;
        EXPECT_EQ(out.Count(), 1u);
    }
    // A 1 x 1 image is a picture like any other, appended after what the array holds.
    ASSERT_TRUE(ImgJpegWrite(image.bits, nullptr, GR_FORMAT_XRGB_8888, {1, 1}, 1, &out));
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 0xFF);
}

TEST(ImgJpeg, ThreadsEncodeAtOnceWithTheSameBytes) {
    ImgOwned image;
    ScreenPicture(200, 120, &image);
    TArray<uint8_t> alone;
    ASSERT_TRUE(ImgJpegWrite(image.bits, nullptr, GR_FORMAT_XRGB_8888, image.dims, 1, &alone));
    // Sized before any thread starts, so the references the threads capture stay valid.
    std::vector<TArray<uint8_t>> outs(4);
    std::vector<std::thread>     threads;
    for (TArray<uint8_t>& out : outs)
        threads.emplace_back([&image, &out] {
            ImgJpegWrite(image.bits, nullptr, GR_FORMAT_XRGB_8888, image.dims, 1, &out);
        });
    for (std::thread& t : threads)
        t.join();
    for (const TArray<uint8_t>& out : outs) {
        // Fatal, so that memcmp does not read past a shorter result. It also catches a failed
        // encode, whose return value the threads drop.
        ASSERT_EQ(out.Count(), alone.Count());
        EXPECT_EQ(std::memcmp(out.Ptr(), alone.Ptr(), alone.Count()), 0);
    }
}
