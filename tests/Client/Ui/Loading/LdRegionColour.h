// The colour the content set gives a region's loading picture, found by the
// picture's name in the set's table (region 0: the "other" picture), so that
// no expected colour comes from the loading screen's own table.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "Base/Rtl/Mem.h"
#include "Client/Const/ConstMission.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "content/ContentGameUiArt.h"

// The set writes its pictures as DXT5, which stores a flat colour to about
// five bits of red and blue: the colour as that file holds it (the image
// codec's own encoding and decoding of one 4 x 4 block).
inline uint32_t LdAsStored(uint32_t argb) {
    const Coord2u dims{4, 4};
    ImgBits       flat = ImgMemAlloc(GR_FORMAT_ARGB_8888, dims, 1, nullptr);
    ImgBits       dxt  = ImgMemAlloc(GR_FORMAT_DXT5, dims, 1, nullptr);
    std::fill_n(reinterpret_cast<uint32_t*>(flat[0]), 16, argb);
    ImgBltConvert(dxt, nullptr, GR_FORMAT_DXT5, nullptr, flat, nullptr, GR_FORMAT_ARGB_8888, nullptr, dims, 1, 0, nullptr);
    ImgBltConvert(flat, nullptr, GR_FORMAT_ARGB_8888, nullptr, dxt, nullptr, GR_FORMAT_DXT5, nullptr, dims, 1, 0, nullptr);
    const uint32_t stored = reinterpret_cast<uint32_t*>(flat[0])[5];
    MemFree(flat);
    MemFree(dxt);
    return stored;
}

inline uint32_t LdRegionColour(uint32_t region) {
    char name[32];
    std::snprintf(name, sizeof(name), region ? "ld-region-%02u.atex" : "ld-region-other.atex", region);
    uint32_t                          count = 0;
    const ContentGameUiArtPictureRow* rows  = ContentGameUiArtPictureRows(&count);
    for (uint32_t i = 0; i < count; ++i)
        if (std::string(rows[i].name) == name)
            return LdAsStored(ContentGameUiArtPictureColour(rows[i].fileId)) & 0xFFFFFF;
    ADD_FAILURE() << "no picture " << name << " in the set";
    return 0;
}

// A mission's region as the game constants give it; 27 and above have no picture of their own.
inline uint32_t LdMissionRegion(uint32_t mission) {
    const uint32_t region = ConstMissionGetClientData(mission)->word[2];
    return region < 27 ? region : 0;
}
