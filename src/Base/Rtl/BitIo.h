// Values of 0 to 32 bits packed into byte strings, least significant bit first.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

struct BitReader {
    uint32_t       m_error;          // set when a read ran past the end
    uint32_t       m_rackBitCount;
    uint64_t       m_rackData;       // buffered bits, the next one in bit 0
    const uint8_t* m_current;
    const uint8_t* m_start;
    const uint8_t* m_end;
};

struct BitWriter {
    uint32_t         m_rackBitCount;
    uint64_t         m_rackData;
    TArray<uint8_t>* m_targetArray;  // appended to
};

void     BitReaderInit(BitReader* reader);
void     BitReaderInitArray(BitReader* reader, const TArray<uint8_t>& array);
void     BitReaderInitRange(BitReader* reader, const void* data, uint32_t bytes);
uint32_t BitReaderRead(BitReader* reader, uint32_t bitCount);
uint32_t BitReaderBytesRead(const BitReader* reader);
uint32_t BitReaderIsAtEnd(const BitReader* reader);

void BitWriterInit(BitWriter* writer);
void BitWriterInitTarget(BitWriter* writer, TArray<uint8_t>* array);
void BitWriterWrite(BitWriter* writer, uint32_t bitCount, uint32_t value);
void BitWriterFlush(BitWriter* writer);
