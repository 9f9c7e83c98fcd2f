// The dependency chunk of a map element: the file names its records refer to
// by position, as UTF-16 names each ended by a zero.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

constexpr uint32_t MAP_PATH_SIGNATURE     = 0x29939830;
constexpr uint32_t MAP_PATH_SIGNATURE_OLD = 0x76981124;
constexpr uint32_t MAP_PATH_VERSION       = 1;
constexpr uint32_t MAP_PATH_HEAD_BYTES    = 5;
constexpr uint32_t MAP_PATH_NAME_MAX      = 259;

// Appends the chunk's names with their terminators (not the final empty
// name). A chunk shorter than its head, of another signature or version, or
// with an empty or over-long name fails with one Error line and leaves the
// list as it was. A last name without its terminator is dropped.
bool MapPathRead(uint32_t dataLength, const uint8_t* data, TArray<char16_t>* filenames);
// Appends a chunk of the list's names, up to its empty name.
void MapPathWrite(const char16_t* filenames, TArray<uint8_t>* buffer);
