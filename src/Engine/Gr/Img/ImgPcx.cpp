/*
 * Reads and writes PCX pages, and DCX files that chain one such page per mip level. Both decoders
 * rerun the probe on the same bytes before they write pixels, so their loops rely on the planes,
 * sizes and footer it has checked. The DCX side cuts the file into page ranges and hands each to
 * the PCX code; its writer builds each page in a scratch array first. Memory holds blue, green,
 * red side by side while the file holds separate red, green and blue lines, so both directions
 * step by the plane count. Writers append to the caller's array, and a failed write leaves its
 * count as it was.
 */
#include "Engine/Gr/Img/ImgPcx.h"

#include <cstring>

#include "Base/Rtl/ByteOrder.h"

namespace {

constexpr uint8_t  PCX_MANUFACTURER   = 10;
constexpr uint8_t  PCX_VERSION        = 5;
constexpr uint8_t  PCX_ENCODING_RLE   = 1;
constexpr uint32_t PCX_PALETTE_COLOR  = 1;
constexpr uint32_t PCX_PALETTE_GREY   = 2;
constexpr uint32_t PCX_RUN_FLAG       = 0xC0;
constexpr uint32_t PCX_MAX_RUN        = 63;
constexpr uint32_t PCX_MAX_SIDE       = 65536;  // xmax and ymax are 16-bit

struct PcxHeader {
    uint32_t  planes;
    EGrFormat format;
    Coord2u   dims;
};

// The header tests alone; false when the page is not PCX.
bool ReadHeader(const uint8_t* p, uint64_t bytes, PcxHeader* h) {
    if (!p || bytes < PCX_HEADER_BYTES)
        return false;
    uint32_t xmin = LoadLe16(p + 4), ymin = LoadLe16(p + 6);
    uint32_t xmax = LoadLe16(p + 8), ymax = LoadLe16(p + 10);
    // The line length at offset 66 must equal the width exactly, so a page whose lines are padded
    // is refused and the decoder has no padding to skip. The maxima are inclusive: 0 to 319 is a
    // width of 320.
    if (p[0] != PCX_MANUFACTURER || p[1] < PCX_VERSION || p[2] != PCX_ENCODING_RLE || p[3] != 8 ||
        xmax < xmin || ymax < ymin || p[64] != 0 || (p[65] != 1 && p[65] != 3) ||
        LoadLe16(p + 66) != xmax - xmin + 1)
        return false;
    uint32_t paletteType = LoadLe16(p + 68);
    if (paletteType != PCX_PALETTE_COLOR && paletteType != PCX_PALETTE_GREY)
        return false;
    h->planes = p[65];
    h->dims   = {xmax - xmin + 1, ymax - ymin + 1};
    // Three planes are colour whatever the palette type says; with one plane the type decides
    // between a footer palette and grey.
    if (h->planes == 3)
        h->format = GR_FORMAT_RGB_888;
    else
        h->format = paletteType == PCX_PALETTE_COLOR ? GR_FORMAT_P_8 : GR_FORMAT_L_8;
    return true;
}

bool ProbePage(const uint8_t* p, uint64_t bytes, PcxHeader* h) {
    if (!ReadHeader(p, bytes, h) || !ImgSideValid(h->dims.x) || !ImgSideValid(h->dims.y))
        return false;
    // A run codes at most 63 bytes of one plane line: a file too short to
    // code its lines is refused before anything is sized for it.
    uint64_t needed = PCX_HEADER_BYTES + uint64_t(h->planes) * h->dims.y * ((h->dims.x + PCX_MAX_RUN - 1) / PCX_MAX_RUN);
    // Only paletted pages must have the footer: a marker byte 769 bytes before the end, then 256
    // colour triples. The length test comes first because the index would wrap on a shorter file;
    // 897 bytes is header plus footer.
    if (h->format == GR_FORMAT_P_8) {
        if (bytes <= 896 || p[bytes - PCX_FOOTER_BYTES] != PCX_SIGNATURE2)
            return false;
        needed += PCX_FOOTER_BYTES;
    }
    // This is a lower bound, not proof of complete lines: a grey page of 100 x 50 needs 128 + 50 *
    // 2 = 228 bytes, two runs a line.
    return bytes >= needed;
}

// Appends one plane line in runs of up to 63 equal bytes.
void EncodeLine(const uint8_t* pixels, uint32_t width, uint32_t stride, uint8_t** out) {
    uint8_t* o = *out;
    for (uint32_t x = 0; x < width;) {
        uint8_t  value = pixels[uint64_t(x) * stride];
        uint32_t run   = 1;
        // The run stops at the line's end, so every line can be decoded by itself.
        while (run < PCX_MAX_RUN && x + run < width && pixels[uint64_t(x + run) * stride] == value)
            ++run;
        // A single byte below 0xC0 stands for itself. From 0xC0 up it needs a run header of 1, or
        // a reader would take it for a run: five 7s become C5 07, a lone C8 becomes C1 C8.
        if (run > 1 || value >= PCX_RUN_FLAG)
            *o++ = uint8_t(PCX_RUN_FLAG | run);
        *o++ = value;
        x += run;
    }
    *out = o;
}

// One PCX file of one level appended to `out`.
bool WritePage(const uint8_t* pixels, const ColorArgb* palette, EGrFormat format, Coord2u dims,
               TArray<uint8_t>* out) {
    uint32_t planes = format == GR_FORMAT_RGB_888 ? 3 : 1;
    bool     eight  = planes == 1;
    // The worst case is two bytes per sample, a run header of 1 and its value. Reserving that much
    // up front lets EncodeLine write without bounds tests.
    uint64_t most   = PCX_HEADER_BYTES + uint64_t(dims.x) * dims.y * planes * 2 +
                    (eight ? PCX_FOOTER_BYTES : 0);
    // Tested before the array grows, so a refusal changes nothing.
    if (most > 0xFFFFFFFFu - out->Count())
        return false;
    uint32_t base = out->Count();
    out->SetCount(base + uint32_t(most));
    uint8_t* f = out->Ptr() + base;
    // Only the header needs clearing; what follows is overwritten or cut off at the end. xmin and
    // ymin stay 0.
    std::memset(f, 0, PCX_HEADER_BYTES);
    f[0] = PCX_MANUFACTURER;
    f[1] = PCX_VERSION;
    f[2] = PCX_ENCODING_RLE;
    f[3] = 8;
    // Inclusive maxima: a width of 320 is stored as 319.
    StoreLe16(f + 8, uint16_t(dims.x - 1));
    StoreLe16(f + 10, uint16_t(dims.y - 1));
    StoreLe16(f + 12, 72);
    StoreLe16(f + 14, 72);
    f[65] = uint8_t(planes);
    StoreLe16(f + 66, uint16_t(dims.x));
    StoreLe16(f + 68, uint16_t(format == GR_FORMAT_L_8 ? PCX_PALETTE_GREY : PCX_PALETTE_COLOR));

    uint8_t* o = f + PCX_HEADER_BYTES;
    uint64_t rowBytes = uint64_t(dims.x) * planes;
    for (uint32_t y = 0; y < dims.y; ++y)
        // Red, green, blue lines: bytes 2, 1, 0 of each pixel.
        for (uint32_t j = 0; j < planes; ++j)
            EncodeLine(pixels + y * rowBytes + (planes - 1 - j), dims.x, planes, &o);

    if (eight) {
        *o++ = PCX_SIGNATURE2;
        for (uint32_t i = 0; i < 256; ++i, o += 3) {
            // Grey pages get a footer too, though the probe does not ask for it: a ramp where
            // entry 0x20 is 0x202020. Palette alpha is dropped.
            ColorArgb c = format == GR_FORMAT_P_8 ? palette[i] : i * 0x010101u;
            o[0] = uint8_t(c >> 16);
            o[1] = uint8_t(c >> 8);
            o[2] = uint8_t(c);
        }
        // The 16-colour header palette repeats the last 16 entries.
        std::memcpy(f + 16, o - 16 * 3, 16 * 3);
    }
    // Gives back the unused part of the worst-case reservation.
    out->SetCount(uint32_t(o - out->Ptr()));
    return true;
}

// The pages of a DCX file; false when it is not DCX.
struct DcxPages {
    // The starts point into the caller's file and nothing is copied, so the ranges are good only
    // while those bytes live.
    uint32_t       count;
    const uint8_t* start[DCX_MAX_PAGES];
    uint64_t       bytes[DCX_MAX_PAGES];
};

// Gathers offsets up to a zero entry or the page limit, then turns them into ranges. It takes two
// passes because the table's size, which no page may overlap, is known only once the count is.
bool ReadPages(const uint8_t* p, uint64_t bytes, DcxPages* pages) {
    // A zero first offset is refused, so success means at least one page.
    if (!p || bytes <= 11 || LoadLe32(p) != DCX_MAGIC || !LoadLe32(p + 4))
        return false;
    uint32_t offsets[DCX_MAX_PAGES];
    uint32_t count = 0;
    while (count < DCX_MAX_PAGES) {
        uint64_t at = 4 + 4 * uint64_t(count);
        if (at + 4 > bytes)
            return false;
        uint32_t offset = LoadLe32(p + at);
        if (!offset)
            break;
        // Offsets must rise strictly, since each page ends where the next begins.
        if (count && offset <= offsets[count - 1])
            return false;
        offsets[count++] = offset;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The last page runs to the end of the file. With three pages, an offset below 4 + 12 = 16
        // would lie inside the table and is refused.
        uint64_t end = i + 1 < count ? offsets[i + 1] : bytes;
        if (offsets[i] < 4 + 4 * uint64_t(count) || offsets[i] >= end || end > bytes)
            return false;
        pages->start[i] = p + offsets[i];
        pages->bytes[i] = end - offsets[i];
    }
    pages->count = count;
    return true;
}

}  // namespace

// Any of the three result pointers may be null; on failure none is written.
bool ImgPcxProbe(const void* data, uint64_t bytes, EGrFormat* format, Coord2u* dims,
                 uint32_t* levels) {
    PcxHeader h;
    if (!ProbePage(static_cast<const uint8_t*>(data), bytes, &h))
        return false;
    if (format)
        *format = h.format;
    if (dims)
        *dims = h.dims;
    if (levels)
        *levels = 1;
    return true;
}

bool ImgPcxDecode(const void* data, uint64_t bytes, EGrFormat format, Coord2u dims,
                  uint32_t levels, ImgBits bits, ColorArgb* palette) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    PcxHeader      h;
    // The caller must pass the format and size the probe gives, which keeps the loops inside a
    // buffer made for them.
    if (levels != 1 || !ProbePage(p, bytes, &h) || h.format != format || h.dims.x != dims.x ||
        h.dims.y != dims.y)
        return false;
    uint64_t end = bytes;
    if (format == GR_FORMAT_P_8) {
        // Stops the run decoder from reading the palette as pixels.
        end -= PCX_FOOTER_BYTES;
        if (palette) {
            const uint8_t* t = p + end + 1;
            for (uint32_t i = 0; i < 256; ++i, t += 3)
                palette[i] = 0xFF000000u | uint32_t(t[0]) << 16 | uint32_t(t[1]) << 8 | t[2];
        }
    }

    uint64_t at   = PCX_HEADER_BYTES;
    // Past the end this yields 0, a plain one-pixel value, so short data leaves zeros and the
    // loops still finish.
    auto     next = [&]() -> uint8_t { return at < end ? p[at++] : 0; };
    uint8_t* dest = bits[0];
    for (uint32_t y = 0; y < dims.y; ++y) {
        uint8_t* row = dest + uint64_t(y) * dims.x * h.planes;
        for (uint32_t j = 0; j < h.planes; ++j) {
            // Plane 0 of three is red and goes to byte 2; a single plane goes to byte 0.
            uint8_t* out = row + (h.planes - 1 - j);
            for (uint32_t x = 0; x < dims.x;) {
                uint32_t b = next();
                uint32_t run = 1;
                if (b >= PCX_RUN_FLAG) {
                    // A header of 0xC0 has a run of 0: its value byte is consumed and no pixel
                    // written.
                    run = b & PCX_MAX_RUN;
                    b   = next();
                }
                // A run ends with its plane line.
                for (; run && x < dims.x; --run, ++x)
                    out[uint64_t(x) * h.planes] = uint8_t(b);
            }
        }
    }
    return true;
}

bool ImgPcxWrite(const ImgBits bits, const ColorArgb* palette, EGrFormat format, Coord2u dims,
                 uint32_t levels, TArray<uint8_t>* out) {
    if (levels != 1 || !dims.x || !dims.y || dims.x > PCX_MAX_SIDE || dims.y > PCX_MAX_SIDE)
        return false;
    if (format != GR_FORMAT_RGB_888 && format != GR_FORMAT_L_8 &&
        !(format == GR_FORMAT_P_8 && palette))
        return false;
    return WritePage(bits[0], palette, format, dims, out);
}

bool ImgDcxProbe(const void* data, uint64_t bytes, EGrFormat* format, Coord2u* dims,
                 uint32_t* levels) {
    // About 16 KB with 64-bit pointers, kept off the stack; one per thread, so parallel calls do
    // not disturb each other.
    static thread_local DcxPages pages;
    if (!ReadPages(static_cast<const uint8_t*>(data), bytes, &pages))
        return false;
    PcxHeader first{};
    // Every page is probed, even those past the full chain, so one bad page refuses the file.
    for (uint32_t i = 0; i < pages.count; ++i) {
        PcxHeader h;
        if (!ProbePage(pages.start[i], pages.bytes[i], &h))
            return false;
        if (!i) {
            first = h;
        } else if (h.format != first.format || h.dims.x != ImgLevelSide(first.dims.x, i) ||
                   h.dims.y != ImgLevelSide(first.dims.y, i)) {
            return false;
        }
    }
    if (format)
        *format = first.format;
    if (dims)
        *dims = first.dims;
    // Pages past the full chain are no levels of it.
    uint32_t chain = ImgCalcLevelCount(first.dims);
    if (levels)
        *levels = pages.count < chain ? pages.count : chain;
    return true;
}

bool ImgDcxDecode(const void* data, uint64_t bytes, EGrFormat format, Coord2u dims,
                  uint32_t levels, ImgBits bits, ColorArgb* palette) {
    static thread_local DcxPages pages;
    EGrFormat probed;
    Coord2u   probedDims;
    uint32_t  probedLevels;
    // ReadPages runs again because the probe keeps its ranges to itself. Fewer levels than the
    // file holds may be asked for.
    if (!ImgDcxProbe(data, bytes, &probed, &probedDims, &probedLevels) || probed != format ||
        probedDims.x != dims.x || probedDims.y != dims.y || levels > probedLevels ||
        !ReadPages(static_cast<const uint8_t*>(data), bytes, &pages))
        return false;
    for (uint32_t level = 0; level < levels; ++level) {
        Coord2u levelDims = {ImgLevelSide(dims.x, level), ImgLevelSide(dims.y, level)};
        // The palette comes from level 0 alone; those of later pages are ignored.
        if (!ImgPcxDecode(pages.start[level], pages.bytes[level], format, levelDims, 1,
                          bits + level, level ? nullptr : palette))
            return false;
    }
    return true;
}

bool ImgDcxWrite(const ImgBits bits, const ColorArgb* palette, EGrFormat format, Coord2u dims,
                 uint32_t levels, TArray<uint8_t>* out) {
    if (!levels || levels > DCX_MAX_PAGES || !dims.x || !dims.y || dims.x > PCX_MAX_SIDE ||
        dims.y > PCX_MAX_SIDE)
        return false;
    if (format != GR_FORMAT_RGB_888 && format != GR_FORMAT_L_8 &&
        !(format == GR_FORMAT_P_8 && palette))
        return false;
    uint32_t base       = out->Count();
    // Magic, one offset per level and a closing zero: 20 bytes for three levels. At 1024 levels
    // the zero is left out, as ReadPages stops at that count.
    uint32_t tableBytes = 4 + 4 * levels + (levels < DCX_MAX_PAGES ? 4 : 0);
    std::memset(out->New(tableBytes), 0, tableBytes);
    StoreLe32(out->Ptr() + base, DCX_MAGIC);
    TArray<uint8_t> page(65536);
    for (uint32_t level = 0; level < levels; ++level) {
        Coord2u levelDims = {ImgLevelSide(dims.x, level), ImgLevelSide(dims.y, level)};
        page.SetCount(0);
        if (!WritePage(bits[level], palette, format, levelDims, &page) ||
            page.Count() > 0xFFFFFFFFu - out->Count()) {
            // Drops the table and the pages already added.
            out->SetCount(base);
            return false;
        }
        // Must come before Add, while the count is still where this page will start. Offsets count
        // from the DCX file's own start, not the array's.
        StoreLe32(out->Ptr() + base + 4 + 4 * level, out->Count() - base);
        out->Add(page.Ptr(), page.Count());
    }
    return true;
}
