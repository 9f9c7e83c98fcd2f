// Frames compared with a stored reference picture (raw RGB 888, gzip):
// KV_WRITE_REFERENCE=1 in the environment writes the picture again.
//
// The limits are over the 8-bit channels of the whole frame. llvmpipe draws
// the same input to the same bytes for one Mesa version, and the sanitizer
// and Release builds hand it the same input (-ffp-contract=off, no fast
// math). What may still move without a fault is the last bit of a float our
// code or Mesa rounds otherwise, which shifts a filtered texel or a blended
// edge by a few steps, never a triangle edge by a pixel. Hence a largest
// difference of 8 steps and a mean of 0.5 (half of all channels one step off).
#pragma once
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

constexpr double   kPixelMeanLimit = 0.5;
constexpr uint32_t kPixelMaxLimit  = 8;

struct PixelDifference {
    double   mean    = 0;
    uint32_t largest = 0;
    bool     Within() const { return mean <= kPixelMeanLimit && largest <= kPixelMaxLimit; }
};

inline PixelDifference PixelCompare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    PixelDifference d;
    uint64_t        sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const uint32_t off = uint32_t(std::abs(int(a[i]) - int(b[i])));
        sum += off;
        d.largest = std::max(d.largest, off);
    }
    d.mean = a.empty() ? 0 : double(sum) / double(a.size());
    return d;
}

// ARGB words to RGB bytes.
// Whether two ARGB colours lie within `limit` steps in each of red, green and blue.
inline bool PixelNear(uint32_t got, uint32_t want, int limit) {
    for (uint32_t shift : {0u, 8u, 16u})
        if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > limit)
            return false;
    return true;
}

inline std::vector<uint8_t> PixelRgb(const std::vector<uint32_t>& frame) {
    std::vector<uint8_t> rgb;
    rgb.reserve(frame.size() * 3);
    for (uint32_t argb : frame)
        rgb.insert(rgb.end(), {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb)});
    return rgb;
}

// Empty when the file is missing or shorter.
inline std::vector<uint8_t> PixelReadReference(const std::string& path, size_t bytes) {
    std::vector<uint8_t> ref(bytes);
    gzFile               in = gzopen(path.c_str(), "rb");
    if (!in)
        return {};
    const int got = gzread(in, ref.data(), unsigned(ref.size()));
    gzclose(in);
    if (got != int(ref.size()))
        return {};
    return ref;
}

// Written when KV_WRITE_REFERENCE is set; false when that write failed.
inline bool PixelWriteReferenceIfAsked(const std::string& path, const std::vector<uint8_t>& rgb) {
    if (!std::getenv("KV_WRITE_REFERENCE"))
        return true;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    gzFile out = gzopen(path.c_str(), "wb9");
    if (!out)
        return false;
    gzwrite(out, rgb.data(), unsigned(rgb.size()));
    gzclose(out);
    return true;
}

// The picture as a PNG file (8-bit RGB, rows top first), for the README:
// written field by field, the rows unfiltered and deflated by zlib.
inline bool PixelWritePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
    if (rgb.size() != size_t(width) * height * 3)
        return false;
    std::vector<uint8_t> raw;
    raw.reserve(rgb.size() + height);
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        raw.insert(raw.end(), rgb.begin() + ptrdiff_t(size_t(y) * width * 3),
                   rgb.begin() + ptrdiff_t(size_t(y + 1) * width * 3));
    }
    uLongf               packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9) != Z_OK)
        return false;
    packed.resize(packedSize);
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto be32 = [](std::vector<uint8_t>* v, uint32_t x) {
        v->insert(v->end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)});
    };
    auto chunk = [&](const char type[4], const std::vector<uint8_t>& data) {
        be32(&out, uint32_t(data.size()));
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        be32(&out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
    };
    std::vector<uint8_t> header;
    be32(&header, width);
    be32(&header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // depth 8, RGB, deflate, no filter set, no interlace
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", {});
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    return bool(file);
}
