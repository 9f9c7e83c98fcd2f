/*
 * Writes the texture files of the content set. For ATEX and ATTX it paints or samples ARGB pixels,
 * converts them with ImgBltConvert and lets ImgAtexWrite lay out the file; for DDS it fills in a
 * header and appends random bytes as texels. Each malformed writer clears the buffer, writes a
 * good file with the fault as seed, then patches or cuts it at offsets counted from the start of
 * the buffer, which is why that must be empty first.
 */
#include "content/ContentTexture.h"

#include <cstring>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgAtex.h"
#include "Engine/Gr/Img/ImgBlt.h"

namespace {

struct AtexRow {
    EGrFormat format;
    uint32_t  width, height;
    bool      fullChain;
    uint32_t  magic;
};

// Indexed by ContentAtexKind, so the rows must keep the enum's order.
const AtexRow s_atex[CONTENT_ATEX_KINDS] = {
    {GR_FORMAT_DXT5, 256, 256, false, ATEX_MAGIC},
    {GR_FORMAT_DXT1, 64, 64, false, ATEX_MAGIC},
    {GR_FORMAT_DXT3, 128, 64, true, ATEX_MAGIC},
    {GR_FORMAT_DXT3, 256, 256, false, ATTX_MAGIC},
    {GR_FORMAT_DXT5, 16, 16, true, ATEX_MAGIC},
};

// Counts levels until both sides have reached 0, so the longer one decides: 128 x 64 gives 8, 16 x
// 16 gives 5.
uint32_t ChainLength(uint32_t width, uint32_t height) {
    uint32_t n = 0;
    while ((width >> n) | (height >> n))
        ++n;
    return n;
}

// A picture with what the texture file's chunks cover: a solid patch, a
// transparent corner, a stretch of one alpha, and noisy gradients elsewhere.
void Paint(ContentRng& rng, uint32_t width, uint32_t height, uint32_t* pixels) {
    uint32_t solid = 0xFF000000 | (rng.Next() & 0xFFFFFF);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t r = x * 255 / width, g = y * 255 / height, b = rng.Below(64) + 96;
            uint32_t a = 0xFF;
            if (x < width / 4 && y < height / 4)
                a = 0;
            else if (y >= height / 2 && y < height * 3 / 4)
                a = 0x80;
            uint32_t p = a << 24 | r << 16 | g << 8 | b;
            // The solid quadrant overrides the alpha band, which therefore shows in the left half
            // only. At 1 x 1 the clear corner is empty and this test holds, so the smallest level
            // is solid.
            if (x >= width / 2 && y >= height / 2)
                p = solid;
            pixels[y * width + x] = p;
        }
}

// The DDS header, field by field.
struct DdsHeader {
    uint32_t flags, height, width, pitch, levels;
    uint32_t pfFlags, fourCc, bitCount, masks[4];  // red, green, blue, alpha
    uint32_t caps1, caps2;
};

// Writes 128 bytes: the tag and the 124-byte header, whose size field does not count the tag.
// ContentWriteDdsMalformed patches by offset, so the order of fields here must not change.
void PutDdsHeader(const DdsHeader& h, ContentBytes* out) {
    ContentPutTag(out, "DDS ");
    ContentPut32(out, 124);
    ContentPut32(out, h.flags);
    ContentPut32(out, h.height);
    ContentPut32(out, h.width);
    ContentPut32(out, h.pitch);
    ContentPut32(out, 0);  // depth
    ContentPut32(out, h.levels);
    ContentPutZeros(out, 11 * 4);
    ContentPut32(out, 32);
    ContentPut32(out, h.pfFlags);
    ContentPut32(out, h.fourCc);
    ContentPut32(out, h.bitCount);
    for (uint32_t m : h.masks)
        ContentPut32(out, m);
    ContentPut32(out, h.caps1);
    ContentPut32(out, h.caps2);
    ContentPutZeros(out, 3 * 4);
}

struct DdsRow {
    uint32_t width, height, levels;
    bool     blocks;
    uint32_t bytesPer;  // per pixel, or per 4 x 4 block
    char     fourCc[5];
    bool     cube;
};

const DdsRow s_dds[CONTENT_DDS_KINDS] = {
    {32, 16, 6, false, 4, "", false},
    {16, 16, 3, true, 8, "DXT1", false},
    {20, 12, 1, true, 16, "DXT5", false},
    {8, 8, 2, true, 16, "DXT5", true},
};

uint32_t Side(uint32_t side, uint32_t level) {
    side >>= level;
    return side ? side : 1;
}

// Block formats round each side up to whole blocks: 20 x 12 in DXT5 is 5 * 3 * 16 = 240 bytes.
uint32_t DdsLevelBytes(const DdsRow& row, uint32_t level) {
    uint32_t w = Side(row.width, level), h = Side(row.height, level);
    return row.blocks ? ((w + 3) / 4) * ((h + 3) / 4) * row.bytesPer : w * h * row.bytesPer;
}

uint32_t Tag(const char text[4]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
           uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24;
}

}  // namespace

void ContentWriteAtexTexels(uint32_t width, uint32_t height, const std::function<uint32_t(uint32_t, uint32_t)>& texel,
                            ContentBytes* out, bool terrainTile) {
    const Coord2u   dims{width, height};
    const EGrFormat format = terrainTile ? GR_FORMAT_DXT3 : GR_FORMAT_DXT5;
    // The texels are gathered as ARGB and then converted, so two images are needed; both are
    // released once the file's bytes are in out.
    ImgBits         argb   = ImgMemAlloc(GR_FORMAT_ARGB_8888, dims, 1, nullptr);
    ImgBits         bits   = ImgMemAlloc(format, dims, 1, nullptr);
    auto*           px     = reinterpret_cast<uint32_t*>(argb[0]);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            px[y * width + x] = texel(x, y);
    ImgBltConvert(bits, nullptr, format, nullptr, argb, nullptr, GR_FORMAT_ARGB_8888, nullptr, dims, 1, 0, nullptr);
    TArray<uint8_t> file;
    ImgAtexWrite(bits, format, dims, 1, terrainTile ? ATTX_MAGIC : ATEX_MAGIC, &file);
    ContentPutBytes(out, file.Ptr(), file.Count());
    MemFree(argb);
    MemFree(bits);
}

void ContentWriteAtex(ContentRng& rng, uint32_t arg, ContentBytes* out) {
    const AtexRow& row    = s_atex[arg < CONTENT_ATEX_KINDS ? arg : 0];
    Coord2u        dims   = {row.width, row.height};
    uint32_t       levels = row.fullChain ? ChainLength(row.width, row.height) : 1;
    ImgBits        argb   = ImgMemAlloc(GR_FORMAT_ARGB_8888, dims, levels, nullptr);
    ImgBits        bits   = ImgMemAlloc(row.format, dims, levels, nullptr);
    // Each level is painted afresh at its own size, not scaled down from the one above.
    for (uint32_t n = 0; n < levels; ++n)
        Paint(rng, Side(row.width, n), Side(row.height, n), reinterpret_cast<uint32_t*>(argb[n]));
    ImgBltConvert(bits, nullptr, row.format, nullptr, argb, nullptr, GR_FORMAT_ARGB_8888, nullptr,
                  dims, levels, 0, nullptr);
    TArray<uint8_t> file;
    ImgAtexWrite(bits, row.format, dims, levels, row.magic, &file);
    ContentPutBytes(out, file.Ptr(), file.Count());
    MemFree(argb);
    MemFree(bits);
}

void ContentWriteAtexMalformed(ContentAtexFault fault, ContentBytes* out) {
    out->clear();
    ContentRng rng(fault);
    ContentWriteAtex(rng, CONTENT_ATEX_PEBBLE, out);
    // Level 0 follows the 4-byte tag, the 4-byte format code and two 16-bit sides. Its size is
    // read here, before the switch can patch it.
    const size_t level0 = 12;
    uint32_t     size0  = uint32_t((*out)[level0]) | uint32_t((*out)[level0 + 1]) << 8;
    switch (fault) {
        case CONTENT_ATEX_CUT_LEVEL: out->pop_back(); break;
        case CONTENT_ATEX_SHORT_LEVEL: ContentPatch32(out, level0, 8); break;
        case CONTENT_ATEX_HIGH_FLAGS: ContentPatch32(out, level0 + 4, 0x20); break;
        case CONTENT_ATEX_BAD_FORMAT: (*out)[7] = '6'; break;
        case CONTENT_ATEX_NO_SIDE: (*out)[8] = (*out)[9] = 0; break;
        // The size counts the level's own header, so this leaves 4 of the next level's 8 header
        // bytes.
        case CONTENT_ATEX_HEADER_TAIL: out->resize(level0 + size0 + 4); break;
        default: break;
    }
}

void ContentWriteDds(ContentRng& rng, uint32_t arg, ContentBytes* out) {
    const DdsRow& row = s_dds[arg < CONTENT_DDS_KINDS ? arg : 0];
    // The null code is what selects ARGB; passing row.fourCc would select block compression, as an
    // array is never null.
    ContentWriteDdsImage({row.width, row.height, row.levels, row.blocks ? row.fourCc : nullptr, row.cube}, rng,
                         out);
}

void ContentWriteDdsImage(const ContentDdsImage& image, ContentRng& rng, ContentBytes* out) {
    DdsRow row{image.width, image.height, image.levels, image.fourCc != nullptr, 4, "", image.cube};
    if (image.fourCc) {
        std::memcpy(row.fourCc, image.fourCc, 4);
        row.bytesPer = std::strcmp(row.fourCc, "DXT1") ? 16 : 8;
    }
    DdsHeader     h   = {};
    h.flags  = 0x1 | 0x2 | 0x4 | 0x1000 | (row.blocks ? 0x80000 : 0x8) | (row.levels > 1 ? 0x20000 : 0);
    h.height = row.height;
    h.width  = row.width;
    // For blocks this is the byte size of the whole top level, for ARGB that of one row; the flags
    // 0x80000 and 0x8 say which.
    h.pitch  = row.blocks ? DdsLevelBytes(row, 0) : row.width * row.bytesPer;
    // A single level is written as count 0 without the mipmap flag, though its texels still
    // follow.
    h.levels = row.levels > 1 ? row.levels : 0;
    if (row.blocks) {
        h.pfFlags = 0x4;
        h.fourCc  = Tag(row.fourCc);
    } else {
        h.pfFlags  = 0x40 | 0x1;
        h.bitCount = 32;
        h.masks[0] = 0x00FF0000;
        h.masks[1] = 0x0000FF00;
        h.masks[2] = 0x000000FF;
        h.masks[3] = 0xFF000000;
    }
    // A cube needs the complex bit 0x8 even with one level, where the mipmap bits are absent.
    h.caps1 = 0x1000 | (row.levels > 1 ? 0x400008 : 0) | (row.cube ? 0x8 : 0);
    h.caps2 = row.cube ? 0x200 | 0xFC00 : 0;
    PutDdsHeader(h, out);
    // Each face stores its whole chain before the next face starts: the 8 x 8 cube has 6 * (64 +
    // 16) = 480 bytes.
    for (uint32_t face = 0; face < (row.cube ? 6u : 1u); ++face)
        for (uint32_t n = 0; n < row.levels; ++n)
            for (uint32_t k = 0; k < DdsLevelBytes(row, n); ++k)
                ContentPut8(out, uint8_t(rng.Next()));
}

void ContentWriteDdsMalformed(ContentDdsFault fault, ContentBytes* out) {
    out->clear();
    ContentRng rng(fault);
    bool       cube = fault == CONTENT_DDS_CUBE_FIVE_FACES || fault == CONTENT_DDS_CUBE_FACE_FLAG;
    ContentWriteDds(rng, cube ? CONTENT_DDS_CUBE : CONTENT_DDS_DXT1_MIPS, out);
    const size_t headerSize = 4, levelCount = 28, caps2 = 112;
    switch (fault) {
        // The size is counted from byte 4, so giving it the file's 296 bytes makes the header end
        // 4 past the data.
        case CONTENT_DDS_HEADER_PAST_END: ContentPatch32(out, headerSize, uint32_t(out->size())); break;
        case CONTENT_DDS_CUBE_FIVE_FACES:
            // Short of six top levels, so no lower level count fits either.
            out->resize(128 + 5 * DdsLevelBytes(s_dds[CONTENT_DDS_CUBE], 0));
            break;
        // 0x7C00 is the six face bits 0xFC00 without 0x8000.
        case CONTENT_DDS_CUBE_FACE_FLAG: ContentPatch32(out, caps2, 0x200 | 0x7C00); break;
        case CONTENT_DDS_VOLUME: ContentPatch32(out, caps2, 0x200000); break;
        case CONTENT_DDS_COUNT_PAST_DATA: ContentPatch32(out, levelCount, 10); break;
        default: break;
    }
}
