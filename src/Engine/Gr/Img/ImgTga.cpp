/*
 * Checks, decodes and writes TGA images held in memory. ImgTgaProbe validates the header, map and
 * sizes against the byte count and picks the engine format; ImgTgaDecode runs it again before it
 * touches a buffer, so its own code can rely on those checks. Decoded pixels go through
 * TgaPixelWriter, which turns file order into rows stored top row first. ImgTgaWrite goes the
 * other way: header, map, run-length packets from ImgTgaEncodeRle or plain rows if those are no
 * larger, then a footer. No state outlives a call.
 */
#include "Engine/Gr/Img/ImgTga.h"

#include <cstring>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Gr/Img/ImgPrec.h"

namespace {

// The low three bits of the type byte hold the kind, and TGA_TYPE_RLE is a flag on top: 2 is plain
// true-colour, 2 | 8 = 10 the same run-length coded.
constexpr uint32_t TGA_TYPE_MAPPED    = 1;
constexpr uint32_t TGA_TYPE_TRUECOLOR = 2;
constexpr uint32_t TGA_TYPE_GREY      = 3;
constexpr uint32_t TGA_TYPE_RLE       = 8;
// With both bits clear the file starts at the bottom left. The low four bits of the same byte
// count the alpha bits.
constexpr uint32_t TGA_DESC_RIGHT_TO_LEFT = 0x10;
constexpr uint32_t TGA_DESC_TOP_TO_BOTTOM = 0x20;
constexpr uint32_t TGA_MAX_PACKET     = 128;
constexpr char     TGA_SIGNATURE[]    = "TRUEVISION-XFILE.";  // with its 0 byte: 18 bytes

struct TgaHeader {
    uint32_t idLength;
    uint32_t mapType;
    uint32_t imageType;
    uint32_t mapFirst;
    uint32_t mapLength;
    uint32_t mapBits;
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t descriptor;
};

// Needs TGA_HEADER_BYTES readable bytes at p. The 16-bit fields are little-endian and lie at odd
// offsets too; bytes 8 to 11, the image's origin on a screen, are skipped.
TgaHeader ReadHeader(const uint8_t* p) {
    return {p[0],           p[1],           p[2], LoadLe16(p + 3), LoadLe16(p + 5), p[7],
            LoadLe16(p + 12), LoadLe16(p + 14), p[16], p[17]};
}

bool HasMap(const TgaHeader& h) {
    return h.mapType & 1;
}

// Entries take whole bytes, so 15 bits count as 2. Without a map the length field is ignored,
// whatever it says.
uint64_t MapBytes(const TgaHeader& h) {
    return HasMap(h) ? uint64_t(h.mapLength) * ((h.mapBits + 7) / 8) : 0;
}

uint64_t DataStart(const TgaHeader& h) {
    return TGA_HEADER_BYTES + uint64_t(h.idLength) + MapBytes(h);
}

uint32_t PixelBytes(const TgaHeader& h) {
    return (h.depth + 7) / 8;
}

// Compares the last 18 bytes with the signature, its closing 0 byte included, after raising small
// letters to capitals, so either case passes. A buffer of 26 bytes or fewer has no footer, which
// keeps the reads inside it.
bool HasFooter(const uint8_t* p, uint64_t bytes) {
    if (bytes <= TGA_FOOTER_BYTES)
        return false;
    const uint8_t* s = p + bytes - sizeof(TGA_SIGNATURE);
    for (uint32_t i = 0; i < sizeof(TGA_SIGNATURE); ++i) {
        uint32_t c = s[i];
        if (c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        if (c != uint8_t(TGA_SIGNATURE[i]))
            return false;
    }
    return true;
}

// Where the image data ends: at the footer, or at the first block it points to.
uint64_t DataEnd(const uint8_t* p, uint64_t bytes) {
    if (!HasFooter(p, bytes))
        return bytes;
    uint64_t end = bytes - TGA_FOOTER_BYTES;
    for (uint32_t field = 0; field < 2; ++field) {
        uint32_t offset = LoadLe32(p + end + 4 * field);
        if (offset && offset < end)
            end = offset;
    }
    return end;
}

// The file's pixels in file order, put where the descriptor's origin says.
class TgaPixelWriter {
public:
    // The height must be at least 1, as StartRow() counts back from the last row.
    TgaPixelWriter(uint8_t* dest, Coord2u dims, uint32_t pixelBytes, uint32_t descriptor)
        : m_dest(dest), m_dims(dims), m_pixelBytes(pixelBytes),
          m_topDown(descriptor & TGA_DESC_TOP_TO_BOTTOM),
          m_rightToLeft(descriptor & TGA_DESC_RIGHT_TO_LEFT) {
        StartRow();
    }
    bool Done() const { return m_fileRow >= m_dims.y; }
    // Pixels left in the current file row.
    uint32_t RowLeft() const { return m_dims.x - m_column; }
    // Copies `count` (at most RowLeft()) pixels of `source`, advancing it
    // unless `repeat` keeps one pixel.
    void Put(const uint8_t* source, uint32_t count, bool repeat) {
        // One memcpy will do only when the pixels lie in memory as in the file. A repeated pixel
        // or a mirrored row goes pixel by pixel: in a row 4 wide, file column 1 lands in column 4
        // - 1 - 1 = 2.
        if (!repeat && !m_rightToLeft) {
            std::memcpy(m_row + uint64_t(m_column) * m_pixelBytes, source,
                        uint64_t(count) * m_pixelBytes);
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t column = m_column + i;
                if (m_rightToLeft)
                    column = m_dims.x - 1 - column;
                std::memcpy(m_row + uint64_t(column) * m_pixelBytes, source, m_pixelBytes);
                if (!repeat)
                    source += m_pixelBytes;
            }
        }
        m_column += count;
        // The test is for equality, so a count above RowLeft() would run past the row's end
        // unnoticed. After the last row StartRow() must not run: for a bottom-up file the row
        // number would wrap below 0.
        if (m_column == m_dims.x) {
            ++m_fileRow;
            if (!Done())
                StartRow();
        }
    }

private:
    void StartRow() {
        m_column         = 0;
        // In a bottom-up image of 3 rows, file row 0 goes to row 2 of dest.
        uint32_t destRow = m_topDown ? m_fileRow : m_dims.y - 1 - m_fileRow;
        m_row            = m_dest + uint64_t(destRow) * m_dims.x * m_pixelBytes;
    }

    uint8_t* m_dest;
    uint8_t* m_row = nullptr;
    Coord2u  m_dims;
    uint32_t m_pixelBytes;
    bool     m_topDown;
    bool     m_rightToLeft;
    uint32_t m_fileRow = 0;
    uint32_t m_column  = 0;
};

}  // namespace

bool ImgTgaProbe(const void* data, uint64_t bytes, EGrFormat* format, Coord2u* dims,
                 uint32_t* levels) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p || bytes < TGA_HEADER_BYTES)
        return false;
    TgaHeader h    = ReadHeader(p);
    // Drops the run-length flag, so plain and coded files share the checks below.
    uint32_t  type = h.imageType & 7;
    if (type == TGA_TYPE_MAPPED) {
        if (!HasMap(h) || h.depth != 8)
            return false;
    } else if (type == TGA_TYPE_TRUECOLOR) {
        if (h.depth != 8 && h.depth != 15 && h.depth != 16 && h.depth != 24 && h.depth != 32)
            return false;
    } else if (type == TGA_TYPE_GREY) {
        if (h.depth != 8)
            return false;
    } else {
        return false;
    }
    // A 24-bit image may claim one alpha bit, but is still found as GR_FORMAT_RGB_888 below.
    uint32_t alphaBits = h.descriptor & 15;
    if (alphaBits > 8 || alphaBits > h.depth ||
        ((h.depth == 15 || h.depth == 16 || h.depth == 24) && alphaBits > 1))
        return false;
    // Checked for any map, even one on a true-colour image. First entry 16 with 240 entries just
    // fits, 241 do not; ImgTgaDecode relies on this bound when it writes into a palette of 256
    // colours.
    if (HasMap(h) && (!h.mapLength || h.mapFirst + h.mapLength > 256 ||
                      (h.mapBits != 15 && h.mapBits != 16 && h.mapBits != 24 && h.mapBits != 32)))
        return false;
    if (!ImgSideValid(h.width) || !ImgSideValid(h.height))
        return false;

    // The fewest bytes that can hold header, id, map and pixels. For 300 coded pixels of 3 bytes
    // that is (300 + 127) / 128 = 3 packets of 4 bytes, 12 in all.
    uint64_t minimum = DataStart(h);
    const uint64_t pixels = uint64_t(h.width) * h.height;
    if (!(h.imageType & TGA_TYPE_RLE))
        minimum += pixels * PixelBytes(h);
    else  // a packet codes at most 128 pixels with a head byte and one pixel
        minimum += (pixels + TGA_MAX_PACKET - 1) / TGA_MAX_PACKET * (1 + PixelBytes(h));
    if (bytes < minimum)
        return false;
    // The footer starts with two offsets, where 0 stands for no block. Neither the footer nor a
    // block it points to may begin before the minimum ends.
    if (HasFooter(p, bytes)) {
        if (bytes < minimum + TGA_FOOTER_BYTES)
            return false;
        for (uint32_t field = 0; field < 2; ++field) {
            uint32_t offset = LoadLe32(p + bytes - TGA_FOOTER_BYTES + 4 * field);
            if (offset && (offset < minimum || offset > bytes))
                return false;
        }
    }

    // Eight-bit images are told apart by their alpha bits: 8 of them make the single channel
    // alpha, any other number makes it grey.
    EGrFormat found;
    if (type == TGA_TYPE_MAPPED)
        found = GR_FORMAT_P_8;
    else if (h.depth == 8)
        found = alphaBits == 8 ? GR_FORMAT_A_8 : GR_FORMAT_L_8;
    else if (h.depth == 16 && alphaBits)
        found = GR_FORMAT_ARGB_1555;
    else if (h.depth == 15 || h.depth == 16)
        found = GR_FORMAT_RGB_555;
    else if (h.depth == 24)
        found = GR_FORMAT_RGB_888;
    else
        found = GR_FORMAT_ARGB_8888;

    // The outputs are written only once each check has passed, and a null pointer skips its
    // output.
    if (format)
        *format = found;
    if (dims)
        *dims = {h.width, h.height};
    if (levels)
        *levels = 1;
    return true;
}

bool ImgTgaReadColors(const uint8_t* source, uint32_t count, uint32_t entryBits,
                      ColorArgb* colors) {
    // The entry size is looked at inside the loop, so a count of 0 returns true for any size.
    for (uint32_t i = 0; i < count; ++i) {
        switch (entryBits) {
        case 15:
        case 16: {
            uint32_t v     = LoadLe16(source + 2 * i);
            // Fifteen-bit entries are opaque; in 16-bit ones the top bit decides. 0x7C00 is full
            // red with alpha 0xFF at 15 bits and alpha 0 at 16.
            uint32_t alpha = entryBits == 15 || (v & 0x8000) ? 0xFF : 0;
            colors[i] = alpha << 24 | ImgPrec5To8(v >> 10 & 31) << 16 |
                        ImgPrec5To8(v >> 5 & 31) << 8 | ImgPrec5To8(v & 31);
            break;
        }
        case 24: {
            const uint8_t* e = source + 3 * i;
            // Bytes lie in the file as blue, green, red. A fourth one for alpha makes the entry a
            // little-endian ARGB word, which is why the 32-bit case needs no shuffling.
            colors[i] = 0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
            break;
        }
        case 32:
            colors[i] = LoadLe32(source + 4 * i);
            break;
        default:
            return false;
        }
    }
    return true;
}

bool ImgTgaDecode(const void* data, uint64_t bytes, EGrFormat format, Coord2u dims,
                  uint32_t levels, ImgBits bits, ColorArgb* palette) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    EGrFormat probed;
    Coord2u   probedDims;
    // The caller must pass the format and size that the probe finds; they stand for the size of
    // the buffer at bits[0], so a mismatch is refused before anything is written.
    if (levels != 1 || !ImgTgaProbe(data, bytes, &probed, &probedDims, nullptr) ||
        probed != format || probedDims.x != dims.x || probedDims.y != dims.y)
        return false;
    TgaHeader h = ReadHeader(p);

    // Entries outside the map's range become opaque black. Without a map the palette is left as it
    // was.
    if (palette && HasMap(h)) {
        for (uint32_t i = 0; i < 256; ++i)
            palette[i] = 0xFF000000u;
        const uint8_t* map = p + TGA_HEADER_BYTES + h.idLength;
        if (!ImgTgaReadColors(map, h.mapLength, h.mapBits, palette + h.mapFirst))
            return false;
    }

    uint32_t pixelBytes = PixelBytes(h);
    uint64_t start      = DataStart(h);
    uint64_t end        = DataEnd(p, bytes);
    uint64_t rowBytes   = uint64_t(dims.x) * pixelBytes;
    TgaPixelWriter writer(bits[0], dims, pixelBytes, h.descriptor);

    if (!(h.imageType & TGA_TYPE_RLE)) {
        if (start + rowBytes * dims.y > end)
            return false;
        const uint8_t* source = p + start;
        // Each Put() hands over one whole file row, and the writer flips or mirrors it as needed.
        while (!writer.Done()) {
            writer.Put(source, dims.x, false);
            source += rowBytes;
        }
        return true;
    }

    // Packets run on across rows; whatever the data does not reach stays 0.
    std::memset(bits[0], 0, rowBytes * dims.y);
    // The loop ends when the image is full or the data runs out; at never passes end, so end - at
    // cannot wrap.
    uint64_t at = start;
    while (!writer.Done() && at < end) {
        uint32_t packet = p[at++];
        // The low seven bits hold the count less one and the top bit marks a repeat: 0x83 is one
        // pixel four times, 0x03 is four pixels in full.
        uint32_t count  = (packet & 127) + 1;
        bool     repeat = packet & 128;
        uint64_t need   = uint64_t(repeat ? 1 : count) * pixelBytes;
        if (end - at < need) {
            // A cut raw packet still gives the whole pixels it holds.
            if (repeat)
                break;
            // With 20 bytes left, a raw packet of 10 three-byte pixels gives 20 / 3 = 6 of them.
            // The 2 bytes over are then read as packet heads, but too little follows them to yield
            // a pixel.
            count = uint32_t((end - at) / pixelBytes);
            need  = uint64_t(count) * pixelBytes;
        }
        const uint8_t* source = p + at;
        // Put() takes no more than the rest of a row, so a packet is split there: at column 3 of
        // 5, four pixels go as 2 and 2. Pixels beyond the last row are dropped.
        while (count && !writer.Done()) {
            uint32_t n = count < writer.RowLeft() ? count : writer.RowLeft();
            writer.Put(source, n, repeat);
            if (!repeat)
                source += uint64_t(n) * pixelBytes;
            count -= n;
        }
        at += need;
    }
    // Coded data that stops early still counts as decoded.
    return true;
}

// A greedy scan: two or more equal pixels become a repeat packet, and single ones gather in a raw
// packet until a run, the 128 limit or the end flushes it. One-byte pixels A A B C give 0x81 A,
// then 0x01 B C. Existing contents of out are kept.
void ImgTgaEncodeRle(const uint8_t* pixels, Coord2u dims, uint32_t pixelBytes,
                     TArray<uint8_t>* out) {
    uint64_t count    = uint64_t(dims.x) * dims.y;
    uint64_t rowBytes = uint64_t(dims.x) * pixelBytes;
    // Pixel i of the file order: bottom row first.
    auto pixel = [&](uint64_t i) {
        // In a 4 x 3 image, i = 5 is row 3 - 1 - 5 / 4 = 1, column 1.
        return pixels + (dims.y - 1 - i / dims.x) * rowBytes + (i % dims.x) * pixelBytes;
    };
    auto put = [&](const uint8_t* source, uint32_t n) {
        std::memcpy(out->New(n), source, n);
    };
    uint64_t rawStart = 0;
    uint32_t rawCount = 0;
    auto flushRaw = [&]() {
        if (!rawCount)
            return;
        uint8_t header = uint8_t(rawCount - 1);
        put(&header, 1);
        // Raw pixels follow each other in file order but not in memory, where the next file row
        // lies above, so they are copied one at a time.
        for (uint32_t i = 0; i < rawCount; ++i)
            put(pixel(rawStart + i), pixelBytes);
        rawCount = 0;
    };
    for (uint64_t i = 0; i < count;) {
        const uint8_t* first = pixel(i);
        uint32_t       run   = 1;
        // The bound on i + run must be tested before the pixel is fetched. Rows are not looked at,
        // so a run may cross into the next.
        while (run < TGA_MAX_PACKET && i + run < count &&
               !std::memcmp(pixel(i + run), first, pixelBytes))
            ++run;
        if (run >= 2) {
            // The waiting single pixels come earlier in the file, so their packet has to go out
            // first.
            flushRaw();
            uint8_t header = uint8_t((run - 1) | 0x80);
            put(&header, 1);
            put(first, pixelBytes);
            i += run;
            continue;
        }
        if (!rawCount)
            rawStart = i;
        if (++rawCount == TGA_MAX_PACKET)
            flushRaw();
        ++i;
    }
    // Single pixels at the very end have no run after them to flush them.
    flushRaw();
}

bool ImgTgaWrite(const ImgBits bits, const ColorArgb* palette, EGrFormat format, Coord2u dims,
                 uint32_t levels, TArray<uint8_t>* out) {
    // The header stores each side in 16 bits.
    if (levels != 1 || !dims.x || !dims.y || dims.x > 0xFFFF || dims.y > 0xFFFF)
        return false;
    switch (format) {
    case GR_FORMAT_ARGB_8888:
    case GR_FORMAT_ARGB_1555:
    case GR_FORMAT_RGB_888:
    case GR_FORMAT_RGB_555:
    case GR_FORMAT_L_8:
    case GR_FORMAT_A_8:
        break;
    case GR_FORMAT_P_8:
        if (!palette)
            return false;
        break;
    default:
        return false;
    }
    uint32_t depth      = ImgFmtGetBitsPerPixel(format);
    uint32_t pixelBytes = depth / 8;
    uint64_t rawBytes   = uint64_t(dims.x) * dims.y * pixelBytes;
    // Coded or plain rows, map and header must fit the array's 32-bit count.
    if (rawBytes + rawBytes / 64 + 2048 > 0xFFFFFFFFu - out->Count())
        return false;

    uint8_t header[TGA_HEADER_BYTES] = {};
    uint32_t mapBits = 0;
    // One entry that is not fully opaque makes the whole map 32-bit, 1024 bytes instead of 768.
    // The descriptor's direction bits stay clear in both branches, which matches the bottom-up
    // rows written below.
    if (format == GR_FORMAT_P_8) {
        mapBits = 24;
        for (uint32_t i = 0; i < 256; ++i)
            if (palette[i] >> 24 != 0xFF)
                mapBits = 32;
        header[1]  = 1;
        header[2]  = TGA_TYPE_MAPPED;
        StoreLe16(header + 5, 256);
        header[7]  = uint8_t(mapBits);
        header[17] = 8;
    } else {
        header[2]  = depth == 8 ? TGA_TYPE_GREY : TGA_TYPE_TRUECOLOR;
        header[17] = uint8_t(ImgFmtGetAlphaBits(format));
    }
    StoreLe16(header + 12, uint16_t(dims.x));
    StoreLe16(header + 14, uint16_t(dims.y));
    header[16] = uint8_t(depth);

    // Kept as an index because out may already hold data, and the type byte is patched once the
    // coded size is known.
    uint32_t headerAt = out->Count();
    std::memcpy(out->New(TGA_HEADER_BYTES), header, TGA_HEADER_BYTES);
    if (mapBits) {
        uint32_t entryBytes = mapBits / 8;
        uint8_t* map        = out->New(256 * entryBytes);
        for (uint32_t i = 0; i < 256; ++i, map += entryBytes) {
            uint8_t entry[4];
            // Little-endian order puts alpha in the fourth byte, so a 24-bit entry is simply the
            // first three.
            StoreLe32(entry, palette[i]);
            std::memcpy(map, entry, entryBytes);
        }
    }

    uint32_t dataAt = out->Count();
    ImgTgaEncodeRle(bits[0], dims, pixelBytes, out);
    // Packets are kept only if strictly smaller than the plain rows. Otherwise out is cut back to
    // where the pixels began and the rows are written plain, the type byte staying without its
    // flag.
    if (out->Count() - dataAt < rawBytes) {
        out->Ptr()[headerAt + 2] |= TGA_TYPE_RLE;
    } else {
        out->SetCount(dataAt);
        uint64_t rowBytes = uint64_t(dims.x) * pixelBytes;
        for (uint32_t row = dims.y; row-- > 0;)
            std::memcpy(out->New(uint32_t(rowBytes)), bits[0] + row * rowBytes, rowBytes);
    }

    uint8_t* footer = out->New(TGA_FOOTER_BYTES);
    // Both offsets are 0, as no further blocks are written; 8 bytes and the 18 of the signature
    // make up the footer.
    std::memset(footer, 0, 8);
    std::memcpy(footer + 8, TGA_SIGNATURE, sizeof(TGA_SIGNATURE));
    return true;
}
