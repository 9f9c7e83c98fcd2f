// Conversions between the program's UTF-16 text and the system's 8-bit code
// page, which is UTF-8 here. Whole code points cross over: a surrogate pair
// becomes one four-byte sequence, and malformed input becomes U+FFFD.
#pragma once

// Both return the characters written without the terminator. When the whole
// source does not fit, the output keeps the characters that fit whole, the
// rest of the destination is zeroed, and the result is destChars - 1.
unsigned StrToNarrow(char dest[], const char16_t source[], unsigned destChars);
unsigned StrToWide(char16_t dest[], const char source[], unsigned destChars);

// A decimal number read the same whatever the user's locale.
float OsStrToFloat(const char text[], const char** end);
