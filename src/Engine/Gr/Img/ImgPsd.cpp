/*
 * Reads the flattened image of a PSD file into interleaved pixels and writes one back
 * uncompressed. ReadLayout does the checking: it walks the header, three length-prefixed sections
 * and the row byte counts, and records where the image data lies. The probe reports from that
 * record, and the decoder builds it again so that its copy loops can trust the sizes. The file
 * stores each channel as a whole plane, red first, while memory keeps a pixel's bytes together,
 * blue first; most of the remaining code converts between the two.
 */
#include "Engine/Gr/Img/ImgPsd.h"

#include <cstring>

namespace {

constexpr uint32_t PSD_SIGNATURE     = 0x38425053;  // "8BPS"
constexpr uint32_t PSD_MODE_GREY     = 1;
constexpr uint32_t PSD_MODE_INDEXED  = 2;
constexpr uint32_t PSD_MODE_RGB      = 3;
constexpr uint32_t PSD_PALETTE_BYTES = 768;
constexpr uint32_t PSD_MAX_CHANNELS_READ = 4;

// PSD fields are big-endian.
uint32_t LoadBe16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t LoadBe32(const uint8_t* p) {
    return LoadBe16(p) << 16 | LoadBe16(p + 2);
}
// Keeps the low 16 bits only, which StoreBe32 relies on for its second half.
void StoreBe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void StoreBe32(uint8_t* p, uint32_t v) {
    StoreBe16(p, v >> 16);
    StoreBe16(p + 2, v);
}

// Where channel c of a pixel goes: grey and indexed to byte 0; red, green,
// blue and alpha to bytes 2, 1, 0 and 3.
uint32_t ChannelByte(uint32_t channel, uint32_t pixelBytes) {
    static const uint8_t rgba[PSD_MAX_CHANNELS_READ] = {2, 1, 0, 3};
    // One-byte pixels must bypass the table, which would send channel 0 to byte 2.
    return pixelBytes == 1 ? 0 : rgba[channel];
}

// What the probe establishes for the decoder.
struct PsdLayout {
    EGrFormat format;
    Coord2u   dims;
    // Kept apart from readChannels because the row count table covers every channel in the file,
    // including those not decoded.
    uint32_t  channels;      // in the file
    uint32_t  readChannels;  // at most four
    uint64_t  colorModeLength;
    uint32_t  compression;
    // An offset from the start of the file.
    uint64_t  data;          // the image data (after the compression field)
};

// Walks the PackBits codes of one row; false unless they end exactly at `end`.
// The header 128 does nothing: writers end rows with it.
constexpr uint32_t PACKBITS_NOP = 128;

bool RowCodesEndAt(const uint8_t* p, uint64_t at, uint64_t end) {
    while (at < end) {
        uint32_t n = p[at];
        // Below 128, n + 1 literal bytes follow the header; above it, one byte to repeat. So 02 a
        // b c advances by 4 and FE a by 2. The position may jump past the end, but is then only
        // compared, not read.
        at += n < 128 ? n + 2 : n == PACKBITS_NOP ? 1 : 2;
    }
    return at == end;
}

// Fills the layout as it goes, so its contents count only when this returns true.
bool ReadLayout(const uint8_t* p, uint64_t bytes, PsdLayout* l) {
    if (!p || bytes < PSD_HEADER_BYTES || LoadBe32(p) != PSD_SIGNATURE || LoadBe16(p + 4) != 1 ||
        LoadBe16(p + 22) != 8)
        return false;
    l->channels    = LoadBe16(p + 12);
    // The file stores height before width.
    l->dims        = {LoadBe32(p + 18), LoadBe32(p + 14)};
    uint32_t mode  = LoadBe16(p + 24);
    // Grey and indexed images must have exactly one channel. RGB with more than four is accepted,
    // the fourth taken as alpha and the rest ignored.
    if (mode == PSD_MODE_GREY && l->channels == 1)
        l->format = GR_FORMAT_L_8;
    else if (mode == PSD_MODE_INDEXED && l->channels == 1)
        l->format = GR_FORMAT_P_8;
    else if (mode == PSD_MODE_RGB && l->channels == 3)
        l->format = GR_FORMAT_RGB_888;
    else if (mode == PSD_MODE_RGB && l->channels >= 4)
        l->format = GR_FORMAT_ARGB_8888;
    else
        return false;
    if (!ImgSideValid(l->dims.x) || !ImgSideValid(l->dims.y))
        return false;
    l->readChannels = l->channels < PSD_MAX_CHANNELS_READ ? l->channels : PSD_MAX_CHANNELS_READ;

    // Colour mode data, image resources and layer information, each behind its length.
    uint64_t at = PSD_HEADER_BYTES;
    for (uint32_t section = 0; section < 3; ++section) {
        // The subtraction cannot wrap: the position starts within the checked header and moves
        // only after a test that the bytes are there.
        if (bytes - at < 4)
            return false;
        uint64_t length = LoadBe32(p + at);
        if (!section)
            l->colorModeLength = length;
        at += 4;
        if (bytes - at < length)
            return false;
        at += length;
    }
    // The decoder reads 768 palette bytes without a test of its own, so the length is settled
    // here.
    if (l->format == GR_FORMAT_P_8 && l->colorModeLength != PSD_PALETTE_BYTES)
        return false;
    if (bytes - at < 2)
        return false;
    l->compression = LoadBe16(p + at);
    l->data        = at + 2;

    uint64_t plane = uint64_t(l->dims.x) * l->dims.y;
    // Only the planes that will be read have to be present.
    if (l->compression == PSD_COMP_RAW)
        return bytes - l->data >= plane * l->readChannels;
    if (l->compression != PSD_COMP_RLE)
        return false;
    // Row byte counts of every channel of the file, then the rows themselves.
    uint64_t rows  = uint64_t(l->channels) * l->dims.y;
    if ((bytes - l->data) / 2 < rows)
        return false;
    uint64_t rowAt = l->data + 2 * rows;
    // Checks the channels to be decoded and no further. Codes must fill their row's count exactly,
    // but may yield more or fewer pixels than the width; DecodeRow copes with both.
    for (uint64_t r = 0; r < uint64_t(l->readChannels) * l->dims.y; ++r) {
        uint64_t count = LoadBe16(p + l->data + 2 * r);
        if (bytes - rowAt < count || !RowCodesEndAt(p, rowAt, rowAt + count))
            return false;
        rowAt += count;
    }
    return true;
}

// One PackBits row into every pixelBytes-th byte of `out`; bytes past the row's
// width are dropped, bytes the codes do not reach are left.
void DecodeRow(const uint8_t* p, uint64_t at, uint64_t end, uint8_t* out, uint32_t width,
               uint32_t pixelBytes) {
    uint32_t x = 0;
    while (at < end && x < width) {
        uint32_t n = p[at++];
        if (n < 128) {
            for (uint32_t i = 0; i <= n && at < end; ++i, ++at)
                if (x < width)
                    out[uint64_t(x++) * pixelBytes] = p[at];
        } else if (n != PACKBITS_NOP && at < end) {
            uint8_t value = p[at++];
            // The repeat count is 257 - n: FE gives 3 pixels, 81 gives 128.
            for (uint32_t i = 0; i < 257 - n && x < width; ++i)
                out[uint64_t(x++) * pixelBytes] = value;
        }
    }
}

}  // namespace

// Any of the result pointers may be null, and none is written on failure.
bool ImgPsdProbe(const void* data, uint64_t bytes, EGrFormat* format, Coord2u* dims,
                 uint32_t* levels) {
    PsdLayout l;
    if (!ReadLayout(static_cast<const uint8_t*>(data), bytes, &l))
        return false;
    if (format)
        *format = l.format;
    if (dims)
        *dims = l.dims;
    if (levels)
        *levels = 1;
    return true;
}

bool ImgPsdDecode(const void* data, uint64_t bytes, EGrFormat format, Coord2u dims,
                  uint32_t levels, ImgBits bits, ColorArgb* palette) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    PsdLayout      l;
    // A format or size other than the file's own is refused, since the loops below write exactly
    // that many pixels.
    if (levels != 1 || !ReadLayout(p, bytes, &l) || l.format != format || l.dims.x != dims.x ||
        l.dims.y != dims.y)
        return false;
    if (palette && format == GR_FORMAT_P_8) {
        // The map follows the header and its 4-byte length as 256 reds, 256 greens, then 256
        // blues. Entries become opaque.
        const uint8_t* map = p + PSD_HEADER_BYTES + 4;
        for (uint32_t i = 0; i < 256; ++i)
            palette[i] = 0xFF000000u | uint32_t(map[i]) << 16 | uint32_t(map[256 + i]) << 8 |
                         map[512 + i];
    }

    // In the accepted formats the channels read equal the bytes per pixel: 1, 3 or 4.
    uint32_t pixelBytes = l.readChannels;
    uint64_t plane      = uint64_t(dims.x) * dims.y;
    uint8_t* dest       = bits[0];
    if (l.compression == PSD_COMP_RAW) {
        const uint8_t* source = p + l.data;
        if (pixelBytes == 1) {
            std::memcpy(dest, source, plane);
        } else if (pixelBytes == 3) {
            for (uint64_t i = 0; i < plane; ++i, dest += 3) {
                // Blue is the third plane: in a 10 x 10 image the first pixel's blue is source
                // byte 200.
                dest[0] = source[2 * plane + i];
                dest[1] = source[plane + i];
                dest[2] = source[i];
            }
        } else {
            for (uint64_t i = 0; i < plane; ++i, dest += 4) {
                dest[0] = source[2 * plane + i];
                dest[1] = source[plane + i];
                dest[2] = source[i];
                dest[3] = source[3 * plane + i];
            }
        }
        return true;
    }

    // Run-length rows: what a row's codes do not reach stays 0.
    std::memset(dest, 0, plane * pixelBytes);
    // Rows begin after the counts of all the file's channels: with five channels of 10 rows that
    // is 100 bytes, though only four channels are read.
    uint64_t rowAt = l.data + 2 * uint64_t(l.channels) * dims.y;
    for (uint32_t c = 0; c < l.readChannels; ++c) {
        uint8_t* out = dest + ChannelByte(c, pixelBytes);
        for (uint32_t y = 0; y < dims.y; ++y) {
            uint64_t count = LoadBe16(p + l.data + 2 * (uint64_t(c) * dims.y + y));
            DecodeRow(p, rowAt, rowAt + count, out + uint64_t(y) * dims.x * pixelBytes, dims.x,
                      pixelBytes);
            // Rows vary in length, so each must be passed in file order to find the next.
            rowAt += count;
        }
    }
    return true;
}

bool ImgPsdWrite(const ImgBits bits, const ColorArgb* palette, EGrFormat format, Coord2u dims,
                 uint32_t levels, TArray<uint8_t>* out) {
    if (levels != 1 || !dims.x || !dims.y)
        return false;
    uint32_t channels, mode;
    switch (format) {
    case GR_FORMAT_ARGB_8888: channels = 4, mode = PSD_MODE_RGB; break;
    case GR_FORMAT_RGB_888: channels = 3, mode = PSD_MODE_RGB; break;
    case GR_FORMAT_L_8: channels = 1, mode = PSD_MODE_GREY; break;
    case GR_FORMAT_P_8:
        if (!palette)
            return false;
        channels = 1, mode = PSD_MODE_INDEXED;
        break;
    default: return false;
    }
    uint64_t plane     = uint64_t(dims.x) * dims.y;
    uint32_t mapBytes  = format == GR_FORMAT_P_8 ? PSD_PALETTE_BYTES : 0;
    // The 40 bytes are the header (26), the palette length (4), two empty section lengths (4 each)
    // and the compression field (2).
    uint64_t fileBytes = 40 + mapBytes + plane * channels;
    // Refused before the array grows, so a failure appends nothing.
    if (fileBytes > 0xFFFFFFFFu - out->Count())
        return false;
    uint8_t* f = out->New(uint32_t(fileBytes));
    std::memset(f, 0, 40 + mapBytes);
    StoreBe32(f, PSD_SIGNATURE);
    StoreBe16(f + 4, 1);
    StoreBe16(f + 12, channels);
    StoreBe32(f + 14, dims.y);
    StoreBe32(f + 18, dims.x);
    StoreBe16(f + 22, 8);
    StoreBe16(f + 24, mode);
    StoreBe32(f + 26, mapBytes);
    // Runs zero times without a palette, so a null one is not touched.
    for (uint32_t i = 0; i < mapBytes / 3; ++i) {
        f[30 + i]       = uint8_t(palette[i] >> 16);
        f[30 + 256 + i] = uint8_t(palette[i] >> 8);
        f[30 + 512 + i] = uint8_t(palette[i]);
    }
    // Image resources, layer information (both empty) and raw compression
    // stay 0; then the channel planes.
    uint8_t*       planes = f + 40 + mapBytes;
    const uint8_t* source = bits[0];
    for (uint32_t c = 0; c < channels; ++c) {
        // The same mapping as in decoding, so planes come out as red, green, blue, alpha.
        uint32_t byte = ChannelByte(c, channels);
        for (uint64_t i = 0; i < plane; ++i)
            planes[c * plane + i] = source[i * channels + byte];
    }
    return true;
}
