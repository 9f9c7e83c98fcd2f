/*
 * Turns a printf-style format and its arguments into bounded 8-bit text, and converts strings
 * between UTF-16 and UTF-8. ErrVFormat parses one conversion at a time into a Spec and a Length,
 * fetches the argument and hands it to a Put helper that pads and writes through Out. Out drops
 * what does not fit while parsing goes on to the end of the format. Conversion to UTF-8 shares its
 * code point reader and encoder with %S, but stops at the first character that does not fit. Calls
 * share no changing state.
 */
#include "Base/Os/ErrDumpFormat.h"

namespace {

// Bounded destination of one formatting call. used never exceeds capacity - 1, so the terminator
// at dst[used] has room: with capacity 4, "abcdef" leaves "abc" and used 3. The capacity must not
// be 0.
struct Out {
    char*  dst;
    size_t capacity;
    size_t used;
    void Put(char c) {
        if (used + 1 < capacity)
            dst[used++] = c;
    }
    void Repeat(char c, int count) {
        for (; count > 0; --count)
            Put(c);
    }
};

// PutNumber ignores zero when left is set or a precision is given, which is C's precedence.
struct Spec {
    bool left, plus, space, alt, zero;
    int  width;
    int  precision;  // -1 when none
};

// One code point from UTF-16; advances src.
uint32_t NextUtf16(const char16_t*& src) {
    uint32_t c = *src++;
    if (c >= 0xD800 && c < 0xDC00) {
        // At the end of the string this reads the terminator, which is no low surrogate, so src
        // does not move past it. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        uint32_t low = *src;
        if (low >= 0xDC00 && low < 0xE000) {
            ++src;
            return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
        return 0xFFFD;
    }
    return c >= 0xDC00 && c < 0xE000 ? 0xFFFD : c;
}

// Writes 1 to 4 bytes without a terminator and returns how many. U+20AC takes the three-byte form
// E2 82 AC.
size_t EncodeUtf8(uint32_t c, char out[4]) {
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

// One code point from UTF-8; advances src. Bad sequences yield U+FFFD.
uint32_t NextUtf8(const char*& src) {
    auto     b = uint8_t(*src++);
    int      extra;
    uint32_t c;
    if (b < 0x80)
        return b;
    // The lead byte tells how many continuation bytes follow. 0xF5 and above fall into the next
    // branch and get -1; 0x80 to 0xC1, which are continuation bytes or leads of overlong forms,
    // reach the last one.
    if (b >= 0xF0 && b < 0xF5) {
        extra = 3;
        c     = b & 0x07;
    } else if (b >= 0xE0) {
        extra = b < 0xF0 ? 2 : -1;
        c     = b & 0x0F;
    } else if (b >= 0xC2) {
        extra = 1;
        c     = b & 0x1F;
    } else {
        return 0xFFFD;
    }
    if (extra < 0)
        return 0xFFFD;
    for (int i = 0; i < extra; ++i) {
        auto next = uint8_t(*src);
        // The offending byte stays unread and starts the next character. This also keeps src from
        // passing the terminator when a sequence is truncated.
        if ((next & 0xC0) != 0x80)
            return 0xFFFD;
        ++src;
        c = (c << 6) | (next & 0x3F);
    }
    // Smallest value that needs each length, indexed by extra. E0 80 80 decodes to 0, below 0x800,
    // and is rejected as overlong; F4 90 80 80 gives 0x110000 and fails the upper limit.
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
        return 0xFFFD;
    return c;
}

void PutText(Out& out, const Spec& spec, const char* text, size_t length) {
    // Width counts bytes and only pads; a longer text is written whole.
    int pad = spec.width > int(length) ? spec.width - int(length) : 0;
    if (!spec.left)
        out.Repeat(' ', pad);
    for (size_t i = 0; i < length; ++i)
        out.Put(text[i]);
    if (spec.left)
        out.Repeat(' ', pad);
}

void PutString(Out& out, const Spec& spec, const char* s) {
    if (!s)
        s = "(null)";
    size_t length = 0;
    // The precision is tested before the byte is read, so a text without a terminator works if the
    // precision stays within it.
    while ((spec.precision < 0 || length < size_t(spec.precision)) && s[length])
        ++length;
    PutText(out, spec, s, length);
}

void PutWideString(Out& out, const Spec& spec, const char16_t* s) {
    if (!s) {
        PutString(out, spec, "(null)");
        return;
    }
    // Precision and width count UTF-16 units, as the formatter of the other
    // width would.
    size_t units = 0;
    while ((spec.precision < 0 || units < size_t(spec.precision)) && s[units])
        ++units;
    // One U+20AC under %4S gets three blanks, although it is written as three bytes.
    int pad = spec.width > int(units) ? spec.width - int(units) : 0;
    if (!spec.left)
        out.Repeat(' ', pad);
    const char16_t* end = s + units;
    while (s < end) {
        char   bytes[4];
        size_t n = EncodeUtf8(NextUtf16(s), bytes);
        for (size_t i = 0; i < n; ++i)
            out.Put(bytes[i]);
    }
    if (spec.left)
        out.Repeat(' ', pad);
}

void PutNumber(Out& out, Spec spec, uint64_t magnitude, bool negative, unsigned base, bool upper,
               const char* prefix) {
    // Octal is the longest form: 64 bits need 22 digits.
    char digits[24];
    int  count = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Digits come out lowest first and are written backwards below. Zero produces none here; the
    // default minimum of 1 then supplies its single '0'.
    while (magnitude) {
        digits[count++] = set[magnitude % base];
        magnitude /= base;
    }
    // Precision 0 with value 0 writes no digits, as in C.
    int minimum = spec.precision >= 0 ? spec.precision : 1;
    int zeros   = minimum > count ? minimum - count : 0;
    char sign   = negative ? '-' : spec.plus ? '+' : spec.space ? ' ' : 0;
    int  prefixLength = 0;
    while (prefix[prefixLength])
        ++prefixLength;
    int body = (sign ? 1 : 0) + prefixLength + zeros + count;
    int pad  = spec.width > body ? spec.width - body : 0;
    // Zero padding belongs between sign and digits, so the pad moves into zeros: %06d of -42 has
    // body 3 and pad 3 and prints -00042.
    if (spec.zero && !spec.left && spec.precision < 0) {
        zeros += pad;
        pad = 0;
    }
    if (!spec.left)
        out.Repeat(' ', pad);
    if (sign)
        out.Put(sign);
    for (int i = 0; i < prefixLength; ++i)
        out.Put(prefix[i]);
    out.Repeat('0', zeros);
    while (count)
        out.Put(digits[--count]);
    if (spec.left)
        out.Repeat(' ', pad);
}

enum Length { LEN_INT, LEN_CHAR, LEN_SHORT, LEN_LONG, LEN_LONGLONG, LEN_SIZE };

// Types narrower than int arrive promoted, so they are read at int width and then cut: %hhu of 300
// gives 44.
uint64_t UnsignedArg(va_list& args, Length length) {
    switch (length) {
    case LEN_CHAR: return uint8_t(va_arg(args, unsigned));
    case LEN_SHORT: return uint16_t(va_arg(args, unsigned));
    case LEN_LONG: return va_arg(args, unsigned long);
    case LEN_LONGLONG: return va_arg(args, unsigned long long);
    case LEN_SIZE: return va_arg(args, size_t);
    case LEN_INT: break;
    }
    return va_arg(args, unsigned);
}

// The narrowing cast restores the sign: %hhd of 200 gives -56.
int64_t SignedArg(va_list& args, Length length) {
    switch (length) {
    case LEN_CHAR: return int8_t(va_arg(args, int));
    case LEN_SHORT: return int16_t(va_arg(args, int));
    case LEN_LONG: return va_arg(args, long);
    case LEN_LONGLONG: return va_arg(args, long long);
    case LEN_SIZE: return va_arg(args, ptrdiff_t);
    case LEN_INT: break;
    }
    return va_arg(args, int);
}

// Reads a width or precision from the next argument for '*', else from digits. No digits give 0,
// so "%.s" prints nothing.
int ReadCount(const char*& f, va_list& args) {
    if (*f == '*') {
        ++f;
        return va_arg(args, int);
    }
    int n = 0;
    while (*f >= '0' && *f <= '9')
        n = n * 10 + (*f++ - '0');
    return n;
}

}  // namespace

size_t ErrVFormat(char dst[], size_t capacity, const char format[], va_list argList) {
    if (capacity == 0)
        return 0;
    Out out{dst, capacity, 0};
    va_list args;
    // The helpers advance the list through a reference. Where va_list is an array type, the
    // parameter is only a pointer and cannot bind to va_list&, but a local copy can.
    va_copy(args, argList);
    for (const char* f = format; *f;) {
        if (*f != '%') {
            out.Put(*f++);
            continue;
        }
        ++f;
        Spec spec{false, false, false, false, false, 0, -1};
        // Flags may repeat and come in any order. The first other character ends them, so the 0 in
        // "%10d" belongs to the width.
        for (;; ++f) {
            if (*f == '-') spec.left = true;
            else if (*f == '+') spec.plus = true;
            else if (*f == ' ') spec.space = true;
            else if (*f == '#') spec.alt = true;
            else if (*f == '0') spec.zero = true;
            else break;
        }
        spec.width = ReadCount(f, args);
        // A negative '*' width means left-aligned, as in C.
        if (spec.width < 0) {
            spec.left  = true;
            spec.width = -spec.width;
        }
        if (*f == '.') {
            ++f;
            spec.precision = ReadCount(f, args);
            if (spec.precision < 0)
                spec.precision = -1;
        }
        Length length = LEN_INT;
        if (*f == 'h') {
            length = f[1] == 'h' ? LEN_CHAR : LEN_SHORT;
            f += f[1] == 'h' ? 2 : 1;
        } else if (*f == 'l') {
            length = f[1] == 'l' ? LEN_LONGLONG : LEN_LONG;
            f += f[1] == 'l' ? 2 : 1;
        } else if (*f == 'z' || *f == 'j' || *f == 't') {
            length = *f == 'j' ? LEN_LONGLONG : LEN_SIZE;
            ++f;
        }
        char conversion = *f;
        // A format that ends inside a conversion must stop here, because the next ++f would step
        // past the terminator.
        if (!conversion)
            break;
        ++f;
        switch (conversion) {
        case 'd':
        case 'i': {
            int64_t v = SignedArg(args, length);
            // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude
            // has no signed form.
            uint64_t magnitude = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
            PutNumber(out, spec, magnitude, v < 0, 10, false, "");
            break;
        }
        case 'u':
            spec.plus = spec.space = false;
            PutNumber(out, spec, UnsignedArg(args, length), false, 10, false, "");
            break;
        case 'x':
        case 'X': {
            spec.plus = spec.space = false;
            uint64_t v = UnsignedArg(args, length);
            // As in C, '#' adds no prefix to zero.
            const char* prefix = spec.alt && v ? (conversion == 'x' ? "0x" : "0X") : "";
            PutNumber(out, spec, v, false, 16, conversion == 'X', prefix);
            break;
        }
        case 'o': {
            spec.plus = spec.space = false;
            uint64_t v = UnsignedArg(args, length);
            PutNumber(out, spec, v, false, 8, false, spec.alt && v ? "0" : "");
            break;
        }
        case 'p': {
            // Only left and width are taken over. Precision 16 forces the digit count, so 0x1A
            // prints as 000000000000001A.
            Spec pointer{spec.left, false, false, false, false, spec.width, 16};
            PutNumber(out, pointer, uint64_t(uintptr_t(va_arg(args, void*))), false, 16, true, "");
            break;
        }
        case 'c': {
            char c = char(va_arg(args, int));
            PutText(out, spec, &c, 1);
            break;
        }
        case 's':
            PutString(out, spec, va_arg(args, const char*));
            break;
        case 'S':
            PutWideString(out, spec, va_arg(args, const char16_t*));
            break;
        case '%':
            out.Put('%');
            break;
        default:
            // An unknown conversion is written as it stands.
            out.Put('%');
            // No argument is consumed, and flags, width and length are lost: "%5q" prints "%q".
            out.Put(conversion);
            break;
        }
    }
    va_end(args);
    dst[out.used] = 0;
    return out.used;
}

size_t ErrFormat(char dst[], size_t capacity, const char format[], ...) {
    va_list args;
    va_start(args, format);
    size_t n = ErrVFormat(dst, capacity, format, args);
    va_end(args);
    return n;
}

size_t ErrUtf16ToUtf8(char dst[], size_t capacity, const char16_t src[]) {
    if (capacity == 0)
        return 0;
    size_t used = 0;
    while (src && *src) {
        char   bytes[4];
        size_t n = EncodeUtf8(NextUtf16(src), bytes);
        // Using >= keeps one byte for the terminator: with capacity 4 a three-byte character fits
        // and a four-byte one does not.
        if (used + n >= capacity)
            break;
        for (size_t i = 0; i < n; ++i)
            dst[used++] = bytes[i];
    }
    dst[used] = 0;
    return used;
}

size_t ErrUtf8ToUtf16(char16_t dst[], size_t capacity, const char src[]) {
    if (capacity == 0)
        return 0;
    size_t used = 0;
    while (src && *src) {
        uint32_t c = NextUtf8(src);
        size_t   n = c >= 0x10000 ? 2 : 1;
        if (used + n >= capacity)
            break;
        if (n == 2) {
            // The reverse of NextUtf16: 0x1F600 leaves 0xF600, which splits into 0x3D and 0x200
            // and gives D83D DE00.
            dst[used++] = char16_t(0xD800 + ((c - 0x10000) >> 10));
            dst[used++] = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            dst[used++] = char16_t(c);
        }
    }
    dst[used] = 0;
    return used;
}
