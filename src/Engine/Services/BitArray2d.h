// BitArray2d: a growable two-dimensional array of 32-bit words, kept as a
// chain of rows so that adding a row never moves the rows already there.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

struct BitArray2d {
    BitArray2d() = default;
    ~BitArray2d();
    BitArray2d(const BitArray2d&)            = delete;
    BitArray2d& operator=(const BitArray2d&) = delete;

    TArray<uint32_t> row{64};
    BitArray2d*      next = nullptr;
};

TArray<uint32_t>* BitArray2dRow(BitArray2d* array, uint32_t k);
void              BitArray2dEnsureRows(BitArray2d* array, uint32_t k);
void              BitArray2dEnsureWords(BitArray2d* array, uint32_t index);
