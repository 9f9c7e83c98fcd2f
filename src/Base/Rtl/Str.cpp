// Lengths, copies, searches, comparisons, hashes, tokens and number parsing.
// Each wide function and its 8-bit twin share one template.
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrAlpha.h"

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"

namespace {

// StrCmpA orders bytes as signed values; wide text compares unsigned units.
inline int32_t Unit(char c) { return static_cast<signed char>(c); }
// Widens to 0-65535, so units from 0x8000 up stay positive and order after all smaller ones.
inline int32_t Unit(char16_t c) { return c; }

// Leaves every character outside A-Z as it is, accented capitals included. The sum is computed as
// int, hence the cast back to Ch.
template <class Ch>
inline Ch FoldAZ(Ch c) {
    return (c >= 'A' && c <= 'Z') ? Ch(c + ('a' - 'A')) : c;
}

template <class Ch>
unsigned Len(const Ch* s) {
    const Ch* p = s;
    while (*p)
        ++p;
    return unsigned(p - s);
}

// Returns the characters copied, without the terminator. With chars 4, "hello" becomes "hel" and
// the result is 3; with chars 1 only the terminator is written.
template <class Ch>
unsigned Copy(Ch* dest, const Ch* source, unsigned chars) {
    if (!chars)
        return 0;
    unsigned n = 0;
    while (n + 1 < chars && source[n]) {
        dest[n] = source[n];
        ++n;
    }
    dest[n] = 0;
    return n;
}

template <class Ch>
void Cat(Ch* dest, const Ch* source, unsigned chars) {
    // Testing chars first keeps the scan inside the buffer. With "ab" in a buffer of 5, Copy gets
    // the remaining 3 and adds at most two characters. If no terminator lies within the capacity,
    // chars reaches 0 and Copy writes nothing.
    while (chars && *dest) {
        ++dest;
        --chars;
    }
    Copy(dest, source, chars);
}

template <class Ch>
Ch* Dup(const Ch* source) {
    // Widened before the + 1 and the multiplication, so neither is done in 32 bits.
    size_t bytes = (size_t(Len(source)) + 1) * sizeof(Ch);
    auto* copy = static_cast<Ch*>(MemAlloc(bytes, 0, "Base\\Rtl\\Str", 252));
    MemCopy(copy, source, bytes);
    return copy;
}

template <class Ch>
const Ch* Chr(const Ch* s, Ch ch, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        // The match is tested before the terminator, so searching for 0 finds the end of the
        // string.
        if (s[i] == ch)
            return s + i;
        if (!s[i])
            break;
    }
    return nullptr;
}

// The loop stops before the terminator is compared, so unlike Chr this gives null when ch is 0.
template <class Ch>
const Ch* RChr(const Ch* s, Ch ch) {
    const Ch* found = nullptr;
    for (; *s; ++s)
        if (*s == ch)
            found = s;
    return found;
}

template <bool kFold, class Ch>
const Ch* Find(const Ch* haystack, const Ch* needle) {
    for (;; ++haystack) {
        unsigned i = 0;
        // Cannot run past the haystack: its terminator differs from any needle character still to
        // be matched.
        while (needle[i] && (kFold ? FoldAZ(haystack[i]) == FoldAZ(needle[i])
                                   : haystack[i] == needle[i]))
            ++i;
        // Tested before the haystack's end, so an empty needle matches even an empty haystack.
        if (!needle[i])
            return haystack;
        if (!*haystack)
            return nullptr;
    }
}

template <bool kFold, class Ch>
int Cmp(const Ch* a, const Ch* b, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        // Folding goes to lower case, which affects order as well as equality: '_' (0x5F) sorts
        // after 'Z' (0x5A) without folding, but before it with folding, as 'Z' is then compared as
        // 0x7A.
        int32_t x = Unit(kFold ? FoldAZ(a[i]) : a[i]);
        int32_t y = Unit(kFold ? FoldAZ(b[i]) : b[i]);
        // A shorter string is settled here, its terminator counting as 0. "ab" therefore precedes
        // "abc", but as 8-bit text it follows "ab\x80", whose last byte counts as -128.
        if (x != y)
            return x > y ? 1 : -1;
        if (!x)
            break;
    }
    return 0;
}

// Indexed by the low four bits of the running value in Hash, so it must keep 16 entries; changing
// one changes the hashes of texts that reach it.
constexpr uint32_t kHashTable[16] = {
    0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D,
    0x726F48ED, 0xCE1C088C, 0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27,
    0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F,
};

template <bool kUpper, class Ch>
uint32_t Hash(const Ch* s, unsigned count) {
    // An empty string or a count of 0 returns the starting r unchanged.
    uint32_t h = 0xE2C15C9D, r = 0x325D1EAE, t = 0x2170A28A;
    for (unsigned i = 0; i < count && s[i]; ++i) {
        // 8-bit characters are sign-extended: byte 0xE9 enters as 0xFFFFFFE9, while the wide unit
        // 0xE9 enters as 0xE9. The twins thus feed in the same values for ASCII text, but not for
        // bytes from 0x80 up.
        uint32_t c = uint32_t(Unit(s[i]));
        if (kUpper && c >= 'a' && c <= 'z')
            c -= 32;
        // Order matters: h takes in the character first, then picks the table entry for t, and r
        // mixes in both. Earlier characters are shifted out of h in time, but t and r carry their
        // effect on.
        h = c ^ (h << 3);
        t += kHashTable[h & 15];
        r ^= t + h;
    }
    return r;
}

// Number parsing after the C library: blanks, sign, base prefix, digits.
template <class Ch>
inline bool IsBlank(Ch c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

template <class Ch>
inline int DigitValue(Ch c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // Above the highest base, 36, so the terminator and any other non-digit end a digit loop in
    // every base.
    return 99;
}

struct Parsed {
    // Meaningless once overflow is set, since digits after the failing one may still be added; the
    // converters therefore test overflow first.
    uint64_t magnitude;
    bool     negative;
    bool     overflow;  // beyond 64 bits
    bool     any;       // at least one digit
};

// Shared by all the integer parsers, which apply their own range limits to the result. It reports
// sign and magnitude separately, so each can clamp before negating. A base other than 0 or 2-36
// gives zero with the end at the start of the text.
template <class Ch>
Parsed ParseInteger(const Ch* text, const Ch** end, int base) {
    Parsed r{0, false, false, false};
    const Ch* p = text;
    if (base < 0 || base == 1 || base > 36) {
        if (end)
            *end = text;
        return r;
    }
    while (IsBlank(*p))
        ++p;
    // Steps over one sign of either kind, but only a minus sets negative.
    if (*p == '-' || *p == '+')
        r.negative = *p++ == '-';
    // "0x" counts as a prefix only when a hex digit follows; otherwise the 0
    // alone is the number and the end points at the x.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        DigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        // The leading 0 is not skipped: it is parsed as an octal digit, so a plain "0" still
        // counts as a number. "08" gives 0 with the end at the 8.
        base = *p == '0' ? 8 : 10;
    }
    for (int d; (d = DigitValue(*p)) < base; ++p) {
        r.any = true;
        // The check magnitude * base + d <= UINT64_MAX, rearranged so that it cannot wrap itself.
        // After an overflow the loop goes on consuming digits, so the end still lands past the
        // whole number.
        if (r.magnitude > (UINT64_MAX - unsigned(d)) / unsigned(base))
            r.overflow = true;
        else
            r.magnitude = r.magnitude * unsigned(base) + unsigned(d);
    }
    // Without digits the end goes back to the very start, before any blanks and sign already
    // passed.
    if (end)
        *end = r.any ? p : text;
    if (!r.any)
        r.negative = false;
    return r;
}

// strtol with a 32-bit long.
template <class Ch>
int32_t ToInt32(const Ch* text, const Ch** end, int base) {
    Parsed r = ParseInteger(text, end, base);
    // A magnitude of exactly 0x80000000 is allowed here. Negating in unsigned arithmetic avoids
    // signed overflow: "-2147483648" gives 0x80000000, which converts to INT32_MIN.
    if (r.negative)
        return (r.overflow || r.magnitude > 0x80000000u) ? INT32_MIN
                                                         : int32_t(0 - uint32_t(r.magnitude));
    return (r.overflow || r.magnitude > INT32_MAX) ? INT32_MAX : int32_t(r.magnitude);
}

// strtoul with a 32-bit unsigned long: a negative number is negated modulo
// 2^32, but only after the magnitude passed the range check.
template <class Ch>
uint32_t ToUInt32(const Ch* text, const Ch** end, int base) {
    Parsed r = ParseInteger(text, end, base);
    if (r.overflow || r.magnitude > UINT32_MAX)
        return UINT32_MAX;
    uint32_t v = uint32_t(r.magnitude);
    // "-1" gives 4294967295.
    return r.negative ? 0 - v : v;
}

inline bool InSet(char16_t c, const char16_t* set) {
    for (; *set; ++set)
        if (*set == c)
            return true;
    return false;
}

// A null set contains nothing, which lets StrHexToBytes work without separators.
inline bool InSetA(char c, const char* set) {
    if (set)
        for (; *set; ++set)
            if (*set == c)
                return true;
    return false;
}

// Finds the next token and hands its characters to emit; the cursor ends at
// the token's end (past a closing quote).
template <class Emit>
bool Token(const char16_t** cursor, const char16_t* separators, Emit&& emit) {
    const char16_t* p = *cursor;
    bool quoted = false;
    // A quote is noticed only if it is in the separator set, because the loop ends at the first
    // character outside it.
    for (; *p && InSet(*p, separators); ++p) {
        if (*p == u'"') {
            quoted = true;
            ++p;
            break;
        }
    }
    bool any = false;
    for (; *p; ++p) {
        // The ending character is not consumed. With space and quote as separators, a"b c" first
        // gives a, and the next call starts at the quote and gives b c.
        if (quoted ? *p == u'"' : InSet(*p, separators))
            break;
        any = true;
        emit(*p);
    }
    // Steps over the closing quote, or the next call would take it for an opening one. An unclosed
    // quoted token runs to the end of the text.
    if (quoted && *p == u'"')
        ++p;
    *cursor = p;
    return any || quoted;
}

}  // namespace

unsigned StrLen(const char16_t str[]) { return Len(str); }
unsigned StrLenA(const char str[]) { return Len(str); }
unsigned StrBytes(const char16_t str[]) { return 2 * Len(str) + 2; }
unsigned StrBytesA(const char str[]) { return Len(str) + 1; }

void StrCopy(char16_t dest[], const char16_t source[], unsigned chars) {
    Copy(dest, source, chars);
}
unsigned StrCopyEx(char16_t dest[], const char16_t source[], unsigned chars) {
    return Copy(dest, source, chars);
}
unsigned StrCopyA(char dest[], const char source[], unsigned chars) {
    // "hello" into 8 returns 3, which includes the terminator's place.
    return chars - Copy(dest, source, chars);
}
void StrCat(char16_t dest[], const char16_t source[], unsigned chars) { Cat(dest, source, chars); }
void StrCatA(char dest[], const char source[], unsigned chars) { Cat(dest, source, chars); }
char16_t* StrDup(const char16_t source[]) { return Dup(source); }
char* StrDupA(const char source[]) { return Dup(source); }

const char16_t* StrChr(const char16_t str[], char16_t ch, unsigned count) {
    return Chr(str, ch, count);
}
const char* StrChrA(const char str[], char ch, unsigned count) { return Chr(str, ch, count); }
const char16_t* StrRChr(const char16_t str[], char16_t ch) { return RChr(str, ch); }
const char* StrRChrA(const char str[], char ch) { return RChr(str, ch); }
const char16_t* StrStr(const char16_t h[], const char16_t n[]) { return Find<false>(h, n); }
const char* StrStrA(const char h[], const char n[]) { return Find<false>(h, n); }
const char16_t* StrStrI(const char16_t h[], const char16_t n[]) { return Find<true>(h, n); }
const char* StrStrIA(const char h[], const char n[]) { return Find<true>(h, n); }

int StrCmp(const char16_t a[], const char16_t b[], unsigned n) { return Cmp<false>(a, b, n); }
int StrCmpA(const char a[], const char b[], unsigned n) { return Cmp<false>(a, b, n); }
int StrCmpI(const char16_t a[], const char16_t b[], unsigned n) { return Cmp<true>(a, b, n); }
int StrCmpIA(const char a[], const char b[], unsigned n) { return Cmp<true>(a, b, n); }

void StrLower(char16_t str[], unsigned chars) {
    // Stops one short of chars, the place reserved for the terminator.
    for (unsigned i = 0; i + 1 < chars && str[i]; ++i)
        str[i] = FoldAZ(str[i]);
}

void StrCopyLower(char16_t dest[], const char16_t source[], unsigned chars) {
    unsigned n = Copy(dest, source, chars);
    for (unsigned i = 0; i < n; ++i)
        dest[i] = FoldAZ(dest[i]);
}

char16_t StrCharToLower(char16_t ch) {
    // Each folded capital lies 0x20 below its small letter, for example 0xC4 and 0xE4.
    if ((ch >= 0x41 && ch <= 0x5A) || (ch >= 0xC0 && ch <= 0xDD && ch != 0xD7 && ch != 0xD8))
        return char16_t(ch + 0x20);
    return ch;
}

char StrHexDigit(unsigned value) { return "0123456789ABCDEF"[value & 15]; }

uint32_t StrHash(const char16_t str[], unsigned count) { return Hash<false>(str, count); }
uint32_t StrHashA(const char str[], unsigned count) { return Hash<false>(str, count); }
uint32_t StrHashI(const char16_t str[], unsigned count) { return Hash<true>(str, count); }

bool StrToken(const char16_t** cursor, const char16_t separators[], char16_t dest[],
              unsigned chars) {
    unsigned n = 0;
    bool found = Token(cursor, separators, [&](char16_t c) {
        // Dropped characters still pass through Token, so the cursor moves past the whole token:
        // "hello" with chars 4 stores "hel" and leaves the cursor after the o. Without a token,
        // dest becomes empty.
        if (n + 1 < chars)
            dest[n++] = c;
    });
    if (chars)
        dest[n] = 0;
    return found;
}

bool StrTokenArray(const char16_t** cursor, TArray<char16_t>* destArray,
                   const char16_t separators[]) {
    ASSERT(!destArray->Count());
    bool found = Token(cursor, separators, [destArray](char16_t c) { destArray->Add(c); });
    // Added even when no token was found, so the array always ends up as terminated text.
    destArray->Add(u'\0');
    return found;
}

int32_t StrToInt(const char16_t text[], const char16_t** end, int base) {
    return ToInt32(text, end, base);
}
int32_t StrToIntA(const char text[], const char** end, int base) {
    return ToInt32(text, end, base);
}
uint32_t StrToUnsigned(const char16_t text[], const char16_t** end, int base) {
    return ToUInt32(text, end, base);
}
uint32_t StrToUnsignedA(const char text[], const char** end, int base) {
    return ToUInt32(text, end, base);
}

int64_t StrToInt64A(const char text[], const char** end, int base) {
    Parsed r = ParseInteger(text, end, base);
    // The magnitude of INT64_MIN, one more than INT64_MAX; only negative numbers may reach it.
    constexpr uint64_t kMinMagnitude = uint64_t(1) << 63;
    if (r.negative)
        return (r.overflow || r.magnitude > kMinMagnitude) ? INT64_MIN
                                                           : int64_t(0 - r.magnitude);
    return (r.overflow || r.magnitude > uint64_t(INT64_MAX)) ? INT64_MAX : int64_t(r.magnitude);
}

float StrToFloat(const char text[], const char** end) { return OsStrToFloat(text, end); }

unsigned StrFromU64A(char dest[], unsigned chars, uint64_t value) {
    // UINT64_MAX has exactly 20 decimal digits. They are produced lowest first, and the do loop
    // makes 0 yield one digit.
    char digits[20];
    unsigned n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    if (!chars)
        return 0;
    // chars is at least 1 here, so chars - 1 cannot wrap. For 12345 with chars 4, keep is 3 and
    // the copy from the top digit down gives "123".
    unsigned keep = n < chars - 1 ? n : chars - 1;
    for (unsigned i = 0; i < keep; ++i)
        dest[i] = digits[n - 1 - i];
    dest[keep] = 0;
    return keep;
}

// On failure the cursor stays where it was, but dest may already hold the bytes read so far.
bool StrHexToBytes(const char** cursor, unsigned bytes, uint8_t dest[], const char separators[]) {
    const char* p = *cursor;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    // digit counts only hex digits, while p also moves over separators, which may even split a
    // pair. "1A 2B" with a space as separator gives 0x1A, 0x2B. The loop ends right after the last
    // digit, so trailing separators are left unread.
    for (unsigned digit = 0; digit < 2 * bytes; ++p) {
        int v = DigitValue(*p);
        if (v < 16) {
            // Even digits set the whole byte with the high half, so dest needs no clearing; odd
            // digits add the low half.
            if (digit & 1)
                dest[digit / 2] = uint8_t(dest[digit / 2] | v);
            else
                dest[digit / 2] = uint8_t(v << 4);
            ++digit;
        } else if (!*p || !InSetA(*p, separators)) {
            return false;
        }
    }
    *cursor = p;
    return true;
}

bool CharIsAlpha(char16_t ch) {
    // Both ends of each range are inclusive. Digits, the underscore and surrogates fall outside
    // them all.
    static constexpr char16_t ranges[][2] = {
        {0x41, 0x5A},     {0x61, 0x7A},     {0xC0, 0x17F},    {0x391, 0x45F},   {0x3041, 0x3094},
        {0x30A1, 0x30FE}, {0x3105, 0x3129}, {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3},
        {0xF900, 0xFA6A}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
    };
    for (const auto& r : ranges)
        if (ch >= r[0] && ch <= r[1])
            return true;
    return false;
}
