// Whole code points between UTF-16 and UTF-8, for the conversions that must
// carry real text across (the system code page, the formatter's %S). A
// surrogate pair is one code point; a lone surrogate and malformed UTF-8
// become U+FFFD, one per maximal ill-formed subsequence.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t STR_REPLACEMENT_CHAR = 0xFFFD;

// Decode one code point from at most `avail` units (avail >= 1). The
// decoders stop at a zero unit, so a terminated string may pass SIZE_MAX.
uint32_t StrDecodeUtf16(const char16_t* s, size_t avail, size_t* used);
uint32_t StrDecodeUtf8(const char* s, size_t avail, size_t* used);

// True when zero-terminated 8-bit text is well-formed UTF-8 throughout, so
// that it converts to UTF-16 and back to the same bytes.
bool StrIsUtf8(const char* s);

// Encode one code point; return the units written (at most 4 or 2).
unsigned StrEncodeUtf8(uint32_t cp, char out[4]);
unsigned StrEncodeUtf16(uint32_t cp, char16_t out[2]);

// Walks zero-terminated text of one width as whole code points of the other,
// handing each character's units to emit(units, count), and stops before the
// first character that would take the output past `limit` units. Returns the
// units emitted; *rest gets the first source unit not converted.
template <class Dst, class Src, class Emit>
size_t StrTranscode(const Src* s, size_t limit, Emit&& emit, const Src** rest = nullptr) {
    static_assert(sizeof(Dst) != sizeof(Src), "converts between the two widths");
    size_t units = 0;
    while (*s) {
        size_t   used;
        uint32_t cp;
        Dst      enc[4];
        unsigned n;
        if constexpr (sizeof(Src) == 1) {
            cp = StrDecodeUtf8(s, SIZE_MAX, &used);
            n  = StrEncodeUtf16(cp, enc);
        } else {
            cp = StrDecodeUtf16(s, SIZE_MAX, &used);
            n  = StrEncodeUtf8(cp, enc);
        }
        if (units + n > limit)
            break;
        emit(static_cast<const Dst*>(enc), n);
        units += n;
        s += used;
    }
    if (rest)
        *rest = s;
    return units;
}
