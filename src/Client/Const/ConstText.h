// The string files' archive ids by language, and the secured-string table.
#pragma once
#include <cstdint>

// The files of one language in order (file k holds ids k * 1024 ..); none
// for a language without files of its own.
const uint32_t* ConstTextGetFileIds(uint32_t language, uint32_t* count);
// One bit per string id, set for secured strings; null while no string is secured.
const uint32_t* ConstTextGetStringFlags();
