// One picture codec under fuzzing: whatever its probe accepts must decode
// within the memory prepared for it, and the decoded image must write again
// (where the codec writes that format) into a file the probe accepts.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgCodec.h"

// Images above this many pixels are probed only: a fuzzer's small inputs can
// claim large run-length images, and filling them teaches nothing new.
constexpr uint64_t IMG_FUZZ_MAX_PIXELS = 1 << 20;

inline void ImgFuzzCheck(bool ok) {
    if (!ok)
        std::abort();
}

inline void ImgFuzzCodec(const uint8_t* data, size_t size, ImgProbeFn probe, ImgDecodeFn decode,
                         ImgWriteFn write) {
    EGrFormat format;
    Coord2u   dims;
    uint32_t  levels;
    if (!probe(data, size, &format, &dims, &levels))
        return;
    ImgFuzzCheck(format < GR_FORMATS && ImgSideValid(dims.x) && ImgSideValid(dims.y) && levels);
    ImgFuzzCheck(levels <= ImgCalcLevelCount(dims));
    if (uint64_t(dims.x) * dims.y > IMG_FUZZ_MAX_PIXELS)
        return;
    uint8_t* paletteBytes = nullptr;
    ImgBits  bits         = ImgMemAlloc(format, dims, 0, &paletteBytes);
    ColorArgb palette[256];
    ImgFuzzCheck(decode(data, size, format, dims, levels, bits, palette));
    TArray<uint8_t> out;
    if (write && write(bits, palette, format, dims, levels, &out))
        ImgFuzzCheck(probe(out.Ptr(), out.Count(), nullptr, nullptr, nullptr));
    MemFree(bits);
}
