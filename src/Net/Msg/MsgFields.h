// Reading a decoded message record field by field. The decoder lays the
// fields out in format order without padding (strings and arrays in place at
// their full capacity), so a handler asks by field index and never by byte
// offset; every read stays inside the record of its format.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Net/Msg/MsgChannel.h"

// Where each field of a row's records lies. A handler of many messages works
// it out once per row (MsgFieldLayoutInit) instead of at every message.
struct MsgFieldLayout {
    static constexpr uint32_t MAX_FIELDS = 32;

    const uint32_t* format;
    uint32_t        count;
    uint32_t        readable;  // fields before a repeat group
    uint32_t        offset[MAX_FIELDS];
};
void MsgFieldLayoutInit(MsgFieldLayout* layout, const MsgSendRow& row);

class MsgFields {
public:
    // Fields after a repeat group are not read here.
    MsgFields(const void* record, const MsgSendRow& row);
    // Over a layout worked out before; the layout outlives the reader.
    MsgFields(const void* record, const MsgFieldLayout& layout)
        : m_record(static_cast<const uint8_t*>(record)), m_layout(&layout) {}
    MsgFields(const MsgFields&)            = delete;
    MsgFields& operator=(const MsgFields&) = delete;

    uint32_t Id() const { return Word(0); }
    // A number, count or float's bits; index 1 is the first field.
    uint32_t U(uint32_t field) const {
        ASSERTMSG(field < m_layout->readable, "field < m_readable");
        return Word(m_layout->offset[field]);
    }
    float F(uint32_t field) const { return std::bit_cast<float>(U(field)); }
    void     Point(uint32_t field, float* x, float* y) const;
    // Copies the string into text (at most chars - 1 characters, always
    // terminated) and gives its length.
    uint32_t Text(uint32_t field, char16_t text[], uint32_t chars) const;
    // The string as Text would give it in a buffer of `chars` units, read in
    // place when the field is no longer than that: the decoder ends every
    // string inside its field (a count of the field's length fails), so the
    // record's own units are the copy. A longer field is copied into text.
    // For records from the decoder, and while the record stays.
    const char16_t* TextAt(uint32_t field, char16_t text[], uint32_t chars) const {
        ASSERT(field < m_layout->readable && MSG_FIELD_TYPE_GET(m_layout->format[field]) == MSG_FIELD_STRING);
        const uint8_t* units = m_record + m_layout->offset[field];
        if (MSG_FIELD_COUNT_GET(m_layout->format[field]) > chars ||
            reinterpret_cast<uintptr_t>(units) % alignof(char16_t)) [[unlikely]] {
            Text(field, text, chars);
            return text;
        }
        return reinterpret_cast<const char16_t*>(units);
    }
    // A fixed block of bytes, or an array's elements (their count in *count,
    // already bounded by the decoder to the field's capacity).
    const uint8_t* Block(uint32_t field, uint32_t* bytes) const;
    const uint8_t* Array(uint32_t field, uint32_t* count) const;
    // The repeat group that ends the format: its entries, one after another
    // at their fields' full sizes, and their count bounded to the group's
    // capacity; null without one.
    const uint8_t* Group(uint32_t* count) const;

    static constexpr uint32_t MAX_FIELDS = MsgFieldLayout::MAX_FIELDS;

private:
    uint32_t Word(uint32_t offset) const {
        uint32_t v;
        std::memcpy(&v, m_record + offset, 4);
        return v;
    }

    const uint8_t*        m_record;
    const MsgFieldLayout* m_layout;
    MsgFieldLayout        m_own;  // the row constructor's; left unset over a given layout
};
