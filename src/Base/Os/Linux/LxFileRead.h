// Reads a whole disk file into memory, for the few readers that come before
// the file layer.
#pragma once
#include <cstddef>
#include <cstdint>

// On success *data is a block from MemAlloc holding *bytes bytes (the caller
// frees it). False when the file cannot be opened or read.
bool LxFileReadAll(const char16_t path[], uint8_t** data, size_t* bytes);
