/*
 * Exercises the image layer end to end: saving and loading by name and by content, format
 * conversion, mip building, flipping, scaling, completion of ATEX files and refusal of bad input.
 * Most pictures come from a helper that paints a known ARGB gradient and converts it, and another
 * helper converts a level back to ARGB so that block-compressed results can be compared as pixels.
 * Images are owned by the test that made or loaded them and are released with GrImageFree. A trace
 * hook feeds a shared list that has to be cleared before use. The content generators supply valid,
 * malformed and oversized files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/Img/ImgAtex.h"
#include "Engine/Gr/Img/ImgDds.h"
#include "Engine/Gr/Img/ImgScale.h"
#include "content/ContentPicture.h"
#include "content/ContentTexture.h"
#include "support/AllocWatch.h"
#include "support/AllocWatchMalloc.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

constexpr EGrFormat ARGB = GR_FORMAT_ARGB_8888, DXT5 = GR_FORMAT_DXT5;

std::vector<std::string> s_traces;
// The hook is a plain function without a context argument, so the lines go to a list at namespace
// scope. Each text is copied into a string and need not outlive the call.
void KeepTrace(const char* text) {
    s_traces.push_back(text);
}

// Random pixels of a smooth picture in an image of `levels` levels.
ImgBits MakeImage(EGrFormat format, Coord2u dims, uint32_t levels, uint32_t seed) {
    // The pattern is painted in ARGB first, whatever format is wanted, because plain 32-bit pixels
    // can be written directly.
    ImgBits argb = GrImageAlloc(ARGB, &dims, levels, nullptr);
    for (uint32_t n = 0; n < levels; ++n) {
        // Each level gets the gradient afresh at its own size instead of being scaled down from
        // the level above, so lower levels differ from what a mip generator would produce.
        Coord2u   d = {ImgLevelSide(dims.x, n), ImgLevelSide(dims.y, n)};
        uint32_t* p = reinterpret_cast<uint32_t*>(argb[n]);
        // Red grows with x and green with y, without reaching 255: in a row of 8 pixels the last
        // red is 7 * 255 / 8 = 223. Blue is the low byte of x ^ y ^ seed, so different seeds give
        // different pictures. Alpha is opaque throughout.
        for (uint32_t y = 0; y < d.y; ++y)
            for (uint32_t x = 0; x < d.x; ++x)
                p[y * d.x + x] = 0xFF000000 | (x * 255 / d.x) << 16 | (y * 255 / d.y) << 8 | ((x ^ y ^ seed) & 0xFF);
    }
    if (format == ARGB)
        return argb;
    // Another format needs a second image. The ARGB one is released once converted, and the caller
    // owns the returned image in either case.
    ImgBits bits = GrImageAlloc(format, &dims, levels, nullptr);
    GrImageBlt(bits, nullptr, format, argb, nullptr, ARGB, &dims, levels, 0);
    GrImageFree(argb);
    return bits;
}

// Decodes one level to ARGB so that two images can be compared by what they show and not by how
// their blocks are coded.
std::vector<uint32_t> Pixels(ImgBits bits, EGrFormat format, Coord2u dims, uint32_t level) {
    Coord2u               d = {ImgLevelSide(dims.x, level), ImgLevelSide(dims.y, level)};
    std::vector<uint32_t> pixels(size_t(d.x) * d.y);
    uint8_t*              table[1] = {reinterpret_cast<uint8_t*>(pixels.data())};
    // Passing bits + level with that level's size and a count of 1 makes the blit treat it as a
    // top level, so a one-entry destination table is enough.
    GrImageBlt(table, nullptr, ARGB, bits + level, nullptr, format, &d, 1, 0);
    return pixels;
}

std::vector<uint8_t> Save(const char16_t name[], ImgBits bits, EGrFormat format, Coord2u dims,
                          uint32_t levels) {
    TArray<uint8_t> out;
    // A failed save is recorded but does not stop the test; the caller then gets whatever bytes
    // the array holds.
    EXPECT_EQ(GrImageSave(name, bits, nullptr, format, &dims, levels, &out), 1);
    return std::vector<uint8_t>(out.begin(), out.end());
}

TEST(GrImage, ExtensionChoice) {
    Coord2u dims = {8, 8};
    ImgBits bits = MakeImage(DXT5, dims, 4, 1);
    // The names cover a bare extension with and without its dot, mixed case, and a dot in a folder
    // name. An extension has to match whole (x.ddsx has no writer), and one that belongs to a
    // folder (dir.dds/x) does not count.
    struct Case {
        const char16_t* name;
        uint32_t        magic;  // 0: no writer
    } cases[] = {
        {u"x.ATEX", ATEX_MAGIC}, {u"atex", ATEX_MAGIC},  {u".attx", ATTX_MAGIC},
        {u"dir.v2/t.Dds", DDS_MAGIC}, {u"dds", DDS_MAGIC}, {u"x.png", 0},
        {u"x.ddsx", 0},          {u"dir.dds/x", 0},      {u"", 0},
    };
    for (const Case& c : cases) {
        TArray<uint8_t> out;
        // One byte is put in beforehand. A successful save must replace it, since the magic is
        // then expected at offset 0, and a refused name must leave it as the sole element.
        out.Add(uint8_t(7));
        int result = GrImageSave(c.name, bits, nullptr, DXT5, &dims, 0, &out);
        EXPECT_EQ(result, c.magic ? 1 : 0);
        if (c.magic) {
            // Stops the test before the four-byte read below if the file is shorter than that.
            ASSERT_GE(out.Count(), 4u);
            EXPECT_EQ(LoadLe32(out.Ptr()), c.magic);
            EXPECT_EQ(out.GrowthStep(), 65536u);
        } else {
            EXPECT_EQ(out.Count(), 1u);  // untouched
        }
    }
    // Picture writers by name; the run-length form of BMP only by "rle".
    Coord2u small = {8, 4};
    // The picture writers get an RGB 888 image of a single level, unlike the DXT5 chain used for
    // the texture containers above.
    ImgBits argb  = MakeImage(GR_FORMAT_RGB_888, small, 1, 1);
    struct Named {
        const char16_t* name;
        const char*     start;
    } named[] = {{u"x.BMP", "BM"}, {u"bmp", "BM"}, {u".bmp", "BM"}, {u"x.rle", "BM"}, {u"x.Tga", nullptr},
                 {u"x.pcx", "\x0A"}, {u"x.psd", "8BPS"}};
    for (const Named& n : named) {
        TArray<uint8_t> out;
        // On failure the message shows the length of the name, which helps to tell the table
        // entries apart.
        EXPECT_EQ(GrImageSave(n.name, argb, nullptr, GR_FORMAT_RGB_888, &small, 1, &out), 1)
            << std::u16string(n.name).size();
        // The Tga entry has no start to compare, so for it the result of the save is the whole
        // check.
        if (n.start) {
            ASSERT_GE(out.Count(), std::strlen(n.start));
            EXPECT_EQ(std::memcmp(out.Ptr(), n.start, std::strlen(n.start)), 0);
        }
    }
    GrImageFree(argb);
    // JPEG takes XRGB 8888 pictures.
    ImgBits xrgb = MakeImage(GR_FORMAT_XRGB_8888, small, 1, 1);
    TArray<uint8_t> jpeg;
    EXPECT_EQ(GrImageSave(u"shot.JPG", xrgb, nullptr, GR_FORMAT_XRGB_8888, &small, 1, &jpeg), 1);
    ASSERT_GE(jpeg.Count(), 2u);
    // The file begins with the bytes FF D8, the JPEG start-of-image marker, which a little-endian
    // read turns into 0xD8FF.
    EXPECT_EQ(LoadLe16(jpeg.Ptr()), 0xD8FF);
    GrImageFree(xrgb);
    // Levels 0, or more than the chain, write the chain.
    for (uint32_t levels : {0u, 9u, 2u}) {
        // An 8 x 8 picture has four levels (8, 4, 2, 1), so requests for 0 and 9 both give 4 and a
        // request for 2 is kept. The count is read back from the file by the probe.
        std::vector<uint8_t> file = Save(u"dds", bits, DXT5, dims, levels);
        uint32_t             read = 0;
        ASSERT_TRUE(ImgDdsProbe(file.data(), file.size(), nullptr, nullptr, &read));
        EXPECT_EQ(read, levels == 2 ? 2u : 4u);
    }
    GrImageFree(bits);
}

TEST(GrImage, LoadChoosesTheCodecInOrder) {
    Coord2u dims = {16, 8};
    // The longer side decides the chain: 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1 make five levels.
    ImgBits bits = MakeImage(DXT5, dims, 5, 2);
    std::vector<uint8_t> atex = Save(u"atex", bits, DXT5, dims, 0);
    ImgBits   loaded = nullptr;
    EGrFormat format;
    Coord2u   d;
    uint32_t  levels;
    ASSERT_EQ(GrImageLoadFromMemory(uint32_t(atex.size()), atex.data(), &loaded, nullptr, &format, &d, &levels), 1);
    EXPECT_EQ(format, DXT5);
    EXPECT_EQ(d.x, 16u);
    EXPECT_EQ(levels, 5u);
    // Uniform alpha blocks come back in their canonical form: compare pixels.
    for (uint32_t n = 0; n < levels; ++n)
        EXPECT_EQ(Pixels(loaded, DXT5, dims, n), Pixels(bits, DXT5, dims, n)) << n;
    GrImageFree(loaded);

    // Reporting only, and refusals: every output reset.
    ASSERT_EQ(GrImageLoadFromMemory(uint32_t(atex.size()), atex.data(), nullptr, nullptr, &format, nullptr, &levels), 1);
    EXPECT_EQ(format, DXT5);
    const uint8_t junk[64] = {1, 2, 3};
    // Starts from a non-null pointer that is no image, so that the reset to null can be seen. It
    // must not be freed or read if the check below fails.
    loaded = reinterpret_cast<ImgBits>(&format);
    EXPECT_EQ(GrImageLoadFromMemory(sizeof(junk), junk, &loaded, nullptr, &format, &d, &levels), 0);
    EXPECT_EQ(loaded, nullptr);
    // GR_FORMATS is the value for no format; the variable held DXT5 from the call before, and
    // levels held 5.
    EXPECT_EQ(format, GR_FORMATS);
    EXPECT_EQ(levels, 0u);
    // Either half of an empty input is refused: a size of 0 with a valid pointer, and a size of 4
    // with a null one.
    EXPECT_EQ(GrImageLoadFromMemory(0, atex.data(), nullptr, nullptr, &format, nullptr, nullptr), 0);
    EXPECT_EQ(GrImageLoadFromMemory(4, nullptr, nullptr, nullptr, &format, nullptr, nullptr), 0);
    GrImageFree(bits);
}

TEST(GrImage, CubeMaps) {
    Coord2u dims = {8, 8};
    // Uncompressed ARGB with one level keeps the file a header plus plain pixel bytes, which the
    // test can then extend by hand.
    ImgBits bits = MakeImage(ARGB, dims, 1, 3);
    std::vector<uint8_t> plain = Save(u"dds", bits, ARGB, dims, 1);
    ImgCubeBlock*        cube  = nullptr;
    // An ordinary two-dimensional DDS is not accepted as a cube map.
    EXPECT_EQ(GrImageLoadCubeFromMemory(uint32_t(plain.size()), plain.data(), &cube, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(cube, nullptr);

    std::vector<uint8_t> file = plain;
    // Offset 112 is the second capabilities word of a DDS file, magic included. 0xFE00 is the cube
    // map flag 0x200 together with the six face flags 0x400 to 0x8000.
    StoreLe32(&file[112], 0xFE00);
    // Face 0 is the data already in the file. Each further face repeats the bytes after the
    // 128-byte header with f added, wrapping at 256, so a face loaded into the wrong place shows a
    // wrong value.
    for (uint32_t f = 1; f < IMG_CUBE_FACES; ++f) {
        std::vector<uint8_t> face(plain.begin() + 128, plain.end());
        for (uint8_t& b : face)
            b = uint8_t(b + f);
        file.insert(file.end(), face.begin(), face.end());
    }
    uint32_t levels = 0;
    ASSERT_EQ(GrImageLoadCubeFromMemory(uint32_t(file.size()), file.data(), &cube, nullptr, nullptr, &levels), 1);
    EXPECT_EQ(levels, 1u);
    // Compares byte 5 of the top level of each face. If the plain file holds 250 there, face 5
    // must hold 255.
    for (uint32_t f = 0; f < IMG_CUBE_FACES; ++f)
        EXPECT_EQ(cube->faces[f][0][5], uint8_t(plain[128 + 5] + f));
    // The cube block is released through the same GrImageFree as an ordinary image.
    GrImageFree(cube);
    GrImageFree(bits);
}

TEST(GrImage, ConversionsWarnWithoutDirectKernel) {
    // A pair of packed formats without a kernel of its own.
    EGrFormat from = GR_FORMATS, to = GR_FORMATS;
    // Searches for a pair instead of naming one, so the test survives new kernels as long as some
    // pair still has to go through ARGB.
    const EGrFormat packed[] = {GR_FORMAT_RGB_565, GR_FORMAT_RGB_555, GR_FORMAT_ARGB_4444,
                                GR_FORMAT_ARGB_1555, GR_FORMAT_XRGB_8888, GR_FORMAT_RGB_888,
                                GR_FORMAT_L_8, GR_FORMAT_A_8, GR_FORMAT_AL_88};
    // The lookup takes the destination first, so a becomes the target and b the source. Once from
    // is set the condition fails for the remaining pairs, which keeps the first match.
    for (EGrFormat a : packed)
        for (EGrFormat b : packed)
            if (a != b && from == GR_FORMATS && !ImgBltLookup(a, b, 0) && ImgBltLookup(a, ARGB, 0) &&
                ImgBltLookup(ARGB, b, 0)) {
                to   = a;
                from = b;
            }
    ASSERT_NE(from, GR_FORMATS);
    // The previous hook is kept and put back at the end, because the hook is state shared with
    // other tests.
    GrPerfTraceProc previous = GrPerfSetTraceHook(KeepTrace);
    s_traces.clear();
    Coord2u dims = {8, 8};
    // The source is itself made by a blit from ARGB, a pair known to have a kernel, so it adds no
    // trace.
    ImgBits source = MakeImage(from, dims, 4, 4);
    ImgBits direct = GrImageAlloc(to, &dims, 4, nullptr);
    ImgBits argb   = GrImageAlloc(ARGB, &dims, 4, nullptr);
    ImgBits twice  = GrImageAlloc(to, &dims, 4, nullptr);
    // Does by hand the two steps through ARGB that the single blit is expected to match. Both have
    // kernels, so the list must still be empty afterwards. The level count 0 converts the whole
    // chain.
    GrImageBlt(argb, nullptr, ARGB, source, nullptr, from, &dims, 0, 0);
    GrImageBlt(twice, nullptr, to, argb, nullptr, ARGB, &dims, 0, 0);
    EXPECT_TRUE(s_traces.empty());
    GrImageBlt(direct, nullptr, to, source, nullptr, from, &dims, 0, 0);
    // The match has to be exact in bytes on all four levels, since the direct call and the
    // two-step path should run the same conversions.
    for (uint32_t n = 0; n < 4; ++n)
        EXPECT_EQ(std::memcmp(direct[n], twice[n], ImgCalcFormatLevelSize(to, dims, n)), 0);
    // The destination format comes before the source here, while the message names the source
    // first. The three low flag bits add the three bracketed notes at its end.
    GrPerfWarnNoBlitter(__FILE__, __LINE__, "Test()", GR_FORMAT_DXT1, ARGB, 0x7);
    // One line from the blit and one from the explicit call: the blit warns once, not once for
    // each of its four levels.
    ASSERT_EQ(s_traces.size(), 2u);
    std::string names = std::string("GrImageBlt(): No direct blitter for conversion from ");
    // Format names are 16-bit text and the trace is narrow, so they are copied character by
    // character, which suits plain ASCII names.
    for (char16_t c : std::u16string(ImgFmtGetName(from)))
        names += char(c);
    names += " to ";
    for (char16_t c : std::u16string(ImgFmtGetName(to)))
        names += char(c);
    EXPECT_EQ(s_traces[0], names);
    EXPECT_EQ(s_traces[1], "Test(): No direct blitter for conversion from ARGB 8888 to DXT1 (blending) "
                           "(preserve rgb) (preserve alpha)");
    GrPerfSetTraceHook(previous);
    for (ImgBits b : {source, direct, argb, twice})
        GrImageFree(b);
}

TEST(GrImage, MipsFlipsAndScaling) {
    Coord2u dims = {16, 8};
    // ARGB 8888 scales in place, each level from the one above.
    ImgBits argb = MakeImage(ARGB, dims, 5, 5);
    // The same seed gives an identical image, whose lower levels are then rebuilt by calling the
    // scaler directly, one step at a time.
    ImgBits expect = MakeImage(ARGB, dims, 5, 5);
    for (uint32_t n = 1; n < 5; ++n)
        ImgScale(reinterpret_cast<uint32_t*>(expect[n]), {ImgLevelSide(16, n), ImgLevelSide(8, n)},
                 reinterpret_cast<uint32_t*>(expect[n - 1]), {ImgLevelSide(16, n - 1), ImgLevelSide(8, n - 1)}, 0.5f);
    // One level is provided and the count 0 asks for the rest of the chain. The gradients painted
    // into levels 1 to 4 must be overwritten for the comparison to hold.
    GrImageGenerateMips(argb, nullptr, ARGB, dims, 1, 0, 0.5f);
    for (uint32_t n = 0; n < 5; ++n)
        EXPECT_EQ(std::memcmp(argb[n], expect[n], ImgCalcFormatLevelSize(ARGB, dims, n)), 0) << n;
    // A full chain is left alone.
    std::memset(argb[4], 0x5A, 4);
    GrImageGenerateMips(argb, nullptr, ARGB, dims, 5, 5, 0.5f);
    EXPECT_EQ(argb[4][0], 0x5A);

    // Both flip bits turn every level by 180 degrees.
    ImgBits turned = MakeImage(ARGB, dims, 5, 5);
    GrImageFlip(turned, ARGB, &dims, 2, 3);
    // Level 0 of the expected image still holds the original picture, because the scaling above
    // wrote from level 1 on.
    const uint32_t* a = reinterpret_cast<const uint32_t*>(expect[0]);
    const uint32_t* t = reinterpret_cast<const uint32_t*>(turned[0]);
    // A half turn reverses the pixel order: pixel 0 at (0, 0) must equal the old pixel 127 at (15,
    // 7).
    for (uint32_t i = 0; i < 16 * 8; ++i)
        EXPECT_EQ(t[i], a[16 * 8 - 1 - i]);

    // Scaling through a format without its own scaler.
    ImgBits small = GrImageAlloc(GR_FORMAT_RGB_565, &dims, 1, nullptr);
    ImgBits src   = MakeImage(GR_FORMAT_RGB_565, dims, 1, 6);
    Coord2u half  = {8, 4};
    GrImageScale(small[0], nullptr, GR_FORMAT_RGB_565, &half, src[0], nullptr, GR_FORMAT_RGB_565, &dims, 0.5f);
    // Looks at the first pixel alone and asks that it is not zero; the scaled colours themselves
    // are not compared.
    EXPECT_NE(LoadLe16(small[0]), 0);
    for (ImgBits b : {argb, expect, turned, small, src})
        GrImageFree(b);
}

TEST(GrImage, SaveFileAndLoadFile) {
    TempFolder folder;
    Coord2u    dims = {32, 32};
    ImgBits    bits = MakeImage(DXT5, dims, 6, 7);
    std::u16string path = folder.PathW("t.atex");
    ASSERT_EQ(GrImageSaveFile(path.c_str(), bits, nullptr, DXT5, &dims, 0), 1);
    ImgBits   loaded = nullptr;
    uint32_t  levels = 0;
    EGrFormat format;
    ASSERT_EQ(GrImageLoadFromFile(path.c_str(), &loaded, nullptr, &format, nullptr, &levels), 1);
    EXPECT_EQ(format, DXT5);
    EXPECT_EQ(levels, 6u);
    // Level 5 is the last, 1 x 1, so a match there shows that the file carried the chain to its
    // end.
    EXPECT_EQ(Pixels(loaded, DXT5, {32, 32}, 5), Pixels(bits, DXT5, {32, 32}, 5));
    GrImageFree(loaded);
    // Three plain failures return 0: an extension without a writer, a folder that does not exist,
    // and a file that does not exist.
    EXPECT_EQ(GrImageSaveFile(folder.PathW("t.png").c_str(), bits, nullptr, DXT5, &dims, 0), 0);
    EXPECT_EQ(GrImageSaveFile(folder.PathW("missing/t.dds").c_str(), bits, nullptr, DXT5, &dims, 0), 0);
    EXPECT_EQ(GrImageLoadFromFile(folder.PathW("none.dds").c_str(), &loaded, nullptr, nullptr, nullptr, nullptr), 0);
    GrImageFree(bits);
}

// Each statement runs in a child process that has to die, and its error output is matched as a
// regular expression. That is why the bars and brackets of the asserted conditions are escaped.
TEST(GrImageDeathTest, ArgumentChecks) {
    Coord2u  dims = {64, 64}, pos = {2, 0}, odd = {48, 64}, zero = {0, 0};
    // Never read: every call stops at its check.
    uint8_t  pixel = 0;
    uint8_t* table[1] = {&pixel};
    ImgRect  rect = {0, 0, 64, 64};
    // DXT blocks are 4 x 4 pixels, so a destination starting at x = 2 is not on a block edge.
    EXPECT_DEATH(GrImageBltRect(table, nullptr, DXT5, &pos, &dims, table, nullptr, ARGB, &rect, &dims, 1, 0),
                 "destPos.x \\| destDims.x");
    // The position is zero here so that the alignment check passes and the width of 48, not a
    // power of two, is what stops the call.
    EXPECT_DEATH(GrImageBltRect(table, nullptr, DXT5, &zero, &odd, table, nullptr, ARGB, &rect, &dims, 1, 0),
                 "MathIsPow2\\(destDims.x\\)");
    EXPECT_DEATH(GrImageBlt(table, nullptr, GR_FORMAT_P_8, table, nullptr, ARGB, &dims, 1, 0), "destPalette");
    uint8_t* palette = nullptr;
    // Asking for a palette without asking for the image is a caller's error, unlike leaving out
    // both.
    EXPECT_DEATH(GrImageLoadFromMemory(4, "ATEX", nullptr, &palette, nullptr, nullptr, nullptr),
                 "bits \\|\\| !palette");
    // Mips are built from existing levels, so at least one has to be provided.
    EXPECT_DEATH(GrImageGenerateMips(table, nullptr, ARGB, dims, 0, 0, 1.0f), "levelsProvided");
}

// The content set's texture and picture files load; their malformed variants do not.
TEST(GrImage, ContentFilesAndTheirMalformedVariants) {
    for (uint32_t kind = 0; kind < CONTENT_ATEX_KINDS; ++kind) {
        // The kind also seeds the generator, so each kind gets its own random sequence.
        ContentRng   rng(kind);
        ContentBytes file;
        ContentWriteAtex(rng, kind, &file);
        ImgBits  bits   = nullptr;
        uint32_t levels = 0;
        EXPECT_EQ(GrImageLoadFromMemory(uint32_t(file.size()), file.data(), &bits, nullptr, nullptr, nullptr, &levels), 1) << kind;
        EXPECT_GE(levels, 1u);
        GrImageFree(bits);
    }
    for (uint32_t kind = 0; kind < CONTENT_DDS_KINDS; ++kind) {
        ContentRng   rng(kind);
        ContentBytes file;
        ContentWriteDds(rng, kind, &file);
        uint32_t levels = 0;
        // The ordinary loader must accept every kind, the cube map included; the cube loader below
        // accepts that one kind alone.
        EXPECT_EQ(GrImageLoadFromMemory(uint32_t(file.size()), file.data(), nullptr, nullptr, nullptr, nullptr, &levels), 1) << kind;
        ImgCubeBlock* cube = nullptr;
        EXPECT_EQ(GrImageLoadCubeFromMemory(uint32_t(file.size()), file.data(), &cube, nullptr, nullptr, nullptr),
                  kind == CONTENT_DDS_CUBE ? 1 : 0);
        // Runs for the kinds without a cube as well, so the free has to accept the null pointer
        // they leave.
        GrImageFree(cube);
    }
    for (uint32_t fault = 0; fault < CONTENT_ATEX_FAULTS; ++fault) {
        ContentBytes file;
        ContentWriteAtexMalformed(ContentAtexFault(fault), &file);
        ImgBits bits = nullptr;
        EXPECT_EQ(GrImageLoadFromMemory(uint32_t(file.size()), file.data(), &bits, nullptr, nullptr, nullptr, nullptr), 0) << fault;
    }
    for (uint32_t fault = 0; fault < CONTENT_DDS_FAULTS; ++fault) {
        ContentBytes file;
        ContentWriteDdsMalformed(ContentDdsFault(fault), &file);
        uint32_t      levels = 0;
        ImgCubeBlock* cube   = nullptr;
        int           loaded = GrImageLoadFromMemory(uint32_t(file.size()), file.data(), nullptr, nullptr, nullptr, nullptr, &levels);
        // A count past the data is lowered to the levels that are there.
        EXPECT_EQ(loaded, fault == CONTENT_DDS_COUNT_PAST_DATA ? 1 : 0) << fault;
        // The one tolerated fault reports the three levels whose data is present. For the other
        // faults the count must be 0.
        EXPECT_EQ(levels, fault == CONTENT_DDS_COUNT_PAST_DATA ? 3u : 0u);
        // Even the file with the lowered level count is no cube map, so this loader refuses all of
        // them.
        EXPECT_EQ(GrImageLoadCubeFromMemory(uint32_t(file.size()), file.data(), &cube, nullptr, nullptr, nullptr), 0) << fault;
    }
}

// A paletted picture arrives as P 8 with its palette when the caller takes
// the palette, and expanded otherwise: RGB 888 for an opaque palette.
TEST(GrImage, PalettedPictures) {
    ContentRng   rng(1);
    ContentBytes file;
    ContentWriteBmp(rng, 0, &file);
    uint32_t  bytes   = uint32_t(file.size());
    ImgBits   bits    = nullptr;
    uint8_t*  palette = nullptr;
    EGrFormat format;
    ASSERT_EQ(GrImageLoadFromMemory(bytes, file.data(), &bits, &palette, &format, nullptr, nullptr), 1);
    EXPECT_EQ(format, GR_FORMAT_P_8);
    EXPECT_NE(palette, nullptr);
    GrImageFree(bits);
    // The same bytes without a palette pointer: the result has to stand on its own, so indices are
    // replaced by colours.
    ASSERT_EQ(GrImageLoadFromMemory(bytes, file.data(), &bits, nullptr, &format, nullptr, nullptr), 1);
    EXPECT_EQ(format, GR_FORMAT_RGB_888);
    GrImageFree(bits);
    // A call that only reports must name the format a real load with the same arguments would
    // deliver.
    ASSERT_EQ(GrImageLoadFromMemory(bytes, file.data(), nullptr, nullptr, &format, nullptr, nullptr), 1);
    EXPECT_EQ(format, GR_FORMAT_RGB_888);
}

// ---- Mip-chain completion ------------------------------------------------------------

TEST(GrImageBloat, CompletesTopLevelFiles) {
    Coord2u              dims = {256, 256};
    ImgBits              bits = MakeImage(DXT5, dims, 1, 8);
    std::vector<uint8_t> top  = Save(u"atex", bits, DXT5, dims, 1);
    GrImageFree(bits);

    // The state must start as null. The call sets it while work remains and clears it when the
    // file is done, which is what ends the loop.
    void*           state = nullptr;
    TArray<uint8_t> stepped;
    uint32_t        calls = 0, ones = 0;
    int             result;
    do {
        result = GrImageBloatAtex(uint32_t(top.size()), top.data(), &stepped, &state);
        ++calls;
        // Counts the calls that returned 1 with work still pending. With 19 calls and 18 such
        // results, success is reported at every step, so a caller has to look at the state and not
        // the result to know when to stop.
        ones += result == 1 && state;
    } while (state);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(calls, 19u);
    EXPECT_EQ(ones, 18u);
    uint32_t levels = 0;
    ASSERT_TRUE(ImgAtexProbe(stepped.Ptr(), stepped.Count(), nullptr, nullptr, &levels));
    // A 256 x 256 chain runs from 256 down to 1, nine levels.
    EXPECT_EQ(levels, 9u);
    ASSERT_GE(stepped.Count(), top.size());
    // The original file must be an unchanged prefix of the completed one: new levels are appended
    // and the existing bytes stay.
    EXPECT_EQ(std::memcmp(stepped.Ptr(), top.data(), top.size()), 0);

    // In one call: the same file. A full chain is written back as it is.
    TArray<uint8_t> once;
    // A null state pointer asks for all steps in a single call.
    EXPECT_EQ(GrImageBloatAtex(uint32_t(top.size()), top.data(), &once, nullptr), 1);
    EXPECT_TRUE(once.Count() == stepped.Count() && !std::memcmp(once.Ptr(), stepped.Ptr(), once.Count()));
    TArray<uint8_t> again;
    EXPECT_EQ(GrImageBloatAtex(once.Count(), once.Ptr(), &again, nullptr), 1);
    EXPECT_TRUE(again.Count() == once.Count() && !std::memcmp(again.Ptr(), once.Ptr(), once.Count()));

    // Several levels, not DXTN: completed from the last.
    Coord2u              small = {32, 32};
    ImgBits              some  = MakeImage(DXT5, small, 3, 9);
    std::vector<uint8_t> three = Save(u"atex", some, DXT5, small, 3);
    GrImageFree(some);
    TArray<uint8_t> full;
    // The file brings 32, 16 and 8; the sides 4, 2 and 1 are added to make six levels.
    EXPECT_EQ(ImgAtexBloat(uint32_t(three.size()), three.data(), &full, nullptr), 1);
    ASSERT_TRUE(ImgAtexProbe(full.Ptr(), full.Count(), nullptr, nullptr, &levels));
    EXPECT_EQ(levels, 6u);
    EXPECT_EQ(std::memcmp(full.Ptr(), three.data(), three.size()), 0);
}

TEST(GrImageBloat, Refusals) {
    Coord2u              dims = {8, 8};
    ImgBits              bits = MakeImage(DXT5, dims, 1, 10);
    std::vector<uint8_t> dds  = Save(u"dds", bits, DXT5, dims, 1);
    std::vector<uint8_t> attx = Save(u"attx", bits, DXT5, dims, 1);
    GrImageFree(bits);
    // The array and the state are shared by all the refusals, so a single check at the end catches
    // anything that one of them left behind.
    TArray<uint8_t> out;
    void*           state = nullptr;
    // Three bytes are too short to hold even the four-byte magic.
    EXPECT_EQ(GrImageBloatAtex(3, "ATE", &out, &state), 0);
    EXPECT_EQ(GrImageBloatAtex(uint32_t(dds.size()), dds.data(), &out, &state), 0);
    EXPECT_EQ(GrImageBloatAtex(uint32_t(attx.size()), attx.data(), &out, &state), 0);
    // Sixteen bytes in all: the magic, the format name, 8 x 8 as little-endian words and one more
    // 32-bit value, with no picture data after it.
    std::vector<uint8_t> broken = {'A', 'T', 'E', 'X', 'D', 'X', 'T', '5', 8, 0, 8, 0, 4, 0, 0, 0};
    EXPECT_EQ(GrImageBloatAtex(uint32_t(broken.size()), broken.data(), &out, &state), 0);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(out.Count(), 0u);
}

// A few bytes claiming 16384 x 16384 are refused before anything is sized for
// them: run-length TGA and PCX because their bytes cannot code that many
// pixels, an RLE8 BMP (whose end codes may leave the rest blank) and a
// chunk-coded ATEX by the decoded-size budget, with one log line. The
// downloaded-texture completion refuses the ATEX claim the same way.
TEST(GrImage, SmallFilesClaimingHugeSizesAreRefused) {
    for (uint32_t k = 0; k < CONTENT_HUGE_CLAIMS; ++k) {
        const auto   claim = ContentHugeClaim(k);
        ContentBytes file;
        ContentWriteHugeClaim(claim, &file);
        SCOPED_TRACE(ContentHugeClaimName(claim));
        EXPECT_LE(file.size(), 130u);
        // A fresh capture for each claim, so the line count below belongs to this file alone.
        LogCapture log;
        ImgBits    bits    = nullptr;
        uint8_t*   palette = nullptr;
        // The watch starts after the file is built and stops before the checks, so that the
        // allocations of the generator and of the test's own messages are not counted.
        AllocWatchStart();
        EXPECT_EQ(GrImageLoadFromMemory(uint32_t(file.size()), file.data(), &bits, &palette, nullptr, nullptr, nullptr), 0);
        const AllocWatchFigures load = AllocWatchStop();
        // The refusal sizes nothing for the claim: no request reaches the
        // budget, and all of them together stay far below it.
        EXPECT_LE(load.largest, GR_IMAGE_DECODE_BUDGET);
        // All requests together must stay under 1 MiB, while the claimed 16384 x 16384 is
        // 268,435,456 pixels.
        EXPECT_LT(load.total, size_t(1) << 20) << load.count << " requests, the largest " << load.largest;
        EXPECT_EQ(bits, nullptr);
        EXPECT_EQ(palette, nullptr);
        const bool budget = claim == CONTENT_HUGE_BMP_RLE8 || claim == CONTENT_HUGE_ATEX;
        EXPECT_EQ(log.Count(u"above the budget"), budget ? 1u : 0u);
        if (claim == CONTENT_HUGE_ATEX) {
            TArray<uint8_t> out;
            void*           state = nullptr;
            // Both forms, stepped and in one call, run under one watch and together have to stay
            // within the same limit.
            AllocWatchStart();
            EXPECT_EQ(GrImageBloatAtex(uint32_t(file.size()), file.data(), &out, &state), 0);
            EXPECT_EQ(GrImageBloatAtex(uint32_t(file.size()), file.data(), &out, nullptr), 0);
            const AllocWatchFigures bloat = AllocWatchStop();
            EXPECT_LT(bloat.total, size_t(1) << 20) << bloat.count << " requests, the largest " << bloat.largest;
            EXPECT_EQ(state, nullptr);
            EXPECT_EQ(out.Count(), 0u);
        }
    }
    // The budget holds a 4096 x 4096 chain in any format and nothing twice as wide.
    for (EGrFormat f : {GR_FORMAT_ARGB_8888, GR_FORMAT_DXT1, GR_FORMAT_P_8, GR_FORMAT_RGB_888})
        EXPECT_TRUE(GrImageWithinDecodeBudget(f, {4096, 4096}, "test")) << f;
    LogCapture log;
    // The top level would be 16 MiB as DXT1, less than the 64 MiB of the ARGB 4096 x 4096 accepted
    // above. The check therefore cannot be a single limit on the size in the picture's own format.
    EXPECT_FALSE(GrImageWithinDecodeBudget(GR_FORMAT_DXT1, {8192, 4096}, "test"));
    EXPECT_TRUE(log.Has(u"test: a 8192 x 4096 image would take"));
}

}  // namespace
