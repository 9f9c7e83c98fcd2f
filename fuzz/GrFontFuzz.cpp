// A font range file through the font: loading and hashing its records, the
// metrics from its coverage, measuring, and drawing the range's characters
// into bands, pages and a text model. Input: the first character (u16), the
// text flags (u16), bit 0 for automatic metrics (u8), then the file. Bad
// records must fail the range, never assert or read past the data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "Engine/Gr/GrFont/GrFont.h"

namespace {

constexpr uint32_t RANGE_CHARS = 64;

// The range file, rewritten for each input.
const std::string& RangePath() {
    static const std::string path = [] {
        char name[] = "/tmp/kv-fontfuzz-XXXXXX";
        int  fd     = mkstemp(name);
        if (fd < 0)
            std::abort();
        close(fd);
        return std::string(name);
    }();
    return path;
}

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t HEADER = 5;
    if (size < HEADER || size > (1u << 20))
        return 0;
    const uint32_t first   = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    const uint32_t flags   = (uint32_t(data[2]) | uint32_t(data[3]) << 8) & 0x1FF;
    const uint32_t allAuto = data[4] & 1;
    const uint32_t term    = first + RANGE_CHARS < 0xFFFF ? first + RANGE_CHARS : 0xFFFF;
    std::FILE*     file    = std::fopen(RangePath().c_str(), "wb");
    if (!file || std::fwrite(data + HEADER, 1, size - HEADER, file) != size - HEADER || std::fclose(file) != 0)
        std::abort();

    Coord2u cell = {12, 16};
    HGrFont font = GrFontCreate(allAuto, &cell);
    GrFontAddRange(font, uint16_t(first), uint16_t(term), Wide(RangePath()).c_str());
    std::u16string text;
    for (uint32_t c = first; c < term; ++c)
        text += char16_t(c ? c : 'x');
    uint32_t chars = 0;
    float    width = 0;
    GrFontMeasure(font, text.c_str(), uint32_t(text.size()), 300, 16, flags, &chars, &width);
    if (chars > text.size() || !(width >= 0))
        std::abort();
    const float pos[2] = {0, 0};
    const Rect  clip   = {-1000, -1000, 1000, 1000};
    GrModelClose(GrFontBuildModel(font, text.c_str(), uint32_t(text.size()), 16, pos, &clip, 0xFFFFFFFF, flags));
    GrFontClose(font);
    GrFontEndFrame();
    return 0;
}
