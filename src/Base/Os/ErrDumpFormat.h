// The crash reporter's own text tools: a bounded printf-style formatter and
// UTF-16/UTF-8 conversion that touch neither the heap nor locks, so they work
// inside a signal handler.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Formats into dst; output that does not fit is cut and dst is always
// terminated (capacity > 0). Returns the characters written.
// Conversions: d i u x X o c s S p %, flags - + space # 0, width and precision
// (numbers or *), lengths hh h l ll z j t. %s is 8-bit, %S UTF-16 (written as
// UTF-8), %p is 16 upper-case hex digits.
size_t ErrVFormat(char dst[], size_t capacity, const char format[], va_list args);
size_t ErrFormat(char dst[], size_t capacity, const char format[], ...);

// Converts up to a terminator; cut at a whole character, always terminated.
// Returns the units written. Unpaired surrogates and bad bytes become U+FFFD.
size_t ErrUtf16ToUtf8(char dst[], size_t capacity, const char16_t src[]);
size_t ErrUtf8ToUtf16(char16_t dst[], size_t capacity, const char src[]);
