#include <cstring>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexCube.h"
#include "Engine/Model/MdlTex.h"

namespace {

bool IsPowerOfTwo(uint32_t v) {
    return v && !(v & (v - 1));
}

HGrTexture White() {
    return GrTextureDuplicate(MdlTexGetBuiltin(MDL_TEX_WHITE));
}

void LogPath(const char* format, const char16_t path[]) {
    char16_t display[FILE_DISPLAY_CHARS];
    FileNameForDisplay(path, display);
    LogMsg(LOG_ERROR, format, display);
}

// The colour end points of each level from the first: red, green, then blue,
// in the block's own order so that a DXT1 block keeps its mode.
struct EndPoints {
    uint16_t larger, smaller;
};
constexpr EndPoints kLevelColors[3] = {{0xF800, 0xF000}, {0x07E0, 0x07D0}, {0x001F, 0x001E}};

void RecolourLevel(uint8_t* level, uint32_t blocks, EGrFormat format, const EndPoints& c) {
    const uint32_t fourColour = uint32_t(c.smaller) << 16 | c.larger;
    if (format == GR_FORMAT_DXT1) {
        for (uint32_t b = 0; b < blocks; ++b) {
            uint8_t* block = level + b * 8;
            const bool four = LoadLe16(block) > LoadLe16(block + 2);
            StoreLe32(block, four ? fourColour : uint32_t(c.larger) << 16 | c.smaller);
        }
    } else {
        for (uint32_t b = 0; b < blocks; ++b)
            StoreLe32(level + b * 16 + 8, fourColour);
    }
}

}  // namespace

bool MdlResolvePath(const char16_t modelFileName[], const char16_t path[], char16_t out[MDL_PATH_CHARS]) {
    char16_t folder[MDL_PATH_CHARS] = {};
    if (FileNameToId(modelFileName) || !PathIsRelative(path) ||
        !PathGetDirectory(folder, modelFileName, MDL_PATH_CHARS) || !folder[0]) {
        if (StrLen(path) >= MDL_PATH_CHARS)
            return false;
        StrCopy(out, path, MDL_PATH_CHARS);
        return true;
    }
    char16_t joined[MDL_PATH_CHARS];
    // Not lower-cased: disk names here are case-sensitive.
    return PathCombine(joined, folder, path, MDL_PATH_CHARS) && PathGetFull(out, joined, MDL_PATH_CHARS);
}

HGrTexture MdlTexLoad(const char16_t modelFileName[], const char16_t path[], bool cube, uint32_t texFlags) {
    char16_t name[MDL_PATH_CHARS];
    if (!MdlResolvePath(modelFileName, path, name))
        name[0] = 0;  // shows the placeholder, as a missing file does
    return cube ? GrTextureCubeCreateFromFile(name, texFlags) : GrTextureCreateFromFile(name, texFlags);
}

HGrTexture MdlTexLoadMipView(const char16_t modelFileName[], const char16_t path[]) {
    char16_t name[MDL_PATH_CHARS];
    if (!path[0] || !MdlResolvePath(modelFileName, path, name))
        return White();
    ImgBits   bits   = nullptr;
    EGrFormat format = GR_FORMATS;
    Coord2u   dims{};
    uint32_t  levels = 0;
    if (!GrImageLoadFromFile(name, &bits, nullptr, &format, &dims, &levels)) {
        LogPath("MdlTex: can't load texture '%S'", name);
        return White();
    }
    if (!IsPowerOfTwo(dims.x) || !IsPowerOfTwo(dims.y)) {
        LogPath("MdlTex: Invalid texture dimensions for '%S'", name);
        GrImageFree(bits);
        return White();
    }
    if (format != GR_FORMAT_DXT1 && format != GR_FORMAT_DXT3 && format != GR_FORMAT_DXT5) {
        GrImageFree(bits);
        return White();
    }
    // The walk stops at the image's last level: levels it does not hold have
    // nothing to recolour. A level's blocks cover it, so a 4 x 1 level has one.
    uint32_t walked = 1;
    for (uint32_t k = 1; k < levels; ++k) {
        const uint32_t w = dims.x >> k, h = dims.y >> k;
        if (!w || !h)
            break;
        const uint32_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
        RecolourLevel(bits[k], blocks, format, kLevelColors[k < 3 ? k - 1 : 2]);
        walked = k + 1;
    }
    return GrTextureCreate(bits, format, dims, walked, GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_FORCE_MIP_LEVELS);
}
