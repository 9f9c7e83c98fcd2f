// What the chunk readers of the loader share.
#pragma once
#include <cstdint>
#include <cstring>

#include "Engine/Model/ModelExpandBytes.h"
#include "Engine/Model/ModelRecord.h"

// A block of the chunk, copied into the record's store; null when the reader
// has fewer bytes (or bytes is 0).
inline const uint8_t* ModelTakeBlock(ByteReader* r, uint64_t bytes, ModelBlockStore* store, bool* ok) {
    if (!r->Has(bytes)) {
        *ok = false;
        return nullptr;
    }
    return store->Copy(r->Take(bytes), size_t(bytes));
}

inline uint32_t ModelWord(const uint8_t* p, size_t at) {
    return LoadLe32(p + at);
}

inline float ModelFloat(const uint8_t* p, size_t at) {
    float f;
    std::memcpy(&f, p + at, 4);
    return f;
}

// Times stored as float seconds, turned into ticks in place; false for a time
// that is no number or beyond a tick count, or one before the time ahead of it.
bool ModelSecondsToTicks(uint8_t* times, uint32_t count);
// Ticks that never decrease.
bool ModelTicksAscending(const int32_t* times, uint32_t count);
