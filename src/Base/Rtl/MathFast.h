// The table behind MathFastSqrt, for hot loops that root inline and must give
// the same bits as the call.
#pragma once
#include <bit>
#include <cstdint>

const uint32_t* MathFastSqrtTable();

inline float MathFastSqrtFrom(const uint32_t* table, float val) {
    const uint32_t x = std::bit_cast<uint32_t>(val);
    return std::bit_cast<float>(table[(x >> 16) & 0xFF] + (((x >> 24) + 63) << 23));
}
