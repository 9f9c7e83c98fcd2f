// The printf-style formatter behind StrPrintf and StrPrintfA: one template
// over the format's character width. Numbers come out as glibc prints them
// (floating digits from std::to_chars, which is exact and ignores the locale);
// strings and characters follow the old Windows width rules.
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf.h"

namespace {

// Room for any double in fixed notation with kMaxFloatDigits decimals (309
// integer digits at most). Further requested digits of a double are exact
// zeros and are emitted without converting.
constexpr int kMaxFloatDigits = 1100;
// The longest conversion is 309 integer digits, the point and 1100 decimals, 1410 characters, so
// ToChars has room for any capped precision.
constexpr int kFloatBuffer    = 1500;

// Bounded output shared by the Put functions. n stays at or below room, which keeps a slot free
// for the terminator; once set, cut stays set and makes AppendFormat try again.
template <class Ch>
struct Sink {
    Ch*      dest;
    unsigned room;  // capacity less the terminator
    unsigned n;
    bool     cut;   // output was dropped for want of room

    void Put(Ch c) {
        if (n < room)
            dest[n++] = c;
        else
            cut = true;
    }
    // A zero or negative count writes nothing, so callers pass computed padding without testing
    // its sign. The loop ends once the room is used up, however large the width.
    void Fill(Ch c, int64_t count) {
        for (; count > 0 && n < room; --count)
            dest[n++] = c;
        cut |= count > 0;
    }
    void Ascii(const char* s, size_t len) {
        size_t i = 0;
        for (; i < len && n < room; ++i)
            dest[n++] = Ch(uint8_t(s[i]));
        cut |= i < len;
    }
};

// va_list may be an array type; wrapping it keeps va_arg in callees portable.
struct Args {
    va_list ap;
};

enum class IntSize { kDefault, kChar, kShort, k64 };
enum class TextWidth { kOwn, kOther, kNarrow, kWide };

// A prec of -1 means none was given, which differs from 0: "%f" prints six decimals, "%.0f" none.
struct Spec {
    bool      left = false, plus = false, space = false, alt = false, zero = false;
    int       width = 0;
    int       prec  = -1;
    IntSize   size  = IntSize::kDefault;
    bool      longDouble = false;
    TextWidth text = TextWidth::kOwn;
};

// Arguments of type char and short arrive promoted to int, so they are fetched as int and then
// narrowed: "%hhd" of 300 prints 44.
int64_t ReadSigned(Args& args, IntSize size) {
    switch (size) {
    case IntSize::kChar:  return static_cast<signed char>(va_arg(args.ap, int));
    case IntSize::kShort: return static_cast<short>(va_arg(args.ap, int));
    case IntSize::k64:    return va_arg(args.ap, long long);
    default:              return va_arg(args.ap, int);
    }
}

uint64_t ReadUnsigned(Args& args, IntSize size) {
    switch (size) {
    case IntSize::kChar:  return static_cast<unsigned char>(va_arg(args.ap, unsigned));
    case IntSize::kShort: return static_cast<unsigned short>(va_arg(args.ap, unsigned));
    case IntSize::k64:    return va_arg(args.ap, unsigned long long);
    default:              return va_arg(args.ap, unsigned);
    }
}

// Sign or base prefix, leading zeros, digits and padding to the width.
template <class Ch>
void PutPadded(Sink<Ch>& out, const Spec& spec, const char* prefix, size_t prefixLen,
               int64_t zeros, const char* body, size_t bodyLen, int64_t innerZeros = 0,
               const char* tail = "", size_t tailLen = 0) {
    // For "%8.3d" of -42 the prefix is "-", zeros is 1 and the body "42", so total is 4 and four
    // spaces go in front of "-042". A total above the width makes pad negative, which Fill
    // ignores.
    int64_t total = int64_t(prefixLen + bodyLen + tailLen) + zeros + innerZeros;
    int64_t pad   = spec.width - total;
    if (!spec.left)
        out.Fill(Ch(' '), pad);
    out.Ascii(prefix, prefixLen);
    out.Fill(Ch('0'), zeros);
    out.Ascii(body, bodyLen);
    out.Fill(Ch('0'), innerZeros);
    out.Ascii(tail, tailLen);
    if (spec.left)
        out.Fill(Ch(' '), pad);
}

template <class Ch>
void PutInteger(Sink<Ch>& out, const Spec& spec, uint64_t magnitude, char sign, unsigned base,
                bool upper, bool hexPrefix) {
    const char* digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[24];
    int  count = 0;
    // Digits are stored backwards from the end of the buffer. Zero yields none; its single "0"
    // comes from the default precision of 1, so "%.0d" of 0 prints nothing.
    for (uint64_t v = magnitude; v; v /= base)
        digits[sizeof digits - 1 - count++] = digitSet[v % base];
    const char* first = digits + sizeof digits - count;

    int prec = spec.prec < 0 ? 1 : spec.prec;
    // The value 8 has the octal digits "10", so prec becomes 3 and the output "010". A precision
    // that already adds a leading zero is left alone.
    if (spec.alt && base == 8 && prec <= count)
        prec = count + 1;  // # makes an octal number start with 0
    char   prefix[2];
    size_t prefixLen = 0;
    if (sign)
        prefix[prefixLen++] = sign;
    // Callers that ask for the hex prefix pass no sign, so writing over prefix[0] loses nothing
    // and two characters suffice. Zero gets no prefix.
    if (hexPrefix && magnitude) {
        prefix[0] = '0';
        prefix[1] = upper ? 'X' : 'x';
        prefixLen = 2;
    }
    int64_t zeros = prec > count ? prec - count : 0;
    // The 0 flag counts only without - and without a precision. "%05d" of -42 has room for 5 - 1 -
    // 2 = 2 zeros, giving "-0042".
    if (spec.zero && !spec.left && spec.prec < 0) {
        int64_t fill = spec.width - int64_t(prefixLen) - count;
        if (fill > zeros)
            zeros = fill;
    }
    PutPadded(out, spec, prefix, prefixLen, zeros, first, size_t(count));
}

int ToChars(char* buf, double value, std::chars_format format, int prec) {
    return int(std::to_chars(buf, buf + kFloatBuffer, value, format, prec).ptr - buf);
}

// Digits of a finite, non-negative value: buf[0, split) then `zeros` zeros
// then buf[split, len) (the exponent part, if any).
struct FloatText {
    char buf[kFloatBuffer + 4];
    int  len;
    int  split;
    int  zeros;
};

void InsertAt(FloatText& t, int at, char c) {
    std::memmove(t.buf + at + 1, t.buf + at, size_t(t.len - at));
    t.buf[at] = c;
    ++t.len;
}

// Fixed text has no exponent part, so split equals len. Decimals past the cap are only counted: a
// precision of 1200 converts 1100 and leaves 100 in zeros for PutPadded.
void MakeFixed(FloatText& t, double v, int prec) {
    int c   = prec < kMaxFloatDigits ? prec : kMaxFloatDigits;
    t.len   = ToChars(t.buf, v, std::chars_format::fixed, c);
    t.split = t.len;
    t.zeros = prec - c;
}

void MakeScientific(FloatText& t, double v, int prec) {
    int c   = prec < kMaxFloatDigits ? prec : kMaxFloatDigits;
    t.len   = ToChars(t.buf, v, std::chars_format::scientific, c);
    t.split = int(static_cast<char*>(std::memchr(t.buf, 'e', size_t(t.len))) - t.buf);
    t.zeros = prec - c;
}

void MakeFloatText(FloatText& t, double v, char conv, const Spec& spec) {
    int prec = spec.prec < 0 ? 6 : spec.prec;
    if (conv == 'f') {
        MakeFixed(t, v, prec);
    } else if (conv == 'e') {
        MakeScientific(t, v, prec);
    } else {
        // %g: the exponent of the e-style form at P significant digits picks
        // the notation; then trailing zeros go unless # keeps them.
        int p = prec ? prec : 1;
        // The exponent is read after rounding to P digits: 999999.9 at the default 6 becomes
        // 1.00000e+06 and stays in e notation.
        MakeScientific(t, v, p - 1);
        int exponent = 0;
        // The 'e' is at split and the sign at split + 1; from_chars starts after the sign because
        // it rejects a '+'.
        std::from_chars(t.buf + t.split + 2, t.buf + t.len, exponent);
        if (t.buf[t.split + 1] == '-')
            exponent = -exponent;
        // P - 1 - exponent decimals keep P significant digits. 100 has exponent 2, so 3 decimals
        // give "100.000", which the trimming below turns into "100"; 0.0001 has exponent -4 and
        // gets 9 decimals.
        if (p > exponent && exponent >= -4)
            MakeFixed(t, v, p - 1 - exponent);
        if (!spec.alt) {
            t.zeros = 0;
            // Zeros may go only if they follow a point: "100" from "%.3g" has none and must keep
            // its zeros.
            if (std::memchr(t.buf, '.', size_t(t.split))) {
                int end = t.split;
                while (t.buf[end - 1] == '0')
                    --end;
                if (t.buf[end - 1] == '.')
                    --end;
                std::memmove(t.buf + end, t.buf + t.split, size_t(t.len - t.split));
                t.len -= t.split - end;
                t.split = end;
            }
            return;
        }
    }
    // "%#.0f" of 5 gives "5." and "%#.0e" gives "5.e+00". Moving split past the point keeps it
    // ahead of the deferred zeros and the exponent.
    if (spec.alt && !std::memchr(t.buf, '.', size_t(t.split))) {
        InsertAt(t, t.split, '.');
        ++t.split;
    }
}

template <class Ch>
void PutFloat(Sink<Ch>& out, const Spec& spec, double v, char conv) {
    bool upper = conv >= 'A' && conv <= 'Z';
    conv       = char(conv | 0x20);
    char sign  = std::signbit(v) ? '-' : spec.plus ? '+' : spec.space ? ' ' : 0;
    size_t signLen = sign ? 1 : 0;
    // Infinities and NaNs must leave before MakeFloatText, which needs digits to work on. They
    // ignore the 0 flag and are padded with spaces.
    if (!std::isfinite(v)) {
        const char* word = std::isnan(v) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        PutPadded(out, spec, &sign, signLen, 0, word, 3);
        return;
    }
    static thread_local FloatText t;
    MakeFloatText(t, std::fabs(v), conv, spec);
    if (upper)
        for (int i = t.split; i < t.len; ++i)
            if (t.buf[i] == 'e')
                t.buf[i] = 'E';
    int64_t zeros = 0;
    if (spec.zero && !spec.left) {
        // "%08.2f" of -3.14159 has a sign and the four characters "3.14", so 8 - 1 - 4 = 3 zeros
        // go between them: "-0003.14".
        int64_t fill = spec.width - int64_t(signLen) - t.len - t.zeros;
        if (fill > 0)
            zeros = fill;
    }
    PutPadded(out, spec, &sign, signLen, zeros, t.buf, size_t(t.split), t.zeros,
              t.buf + t.split, size_t(t.len - t.split));
}

// Text of either width into the format's width. Precision and width count
// output units; a character is never split.
template <class Ch, class Src>
void PutText(Sink<Ch>& out, const Spec& spec, const Src* s) {
    static constexpr Src kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    if (!s)
        s = kNull;
    size_t limit = spec.prec < 0 ? SIZE_MAX : size_t(spec.prec);
    size_t units;
    if constexpr (std::is_same_v<Ch, Src>) {
        // The limit is tested before the unit is read, so text of the format's own width needs no
        // terminator when a precision covers it.
        for (units = 0; units < limit && s[units];)
            ++units;
    } else {
        // This pass only measures, because left padding must go out before the text. The second
        // pass has the same limit and stops at the same character: with a limit of 4 bytes, U+00E9
        // takes 2, U+20AC would need 3 more, and units is 2.
        units = StrTranscode<Ch>(s, limit, [](const Ch*, unsigned) {});
    }
    int64_t pad = spec.width - int64_t(units);
    if (!spec.left)
        out.Fill(Ch(' '), pad);
    if constexpr (std::is_same_v<Ch, Src>) {
        for (size_t i = 0; i < units; ++i)
            out.Put(s[i]);
    } else {
        StrTranscode<Ch>(s, limit, [&out](const Ch* units, unsigned n) {
            for (unsigned i = 0; i < n; ++i)
                out.Put(units[i]);
        });
    }
    if (spec.left)
        out.Fill(Ch(' '), pad);
}

// In a 16-bit format s takes 16-bit text and S 8-bit text; in an 8-bit format it is the reverse.
// An h, l or w prefix settles the width by itself.
template <class Ch>
bool IsNarrowText(const Spec& spec) {
    switch (spec.text) {
    case TextWidth::kNarrow: return true;
    case TextWidth::kWide:   return false;
    case TextWidth::kOwn:    return std::is_same_v<Ch, char>;
    default:                 return !std::is_same_v<Ch, char>;
    }
}

template <class Ch>
void PutChar(Sink<Ch>& out, const Spec& spec, int value) {
    Spec plain = spec;
    // A precision would limit the output units and could drop the character, so PutText gets none.
    plain.prec = -1;
    if (IsNarrowText<Ch>(spec) == std::is_same_v<Ch, char>) {
        // Same width: the unit goes out as it is, even a zero.
        if (!spec.left)
            out.Fill(Ch(' '), spec.width - 1);
        out.Put(Ch(value));
        if (spec.left)
            out.Fill(Ch(' '), spec.width - 1);
    } else if (IsNarrowText<Ch>(spec)) {
        // A lone byte of 0x80 or more is malformed UTF-8 and comes out as U+FFFD. A zero makes the
        // string empty, which leaves just the padding.
        const char one[2] = {char(value), 0};
        PutText(out, plain, one);
    } else {
        const char16_t one[2] = {char16_t(value), 0};
        PutText(out, plain, one);
    }
}

// Without a digit this returns 0 and leaves f where it is, so "%.f" means a precision of 0.
template <class Ch>
int ReadNumber(const Ch*& f) {
    int64_t v = 0;
    for (; *f >= '0' && *f <= '9'; ++f)
        if (v < 0x10000000)
            v = v * 10 + (*f - '0');
    return int(v);
}

// Parses one conversion after its '%'; returns false when the format ends
// inside it.
template <class Ch>
bool ParseSpec(const Ch*& f, Spec& spec, Args& args) {
    for (;; ++f) {
        if (*f == '-')
            spec.left = true;
        else if (*f == '+')
            spec.plus = true;
        else if (*f == ' ')
            spec.space = true;
        else if (*f == '#')
            spec.alt = true;
        else if (*f == '0')
            spec.zero = true;
        else
            break;
    }
    if (*f == '*') {
        ++f;
        // Starred values are fetched width first, then precision, before the argument to convert.
        // A negative width means left alignment; INT32_MIN has no positive counterpart and becomes
        // INT32_MAX.
        int w = va_arg(args.ap, int);
        if (w < 0) {
            spec.left = true;
            w = w == INT32_MIN ? INT32_MAX : -w;
        }
        spec.width = w;
    } else {
        spec.width = ReadNumber(f);
    }
    if (*f == '.') {
        ++f;
        if (*f == '*') {
            ++f;
            int p = va_arg(args.ap, int);
            spec.prec = p < 0 ? -1 : p;
        } else {
            spec.prec = ReadNumber(f);
        }
    }
    switch (*f) {
    case 'h':
        ++f;
        spec.size = IntSize::kShort;
        spec.text = TextWidth::kNarrow;
        if (*f == 'h') {
            ++f;
            spec.size = IntSize::kChar;
        }
        break;
    // A single l leaves integers at 32 bits, the size of long on Windows, and only marks text as
    // 16-bit.
    case 'l':
        ++f;
        spec.text = TextWidth::kWide;
        if (*f == 'l') {
            ++f;
            spec.size = IntSize::k64;
        }
        break;
    case 'w':
        ++f;
        spec.text = TextWidth::kWide;
        break;
    case 'L':
        ++f;
        spec.longDouble = true;
        break;
    case 'j': case 'z': case 't':
        ++f;
        spec.size = IntSize::k64;
        break;
    case 'I':
        ++f;
        if (f[0] == '6' && f[1] == '4') {
            f += 2;
            spec.size = IntSize::k64;
        } else if (f[0] == '3' && f[1] == '2') {
            f += 2;
        } else {
            spec.size = IntSize::k64;  // pointer-sized
        }
        break;
    default:
        break;
    }
    return *f != 0;
}

template <class Ch>
void Convert(Sink<Ch>& out, Spec& spec, Ch conv, Args& args, const Ch* start, const Ch* end) {
    switch (conv) {
    case 'd': case 'i': {
        int64_t  v   = ReadSigned(args, spec.size);
        // Negating after the cast to unsigned avoids signed overflow: the lowest 64-bit value
        // gives the magnitude 2^63.
        uint64_t mag = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
        char     sign = v < 0 ? '-' : spec.plus ? '+' : spec.space ? ' ' : 0;
        PutInteger(out, spec, mag, sign, 10, false, false);
        break;
    }
    case 'u':
        PutInteger(out, spec, ReadUnsigned(args, spec.size), 0, 10, false, false);
        break;
    case 'o':
        PutInteger(out, spec, ReadUnsigned(args, spec.size), 0, 8, false, false);
        break;
    case 'x': case 'X':
        PutInteger(out, spec, ReadUnsigned(args, spec.size), 0, 16, conv == 'X', spec.alt);
        break;
    case 'p': {
        auto v = reinterpret_cast<uintptr_t>(va_arg(args.ap, void*));
        // A bare "%p" prints all digits of the pointer, 16 for 8-byte pointers, in upper case and
        // without 0x.
        if (spec.prec < 0 && !spec.width)
            spec.prec = 2 * sizeof(void*);
        PutInteger(out, spec, v, 0, 16, true, spec.alt);
        break;
    }
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': {
        double v = spec.longDouble ? double(va_arg(args.ap, long double)) : va_arg(args.ap, double);
        PutFloat(out, spec, v, char(conv));
        break;
    }
    case 's': case 'S':
        if (conv == 'S' && spec.text == TextWidth::kOwn)
            spec.text = TextWidth::kOther;
        if (IsNarrowText<Ch>(spec))
            PutText(out, spec, va_arg(args.ap, const char*));
        else
            PutText(out, spec, va_arg(args.ap, const char16_t*));
        break;
    case 'c': case 'C':
        if (conv == 'C' && spec.text == TextWidth::kOwn)
            spec.text = TextWidth::kOther;
        PutChar(out, spec, va_arg(args.ap, int));
        break;
    case 'n':
        // Writing through an argument is refused; the pointer is only consumed.
        (void)va_arg(args.ap, void*);
        break;
    case '%':
        out.Put(Ch('%'));
        break;
    default:
        // Unknown conversions are copied as they stand.
        for (const Ch* p = start; p < end; ++p)
            out.Put(*p);
        break;
    }
}

// Formats into dest; *cut (if given) tells whether anything was dropped.
// Once the destination is full the rest of the format still runs so that the
// cut is known exactly; the sink drops its output at no cost.
template <class Ch>
int Format(Ch* dest, unsigned chars, const Ch* format, va_list ap, bool* cut = nullptr) {
    if (!chars) {
        if (cut)
            *cut = true;
        return 0;
    }
    Sink<Ch> out{dest, chars - 1, 0, false};
    Args     args;
    // Working on a copy leaves ap at its start, which AppendFormat relies on when it formats again
    // with a larger window.
    va_copy(args.ap, ap);
    const Ch* f = format;
    while (*f) {
        if (*f != '%') {
            out.Put(*f++);
            continue;
        }
        const Ch* start = f++;
        Spec spec;
        if (!ParseSpec(f, spec, args)) {
            for (const Ch* p = start; p < f; ++p)
                out.Put(*p);
            break;
        }
        Ch conv = *f++;
        Convert(out, spec, conv, args, start, f);
    }
    va_end(args.ap);
    // n is at most chars - 1, so the terminator fits even when output was cut. The count returned
    // is of the units stored, without the terminator.
    dest[out.n] = 0;
    if (cut)
        *cut = out.cut;
    return int(out.n);
}

// Formats into growable text, doubling a window past its count until the
// output fits; the count then covers the new terminator.
template <class Ch>
void AppendFormat(TArray<Ch>* dest, const Ch* format, va_list ap) {
    // An existing terminator is dropped so that the new text continues the old. The output starts
    // in its place, so no argument may point at dest's own text.
    uint32_t count = dest->Count();
    if (count && !dest->Top())
        --count;
    // Each turn starts again from the same count. An output of 200 characters is cut at 127 in the
    // first window and fits in the second, of 256.
    for (uint32_t window = 128;; window *= 2) {
        dest->SetCount(count);
        dest->Reserve(count + window);
        bool cut;
        int  written = Format(dest->Ptr() + count, window, format, ap, &cut);
        if (!cut) {
            dest->SetCount(count + uint32_t(written) + 1);
            break;
        }
    }
    ASSERTMSG(!dest->Top(), "!*dest->Top()");
}

}  // namespace

// Returns the units stored without the terminator. Output too long for count is cut, and the
// return value does not tell.
int StrVPrintf(char16_t dest[], unsigned count, const char16_t format[], va_list args) {
    int result = Format(dest, count, format, args);
    ASSERT(result <= (int)count);
    return result;
}

int StrVPrintfA(char dest[], unsigned count, const char format[], va_list args) {
    int result = Format(dest, count, format, args);
    ASSERT(result <= (int)count);
    return result;
}

int StrPrintf(char16_t dest[], unsigned chars, const char16_t format[], ...) {
    va_list args;
    va_start(args, format);
    int result = StrVPrintf(dest, chars, format, args);
    va_end(args);
    return result;
}

int StrPrintfA(char dest[], unsigned chars, const char format[], ...) {
    va_list args;
    va_start(args, format);
    int result = StrVPrintfA(dest, chars, format, args);
    va_end(args);
    return result;
}

void StrAppendPrintf(TArray<char16_t>* dest, const char16_t format[], ...) {
    va_list args;
    va_start(args, format);
    AppendFormat(dest, format, args);
    va_end(args);
}

void StrAppendPrintfA(TArray<char>* dest, const char format[], ...) {
    va_list args;
    va_start(args, format);
    AppendFormat(dest, format, args);
    va_end(args);
}

void StrAppendVPrintfA(TArray<char>* dest, const char format[], va_list args) {
    AppendFormat(dest, format, args);
}
