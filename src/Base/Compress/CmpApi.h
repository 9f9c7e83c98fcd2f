// The program's one compression entry. Compressed data is either raw (its size
// equals the uncompressed size) or coded: 32-bit words whose first 4 bits name
// the method, always a multiple of 4 bytes and at least 4 bytes smaller than
// the data. The uncompressed size travels separately.
#pragma once
#include <cstdint>

constexpr uint32_t CMP_METHOD_DICT     = 0;  // dictionary coder alone
constexpr uint32_t CMP_METHOD_DICT_OLD = 1;  // with matches into an older copy

// output has room for sourceBytes. An old copy within a factor of two of the
// source's size is used for matches; flags must be 0.
void CmpCompress(void* output, uint32_t* outputBytes, const void* source, uint32_t sourceBytes,
                 const void* oldSourceData, uint32_t oldSourceBytes, uint32_t flags);

// True when output holds the uncompressed data; false (and one log line) for
// corrupt data, the output then holding what was decoded before the fault.
bool CmpDecompress(void* output, uint32_t outputBytes, const void* compressedData, uint32_t compressedBytes,
                   const void* oldSourceData, uint32_t oldSourceBytes);
