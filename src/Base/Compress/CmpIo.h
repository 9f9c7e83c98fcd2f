// Bit streams of the compressed format: 32-bit little-endian words, each
// filled from its most significant bit down; values are written most
// significant bit first and may straddle two words.
#pragma once
#include <cstdint>
#include <cstring>

struct CmpWriter {
    uint8_t* m_data;
    uint32_t m_pos;      // bytes stored
    uint32_t m_end;      // words that would be stored at or past this are dropped
    bool     m_dropped;  // the stream outgrew its end
    uint64_t m_acc;      // pending bits, left-aligned
    uint32_t m_accBits;
};

inline void CmpWriterInit(CmpWriter* w, void* data, uint32_t endBytes) {
    w->m_data = static_cast<uint8_t*>(data);
    w->m_pos = 0;
    w->m_end = endBytes & ~3u;
    w->m_dropped = false;
    w->m_acc = 0;
    w->m_accBits = 0;
}

inline void CmpWriterStoreWord(CmpWriter* w, uint32_t word) {
    if (w->m_pos < w->m_end) {
        uint8_t bytes[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
        memcpy(w->m_data + w->m_pos, bytes, 4);
        w->m_pos += 4;
    } else {
        w->m_dropped = true;
    }
}

// Writes the low `bits` (0 to 32) bits of value.
inline void CmpWrite(CmpWriter* w, uint32_t value, uint32_t bits) {
    if (!bits)
        return;
    w->m_acc |= uint64_t(value) << (64 - w->m_accBits - bits);
    w->m_accBits += bits;
    if (w->m_accBits >= 32) {
        CmpWriterStoreWord(w, uint32_t(w->m_acc >> 32));
        w->m_acc <<= 32;
        w->m_accBits -= 32;
    }
}

// Stores the last, partly filled word if any bit of it is used.
inline void CmpWriterFlush(CmpWriter* w) {
    if (w->m_accBits) {
        CmpWriterStoreWord(w, uint32_t(w->m_acc >> 32));
        w->m_acc = 0;
        w->m_accBits = 0;
    }
}

struct CmpReader {
    const uint8_t* m_data;
    uint32_t m_bytes;    // whole words only
    uint32_t m_pos;      // next word to load
    uint64_t m_acc;      // next bits, left-aligned
    uint32_t m_accBits;  // valid bits in m_acc; past the data they read as 0
};

inline void CmpReaderFill(CmpReader* r) {
    while (r->m_accBits <= 32) {
        uint32_t word = 0;
        if (r->m_pos < r->m_bytes) {
            const uint8_t* p = r->m_data + r->m_pos;
            word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            r->m_pos += 4;
        }
        r->m_acc |= uint64_t(word) << (32 - r->m_accBits);
        r->m_accBits += 32;
    }
}

inline void CmpReaderInit(CmpReader* r, const void* data, uint32_t bytes) {
    r->m_data = static_cast<const uint8_t*>(data);
    r->m_bytes = bytes & ~3u;
    r->m_pos = 0;
    r->m_acc = 0;
    r->m_accBits = 0;
    CmpReaderFill(r);
}

// The next 32 bits without consuming them.
inline uint32_t CmpPeek32(const CmpReader* r) {
    return uint32_t(r->m_acc >> 32);
}

inline void CmpConsume(CmpReader* r, uint32_t bits) {
    r->m_acc <<= bits;
    r->m_accBits -= bits;
    if (r->m_accBits <= 32)
        CmpReaderFill(r);
}

// Reads `bits` (0 to 32) bits.
inline uint32_t CmpRead(CmpReader* r, uint32_t bits) {
    if (!bits)
        return 0;
    uint32_t value = uint32_t(r->m_acc >> (64 - bits));
    CmpConsume(r, bits);
    return value;
}
