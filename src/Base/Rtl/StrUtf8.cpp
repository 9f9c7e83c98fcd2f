// UTF-8 conversions: the per-unit forms of the program's own interface and
// the whole-code-point forms behind the system code page and the formatter.
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf.h"

#include <cstring>

namespace {

// Counts each UTF-16 unit by itself, so a surrogate pair comes to six bytes, the same as
// StrUnicodeToUtf8 writes.
inline unsigned Utf8UnitBytes(char16_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : 3; }
inline bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

unsigned StrUnicodeToUtf8(char dest[], const char16_t source[], unsigned destBytes) {
    if (!destBytes)
        return 0;
    unsigned n = 0;
    for (; *source; ++source) {
        // Below U+10000 the whole-code-point encoder gives the per-unit bytes.
        char bytes[4];
        unsigned count = StrEncodeUtf8(*source, bytes);
        // One byte is held back for the terminator and only whole sequences are stored. With
        // destBytes 4, U+00E9 takes 2; U+20AC would need 3 + 1 and 2 are left, so the loop stops.
        // n stays below destBytes, so the subtraction cannot wrap.
        if (count + 1 > destBytes - n)
            break;
        for (unsigned i = 0; i < count; ++i)
            dest[n++] = bytes[i];
    }
    dest[n] = 0;
    return n;
}

unsigned StrUtf8Bytes(const char16_t source[], unsigned count) {
    // Starts at 1 for the terminator: the units a, b and U+20AC give 1 + 1 + 1 + 3 = 6.
    unsigned bytes = 1;
    for (unsigned i = 0; i < count && source[i]; ++i)
        bytes += Utf8UnitBytes(source[i]);
    return bytes;
}

unsigned StrUtf8ToUnicodeN(char16_t dest[], const char source[], unsigned sourceBytes,
                           unsigned destChars) {
    const auto* s = reinterpret_cast<const uint8_t*>(source);
    unsigned in = 0, out = 0;
    bool cut = false;
    // Two free units are one for the character and one for the terminator; a destination of one
    // unit gets the terminator alone.
    while (!cut && in < sourceBytes && s[in] && destChars - out >= 2) {
        uint8_t lead = s[in++];
        unsigned follow;
        uint32_t value;
        if (lead < 0x80) {
            follow = 0;
            value  = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            follow = 1;
            value  = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            follow = 2;
            value  = lead & 0x0F;
        } else {
            continue;  // stray continuation or a lead of four bytes or more
        }
        for (; follow; --follow, ++in) {
            // A sequence cut by the end of the text ends the conversion.
            if (in >= sourceBytes || !s[in]) {
                cut = true;
                break;
            }
            // E2 82 AC goes from 0x02 to 0x82 and then to 0x20AC. Three-byte forms of surrogates
            // are accepted, so pairs that StrUnicodeToUtf8 wrote unit by unit come back as they
            // were.
            value <<= 6;
            if (IsContinuation(s[in]))
                value |= s[in] & 0x3F;
        }
        if (!cut)
            dest[out++] = char16_t(value);
    }
    if (destChars)
        dest[out] = 0;
    return out;
}

unsigned StrUtf8ToUnicode(char16_t dest[], const char source[], unsigned destChars) {
    return StrUtf8ToUnicodeN(dest, source, STR_NO_LIMIT, destChars);
}

uint32_t StrDecodeUtf16(const char16_t* s, size_t avail, size_t* used) {
    uint32_t c = s[0];
    *used = 1;
    if (c < 0xD800 || c > 0xDFFF)
        return c;
    // The test of avail must precede the read of s[1]. D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600; an unpaired half uses up one unit, so the next one is decoded afresh.
    if (c <= 0xDBFF && avail >= 2 && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
        *used = 2;
        return 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00);
    }
    return STR_REPLACEMENT_CHAR;
}

uint32_t StrDecodeUtf8(const char* source, size_t avail, size_t* used) {
    const auto* s = reinterpret_cast<const uint8_t*>(source);
    uint8_t lead = s[0];
    *used = 1;
    if (lead < 0x80)
        return lead;
    // Length, first value bits and the range of the second byte, which
    // excludes overlong forms, surrogates and code points above U+10FFFF.
    unsigned length;
    uint32_t cp;
    uint8_t lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            lo = 0xA0;
        else if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0)
            lo = 0x90;
        else if (lead == 0xF4)
            hi = 0x8F;
    } else {
        return STR_REPLACEMENT_CHAR;
    }
    for (unsigned i = 1; i < length; ++i) {
        if (i >= avail)
            return STR_REPLACEMENT_CHAR;
        uint8_t b = s[i];
        // The used count covers just the bytes accepted so far, so the offending one is decoded
        // again as a new start: E2 82 41 gives U+FFFD with 2 used, then the letter A. A terminator
        // fails this test too, which stops the decoder at the end of the text.
        if (i == 1 ? (b < lo || b > hi) : !IsContinuation(b))
            return STR_REPLACEMENT_CHAR;
        cp = (cp << 6) | (b & 0x3F);
        *used = i + 1;
    }
    return cp;
}

// The caller keeps cp at or below 0x10FFFF. Surrogate values are not checked and take three bytes,
// which StrUnicodeToUtf8 depends on.
unsigned StrEncodeUtf8(uint32_t cp, char out[4]) {
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

unsigned StrEncodeUtf16(uint32_t cp, char16_t out[2]) {
    if (cp < 0x10000) {
        out[0] = char16_t(cp);
        return 1;
    }
    // 0x1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D and the lower ten,
    // 0x200, give DE00.
    cp -= 0x10000;
    out[0] = char16_t(0xD800 + (cp >> 10));
    out[1] = char16_t(0xDC00 + (cp & 0x3FF));
    return 2;
}

bool StrIsUtf8(const char* s) {
    static const char kReplacement[] = "\xEF\xBF\xBD";
    while (*s) {
        size_t used;
        uint32_t cp = StrDecodeUtf8(s, SIZE_MAX, &used);
        // U+FFFD may also stand in the text as a real character, so its bytes decide. The length
        // alone would not: F0 9F 98 cut short also uses 3.
        if (cp == STR_REPLACEMENT_CHAR && (used != 3 || std::memcmp(s, kReplacement, 3) != 0))
            return false;
        s += used;
    }
    return true;
}
