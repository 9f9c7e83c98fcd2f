/*
 * Reads and writes Windows bitmaps for the image services. The probe checks the header against the
 * real file size and settles the pixel format; the decoder runs that probe again and goes on only
 * if the answer matches the memory the caller prepared. Rows are stored bottom row first in the
 * file and top row first in memory, so each path flips them. The writer sizes the output for plain
 * rows, tries RLE8 in that same space when asked, and falls back to plain rows if the codes do not
 * come out smaller.
 */
#include "Engine/Gr/Img/ImgBmp.h"

#include <cstring>

#include "Base/Rtl/ByteOrder.h"

namespace {

constexpr uint16_t BMP_MAGIC         = 0x4D42;  // "BM"
// 256 entries of 4 bytes.
constexpr uint32_t BMP_PALETTE_BYTES = 1024;
// The palette index given to pixels that an end-of-line or end-of-bitmap code leaves out. Pixels
// skipped by a delta get 0 instead.
constexpr uint8_t  RLE_FILL          = 255;

// The header fields that the probe and the decoder share.
struct BmpHeader {
    uint32_t fileSize;
    uint32_t dataOffset;
    uint32_t infoSize;
    uint32_t width;
    uint32_t height;
    uint32_t bitCount;
    uint32_t compression;
    uint32_t imageSize;
    uint32_t colorsUsed;
};

// `bytes` is at least 30.
BmpHeader ReadHeader(const uint8_t* p, uint64_t bytes) {
    // Zeroed so that a short header reads as uncompressed, with no image size and no colour count.
    BmpHeader h    = {};
    h.fileSize     = LoadLe32(p + 2);
    h.dataOffset   = LoadLe32(p + 10);
    h.infoSize     = LoadLe32(p + 14);
    h.width        = LoadLe32(p + 18);
    h.height       = LoadLe32(p + 22);
    h.bitCount     = LoadLe16(p + 28);
    // Shorter info headers end before these fields.
    if (h.infoSize >= BMP_INFO_HEADER_BYTES && bytes >= BMP_HEADER_BYTES) {
        h.compression = LoadLe32(p + 30);
        h.imageSize   = LoadLe32(p + 34);
        h.colorsUsed  = LoadLe32(p + 46);
    }
    return h;
}

// Rows are padded to 4 bytes: 5 pixels of 24 bits are 15 bytes and take 16. The 64-bit product
// keeps wide rows from wrapping.
uint64_t FileStride(uint32_t bitCount, uint32_t width) {
    return (uint64_t(bitCount) * width / 8 + 3) & ~uint64_t(3);
}

// Where the palette starts: after the info header, and after the masks that
// follow a 40-byte info header in a bit-field file.
uint64_t PaletteOffset(const BmpHeader& h) {
    // 14 + 40 = 54 for a plain file, and 66 with the three masks. A larger info header already
    // counts the masks in its own size.
    uint64_t offset = BMP_FILE_HEADER_BYTES + uint64_t(h.infoSize);
    if (h.infoSize == BMP_INFO_HEADER_BYTES && h.compression == BMP_COMP_BITFIELDS)
        offset += BMP_MASK_BYTES;
    return offset;
}

// The default serves 24 and 32 bits, as the probe has refused other counts before asking.
EGrFormat FormatOfBitCount(uint32_t bitCount) {
    switch (bitCount) {
    case 8: return GR_FORMAT_P_8;
    case 16: return GR_FORMAT_RGB_555;
    default: return GR_FORMAT_RGB_888;
    }
}

// The format of a bit-field file, GR_FORMATS when it has none.
EGrFormat FormatOfBitFields(const uint8_t* p, uint64_t bytes, const BmpHeader& h) {
    // The three masks end at byte 66; a shorter file is judged by its bit count alone.
    if (bytes <= 65)
        return FormatOfBitCount(h.bitCount);
    ImgFmtMasks masks;
    masks.red   = LoadLe32(p + 54);
    masks.green = LoadLe32(p + 58);
    masks.blue  = LoadLe32(p + 62);
    // The alpha mask ends at byte 70, which is 14 + 56. The probe has already checked that a
    // header of this size lies inside the file.
    masks.alpha = h.infoSize >= 56 ? LoadLe32(p + 66) : 0;
    // An 8-bit file with a colour count and no masks is taken as paletted although it is marked as
    // bit fields.
    if (h.bitCount == 8 && h.colorsUsed && !masks.red && !masks.green && !masks.blue &&
        !masks.alpha)
        return GR_FORMAT_P_8;
    EGrFormat format = ImgFmtFindByMasks(masks, false);
    if (format == GR_FORMATS)
        return GR_FORMATS;
    uint32_t formatBits = ImgFmtGetBitsPerPixel(format);
    // Wider pixels than the format's can only be cut down from 32 bits to RGB 888.
    if (h.bitCount < formatBits ||
        (h.bitCount > formatBits && !(h.bitCount == 32 && format == GR_FORMAT_RGB_888)))
        return GR_FORMATS;
    return format;
}

// Steps an RLE8 position one pixel on; false once it has left the image.
bool ImgBmpAdvance(uint32_t* x, uint32_t* y, Coord2u dims) {
    if (++*x == dims.x) {
        *x = 0;
        ++*y;
    }
    // After false, y equals dims.y, and RlePixel must not be called with that position.
    return *y < dims.y;
}

// Pixel (x, y) of the RLE8 image, y counted from the bottom row.
uint8_t* RlePixel(uint8_t* pixels, Coord2u dims, uint32_t x, uint32_t y) {
    // y = 0 in an image 3 rows high is memory row 2. A y at or past dims.y would wrap the
    // subtraction, so callers test it first.
    return pixels + uint64_t(dims.y - 1 - y) * dims.x + x;
}

// The first row is filled from x on, later rows from 0. Nothing is written when y is already past
// the top row.
void FillRest(uint8_t* pixels, Coord2u dims, uint32_t x, uint32_t y, uint8_t value) {
    for (; y < dims.y; ++y, x = 0)
        std::memset(RlePixel(pixels, dims, x, y), value, dims.x - x);
}

}  // namespace

// The outputs are optional and are written only after the last check, so a refused file leaves
// them untouched.
bool ImgBmpProbe(const void* data, uint64_t bytes, EGrFormat* format, Coord2u* dims,
                 uint32_t* levels) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p || bytes < 30)
        return false;
    BmpHeader h = ReadHeader(p, bytes);
    // An info header of 16 bytes ends at byte 30, just past the bit count, so smaller ones are
    // refused. The stored file size must equal `bytes` exactly, the reserved field must be 0 and
    // the plane count 1.
    if (h.infoSize <= 15 || BMP_FILE_HEADER_BYTES + uint64_t(h.infoSize) > bytes ||
        LoadLe16(p) != BMP_MAGIC || h.fileSize != bytes || LoadLe32(p + 6) != 0 ||
        h.dataOffset < uint64_t(h.infoSize) + BMP_FILE_HEADER_BYTES || LoadLe16(p + 26) != 1)
        return false;
    if (h.bitCount != 8 && h.bitCount != 16 && h.bitCount != 24 && h.bitCount != 32)
        return false;
    // Top-down files (a negative height) fail here too.
    if (!ImgSideValid(h.width) || !ImgSideValid(h.height))
        return false;

    EGrFormat found;
    // A header too short for a compression field counts as uncompressed, and RLE8 is accepted only
    // for 8-bit pixels.
    if (h.infoSize < BMP_INFO_HEADER_BYTES || h.compression == BMP_COMP_NONE ||
        (h.compression == BMP_COMP_RLE8 && h.bitCount == 8))
        found = FormatOfBitCount(h.bitCount);
    else if (h.compression == BMP_COMP_BITFIELDS)
        found = FormatOfBitFields(p, bytes, h);
    else
        return false;
    if (found == GR_FORMATS)
        return false;

    if (found == GR_FORMAT_P_8) {
        if (h.infoSize < BMP_INFO_HEADER_BYTES)
            return false;
        uint64_t paletteOffset = PaletteOffset(h);
        // The order is tested first, so the unsigned difference cannot wrap. With data at 1078 and
        // a palette at 54 there is room for 1024 / 4 = 256 colours.
        if (h.dataOffset < paletteOffset ||
            h.dataOffset - paletteOffset < uint64_t(h.colorsUsed) * 4)
            return false;
    }
    if (uint64_t(h.dataOffset) + h.imageSize > h.fileSize)
        return false;
    // The length of RLE8 data is not known before decoding, so its rows are not checked here;
    // ImgBmpDecodeRle8 limits its own reads.
    if (h.compression != BMP_COMP_RLE8 || h.infoSize < BMP_INFO_HEADER_BYTES) {
        // Plain rows must all be there, whatever the image size field says.
        uint64_t rowsBytes = uint64_t(h.height) * FileStride(h.bitCount, h.width);
        // An image size of 0 is accepted as not given.
        if (h.imageSize && h.imageSize < rowsBytes)
            return false;
        if (uint64_t(h.dataOffset) + rowsBytes > bytes)
            return false;
    }

    if (format)
        *format = found;
    if (dims)
        *dims = {h.width, h.height};
    if (levels)
        *levels = 1;
    return true;
}

// Walks the codes with a position (x, y) counted from the bottom row. `open` turns false when a
// row fills before its end-of-line code; the position then waits on the next row's first pixel
// until a code opens that row. Returns as soon as the position leaves the image.
void ImgBmpDecodeRle8(const uint8_t* source, uint64_t bytes, Coord2u dims, uint8_t* pixels) {
    uint64_t at     = 0;
    // Past the end it yields zeros, and a pair of zeros is an end-of-line code. Data that stops
    // early therefore fills the remaining rows and the loop still ends.
    auto     next   = [&]() -> uint8_t { return at < bytes ? source[at++] : (at++, 0); };
    uint32_t x      = 0;
    uint32_t y      = 0;
    bool     open   = true;
    while (y < dims.y) {
        uint8_t count = next();
        uint8_t value = next();
        if (count) {
            // With width 4, the pair 6, 7 writes four pixels of 7, moves to the next row and
            // closes it; the last two writes both land on that row's first pixel.
            for (uint32_t i = 0; i < count && y < dims.y; ++i) {
                *RlePixel(pixels, dims, x, y) = value;
                // A row that filled before its end-of-line code takes the rest
                // of the run on its first pixel.
                if (open && !ImgBmpAdvance(&x, &y, dims))
                    return;
                if (open && x == 0)
                    open = false;
            }
            continue;
        }
        switch (value) {
        case 0:  // end of line
            // A row that was already completed by its pixels is not ended twice; the code only
            // reopens the position. An open row at x = 0 is empty and is filled whole.
            if (x > 0 || open) {
                std::memset(RlePixel(pixels, dims, x, y), RLE_FILL, dims.x - x);
                x = 0;
                ++y;
            }
            open = true;
            break;
        case 1:  // end of bitmap
            FillRest(pixels, dims, x, y, RLE_FILL);
            return;
        case 2: {  // delta
            // The two offsets become one count of pixels in reading order: 3 across and 2 up at
            // width 10 skips 23. Separate statements keep the order of the two reads.
            uint64_t skip = next();
            skip += uint64_t(next()) * dims.x;
            for (uint64_t i = 0; i < skip; ++i) {
                *RlePixel(pixels, dims, x, y) = 0;
                if (!ImgBmpAdvance(&x, &y, dims))
                    return;
            }
            open = true;
            break;
        }
        default: {  // absolute: literal bytes, padded to an even count
            bool rowEnded = false;
            // Literals left over after the row fills are still read, to stay in step with the
            // codes, but are dropped. On a row closed before this code, they overwrite its first
            // pixel instead.
            for (uint32_t i = 0; i < value; ++i) {
                uint8_t literal = next();
                if (rowEnded)
                    continue;
                *RlePixel(pixels, dims, x, y) = literal;
                if (!open)
                    continue;
                if (!ImgBmpAdvance(&x, &y, dims))
                    return;
                if (x == 0) {
                    rowEnded = true;
                    open     = false;
                }
            }
            // Three literals take four bytes; leaving the padding unread would shift each later
            // code pair by one.
            if (value & 1)
                next();
            break;
        }
        }
    }
}

bool ImgBmpDecode(const void* data, uint64_t bytes, EGrFormat format, Coord2u dims,
                  uint32_t levels, ImgBits bits, ColorArgb* palette) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    EGrFormat probed;
    Coord2u   probedDims;
    // Probing again is what makes the unchecked offsets below valid, so it must stay ahead of any
    // read through `p`.
    if (levels != 1 || !ImgBmpProbe(data, bytes, &probed, &probedDims, nullptr) ||
        probed != format || probedDims.x != dims.x || probedDims.y != dims.y)
        return false;
    BmpHeader h = ReadHeader(p, bytes);

    if (palette) {
        uint64_t start   = PaletteOffset(h);
        // Only entries that fit between the palette's start and the pixel data are read; the rest
        // become opaque black. File entries are blue, green, red and a fourth byte that is
        // ignored, and alpha is set to 255.
        uint64_t entries = h.dataOffset > start ? (h.dataOffset - start) / 4 : 0;
        for (uint32_t i = 0; i < 256; ++i) {
            const uint8_t* e = p + start + 4 * uint64_t(i);
            palette[i] = i < entries ? 0xFF000000u | e[2] << 16 | e[1] << 8 | e[0] : 0xFF000000u;
        }
    }

    uint8_t* dest = bits[0];
    if (h.infoSize >= BMP_INFO_HEADER_BYTES && h.compression == BMP_COMP_RLE8) {
        // The limit is the rest of the file, not the image size field, which may be 0.
        ImgBmpDecodeRle8(p + h.dataOffset, bytes - h.dataOffset, dims, dest);
        return true;
    }

    uint32_t fileBpp   = h.bitCount / 8;
    uint32_t formatBpp = ImgFmtGetBitsPerPixel(format) / 8;
    uint64_t stride    = FileStride(h.bitCount, dims.x);
    uint64_t rowBytes  = uint64_t(dims.x) * formatBpp;
    for (uint32_t row = 0; row < dims.y; ++row) {
        // Memory row 0 is the last row in the file. The source steps by the padded stride and the
        // destination by the unpadded row.
        const uint8_t* source = p + h.dataOffset + uint64_t(dims.y - 1 - row) * stride;
        uint8_t*       line   = dest + row * rowBytes;
        if (fileBpp == formatBpp) {
            std::memcpy(line, source, rowBytes);
        } else {
            // Only 32-bit files read as RGB 888 get here, so the fourth byte of each pixel is
            // dropped.
            for (uint32_t x = 0; x < dims.x; ++x, source += 4, line += 3) {
                line[0] = source[0];
                line[1] = source[1];
                line[2] = source[2];
            }
        }
    }
    return true;
}

// Runs of 4 or more equal pixels become a count and a value; other pixels gather as literals until
// a run, the row's end or 254 of them. On false, `written` tells how many bytes fitted.
bool ImgBmpEncodeRle8(const uint8_t* pixels, Coord2u dims, uint8_t* dest, uint64_t capacity,
                      uint64_t* written) {
    uint64_t out  = 0;
    bool     full = false;
    auto     put  = [&](uint8_t b) {
        if (out < capacity)
            dest[out++] = b;
        else
            full = true;
    };
    // Points into the current row. The gathered pixels are contiguous there because each run
    // flushes them first.
    const uint8_t* pending      = nullptr;
    uint32_t       pendingCount = 0;
    auto           flush        = [&]() {
        // A zero followed by 0, 1 or 2 is a control code, so an absolute block needs at least 3
        // literals. One or two go out as runs of length 1.
        if (pendingCount >= 3) {
            put(0);
            put(uint8_t(pendingCount));
            for (uint32_t i = 0; i < pendingCount; ++i)
                put(pending[i]);
            if (pendingCount & 1)
                put(0);
        } else {
            for (uint32_t i = 0; i < pendingCount; ++i) {
                put(1);
                put(pending[i]);
            }
        }
        pendingCount = 0;
    };

    for (uint32_t y = dims.y; y-- > 0 && !full;) {
        const uint8_t* row = pixels + uint64_t(y) * dims.x;
        for (uint32_t x = 0; x < dims.x;) {
            uint32_t run = 1;
            // The count must fit in one byte.
            while (run < 255 && x + run < dims.x && row[x + run] == row[x])
                ++run;
            // The row 7 7 7 7 7 2 3 becomes the pairs 5 7, 1 2 and 1 3. A shorter run gives up
            // just one pixel to the literals, and the search starts again at the next.
            if (run >= 4) {
                flush();
                put(uint8_t(run));
                put(row[x]);
                x += run;
                continue;
            }
            if (!pendingCount)
                pending = row + x;
            ++pendingCount;
            ++x;
            // 254 is the largest even count that fits in a byte, so a full block needs no padding.
            if (x == dims.x || pendingCount == 254)
                flush();
        }
        flush();
        put(0);
        // Memory row 0 is written last and ends the bitmap; the others end their line.
        put(y ? 0 : 1);
    }
    *written = out;
    return !full;
}

// A refusal comes before the array is touched, so `out` then keeps its old contents.
bool ImgBmpWrite(const ImgBits bits, const ColorArgb* palette, EGrFormat format, Coord2u dims,
                 uint32_t levels, bool rle, TArray<uint8_t>* out) {
    if (levels != 1 || format >= GR_FORMATS || !dims.x || !dims.y)
        return false;
    uint32_t fmtClass = ImgFmtClassify(format);
    bool     packed   = fmtClass & IMG_FMT_PACKED_COLOR;
    bool     paletted = fmtClass & IMG_FMT_PALETTED;
    // Colour formats with alpha are refused, as only three masks are written.
    if ((!packed && !paletted) || (packed && (fmtClass & IMG_FMT_ALPHA)) || (paletted && !palette))
        return false;

    uint32_t bitCount  = ImgFmtGetBitsPerPixel(format);
    // These two formats are what FormatOfBitCount assumes for 24 and 16 bits, so they need no
    // masks.
    bool     bitFields = packed && format != GR_FORMAT_RGB_888 && format != GR_FORMAT_RGB_555;
    uint64_t header    = BMP_HEADER_BYTES + (bitFields ? BMP_MASK_BYTES : 0) +
                      (paletted ? BMP_PALETTE_BYTES : 0);
    // Paletted rows start at a multiple of 4 (1080). Other rows follow the
    // header at once: strict readers take a gap after the masks for a palette.
    uint64_t plainOffset = paletted ? (header + 3) & ~uint64_t(3) : header;
    uint64_t stride      = FileStride(bitCount, dims.x);
    uint64_t plainSize   = plainOffset + stride * dims.y;
    // Compared in 64 bits, so that the array's 32-bit count cannot wrap when the file is appended.
    if (plainSize > 0xFFFFFFFFu - out->Count())
        return false;

    uint32_t base = out->Count();
    out->SetCount(base + uint32_t(plainSize));
    uint8_t* f = out->Ptr() + base;
    // Fields that are not stored below stay 0.
    std::memset(f, 0, plainOffset);

    uint64_t offset      = plainOffset;
    uint32_t compression = bitFields ? BMP_COMP_BITFIELDS : BMP_COMP_NONE;
    // A P 8 image of 100 by 100 has a plain size of 1080 + 10000 = 11080, which leaves RLE8 at
    // most 11080 - 1078 - 1 = 10001 bytes.
    uint64_t rleBytes    = 0;
    // RLE8 codes go right after the header; they must end before the plain size.
    if (rle && format == GR_FORMAT_P_8 &&
        ImgBmpEncodeRle8(bits[0], dims, f + header, plainSize - header - 1, &rleBytes)) {
        offset      = header;
        compression = BMP_COMP_RLE8;
    } else {
        // A failed RLE8 attempt has left codes here, so the gap is cleared again; the row loop
        // overwrites the rest.
        std::memset(f + header, 0, plainOffset - header);
        uint64_t rowBytes = ImgRowBytes(format, dims.x);
        for (uint32_t row = 0; row < dims.y; ++row) {
            uint8_t* line = f + plainOffset + uint64_t(dims.y - 1 - row) * stride;
            std::memcpy(line, bits[0] + row * rowBytes, rowBytes);
            std::memset(line + rowBytes, 0, stride - rowBytes);
        }
    }
    uint64_t fileSize = compression == BMP_COMP_RLE8 ? header + rleBytes : plainSize;
    out->SetCount(base + uint32_t(fileSize));
    // Taken again because changing the count may move the array's memory.
    f = out->Ptr() + base;

    StoreLe16(f, BMP_MAGIC);
    StoreLe32(f + 2, uint32_t(fileSize));
    StoreLe32(f + 10, uint32_t(offset));
    StoreLe32(f + 14, BMP_INFO_HEADER_BYTES);
    StoreLe32(f + 18, dims.x);
    // A positive height says that the bottom row comes first.
    StoreLe32(f + 22, dims.y);
    StoreLe16(f + 26, 1);
    StoreLe16(f + 28, uint16_t(bitCount));
    StoreLe32(f + 30, compression);
    StoreLe32(f + 34, uint32_t(fileSize - offset));
    uint8_t* tail = f + BMP_HEADER_BYTES;
    if (bitFields) {
        ImgFmtMasks masks;
        ImgFmtGetMasks(&masks, format);
        // Red, green, blue at bytes 54, 58 and 62, where FormatOfBitFields looks for them.
        StoreLe32(tail, masks.red);
        StoreLe32(tail + 4, masks.green);
        StoreLe32(tail + 8, masks.blue);
        tail += BMP_MASK_BYTES;
    }
    if (paletted) {
        StoreLe32(f + 46, 256);
        StoreLe32(f + 50, 256);
        for (uint32_t i = 0; i < 256; ++i, tail += 4) {
            // Entries are stored blue first, and the colour's alpha is not kept.
            tail[0] = uint8_t(palette[i]);
            tail[1] = uint8_t(palette[i] >> 8);
            tail[2] = uint8_t(palette[i] >> 16);
            tail[3] = 0;
        }
    }
    return true;
}

// Drops the `rle` choice so that the signature matches ImgWriteFn, as does the one below.
bool ImgBmpWritePlain(const ImgBits bits, const ColorArgb* palette, EGrFormat format,
                      Coord2u dims, uint32_t levels, TArray<uint8_t>* out) {
    return ImgBmpWrite(bits, palette, format, dims, levels, false, out);
}

// The file can still come out plain: other formats, and images that RLE8 does not shrink, take the
// plain path.
bool ImgBmpWriteRle(const ImgBits bits, const ColorArgb* palette, EGrFormat format,
                    Coord2u dims, uint32_t levels, TArray<uint8_t>* out) {
    return ImgBmpWrite(bits, palette, format, dims, levels, true, out);
}
