// Zero-terminated strings in caller-owned buffers. The program's own text is
// UTF-16 (char16_t); the 8-bit twins, suffixed A, serve file formats, sockets
// and log formats. Capacities are in characters (code units or bytes) and
// include the terminator: nothing is ever written past them, output is cut,
// and it is always terminated unless the capacity is 0. A count of
// STR_NO_LIMIT (all bits set) means no limit.
#pragma once
#include <cstdarg>
#include <cstdint>

constexpr unsigned STR_NO_LIMIT = unsigned(-1);

// Growable text: a character array whose count includes the terminating zero.
template <class T>
class TArray;

unsigned StrLen(const char16_t str[]);
unsigned StrLenA(const char str[]);
// Bytes including the terminator.
unsigned StrBytes(const char16_t str[]);
unsigned StrBytesA(const char str[]);

void     StrCopy(char16_t dest[], const char16_t source[], unsigned chars);
// Returns the characters copied.
unsigned StrCopyEx(char16_t dest[], const char16_t source[], unsigned chars);
// Returns the capacity left over: chars minus the characters copied (1 when
// cut, 0 when chars is 0).
unsigned StrCopyA(char dest[], const char source[], unsigned chars);
// The destination's own length counts against chars.
void     StrCat(char16_t dest[], const char16_t source[], unsigned chars);
void     StrCatA(char dest[], const char source[], unsigned chars);
// A copy in a new block from MemAlloc; the caller frees it with MemFree.
char16_t* StrDup(const char16_t source[]);
char*     StrDupA(const char source[]);

// First ch within count characters; the terminator itself can be found.
const char16_t* StrChr(const char16_t str[], char16_t ch, unsigned count = STR_NO_LIMIT);
const char*     StrChrA(const char str[], char ch, unsigned count = STR_NO_LIMIT);
// Last ch before the terminator.
const char16_t* StrRChr(const char16_t str[], char16_t ch);
const char*     StrRChrA(const char str[], char ch);
// An empty needle matches at the start.
const char16_t* StrStr(const char16_t haystack[], const char16_t needle[]);
const char*     StrStrA(const char haystack[], const char needle[]);
const char16_t* StrStrI(const char16_t haystack[], const char16_t needle[]);
const char*     StrStrIA(const char haystack[], const char needle[]);

inline char16_t* StrChr(char16_t str[], char16_t ch, unsigned count = STR_NO_LIMIT) {
    return const_cast<char16_t*>(StrChr(const_cast<const char16_t*>(str), ch, count));
}
inline char* StrChrA(char str[], char ch, unsigned count = STR_NO_LIMIT) {
    return const_cast<char*>(StrChrA(const_cast<const char*>(str), ch, count));
}
inline char16_t* StrRChr(char16_t str[], char16_t ch) {
    return const_cast<char16_t*>(StrRChr(const_cast<const char16_t*>(str), ch));
}
inline char* StrRChrA(char str[], char ch) {
    return const_cast<char*>(StrRChrA(const_cast<const char*>(str), ch));
}

// -1, 0 or 1. StrCmp compares unsigned code units; StrCmpA compares signed
// bytes, so 0x80-0xFF order before ASCII. The I forms fold only A-Z.
int StrCmp(const char16_t a[], const char16_t b[], unsigned count = STR_NO_LIMIT);
int StrCmpA(const char a[], const char b[], unsigned count = STR_NO_LIMIT);
int StrCmpI(const char16_t a[], const char16_t b[], unsigned count = STR_NO_LIMIT);
int StrCmpIA(const char a[], const char b[], unsigned count = STR_NO_LIMIT);

// Fold A-Z (only) to a-z.
void StrLower(char16_t str[], unsigned chars);
void StrCopyLower(char16_t dest[], const char16_t source[], unsigned chars);
// Also folds the Latin-1 capitals 0xC0-0xDD except 0xD7 and 0xD8.
char16_t StrCharToLower(char16_t ch);
// "0123456789ABCDEF"[value & 15]
char StrHexDigit(unsigned value);

uint32_t StrHash(const char16_t str[], unsigned count = STR_NO_LIMIT);
uint32_t StrHashA(const char str[], unsigned count = STR_NO_LIMIT);
// StrHash with a-z folded to A-Z.
uint32_t StrHashI(const char16_t str[], unsigned count = STR_NO_LIMIT);

// printf-style formatting with the old Windows conventions: %s and %c take
// text of the format's own width, %S and %C of the other width (%hs/%hc are
// always 8-bit, %ls/%lc/%ws/%wc always wide); l is 32-bit, ll, I64, j, z, t
// and I are 64-bit; %p is upper-case hex of the pointer's full width; %n is
// refused. (No printf format attribute: the compiler would check the glibc
// meanings.) Returns the characters written; when the output does not fit it
// is cut to chars - 1 characters, which is then the result (0 for chars 0).
int StrPrintf(char16_t dest[], unsigned chars, const char16_t format[], ...);
int StrPrintfA(char dest[], unsigned chars, const char format[], ...);
int StrVPrintf(char16_t dest[], unsigned chars, const char16_t format[], va_list args);
int StrVPrintfA(char dest[], unsigned chars, const char format[], va_list args);

// Appends formatted text to growable text (a trailing terminator is replaced;
// the count afterwards includes the new terminator).
void StrAppendPrintf(TArray<char16_t>* dest, const char16_t format[], ...);
void StrAppendPrintfA(TArray<char>* dest, const char format[], ...);
void StrAppendVPrintfA(TArray<char>* dest, const char format[], va_list args);

// Next token at *cursor. Leading separators are skipped; a double quote that
// is one of the separators opens a quoted token that only a double quote
// ends. Characters beyond the capacity are consumed and dropped. True when
// the token had a character or was quoted (so "" is an empty token).
bool StrToken(const char16_t** cursor, const char16_t separators[], char16_t dest[],
              unsigned chars);
// The same into an empty growable text, which gets the whole token and its terminator.
bool StrTokenArray(const char16_t** cursor, TArray<char16_t>* destArray,
                   const char16_t separators[]);

// The C library's rules (leading blanks, sign, base 0 = by prefix) with
// 32-bit results: out-of-range values clamp as a 32-bit strtol/strtoul would.
int32_t  StrToInt(const char16_t text[], const char16_t** end, int base);
int32_t  StrToIntA(const char text[], const char** end, int base);
uint32_t StrToUnsigned(const char16_t text[], const char16_t** end, int base);
uint32_t StrToUnsignedA(const char text[], const char** end, int base);
int64_t  StrToInt64A(const char text[], const char** end, int base);
// Decimal (and hexadecimal) floating text as the C library reads it in the C
// locale, whatever the process locale is.
float    StrToFloat(const char text[], const char** end);

// Decimal digits of value, the leading ones kept when cut; returns the digits written.
unsigned StrFromU64A(char dest[], unsigned chars, uint64_t value);

// Reads 2 * bytes hexadecimal digits after an optional 0x, skipping characters
// of separators (may be null). False on any other character or an early end;
// on success *cursor is left just past the last digit.
bool StrHexToBytes(const char** cursor, unsigned bytes, uint8_t dest[], const char separators[]);

// UTF-8 of each code unit on its own (a surrogate becomes three bytes); a
// character is never split. Returns the bytes written without the terminator.
unsigned StrUnicodeToUtf8(char dest[], const char16_t source[], unsigned destBytes);
// Bytes StrUnicodeToUtf8 needs for count units, terminator included.
unsigned StrUtf8Bytes(const char16_t source[], unsigned count = STR_NO_LIMIT);
// Sequences of up to three bytes; stray bytes are dropped. Returns the
// characters written without the terminator.
unsigned StrUtf8ToUnicode(char16_t dest[], const char source[], unsigned destChars);
unsigned StrUtf8ToUnicodeN(char16_t dest[], const char source[], unsigned sourceBytes,
                           unsigned destChars);
