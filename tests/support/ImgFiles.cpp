/*
 * Moves pictures between three forms: encoded file bytes, image memory in an engine format, and
 * plain ARGB pixels, the form in which tests compare them. A codec under test goes file to image
 * memory to ARGB, while a reference pixel list comes from convert, from stb_image or from a
 * generated picture. Generated pictures can also be packed into image memory as input for other
 * code. The convert helpers pass data through files in a temporary folder. Refusals come back as
 * false or an empty result, and some also fail the running test.
 */
#include "ImgFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

// A private copy of the decoder for the reference formats: the program's own
// copy (PNG and JPEG, Client/Download/DnStbImage.cpp) has the same external
// names, and the linker would take either for both.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PSD
#define STBI_ONLY_JPEG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include "Base/Rtl/Mem.h"
#include "TempFolder.h"

// The block exists only once the probe has accepted the file, so a refused file leaves bits null
// and there is nothing to free.
ImgDecoded::~ImgDecoded() {
    if (bits)
        MemFree(bits);
}

ImgOwned::~ImgOwned() {
    if (bits)
        MemFree(bits);
}

// The probe must run first, because its format and dims size the block that the decoder writes
// into. Pass a fresh image: bits is overwritten without freeing an earlier block. If the decoder
// fails, the block stays with the image and its destructor frees it.
bool ImgDecodeFile(ImgProbeFn probe, ImgDecodeFn decode, const std::vector<uint8_t>& file,
                   ImgDecoded* image) {
    if (!probe(file.data(), file.size(), &image->format, &image->dims, &image->levels))
        return false;
    uint8_t* palette = nullptr;
    image->bits      = ImgMemAlloc(image->format, image->dims, 0, &palette);
    // Palette entries go to the image's own array, not to the pointer from the allocation, since
    // ImgLevelPicture later looks colours up there. Other formats pass null.
    bool ok = decode(file.data(), file.size(), image->format, image->dims, image->levels,
                     image->bits, image->format == GR_FORMAT_P_8 ? image->palette : nullptr);
    // EXPECT rather than ASSERT, as gtest's ASSERT macros return without a value and do not
    // compile in a function returning bool.
    EXPECT_TRUE(ok) << "the decoder refused what its probe accepted";
    return ok;
}

// Pixels are read back to back with no row padding, each a whole number of bytes. The palette is
// touched only for P 8, so it may be null for other formats.
std::vector<uint32_t> ImgLevelArgb(const ImgBits bits, EGrFormat format, Coord2u dims,
                                   uint32_t level, const ColorArgb* palette) {
    Coord2u        d     = {ImgLevelSide(dims.x, level), ImgLevelSide(dims.y, level)};
    uint32_t       bpp   = ImgFmtGetBitsPerPixel(format) / 8;
    const uint8_t* p     = bits[level];
    std::vector<uint32_t> out(size_t(d.x) * d.y);
    for (size_t i = 0; i < out.size(); ++i, p += bpp) {
        uint32_t value = 0;
        // Copies bpp bytes into the low end of a zeroed value, which relies on a little-endian
        // machine; the upper bytes stay zero.
        std::memcpy(&value, p, bpp);
        out[i] = format == GR_FORMAT_P_8 ? palette[value]
                                         : ImgFmtConvertPacked(GR_FORMAT_ARGB_8888, format, value);
    }
    return out;
}

MagickImage ImgLevelPicture(const ImgDecoded& image, uint32_t level) {
    MagickImage picture;
    picture.width  = ImgLevelSide(image.dims.x, level);
    picture.height = ImgLevelSide(image.dims.y, level);
    picture.pixels = ImgLevelArgb(image.bits, image.format, image.dims, level, image.palette);
    return picture;
}

// The same arguments give the same picture, so any change to the order or number of rng draws
// changes every picture. The table may hold duplicates, so `colors` is an upper limit on the
// distinct colours.
MagickImage ImgTestPicture(uint32_t width, uint32_t height, uint32_t colors, bool alpha,
                           uint32_t seed) {
    std::mt19937          rng(seed);
    std::vector<uint32_t> table(colors ? colors : 1);
    for (uint32_t& c : table)
        c = uint32_t(rng()) | (alpha ? 0 : 0xFF000000u);
    MagickImage picture;
    picture.width  = width;
    picture.height = height;
    picture.pixels.resize(size_t(width) * height);
    uint32_t last = 0;
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        // Runs of a repeated pixel now and then.
        if (i && rng() % 4 == 0) {
            picture.pixels[i] = last;
            continue;
        }
        last = colors ? table[rng() % colors] : uint32_t(rng()) | (alpha ? 0 : 0xFF000000u);
        picture.pixels[i] = last;
    }
    return picture;
}

// For P 8 the palette fills in order of first appearance: pixels A, B, A become indices 0, 1, 0.
// Colours match on all 32 bits, so two that differ only in alpha take two entries.
void ImgFromPicture(const MagickImage& picture, EGrFormat format, ImgOwned* image) {
    image->format = format;
    image->dims   = {picture.width, picture.height};
    uint8_t* palette;
    // Passes 1 for the levels where ImgDecodeFile passes 0 for the full chain: only level 0 is
    // filled here.
    image->bits = ImgMemAlloc(format, image->dims, 1, &palette);
    uint32_t bpp = ImgFmtGetBitsPerPixel(format) / 8;
    uint32_t used = 0;
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        uint32_t pixel = picture.pixels[i];
        uint32_t value;
        if (format == GR_FORMAT_P_8) {
            uint32_t index = 0;
            while (index < used && image->palette[index] != pixel)
                ++index;
            if (index == used) {
                // Index 256 would not fit the palette or a one-byte pixel. On failure the function
                // returns at once, leaving the remaining pixels unwritten.
                ASSERT_LT(used, 256u) << "a paletted picture needs at most 256 colours";
                image->palette[used++] = pixel;
            }
            value = index;
        } else {
            value = ImgFmtConvertPacked(format, GR_FORMAT_ARGB_8888, pixel);
        }
        std::memcpy(image->bits[0] + i * bpp, &value, bpp);
    }
}

// Only the first "{out}" and "{in}" are replaced, and a missing one that is needed returns false
// before convert runs. Its error text is discarded, so a failed command shows only as false, as
// does an empty output file.
bool MagickMakeFile(const std::string& args, const MagickImage* input,
                    std::vector<uint8_t>* file) {
    TempFolder  folder;
    std::string command = "convert " + args + " 2>/dev/null";
    size_t      at      = command.find("{out}");
    if (at == std::string::npos)
        return false;
    command.replace(at, 5, folder / "out");
    if (input) {
        // The picture goes in through MagickConvert's own file form: a PAM file.
        std::string pam = "P7\nWIDTH " + std::to_string(input->width) + "\nHEIGHT " +
                          std::to_string(input->height) +
                          "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        // PAM wants the bytes as R, G, B, A: pixel 0x80112233 is written as 11 22 33 80.
        for (uint32_t p : input->pixels) {
            pam += char(p >> 16);
            pam += char(p >> 8);
            pam += char(p);
            pam += char(p >> 24);
        }
        WriteFileText(folder / "in.pam", pam);
        at = command.find("{in}");
        if (at == std::string::npos)
            return false;
        command.replace(at, 4, folder / "in.pam");
    }
    if (std::system(command.c_str()) != 0)
        return false;
    std::string text = ReadFileText(folder / "out");
    file->assign(text.begin(), text.end());
    return !file->empty();
}

// The file is saved without an extension, so convert has only its bytes or the prefix in `spec` to
// tell the format by.
bool MagickReadFile(const std::vector<uint8_t>& file, const std::string& spec,
                    MagickImage* output) {
    TempFolder  folder;
    std::string path = folder / "in";
    WriteFileText(path, std::string(file.begin(), file.end()));
    std::string args = spec;
    size_t      at   = args.find("{file}");
    if (at == std::string::npos)
        return false;
    args.replace(at, 6, path);
    return MagickConvert(args + " -depth 8", nullptr, output);
}

std::vector<uint8_t> ImgArrayBytes(const TArray<uint8_t>& array) {
    return std::vector<uint8_t>(array.Ptr(), array.Ptr() + array.Count());
}

// Asks stb_image for four channels whatever the file holds, then repacks them: bytes 11 22 33 80
// become 0x80112233. A refusal also fails the test and leaves *dims untouched.
std::vector<uint32_t> StbReadArgb(const std::vector<uint8_t>& file, Coord2u* dims) {
    int      w, h, n;
    uint8_t* rgba = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 4);
    if (!rgba) {
        ADD_FAILURE() << "stb_image: " << stbi_failure_reason();
        return {};
    }
    *dims = {uint32_t(w), uint32_t(h)};
    std::vector<uint32_t> out(size_t(w) * h);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint32_t(rgba[4 * i + 3]) << 24 | uint32_t(rgba[4 * i]) << 16 |
                 uint32_t(rgba[4 * i + 1]) << 8 | rgba[4 * i + 2];
    stbi_image_free(rgba);
    return out;
}

std::vector<uint32_t> ImgNarrowArgb(const std::vector<uint32_t>& argb, EGrFormat format) {
    std::vector<uint32_t> out(argb);
    if (format == GR_FORMAT_P_8)
        return out;
    // The conversion takes the target format first and the source second, so the inner call
    // narrows and the outer one widens again.
    for (uint32_t& p : out)
        p = ImgFmtConvertPacked(GR_FORMAT_ARGB_8888, format,
                                ImgFmtConvertPacked(format, GR_FORMAT_ARGB_8888, p));
    return out;
}

void ImgExpectReadsLikeMagick(ImgProbeFn probe, ImgDecodeFn decode, const MagickFileCase& c,
                              const std::string& readSpec) {
    SCOPED_TRACE(c.args);
    std::vector<uint8_t> file;
    ASSERT_TRUE(MagickMakeFile(c.args, c.input, &file));
    ImgDecoded image;
    ASSERT_TRUE(ImgDecodeFile(probe, decode, file, &image));
    EXPECT_EQ(image.format, c.format);
    EXPECT_EQ(image.levels, 1u);
    // Copied even when `readSpec` replaces it below, so the case's input must not be null.
    MagickImage reference = *c.input;
    if (!readSpec.empty()) {
        ASSERT_TRUE(MagickReadFile(file, readSpec, &reference));
    }
    MagickImage ours = ImgLevelPicture(image);
    // Sizes are checked before pixels, since a 2 x 3 and a 3 x 2 picture could hold the same pixel
    // list.
    ASSERT_EQ(ours.width, reference.width);
    ASSERT_EQ(ours.height, reference.height);
    EXPECT_EQ(ours.pixels, reference.pixels);
}
