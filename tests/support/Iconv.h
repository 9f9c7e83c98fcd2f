// glibc's iconv as a reference converter for text tests.
#pragma once
#include <cstddef>
#include <string>

// Converts `bytes` bytes of `data` from one iconv encoding to another; the
// test fails (and the result is cut) when iconv rejects the input.
std::string IconvConvert(const char* to, const char* from, const void* data, size_t bytes);
