/*
 * Checks the BMP reader, the writer and the run-length coder against outside programs, hand-made
 * code vectors and generated content files. Files are held as byte vectors: Write turns an image
 * into one, Decode probes it and reads it back, and Probe asks only for the verdict. Comparisons
 * with ImageMagick and stb_image are made on 32-bit ARGB pixels, so that differing storage formats
 * do not matter, while the run-length tests compare raw index bytes. ImageMagick has to be
 * installed for the tests that exchange files with it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Gr/Img/ImgBmp.h"
#include "content/ContentPicture.h"
#include "support/ImgFiles.h"

namespace {

// Hands both halves of the reader to ImgDecodeFile, so a test that uses this covers the probe as
// well as the decoder.
bool Decode(const std::vector<uint8_t>& file, ImgDecoded* image) {
    return ImgDecodeFile(ImgBmpProbe, ImgBmpDecode, file, image);
}

bool Probe(const std::vector<uint8_t>& file) {
    return ImgBmpProbe(file.data(), file.size(), nullptr, nullptr, nullptr);
}

// The 1 is the level count. A refused write is recorded as a failure here, but the caller still
// gets whatever bytes the writer left and carries on.
std::vector<uint8_t> Write(const ImgOwned& image, bool rle) {
    TArray<uint8_t> out;
    EXPECT_TRUE(ImgBmpWrite(image.bits, image.palette, image.format, image.dims, 1, rle, &out));
    return ImgArrayBytes(out);
}

}  // namespace

TEST(ImgBmp, ReadsImageMagickFilesAsImageMagickDoes) {
    // The width of 61 makes row padding matter, since bitmap rows end on a multiple of four bytes:
    // 61 index bytes become 64, 122 bytes at 16 bits become 124, and 183 bytes at 24 bits become
    // 184. A reader that ignored padding would shear the picture.
    MagickImage paletted = ImgTestPicture(61, 19, 200, false, 1);
    MagickImage colours  = ImgTestPicture(61, 19, 0, false, 2);
    MagickImage alpha    = ImgTestPicture(61, 19, 0, true, 3);
    const MagickFileCase rows[] = {
        {"{in} -type Palette -compress None bmp3:{out}", &paletted, GR_FORMAT_P_8},
        {"{in} -type Palette -compress RLE bmp3:{out}", &paletted, GR_FORMAT_P_8},
        {"{in} -alpha off -define bmp:subtype=RGB555 bmp:{out}", &colours, GR_FORMAT_RGB_555},
        {"{in} -alpha off -define bmp:subtype=RGB565 bmp:{out}", &colours, GR_FORMAT_RGB_565},
        {"{in} -type TrueColor bmp3:{out}", &colours, GR_FORMAT_RGB_888},
        {"{in} -type TrueColorAlpha bmp:{out}", &alpha, GR_FORMAT_ARGB_8888},
    };
    for (const MagickFileCase& r : rows)
        ImgExpectReadsLikeMagick(ImgBmpProbe, ImgBmpDecode, r, "{file}");
}

TEST(ImgBmp, WrittenFilesReadBackThroughImageMagickAndStb) {
    MagickImage colours  = ImgTestPicture(37, 23, 0, false, 4);
    MagickImage paletted = ImgTestPicture(37, 23, 150, false, 5);
    // Long runs, so that run-length coding wins.
    MagickImage runs = ImgTestPicture(64, 32, 3, false, 6);
    // Copies the first pixel of each group of 16 over the group, so pixel 37 takes pixel 32.
    // Working in place is fine because an index divisible by 16 maps to itself. The width of 64
    // holds four whole groups, so no group crosses a row.
    for (uint32_t i = 0; i < runs.pixels.size(); ++i)
        runs.pixels[i] = runs.pixels[i / 16 * 16];
    const struct {
        EGrFormat          format;
        const MagickImage* picture;
        bool               rle;
        uint32_t           compression;
    } rows[] = {
        {GR_FORMAT_XRGB_8888, &colours, false, BMP_COMP_BITFIELDS},
        {GR_FORMAT_RGB_888, &colours, false, BMP_COMP_NONE},
        {GR_FORMAT_RGB_565, &colours, false, BMP_COMP_BITFIELDS},
        {GR_FORMAT_RGB_555, &colours, false, BMP_COMP_NONE},
        {GR_FORMAT_P_8, &paletted, false, BMP_COMP_NONE},
        {GR_FORMAT_P_8, &runs, true, BMP_COMP_RLE8},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.format << (r.rle ? " rle" : ""));
        ImgOwned image;
        ImgFromPicture(*r.picture, r.format, &image);
        std::vector<uint8_t> file = Write(image, r.rle);
        // Byte 30 is the compression field: 14 bytes of file header, then 16 bytes into the info
        // header.
        EXPECT_EQ(LoadLe32(&file[30]), r.compression);
        // The expected pixels come from the converted image, not from the original picture. What
        // RGB 565 or 555 loses in that conversion therefore does not count as a difference, and
        // the three readers can be held to exact equality.
        std::vector<uint32_t> want =
            ImgLevelArgb(image.bits, image.format, image.dims, 0, image.palette);

        MagickImage magick;
        ASSERT_TRUE(MagickReadFile(file, "bmp:{file}", &magick));
        EXPECT_EQ(magick.pixels, want);
        // stb_image has no run-length BMP reader.
        if (!r.rle) {
            Coord2u stbDims = {};
            EXPECT_EQ(StbReadArgb(file, &stbDims), want);
        }
        ImgDecoded back;
        ASSERT_TRUE(Decode(file, &back));
        EXPECT_EQ(back.format, r.format);
        EXPECT_EQ(ImgLevelPicture(back).pixels, want);
    }
}

TEST(ImgBmp, WriterRefusesWhatABitmapCannotHold) {
    ImgOwned image;
    ImgFromPicture(ImgTestPicture(4, 4, 0, true, 7), GR_FORMAT_ARGB_8888, &image);
    TArray<uint8_t> out;
    EXPECT_FALSE(ImgBmpWritePlain(image.bits, nullptr, GR_FORMAT_ARGB_8888, {4, 4}, 1, &out));
    for (EGrFormat format : {GR_FORMAT_ARGB_1555, GR_FORMAT_L_8, GR_FORMAT_DXT1, GR_FORMAT_A_8})
        EXPECT_FALSE(ImgBmpWritePlain(image.bits, nullptr, format, {4, 4}, 1, &out)) << format;
    // Two levels are refused even though RGB 565 itself can be written, and the next line does the
    // same for a width of 0.
    EXPECT_FALSE(ImgBmpWritePlain(image.bits, nullptr, GR_FORMAT_RGB_565, {4, 4}, 2, &out));
    EXPECT_FALSE(ImgBmpWritePlain(image.bits, nullptr, GR_FORMAT_RGB_565, {0, 4}, 1, &out));
    // The array is shared by the calls above, so this shows that none of the refusals left bytes
    // in it.
    EXPECT_EQ(out.Count(), 0u);
}

TEST(ImgBmp, RunLengthDecodingVectors) {
    // Codes start at the bottom row while the expected pixels start at the top. In "delta skips
    // with 0" the delta moves 2 right and 1 up from the bottom left, so the bottom row and two
    // pixels of the top row become 0; then comes one 9, and the end-of-bitmap code fills the last
    // two pixels with 255. Skipped pixels are thus 0, and pixels closed off by an end code are
    // 255.
    const struct {
        const char*          name;
        Coord2u              dims;
        std::vector<uint8_t> codes;
        std::vector<uint8_t> pixels;  // top row first
    } rows[] = {
        {"run then end of line fills", {5, 1}, {3, 7, 0, 0}, {7, 7, 7, 255, 255}},
        {"end of bitmap at once", {3, 2}, {0, 1}, {255, 255, 255, 255, 255, 255}},
        {"delta skips with 0", {5, 2}, {0, 2, 2, 1, 1, 9, 0, 1}, {0, 0, 9, 255, 255, 0, 0, 0, 0, 0}},
        {"absolute, padded", {4, 1}, {0, 3, 1, 2, 3, 0, 1, 4}, {1, 2, 3, 4}},
        {"absolute past the row end is dropped", {2, 2}, {0, 3, 5, 6, 7, 0, 0, 0, 0, 1},
         {255, 255, 5, 6}},
        // A row filled before its end-of-line code takes the rest of the run on
        // its first pixel; the end-of-line code then only opens it.
        {"full row, run goes on", {2, 2}, {4, 3, 0, 0, 2, 1}, {1, 1, 3, 3}},
        // Codes that run past the image stop at its end.
        {"run past the end", {2, 1}, {200, 4}, {4, 4}},
        {"delta past the end", {2, 2}, {1, 5, 0, 2, 255, 255, 9, 9}, {0, 0, 5, 0}},
        {"data ends: end-of-line codes", {2, 2}, {1, 6}, {255, 255, 6, 255}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // No vector expects 0xAB, so a pixel the decoder fails to write shows up as a mismatch.
        std::vector<uint8_t> pixels(size_t(r.dims.x) * r.dims.y, 0xAB);
        ImgBmpDecodeRle8(r.codes.data(), r.codes.size(), r.dims, pixels.data());
        EXPECT_EQ(pixels, r.pixels);
    }
}

TEST(ImgBmp, RunLengthEncodingVectorsAndRoundTrip) {
    // The 1 and the 2 come out as runs of one, because a literal group needs at least three
    // pixels: the counts 0, 1 and 2 after a zero byte are escape codes. The four 3s make one run,
    // and the end-of-bitmap code brings the total to 8 bytes, which is why a room of 5 must fail
    // below.
    const uint8_t row[] = {1, 2, 3, 3, 3, 3};
    uint8_t       out[64];
    uint64_t      written = 0;
    ASSERT_TRUE(ImgBmpEncodeRle8(row, {6, 1}, out, sizeof(out), &written));
    EXPECT_EQ(std::vector<uint8_t>(out, out + written),
              (std::vector<uint8_t>{1, 1, 1, 2, 4, 3, 0, 1}));
    // Never beyond the room given.
    EXPECT_FALSE(ImgBmpEncodeRle8(row, {6, 1}, out, 5, &written));

    // Literal groups, long runs, runs across the 255 limit, several rows.
    std::vector<uint8_t> image(300 * 3);
    // The 280 sevens exceed the longest run of 255 and have to be split. From there to pixel 599
    // neighbours always differ, which calls for literals, and the last row is made of runs of
    // five.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = i < 280 ? 7 : i < 600 ? uint8_t(i * 37) : uint8_t(i / 5);
    std::vector<uint8_t> codes(image.size() * 2);
    ASSERT_TRUE(ImgBmpEncodeRle8(image.data(), {300, 3}, codes.data(), codes.size(), &written));
    std::vector<uint8_t> back(image.size());
    ImgBmpDecodeRle8(codes.data(), written, {300, 3}, back.data());
    EXPECT_EQ(back, image);
}

TEST(ImgBmp, EdgeCasesOfTheHeader) {
    // A 32-bit uncompressed file is RGB 888: the fourth byte is dropped.
    std::vector<uint8_t> file;
    // There is one row, so row order plays no part. 0x11223344 is stored low byte first as 44 33
    // 22 11, and the 11 is what gets dropped.
    ContentPictureBmp32Plain({2, 1}, {0x11223344, 0x55667788}, &file);
    ImgDecoded image;
    ASSERT_TRUE(Decode(file, &image));
    EXPECT_EQ(image.format, GR_FORMAT_RGB_888);
    EXPECT_EQ(std::vector<uint8_t>(image.bits[0], image.bits[0] + 6),
              (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x88, 0x77, 0x66}));

    // A P 8 image whose run-length codes are not smaller is written plain.
    ImgOwned noisy;
    ImgFromPicture(ImgTestPicture(16, 16, 256, false, 8), GR_FORMAT_P_8, &noisy);
    std::vector<uint8_t> plain = Write(noisy, true);
    EXPECT_EQ(LoadLe32(&plain[30]), BMP_COMP_NONE);
    // Headers of 14 and 40 bytes and 256 palette entries of 4 bytes come to 1078, and the pixels
    // start at the next multiple of four. A width of 16 needs no row padding, hence 256 bytes of
    // pixels.
    EXPECT_EQ(LoadLe32(&plain[10]), 1080u);
    EXPECT_EQ(plain.size(), 1080u + 256);
}

TEST(ImgBmp, MalformedFilesAreNotBitmaps) {
    for (uint32_t fault = 0; fault < CONTENT_BMP_FAULTS; ++fault) {
        SCOPED_TRACE(ContentBmpFaultName(ContentBmpFault(fault)));
        std::vector<uint8_t> file;
        ContentWriteBmpMalformed(ContentBmpFault(fault), &file);
        EXPECT_FALSE(Probe(file));
        ImgOwned target;
        ImgFromPicture(ImgTestPicture(4, 4, 0, false, 9), GR_FORMAT_RGB_888, &target);
        // The decoder is called without a probe before it, so it has to refuse the file by itself.
        // The cuts below grow with the offset: every length up to 8 is tried, then 10, 12, 14, 16,
        // 19 and so on, which is densest over the headers.
        EXPECT_FALSE(ImgBmpDecode(file.data(), file.size(), GR_FORMAT_RGB_888, {4, 4}, 1,
                                  target.bits, nullptr));
        // Every cut of a file is refused, never read past its end.
        for (size_t cut = 0; cut < file.size(); cut += 1 + cut / 8)
            EXPECT_FALSE(ImgBmpProbe(file.data(), cut, nullptr, nullptr, nullptr));
    }
}

TEST(ImgBmp, ReadsTheContentSetsPictures) {
    for (uint32_t variant = 0; variant < CONTENT_BMP_VARIANTS; ++variant) {
        SCOPED_TRACE(variant);
        ContentPicture       picture;
        std::vector<uint8_t> file;
        // The generator returns the picture along with the file, so the expected format, size and
        // pixels come from it and not from a second reader.
        ContentWriteBmpVariant(variant, &picture, &file);
        ImgDecoded image;
        ASSERT_TRUE(Decode(file, &image));
        EXPECT_EQ(image.format, picture.format);
        EXPECT_EQ(image.dims.x, picture.dims.x);
        EXPECT_EQ(image.dims.y, picture.dims.y);
        EXPECT_EQ(ImgLevelPicture(image).pixels, picture.levels[0]);
    }
}
