// Packed message records, field by field in format order: 4-byte slots for
// numbers and counts, byte arrays in place, strings and data in place at
// their maximum size.
#pragma once
#include <cstdint>
#include <cstring>

#include "Base/Rtl/Assert.h"

struct GcPackWriter {
    uint8_t* buf;
    uint32_t cap;
    uint32_t at = 0;

    GcPackWriter(uint8_t* buffer, uint32_t capacity) : buf(buffer), cap(capacity) {}
    uint8_t* Take(uint32_t bytes) {
        ASSERT(at + bytes <= cap);
        uint8_t* p = buf + at;
        at += bytes;
        return p;
    }
    GcPackWriter& Word(uint32_t v) {
        std::memcpy(Take(4), &v, 4);
        return *this;
    }
    GcPackWriter& Bytes(const void* p, uint32_t n) {
        std::memcpy(Take(n), p, n);
        return *this;
    }
    // Cut to maxChars - 1 characters; the rest of the area is zero.
    GcPackWriter& Text(const char16_t* s, uint32_t maxChars) {
        uint8_t* p = Take(2 * maxChars);
        std::memset(p, 0, 2 * maxChars);
        for (uint32_t i = 0; s && i + 1 < maxChars && s[i]; ++i)
            std::memcpy(p + 2 * i, &s[i], 2);
        return *this;
    }
    GcPackWriter& Data(const void* p, uint32_t n, uint32_t max) {
        ASSERT(n <= max);
        Word(n);
        uint8_t* d = Take(max);
        std::memset(d, 0, max);
        if (n)
            std::memcpy(d, p, n);
        return *this;
    }
};

// Reads a decoded record; the decoder has already bounded every count.
struct GcPackReader {
    const uint8_t* at;

    explicit GcPackReader(const void* record) : at(static_cast<const uint8_t*>(record) + 4) {}
    uint32_t Word() {
        uint32_t v;
        std::memcpy(&v, at, 4);
        at += 4;
        return v;
    }
    const uint8_t* Bytes(uint32_t n) {
        const uint8_t* p = at;
        at += n;
        return p;
    }
    // Copies a terminated string into dest of destChars, cutting it there.
    void Text(uint32_t maxChars, char16_t* dest, uint32_t destChars) {
        uint32_t i = 0;
        for (; i + 1 < destChars && i < maxChars; ++i) {
            char16_t c;
            std::memcpy(&c, at + 2 * i, 2);
            if (!c)
                break;
            dest[i] = c;
        }
        dest[i] = 0;
        at += 2 * maxChars;
    }
    const uint8_t* Data(uint32_t max, uint32_t* count) {
        *count = Word();
        const uint8_t* p = at;
        at += max;
        return p;
    }
};
