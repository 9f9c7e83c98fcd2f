// Pixel formats: the format enumeration, its per-format facts, the level
// arithmetic of mip chains and the conversion of one packed value.
#pragma once
#include <cstdint>

enum EGrFormat : uint32_t {
    GR_FORMAT_ARGB_8888,
    GR_FORMAT_XRGB_8888,
    GR_FORMAT_ARGB_4444,
    GR_FORMAT_ARGB_1555,
    GR_FORMAT_RGB_888,
    GR_FORMAT_RGB_565,
    GR_FORMAT_RGB_555,
    GR_FORMAT_R_32F,
    GR_FORMAT_AL_88,
    GR_FORMAT_AL_44,
    GR_FORMAT_AL_8,
    GR_FORMAT_L_8,
    GR_FORMAT_A_8,
    GR_FORMAT_P_8,
    GR_FORMAT_VU_88,
    GR_FORMAT_DXT1,
    GR_FORMAT_DXT2,
    GR_FORMAT_DXT3,
    GR_FORMAT_DXT4,
    GR_FORMAT_DXT5,
    GR_FORMAT_DXTA,
    GR_FORMAT_DXTL,
    GR_FORMAT_DXTN,
    GR_FORMAT_INTZ,
    GR_FORMAT_ABGR_8888,
    GR_FORMAT_BGR_888,
    GR_FORMAT_UV_88,
    GR_FORMATS  // the count, and "no format"
};

// Format class bits.
constexpr uint32_t IMG_FMT_COMPRESSED        = 0x1;
constexpr uint32_t IMG_FMT_PACKED_COLOR      = 0x2;
constexpr uint32_t IMG_FMT_PACKED_LUMINANCE  = 0x4;
constexpr uint32_t IMG_FMT_PALETTED          = 0x8;
constexpr uint32_t IMG_FMT_COLOR             = 0x10;
constexpr uint32_t IMG_FMT_ALPHA             = 0x20;
constexpr uint32_t IMG_FMT_ALPHA_1BIT        = 0x40;
constexpr uint32_t IMG_FMT_ALPHA_MULTIBIT    = 0x80;
constexpr uint32_t IMG_FMT_LUMINANCE         = 0x100;
constexpr uint32_t IMG_FMT_DATA_BLOCKS       = 0x200;
constexpr uint32_t IMG_FMT_UV                = 0x400;
constexpr uint32_t IMG_FMT_RED_LOW           = 0x800;

// The largest side of an image that a file may bring in: the largest texture
// the renderer can take. Every picture probe refuses larger sides.
constexpr uint32_t IMG_MAX_SIDE = 16384;

struct Coord2u {
    uint32_t x, y;
};

// Bit counts of the blue, green, red and alpha channels of a packed pixel.
struct ImgFmtChannelBits {
    uint8_t blue, green, red, alpha;
};

// Masks of the blue, green, red and alpha channels of a packed pixel.
struct ImgFmtMasks {
    uint32_t blue, green, red, alpha;
};

struct ImgFmtInfo {
    uint32_t bitsPerPixel;
    uint32_t alphaBits;
    uint32_t luminanceBits;
};

uint32_t          ImgFmtClassify(EGrFormat format);
uint32_t          ImgFmtGetBitsPerPixel(EGrFormat format);
uint32_t          ImgFmtGetAlphaBits(EGrFormat format);
const ImgFmtInfo& ImgFmtGetInfo(EGrFormat format);
ImgFmtChannelBits ImgFmtGetChannelBits(EGrFormat format);
Coord2u           ImgFmtGetBlockSize(EGrFormat format);
const char16_t*   ImgFmtGetName(EGrFormat format);
const ImgFmtMasks& ImgFmtGetMasks(ImgFmtMasks* masks, EGrFormat format);

// The first packed format (luminance or colour as asked) with exactly these
// masks; GR_FORMATS when none has them.
EGrFormat ImgFmtFindByMasks(const ImgFmtMasks& masks, bool luminance);

// Converts one pixel value between two packed formats through ARGB 8888.
uint32_t ImgFmtConvertPacked(EGrFormat destFormat, EGrFormat sourceFormat, uint32_t value);

// Levels of a full chain: 1 + log2 of the larger side, rounded to nearest.
uint32_t ImgCalcLevelCount(Coord2u dims);

// Bytes of one level; 64 bits, as a 65535 x 65535 level does not fit in 32.
uint64_t ImgCalcLevelSize(uint32_t bitCount, Coord2u blockSize, Coord2u dims, uint32_t level);
uint64_t ImgCalcFormatLevelSize(EGrFormat format, Coord2u dims, uint32_t level);

// The side of a level: halved per level, never below 1.
inline uint32_t ImgLevelSide(uint32_t side, uint32_t level) {
    uint32_t s = level < 32 ? side >> level : 0;
    return s ? s : 1;
}

// The next level's dimensions: each side halved, never below 1.
inline Coord2u ImgHalveDims(Coord2u dims) {
    return {dims.x > 1 ? dims.x / 2 : 1, dims.y > 1 ? dims.y / 2 : 1};
}
