/*
 * Packs values of varying bit width into bytes and reads them back, both through a 64-bit rack
 * whose lowest bit is the oldest. The writer appends a byte to its array whenever eight bits are
 * ready, and a last flush writes the rest. The stream holds no widths, so the reader must ask for
 * the same widths in the same order.
 */
#include "Base/Rtl/BitIo.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Math.h"

void BitReaderInit(BitReader* reader) {
    ASSERT(reader);
    *reader = {};
}

void BitReaderInitRange(BitReader* reader, const void* data, uint32_t bytes) {
    BitReaderInit(reader);
    ASSERT(data || !bytes);
    reader->m_start = reader->m_current = static_cast<const uint8_t*>(data);
    reader->m_end = reader->m_start + bytes;
}

void BitReaderInitArray(BitReader* reader, const TArray<uint8_t>& array) {
    BitReaderInitRange(reader, array.Ptr(), array.Count());
}

uint32_t BitReaderRead(BitReader* r, uint32_t bitCount) {
    ASSERT(bitCount <= 32);
    if (!bitCount)
        return 0;
    if (!r->m_rackBitCount && r->m_current == r->m_end) {
        r->m_error = 1;
        return 0;
    }
    while (r->m_rackBitCount < bitCount) {
        if (r->m_current == r->m_end) {
            r->m_error = 1;  // the missing bits read as 0
            break;
        }
        // At most 31 bits are held when a byte is loaded, so the rack never exceeds 39.
        ASSERT(r->m_rackBitCount + 8 <= 8 * sizeof(r->m_rackData));
        r->m_rackData |= uint64_t(*r->m_current++) << r->m_rackBitCount;
        r->m_rackBitCount += 8;
    }
    uint32_t value = static_cast<uint32_t>(r->m_rackData & MathBitMaskCreate(bitCount));
    // After a read past the end fewer bits are held than were asked for; clearing the rack keeps
    // the subtraction below from wrapping.
    if (r->m_rackBitCount <= bitCount) {
        r->m_rackData = 0;
        r->m_rackBitCount = 0;
    } else {
        r->m_rackData >>= bitCount;
        r->m_rackBitCount -= bitCount;
    }
    return value;
}

// Counts bytes loaded into the rack, so a partly used byte counts in full.
uint32_t BitReaderBytesRead(const BitReader* reader) {
    return static_cast<uint32_t>(reader->m_current - reader->m_start);
}

uint32_t BitReaderIsAtEnd(const BitReader* reader) {
    return !reader->m_rackBitCount && reader->m_current == reader->m_end;
}

void BitWriterInit(BitWriter* writer) {
    ASSERT(writer);
    *writer = {};
}

void BitWriterInitTarget(BitWriter* writer, TArray<uint8_t>* array) {
    BitWriterInit(writer);
    writer->m_targetArray = array;
}

void BitWriterWrite(BitWriter* w, uint32_t bitCount, uint32_t value) {
    ASSERT(!(value & ~MathBitMaskCreate(bitCount)));
    ASSERT(w->m_targetArray);
    ASSERT(w->m_rackBitCount + bitCount <= 8 * sizeof(w->m_rackData));
    w->m_rackData |= uint64_t(value) << w->m_rackBitCount;
    w->m_rackBitCount += bitCount;
    // Writing 5 in 3 bits and then 42 in 6 makes the rack 0x155: 0x55 goes out and one bit stays.
    while (w->m_rackBitCount >= 8) {
        w->m_targetArray->Add(static_cast<uint8_t>(w->m_rackData));
        w->m_rackData >>= 8;
        w->m_rackBitCount -= 8;
    }
}

void BitWriterFlush(BitWriter* w) {
    ASSERT(w->m_targetArray);
    ASSERT(w->m_rackBitCount < 8);
    if (w->m_rackBitCount)
        w->m_targetArray->Add(static_cast<uint8_t>(w->m_rackData));
    w->m_rackData = 0;
    w->m_rackBitCount = 0;
}
