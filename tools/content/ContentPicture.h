// Picture files of the formats the image services read (BMP, TGA, PCX, DCX,
// PSD), written field by field from the formats' descriptions, each with the
// pixels it holds as ARGB so that a reader can be checked against it, and
// malformed variants for the readers' tests and fuzz seeds.
#pragma once
#include <cstdint>
#include <vector>

#include "Engine/Gr/Img/ImgFmt.h"
#include "content/ContentBytes.h"

// What a written file holds: the format a reader reports, the size, and the
// pixels of every level (level 0 first) as 0xAARRGGBB, rows top row first.
struct ContentPicture {
    EGrFormat                          format = GR_FORMATS;
    Coord2u                            dims   = {0, 0};
    std::vector<std::vector<uint32_t>> levels;
};

// ---- BMP -------------------------------------------------------------------
// 0: 8-bit paletted, a short palette; 1: RLE8; 2: 16-bit 555; 3: 16-bit 565
// bit fields; 4: 24-bit; 5: 32-bit ARGB bit fields in a 108-byte info header;
// 6: 32-bit plain (its fourth byte is not read).
constexpr uint32_t CONTENT_BMP_VARIANTS = 7;
void ContentWriteBmpVariant(uint32_t variant, ContentPicture* picture, ContentBytes* out);
// A picture file of the content set (arg: the variant).
void ContentWriteBmp(ContentRng& rng, uint32_t arg, ContentBytes* out);

enum ContentBmpFault : uint32_t {
    CONTENT_BMP_FILE_SIZE_OFF_BY_ONE,
    CONTENT_BMP_NEGATIVE_HEIGHT,
    CONTENT_BMP_ZERO_WIDTH,
    CONTENT_BMP_SIDE_TOO_LARGE,
    CONTENT_BMP_RESERVED_SET,
    CONTENT_BMP_TWO_PLANES,
    CONTENT_BMP_FOUR_BITS,
    CONTENT_BMP_RLE4,
    CONTENT_BMP_RLE8_OF_24_BITS,
    CONTENT_BMP_32_BITS_565_MASKS,
    CONTENT_BMP_UNKNOWN_MASKS,
    CONTENT_BMP_OFFSET_IN_HEADER,
    CONTENT_BMP_PALETTE_SHORT,
    CONTENT_BMP_IMAGE_SIZE_PAST_END,
    CONTENT_BMP_IMAGE_SIZE_SMALL,
    CONTENT_BMP_ROWS_CUT,
    CONTENT_BMP_INFO_PAST_END,
    CONTENT_BMP_PALETTE_SHORT_HEADER,
    CONTENT_BMP_FAULTS
};
const char* ContentBmpFaultName(ContentBmpFault fault);
void        ContentWriteBmpMalformed(ContentBmpFault fault, ContentBytes* out);

// A 32-bit file without bit fields, pixels as 0xXXRRGGBB.
void ContentPictureBmp32Plain(Coord2u dims, const std::vector<uint32_t>& pixels,
                              ContentBytes* out);
// A 32-bit file with ARGB bit fields in a 108-byte info header, pixels as
// 0xAARRGGBB (read as ARGB 8888).
void ContentPictureBmp32Argb(Coord2u dims, const std::vector<uint32_t>& pixels, ContentBytes* out);

// ---- TGA -------------------------------------------------------------------
// 0: colour-mapped, 24-bit map; 1: run-length colour-mapped, 32-bit map from
// entry 10; 2: 24-bit; 3: run-length 32-bit, top row first, with a footer;
// 4: 16-bit with 1 alpha bit, right to left; 5: grey with an id field;
// 6: run-length grey, packets across rows; 7: 24-bit with a colour map present.
constexpr uint32_t CONTENT_TGA_VARIANTS = 8;
void ContentWriteTgaVariant(uint32_t variant, ContentPicture* picture, ContentBytes* out);
void ContentWriteTga(ContentRng& rng, uint32_t arg, ContentBytes* out);

enum ContentTgaFault : uint32_t {
    CONTENT_TGA_TYPE_4,
    CONTENT_TGA_MAPPED_WITHOUT_MAP,
    CONTENT_TGA_MAPPED_16_BITS,
    CONTENT_TGA_TRUE_COLOUR_12_BITS,
    CONTENT_TGA_GREY_16_BITS,
    CONTENT_TGA_ALPHA_BITS_9,
    CONTENT_TGA_ALPHA_BITS_OF_24,
    CONTENT_TGA_MAP_EMPTY,
    CONTENT_TGA_MAP_PAST_256,
    CONTENT_TGA_MAP_ENTRY_8_BITS,
    CONTENT_TGA_PIXELS_CUT,
    CONTENT_TGA_EXTENSION_IN_PIXELS,
    CONTENT_TGA_DEVELOPER_PAST_END,
    CONTENT_TGA_FOOTER_WITHOUT_ROOM,
    CONTENT_TGA_ZERO_WIDTH,
    CONTENT_TGA_SIDE_TOO_LARGE,
    CONTENT_TGA_FAULTS
};
const char* ContentTgaFaultName(ContentTgaFault fault);
void        ContentWriteTgaMalformed(ContentTgaFault fault, ContentBytes* out);

// ---- PCX and DCX -----------------------------------------------------------
// 0: three planes of colour; 1: paletted, with its footer; 2: grey; 3: colour
// with a window that does not start at 0, and runs of 0 and of high bytes.
constexpr uint32_t CONTENT_PCX_VARIANTS = 4;
void ContentWritePcxVariant(uint32_t variant, ContentPicture* picture, ContentBytes* out);
void ContentWritePcx(ContentRng& rng, uint32_t arg, ContentBytes* out);

enum ContentPcxFault : uint32_t {
    CONTENT_PCX_MANUFACTURER,
    CONTENT_PCX_VERSION_4,
    CONTENT_PCX_NOT_RUN_LENGTH,
    CONTENT_PCX_FOUR_BITS,
    CONTENT_PCX_XMAX_BELOW_XMIN,
    CONTENT_PCX_RESERVED_SET,
    CONTENT_PCX_TWO_PLANES,
    CONTENT_PCX_PADDED_LINE,
    CONTENT_PCX_PALETTE_TYPE_3,
    CONTENT_PCX_NO_FOOTER,
    CONTENT_PCX_TOO_SHORT,
    CONTENT_PCX_SIDE_TOO_LARGE,
    CONTENT_PCX_FAULTS
};
const char* ContentPcxFaultName(ContentPcxFault fault);
void        ContentWritePcxMalformed(ContentPcxFault fault, ContentBytes* out);

// 0: three paletted pages, 16 x 8 down to 4 x 2; 1: two colour pages;
// 2: five 1 x 1 pages, of which only the first is a level of a 1 x 1 chain.
constexpr uint32_t CONTENT_DCX_VARIANTS = 3;
void ContentWriteDcxVariant(uint32_t variant, ContentPicture* picture, ContentBytes* out);
void ContentWriteDcx(ContentRng& rng, uint32_t arg, ContentBytes* out);

enum ContentDcxFault : uint32_t {
    CONTENT_DCX_MAGIC,
    CONTENT_DCX_FIRST_OFFSET_ZERO,
    CONTENT_DCX_OFFSETS_DECREASE,
    CONTENT_DCX_PAGE_IN_TABLE,
    CONTENT_DCX_TABLE_PAST_END,
    CONTENT_DCX_PAGE_NOT_PCX,
    CONTENT_DCX_PAGE_NOT_HALVED,
    CONTENT_DCX_PAGE_FORMAT_DIFFERS,
    CONTENT_DCX_LAST_PAGE_PAST_END,
    CONTENT_DCX_FAULTS
};
const char* ContentDcxFaultName(ContentDcxFault fault);
void        ContentWriteDcxMalformed(ContentDcxFault fault, ContentBytes* out);

// ---- PSD -------------------------------------------------------------------
// 0: grey, raw; 1: indexed, raw; 2: RGB, raw; 3: RGB with alpha, PackBits;
// 4: five channels (the fifth is not read) with image resources and layer
// information, PackBits; 5: grey PackBits with runs of every length.
constexpr uint32_t CONTENT_PSD_VARIANTS = 6;
void ContentWritePsdVariant(uint32_t variant, ContentPicture* picture, ContentBytes* out);
void ContentWritePsd(ContentRng& rng, uint32_t arg, ContentBytes* out);

enum ContentPsdFault : uint32_t {
    CONTENT_PSD_SIGNATURE,
    CONTENT_PSD_VERSION_2,
    CONTENT_PSD_DEPTH_16,
    CONTENT_PSD_RGB_TWO_CHANNELS,
    CONTENT_PSD_GREY_TWO_CHANNELS,
    CONTENT_PSD_CMYK,
    CONTENT_PSD_ZERO_WIDTH,
    CONTENT_PSD_COLOR_MODE_PAST_END,
    CONTENT_PSD_RESOURCES_PAST_END,
    CONTENT_PSD_LAYERS_PAST_END,
    CONTENT_PSD_INDEXED_WITHOUT_PALETTE,
    CONTENT_PSD_COMPRESSION_2,
    CONTENT_PSD_RAW_PLANES_CUT,
    CONTENT_PSD_ROW_COUNTS_CUT,
    CONTENT_PSD_ROW_PAST_END,
    CONTENT_PSD_ROW_NOT_AT_COUNT,
    CONTENT_PSD_FAULTS
};
const char* ContentPsdFaultName(ContentPsdFault fault);
void        ContentWritePsdMalformed(ContentPsdFault fault, ContentBytes* out);

// ---- Claims the bytes cannot back --------------------------------------------
// A few bytes of run-length or chunk-coded data that claim 16384 x 16384: a
// 56-byte RLE8 BMP (the headers and an end-of-bitmap code, the smallest such
// file), a 23-byte run-length TGA, a 130-byte PCX and a 24-byte DXT5 ATEX.
enum ContentHugeClaim : uint32_t {
    CONTENT_HUGE_BMP_RLE8,
    CONTENT_HUGE_TGA_RLE,
    CONTENT_HUGE_PCX,
    CONTENT_HUGE_ATEX,
    CONTENT_HUGE_CLAIMS
};
const char* ContentHugeClaimName(ContentHugeClaim claim);
void        ContentWriteHugeClaim(ContentHugeClaim claim, ContentBytes* out);
