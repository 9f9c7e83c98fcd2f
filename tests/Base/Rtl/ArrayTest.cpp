/*
 * Tests the growable array and the bit array in two ways: small cases with exact expected
 * contents, capacities and assertion texts, and long random runs mirrored on a standard vector.
 * The random array run is a template, used once with plain integers and once with an element that
 * owns heap memory, so both byte-wise and constructor-based handling are exercised. The bit array
 * run keeps its reference trimmed the same way the array trims itself, because the word count is
 * compared after every operation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"

namespace {

// An element with a heap block of its own, so that a missed destructor leaks
// and a double destruction or a stale copy shows up under AddressSanitizer.
struct Boxed {
    uint32_t* value;
    // Zeroed memory makes a default element read as 0. The other constructors delegate here, so
    // each object gets a block of its own.
    Boxed() : value(static_cast<uint32_t*>(MEMALLOC(sizeof(uint32_t), MEM_FLAG_ZERO))) {}
    explicit Boxed(uint32_t v) : Boxed() { *value = v; }
    Boxed(const Boxed& other) : Boxed(*other.value) {}
    // Copies the number and not the pointer: both sides keep their own blocks, and assigning an
    // element to itself does no harm.
    Boxed& operator=(const Boxed& other) {
        *value = *other.value;
        return *this;
    }
    ~Boxed() { MemFree(value); }
    // Lets the same test code compare plain integers and boxed ones through a uint32_t conversion.
    operator uint32_t() const { return *value; }
};

}  // namespace

// Boxed holds just a pointer to its block and no address inside itself, so the array may move it
// as bytes without running a copy constructor and destructor.
template <>
struct TArrayRelocatable<Boxed> : std::true_type {};

TEST(Array, GrowthPolicy) {
    struct Case {
        uint32_t wanted, capacity, step, expect, stepAfter;
    } cases[] = {
        {5, 0, 64, 5, 64},            // empty: exactly what is wanted
        {6, 5, 64, 10, 64},           // below the step: doubles
        {6, 5, 4, 9, 4},              // just over: one step
        {9, 5, 4, 12, 4},             // a step or more over: rounded up to steps
        {11, 5, 4, 11, 4},            // at least double: exactly what is wanted
        {1025, 1024, 64, 1152, 128},  // 16 steps reached: the step doubles
        {1023, 1000, 64, 1064, 64},
        {100, 10, 1000, 100, 1000},
        {0xFFFFFFFFu, 0xFFFFFF00u, 0x1000, 0xFFFFFFFFu, 0x2000},  // never wraps
    };
    for (const Case& c : cases) {
        // The function can raise the step through the pointer, so it works on a copy and the
        // raised value is checked afterwards. For 1025 wanted from 1024 the step goes from 64 to
        // 128, and 1024 + 128 gives 1152.
        uint32_t step = c.step;
        EXPECT_EQ(ArrayCalcCapacity(c.wanted, c.capacity, &step), c.expect)
            << c.wanted << " from " << c.capacity << " step " << c.step;
        EXPECT_EQ(step, c.stepAfter);
    }
}

TEST(Array, GrowsByPolicyAndKeepsStep) {
    TArray<uint8_t> a(4);
    // An empty array takes exactly the 5 wanted; the next Add is one element over and grows by the
    // step, to 9.
    a.SetCount(5);
    EXPECT_EQ(a.Capacity(), 5u);
    a.Add(1);
    EXPECT_EQ(a.Capacity(), 9u);

    TArray<uint32_t> big(64);
    big.SetCapacity(1024);
    big.SetCount(1024);
    big.Add(7);
    EXPECT_EQ(big.Capacity(), 1152u);
    EXPECT_EQ(big.GrowthStep(), 128u);
    EXPECT_EQ(big.Top(), 7u);
}

TEST(Array, ShrinkingStaysInPlaceAndGrowingKeepsContents) {
    TArray<uint32_t> a;
    for (uint32_t i = 0; i < 100; ++i)
        a.Add(i * 3);
    a.SetCapacity(100);
    uint32_t* before = a.Ptr();
    // Shrinking the capacity below the count also cuts the count, so only the first 40 elements
    // remain to be checked after the later growth.
    a.SetCapacity(40);
    EXPECT_EQ(a.Ptr(), before);
    EXPECT_EQ(a.Count(), 40u);
    a.SetCapacity(5000);
    for (uint32_t i = 0; i < 40; ++i)
        ASSERT_EQ(a[i], i * 3);
    // Capacity 0 gives the block up altogether and leaves a null pointer.
    a.SetCapacity(0);
    EXPECT_EQ(a.Ptr(), nullptr);
    EXPECT_EQ(a.Count(), 0u);
}

TEST(Array, ElementOperations) {
    TArray<uint32_t> a;
    for (uint32_t v : {10u, 11u, 12u, 13u, 14u, 15u})
        a.Push(v);
    // An ASSERT inside the lambda returns from the lambda alone, so a mismatch fails the test but
    // the steps after it still run.
    auto expect = [&](std::vector<uint32_t> want) {
        ASSERT_EQ(std::vector<uint32_t>(a.begin(), a.end()), want);
    };
    a.DeleteUnordered(5);  // the last element: only the count drops
    expect({10, 11, 12, 13, 14});
    // The last element, 14, fills the hole, so the order changes but nothing else has to move.
    a.DeleteUnordered(1);
    expect({10, 14, 12, 13});
    a.DeleteOrdered(0);
    expect({14, 12, 13});
    a.Insert(1, 99);
    expect({14, 99, 12, 13});
    a.Move(1, 0, 3);  // overlapping, upwards
    expect({14, 14, 99, 12});
    a.Move(0, 2, 2);  // overlapping, downwards
    expect({99, 12, 99, 12});
    a.Zero(1, 2);
    expect({99, 0, 0, 12});
    EXPECT_EQ(a.Pop(), 12u);
    a.Add(a[0]);  // an element of the array itself, while the block may move
    expect({99, 0, 0, 99});

    uint32_t  count = 0;
    // Detach hands the block to the caller, who must free it; the array is left empty and usable.
    uint32_t* block = a.Detach(&count);
    EXPECT_EQ(count, 4u);
    EXPECT_GE(MemSize(block), count * sizeof(uint32_t));
    EXPECT_EQ(block[3], 99u);
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(a.Ptr(), nullptr);
    MemFree(block);
}

TEST(Array, CopyAndMoveOwnTheirBlocks) {
    TArray<Boxed> a;
    for (uint32_t i = 0; i < 50; ++i)
        a.Add(Boxed(i));
    // A deep copy: writing 1000 through b's element must leave the 3 in a untouched.
    TArray<Boxed> b(a);
    *b[3].value = 1000;
    EXPECT_EQ(uint32_t(a[3]), 3u);
    // The move passes b's block on, so b ends up empty and c sees the changed value.
    TArray<Boxed> c(std::move(b));
    EXPECT_EQ(b.Count(), 0u);
    EXPECT_EQ(uint32_t(c[3]), 1000u);
    c = a;
    EXPECT_EQ(uint32_t(c[3]), 3u);
    a = std::move(c);
    EXPECT_EQ(a.Count(), 50u);

    TArray<TArray<uint32_t>> nested;
    nested.SetCount(3);
    nested[2].Add(5);
    nested.SetCapacity(500);  // the inner arrays move as bytes
    EXPECT_EQ(nested[2][0], 5u);
}

TEST(ArrayDeathTest, AssertionTexts) {
    // The texts are regular expressions searched for in the child's error output, which is why
    // each plus sign is escaped. Every misuse builds its own array, so no state carries over.
    struct Case {
        const char*           text;
        std::function<void()> misuse;
    } cases[] = {
        {"index < m_count", [] { TArray<int> a; a.SetCount(2); a[2] = 0; }},
        {"m_count", [] { TArray<int> a; a.Top(); }},
        {"this->m_count", [] { TArray<int> a; a.Pop(); }},
        {"count <= this->m_count", [] { TArray<int> a; a.SetCountFewer(1); }},
        {"index < this->m_count", [] { TArray<int> a; a.DeleteOrdered(0); }},
        {"index < this->m_count", [] { TArray<int> a; a.SetCount(1); a.DeleteUnordered(1); }},
        {"index \\+ count <= m_count", [] { TArray<int> a; a.SetCount(3); a.Zero(2, 2); }},
        {"destIndex \\+ count <= this->m_count", [] { TArray<int> a; a.SetCount(4); a.Move(3, 0, 2); }},
        {"sourceIndex \\+ count <= this->m_count", [] { TArray<int> a; a.SetCount(4); a.Move(0, 3, 2); }},
    };
    for (const Case& c : cases)
        EXPECT_DEATH(c.misuse(), c.text);
}

// Random operations on a TArray and a std::vector side by side.
template <class T>
void ArrayMatchesVector(uint32_t seed) {
    // A fixed seed repeats the same operations on each run, so the op number in a failure message
    // can be reached again.
    std::mt19937          rng(seed);
    // Growth steps from 1 to 64.
    TArray<T>             a(1 + rng() % 64);
    std::vector<uint32_t> v;
    // Returns 0 to n - 1 and needs n above 0, because it takes a remainder; the operations on
    // existing elements are therefore skipped when the array is empty.
    auto                  pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    for (int op = 0; op < 100000; ++op) {
        uint32_t n = uint32_t(v.size());
        switch (pick(12)) {
            case 0:
            case 1:
            case 2: {
                uint32_t x = rng();
                a.Add(T(x));
                v.push_back(x);
                break;
            }
            case 3:
                if (n) {
                    EXPECT_EQ(uint32_t(a.Pop()), v.back());
                    v.pop_back();
                }
                break;
            case 4: {
                uint32_t count = pick(n + 20);
                a.SetCount(count);
                // New elements are set explicitly, so the comparison does not rest on what
                // SetCount leaves in a plain type.
                if (count > n)
                    for (uint32_t i = n; i < count; ++i)
                        a[i] = T(0);
                v.resize(count, 0);
                break;
            }
            case 5: {
                // May fall below the count or be 0; the array must then drop its tail, and the
                // vector is cut to match.
                uint32_t cap = pick(n + 40);
                a.SetCapacity(cap);
                EXPECT_EQ(a.Capacity(), cap);
                if (cap < n)
                    v.resize(cap);
                break;
            }
            case 6:
                if (n) {
                    uint32_t i = pick(n);
                    a.DeleteOrdered(i);
                    v.erase(v.begin() + i);
                }
                break;
            case 7:
                if (n) {
                    uint32_t i = pick(n);
                    a.DeleteUnordered(i);
                    v[i] = v.back();
                    v.pop_back();
                }
                break;
            case 8: {
                // Index n is allowed and means inserting at the end.
                uint32_t i = pick(n + 1), x = rng();
                a.Insert(i, T(x));
                v.insert(v.begin() + i, x);
                break;
            }
            case 9:
                if (n) {
                    // With count between 1 and n, both start indexes are at most n - count, so
                    // neither range leaves the array, though the two may overlap.
                    uint32_t count = pick(n) + 1;
                    uint32_t src = pick(n - count + 1), dst = pick(n - count + 1);
                    a.Move(dst, src, count);
                    // Saved before anything is overwritten, so overlapping ranges behave as if
                    // moved at once. The source places are zeroed first and the destination
                    // written after, so places in both ranges end up with moved values.
                    std::vector<uint32_t> moved(v.begin() + src, v.begin() + src + count);
                    // Vacated places are reset; plain data keeps its bytes there.
                    if constexpr (!std::is_trivially_destructible_v<T>)
                        for (uint32_t i = src; i < src + count; ++i)
                            v[i] = 0;
                    std::copy(moved.begin(), moved.end(), v.begin() + dst);
                }
                break;
            case 10: {
                // The source array dies at the end of this case, so the added elements must be
                // copies of their own. A count of 0 is also possible.
                TArray<T> other;
                uint32_t  count = pick(10);
                for (uint32_t i = 0; i < count; ++i) {
                    other.Add(T(i + op));
                    v.push_back(i + op);
                }
                a.Add(other.Ptr(), other.Count());
                break;
            }
            case 11:
                // Clearing happens about once in 1200 operations, which lets the array grow large
                // in between.
                if (pick(100) == 0) {
                    a.Clear();
                    v.clear();
                }
                break;
        }
        ASSERT_EQ(a.Count(), v.size());
        ASSERT_LE(a.Count(), a.Capacity());
        // Counts are compared after every operation, but contents only on every 97th and the last,
        // to keep the run short.
        if (op % 97 == 0 || op == 99999) {
            for (uint32_t i = 0; i < a.Count(); ++i)
                ASSERT_EQ(uint32_t(a[i]), v[i]) << "op " << op << " index " << i;
        }
    }
}

TEST(Array, MatchesVectorOnRandomOperations) {
    ArrayMatchesVector<uint32_t>(1);
    ArrayMatchesVector<Boxed>(2);
}

TEST(BitArray, EdgeCases) {
    BitArray b;
    // The field straddles two words: bits 30 and 31 land on top of word 0 (0xC0000000) and the
    // other two at the bottom of word 1 (0x3).
    BitArraySetBits(&b, 30, 4, 0xF);
    ASSERT_EQ(b.Count(), 2u);
    EXPECT_EQ(b[0], 0xC0000000u);
    EXPECT_EQ(b[1], 0x3u);

    // Clearing the highest set bit shrinks to the words below it.
    BitArraySetBit(&b, 100);
    // Bit 100 lies in word 3, hence four words. Clearing it drops words 3 and 2 together, since
    // both are then zero.
    EXPECT_EQ(b.Count(), 4u);
    BitArrayClear(&b, 100);
    EXPECT_EQ(b.Count(), 2u);
    // Writing zeros trims as well: bits 32 and 33 were all that kept word 1.
    BitArraySetBits(&b, 32, 2, 0);
    EXPECT_EQ(b.Count(), 1u);
    BitArraySetBits(&b, 0, 32, 0xFFFFFFFF);
    EXPECT_EQ(b[0], 0xFFFFFFFFu);

    // All ones: nothing clear inside the array, though bits past it are clear.
    EXPECT_EQ(BitArrayFindNextClear(b, 0, ~0u), -1);
    // The second argument is a word index and the mask applies to that word: with its low eight
    // bits masked out, bit 8 is the first found.
    EXPECT_EQ(BitArrayFindNextSet(b, 0, 0xFFFFFF00u), 8);
    // A start beyond the last word finds nothing.
    EXPECT_EQ(BitArrayFindNextSet(b, 1, ~0u), -1);

    BitArray other;
    BitArraySetBit(&other, 70);
    BitArrayOr(&b, other);
    EXPECT_EQ(b.Count(), 3u);
    EXPECT_EQ(BitArrayFindNextSet(b, 1, ~0u), 70);
    EXPECT_EQ(BitArrayFindNextClear(b, 0, ~0u), 32);
    // Word 2 holds bit 70 alone, and the mask hides bit 64, so 65 is the first clear one.
    EXPECT_EQ(BitArrayFindNextClear(b, 2, ~1u), 65);
}

TEST(BitArray, SetBytesDropsWhatItDoesNotCover) {
    BitArray b;
    BitArraySetBits(&b, 0, 32, 0xFFFFFFFF);
    BitArraySetBit(&b, 200);
    // Bytes fill the words from the low end: 01 00 80 00 becomes 0x00800001, and the fifth byte
    // starts word 1.
    const uint8_t bytes[] = {0x01, 0x00, 0x80, 0x00, 0x02};
    BitArraySetBytes(&b, bytes, 5);
    ASSERT_EQ(b.Count(), 2u);
    EXPECT_EQ(b[0], 0x00800001u);
    EXPECT_EQ(b[1], 0x2u);  // the three bytes past the given ones are cleared
    // Two bytes cover half a word; the old 0x80 above them must go, and word 1 with it.
    BitArraySetBytes(&b, bytes, 2);
    EXPECT_EQ(b.Count(), 1u);
    EXPECT_EQ(b[0], 0x1u);
    // A null pointer is accepted with length 0 and empties the array.
    BitArraySetBytes(&b, nullptr, 0);
    EXPECT_EQ(b.Count(), 0u);
}

TEST(BitArrayDeathTest, FieldMustFit) {
    BitArray b;
    // A field is limited to 32 bits, and its value must fit the given width: 0x10 needs five bits,
    // not four.
    EXPECT_DEATH(BitArraySetBits(&b, 0, 33, 0), "count <= 8 \\* sizeof\\(unsigned\\)");
    EXPECT_DEATH(BitArraySetBits(&b, 0, 4, 0x10), "\\(count == 8 \\* sizeof\\(value\\)\\) \\|\\| !\\(value >> count\\)");
}

TEST(BitArray, MatchesVectorOfBoolOnRandomOperations) {
    std::mt19937      rng(3);
    BitArray          b;
    std::vector<bool> ref;
    // The vector grows on demand, even for a bit being set to false; the surplus is trimmed at the
    // end of each round.
    auto              refSet = [&](uint32_t bit, bool on) {
        if (bit >= ref.size())
            ref.resize(bit + 1);
        ref[bit] = on;
    };
    for (int op = 0; op < 100000; ++op) {
        uint32_t bit = rng() % 600;
        switch (rng() % 5) {
            case 0:
                BitArraySetBit(&b, bit);
                refSet(bit, true);
                break;
            case 1:
                BitArrayClear(&b, bit);
                if (bit < ref.size())
                    ref[bit] = false;
                break;
            case 2: {
                uint32_t count = rng() % 32 + 1;
                // Shifting a 32-bit 1 by 32 is undefined, so the full width is handled apart.
                // Narrower values are masked because the call asserts that they fit.
                uint32_t value = count == 32 ? rng() : rng() & ((1u << count) - 1);
                BitArraySetBits(&b, bit, count, value);
                for (uint32_t i = 0; i < count; ++i)
                    refSet(bit + i, value >> i & 1);
                break;
            }
            case 3: {
                // Combining two random numbers with OR leaves about three quarters of the mask
                // bits set. The start word may lie past the end, where -1 is expected.
                uint32_t start = rng() % 24, mask = rng() | rng();
                for (bool clear : {false, true}) {
                    int32_t expect = -1;
                    // The search ends with the array's last word, so clear bits beyond it do not
                    // count as found.
                    for (uint32_t i = start * 32; i < b.Count() * 32; ++i) {
                        bool inFirst = i / 32 == start;
                        // The mask filters the starting word alone. The comparison with clear
                        // accepts set bits in the first pass and clear ones in the second.
                        if ((!inFirst || (mask >> (i % 32) & 1)) &&
                            (i < ref.size() && ref[i]) != clear) {
                            expect = int32_t(i);
                            break;
                        }
                    }
                    EXPECT_EQ(clear ? BitArrayFindNextClear(b, start, mask)
                                    : BitArrayFindNextSet(b, start, mask),
                              expect);
                }
                break;
            }
            case 4:
                if (rng() % 50 == 0) {
                    BitArray other;
                    for (int i = 0; i < 8; ++i) {
                        uint32_t o = rng() % 900;
                        BitArraySetBit(&other, o);
                        refSet(o, true);
                    }
                    BitArrayOr(&b, other);
                }
                break;
        }
        // The bit array keeps no zero words at its end, so trailing false bits are removed before
        // the sizes are compared. With bit 70 highest, 71 bits round up to 3 words.
        while (!ref.empty() && !ref.back())
            ref.pop_back();
        ASSERT_EQ(b.Count(), (ref.size() + 31) / 32) << "op " << op;
        if (op % 101 == 0) {
            for (uint32_t i = 0; i < b.Count() * 32; ++i)
                ASSERT_EQ(BitArrayTest(b, i), i < ref.size() && ref[i]) << "bit " << i;
        }
    }
}
