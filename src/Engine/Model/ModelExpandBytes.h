// Byte cursors and little-endian appends shared by the model file expansion.
// Every count read from a file is compared with the bytes left in 64-bit
// arithmetic before anything is taken.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Rtl/ByteOrder.h"

struct ByteReader {
    const uint8_t* p;
    const uint8_t* end;

    uint64_t Left() const { return uint64_t(end - p); }
    bool     Has(uint64_t bytes) const { return Left() >= bytes; }
    // The caller has checked Has(bytes).
    const uint8_t* Take(uint64_t bytes) {
        const uint8_t* at = p;
        p += bytes;
        return at;
    }
    uint8_t  U8() { return *Take(1); }
    uint16_t U16() { return LoadLe16(Take(2)); }
    uint32_t U32() { return LoadLe32(Take(4)); }
};

// Each grows the vector, then stores: inserting small ranges trips a false
// overflow warning of g++ 12 at -O2.
inline uint8_t* Grow(std::vector<uint8_t>* out, size_t bytes) {
    size_t at = out->size();
    out->resize(at + bytes);
    return out->data() + at;
}
inline void Put8(std::vector<uint8_t>* out, uint8_t v) {
    out->push_back(v);
}
inline void Put16(std::vector<uint8_t>* out, uint16_t v) {
    StoreLe16(Grow(out, 2), v);
}
inline void Put32(std::vector<uint8_t>* out, uint32_t v) {
    StoreLe32(Grow(out, 4), v);
}
inline void PutF32(std::vector<uint8_t>* out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    Put32(out, bits);
}
inline void PutBytes(std::vector<uint8_t>* out, const void* data, size_t bytes) {
    if (bytes)
        std::memcpy(Grow(out, bytes), data, bytes);
}
inline void Patch32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
    StoreLe32(out->data() + at, v);
}
inline void Patch16(std::vector<uint8_t>* out, size_t at, uint16_t v) {
    StoreLe16(out->data() + at, v);
}
