// The composite tests' view of pictures: a texture's top level or a DDS
// file's as libsquish decodes them, and the texture queues run to the end.
#pragma once
#include <gtest/gtest.h>
#include <squish.h>

#include <cstdint>
#include <vector>

#include "Engine/Gr/GrTex2d.h"
#include "content/ContentBytes.h"

// Level 0 of a texture as RGBA bytes.
inline std::vector<uint8_t> CpsSquishTexture(HGrTexture t) {
    GrTexture2dView v = GrTexture2dGetView(t);
    EXPECT_TRUE(v.ready && v.hasBits);
    std::vector<uint8_t> rgba(size_t(v.dims.x) * v.dims.y * 4);
    if (!v.ready || !v.hasBits)
        return rgba;
    int flags = v.format == GR_FORMAT_DXT1 ? squish::kDxt1 : v.format == GR_FORMAT_DXT3 ? squish::kDxt3 : squish::kDxt5;
    squish::DecompressImage(rgba.data(), int(v.dims.x), int(v.dims.y), v.bits[0], flags);
    return rgba;
}

// Level 0 of a DDS file of blocks as RGBA bytes; its size into dims.
inline std::vector<uint8_t> CpsSquishDds(const ContentBytes& dds, Coord2u* dims) {
    std::vector<uint8_t> rgba;
    EXPECT_GE(dds.size(), 128u);
    if (dds.size() < 128)
        return rgba;
    auto word = [&](size_t at) { return uint32_t(dds[at] | dds[at + 1] << 8 | dds[at + 2] << 16 | dds[at + 3] << 24); };
    dims->y = word(12);
    dims->x = word(16);
    const char code  = char(dds[87]);
    const int  flags = code == '1' ? squish::kDxt1 : code == '3' ? squish::kDxt3 : squish::kDxt5;
    rgba.resize(size_t(dims->x) * dims->y * 4);
    squish::DecompressImage(rgba.data(), int(dims->x), int(dims->y), &dds[128], flags);
    return rgba;
}

// Runs the texture queues until every modification and load is done.
inline void CpsTextureFrames() {
    for (uint32_t i = 0; i < 200; ++i) {
        IGrTextureResetWork();
        IGrTextureEndFrame();
        if (!GrTexture2dGetState().pendingTextures && !GrTexture2dGetState().queuedFiles && i > 20)
            break;
    }
}
