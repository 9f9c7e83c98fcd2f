/*
 * Turns one coded chunk into 32 x 32 float heights. A byte-aligned header gives base and bit width
 * for the first coefficient and for escapes, then comes the Huffman table, then 64 blocks row by
 * row. Each block's 16 coefficients are read in full, inverse-transformed in place and copied to
 * their tile positions. On failure *used stays unset, though heights may already hold earlier
 * blocks.
 */
#include <memory>

#include "Engine/Map/Terrain/TrnBitStore.h"
#include "Engine/Map/Terrain/TrnCodec.h"

namespace {

int32_t SignExtend16(uint32_t v) { return int32_t(int16_t(uint16_t(v))); }

struct ChunkCoder {
    TrnHuffmanTable   table;
    TrnHuffmanDecoder decoder;
};

// One 1-D step of the transform over four values a stride apart.
void InverseStep(int32_t* v, uint32_t step) {
    int32_t d = v[0] - v[step];
    int32_t s = v[0] + v[step];
    int32_t c2 = v[2 * step], c3 = v[3 * step];
    v[0]        = d - c2;
    v[step]     = d + c2;
    v[2 * step] = s - c3;
    v[3 * step] = s + c3;
}

}  // namespace

void TrnCodecHeightInverseBlock(int32_t block[16]) {
    // Columns first: each column's values are rows apart.
    for (uint32_t c = 0; c < 4; ++c)
        InverseStep(block + c, 4);
    for (uint32_t r = 0; r < 4; ++r)
        InverseStep(block + 4 * r, 1);
}

bool TrnCodecHeightDecodeChunk(const uint8_t* data, size_t size, float* heights, size_t* used) {
    TrnBitReader r;
    TrnBitReaderInit(&r, data, data + size);
    int32_t  dcBase      = SignExtend16(TrnBitRead(&r, 16));
    // The field stores the width less one, so 0 to 15 means 1 to 16 bits.
    uint32_t dcBits      = TrnBitRead(&r, 4) + 1;
    int32_t  escapeBase  = SignExtend16(TrnBitRead(&r, 16));
    uint32_t escapeBits  = TrnBitRead(&r, 4) + 1;
    TrnBitSkipToByte(&r);

    auto coder = std::make_unique<ChunkCoder>();
    TrnHuffmanTableInit(&coder->table, TRN_HEIGHT_SYMBOLS, TRN_HEIGHT_MAX_LENGTH);
    if (!TrnHuffmanTableRead(&coder->table, &r, TRN_HEIGHT_COUNT_WIDTH))
        return false;
    TrnHuffmanDecoderInit(&coder->decoder, &coder->table);

    constexpr uint32_t blocksPerRow = CHUNK_SIZE / TRN_HEIGHT_BLOCK;
    for (uint32_t by = 0; by < blocksPerRow; ++by) {
        for (uint32_t bx = 0; bx < blocksPerRow; ++bx) {
            int32_t block[16];
            for (uint32_t k = 0; k < 16; ++k) {
                if (TrnBitExhausted(&r))
                    return false;
                if (k == 0) {
                    // The offset is unsigned, so dcBase is the lowest value possible: base -10 and
                    // offset 25 give 15.
                    block[0] = dcBase + int32_t(TrnBitRead(&r, dcBits));
                    continue;
                }
                uint32_t s = TrnHuffmanDecode(&coder->decoder, &r);
                // Plain symbols 0 to 1022 cover -512 to 510; other values need the escape.
                block[k] = s == TRN_HEIGHT_ESCAPE ? escapeBase + int32_t(TrnBitRead(&r, escapeBits))
                                                  : int32_t(s) - TRN_HEIGHT_BIAS;
            }
            TrnCodecHeightInverseBlock(block);
            for (uint32_t row = 0; row < TRN_HEIGHT_BLOCK; ++row)
                for (uint32_t col = 0; col < TRN_HEIGHT_BLOCK; ++col)
                    heights[(TRN_HEIGHT_BLOCK * by + row) * CHUNK_SIZE + TRN_HEIGHT_BLOCK * bx + col] =
                        float(block[4 * row + col]);
        }
    }
    TrnBitSkipToByte(&r);
    *used = TrnBitBytesUsed(&r);
    return true;
}
