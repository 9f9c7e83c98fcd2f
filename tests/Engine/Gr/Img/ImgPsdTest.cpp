/*
 * Checks the PSD reader and writer against ImageMagick, stb_image, generated content files and a
 * small document built byte by byte, and ends with the writer that dumps raw pixels. Pictures are
 * compared as ARGB values. The outside readers differ in what they accept and in how they treat
 * alpha, so the pictures, the flags in the case tables and the two alpha helpers are chosen to
 * leave only comparisons that hold for the reader in question. Our own decoder has to read back
 * each format written.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Gr/Img/ImgPsd.h"
#include "Engine/Gr/Img/ImgRaw.h"
#include "content/ContentPicture.h"
#include "support/ImgFiles.h"

namespace {

bool Decode(const std::vector<uint8_t>& file, ImgDecoded* image) {
    return ImgDecodeFile(ImgPsdProbe, ImgPsdDecode, file, image);
}

// A picture whose alpha is 0 or 255 only: readers that take the merged image
// as matted against white leave such pixels as they are.
MagickImage HardAlpha(MagickImage picture) {
    // Bit 24, the lowest bit of alpha, decides: 0x35 becomes 255 and 0x34 becomes 0. The colour is
    // kept even where alpha becomes 0, so lost colours under transparent pixels still show up as
    // differences.
    for (uint32_t& p : picture.pixels)
        p = (p & 0x01000000u ? 0xFF000000u : 0) | (p & 0xFFFFFF);
    return picture;
}

// Sets alpha to 255 so that a comparison looks at colour alone. It has to be applied to both
// sides.
std::vector<uint32_t> ImgOpaque(std::vector<uint32_t> pixels) {
    for (uint32_t& p : pixels)
        p |= 0xFF000000u;
    return pixels;
}

}  // namespace

TEST(ImgPsd, ReadsImageMagickFilesAsImageMagickDoes) {
    MagickImage paletted = ImgTestPicture(39, 14, 200, false, 51);
    MagickImage colours  = ImgTestPicture(39, 14, 0, false, 52);
    MagickImage alpha    = HardAlpha(ImgTestPicture(39, 14, 0, true, 53));
    // Each format appears uncompressed and run-length coded, since the reader takes a different
    // path for the two.
    const MagickFileCase rows[] = {
        {"{in} -colorspace Gray -type Grayscale -compress None -depth 8 psd:{out}", &colours, GR_FORMAT_L_8},
        {"{in} -colorspace Gray -type Grayscale -compress RLE -depth 8 psd:{out}", &colours, GR_FORMAT_L_8},
        {"{in} -type Palette -compress None -depth 8 psd:{out}", &paletted, GR_FORMAT_P_8},
        {"{in} -type Palette -compress RLE -depth 8 psd:{out}", &paletted, GR_FORMAT_P_8},
        {"{in} -alpha off -type TrueColor -compress None -depth 8 psd:{out}", &colours, GR_FORMAT_RGB_888},
        {"{in} -alpha off -type TrueColor -compress RLE -depth 8 psd:{out}", &colours, GR_FORMAT_RGB_888},
        {"{in} -type TrueColorAlpha -compress None -depth 8 psd:{out}", &alpha, GR_FORMAT_ARGB_8888},
        {"{in} -type TrueColorAlpha -compress RLE -depth 8 psd:{out}", &alpha, GR_FORMAT_ARGB_8888},
    };
    // This ImageMagick writes indexed documents but cannot read them back:
    // those keep the input's colours exactly.
    for (const MagickFileCase& r : rows)
        ImgExpectReadsLikeMagick(ImgPsdProbe, ImgPsdDecode, r,
                                 r.format == GR_FORMAT_P_8 ? "" : "psd:{file}[0]");
}

TEST(ImgPsd, WrittenFilesReadBackThroughImageMagickAndStb) {
    MagickImage alpha    = HardAlpha(ImgTestPicture(29, 11, 0, true, 54));
    MagickImage paletted = ImgTestPicture(29, 11, 100, false, 55);
    // The sizes show that the writer stores planes uncompressed: a 26-byte header, three empty
    // sections of 4 bytes and a 2-byte compression code make 40, and a palette adds 768 to give
    // 808. For ARGB 8888 that is 40 + 1276 = 1316 bytes.
    const struct {
        EGrFormat          format;
        const MagickImage* picture;
        uint32_t           bytes;
        bool               magick;  // ImageMagick reads no indexed documents
        bool               stb;     // stb_image reads RGB documents only
    } rows[] = {
        {GR_FORMAT_ARGB_8888, &alpha, 40 + 29 * 11 * 4, true, true},
        {GR_FORMAT_RGB_888, &alpha, 40 + 29 * 11 * 3, true, true},
        {GR_FORMAT_L_8, &alpha, 40 + 29 * 11, true, false},
        {GR_FORMAT_P_8, &paletted, 808 + 29 * 11, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.format);
        MagickImage picture = *r.picture;
        if (r.format == GR_FORMAT_L_8)
            for (uint32_t& p : picture.pixels)
                p = 0xFF000000u | (p & 0xFF) * 0x010101u;
        ImgOwned image;
        ImgFromPicture(picture, r.format, &image);
        TArray<uint8_t> out;
        ASSERT_TRUE(ImgPsdWrite(image.bits, image.palette, r.format, image.dims, 1, &out));
        std::vector<uint8_t> file = ImgArrayBytes(out);
        EXPECT_EQ(file.size(), r.bytes);
        // Taken after conversion, so the RGB 888 case, which starts from a picture with alpha,
        // expects only what its format can hold.
        std::vector<uint32_t> want = ImgLevelArgb(image.bits, r.format, image.dims, 0, image.palette);
        // ImageMagick takes the fourth channel of a document without layers
        // as an extra channel, not as alpha: it is compared through stb_image.
        if (r.magick) {
            MagickImage magick;
            ASSERT_TRUE(MagickReadFile(file, "psd:{file}[0]", &magick));
            EXPECT_EQ(ImgOpaque(magick.pixels), ImgOpaque(want));
        }
        if (r.stb) {
            Coord2u dims = {};
            EXPECT_EQ(StbReadArgb(file, &dims), want);
        }
        ImgDecoded back;
        ASSERT_TRUE(Decode(file, &back));
        EXPECT_EQ(ImgLevelPicture(back).pixels, want);
    }
    ImgOwned image;
    image.bits = ImgMemAlloc(GR_FORMAT_RGB_565, {4, 4}, 1, nullptr);
    TArray<uint8_t> out;
    // RGB 565 cannot be written, and an indexed image needs its palette. Both must be refused
    // before any output is produced, which the empty array below confirms.
    EXPECT_FALSE(ImgPsdWrite(image.bits, nullptr, GR_FORMAT_RGB_565, {4, 4}, 1, &out));
    EXPECT_FALSE(ImgPsdWrite(image.bits, nullptr, GR_FORMAT_P_8, {4, 4}, 1, &out));
    EXPECT_EQ(out.Count(), 0u);
}

TEST(ImgPsd, ReadsTheContentSetsFiles) {
    for (uint32_t variant = 0; variant < CONTENT_PSD_VARIANTS; ++variant) {
        SCOPED_TRACE(variant);
        ContentPicture       picture;
        std::vector<uint8_t> file;
        ContentWritePsdVariant(variant, &picture, &file);
        ImgDecoded image;
        ASSERT_TRUE(Decode(file, &image));
        EXPECT_EQ(image.format, picture.format);
        EXPECT_EQ(image.dims.x, picture.dims.x);
        EXPECT_EQ(ImgLevelPicture(image).pixels, picture.levels[0]);
    }
}

TEST(ImgPsd, PackBitsRows) {
    // One grey row of 8: a run header 254 (three copies), a literal of two,
    // the header 128 (nothing), a run header 129 (128 copies, cut at the row's end).
    std::vector<uint8_t> file = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 1,
                                 0,   0,   0,   1,   0, 0, 0, 8, 0, 8, 0, 1};
    file.insert(file.end(), 12, 0);            // three empty sections
    file.insert(file.end(), {0, 1, 0, 8});     // run-length, one row of 8 bytes
    // A header above 128 repeats the next byte 257 minus header times, and one below 128 announces
    // header + 1 literal bytes. Here that makes 3 nines, then 4 and 5; the last run offers 128
    // sixes, of which the 3 still missing are used.
    file.insert(file.end(), {254, 9, 1, 4, 5, 128, 129, 6});
    ImgDecoded image;
    ASSERT_TRUE(Decode(file, &image));
    EXPECT_EQ(std::vector<uint8_t>(image.bits[0], image.bits[0] + 8),
              (std::vector<uint8_t>{9, 9, 9, 4, 5, 6, 6, 6}));
    // A row whose codes end short of its count, or past it, is refused.
    for (uint8_t count : {7, 9}) {
        std::vector<uint8_t> wrong = file;
        // Byte 41 is the low half of the row's byte count, after 26 header bytes, 12 section bytes
        // and the compression code. With 7, the last run header loses the value it should repeat.
        wrong[41] = count;
        // The extra byte keeps the file as long as the count of 9 claims, so the refusal comes
        // from a code left over after the row is full and not from a truncated file.
        if (count == 9)
            wrong.push_back(0);
        EXPECT_FALSE(ImgPsdProbe(wrong.data(), wrong.size(), nullptr, nullptr, nullptr)) << count;
    }
}

TEST(ImgPsd, MalformedFilesAreRefused) {
    ImgOwned target;
    // Larger than the 15x5 passed to the decoder below, so a refusal comes from the file and not
    // from a lack of room.
    target.bits = ImgMemAlloc(GR_FORMAT_ARGB_8888, {16, 16}, 1, nullptr);
    for (uint32_t fault = 0; fault < CONTENT_PSD_FAULTS; ++fault) {
        SCOPED_TRACE(ContentPsdFaultName(ContentPsdFault(fault)));
        std::vector<uint8_t> file;
        ContentWritePsdMalformed(ContentPsdFault(fault), &file);
        EXPECT_FALSE(ImgPsdProbe(file.data(), file.size(), nullptr, nullptr, nullptr));
        EXPECT_FALSE(ImgPsdDecode(file.data(), file.size(), GR_FORMAT_ARGB_8888, {15, 5}, 1,
                                  target.bits, nullptr));
    }
}

TEST(ImgRaw, WritesLevelZeroAsItLies) {
    ImgOwned image;
    ImgFromPicture(ImgTestPicture(5, 3, 0, true, 56), GR_FORMAT_ARGB_8888, &image);
    TArray<uint8_t> out;
    ASSERT_TRUE(ImgRawWrite(image.bits, nullptr, GR_FORMAT_ARGB_8888, {5, 3}, 1, &out));
    // 5 x 3 pixels of 4 bytes, with no header and no row padding.
    ASSERT_EQ(out.Count(), 60u);
    EXPECT_EQ(std::memcmp(out.Ptr(), image.bits[0], 60), 0);
    // A DXT level smaller than its block holds the block's bytes it covers.
    ImgOwned dxt;
    dxt.bits = ImgMemAlloc(GR_FORMAT_DXT1, {8, 8}, 1, nullptr);
    // Empties the array so that the count checked next belongs to the next write alone.
    out.SetCount(0);
    ASSERT_TRUE(ImgRawWrite(dxt.bits, nullptr, GR_FORMAT_DXT1, {8, 8}, 1, &out));
    // 8x8 pixels are four 4x4 blocks of 8 bytes each.
    EXPECT_EQ(out.Count(), 32u);
    out.SetCount(0);
    // An indexed format is refused even with a palette argument, and so is more than one level.
    // Neither call may leave bytes in the array.
    EXPECT_FALSE(ImgRawWrite(image.bits, image.palette, GR_FORMAT_P_8, {5, 3}, 1, &out));
    EXPECT_FALSE(ImgRawWrite(image.bits, nullptr, GR_FORMAT_ARGB_8888, {5, 3}, 2, &out));
    EXPECT_EQ(out.Count(), 0u);
}
