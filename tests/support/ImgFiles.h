// Picture files in tests: decoding through a codec's probe and decoder into an
// owned image, pixels as ARGB for comparison with a reference, and test
// pictures with every byte value in play.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Gr/Img/ImgCodec.h"
#include "Magick.h"

// A decoded file; the block is freed with the object.
struct ImgDecoded {
    ImgDecoded() = default;
    ImgDecoded(const ImgDecoded&) = delete;
    ImgDecoded& operator=(const ImgDecoded&) = delete;
    ~ImgDecoded();

    ImgBits   bits    = nullptr;
    ColorArgb palette[256] = {};
    EGrFormat format  = GR_FORMATS;
    Coord2u   dims    = {0, 0};
    uint32_t  levels  = 0;
};

// Probe, allocate (the full chain's room, as the image services do) and decode.
// False when the probe refuses; a decoder refusing what its probe accepted
// fails the test.
bool ImgDecodeFile(ImgProbeFn probe, ImgDecodeFn decode, const std::vector<uint8_t>& file,
                   ImgDecoded* image);

// Level `level` of an image as ARGB 8888 (0xAARRGGBB): packed formats through
// ImgFmtConvertPacked, P 8 through the palette.
std::vector<uint32_t> ImgLevelArgb(const ImgBits bits, EGrFormat format, Coord2u dims,
                                   uint32_t level, const ColorArgb* palette);
MagickImage ImgLevelPicture(const ImgDecoded& image, uint32_t level = 0);

// A picture of pseudo-random pixels from `colors` distinct colours (0: any),
// opaque unless `alpha`; rows of equal pixels now and then, so that run-length
// coders have runs to find.
MagickImage ImgTestPicture(uint32_t width, uint32_t height, uint32_t colors, bool alpha,
                           uint32_t seed);
// Image memory holding a picture in one of the packed formats, or P 8 with the
// picture's colours (at most 256) as its palette.
struct ImgOwned {
    ImgOwned() = default;
    ImgOwned(const ImgOwned&) = delete;
    ImgOwned& operator=(const ImgOwned&) = delete;
    ~ImgOwned();

    ImgBits   bits    = nullptr;
    ColorArgb palette[256] = {};
    EGrFormat format  = GR_FORMATS;
    Coord2u   dims    = {0, 0};
};
void ImgFromPicture(const MagickImage& picture, EGrFormat format, ImgOwned* image);

// Runs convert, "{in}" naming the input picture and "{out}" the file it writes
// (with a format prefix: "bmp3:{out}"), and reads that file.
bool MagickMakeFile(const std::string& args, const MagickImage* input, std::vector<uint8_t>* file);
// ImageMagick's reading of a file; "{file}" in `spec` names it, with a format
// prefix for formats it cannot tell by their bytes ("tga:{file}") or a frame
// ("{file}[1]").
bool MagickReadFile(const std::vector<uint8_t>& file, const std::string& spec,
                    MagickImage* output);

std::vector<uint8_t> ImgArrayBytes(const TArray<uint8_t>& array);

// stb_image's reading of a file as ARGB; empty when it refuses the file.
std::vector<uint32_t> StbReadArgb(const std::vector<uint8_t>& file, Coord2u* dims);

// ARGB pixels narrowed to a packed format's channels and widened again by our
// own rule, so that readers that widen differently compare equal; P 8 and
// 8-bit channels pass unchanged.
std::vector<uint32_t> ImgNarrowArgb(const std::vector<uint32_t>& argb, EGrFormat format);

// A file that convert makes from `input` with `args` ("{in}", "{out}" as in
// MagickMakeFile): the codec reads it as `format`, with the pixels that
// ImageMagick reads from it through `readSpec` (as in MagickReadFile), or,
// with an empty `readSpec`, the input's own pixels.
struct MagickFileCase {
    const char*        args;
    const MagickImage* input;
    EGrFormat          format;
};
void ImgExpectReadsLikeMagick(ImgProbeFn probe, ImgDecodeFn decode, const MagickFileCase& file,
                              const std::string& readSpec);
