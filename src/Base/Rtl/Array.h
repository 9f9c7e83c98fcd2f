// TArray: the growable array behind every buffer of the program. It owns one
// heap block, grows by its own policy (doubling while small, then steps that
// themselves double), tries to grow the block where it lies before moving it,
// and checks every index. Elements are moved as raw bytes, so only types that
// hold no pointer into themselves may be stored (see TArrayRelocatable).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "Base/Rtl/Assert.h"

// The growth step of an array constructed without one.
constexpr uint32_t ARRAY_DEFAULT_GROWTH = 16;

// New capacity for a wanted count above the current capacity; may double
// *growthStep, which the array keeps.
uint32_t ArrayCalcCapacity(uint32_t wanted, uint32_t capacity, uint32_t* growthStep);

// Resizes the block in place when the heap can; otherwise returns a fresh block
// that the caller copies into. 0 bytes yields null (the caller frees the old block).
void* ArrayRealloc(void* block, size_t bytes);

// Gives an array of elemBytes-sized elements a block of exactly `capacity`
// elements, keeping the first `keep` elements (keep <= capacity). Returns the block.
void* ArraySetCapacityBytes(void* data, uint32_t keep, uint32_t capacity, size_t elemBytes);

// Types that may be moved as bytes. Trivially copyable types are; a type with a
// destructor that holds no pointer into itself opts in with a specialization.
template <class T>
struct TArrayRelocatable : std::bool_constant<std::is_trivially_copyable_v<T>> {};

template <class T>
class TArray;
template <class T>
struct TArrayRelocatable<TArray<T>> : std::true_type {};

template <class T>
class TArray {
    static_assert(TArrayRelocatable<T>::value,
                  "TArray moves elements as bytes: T must be relocatable");
    static constexpr bool kTrivial = std::is_trivially_destructible_v<T>;

public:
    explicit TArray(uint32_t growthStep = ARRAY_DEFAULT_GROWTH) : m_growth(growthStep) {
        ASSERT(growthStep);
    }
    TArray(const TArray& other) : m_growth(other.m_growth) { CopyFrom(other); }
    TArray(TArray&& other) noexcept
        : m_data(other.m_data), m_alloc(other.m_alloc), m_count(other.m_count),
          m_growth(other.m_growth) {
        other.m_data  = nullptr;
        other.m_alloc = other.m_count = 0;
    }
    TArray& operator=(const TArray& other) {
        if (this != &other) {
            SetCount(0);
            CopyFrom(other);
        }
        return *this;
    }
    TArray& operator=(TArray&& other) noexcept {
        if (this != &other) {
            Clear();
            std::swap(m_data, other.m_data);
            std::swap(m_alloc, other.m_alloc);
            std::swap(m_count, other.m_count);
            m_growth = other.m_growth;
        }
        return *this;
    }
    ~TArray() { Clear(); }

    uint32_t Count() const { return m_count; }
    uint32_t Capacity() const { return m_alloc; }
    uint32_t GrowthStep() const { return m_growth; }
    void     SetGrowthStep(uint32_t growthStep) {
        ASSERT(growthStep);
        m_growth = growthStep;
    }
    size_t   Bytes() const { return size_t(m_count) * sizeof(T); }
    T*       Ptr() { return m_data; }
    const T* Ptr() const { return m_data; }
    T*       Term() { return m_data + m_count; }
    const T* Term() const { return m_data + m_count; }
    T*       begin() { return m_data; }
    T*       end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

    T& operator[](uint32_t index) {
        ASSERTMSG(index < m_count, "index < m_count");
        return m_data[index];
    }
    const T& operator[](uint32_t index) const {
        ASSERTMSG(index < m_count, "index < m_count");
        return m_data[index];
    }
    T& Top() {
        ASSERTMSG(m_count, "m_count");
        return m_data[m_count - 1];
    }
    const T& Top() const {
        ASSERTMSG(m_count, "m_count");
        return m_data[m_count - 1];
    }

    // Appends `count` new elements (unset for plain data) and returns the first.
    T* New(uint32_t count = 1) {
        uint32_t first = m_count;
        SetCount(first + count);
        return m_data + first;
    }
    void Add(const T& value) {
        // The value may live in this array; copy it before the block can move.
        T copy(value);
        new (Grow1()) T(std::move(copy));
    }
    void Add(T&& value) {
        T copy(std::move(value));
        new (Grow1()) T(std::move(copy));
    }
    // Appends `count` elements copied from `source`, which must not lie in this array.
    void Add(const T* source, uint32_t count) {
        Reserve(m_count + count);
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (count)
                std::memcpy(static_cast<void*>(m_data + m_count), source, count * sizeof(T));
        } else {
            for (uint32_t i = 0; i < count; ++i)
                new (m_data + m_count + i) T(source[i]);
        }
        m_count += count;
    }
    void Push(const T& value) { Add(value); }
    void Push(T&& value) { Add(std::move(value)); }
    T Pop() {
        ASSERTMSG(this->m_count, "this->m_count");
        T* last = m_data + --m_count;
        T value(std::move(*last));
        last->~T();
        return value;
    }

    // Grows (new elements unset unless the caller clears them) or shrinks.
    void SetCount(uint32_t count) {
        if (count > m_alloc)
            Reserve(count);
        if (count > m_count)
            ConstructRange(m_count, count);
        else
            DestroyRange(count, m_count);
        m_count = count;
    }
    // Shrinks only.
    void SetCountFewer(uint32_t count) {
        ASSERTMSG(count <= this->m_count, "count <= this->m_count");
        SetCount(count);
    }
    // Sets the capacity exactly; the count is cut when larger.
    void SetCapacity(uint32_t capacity) {
        if (capacity < m_count) {
            DestroyRange(capacity, m_count);
            m_count = capacity;
        }
        if (capacity != m_alloc) {
            m_data  = static_cast<T*>(ArraySetCapacityBytes(m_data, m_count, capacity, sizeof(T)));
            m_alloc = capacity;
        }
    }
    // Makes room for `count` elements by the growth policy.
    void Reserve(uint32_t count) {
        if (count > m_alloc)
            SetCapacity(ArrayCalcCapacity(count, m_alloc, &m_growth));
    }
    // Drops every element and releases the block.
    void Clear() {
        SetCapacity(0);
    }

    void DeleteOrdered(uint32_t index) {
        ASSERTMSG(index < this->m_count, "index < this->m_count");
        m_data[index].~T();
        std::memmove(static_cast<void*>(m_data + index), m_data + index + 1,
                     (m_count - index - 1) * sizeof(T));
        --m_count;
    }
    void DeleteUnordered(uint32_t index) {
        ASSERTMSG(index < this->m_count, "index < this->m_count");
        m_data[index].~T();
        if (index != --m_count)
            std::memcpy(static_cast<void*>(m_data + index), m_data + m_count, sizeof(T));
    }
    // Inserts a copy of `value` at `index`, moving the tail up one place.
    void Insert(uint32_t index, const T& value) {
        ASSERTMSG(index <= this->m_count, "index <= this->m_count");
        T copy(value);
        Grow1();
        std::memmove(static_cast<void*>(m_data + index + 1), m_data + index,
                     (m_count - 1 - index) * sizeof(T));
        new (m_data + index) T(std::move(copy));
    }

    // Sets `count` elements from `index` to all-zero bytes (plain data only).
    void Zero(uint32_t index, uint32_t count) {
        static_assert(std::is_trivially_copyable_v<T>, "Zero is for plain data");
        ASSERTMSG(uint64_t(index) + count <= m_count, "index + count <= m_count");
        if (count)
            std::memset(static_cast<void*>(m_data + index), 0, count * sizeof(T));
    }

    // Moves `count` elements from sourceIndex to destIndex (overlap allowed).
    // Elements overwritten are dropped; elements left behind are reset.
    void Move(uint32_t destIndex, uint32_t sourceIndex, uint32_t count) {
        ASSERTMSG(uint64_t(destIndex) + count <= this->m_count, "destIndex + count <= this->m_count");
        ASSERTMSG(uint64_t(sourceIndex) + count <= this->m_count, "sourceIndex + count <= this->m_count");
        uint32_t distance = destIndex > sourceIndex ? destIndex - sourceIndex : sourceIndex - destIndex;
        uint32_t overlap  = distance < count ? distance : count;  // elements outside the other range
        ASSERTMSG(overlap <= count, "overlap <= count");
        if (!distance || !count)
            return;
        // Destination elements not covered by the source are dropped ...
        uint32_t dropFrom = destIndex > sourceIndex ? destIndex + count - overlap : destIndex;
        DestroyRange(dropFrom, dropFrom + overlap);
        std::memmove(static_cast<void*>(m_data + destIndex), m_data + sourceIndex, count * sizeof(T));
        // ... and source elements not covered by the destination are reset.
        uint32_t resetFrom = destIndex > sourceIndex ? sourceIndex : sourceIndex + count - overlap;
        if constexpr (kTrivial)
            (void)resetFrom;
        else
            for (uint32_t i = resetFrom; i < resetFrom + overlap; ++i)
                new (m_data + i) T();
    }

    // Hands the block and count to the caller and leaves the array empty.
    T* Detach(uint32_t* count = nullptr) {
        ASSERTMSG(m_alloc >= m_count, "m_alloc >= m_count");
        T* data = m_data;
        if (count)
            *count = m_count;
        m_data  = nullptr;
        m_alloc = m_count = 0;
        return data;
    }

private:
    T* Grow1() {
        if (m_count == m_alloc)
            Reserve(m_count + 1);
        return m_data + m_count++;
    }
    void ConstructRange(uint32_t from, uint32_t to) {
        if constexpr (!std::is_trivially_default_constructible_v<T>)
            for (uint32_t i = from; i < to; ++i)
                new (m_data + i) T;
    }
    void DestroyRange(uint32_t from, uint32_t to) {
        if constexpr (!kTrivial)
            for (uint32_t i = from; i < to; ++i)
                m_data[i].~T();
    }
    void CopyFrom(const TArray& other) {
        Add(other.m_data, other.m_count);
    }

    T*       m_data  = nullptr;
    uint32_t m_alloc = 0;
    uint32_t m_count = 0;
    uint32_t m_growth;
};

// A set of bits in 32-bit words: bit n is bit n % 32 of word n / 32. Trailing
// zero words are trimmed after every operation that can clear bits, so Count()
// is the number of words up to the highest set bit.
using BitArray = TArray<uint32_t>;

void    BitArraySetBytes(BitArray* bits, const void* source, uint32_t bytes);
void    BitArrayOr(BitArray* bits, const BitArray& other);
int32_t BitArrayFindNextSet(const BitArray& bits, uint32_t wordIndex, uint32_t mask);
int32_t BitArrayFindNextClear(const BitArray& bits, uint32_t wordIndex, uint32_t mask);
void    BitArraySetBits(BitArray* bits, uint32_t bit, uint32_t count, uint32_t value);
void    BitArraySetBit(BitArray* bits, uint32_t bit);
void    BitArrayClear(BitArray* bits, uint32_t bit);
bool    BitArrayTest(const BitArray& bits, uint32_t bit);
void    BitArrayTrim(BitArray* bits, uint32_t wordCount);
