/*
 * Writes small BMP, TGA, PCX, DCX and PSD pictures together with the format, size and 0xAARRGGBB
 * pixels their bytes stand for. For each format a variant function draws values from a generator
 * with a fixed seed, fills a layout and the expected picture side by side, and a file function
 * turns the layout into bytes. The malformed writers start from such a variant and then patch
 * bytes at fixed offsets, or build a file from an altered layout. Those offsets depend on the
 * order of the written fields and on the variants' sizes, so a change to either has to be carried
 * through to the patches.
 */
#include "content/ContentPicture.h"

#include <cstring>

namespace {

// BMP, TGA, PCX and PSD add 0, 0x100, 0x200 and 0x300 to it, which keeps their seeds apart while
// variant numbers stay below 256.
constexpr uint32_t PICTURE_SEED = 0x5049;  // each variant draws from seed + variant

// Repeats the top bits in the low ones so that the full byte range is reached: 31 becomes 248 | 7
// = 255, 16 becomes 128 | 4 = 132, and 0 stays 0.
uint32_t Widen5(uint32_t v) {
    return v << 3 | v >> 2;
}
// The same for six bits, with two bits repeated: 63 becomes 252 | 3 = 255 and 32 becomes 128 | 2 =
// 130.
uint32_t Widen6(uint32_t v) {
    return v << 2 | v >> 4;
}

// Overwrites two existing bytes, low byte first; it never grows the file, so `at` + 1 must lie
// inside it.
void Patch16(ContentBytes* out, size_t at, uint16_t value) {
    (*out)[at]     = uint8_t(value);
    (*out)[at + 1] = uint8_t(value >> 8);
}

// ---- BMP -------------------------------------------------------------------

struct BmpLayout {
    // infoSize decides where the masks go: with 40 they follow the header and push palette and
    // pixels back, with 108 they lie inside it and take no extra room.
    uint32_t              width, height, bitCount, compression, infoSize;
    std::vector<uint32_t> masks;    // red, green, blue (, alpha), after a 40-byte header
    std::vector<uint32_t> palette;  // 0x00RRGGBB
    // Written as given and not checked against the palette's length, which is what the pixel
    // offset is computed from.
    uint32_t              colorsUsed;
};

// File header, info header, masks, palette, then `pixels` (rows already coded).
void BmpFile(const BmpLayout& l, const ContentBytes& pixels, ContentBytes* out) {
    out->clear();
    uint32_t maskBytes = l.infoSize == 40 ? uint32_t(l.masks.size()) * 4 : 0;
    // The pixel offset counts the 14-byte file header and whatever precedes the rows. The 565
    // variant has three masks and no palette: 14 + 40 + 12 = 66.
    uint32_t offset    = 14 + l.infoSize + maskBytes + uint32_t(l.palette.size()) * 4;
    ContentPutText(out, "BM");
    ContentPut32(out, offset + uint32_t(pixels.size()));
    ContentPut32(out, 0);
    ContentPut32(out, offset);
    // From here the fields sit at the offsets the malformed writer patches: info size 14, width
    // 18, height 22, planes 26, bits 28, compression 30, image size 34, colours used 46.
    ContentPut32(out, l.infoSize);
    ContentPut32(out, l.width);
    ContentPut32(out, l.height);
    ContentPut16(out, 1);
    ContentPut16(out, uint16_t(l.bitCount));
    ContentPut32(out, l.compression);
    ContentPut32(out, uint32_t(pixels.size()));
    ContentPut32(out, 2835);
    ContentPut32(out, 2835);
    ContentPut32(out, l.colorsUsed);
    ContentPut32(out, 0);
    // A longer info header holds the masks itself (and the alpha mask).
    size_t infoEnd = 14 + l.infoSize;
    for (uint32_t m : l.masks)
        ContentPut32(out, m);
    // The fields above end at byte 54 and four masks at 70, so a 108-byte header is filled with
    // zeros up to 122. With a 40-byte header infoEnd is 54 and nothing is added.
    if (out->size() < infoEnd)
        ContentPutZeros(out, infoEnd - out->size());
    for (uint32_t c : l.palette)
        ContentPut32(out, c);
    ContentPutBytes(out, pixels.data(), pixels.size());
}

// Rows bottom row first, each padded to 4 bytes; `pixel` gives the bytes of
// pixel (x, y), y counted from the top.
template <class Pixel>
ContentBytes BmpRows(uint32_t width, uint32_t height, uint32_t bytesPerPixel, Pixel pixel) {
    ContentBytes rows;
    // y is unsigned, so the decrement sits inside the test: the body sees height - 1 down to 0,
    // and a height of 0 gives no rows.
    for (uint32_t y = height; y-- > 0;) {
        size_t start = rows.size();
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t v = pixel(x, y);
            for (uint32_t b = 0; b < bytesPerPixel; ++b)
                rows.push_back(uint8_t(v >> (8 * b)));
        }
        // Padding is counted from the start of the row: 17 pixels of 3 bytes make 51, so one zero
        // brings the row to 52.
        while ((rows.size() - start) % 4)
            rows.push_back(0);
    }
    return rows;
}

// raw holds the values as the file stores them and argb the colours they decode to, both with the
// top row first; BmpRows turns the order round through `at`. The width of 13 + variant varies the
// row padding: 13 bytes need 3 more in variant 0, while the 32 bytes of variant 3 need none.
void BmpVariant(uint32_t variant, ContentPicture* picture, ContentBytes* out) {
    ContentRng rng(PICTURE_SEED + variant);
    uint32_t   w = 13 + variant, h = 7;
    picture->dims = {w, h};
    picture->levels.assign(1, std::vector<uint32_t>(size_t(w) * h));
    std::vector<uint32_t>& argb = picture->levels[0];
    std::vector<uint32_t>  raw(size_t(w) * h);
    auto                   at = [&](uint32_t x, uint32_t y) { return raw[size_t(y) * w + x]; };
    BmpLayout              l  = {w, h, 0, 0, 40, {}, {}, 0};

    switch (variant) {
    case 0:
    case 1: {
        // A short palette: entries past colours-used are opaque black.
        uint32_t used = 40 + variant;
        for (uint32_t i = 0; i < used; ++i)
            l.palette.push_back(rng.Next() & 0xFFFFFF);
        l.colorsUsed = used;
        l.bitCount   = 8;
        picture->format = GR_FORMAT_P_8;
        // Drawing below used + 4 lets a few indices fall past the palette, 40 to 43 in variant 0.
        // The first value is drawn in both variants, so raw[i - 1] is not read at i = 0.
        for (size_t i = 0; i < raw.size(); ++i) {
            // Runs of four for the run-length variant.
            raw[i]  = variant == 1 && i % 4 ? raw[i - 1] : rng.Below(used + 4);
            argb[i] = 0xFF000000u | (raw[i] < used ? l.palette[raw[i]] : 0);
        }
        if (variant == 0) {
            BmpFile(l, BmpRows(w, h, 1, at), out);
            return;
        }
        // Runs of (count, value) within each row, an end-of-line code after
        // each row and the end of the bitmap after the last.
        l.compression = 1;
        ContentBytes codes;
        for (uint32_t y = h; y-- > 0;) {
            for (uint32_t x = 0; x < w;) {
                uint32_t n = 1;
                // A run stops at the end of its row, so the count is at most the width of 14 and
                // fits its byte. The runs of four ignore rows, so the top row is coded as 4, 4, 4,
                // 2.
                while (x + n < w && at(x + n, y) == at(x, y))
                    ++n;
                codes.push_back(uint8_t(n));
                codes.push_back(uint8_t(at(x, y)));
                x += n;
            }
            codes.push_back(0);
            // After the zero, 0 ends a line and 1 ends the bitmap. Row 0 is the top row and comes
            // last in the file, so it gets the 1.
            codes.push_back(y ? 0 : 1);
        }
        BmpFile(l, codes, out);
        return;
    }
    case 2:
    case 3: {
        bool is565 = variant == 3;
        l.bitCount = 16;
        // Plain 16-bit BMP pixels are 555, so only 565 has to be declared through bit fields with
        // masks.
        if (is565) {
            l.compression = 3;
            l.masks       = {0xF800, 0x07E0, 0x001F};
        }
        picture->format = is565 ? GR_FORMAT_RGB_565 : GR_FORMAT_RGB_555;
        for (size_t i = 0; i < raw.size(); ++i) {
            // The 555 mask keeps bit 15 clear, so that no stray bit shows up in a format without
            // alpha.
            raw[i] = rng.Next() & (is565 ? 0xFFFF : 0x7FFF);
            uint32_t r = is565 ? Widen5(raw[i] >> 11) : Widen5(raw[i] >> 10 & 31);
            uint32_t g = is565 ? Widen6(raw[i] >> 5 & 63) : Widen5(raw[i] >> 5 & 31);
            argb[i]    = 0xFF000000u | r << 16 | g << 8 | Widen5(raw[i] & 31);
        }
        BmpFile(l, BmpRows(w, h, 2, at), out);
        return;
    }
    case 4:
    case 6: {
        l.bitCount      = variant == 4 ? 24 : 32;
        picture->format = GR_FORMAT_RGB_888;
        for (size_t i = 0; i < raw.size(); ++i) {
            // All 32 random bits are kept in raw. The 24-bit file stores the low three bytes only;
            // the 32-bit one also stores the fourth, which the expected picture ignores by being
            // opaque.
            raw[i]  = rng.Next();
            argb[i] = 0xFF000000u | (raw[i] & 0xFFFFFF);
        }
        BmpFile(l, BmpRows(w, h, l.bitCount / 8, at), out);
        return;
    }
    default: {
        l.bitCount      = 32;
        l.compression   = 3;
        l.infoSize      = 108;
        l.masks         = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
        picture->format = GR_FORMAT_ARGB_8888;
        // Here the fourth mask declares the top byte as alpha, so the value is expected back
        // unchanged, alpha included.
        for (size_t i = 0; i < raw.size(); ++i)
            argb[i] = raw[i] = rng.Next();
        BmpFile(l, BmpRows(w, h, 4, at), out);
        return;
    }
    }
}

// ---- TGA -------------------------------------------------------------------

struct TgaLayout {
    // mapFirst is the index of the first stored map entry: pixel value v means map[v - mapFirst].
    // mapBits sets how many low bytes of each entry are written.
    uint32_t              idLength, mapType, imageType, mapFirst, mapBits;
    std::vector<uint32_t> map;  // 0xAARRGGBB
    uint32_t              width, height, depth, descriptor;
};

// Writes the fixed 18 bytes, then the id text, then the colour map. The malformed writer relies on
// these offsets: map type 1, image type 2, first entry 3, map length 5, entry bits 7, width 12,
// height 14, depth 16, descriptor 17.
void TgaHeader(const TgaLayout& l, ContentBytes* out) {
    out->clear();
    ContentPut8(out, uint8_t(l.idLength));
    ContentPut8(out, uint8_t(l.mapType));
    ContentPut8(out, uint8_t(l.imageType));
    ContentPut16(out, uint16_t(l.mapFirst));
    ContentPut16(out, uint16_t(l.map.size()));
    ContentPut8(out, uint8_t(l.mapBits));
    ContentPut32(out, 0);
    ContentPut16(out, uint16_t(l.width));
    ContentPut16(out, uint16_t(l.height));
    ContentPut8(out, uint8_t(l.depth));
    ContentPut8(out, uint8_t(l.descriptor));
    for (uint32_t i = 0; i < l.idLength; ++i)
        ContentPut8(out, uint8_t('a' + i));
    for (uint32_t c : l.map)
        for (uint32_t b = 0; b < l.mapBits / 8; ++b)
            ContentPut8(out, uint8_t(c >> (8 * b)));
}

// The footer is 26 bytes: two offsets, 17 characters and the closing zero. It has to be the last
// thing in the file, because readers look for it from the end.
void TgaFooter(uint32_t extension, uint32_t developer, ContentBytes* out) {
    ContentPut32(out, extension);
    ContentPut32(out, developer);
    ContentPutText(out, "TRUEVISION-XFILE.");
    ContentPut8(out, 0);
}

// Fills `values` in file order and, through pixelOf, the expected picture with its top row first.
// The packets are made from `values` only after the header is written, so each case just has to
// set the layout, valueBytes and rle.
void TgaVariant(uint32_t variant, ContentPicture* picture, ContentBytes* out) {
    ContentRng rng(PICTURE_SEED + 0x100 + variant);
    uint32_t   w = 11 + variant, h = 6;
    picture->dims = {w, h};
    picture->levels.assign(1, std::vector<uint32_t>(size_t(w) * h));
    std::vector<uint32_t>& argb = picture->levels[0];
    TgaLayout  l = {0, 0, 2, 0, 0, {}, w, h, 24, 0};
    // File order: rows bottom first (top first with descriptor bit 5), pixels
    // left to right (right to left with bit 4).
    auto pixelOf = [&](uint32_t i) -> uint32_t& {
        // The descriptor is read anew at each call, so a case must set it before its pixel loop.
        // In variant 4, 15 wide and 6 high with bit 4 set, i = 0 lands at x = 14, y = 5.
        uint32_t row = i / w, col = i % w;
        uint32_t y   = l.descriptor & 0x20 ? row : h - 1 - row;
        uint32_t x   = l.descriptor & 0x10 ? w - 1 - col : col;
        return argb[size_t(y) * w + x];
    };
    std::vector<uint32_t> values(size_t(w) * h);
    uint32_t              valueBytes = 3;
    bool                  rle        = false;

    switch (variant) {
    case 0:
    case 1: {
        l.mapType   = 1;
        l.imageType = variant ? 9 : 1;
        l.depth     = 8;
        l.mapBits   = variant ? 32 : 24;
        // With a first entry of 10 the stored values run from 10 to 69, and a reader must subtract
        // 10 to find the colour. Variant 0 starts at 0 and stores entries without alpha, which is
        // why its colours are forced opaque above.
        l.mapFirst  = variant ? 10 : 0;
        for (uint32_t i = 0; i < 60; ++i)
            l.map.push_back(variant ? rng.Next() : rng.Next() | 0xFF000000u);
        valueBytes      = 1;
        rle             = variant;
        picture->format = GR_FORMAT_P_8;
        for (uint32_t i = 0; i < values.size(); ++i) {
            values[i]  = i % 3 && variant ? values[i - 1] : l.mapFirst + rng.Below(60);
            pixelOf(i) = l.map[values[i] - l.mapFirst];
        }
        break;
    }
    case 2:
    case 7:
        // A true-colour file that still carries an id and a colour map. Neither affects the
        // pixels, but a reader must skip 18 + 3 + 5 * 3 = 36 bytes to reach them.
        if (variant == 7) {
            l.mapType = 1;
            l.mapBits = 24;
            l.map.assign(5, 0xFF123456);
            l.idLength = 3;
        }
        picture->format = GR_FORMAT_RGB_888;
        for (uint32_t i = 0; i < values.size(); ++i) {
            values[i]  = rng.Next() & 0xFFFFFF;
            pixelOf(i) = 0xFF000000u | values[i];
        }
        break;
    case 3:
        l.imageType     = 10;
        l.depth         = 32;
        // Bit 5 puts the top row first and the low four bits announce 8 alpha bits.
        l.descriptor    = 0x28;
        valueBytes      = 4;
        rle             = true;
        picture->format = GR_FORMAT_ARGB_8888;
        // Of each five values the first stands alone and the second is repeated three times, so
        // the file mixes raw packets with runs of four. A row of 14 is no multiple of five, so
        // some runs cross row ends.
        for (uint32_t i = 0; i < values.size(); ++i) {
            values[i]  = i % 5 > 1 ? values[i - 1] : rng.Next();
            pixelOf(i) = values[i];
        }
        break;
    case 4:
        l.depth         = 16;
        // Bit 4 stores pixels right to left, and the low four bits announce the single alpha bit.
        l.descriptor    = 0x11;
        valueBytes      = 2;
        picture->format = GR_FORMAT_ARGB_1555;
        for (uint32_t i = 0; i < values.size(); ++i) {
            // Bit 15 is the whole alpha channel: set gives 255, clear gives 0, and the colour bits
            // are kept in either case.
            uint32_t v = values[i] = rng.Next() & 0xFFFF;
            pixelOf(i) = (v & 0x8000 ? 0xFF000000u : 0) | Widen5(v >> 10 & 31) << 16 |
                         Widen5(v >> 5 & 31) << 8 | Widen5(v & 31);
        }
        break;
    default:
        l.imageType     = variant == 6 ? 11 : 3;
        l.depth         = 8;
        // The id text sits between header and pixels, so in variant 5 the pixels start at 18 + 7 =
        // 25.
        l.idLength      = variant == 5 ? 7 : 0;
        valueBytes      = 1;
        rle             = variant == 6;
        picture->format = GR_FORMAT_L_8;
        for (uint32_t i = 0; i < values.size(); ++i) {
            // Runs of 7 that cross rows of 17.
            values[i]  = rle && i % 7 ? values[i - 1] : rng.Below(256);
            pixelOf(i) = 0xFF000000u | values[i] * 0x010101u;
        }
        break;
    }

    TgaHeader(l, out);
    auto putValue = [&](uint32_t v) {
        for (uint32_t b = 0; b < valueBytes; ++b)
            ContentPut8(out, uint8_t(v >> (8 * b)));
    };
    if (!rle) {
        for (uint32_t v : values)
            putValue(v);
    } else {
        // Runs of equal values as run packets, single values as raw packets of one.
        for (size_t i = 0; i < values.size();) {
            size_t n = 1;
            // The packet's low seven bits hold n - 1, hence the limit of 128. Counting goes
            // through `values` without regard to rows; a run of 7 becomes 0x86 and one value.
            while (i + n < values.size() && n < 128 && values[i + n] == values[i])
                ++n;
            ContentPut8(out, uint8_t(n > 1 ? 0x80 | (n - 1) : 0));
            putValue(values[i]);
            i += n;
        }
    }
    if (variant == 3) {
        // An extension area of 495 zero bytes that the footer points to.
        uint32_t extension = uint32_t(out->size());
        ContentPutZeros(out, 495);
        TgaFooter(extension, 0, out);
    }
}


// ---- PCX and DCX -----------------------------------------------------------

struct PcxLayout {
    uint32_t              planes, paletteType, xmin, ymin, width, height;
    std::vector<uint32_t> values;   // per pixel: 0x00RRGGBB for three planes, else the byte
    // When present, the footer takes 769 bytes at the end of the file: a marker and 256 entries of
    // three bytes.
    std::vector<uint32_t> palette;  // 256 entries 0x00RRGGBB for the footer, or none
    bool                  oddCodes; // runs of 0 and single high bytes as runs of 1
};

// Writes the 128-byte header, then every row as one coded line for each plane, then the palette if
// there is one. The malformed writer patches xmin at 4, xmax at 8, ymax at 10, the reserved byte
// at 64, planes at 65, bytes per line at 66 and palette type at 68.
void PcxFile(const PcxLayout& l, ContentBytes* out) {
    out->clear();
    ContentPut8(out, 10);
    ContentPut8(out, 5);
    ContentPut8(out, 1);
    ContentPut8(out, 8);
    ContentPut16(out, uint16_t(l.xmin));
    ContentPut16(out, uint16_t(l.ymin));
    // The far corner is inclusive: in variant 3, with xmin 100 and a width of 20, xmax is 119.
    ContentPut16(out, uint16_t(l.xmin + l.width - 1));
    ContentPut16(out, uint16_t(l.ymin + l.height - 1));
    ContentPut16(out, 300);
    ContentPut16(out, 300);
    ContentPutZeros(out, 48);
    ContentPut8(out, 0);
    ContentPut8(out, uint8_t(l.planes));
    ContentPut16(out, uint16_t(l.width));
    ContentPut16(out, uint16_t(l.paletteType));
    ContentPutZeros(out, 58);
    for (uint32_t y = 0; y < l.height; ++y) {
        for (uint32_t plane = 0; plane < l.planes; ++plane) {
            // Red, green, blue lines of a colour picture.
            auto byteAt = [&](uint32_t x) {
                // Shifts of 16, 8 and 0 pick red, green and blue for planes 0, 1 and 2; with a
                // single plane the value is the byte itself.
                uint32_t v = l.values[size_t(y) * l.width + x];
                return uint8_t(l.planes == 3 ? v >> (16 - 8 * plane) : v);
            };
            // A count of zero is still followed by a value byte; a reader has to take both and
            // output nothing.
            if (l.oddCodes) {
                ContentPut8(out, 0xC0);  // a run of nothing
                ContentPut8(out, 0x55);
            }
            for (uint32_t x = 0; x < l.width;) {
                uint32_t n = 1;
                // The count has six bits, so 63 is the limit, and no run goes on into the next
                // plane or row.
                while (x + n < l.width && n < 63 && byteAt(x + n) == byteAt(x))
                    ++n;
                // A byte with its top two bits set reads as a count, so a single 0xC5 must be
                // written as 0xC1 0xC5. Three times 0x20 becomes 0xC3 0x20, and a single 0x20
                // stands alone.
                if (n > 1 || byteAt(x) >= 0xC0)
                    ContentPut8(out, uint8_t(0xC0 | n));
                ContentPut8(out, byteAt(x));
                x += n;
            }
        }
    }
    if (!l.palette.empty()) {
        ContentPut8(out, 12);
        for (uint32_t c : l.palette) {
            ContentPut8(out, uint8_t(c >> 16));
            ContentPut8(out, uint8_t(c >> 8));
            ContentPut8(out, uint8_t(c));
        }
    }
}

// Makes a layout and its expected picture without writing it, so that DcxVariant can change the
// palette first. Variant 1 is paletted, 2 is grey, and the others have three colour planes; 3 also
// has its corner away from the origin and the odd codes.
PcxLayout PcxPicture(uint32_t variant, uint32_t width, uint32_t height, uint32_t seed,
                     ContentPicture* picture) {
    ContentRng rng(PICTURE_SEED + 0x200 + seed);
    PcxLayout  l = {3, 1, 0, 0, width, height, {}, {}, false};
    picture->dims = {width, height};
    picture->levels.assign(1, std::vector<uint32_t>(size_t(width) * height));
    l.values.resize(size_t(width) * height);
    if (variant == 1) {
        l.planes = 1;
        // The palette is drawn before the pixels, so it depends on the seed alone and not on the
        // size. DcxVariant needs that when it asks for the first page's palette again.
        for (uint32_t i = 0; i < 256; ++i)
            l.palette.push_back(rng.Next() & 0xFFFFFF);
    } else if (variant == 2) {
        l.planes      = 1;
        l.paletteType = 2;
    } else if (variant == 3) {
        l.xmin     = 100;
        l.ymin     = 7;
        l.oddCodes = true;
    }
    picture->format = l.planes == 3 ? GR_FORMAT_RGB_888 : variant == 1 ? GR_FORMAT_P_8 : GR_FORMAT_L_8;
    for (size_t i = 0; i < l.values.size(); ++i) {
        // Every third value repeats the one before, which gives short runs among single bytes. i =
        // 0 draws its own value, so nothing before the start is read.
        uint32_t v  = i % 3 == 2 ? l.values[i - 1] : rng.Next() & (l.planes == 3 ? 0xFFFFFF : 0xFF);
        l.values[i] = v;
        picture->levels[0][i] = 0xFF000000u | (variant == 1   ? l.palette[v]
                                               : variant == 2 ? v * 0x010101u
                                                              : v);
    }
    return l;
}

void PcxVariant(uint32_t variant, ContentPicture* picture, ContentBytes* out) {
    PcxFile(PcxPicture(variant, 14 + 2 * variant, 5 + variant, variant, picture), out);
}

// DCX: the table (ended by a 0 when shorter than 1024), then the pages.
void DcxFile(const std::vector<ContentBytes>& pages, ContentBytes* out) {
    out->clear();
    ContentPut32(out, 0x3ADE68B1);
    // The first page starts after the magic, the table and the closing 0: with three pages 4 + 12
    // + 4 = 20. Offsets count from the start of the file.
    uint32_t offset = 4 + 4 * uint32_t(pages.size()) + 4;
    for (const ContentBytes& page : pages) {
        ContentPut32(out, offset);
        offset += uint32_t(page.size());
    }
    ContentPut32(out, 0);
    for (const ContentBytes& page : pages)
        out->insert(out->end(), page.begin(), page.end());
}

// Variant 0 is a paletted chain of 16 x 8, 8 x 4 and 4 x 2; variant 1 has 10 x 6 and 5 x 3 in
// three planes. Variant 2 stores five pages of 1 x 1, of which only the first is expected as a
// level.
void DcxVariant(uint32_t variant, ContentPicture* picture, ContentBytes* out) {
    std::vector<ContentBytes> pages;
    uint32_t                  count = variant == 0 ? 3 : variant == 1 ? 2 : 5;
    Coord2u                   dims  = variant == 0 ? Coord2u{16, 8} : variant == 1 ? Coord2u{10, 6}
                                                                                   : Coord2u{1, 1};
    picture->levels.clear();
    for (uint32_t level = 0; level < count; ++level) {
        ContentPicture page;
        // A side that halves to 0 is held at 1. Seeds from 10 upwards give each page its own
        // pixels and differ from the seeds PcxVariant uses.
        PcxLayout      l = PcxPicture(variant == 0 ? 1 : 0, dims.x >> level ? dims.x >> level : 1,
                                      dims.y >> level ? dims.y >> level : 1, 10 + level, &page);
        if (variant == 0 && level) {
            // Every page keeps the first page's palette.
            ContentPicture first;
            // The same seed of 10 gives the same palette as page 0. The page keeps its indices, so
            // its expected colours are worked out again from the new palette.
            PcxLayout      top = PcxPicture(1, dims.x, dims.y, 10, &first);
            l.palette          = top.palette;
            for (size_t i = 0; i < l.values.size(); ++i)
                page.levels[0][i] = 0xFF000000u | l.palette[l.values[i]];
        }
        pages.emplace_back();
        PcxFile(l, &pages.back());
        if (!level) {
            picture->format = page.format;
            picture->dims   = page.dims;
        }
        // Pages past the full chain are no levels.
        if (variant != 2 || !level)
            picture->levels.push_back(page.levels[0]);
    }
    DcxFile(pages, out);
}

// ---- PSD -------------------------------------------------------------------

void PutBe16(ContentBytes* out, uint32_t v) {
    ContentPut8(out, uint8_t(v >> 8));
    ContentPut8(out, uint8_t(v));
}
// PSD numbers are big-endian: the high half goes first, and the second call keeps only the low 16
// bits.
void PutBe32(ContentBytes* out, uint32_t v) {
    PutBe16(out, v >> 16);
    PutBe16(out, v);
}

struct PsdLayout {
    uint32_t                          mode, width, height;
    // Planar storage: one whole plane after another, each with width * height bytes.
    std::vector<std::vector<uint8_t>> channels;  // planes, rows top first
    std::vector<uint8_t>              colorMode;
    uint32_t                          resources, layers;  // bytes of filler
    bool                              packBits;
};

// PackBits codes of one row: runs of 3 or more, literals of up to 128.
ContentBytes PackRow(const uint8_t* row, uint32_t width) {
    ContentBytes codes;
    for (uint32_t x = 0; x < width;) {
        uint32_t n = 1;
        while (x + n < width && n < 128 && row[x + n] == row[x])
            ++n;
        if (n >= 3) {
            // A run is coded as 257 - n, so 3 gives 254 and 128 gives 129. The value 128 itself is
            // never produced.
            codes.push_back(uint8_t(257 - n));
            codes.push_back(row[x]);
            x += n;
            continue;
        }
        // A literal ends just before three equal bytes, so that these become a run. The row 5 5 7
        // 7 7 7 is coded as 01 05 05 and then FD 07. Pairs stay inside the literal, since a run of
        // two would save nothing.
        uint32_t literal = 0;
        while (x + literal < width && literal < 128 &&
               !(x + literal + 2 < width && row[x + literal] == row[x + literal + 1] &&
                 row[x + literal] == row[x + literal + 2]))
            ++literal;
        if (!literal)
            literal = 1;
        codes.push_back(uint8_t(literal - 1));
        codes.insert(codes.end(), row + x, row + x + literal);
        x += literal;
    }
    return codes;
}

// The header takes 26 bytes, followed by three sections that each start with a 4-byte length, and
// then the compression word. With the sections empty their lengths lie at 26, 30 and 34, the
// compression word at 38 and the image data at 40.
void PsdFile(const PsdLayout& l, ContentBytes* out) {
    out->clear();
    ContentPutText(out, "8BPS");
    PutBe16(out, 1);
    ContentPutZeros(out, 6);
    PutBe16(out, uint32_t(l.channels.size()));
    PutBe32(out, l.height);
    PutBe32(out, l.width);
    PutBe16(out, 8);
    PutBe16(out, l.mode);
    PutBe32(out, uint32_t(l.colorMode.size()));
    ContentPutBytes(out, l.colorMode.data(), l.colorMode.size());
    PutBe32(out, l.resources);
    ContentPutZeros(out, l.resources);
    PutBe32(out, l.layers);
    ContentPutZeros(out, l.layers);
    PutBe16(out, l.packBits ? 1 : 0);
    if (!l.packBits) {
        for (const auto& plane : l.channels)
            ContentPutBytes(out, plane.data(), plane.size());
        return;
    }
    // The row sizes of all channels come before any codes, so every row is coded first and kept
    // until its size has been written.
    std::vector<ContentBytes> rows;
    for (const auto& plane : l.channels)
        for (uint32_t y = 0; y < l.height; ++y)
            rows.push_back(PackRow(plane.data() + size_t(y) * l.width, l.width));
    for (const ContentBytes& row : rows)
        PutBe16(out, uint32_t(row.size()));
    for (const ContentBytes& row : rows)
        ContentPutBytes(out, row.data(), row.size());
}

// Variants 0 and 5 are grey, 1 is indexed, 2 has three channels, 3 four and 4 five. From 3 on the
// rows are run-length coded.
PsdLayout PsdPicture(uint32_t variant, ContentPicture* picture) {
    ContentRng rng(PICTURE_SEED + 0x300 + variant);
    uint32_t   w = 12 + variant, h = 5;
    PsdLayout  l = {3, w, h, {}, {}, 0, 0, variant >= 3};
    // The fourth channel is expected as alpha. The fifth one of variant 4 is written but has no
    // part in the expected pixels, so a reader must pass over its rows.
    uint32_t   count = variant == 3 ? 4 : variant == 4 ? 5 : variant == 2 ? 3 : 1;
    l.mode           = variant == 1 ? 2 : count == 1 ? 1 : 3;
    picture->dims    = {w, h};
    picture->format  = variant == 1 ? GR_FORMAT_P_8 : count == 1 ? GR_FORMAT_L_8
                       : count == 3 ? GR_FORMAT_RGB_888 : GR_FORMAT_ARGB_8888;
    picture->levels.assign(1, std::vector<uint32_t>(size_t(w) * h));
    l.channels.assign(count, std::vector<uint8_t>(size_t(w) * h));
    if (variant == 1)
        for (uint32_t i = 0; i < 768; ++i)
            l.colorMode.push_back(uint8_t(rng.Next()));
    if (variant == 4) {
        // Filler in these two sections moves the image data back, so a reader must follow the
        // lengths; the malformed writer avoids this variant because its offsets assume empty
        // sections.
        l.resources = 28;
        l.layers    = 40;
    }
    // Outside variant 5 every fourth byte repeats the one before, which is too short for a
    // PackBits run, so rows there come out as literals except by chance. Variant 5 supplies the
    // runs: its first row of 17 holds ten 0s and seven 29s, coded as F7 00 FA 1D.
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        for (uint32_t c = 0; c < count; ++c)
            // Runs of every length in the grey run-length picture.
            l.channels[c][i] = variant == 5 ? uint8_t((i < 40 ? i / 10 : i / 3) % 9 * 29)
                               : i % 4 == 3 ? l.channels[c][i - 1] : uint8_t(rng.Next());
        const auto& ch = l.channels;
        uint32_t    v;
        // The palette is planar too: 256 reds, then 256 greens, then 256 blues, so index k takes
        // bytes k, 256 + k and 512 + k.
        if (variant == 1)
            v = 0xFF000000u | uint32_t(l.colorMode[ch[0][i]]) << 16 |
                uint32_t(l.colorMode[256 + ch[0][i]]) << 8 | l.colorMode[512 + ch[0][i]];
        else if (count == 1)
            v = 0xFF000000u | ch[0][i] * 0x010101u;
        else
            v = (count >= 4 ? uint32_t(ch[3][i]) << 24 : 0xFF000000u) | uint32_t(ch[0][i]) << 16 |
                uint32_t(ch[1][i]) << 8 | ch[2][i];
        picture->levels[0][i] = v;
    }
    return l;
}
}  // namespace

// The modulo lets a caller pass any number; it wraps round to an existing variant.
void ContentWriteBmpVariant(uint32_t variant, ContentPicture* picture, ContentBytes* out) {
    BmpVariant(variant % CONTENT_BMP_VARIANTS, picture, out);
}

// The generator argument is ignored: the bytes depend on arg alone, and the caller's random
// sequence does not move on.
void ContentWriteBmp(ContentRng&, uint32_t arg, ContentBytes* out) {
    ContentPicture picture;
    ContentWriteBmpVariant(arg, &picture, out);
}

// Takes the pixels with the top row first; there must be dims.x * dims.y of them. The fourth byte
// of each is stored, but no mask declares it as alpha.
void ContentPictureBmp32Plain(Coord2u dims, const std::vector<uint32_t>& pixels,
                              ContentBytes* out) {
    BmpLayout l = {dims.x, dims.y, 32, 0, 40, {}, {}, 0};
    BmpFile(l, BmpRows(dims.x, dims.y, 4,
                       [&](uint32_t x, uint32_t y) { return pixels[size_t(y) * dims.x + x]; }),
            out);
}

// Unlike the plain form this one declares the alpha mask, which needs the 108-byte header; the
// pixels then start at byte 122.
void ContentPictureBmp32Argb(Coord2u dims, const std::vector<uint32_t>& pixels, ContentBytes* out) {
    BmpLayout l = {dims.x, dims.y, 32, 3, 108, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {}, 0};
    BmpFile(l, BmpRows(dims.x, dims.y, 4, [&](uint32_t x, uint32_t y) { return pixels[size_t(y) * dims.x + x]; }),
            out);
}

const char* ContentBmpFaultName(ContentBmpFault fault) {
    // Indexed by the fault's value, so the strings must stay in the order of the enum. The other
    // tables of fault names follow the same rule.
    static const char* const names[CONTENT_BMP_FAULTS] = {
        "file size off by one", "negative height", "zero width", "side too large",
        "reserved set", "two planes", "four bits", "RLE4", "RLE8 of 24 bits",
        "32 bits with 565 masks", "unknown masks", "offset in header", "palette short",
        "image size past end", "image size small", "rows cut", "info past end",
        "palette with a short header"};
    return fault < CONTENT_BMP_FAULTS ? names[fault] : "?";
}

// The 24-bit file is 54 + 7 * 52 = 418 bytes long. Most faults change one field of it and leave
// the rest valid, so that a reader can refuse the file only for that field; where a patch cannot
// express the fault, a small file is built from a layout.
void ContentWriteBmpMalformed(ContentBmpFault fault, ContentBytes* out) {
    ContentPicture picture;
    // Most faults start from the 24-bit file (13 + 4 = 17 wide, 7 high).
    BmpVariant(fault == CONTENT_BMP_PALETTE_SHORT ? 0 : 4, &picture, out);
    switch (fault) {
    case CONTENT_BMP_FILE_SIZE_OFF_BY_ONE: ContentPatch32(out, 2, uint32_t(out->size() + 1)); break;
    case CONTENT_BMP_NEGATIVE_HEIGHT: ContentPatch32(out, 22, uint32_t(-7)); break;
    case CONTENT_BMP_ZERO_WIDTH: ContentPatch32(out, 18, 0); break;
    case CONTENT_BMP_SIDE_TOO_LARGE: ContentPatch32(out, 18, 16385); break;
    case CONTENT_BMP_RESERVED_SET: ContentPatch32(out, 6, 1); break;
    case CONTENT_BMP_TWO_PLANES: Patch16(out, 26, 2); break;
    case CONTENT_BMP_FOUR_BITS: Patch16(out, 28, 4); break;
    case CONTENT_BMP_RLE4: ContentPatch32(out, 30, 2); break;
    case CONTENT_BMP_RLE8_OF_24_BITS: ContentPatch32(out, 30, 1); break;
    case CONTENT_BMP_32_BITS_565_MASKS: {
        // Bit fields of RGB 565 in a 32-bit file: no decoding takes 32 bits to 565.
        BmpLayout l = {4, 2, 32, 3, 40, {0xF800, 0x07E0, 0x001F}, {}, 0};
        BmpFile(l, ContentBytes(32, 0x5A), out);
        break;
    }
    case CONTENT_BMP_UNKNOWN_MASKS: {
        BmpLayout l = {4, 2, 16, 3, 40, {0x0F00, 0x00F0, 0x000F}, {}, 0};
        BmpFile(l, ContentBytes(16, 0x5A), out);
        break;
    }
    case CONTENT_BMP_OFFSET_IN_HEADER: ContentPatch32(out, 10, 50); break;
    // The header now claims 256 colours, while the file has room for 40 before its pixel offset of
    // 54 + 160 = 214.
    case CONTENT_BMP_PALETTE_SHORT: ContentPatch32(out, 46, 256); break;
    case CONTENT_BMP_IMAGE_SIZE_PAST_END: ContentPatch32(out, 34, uint32_t(out->size())); break;
    // 51 bytes is one row of 17 pixels without its padding, far less than the seven rows need.
    case CONTENT_BMP_IMAGE_SIZE_SMALL: ContentPatch32(out, 34, 17 * 3); break;
    case CONTENT_BMP_ROWS_CUT:
        // No image size, and the last row cut short.
        ContentPatch32(out, 34, 0);
        // The file size is patched after the cut, from 418 to 409, so that it agrees again and
        // only the missing row data is left to notice.
        out->resize(out->size() - 9);
        ContentPatch32(out, 2, uint32_t(out->size()));
        break;
    case CONTENT_BMP_INFO_PAST_END: ContentPatch32(out, 14, uint32_t(out->size())); break;
    case CONTENT_BMP_PALETTE_SHORT_HEADER: {
        // A paletted file needs the 40-byte info header.
        BmpLayout l = {4, 2, 8, 0, 24, {}, std::vector<uint32_t>(4, 0x808080), 4};
        BmpFile(l, ContentBytes(8, 1), out);
        break;
    }
    default: break;
    }
}

void ContentWriteTgaVariant(uint32_t variant, ContentPicture* picture, ContentBytes* out) {
    TgaVariant(variant % CONTENT_TGA_VARIANTS, picture, out);
}

void ContentWriteTga(ContentRng&, uint32_t arg, ContentBytes* out) {
    ContentPicture picture;
    ContentWriteTgaVariant(arg, &picture, out);
}

const char* ContentTgaFaultName(ContentTgaFault fault) {
    static const char* const names[CONTENT_TGA_FAULTS] = {
        "type 4", "mapped without map", "mapped 16 bits", "true colour 12 bits",
        "grey 16 bits", "alpha bits 9", "alpha bits of 24", "map empty", "map past 256",
        "map entry 8 bits", "pixels cut", "extension in pixels", "developer past end",
        "footer without room", "zero width", "side too large"};
    return fault < CONTENT_TGA_FAULTS ? names[fault] : "?";
}

// The mapped file is 11 x 6 with 60 map entries, and the 24-bit one ends at 18 + 13 * 6 * 3 = 252.
// Neither has an id or a footer, so a footer can be added right behind the pixels.
void ContentWriteTgaMalformed(ContentTgaFault fault, ContentBytes* out) {
    ContentPicture picture;
    // Starting points: the mapped file (0), the 24-bit file (2, 13 x 6).
    bool mapped = fault == CONTENT_TGA_MAPPED_WITHOUT_MAP || fault == CONTENT_TGA_MAPPED_16_BITS ||
                  fault == CONTENT_TGA_MAP_EMPTY || fault == CONTENT_TGA_MAP_PAST_256 ||
                  fault == CONTENT_TGA_MAP_ENTRY_8_BITS;
    TgaVariant(mapped ? 0 : 2, &picture, out);
    size_t pixelsEnd = out->size();
    switch (fault) {
    case CONTENT_TGA_TYPE_4: (*out)[2] = 4; break;
    case CONTENT_TGA_MAPPED_WITHOUT_MAP: (*out)[1] = 0; break;
    case CONTENT_TGA_MAPPED_16_BITS: (*out)[16] = 16; break;
    case CONTENT_TGA_TRUE_COLOUR_12_BITS: (*out)[16] = 12; break;
    case CONTENT_TGA_GREY_16_BITS:
        (*out)[2]  = 3;
        (*out)[16] = 16;
        break;
    case CONTENT_TGA_ALPHA_BITS_9: (*out)[17] = 9; break;
    case CONTENT_TGA_ALPHA_BITS_OF_24: (*out)[17] = 2; break;
    case CONTENT_TGA_MAP_EMPTY: Patch16(out, 5, 0); break;
    // A first entry of 200 and 60 entries reach 260, beyond what an 8-bit index can address.
    case CONTENT_TGA_MAP_PAST_256: Patch16(out, 3, 200); break;
    case CONTENT_TGA_MAP_ENTRY_8_BITS: (*out)[7] = 8; break;
    case CONTENT_TGA_PIXELS_CUT: out->pop_back(); break;
    // The extension offset is 242, ten bytes before the pixels end.
    case CONTENT_TGA_EXTENSION_IN_PIXELS:
        TgaFooter(uint32_t(pixelsEnd - 10), 0, out);
        break;
    // With its footer the file is 252 + 26 = 278 bytes long, so an offset of 279 lies just outside
    // it.
    case CONTENT_TGA_DEVELOPER_PAST_END:
        TgaFooter(0, uint32_t(pixelsEnd + 27), out);
        break;
    case CONTENT_TGA_FOOTER_WITHOUT_ROOM:
        // A footer written over the last pixels instead of after them.
        out->resize(pixelsEnd - 26);
        // The file keeps its length of 252, but the footer now covers the last 26 of the 234 bytes
        // the pixels need.
        TgaFooter(0, 0, out);
        break;
    case CONTENT_TGA_ZERO_WIDTH: Patch16(out, 12, 0); break;
    case CONTENT_TGA_SIDE_TOO_LARGE:
        // 16385 x 1 holds as many pixels as the file has rows for... almost:
        // the data would need 16385 x 3 bytes.
        Patch16(out, 12, 16385);
        Patch16(out, 14, 1);
        // The new bytes are zeros and give the claimed pixels all the data they need, so only the
        // side length is left to refuse.
        out->resize(18 + 16385 * 3);
        break;
    default: break;
    }
}

void ContentWritePcxVariant(uint32_t variant, ContentPicture* picture, ContentBytes* out) {
    PcxVariant(variant % CONTENT_PCX_VARIANTS, picture, out);
}

void ContentWritePcx(ContentRng&, uint32_t arg, ContentBytes* out) {
    ContentPicture picture;
    ContentWritePcxVariant(arg, &picture, out);
}

const char* ContentPcxFaultName(ContentPcxFault fault) {
    static const char* const names[CONTENT_PCX_FAULTS] = {
        "manufacturer", "version 4", "not run-length", "four bits", "xmax below xmin",
        "reserved set", "two planes", "padded line", "palette type 3", "no footer",
        "too short", "side too large"};
    return fault < CONTENT_PCX_FAULTS ? names[fault] : "?";
}

// Starts from the 14 x 5 picture with three planes, or from the paletted one for the footer fault,
// the only one that needs a palette.
void ContentWritePcxMalformed(ContentPcxFault fault, ContentBytes* out) {
    ContentPicture picture;
    PcxVariant(fault == CONTENT_PCX_NO_FOOTER ? 1 : 0, &picture, out);
    switch (fault) {
    case CONTENT_PCX_MANUFACTURER: (*out)[0] = 11; break;
    case CONTENT_PCX_VERSION_4: (*out)[1] = 4; break;
    case CONTENT_PCX_NOT_RUN_LENGTH: (*out)[2] = 0; break;
    case CONTENT_PCX_FOUR_BITS: (*out)[3] = 4; break;
    // xmin becomes 200 while xmax stays 13.
    case CONTENT_PCX_XMAX_BELOW_XMIN: Patch16(out, 4, 200); break;
    case CONTENT_PCX_RESERVED_SET: (*out)[64] = 1; break;
    case CONTENT_PCX_TWO_PLANES: (*out)[65] = 2; break;
    case CONTENT_PCX_PADDED_LINE: Patch16(out, 66, 15); break;
    case CONTENT_PCX_PALETTE_TYPE_3: Patch16(out, 68, 3); break;
    // The marker before the 768 palette bytes is changed from 12 to 13, so the palette is still
    // there but no longer announced.
    case CONTENT_PCX_NO_FOOTER: (*out)[out->size() - 769] = 13; break;
    // ymax 200 claims 201 rows, or 603 plane lines. The 210 stored bytes take at most two code
    // bytes each, so no more than 420 are present.
    case CONTENT_PCX_TOO_SHORT:
        // Fewer bytes than a code per plane line.
        Patch16(out, 10, 200);
        break;
    case CONTENT_PCX_SIDE_TOO_LARGE:
        // An xmax of 16384 means a width of 16385; the bytes per line are set to match, so the two
        // fields do not contradict each other.
        Patch16(out, 8, 16384);
        Patch16(out, 66, 16385);
        break;
    default: break;
    }
}

void ContentWriteDcxVariant(uint32_t variant, ContentPicture* picture, ContentBytes* out) {
    DcxVariant(variant % CONTENT_DCX_VARIANTS, picture, out);
}

void ContentWriteDcx(ContentRng&, uint32_t arg, ContentBytes* out) {
    ContentPicture picture;
    ContentWriteDcxVariant(arg, &picture, out);
}

const char* ContentDcxFaultName(ContentDcxFault fault) {
    static const char* const names[CONTENT_DCX_FAULTS] = {
        "magic", "first offset zero", "offsets decrease", "page in table", "table past end",
        "page not pcx", "page not halved", "page format differs", "last page past end"};
    return fault < CONTENT_DCX_FAULTS ? names[fault] : "?";
}

void ContentWriteDcxMalformed(ContentDcxFault fault, ContentBytes* out) {
    ContentPicture picture;
    DcxVariant(0, &picture, out);  // three pages: offsets at 4, 8, 12, a 0 at 16
    // Read before the patches, since two of them change the table; it finds the start of the
    // second page, low byte first.
    uint32_t second = uint32_t((*out)[8] | (*out)[9] << 8 | (*out)[10] << 16 | (*out)[11] << 24);
    switch (fault) {
    case CONTENT_DCX_MAGIC: (*out)[0] ^= 1; break;
    case CONTENT_DCX_FIRST_OFFSET_ZERO: ContentPatch32(out, 4, 0); break;
    // The first page starts at 20, so 19 makes the second offset the smaller one.
    case CONTENT_DCX_OFFSETS_DECREASE: ContentPatch32(out, 8, 19); break;
    // Offset 12 points at the third table entry instead of a page.
    case CONTENT_DCX_PAGE_IN_TABLE: ContentPatch32(out, 4, 12); break;
    // Only the magic and three offsets are left, so the table ends with the file before its
    // closing 0.
    case CONTENT_DCX_TABLE_PAST_END:
        out->resize(16);
        break;
    case CONTENT_DCX_PAGE_NOT_PCX: (*out)[second] = 0; break;
    case CONTENT_DCX_PAGE_NOT_HALVED: {
        // Pages of 64 x 64 and 16 x 16.
        std::vector<ContentBytes> pages(2);
        ContentPicture            page;
        // Both pages are valid PCX files; only the step from 64 to 16, where 32 is due, breaks the
        // chain.
        PcxFile(PcxPicture(0, 64, 64, 1, &page), &pages[0]);
        PcxFile(PcxPicture(0, 16, 16, 2, &page), &pages[1]);
        DcxFile(pages, out);
        break;
    }
    case CONTENT_DCX_LAST_PAGE_PAST_END:
        ContentPatch32(out, 12, uint32_t(out->size() + 100));
        break;
    case CONTENT_DCX_PAGE_FORMAT_DIFFERS: {
        std::vector<ContentBytes> pages(2);
        ContentPicture            page;
        // The second page is halved as it should be, but it is grey where the first has three
        // colour planes.
        PcxFile(PcxPicture(0, 8, 8, 1, &page), &pages[0]);
        PcxFile(PcxPicture(2, 4, 4, 2, &page), &pages[1]);
        DcxFile(pages, out);
        break;
    }
    default: break;
    }
}

void ContentWritePsdVariant(uint32_t variant, ContentPicture* picture, ContentBytes* out) {
    PsdFile(PsdPicture(variant % CONTENT_PSD_VARIANTS, picture), out);
}

void ContentWritePsd(ContentRng&, uint32_t arg, ContentBytes* out) {
    ContentPicture picture;
    ContentWritePsdVariant(arg, &picture, out);
}

const char* ContentPsdFaultName(ContentPsdFault fault) {
    static const char* const names[CONTENT_PSD_FAULTS] = {
        "signature", "version 2", "depth 16", "RGB two channels", "grey two channels", "CMYK",
        "zero width", "colour mode past end", "resources past end", "layers past end",
        "indexed without palette", "compression 2", "raw planes cut", "row counts cut",
        "row past end", "row not at count"};
    return fault < CONTENT_PSD_FAULTS ? names[fault] : "?";
}

// Works in two passes: faults of the layout are made before the file is written, so the written
// channel count and lengths match it, and faults of single bytes are patched in afterwards.
void ContentWritePsdMalformed(ContentPsdFault fault, ContentBytes* out) {
    ContentPicture picture;
    // Relies on the order of the enum: the row faults must stay at its end, or they would start
    // from an uncompressed file.
    bool           rle = fault >= CONTENT_PSD_ROW_COUNTS_CUT;
    PsdLayout      l   = PsdPicture(rle ? 3 : fault == CONTENT_PSD_INDEXED_WITHOUT_PALETTE ? 1 : 2,
                                    &picture);
    switch (fault) {
    case CONTENT_PSD_RGB_TWO_CHANNELS: l.channels.resize(2); break;
    case CONTENT_PSD_GREY_TWO_CHANNELS:
        l.mode = 1;
        l.channels.resize(2);
        break;
    case CONTENT_PSD_CMYK: l.mode = 4; break;
    case CONTENT_PSD_INDEXED_WITHOUT_PALETTE: l.colorMode.clear(); break;
    default: break;
    }
    PsdFile(l, out);
    size_t countsAt = 26 + 4 + 4 + 4 + 2;  // RLE files here have no sections
    switch (fault) {
    case CONTENT_PSD_SIGNATURE: (*out)[0] = '9'; break;
    case CONTENT_PSD_VERSION_2: (*out)[5] = 2; break;
    case CONTENT_PSD_DEPTH_16: (*out)[23] = 16; break;
    case CONTENT_PSD_ZERO_WIDTH: ContentPatch32(out, 18, 0); break;
    // Patches the high byte of a big-endian length, which turns 0 into 0x7F000000. The next two do
    // the same at 30 and 34, where the lengths lie because variant 2 has no colour mode data.
    case CONTENT_PSD_COLOR_MODE_PAST_END: (*out)[26] = 0x7F; break;
    case CONTENT_PSD_RESOURCES_PAST_END: (*out)[30] = 0x10; break;
    case CONTENT_PSD_LAYERS_PAST_END: (*out)[34] = 0x10; break;
    case CONTENT_PSD_COMPRESSION_2: (*out)[39] = 2; break;
    case CONTENT_PSD_RAW_PLANES_CUT: out->pop_back(); break;
    // Four channels of five rows have 20 counts of two bytes from byte 40 on; cutting at 79 leaves
    // the last count half there.
    case CONTENT_PSD_ROW_COUNTS_CUT: out->resize(countsAt + 2 * 4 * l.height - 1); break;
    case CONTENT_PSD_ROW_PAST_END: out->pop_back(); break;
    // The count is big-endian, and the subtraction is done on the joined value so that a borrow
    // reaches the high byte. The codes stay as they are, so the row's last code byte lies past its
    // count.
    case CONTENT_PSD_ROW_NOT_AT_COUNT: {
        // The first row's count one short of its codes.
        uint32_t count = uint32_t((*out)[countsAt] << 8 | (*out)[countsAt + 1]);
        (*out)[countsAt]     = uint8_t((count - 1) >> 8);
        (*out)[countsAt + 1] = uint8_t(count - 1);
        break;
    }
    default: break;
    }
}

// ---- Claims the bytes cannot back --------------------------------------------

const char* ContentHugeClaimName(ContentHugeClaim claim) {
    // The table takes its length from its strings, so it needs one for every value below
    // CONTENT_HUGE_CLAIMS.
    static const char* const names[] = {"bmp-rle8", "tga-rle", "pcx", "atex"};
    return claim < CONTENT_HUGE_CLAIMS ? names[claim] : "?";
}

// Each file is only a few dozen to 130 bytes long but claims 16384 x 16384, about 268 million
// pixels. A reader that reserves memory from the claimed size alone would take hundreds of
// megabytes for it.
void ContentWriteHugeClaim(ContentHugeClaim claim, ContentBytes* out) {
    // One less than the 16385 used by the faults for sides that are too large, so the side length
    // alone need not get the file refused.
    constexpr uint16_t side = 16384;
    out->clear();
    switch (claim) {
        case CONTENT_HUGE_BMP_RLE8:
            ContentPut8(out, 'B');
            ContentPut8(out, 'M');
            ContentPut32(out, 56);  // file size
            ContentPut32(out, 0);
            ContentPut32(out, 54);  // pixel data offset
            ContentPut32(out, 40);  // info header
            ContentPut32(out, side);
            ContentPut32(out, side);
            ContentPut16(out, 1);
            ContentPut16(out, 8);
            ContentPut32(out, 1);  // RLE8
            ContentPut32(out, 2);  // image bytes
            for (int k = 0; k < 4; ++k)
                ContentPut32(out, 0);  // resolution, colours used and important
            // The data holds nothing but the end code, so a reader meets the end of the bitmap
            // before a single pixel.
            ContentPut8(out, 0);
            ContentPut8(out, 1);  // end of bitmap
            break;
        case CONTENT_HUGE_TGA_RLE:
            ContentPut8(out, 0);
            ContentPut8(out, 0);
            ContentPut8(out, 10);  // run-length true colour
            for (int k = 0; k < 5; ++k)
                ContentPut8(out, 0);  // no colour map
            ContentPut16(out, 0);
            ContentPut16(out, 0);
            ContentPut16(out, side);
            ContentPut16(out, side);
            ContentPut8(out, 32);
            ContentPut8(out, 8);  // 8 alpha bits
            // One packet for 128 pixels is all there is, less than a hundredth of the first row.
            ContentPut8(out, 0xFF);  // a run of 128
            ContentPut32(out, 0xFF102030);
            break;
        case CONTENT_HUGE_PCX:
            ContentPut8(out, 10);
            ContentPut8(out, 5);
            ContentPut8(out, 1);  // run-length
            ContentPut8(out, 8);
            ContentPut16(out, 0);
            ContentPut16(out, 0);
            ContentPut16(out, side - 1);
            ContentPut16(out, side - 1);
            out->resize(64, 0);  // resolutions and the 16-colour palette
            ContentPut8(out, 0);
            ContentPut8(out, 3);  // planes
            ContentPut16(out, side);  // bytes per plane line
            ContentPut16(out, 1);     // colour
            out->resize(128, 0);
            // A single run of 63 bytes, where even the first plane line needs 16384.
            ContentPut8(out, 0xC0 | 63);
            ContentPut8(out, 0x40);
            break;
        case CONTENT_HUGE_ATEX:
            for (char c : {'A', 'T', 'E', 'X', 'D', 'X', 'T', '5'})
                ContentPut8(out, uint8_t(c));
            ContentPut16(out, side);
            ContentPut16(out, side);
            ContentPut32(out, 12);  // one level: its 8-byte header and 4 bytes
            ContentPut32(out, 0);
            ContentPut32(out, 0);
            break;
        case CONTENT_HUGE_CLAIMS: break;
    }
}
