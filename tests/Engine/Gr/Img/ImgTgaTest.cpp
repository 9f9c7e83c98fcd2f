/*
 * Checks the TGA reader and writer against ImageMagick, stb_image and the content set's own files.
 * For the writer, a picture is converted to an engine format as an ImgOwned, written to bytes, and
 * those bytes are read by the outside readers and by the probe and decoder here. For the reader,
 * files come from ImageMagick or the content writers, some of them malformed or cut short. Pixels
 * are mostly compared as 32-bit ARGB, so files of different formats share one form of expectation.
 * The tests share no state.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Gr/Img/ImgTga.h"
#include "content/ContentPicture.h"
#include "support/ImgFiles.h"

namespace {

bool TgaDecode(const std::vector<uint8_t>& file, ImgDecoded* image) {
    return ImgDecodeFile(ImgTgaProbe, ImgTgaDecode, file, image);
}

// EXPECT is used because gtest's ASSERT macros need a function returning void. After a failed
// write the caller therefore goes on with whatever bytes there are.
std::vector<uint8_t> Write(const ImgOwned& image) {
    TArray<uint8_t> out;
    EXPECT_TRUE(ImgTgaWrite(image.bits, image.palette, image.format, image.dims, 1, &out));
    return ImgArrayBytes(out);
}

}  // namespace

TEST(ImgTga, ReadsImageMagickFilesAsImageMagickDoes) {
    MagickImage paletted = ImgTestPicture(45, 17, 200, false, 11);
    MagickImage colours  = ImgTestPicture(45, 17, 0, false, 12);
    MagickImage alpha    = ImgTestPicture(45, 17, 0, true, 13);
    // A row with RLE names the same format as its plain twin, since compression changes the
    // storage and not the pixel format. The TopLeft row covers files that store their top row
    // first.
    const MagickFileCase rows[] = {
        {"{in} -type Palette tga:{out}", &paletted, GR_FORMAT_P_8},
        {"{in} -type Palette -compress RLE tga:{out}", &paletted, GR_FORMAT_P_8},
        {"{in} -alpha off -type TrueColor tga:{out}", &colours, GR_FORMAT_RGB_888},
        {"{in} -alpha off -type TrueColor -compress RLE tga:{out}", &colours, GR_FORMAT_RGB_888},
        {"{in} -alpha off -type TrueColor -orient TopLeft tga:{out}", &colours, GR_FORMAT_RGB_888},
        {"{in} -type TrueColorAlpha tga:{out}", &alpha, GR_FORMAT_ARGB_8888},
        {"{in} -type TrueColorAlpha -compress RLE tga:{out}", &alpha, GR_FORMAT_ARGB_8888},
        {"{in} -colorspace Gray -type Grayscale tga:{out}", &colours, GR_FORMAT_L_8},
        {"{in} -colorspace Gray -type Grayscale -compress RLE tga:{out}", &colours, GR_FORMAT_L_8},
    };
    // With -auto-orient ImageMagick turns the picture upright by the file's orientation, so both
    // row orders compare as the same picture.
    for (const MagickFileCase& r : rows)
        ImgExpectReadsLikeMagick(ImgTgaProbe, ImgTgaDecode, r, "tga:{file} -auto-orient");
}

TEST(ImgTga, WrittenFilesReadBackThroughImageMagickAndStb) {
    MagickImage colours  = ImgTestPicture(33, 21, 0, true, 14);
    MagickImage paletted = ImgTestPicture(33, 21, 180, false, 15);
    MagickImage seeThrough = ImgTestPicture(33, 21, 180, true, 16);
    const struct {
        EGrFormat          format;
        const MagickImage* picture;
        bool               stb;  // stb_image drops 16-bit alpha and has no alpha-only form
    } rows[] = {
        {GR_FORMAT_ARGB_8888, &colours, true},  {GR_FORMAT_RGB_888, &colours, true},
        {GR_FORMAT_ARGB_1555, &colours, false}, {GR_FORMAT_RGB_555, &colours, true},
        {GR_FORMAT_L_8, &colours, true},        {GR_FORMAT_P_8, &paletted, true},
        {GR_FORMAT_P_8, &seeThrough, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.format);
        ImgOwned image;
        ImgFromPicture(*r.picture, r.format, &image);
        std::vector<uint8_t> file = Write(image);
        // The expectation comes from the converted image and not from the source picture, so what
        // is lost in going to 16 bits, grey or a palette is lost on both sides.
        std::vector<uint32_t> want =
            ImgLevelArgb(image.bits, image.format, image.dims, 0, image.palette);
        // Compared at the file's precision: readers widen 5-bit channels their own way.
        MagickImage magick;
        ASSERT_TRUE(MagickReadFile(file, "tga:{file} -auto-orient", &magick));
        // For example, a 5-bit 31 may be widened to 248 or to 255; both have the same top five
        // bits.
        EXPECT_EQ(ImgNarrowArgb(magick.pixels, r.format), ImgNarrowArgb(want, r.format));
        if (r.stb) {
            Coord2u stbDims = {};
            EXPECT_EQ(ImgNarrowArgb(StbReadArgb(file, &stbDims), r.format),
                      ImgNarrowArgb(want, r.format));
        }
        ImgDecoded back;
        ASSERT_TRUE(TgaDecode(file, &back));
        EXPECT_EQ(back.format, r.format);
        // Our own decoder gets no such allowance: its pixels must equal the expectation bit for
        // bit.
        EXPECT_EQ(ImgLevelPicture(back).pixels, want);
    }
}

TEST(ImgTga, WriterLayout) {
    // Long runs: the run-length form wins; noise: the plain rows do.
    MagickImage runs = ImgTestPicture(40, 8, 2, false, 17);
    // Integer division rounds down to the first pixel of each ten, so pixels 10 to 19 all take
    // pixel 10. Doing this in place works because that first pixel is copied onto itself. 40 is a
    // multiple of 10, so no run crosses a row's end.
    for (uint32_t i = 0; i < runs.pixels.size(); ++i)
        runs.pixels[i] = runs.pixels[i / 10 * 10];
    MagickImage noise = ImgTestPicture(40, 8, 0, false, 18);
    // Neighbours differ by 0x010203 in their low 24 bits, so no two in a row are equal. From i =
    // 255 the product passes 24 bits, and the OR keeps alpha at 255 regardless.
    for (uint32_t i = 0; i < noise.pixels.size(); ++i)
        noise.pixels[i] = 0xFF000000u | i * 0x010203u;
    for (const MagickImage* picture : {&runs, &noise}) {
        ImgOwned image;
        ImgFromPicture(*picture, GR_FORMAT_RGB_888, &image);
        std::vector<uint8_t> file = Write(image);
        // Byte 2 of the header is the image type: 2 is plain true colour, 10 the same with
        // run-length packets.
        EXPECT_EQ(file[2], picture == &runs ? 10 : 2);
        EXPECT_EQ(file[17] & 0x20, 0) << "written bottom row first";
        // The file ends in 18 signature bytes, the last a zero, which the range leaves out.
        EXPECT_EQ(std::string(file.end() - 18, file.end() - 1), "TRUEVISION-XFILE.");
        if (picture == &noise) {
            // 18 bytes of header, 960 of pixels and 26 of footer: 1004, with nothing between them.
            EXPECT_EQ(file.size(), 18u + 40 * 8 * 3 + 26);
        }
    }
    // A fully opaque palette is written with 24-bit entries, else with 32.
    for (bool alpha : {false, true}) {
        ImgOwned image;
        ImgFromPicture(ImgTestPicture(8, 8, 20, alpha, 19), GR_FORMAT_P_8, &image);
        // An entry of 0 has alpha 0 and would by itself make the palette count as not opaque.
        // Filling such entries leaves the choice of entry size to the remaining colours.
        for (ColorArgb& entry : image.palette)
            if (!entry)
                entry = 0xFF000000u;
        std::vector<uint8_t> file = Write(image);
        // Byte 7 holds the bits per palette entry.
        EXPECT_EQ(file[7], alpha ? 32 : 24);
        // The whole descriptor byte is compared: 8 alpha bits in its low four bits and the row
        // order bit clear, whichever entry size was chosen.
        EXPECT_EQ(file[17], 8);
    }
    ImgOwned image;
    ImgFromPicture(ImgTestPicture(4, 4, 0, false, 20), GR_FORMAT_RGB_565, &image);
    TArray<uint8_t> out;
    // Three refusals: a format TGA has no form for, as its 16-bit pixels are 5-5-5, then a count
    // of 2, then palette indices without a palette. The output must still be empty after all
    // three.
    EXPECT_FALSE(ImgTgaWrite(image.bits, nullptr, GR_FORMAT_RGB_565, {4, 4}, 1, &out));
    EXPECT_FALSE(ImgTgaWrite(image.bits, nullptr, GR_FORMAT_RGB_888, {4, 4}, 2, &out));
    EXPECT_FALSE(ImgTgaWrite(image.bits, nullptr, GR_FORMAT_P_8, {4, 4}, 1, &out));
    EXPECT_EQ(out.Count(), 0u);
}

TEST(ImgTga, ReadsTheContentSetsPictures) {
    for (uint32_t variant = 0; variant < CONTENT_TGA_VARIANTS; ++variant) {
        SCOPED_TRACE(variant);
        ContentPicture       picture;
        std::vector<uint8_t> file;
        ContentWriteTgaVariant(variant, &picture, &file);
        ImgDecoded image;
        ASSERT_TRUE(TgaDecode(file, &image));
        EXPECT_EQ(image.format, picture.format);
        EXPECT_EQ(image.dims.x, picture.dims.x);
        // The vectors carry no shape, so the width is checked apart; equal lengths then settle the
        // height.
        EXPECT_EQ(ImgLevelPicture(image).pixels, picture.levels[0]);
    }
}

TEST(ImgTga, MalformedFilesAreNotTga) {
    for (uint32_t fault = 0; fault < CONTENT_TGA_FAULTS; ++fault) {
        SCOPED_TRACE(ContentTgaFaultName(ContentTgaFault(fault)));
        std::vector<uint8_t> file;
        ContentWriteTgaMalformed(ContentTgaFault(fault), &file);
        EXPECT_FALSE(ImgTgaProbe(file.data(), file.size(), nullptr, nullptr, nullptr));
        ImgOwned target;
        ImgFromPicture(ImgTestPicture(13, 6, 0, false, 21), GR_FORMAT_RGB_888, &target);
        // The decoder is called directly with a real target, so it has to refuse the file itself
        // and cannot lean on the probe having done so.
        EXPECT_FALSE(ImgTgaDecode(file.data(), file.size(), GR_FORMAT_RGB_888, {13, 6}, 1,
                                  target.bits, nullptr));
    }
}

TEST(ImgTga, CutRunLengthDataLeavesTheRestZero) {
    ContentPicture       picture;
    std::vector<uint8_t> file;
    ContentWriteTgaVariant(6, &picture, &file);  // run-length grey, no footer
    // Cut inside a run packet's header and inside a raw packet.
    for (size_t keep : {file.size() - 1, file.size() / 2}) {
        SCOPED_TRACE(keep);
        std::vector<uint8_t> cut(file.begin(), file.begin() + keep);
        ImgDecoded           image;
        ASSERT_TRUE(TgaDecode(cut, &image));
        std::vector<uint32_t> got  = ImgLevelPicture(image).pixels;
        const auto&           want = picture.levels[0];
        // Rows arrive bottom first: the pixels the data reached match, the
        // rest is black.
        size_t reached = 0;
        uint32_t w = picture.dims.x, h = picture.dims.y;
        for (size_t n = 0; n < got.size(); ++n) {
            // With w = 4 and h = 3, n = 0 gives 2 * 4 + 0 = 8, the start of the bottom row, and n
            // = 4 gives 1 * 4 + 0 = 4, the row above.
            size_t at = size_t(h - 1 - n / w) * w + n % w;  // n-th pixel of the file
            if (got[at] != want[at])
                break;
            // A black pixel past the cut also matches and moves this on, which does no harm:
            // whatever follows the first mismatch must still be black.
            reached = n + 1;
        }
        for (size_t n = reached; n < got.size(); ++n)
            EXPECT_EQ(got[size_t(h - 1 - n / w) * w + n % w], 0xFF000000u) << n;
        // At least one pixel has to be lost, or the cut would have tested nothing.
        EXPECT_LT(reached, got.size());
    }
    // The header alone codes no pixel: packets of at most 128 pixels cannot
    // reach the size it claims, and the file is refused before anything is
    // sized for it.
    std::vector<uint8_t> header(file.begin(), file.begin() + 18);
    EXPECT_FALSE(ImgTgaProbe(header.data(), header.size(), nullptr, nullptr, nullptr));
}
