/*
 * Checks the PCX reader and writer, and their paged DCX counterparts, from several sides: files
 * made by ImageMagick, our own output read back by ImageMagick and by our decoder, run codes
 * written out by hand, and generated content files both good and broken. Pictures are compared as
 * ARGB pixels, so the stored format drops out of that comparison and is asserted separately. In a
 * DCX file each page stands for one level of the image, starting with the full size. The refusal
 * test calls probe and decode directly instead of through the helpers, since each must reject a
 * bad file on its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgPcx.h"
#include "content/ContentPicture.h"
#include "support/ImgFiles.h"

namespace {

bool DecodePcx(const std::vector<uint8_t>& file, ImgDecoded* image) {
    return ImgDecodeFile(ImgPcxProbe, ImgPcxDecode, file, image);
}

bool DecodeDcx(const std::vector<uint8_t>& file, ImgDecoded* image) {
    return ImgDecodeFile(ImgDcxProbe, ImgDcxDecode, file, image);
}

// An image of a full chain of levels, each its own test picture.
struct OwnedChain {
    // A failed ASSERT returns from the test early; freeing here releases the level memory on that
    // path too.
    ~OwnedChain() { MemFree(bits); }
    ImgBits   bits = nullptr;
    ColorArgb palette[256];
};

}  // namespace

TEST(ImgPcx, ReadsImageMagickFilesAsImageMagickDoes) {
    // 200 colours fit in a 256-entry palette, so this picture can be stored as P_8 without loss.
    // The other one, made with a colour count of 0, goes into the RGB 888 case.
    MagickImage paletted = ImgTestPicture(46, 13, 200, false, 31);
    MagickImage colours  = ImgTestPicture(46, 13, 0, false, 32);
    const MagickFileCase rows[] = {
        {"{in} -type Palette pcx:{out}", &paletted, GR_FORMAT_P_8},
        {"{in} -alpha off -type TrueColor pcx:{out}", &colours, GR_FORMAT_RGB_888},
    };
    for (const MagickFileCase& r : rows)
        ImgExpectReadsLikeMagick(ImgPcxProbe, ImgPcxDecode, r, "pcx:{file}");
}

TEST(ImgPcx, ReadsImageMagickDcxPagesAsLevels) {
    // Each +clone copies the last image made so far, so the second halves the first one's result:
    // the pages are 32x16, 16x8 and 8x4, which is why three levels are expected.
    MagickImage top = ImgTestPicture(32, 16, 0, false, 33);
    std::vector<uint8_t> file;
    ASSERT_TRUE(MagickMakeFile("{in} \\( +clone -sample 50% \\) \\( +clone -sample 50% \\) "
                               "-alpha off -type TrueColor dcx:{out}",
                               &top, &file));
    ImgDecoded image;
    ASSERT_TRUE(DecodeDcx(file, &image));
    EXPECT_EQ(image.format, GR_FORMAT_RGB_888);
    ASSERT_EQ(image.levels, 3u);
    for (uint32_t level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        MagickImage reference;
        // The page index in brackets makes ImageMagick return one page, which must match the level
        // of the same number.
        ASSERT_TRUE(MagickReadFile(file, "dcx:{file}[" + std::to_string(level) + "]", &reference));
        MagickImage ours = ImgLevelPicture(image, level);
        EXPECT_EQ(ours.width, reference.width);
        EXPECT_EQ(ours.pixels, reference.pixels);
    }
}

TEST(ImgPcx, WrittenFilesReadBackThroughImageMagick) {
    const struct {
        EGrFormat format;
        uint32_t  colors;
    } rows[] = {{GR_FORMAT_RGB_888, 0}, {GR_FORMAT_L_8, 0}, {GR_FORMAT_P_8, 220}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.format);
        ImgOwned image;
        MagickImage picture = ImgTestPicture(40, 18, r.colors, false, 34);
        // Spreads the low byte over red, green and blue, so that the picture is already grey
        // before it is converted: a low byte of 0x12 gives 0xFF121212.
        if (r.format == GR_FORMAT_L_8)
            for (uint32_t& p : picture.pixels)
                p = 0xFF000000u | (p & 0xFF) * 0x010101u;
        ImgFromPicture(picture, r.format, &image);
        TArray<uint8_t> out;
        ASSERT_TRUE(ImgPcxWrite(image.bits, image.palette, r.format, image.dims, 1, &out));
        std::vector<uint8_t> file = ImgArrayBytes(out);
        // The expected pixels come from the converted image, not from the picture, so a loss in
        // the conversion to the format would not be blamed on the writer.
        std::vector<uint32_t> want = ImgLevelArgb(image.bits, r.format, image.dims, 0, image.palette);
        MagickImage magick;
        ASSERT_TRUE(MagickReadFile(file, "pcx:{file}", &magick));
        EXPECT_EQ(magick.pixels, want);
        ImgDecoded back;
        ASSERT_TRUE(DecodePcx(file, &back));
        EXPECT_EQ(back.format, r.format);
        EXPECT_EQ(ImgLevelPicture(back).pixels, want);
    }
}

TEST(ImgPcx, WrittenDcxReadsBackLevelByLevel) {
    Coord2u    dims   = {24, 10};
    uint32_t   levels = ImgCalcLevelCount(dims);
    OwnedChain chain;
    uint8_t*   palette;
    chain.bits = ImgMemAlloc(GR_FORMAT_RGB_888, dims, levels, &palette);
    for (uint32_t level = 0; level < levels; ++level) {
        MagickImage picture = ImgTestPicture(ImgLevelSide(dims.x, level),
                                             ImgLevelSide(dims.y, level), 0, false, 40 + level);
        // Copies the low three bytes of each ARGB value, which on a little-endian machine are
        // blue, green and red, and drops alpha. The index 3 * i runs across row ends, so the
        // level's rows must lie without padding.
        for (size_t i = 0; i < picture.pixels.size(); ++i)
            std::memcpy(chain.bits[level] + 3 * i, &picture.pixels[i], 3);
    }
    TArray<uint8_t> out;
    ASSERT_TRUE(ImgDcxWrite(chain.bits, nullptr, GR_FORMAT_RGB_888, dims, levels, &out));
    std::vector<uint8_t> file = ImgArrayBytes(out);
    // The file opens with a 4-byte signature, then one 4-byte offset per level and a zero that
    // ends the list. The first page follows at once: with five levels the zero is at byte 24 and
    // the first page at byte 28.
    EXPECT_EQ(LoadLe32(&file[4]), 4 + 4 * levels + 4);
    EXPECT_EQ(LoadLe32(&file[4 + 4 * levels]), 0u);
    ImgDecoded image;
    ASSERT_TRUE(DecodeDcx(file, &image));
    ASSERT_EQ(image.levels, levels);
    for (uint32_t level = 0; level < levels; ++level) {
        SCOPED_TRACE(level);
        std::vector<uint32_t> want =
            ImgLevelArgb(chain.bits, GR_FORMAT_RGB_888, dims, level, nullptr);
        EXPECT_EQ(ImgLevelPicture(image, level).pixels, want);
        MagickImage magick;
        ASSERT_TRUE(MagickReadFile(file, "dcx:{file}[" + std::to_string(level) + "]", &magick));
        EXPECT_EQ(magick.pixels, want);
    }
    // A chain needs at least one level, 1025 are too many for the page list, and a format with
    // alpha is refused even for a single level.
    EXPECT_FALSE(ImgDcxWrite(chain.bits, nullptr, GR_FORMAT_RGB_888, dims, 0, &out));
    EXPECT_FALSE(ImgDcxWrite(chain.bits, nullptr, GR_FORMAT_RGB_888, dims, 1025, &out));
    EXPECT_FALSE(ImgDcxWrite(chain.bits, nullptr, GR_FORMAT_ARGB_8888, dims, 1, &out));
}

TEST(ImgPcx, RunCodingVectors) {
    // A byte of 0xC0 or more is a run header whose low six bits hold the count, so a run covers at
    // most 63 bytes: 70 fives split into 63 (0xFF) and 7 (0xC7). A lone 200 would read as a header
    // and needs a run of one, while 191 is just below the limit and stands for itself.
    const struct {
        std::vector<uint8_t> line;
        std::vector<uint8_t> codes;
    } rows[] = {
        {std::vector<uint8_t>(70, 5), {0xFF, 5, 0xC7, 5}},
        {{200}, {0xC1, 200}},
        {{1, 2, 2, 191}, {1, 0xC2, 2, 191}},
    };
    for (const auto& r : rows) {
        uint32_t width = uint32_t(r.line.size());
        ImgOwned image;
        image.bits = ImgMemAlloc(GR_FORMAT_L_8, {width, 1}, 1, nullptr);
        std::copy(r.line.begin(), r.line.end(), image.bits[0]);
        TArray<uint8_t> out;
        ASSERT_TRUE(ImgPcxWrite(image.bits, nullptr, GR_FORMAT_L_8, {width, 1}, 1, &out));
        std::vector<uint8_t> file = ImgArrayBytes(out);
        // Cuts away the 128-byte header and the 769-byte footer, a marker and 256 colours of three
        // bytes, leaving the row's codes. The case of width 1 also shows that an odd row gets no
        // pad byte.
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 128, file.end() - 769), r.codes);
        // The header's 16 colours repeat the footer's last 16: grey 240 to 255.
        EXPECT_EQ(file[16], 240);
        // The header palette is 48 bytes from offset 16, so this is the last component of its
        // sixteenth colour.
        EXPECT_EQ(file[16 + 47], 255);
    }
}

TEST(ImgPcx, ReadsTheContentSetsFiles) {
    for (uint32_t variant = 0; variant < CONTENT_PCX_VARIANTS; ++variant) {
        SCOPED_TRACE(variant);
        ContentPicture       picture;
        std::vector<uint8_t> file;
        ContentWritePcxVariant(variant, &picture, &file);
        ImgDecoded image;
        ASSERT_TRUE(DecodePcx(file, &image));
        EXPECT_EQ(image.format, picture.format);
        EXPECT_EQ(image.dims.x, picture.dims.x);
        // Also covers the height, which is not asserted: with the same width, another height would
        // give a different number of pixels.
        EXPECT_EQ(ImgLevelPicture(image).pixels, picture.levels[0]);
    }
    for (uint32_t variant = 0; variant < CONTENT_DCX_VARIANTS; ++variant) {
        SCOPED_TRACE(variant);
        ContentPicture       picture;
        std::vector<uint8_t> file;
        ContentWriteDcxVariant(variant, &picture, &file);
        ImgDecoded image;
        ASSERT_TRUE(DecodeDcx(file, &image));
        EXPECT_EQ(image.format, picture.format);
        ASSERT_EQ(image.levels, picture.levels.size());
        for (uint32_t level = 0; level < image.levels; ++level)
            EXPECT_EQ(ImgLevelPicture(image, level).pixels, picture.levels[level]) << level;
    }
}

TEST(ImgPcx, MalformedFilesAreRefused) {
    ImgOwned target;
    target.bits = ImgMemAlloc(GR_FORMAT_RGB_888, {64, 64}, 0, nullptr);
    for (uint32_t fault = 0; fault < CONTENT_PCX_FAULTS; ++fault) {
        SCOPED_TRACE(ContentPcxFaultName(ContentPcxFault(fault)));
        std::vector<uint8_t> file;
        ContentWritePcxMalformed(ContentPcxFault(fault), &file);
        // Null outputs are allowed, and the probe must still find the fault when it has nothing to
        // report.
        EXPECT_FALSE(ImgPcxProbe(file.data(), file.size(), nullptr, nullptr, nullptr));
        // Decoding without a successful probe must fail too. The 64x64 target has ample room for
        // 14x5, so a refusal cannot be put down to the buffer.
        EXPECT_FALSE(ImgPcxDecode(file.data(), file.size(), GR_FORMAT_RGB_888, {14, 5}, 1,
                                  target.bits, nullptr));
    }
    for (uint32_t fault = 0; fault < CONTENT_DCX_FAULTS; ++fault) {
        SCOPED_TRACE(ContentDcxFaultName(ContentDcxFault(fault)));
        std::vector<uint8_t> file;
        ContentWriteDcxMalformed(ContentDcxFault(fault), &file);
        EXPECT_FALSE(ImgDcxProbe(file.data(), file.size(), nullptr, nullptr, nullptr));
        EXPECT_FALSE(ImgDcxDecode(file.data(), file.size(), GR_FORMAT_RGB_888, {64, 64}, 1,
                                  target.bits, nullptr));
    }
}
