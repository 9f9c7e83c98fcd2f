#include "Net/Msg/MsgFields.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Base/Rtl/Assert.h"

namespace {

// Bytes a field takes in the decoded record.
uint32_t FieldBytes(uint32_t code) {
    uint32_t max = MSG_FIELD_COUNT_GET(code);
    switch (MSG_FIELD_TYPE_GET(code)) {
    case MSG_FIELD_POINT2:    return 8;
    case MSG_FIELD_POINT3:    return 12;
    case MSG_FIELD_BYTES:
    case MSG_FIELD_BYTES_ALT: return max;
    case MSG_FIELD_STRING:    return 2 * max;
    case MSG_FIELD_DATA:
    case MSG_FIELD_DATA_ALT:  return 0;  // sized by the count field before it
    default:                  return 4;
    }
}

} // namespace

void MsgFieldLayoutInit(MsgFieldLayout* layout, const MsgSendRow& row) {
    ASSERT(row.count <= MsgFieldLayout::MAX_FIELDS);
    layout->format   = row.format;
    layout->count    = row.count;
    uint32_t offset  = 4;
    layout->offset[0] = 0;
    layout->readable  = row.count;
    for (uint32_t f = 1; f < row.count; ++f) {
        uint32_t code = row.format[f];
        if (MSG_FIELD_TYPE_GET(code) == MSG_FIELD_STRUCT) {
            // What follows a repeat group moves with its count.
            layout->offset[f] = offset;
            layout->readable  = f;
            break;
        }
        layout->offset[f] = offset;
        if (MSG_FIELD_TYPE_GET(code) == MSG_FIELD_DATA || MSG_FIELD_TYPE_GET(code) == MSG_FIELD_DATA_ALT) {
            uint32_t countCode = row.format[f - 1];
            ASSERT(MSG_FIELD_TYPE_GET(countCode) == MSG_FIELD_DATA_COUNT);
            offset += MSG_FIELD_COUNT_GET(countCode) << MSG_FIELD_INDEX_GET(countCode);
        } else {
            offset += FieldBytes(code);
        }
    }
}

MsgFields::MsgFields(const void* record, const MsgSendRow& row)
    : m_record(static_cast<const uint8_t*>(record)), m_layout(&m_own) {
    MsgFieldLayoutInit(&m_own, row);
}

void MsgFields::Point(uint32_t field, float* x, float* y) const {
    ASSERT(field < m_layout->readable && MSG_FIELD_TYPE_GET(m_layout->format[field]) == MSG_FIELD_POINT2);
    *x = std::bit_cast<float>(Word(m_layout->offset[field]));
    *y = std::bit_cast<float>(Word(m_layout->offset[field] + 4));
}

uint32_t MsgFields::Text(uint32_t field, char16_t text[], uint32_t chars) const {
    ASSERT(field < m_layout->readable && MSG_FIELD_TYPE_GET(m_layout->format[field]) == MSG_FIELD_STRING && chars);
    uint32_t       capacity = MSG_FIELD_COUNT_GET(m_layout->format[field]);
    const uint8_t* src      = m_record + m_layout->offset[field];
    const uint32_t most     = chars - 1 < capacity ? chars - 1 : capacity;
    // Copied eight units a step while eight fit in both the field and the
    // buffer (chunks of chat lines are 121 units long, names 7 in a field of
    // 8); the step that holds the end says where it is, and a zero found lies
    // at most at `most`. The units past the end that such a step copies stay
    // inside the buffer; a text the buffer cuts is cut back to `most`.
    uint32_t length = 0;
#if defined(__SSE2__)
    const __m128i  zero = _mm_setzero_si128();
    const uint32_t wide = chars < capacity ? chars : capacity;
    for (; length + 8 <= wide; length += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * length));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text + length), units);
        if (const uint32_t zeros = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(units, zero)))) {
            length += uint32_t(std::countr_zero(zeros)) / 2;
            text[length] = 0;
            return length;
        }
    }
    if (length > most)
        length = most;
#endif
    for (; length < most; ++length) {
        char16_t unit;
        std::memcpy(&unit, src + 2 * length, sizeof(unit));
        if (!unit)
            break;
        text[length] = unit;
    }
    text[length] = 0;
    return length;
}

const uint8_t* MsgFields::Block(uint32_t field, uint32_t* bytes) const {
    ASSERT(field < m_layout->readable);
    *bytes = MSG_FIELD_COUNT_GET(m_layout->format[field]);
    return m_record + m_layout->offset[field];
}

const uint8_t* MsgFields::Array(uint32_t field, uint32_t* count) const {
    ASSERT(field + 1 < m_layout->readable && MSG_FIELD_TYPE_GET(m_layout->format[field]) == MSG_FIELD_DATA_COUNT);
    uint32_t max = MSG_FIELD_COUNT_GET(m_layout->format[field]);
    uint32_t n   = U(field);
    *count       = n <= max ? n : max;
    return m_record + m_layout->offset[field + 1];
}

const uint8_t* MsgFields::Group(uint32_t* count) const {
    *count = 0;
    if (m_layout->readable >= m_layout->count)
        return nullptr;
    const uint32_t max = MSG_FIELD_COUNT_GET(m_layout->format[m_layout->readable]);
    const uint32_t n   = Word(m_layout->offset[m_layout->readable]);
    *count             = n <= max ? n : max;
    return m_record + m_layout->offset[m_layout->readable] + 4;
}
