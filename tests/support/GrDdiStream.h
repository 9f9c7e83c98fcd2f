// Builds back-end command streams by hand for tests: records are appended
// with their header filled in, a batch's total is set when it is closed, and
// the buffer keeps the 4-byte alignment the entry expects.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Engine/Gr/GrDdi.h"

class GrDdiStream {
public:
    // Appends a record of the type's own size; `bytes` and `type` are set here.
    // The pointer is good until the next record is added.
    template <class T>
    T* Add(uint32_t type, const T& fields = T{}) {
        T* rec        = static_cast<T*>(Grow(sizeof(T)));
        *rec          = fields;
        rec->hdr.bytes = sizeof(T);
        rec->hdr.type  = type;
        return rec;
    }
    // Appends words as they stand (header included), for malformed records.
    void AddWords(std::initializer_list<uint32_t> words) {
        uint8_t* out = static_cast<uint8_t*>(Grow(4 * words.size()));
        for (uint32_t w : words) {
            std::memcpy(out, &w, 4);
            out += 4;
        }
    }
    // Opens a command 21; its total covers everything added until EndBatch.
    void BeginBatch(uint32_t ambient = 0) {
        m_batch = Bytes();
        DdiCmdDrawBatch b{};
        b.ambient = ambient;
        Add(DDI_CMD_DRAW_BATCH, b);
    }
    void EndBatch() {
        uint32_t total = Bytes() - m_batch;
        std::memcpy(reinterpret_cast<uint8_t*>(m_words.data()) + m_batch + 12, &total, 4);
    }

    const void* Data() const { return m_words.data(); }
    uint32_t    Bytes() const { return uint32_t(m_words.size() * 4); }
    uint8_t*    At(uint32_t offset) { return reinterpret_cast<uint8_t*>(m_words.data()) + offset; }

private:
    void* Grow(size_t bytes) {
        size_t first = m_words.size();
        m_words.resize(first + (bytes + 3) / 4);
        return m_words.data() + first;
    }

    std::vector<uint32_t> m_words;
    uint32_t              m_batch = 0;
};
