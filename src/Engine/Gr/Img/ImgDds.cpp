/*
 * Reads and writes DirectDraw Surface textures: plain pictures and cube maps, with their mip
 * levels. ImgDdsProbeKind holds the file checks and turns the header into a format, size, level
 * count and kind. The plain probe and both decoders go through it, so no pixel data is copied
 * before it has accepted the file. After the header the levels follow one another from the largest
 * down, and a cube map repeats that chain for each face. The writer produces the same layout for a
 * single picture.
 */
#include "Engine/Gr/Img/ImgDds.h"

#include <algorithm>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/ByteOrder.h"

namespace {

constexpr uint32_t DDSD_CAPS        = 0x1;
constexpr uint32_t DDSD_HEIGHT      = 0x2;
constexpr uint32_t DDSD_WIDTH       = 0x4;
constexpr uint32_t DDSD_PITCH       = 0x8;
constexpr uint32_t DDSD_PIXELFORMAT = 0x1000;
constexpr uint32_t DDSD_MIPMAPCOUNT = 0x20000;
constexpr uint32_t DDSD_LINEARSIZE  = 0x80000;

constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_ALPHA       = 0x2;
constexpr uint32_t DDPF_FOURCC      = 0x4;
constexpr uint32_t DDPF_RGB         = 0x40;
constexpr uint32_t DDPF_LUMINANCE   = 0x20000;
constexpr uint32_t DDPF_BUMPDUDV    = 0x80000;

constexpr uint32_t DDSCAPS_COMPLEX = 0x8;
constexpr uint32_t DDSCAPS_TEXTURE = 0x1000;
constexpr uint32_t DDSCAPS_MIPMAP  = 0x400000;

constexpr uint32_t DDSCAPS2_CUBEMAP    = 0x200;
// Six bits, one for each face, from 0x400 to 0x8000.
constexpr uint32_t DDSCAPS2_ALL_FACES  = 0xFC00;
constexpr uint32_t DDSCAPS2_VOLUME     = 0x200000;

// Field offsets from the file's start.
constexpr uint32_t AT_HEADER_SIZE = 4, AT_FLAGS = 8, AT_HEIGHT = 12, AT_WIDTH = 16, AT_PITCH = 20,
                   AT_LEVELS = 28, AT_PF_SIZE = 76, AT_PF_FLAGS = 80, AT_FOURCC = 84,
                   AT_BITS = 88, AT_RED = 92, AT_GREEN = 96, AT_BLUE = 100, AT_ALPHA = 104,
                   AT_CAPS1 = 108, AT_CAPS2 = 112;

// The constant is "DXT" in little-endian order and the last letter goes in the top byte, so DXT1
// gives 0x31545844. The format must lie between DXT1 and DXTN, in the order of the string.
uint32_t FourCc(EGrFormat format) {
    static const char last[] = "12345ALN";
    return 0x00545844u | uint32_t(uint8_t(last[format - GR_FORMAT_DXT1])) << 24;
}

// The packed format of these masks whose pixel has the file's bit count: the
// masks alone cannot tell XRGB 8888 from RGB 888.
EGrFormat FormatByMasks(const ImgFmtMasks& masks, bool luminance, uint32_t bitCount) {
    uint32_t wanted = luminance ? IMG_FMT_PACKED_LUMINANCE : IMG_FMT_PACKED_COLOR;
    for (uint32_t f = 0; f < GR_FORMATS; ++f) {
        EGrFormat format = EGrFormat(f);
        if (!(ImgFmtClassify(format) & wanted) || ImgFmtGetBitsPerPixel(format) != bitCount)
            continue;
        ImgFmtMasks m;
        ImgFmtGetMasks(&m, format);
        // All four masks must agree, and the first match in enum order wins.
        if (m.blue == masks.blue && m.green == masks.green && m.red == masks.red &&
            m.alpha == masks.alpha)
            return format;
    }
    return GR_FORMATS;
}

// Looks at the four-character code first, then at the bump flag, then at the masks. GR_FORMATS
// means that nothing matched.
EGrFormat ProbeFormat(const uint8_t* p) {
    uint32_t pfFlags = LoadLe32(p + AT_PF_FLAGS), fourCc = LoadLe32(p + AT_FOURCC);
    uint32_t bitCount = LoadLe32(p + AT_BITS);
    if (fourCc) {
        for (uint32_t f = GR_FORMAT_DXT1; f <= GR_FORMAT_DXTN; ++f)
            if (FourCc(EGrFormat(f)) == fourCc)
                return EGrFormat(f);
        // An unknown code is final; the masks are not tried after it.
        return GR_FORMATS;
    }
    if (pfFlags & DDPF_BUMPDUDV)
        return bitCount == 16 && LoadLe32(p + AT_RED) == 0xFF && LoadLe32(p + AT_GREEN) == 0xFF00
                   ? GR_FORMAT_VU_88
                   : GR_FORMATS;
    ImgFmtMasks masks = {};
    // Masks that the flags do not call for stay 0, so stray values in those fields cannot spoil
    // the comparison: luminance uses only red, and alpha-only files use none of the colours.
    if (!(pfFlags & DDPF_ALPHA)) {
        masks.red = LoadLe32(p + AT_RED);
        if (!(pfFlags & DDPF_LUMINANCE)) {
            masks.green = LoadLe32(p + AT_GREEN);
            masks.blue  = LoadLe32(p + AT_BLUE);
        }
    }
    if (pfFlags & (DDPF_ALPHAPIXELS | DDPF_ALPHA))
        masks.alpha = LoadLe32(p + AT_ALPHA);
    return FormatByMasks(masks, pfFlags & DDPF_LUMINANCE, bitCount);
}

uint64_t ChainBytes(EGrFormat format, Coord2u dims, uint32_t levels) {
    uint64_t total = 0;
    for (uint32_t n = 0; n < levels; ++n)
        total += ImgCalcFormatLevelSize(format, dims, n);
    return total;
}

// The header size does not count the 4 magic bytes, so a 124-byte header puts the data at 128.
uint64_t DataOffset(const uint8_t* p) {
    return 4 + uint64_t(LoadLe32(p + AT_HEADER_SIZE));
}

// Whether the file holds what the caller prepared memory for.
bool CheckProbe(const void* data, uint64_t bytes, EGrFormat format, Coord2u dims,
                uint32_t levels, bool cube) {
    EGrFormat f;
    Coord2u   d;
    uint32_t  n, kind;
    // The caller may ask for fewer levels than the file has. A cube map also passes when `cube` is
    // false, and a volume never does.
    return ImgDdsProbeKind(data, bytes, &f, &d, &n, &kind) && f == format && d.x == dims.x &&
           d.y == dims.y && levels <= n && kind != IMG_DDS_VOLUME && (!cube || kind == IMG_DDS_CUBE);
}

// Does no range check of its own; the caller must have passed CheckProbe with the same format,
// size and levels.
void CopyLevels(const uint8_t* source, EGrFormat format, Coord2u dims, uint32_t levels,
                ImgBits bits) {
    for (uint32_t n = 0; n < levels; ++n) {
        uint64_t size = ImgCalcFormatLevelSize(format, dims, n);
        std::memcpy(bits[n], source, size_t(size));
        source += size;
    }
}

}  // namespace

bool ImgDdsProbeKind(const void* data, uint64_t bytes, EGrFormat* format, Coord2u* dims,
                     uint32_t* levels, uint32_t* kind) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The size test stands before the first load, since the fields are read at fixed offsets.
    if (!p || bytes < DDS_HEADER_SIZE || LoadLe32(p) != DDS_MAGIC)
        return false;
    uint32_t headerSize = LoadLe32(p + AT_HEADER_SIZE), flags = LoadLe32(p + AT_FLAGS);
    uint32_t count = LoadLe32(p + AT_LEVELS);
    uint32_t required = DDSD_PIXELFORMAT | DDSD_WIDTH | DDSD_HEIGHT;
    // Accepts headers of 120 bytes or of 124 and more. The data offset is held to the file size
    // here, so the subtraction for `room` cannot wrap. The code flag must agree with whether a
    // code is present.
    if ((headerSize < 124 && headerSize != 120) || DataOffset(p) > bytes ||
        (flags & required) != required || (flags & DDSD_MIPMAPCOUNT && !count) ||
        LoadLe32(p + AT_PF_SIZE) != 32 ||
        bool(LoadLe32(p + AT_PF_FLAGS) & DDPF_FOURCC) != (LoadLe32(p + AT_FOURCC) != 0))
        return false;
    uint32_t caps2 = LoadLe32(p + AT_CAPS2), k = IMG_DDS_PLAIN;
    if (caps2 & DDSCAPS2_CUBEMAP) {
        // Cubes with missing faces are refused, as ImgDdsDecodeCube expects all of them in a row.
        if ((caps2 & DDSCAPS2_ALL_FACES) != DDSCAPS2_ALL_FACES)
            return false;
        k = IMG_DDS_CUBE;
    } else if (caps2 & DDSCAPS2_VOLUME) {
        k = IMG_DDS_VOLUME;
    }
    EGrFormat f = ProbeFormat(p);
    Coord2u   d = {LoadLe32(p + AT_WIDTH), LoadLe32(p + AT_HEIGHT)};
    if (f == GR_FORMATS || !ImgSideValid(d.x) || !ImgSideValid(d.y))
        return false;
    // A file without the level flag has one level whatever its count field says; a count beyond
    // the full chain is cut to it.
    uint32_t n     = flags & DDSD_MIPMAPCOUNT ? std::min(count, ImgCalcLevelCount(d)) : 1;
    uint32_t faces = k == IMG_DDS_CUBE ? IMG_CUBE_FACES : 1;
    uint64_t room  = bytes - DataOffset(p);
    // A file with too little data loses its smallest levels instead of being refused, and fails
    // only when not even level 0 fits. For a cube the chain is counted once per face.
    while (n && faces * ChainBytes(f, d, n) > room)
        --n;
    if (!n)
        return false;
    if (format)
        *format = f;
    if (dims)
        *dims = d;
    if (levels)
        *levels = n;
    if (kind)
        *kind = k;
    return true;
}

// The plain probe has no way to report a kind, so a cube map passes as an ordinary picture and a
// volume is refused.
bool ImgDdsProbe(const void* data, uint64_t bytes, EGrFormat* format, Coord2u* dims,
                 uint32_t* levels) {
    uint32_t kind;
    EGrFormat f;
    Coord2u   d;
    uint32_t  n;
    if (!ImgDdsProbeKind(data, bytes, &f, &d, &n, &kind) || kind == IMG_DDS_VOLUME)
        return false;
    if (format)
        *format = f;
    if (dims)
        *dims = d;
    if (levels)
        *levels = n;
    return true;
}

bool ImgDdsDecode(const void* data, uint64_t bytes, EGrFormat format, Coord2u dims,
                  uint32_t levels, ImgBits bits, ColorArgb* palette) {
    // The parameter is there for the ImgDecodeFn shape; callers must pass null.
    ASSERTMSG(!palette, "!palette");
    if (!CheckProbe(data, bytes, format, dims, levels, false))
        return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // For a cube map this copies the first face only.
    CopyLevels(p + DataOffset(p), format, dims, levels, bits);
    return true;
}

bool ImgDdsDecodeCube(const void* data, uint64_t bytes, EGrFormat format, Coord2u dims,
                      uint32_t levels, ImgCubeBlock* cube) {
    if (!CheckProbe(data, bytes, format, dims, levels, true))
        return false;
    // Each face keeps all the levels the file holds, whatever the caller reads.
    uint32_t fileLevels = 0;
    // Asks for the file's own level count, because `levels` may be smaller. With 3 levels in the
    // file and 1 wanted, the step to the next face must still span all 3.
    ImgDdsProbeKind(data, bytes, nullptr, nullptr, &fileLevels, nullptr);
    const uint8_t* p    = static_cast<const uint8_t*>(data);
    const uint8_t* face = p + DataOffset(p);
    uint64_t       step = ChainBytes(format, dims, fileLevels);
    for (uint32_t f = 0; f < IMG_CUBE_FACES; ++f, face += step)
        CopyLevels(face, format, dims, levels, cube->faces[f]);
    return true;
}

bool ImgDdsWrite(const ImgBits bits, const ColorArgb*, EGrFormat format, Coord2u dims,
                 uint32_t levels, TArray<uint8_t>* out) {
    if (format >= GR_FORMATS || ImgFmtClassify(format) & IMG_FMT_PALETTED || !levels || !dims.x ||
        !dims.y)
        return false;
    uint32_t cls = ImgFmtClassify(format), bitCount = ImgFmtGetBitsPerPixel(format);
    bool     block = cls & IMG_FMT_COMPRESSED;
    // FourCc indexes its letters by distance from DXT1, so another compressed format must not
    // reach it.
    if (block && (format < GR_FORMAT_DXT1 || format > GR_FORMAT_DXTN))
        FATAL("No valid case for switch variable 'format'");
    uint64_t total = ChainBytes(format, dims, levels);
    if (DDS_HEADER_SIZE + total > UINT32_MAX)
        return false;
    // Zeroed, so fields that are not stored read as 0, such as the masks and bit count of a
    // compressed format.
    uint8_t h[DDS_HEADER_SIZE] = {};
    StoreLe32(h, DDS_MAGIC);
    StoreLe32(h + AT_HEADER_SIZE, 124);
    uint32_t flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    flags |= block ? DDSD_LINEARSIZE : DDSD_PITCH;
    if (levels > 1)
        flags |= DDSD_MIPMAPCOUNT;
    StoreLe32(h + AT_FLAGS, flags);
    StoreLe32(h + AT_HEIGHT, dims.y);
    StoreLe32(h + AT_WIDTH, dims.x);
    // One field with two meanings, told apart by the flag set above: the bytes of all of level 0
    // for blocks, or of one row otherwise. A row of 64 pixels at 16 bits is 128.
    StoreLe32(h + AT_PITCH, block ? uint32_t(ImgCalcFormatLevelSize(format, dims, 0))
                                  : uint32_t(uint64_t(dims.x) * bitCount / 8));
    // A single level is left unstated, which ImgDdsProbeKind reads back as 1.
    if (levels > 1)
        StoreLe32(h + AT_LEVELS, levels);
    StoreLe32(h + AT_PF_SIZE, 32);
    uint32_t caps1 = DDSCAPS_TEXTURE | (levels > 1 ? DDSCAPS_MIPMAP | DDSCAPS_COMPLEX : 0);
    StoreLe32(h + AT_CAPS1, caps1);
    if (block) {
        StoreLe32(h + AT_PF_FLAGS, DDPF_FOURCC);
        StoreLe32(h + AT_FOURCC, FourCc(format));
    } else {
        uint32_t pfFlags;
        if (cls & IMG_FMT_UV) {
            pfFlags = DDPF_BUMPDUDV;
        } else if (cls & IMG_FMT_ALPHA && !(cls & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE))) {
            pfFlags = DDPF_ALPHA;
        } else {
            // Colour with alpha gives 0x40 | 0x1 = 0x41, and luminance with alpha 0x20001. Formats
            // with alpha alone took the branch above, which tells ProbeFormat to ignore the colour
            // masks.
            pfFlags = (cls & IMG_FMT_COLOR ? DDPF_RGB : 0) | (cls & IMG_FMT_ALPHA ? DDPF_ALPHAPIXELS : 0) |
                      (cls & IMG_FMT_LUMINANCE ? DDPF_LUMINANCE : 0);
        }
        ImgFmtMasks masks;
        ImgFmtGetMasks(&masks, format);
        StoreLe32(h + AT_PF_FLAGS, pfFlags);
        StoreLe32(h + AT_BITS, bitCount);
        StoreLe32(h + AT_RED, masks.red);
        StoreLe32(h + AT_GREEN, masks.green);
        StoreLe32(h + AT_BLUE, masks.blue);
        StoreLe32(h + AT_ALPHA, masks.alpha);
    }
    out->Reserve(uint32_t(out->Count() + DDS_HEADER_SIZE + total));
    out->Add(h, DDS_HEADER_SIZE);
    // Largest level first with nothing between them, the order in which CopyLevels reads.
    for (uint32_t n = 0; n < levels; ++n)
        out->Add(bits[n], uint32_t(ImgCalcFormatLevelSize(format, dims, n)));
    return true;
}
