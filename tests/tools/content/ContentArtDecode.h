// The content set's art files read back with the engine's texture reader, and
// texels compared within the 5-6-5 steps of the compressed format.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgAtex.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "content/ContentBytes.h"

inline void ContentArtExpectNear(uint32_t got, uint32_t want, const char* what, uint32_t x, uint32_t y) {
    for (int c = 0; c < 32; c += 8)
        EXPECT_NEAR(int(got >> c & 0xFF), int(want >> c & 0xFF), 8)
            << what << " at " << x << "," << y << std::hex << " got " << got << " want " << want;
}

// The file's top level as ARGB words, row 0 first; empty when it does not read.
inline std::vector<uint32_t> ContentArtDecode(const ContentBytes& file, EGrFormat* format, Coord2u* dims) {
    uint32_t levels = 0;
    if (!ImgAtexProbe(file.data(), file.size(), format, dims, &levels))
        return {};
    ImgBits dxt = ImgMemAlloc(*format, *dims, levels, nullptr);
    std::vector<uint32_t> out;
    if (ImgAtexDecode(file.data(), file.size(), *format, *dims, levels, dxt, nullptr)) {
        ImgBits argb = ImgMemAlloc(GR_FORMAT_ARGB_8888, *dims, 1, nullptr);
        ImgBltConvert(argb, nullptr, GR_FORMAT_ARGB_8888, nullptr, dxt, nullptr, *format, nullptr, *dims, 1, 0,
                      nullptr);
        const auto* px = reinterpret_cast<const uint32_t*>(argb[0]);
        out.assign(px, px + size_t(dims->x) * dims->y);
        MemFree(argb);
    }
    MemFree(dxt);
    return out;
}
