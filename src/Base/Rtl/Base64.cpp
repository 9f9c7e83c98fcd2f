/*
 * Turns byte strings into Base64 text and back through two tables, the second built from the first
 * at compile time so that the two cannot disagree. Encoding takes three bytes at a time as one
 * 24-bit number and writes a character for each six bits, padding a short last group with '='.
 * Decoding reverses this group by group and stops at the first group it cannot read in full.
 * Callers size the destination with the header's size functions, and the asserts hold them to it.
 */
#include "Base/Rtl/Base64.h"

#include "Base/Rtl/Assert.h"

static constexpr char s_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr uint8_t INVALID = 0xFF;

struct DecodeTable {
    uint8_t value[128];
};

static constexpr DecodeTable BuildDecodeTable() {
    DecodeTable t{};
    for (uint8_t& v : t.value)
        v = INVALID;
    for (uint8_t i = 0; i < 64; ++i)
        t.value[static_cast<uint8_t>(s_alphabet[i])] = i;
    t.value[uint8_t('-')] = 63;
    return t;
}

static constexpr DecodeTable s_decode = BuildDecodeTable();

// Bytes of 0x80 and above lie outside the table and are invalid.
static uint8_t DecodeChar(char c) {
    uint8_t u = static_cast<uint8_t>(c);
    return u < 128 ? s_decode.value[u] : INVALID;
}

uint32_t Base64Encode(uint32_t srcChars, const uint8_t srcData[], uint32_t dstChars, char dstData[]) {
    ASSERT(srcData);
    ASSERT(dstChars >= Base64EncodeSize(srcChars));
    ASSERT(dstData);
    char* out = dstData;
    uint32_t i = 0;
    for (; i + 3 <= srcChars; i += 3) {
        // The 24 bits are cut into four indexes of six: 0x4D 0x61 0x6E gives 19, 22, 5 and 46,
        // written as "TWFu".
        uint32_t v = (srcData[i] << 16) | (srcData[i + 1] << 8) | srcData[i + 2];
        *out++ = s_alphabet[v >> 18];
        *out++ = s_alphabet[(v >> 12) & 63];
        *out++ = s_alphabet[(v >> 6) & 63];
        *out++ = s_alphabet[v & 63];
    }
    uint32_t left = srcChars - i;
    if (left) {
        uint32_t v = srcData[i] << 16;
        if (left == 2)
            v |= srcData[i + 1] << 8;
        *out++ = s_alphabet[v >> 18];
        *out++ = s_alphabet[(v >> 12) & 63];
        *out++ = left == 2 ? s_alphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out++ = 0;
    return static_cast<uint32_t>(out - dstData);
}

uint32_t Base64Decode(uint32_t srcChars, const char srcData[], uint32_t dstChars, uint8_t dstData[]) {
    ASSERT(srcData);
    ASSERT(dstChars >= Base64DecodeSize(srcChars));
    ASSERT(dstData);
    uint8_t* out = dstData;
    // A tail of fewer than four characters is not a group and is ignored.
    for (uint32_t i = 0; i + 4 <= srcChars; i += 4) {
        uint8_t c0 = DecodeChar(srcData[i]);
        uint8_t c1 = DecodeChar(srcData[i + 1]);
        uint8_t c2 = DecodeChar(srcData[i + 2]);
        uint8_t c3 = DecodeChar(srcData[i + 3]);
        if ((c0 | c1 | c2 | c3) < 64) {  // INVALID has the high bits set
            uint32_t v = uint32_t(c0) << 18 | uint32_t(c1) << 12 | uint32_t(c2) << 6 | c3;
            out[0] = static_cast<uint8_t>(v >> 16);
            out[1] = static_cast<uint8_t>(v >> 8);
            out[2] = static_cast<uint8_t>(v);
            out += 3;
            continue;
        }
        // Any character outside the alphabet ends the text, the first two of a
        // group included: they carry no bits to decode.
        if (c0 == INVALID || c1 == INVALID)
            break;
        *out++ = static_cast<uint8_t>((c0 << 2) | (c1 >> 4));
        // '=' is not in the table, so padding ends here: "TQ==" has c0 = 19 and c1 = 16, which
        // make the single byte 0x4D.
        if (c2 == INVALID)
            break;
        *out++ = static_cast<uint8_t>((c1 << 4) | (c2 >> 2));
        break;  // the fourth character is invalid
    }
    return static_cast<uint32_t>(out - dstData);
}
