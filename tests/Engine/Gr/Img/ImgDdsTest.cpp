/*
 * Checks the DDS reader and writer against ImageMagick and the NVIDIA texture tools, then against
 * each other and against damaged headers. In the tool tests a program writes a file into a
 * temporary folder, ReadBytes loads it, the reader decodes it, and ToArgb turns the result into
 * 32-bit pixels to compare with what MagickConvert gives. The round trip and header tests work in
 * memory and need no outside program. Level tables and cube blocks come from the image allocators
 * and go back through MemFree, which Decoded does in its destructor.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDds.h"
#include "support/Magick.h"
#include "support/TempFolder.h"

namespace {

// A file that cannot be opened gives an empty vector, so a missing tool output shows up as a
// failed probe in the caller.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& data) {
    // The stream is a temporary and closes at the end of this statement, so the bytes are written
    // out before a tool is started on the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), long(data.size()));
}

// Returns the status from std::system, where 0 means the command succeeded. The text goes to the
// shell as it stands, so callers quote what needs quoting, and the redirection at the end hides
// the output of a single command.
int Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Owns the level table that Decode allocates. Pass it by pointer and do not copy it, because each
// copy would free the same block.
struct Decoded {
    EGrFormat format = GR_FORMATS;
    Coord2u   dims   = {0, 0};
    uint32_t  levels = 0;
    ImgBits   bits   = nullptr;
    ~Decoded() { MemFree(bits); }
};

// Use a fresh Decoded for each call, since bits is overwritten without freeing an earlier block.
// If the probe fails, nothing is allocated and bits keeps its value.
bool Decode(const std::vector<uint8_t>& file, Decoded* out) {
    if (!ImgDdsProbe(file.data(), file.size(), &out->format, &out->dims, &out->levels))
        return false;
    // The allocation passes level count 0 and not the count from the file. HeaderRules relies on
    // the same call to get all four levels of an 8x8 image.
    out->bits = ImgMemAlloc(out->format, out->dims, 0, nullptr);
    return ImgDdsDecode(file.data(), file.size(), out->format, out->dims, out->levels, out->bits, nullptr);
}

std::vector<uint32_t> ToArgb(ImgBits bits, EGrFormat format, Coord2u dims, uint32_t level = 0) {
    Coord2u               d = {ImgLevelSide(dims.x, level), ImgLevelSide(dims.y, level)};
    std::vector<uint32_t> pixels(size_t(d.x) * d.y);
    // The converter takes tables of level pointers, so the vector is wrapped in a table of one. On
    // the source side, bits + level makes the wanted level the first entry, and d is already the
    // size of that level.
    uint8_t*              table[1] = {reinterpret_cast<uint8_t*>(pixels.data())};
    ImgBltConvert(table, nullptr, GR_FORMAT_ARGB_8888, nullptr, bits + level, nullptr, format,
                  nullptr, d, 1, 0, nullptr);
    return pixels;
}

// Uncompressed files with mips from ImageMagick read with its pixels, exactly.
TEST(ImgDds, ReadsImageMagickFiles) {
    TempFolder folder;
    // In the second case alpha is (column + row) / 100, which runs from 0 to 0.94 over 64x32
    // pixels. It never reaches full opacity, so the file has to keep its alpha channel.
    struct Case {
        const char* options;
        EGrFormat   format;
    } cases[] = {
        {"", GR_FORMAT_RGB_888},
        {"-alpha set -channel A -fx '(i+j)/100' +channel", GR_FORMAT_ARGB_8888},
    };
    for (const Case& c : cases) {
        std::string path = folder / "m.dds";
        // The exclamation mark forces exactly 64x32 whatever the shape of the source picture.
        ASSERT_EQ(Shell(std::string("/usr/bin/convert rose: -resize 64x32! ") + c.options +
                      " -define dds:compression=none -define dds:mipmaps=3 " + path),
                  0)
            << "ImageMagick missing";
        std::vector<uint8_t> file = ReadBytes(path);
        Decoded              d;
        ASSERT_TRUE(Decode(file, &d)) << c.options;
        EXPECT_EQ(d.format, c.format);
        EXPECT_EQ(d.dims.x, 64u);
        EXPECT_EQ(d.dims.y, 32u);
        // The three mipmaps asked for come on top of the base image: 64x32, 32x16, 16x8 and 8x4.
        EXPECT_EQ(d.levels, 4u);
        MagickImage theirs;
        // The suffix [0] selects the first image in the file, which is the base level.
        ASSERT_TRUE(MagickConvert(path + "[0]", nullptr, &theirs));
        EXPECT_EQ(ToArgb(d.bits, d.format, d.dims), theirs.pixels) << c.options;
    }
}

// Block files with mips from nvcompress decode as nvdecompress decodes them;
// our files read back through nvdecompress.
TEST(ImgDds, MatchesNvidiaTools) {
    TempFolder  folder;
    std::string png = folder / "in.png";
    // The alpha expression counts 1 as opaque, so i*j gives alpha 0 along the first row and column
    // and full alpha elsewhere. That puts a hard alpha edge inside the border blocks.
    ASSERT_EQ(Shell("/usr/bin/convert rose: -resize 64x64! -alpha set -channel A -fx '(i*j)' +channel png32:" + png), 0);
    std::string dds = folder / "in.dds";
    ASSERT_EQ(Shell("nvcompress -alpha -bc3 " + png + " " + dds), 0) << "nvcompress (libnvtt-bin) missing";
    std::vector<uint8_t> file = ReadBytes(dds);
    Decoded              d;
    ASSERT_TRUE(Decode(file, &d));
    EXPECT_EQ(d.format, GR_FORMAT_DXT5);
    // Halving 64 down to 1 gives seven levels, so level 6 is a single pixel. It still takes a
    // whole DXT5 block of 16 bytes, and being the smallest level it is the last thing in the file,
    // which the next line uses.
    EXPECT_EQ(d.levels, 7u);
    EXPECT_EQ(std::memcmp(d.bits[6], file.data() + file.size() - 16, 16), 0);

    // Written by us, read by nvdecompress: every level's pixels within 1.
    TArray<uint8_t> ours;
    ASSERT_TRUE(ImgDdsWrite(d.bits, nullptr, d.format, d.dims, d.levels, &ours));
    std::string back = folder / "ours.dds";
    WriteBytes(back, std::vector<uint8_t>(ours.begin(), ours.end()));
    ASSERT_EQ(Shell("nvdecompress " + back), 0);
    MagickImage theirs;
    // nvdecompress puts its result next to the input, under the same name with the extension tga.
    ASSERT_TRUE(MagickConvert(folder / "ours.tga", nullptr, &theirs));
    std::vector<uint32_t> mine = ToArgb(d.bits, d.format, d.dims);
    // This must hold before the loop, which indexes both arrays up to the size of mine.
    ASSERT_EQ(theirs.pixels.size(), mine.size());
    // Holds the largest difference in any one channel, taking 8 bits at a time. The channels are
    // cast to int before subtracting, as unsigned values would wrap: 0x80 against 0x81 has to give
    // 1. A difference of 1 is allowed because block decoders may round interpolated values
    // differently.
    int worst = 0;
    for (size_t i = 0; i < mine.size(); ++i)
        for (uint32_t shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(int(mine[i] >> shift & 0xFF) - int(theirs.pixels[i] >> shift & 0xFF)));
    EXPECT_LE(worst, 1);
}

// A cube map from nvassemble: six faces, each the picture it was made from.
TEST(ImgDds, CubeFromNvassemble) {
    TempFolder               folder;
    std::vector<std::string> faces;
    // The order here is the order of the files on the nvassemble command line and of the faces
    // compared below. Different colours expose swapped faces, and the fade to black exposes a face
    // that is upside down.
    const char*              colors[] = {"red", "lime", "blue", "yellow", "cyan", "magenta"};
    for (const char* color : colors) {
        faces.push_back(folder / (std::string(color) + ".png"));
        ASSERT_EQ(Shell(std::string("/usr/bin/convert -size 16x16 gradient:") + color + "-black png32:" + faces.back()), 0);
    }
    std::string cube = folder / "cube.dds", args;
    for (const std::string& f : faces)
        args += " " + f;
    ASSERT_EQ(Shell("nvassemble -cube" + args + " -o " + cube), 0) << "nvassemble (libnvtt-bin) missing";
    std::vector<uint8_t> file = ReadBytes(cube);
    EGrFormat            format;
    Coord2u              dims;
    uint32_t             levels, kind;
    ASSERT_TRUE(ImgDdsProbeKind(file.data(), file.size(), &format, &dims, &levels, &kind));
    EXPECT_EQ(kind, uint32_t(IMG_DDS_CUBE));
    // All six faces sit in one block, so a single MemFree releases them.
    ImgCubeBlock* block = ImgMemAllocCube(format, dims, 0);
    ASSERT_TRUE(ImgDdsDecodeCube(file.data(), file.size(), format, dims, levels, block));
    for (uint32_t f = 0; f < IMG_CUBE_FACES; ++f) {
        MagickImage theirs;
        ASSERT_TRUE(MagickConvert(faces[f], nullptr, &theirs));
        EXPECT_EQ(ToArgb(block->faces[f], format, dims), theirs.pixels) << colors[f];
    }
    MemFree(block);

    // One face flag missing: not DDS; five faces of data: not a cube.
    std::vector<uint8_t> missing = file;
    // Offset 112 holds the capability bits that mark the cube and its faces; 0x8000 is the flag of
    // one face. The pixel data stays complete, so only the flag can cause the refusal.
    StoreLe32(&missing[112], LoadLe32(&missing[112]) & ~0x8000u);
    EXPECT_FALSE(ImgDdsProbeKind(missing.data(), missing.size(), nullptr, nullptr, nullptr, nullptr));
    // After 128 bytes of magic and header come six faces of equal size, so a sixth of the rest is
    // one face with its mips. Here the flags still announce six faces.
    std::vector<uint8_t> five(file.begin(), file.end() - long((file.size() - 128) / 6));
    EXPECT_FALSE(ImgDdsProbeKind(five.data(), five.size(), nullptr, nullptr, nullptr, nullptr));
}

// Our writer's files read back with every level, in every format it takes.
TEST(ImgDds, WriteReadRoundTrip) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937    rng(110);
    const EGrFormat formats[] = {GR_FORMAT_ARGB_8888, GR_FORMAT_XRGB_8888, GR_FORMAT_RGB_888,
                                 GR_FORMAT_RGB_565,   GR_FORMAT_ARGB_4444, GR_FORMAT_ARGB_1555,
                                 GR_FORMAT_L_8,       GR_FORMAT_AL_88,     GR_FORMAT_A_8,
                                 GR_FORMAT_VU_88,     GR_FORMAT_DXT1,      GR_FORMAT_DXT3,
                                 GR_FORMAT_DXT5,      GR_FORMAT_DXTA,      GR_FORMAT_DXTN};
    for (EGrFormat format : formats)
        for (Coord2u dims : {Coord2u{16, 8}, Coord2u{5, 3}, Coord2u{1, 1}}) {
            // Halving 16x8 down to 1x1 takes five levels and 5x3 takes three. The small sizes make
            // the block formats store levels narrower than a 4x4 block.
            uint32_t levels = ImgCalcLevelCount(dims);
            ImgBits  bits   = ImgMemAlloc(format, dims, levels, nullptr);
            for (uint32_t n = 0; n < levels; ++n)
                for (uint64_t k = 0; k < ImgCalcFormatLevelSize(format, dims, n); ++k)
                    bits[n][k] = uint8_t(rng());
            TArray<uint8_t> out;
            ASSERT_TRUE(ImgDdsWrite(bits, nullptr, format, dims, levels, &out));
            std::vector<uint8_t> file(out.begin(), out.end());
            Decoded              d;
            // Comparing raw level bytes below is stricter than comparing pixels: in XRGB 8888 even
            // the unused byte must survive.
            ASSERT_TRUE(Decode(file, &d)) << ImgFmtGetBitsPerPixel(format) << " " << format;
            EXPECT_EQ(d.format, format);
            EXPECT_EQ(d.levels, levels);
            for (uint32_t n = 0; n < levels; ++n)
                EXPECT_EQ(std::memcmp(d.bits[n], bits[n], ImgCalcFormatLevelSize(format, dims, n)), 0);
            MemFree(bits);
        }
    TArray<uint8_t> out;
    uint8_t         pixel = 0;
    uint8_t*        table[1] = {&pixel};
    // A paletted format is refused, and the array stays empty.
    EXPECT_FALSE(ImgDdsWrite(table, nullptr, GR_FORMAT_P_8, {1, 1}, 1, &out));
    EXPECT_EQ(out.Count(), 0u);
}

// Header fields, level counts and malformed files.
TEST(ImgDds, HeaderRules) {
    const uint32_t size = 8;
    // The pixels are never filled in, since only header fields and sizes matter here. Four levels
    // hold 64 + 16 + 4 + 1 = 85 pixels, so the file is 128 + 340 = 468 bytes.
    ImgBits        bits = ImgMemAlloc(GR_FORMAT_ARGB_8888, {size, size}, 0, nullptr);
    TArray<uint8_t> out;
    ASSERT_TRUE(ImgDdsWrite(bits, nullptr, GR_FORMAT_ARGB_8888, {size, size}, 4, &out));
    MemFree(bits);
    const std::vector<uint8_t> good(out.begin(), out.end());
    uint32_t                   levels = 0;
    ASSERT_TRUE(ImgDdsProbe(good.data(), good.size(), nullptr, nullptr, &levels));
    EXPECT_EQ(levels, 4u);

    // A header size of 120 puts the data at 124.
    std::vector<uint8_t> short120 = good;
    StoreLe32(&short120[4], 120);
    // Removes the last four header bytes so that the pixels really begin at 124, as the changed
    // size field says.
    short120.erase(short120.begin() + 124, short120.begin() + 128);
    Decoded d;
    ASSERT_TRUE(Decode(short120, &d));
    EXPECT_EQ(d.levels, 4u);
    // A count of 10 with data for 3 reads 3.
    std::vector<uint8_t> claims = good;
    StoreLe32(&claims[28], 10);
    // Keeps 336 bytes of pixels, four short of what the 1x1 level needs.
    claims.resize(128 + (64 + 16 + 4) * 4);
    ASSERT_TRUE(ImgDdsProbe(claims.data(), claims.size(), nullptr, nullptr, &levels));
    EXPECT_EQ(levels, 3u);

    // A case with a nonzero resize only changes the file length, and its at and value are ignored;
    // otherwise value is stored at offset at. The two length cases sit one byte below a limit: 127
    // against the 128 bytes of magic and header, and 255 against the 256 bytes of level 0.
    struct Case {
        const char* name;
        uint32_t    at, value;
        size_t      resize;
    } bad[] = {
        {"127 bytes", 0, 0, 127},
        {"magic", 0, 0x20534445, 0},
        {"header size 121", 4, 121, 0},
        {"header size past the data", 4, 0x7FFFFFF0, 0},
        {"no pixel format flag", 8, 0x0007, 0},
        {"mip count flag with count 0", 28, 0, 0},
        {"pixel format size 24", 76, 24, 0},
        {"four-character code without its flag", 84, 0x31545844, 0},
        {"unknown code", 80, 0x4, 0},
        {"no format with those masks", 92, 0x00FF00FF, 0},
        {"width 0", 16, 0, 0},
        {"height 16385", 12, 16385, 0},
        {"volume", 112, 0x200000, 0},
        {"no room for level 0", 0, 0, 128 + 255},
    };
    for (const Case& c : bad) {
        // Starts again from the good file, so faults do not add up from case to case.
        std::vector<uint8_t> file = good;
        if (c.resize)
            file.resize(c.resize);
        else
            StoreLe32(&file[c.at], c.value);
        if (!std::strcmp(c.name, "unknown code"))
            StoreLe32(&file[84], 0x36545844);  // "DXT6"
        EXPECT_FALSE(ImgDdsProbe(file.data(), file.size(), nullptr, nullptr, nullptr)) << c.name;
        ImgBits target = ImgMemAlloc(GR_FORMAT_ARGB_8888, {size, size}, 0, nullptr);
        // The decoder is called directly with a matching target and one level, so it must find the
        // fault without help from the probe.
        EXPECT_FALSE(ImgDdsDecode(file.data(), file.size(), GR_FORMAT_ARGB_8888, {size, size}, 1,
                                  target, nullptr))
            << c.name;
        MemFree(target);
    }
}

}  // namespace
