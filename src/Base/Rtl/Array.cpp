/*
 * Picks the size of the heap block under a TArray, moves its elements when the block must change,
 * and builds a trimmed bit set on arrays of 32-bit words. TArray::Reserve takes a capacity from
 * ArrayCalcCapacity, and SetCapacity hands it to ArraySetCapacityBytes, which copies only when
 * ArrayRealloc returns a different block. The bit functions that write past the end first grow the
 * array with zeroed words.
 */
#include "Base/Rtl/Array.h"

#include <bit>

#include "Base/Rtl/Mem.h"

uint32_t ArrayCalcCapacity(uint32_t wanted, uint32_t capacity, uint32_t* growthStep) {
    uint64_t w = wanted, c = capacity, s = *growthStep;
    ASSERT(s);
    if (!c)
        return wanted;
    if (w >= (2 * c > s ? 2 * c : s))
        return wanted;
    if (w < s)
        return uint32_t(2 * c > w ? 2 * c : w);  // 2c < s here, so it fits
    uint64_t grown;
    if (w >= c + s) {
        // Rounds up to a multiple of the step: capacity 100, step 16 and wanted 120 give 128.
        grown = (w + s - 1) / s * s;
    } else {
        // A large array doubles its step each time it reaches 16 steps, so the
        // number of moves stays logarithmic without doubling its memory.
        if (w >= 16 * s)
            *growthStep = uint32_t(s *= 2);
        // With capacity 256, step 16 and wanted 257, the step becomes 32 and the capacity 288.
        grown = c + s;
    }
    return grown > UINT32_MAX ? wanted : uint32_t(grown);
}

void* ArrayRealloc(void* block, size_t bytes) {
    if (!bytes)
        return nullptr;
    if (block) {
        if (void* same = MemRealloc(block, bytes, MEM_FLAG_INPLACE, nullptr, 0))
            return same;
    }
    return MemAlloc(bytes, 0, "Base/Rtl/Array", 88);
}

void* ArraySetCapacityBytes(void* data, uint32_t keep, uint32_t capacity, size_t elemBytes) {
    void* block = ArrayRealloc(data, size_t(capacity) * elemBytes);
    // Equal pointers mean the block was resized in place, or was null and stays null; copying or
    // freeing would be wrong.
    if (block == data)
        return block;
    if (data && block && keep) {
        auto*  dest   = static_cast<uint8_t*>(block);
        auto*  source = static_cast<const uint8_t*>(data);
        size_t bytes  = size_t(keep) * elemBytes;
        ASSERTMSG((dest + bytes <= source) || (source + bytes <= dest),
                  "(dest + count <= source) || (source + count <= dest)");
        std::memcpy(dest, source, bytes);
    }
    // No destructors run here, because the elements now live in the new block as raw bytes.
    MemFree(data);
    return block;
}

namespace {

// Grows to `words` words, the new ones zero.
void BitArrayGrow(BitArray* bits, uint32_t words) {
    uint32_t old = bits->Count();
    if (words > old) {
        bits->SetCount(words);
        // SetCount leaves new plain words unset, so they must be zeroed before a caller ORs into
        // them.
        bits->Zero(old, words - old);
    }
}

}  // namespace

// Words from wordCount on are dropped even when they hold set bits.
void BitArrayTrim(BitArray* bits, uint32_t wordCount) {
    uint32_t n = wordCount < bits->Count() ? wordCount : bits->Count();
    const uint32_t* words = bits->Ptr();
    while (n && !words[n - 1])
        --n;
    bits->SetCount(n);
}

void BitArraySetBytes(BitArray* bits, const void* source, uint32_t bytes) {
    ASSERT(source || !bytes);
    uint32_t words = uint32_t((uint64_t(bytes) + 3) / 4);
    BitArrayGrow(bits, words);
    ASSERTMSG(bits->Bytes() >= bytes, "Bytes() >= bytes");
    // Must return before the last word is indexed, since words - 1 would wrap at zero.
    if (!bytes) {
        BitArrayTrim(bits, 0);
        return;
    }
    // The last word is cleared first, so none of its bits past the given bytes
    // survive from earlier contents.
    (*bits)[words - 1] = 0;
    std::memcpy(bits->Ptr(), source, bytes);
    BitArrayTrim(bits, words);
}

void BitArrayOr(BitArray* bits, const BitArray& other) {
    BitArrayGrow(bits, other.Count());
    // Taken after the grow, which may move the block.
    uint32_t* words = bits->Ptr();
    for (uint32_t i = 0; i < other.Count(); ++i)
        words[i] |= other.Ptr()[i];
    BitArrayTrim(bits, bits->Count());
}

// The mask limits only the first word: wordIndex 1 with mask ~0u << 5 starts at bit 37.
int32_t BitArrayFindNextSet(const BitArray& bits, uint32_t wordIndex, uint32_t mask) {
    for (uint32_t i = wordIndex; i < bits.Count(); ++i, mask = ~0u) {
        if (uint32_t word = bits.Ptr()[i] & mask)
            return int32_t(i * 32 + uint32_t(std::countr_zero(word)));
    }
    return -1;
}

// Clear bits past the stored words are not found; if all searched bits are set the result is -1.
int32_t BitArrayFindNextClear(const BitArray& bits, uint32_t wordIndex, uint32_t mask) {
    for (uint32_t i = wordIndex; i < bits.Count(); ++i, mask = ~0u) {
        if (uint32_t word = ~bits.Ptr()[i] & mask)
            return int32_t(i * 32 + uint32_t(std::countr_zero(word)));
    }
    return -1;
}

void BitArraySetBits(BitArray* bits, uint32_t bit, uint32_t count, uint32_t value) {
    ASSERTMSG(count <= 8 * sizeof(unsigned), "count <= 8 * sizeof(unsigned)");
    ASSERTMSG((count == 8 * sizeof(value)) || !(value >> count),
              "(count == 8 * sizeof(value)) || !(value >> count)");
    if (!count)
        return;
    uint64_t lastWord = (uint64_t(bit) + count - 1) / 32;
    BitArrayGrow(bits, uint32_t(lastWord + 1));
    uint64_t pos = bit, rest = value;
    // A field may straddle two words: bit 30, count 4, value 11 puts 3 in the top two bits of word
    // 0, then 2 in the low bits of word 1.
    for (uint32_t left = count; left;) {
        uint32_t  shift = uint32_t(pos % 32);
        uint32_t  n     = 32 - shift < left ? 32 - shift : left;
        // Built in 64 bits: a field of all 32 bits would shift a 32-bit 1 out.
        uint32_t  mask  = uint32_t(((uint64_t(1) << n) - 1) << shift);
        uint32_t& word  = (*bits)[uint32_t(pos / 32)];
        word = (word & ~mask) | (uint32_t(rest << shift) & mask);
        rest >>= n;
        pos += n;
        left -= n;
    }
    // If a higher word exists it is still nonzero, so no trim is needed.
    if (lastWord + 1 == bits->Count())
        BitArrayTrim(bits, bits->Count());
}

void BitArraySetBit(BitArray* bits, uint32_t bit) {
    BitArrayGrow(bits, bit / 32 + 1);
    (*bits)[bit / 32] |= 1u << (bit % 32);
}

void BitArrayClear(BitArray* bits, uint32_t bit) {
    uint32_t index = bit / 32;
    // Bits past the end already read as 0, so clearing one never grows the array.
    if (index >= bits->Count())
        return;
    uint32_t& word = (*bits)[index];
    word &= ~(1u << (bit % 32));
    if (!word && index + 1 == bits->Count())
        BitArrayTrim(bits, bits->Count());
}

bool BitArrayTest(const BitArray& bits, uint32_t bit) {
    uint32_t index = bit / 32;
    return index < bits.Count() && (bits[index] >> (bit % 32) & 1);
}
