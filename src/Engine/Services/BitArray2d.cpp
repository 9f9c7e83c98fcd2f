/*
 * Grows and frees a linked chain of word rows whose head belongs to the caller and whose later
 * rows are allocated here. Rows and words must be ensured before they are fetched, because the
 * fetch only asserts that the row exists.
 */
#include "Engine/Services/BitArray2d.h"

#include <new>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"

BitArray2d::~BitArray2d() {
    // Free from the last row to the first without recursing down the chain.
    while (next) {
        BitArray2d* prev = this;
        BitArray2d* last = next;
        while (last->next) {
            prev = last;
            last = last->next;
        }
        // Unlinked first, so the nested destructor call finds no next row and the tail is freed
        // only once.
        prev->next = nullptr;
        last->~BitArray2d();
        MemFree(last);
    }
}

TArray<uint32_t>* BitArray2dRow(BitArray2d* array, uint32_t k) {
    for (; k; --k) {
        ASSERT(array);
        array = array->next;
    }
    ASSERT(array);
    return &array->row;
}

void BitArray2dEnsureRows(BitArray2d* array, uint32_t k) {
    ASSERT(array);
    uint32_t words = array->row.Count();
    for (BitArray2d* at = array; k; --k, at = at->next) {
        if (!at->next) {
            at->next = new (MEMALLOC(sizeof(BitArray2d), 0)) BitArray2d;
            at->next->row.SetCount(words);
            MemZero(at->next->row.Ptr(), words * sizeof(uint32_t));
        }
    }
}

void BitArray2dEnsureWords(BitArray2d* array, uint32_t index) {
    for (; array; array = array->next) {
        uint32_t have = array->row.Count();
        if (have > index)
            continue;
        array->row.SetCount(index + 1);
        // Only the new tail is zeroed: index 70 on a row of 64 words clears 7.
        MemZero(array->row.Ptr() + have, (index + 1 - have) * sizeof(uint32_t));
    }
}
