// The terrain's Huffman table reader over the height alphabet, then decoding
// with whatever table it accepted: every symbol lies in the alphabet.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Engine/Map/Terrain/TrnBitStore.h"
#include "Engine/Map/Terrain/TrnCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    TrnBitReader r;
    TrnBitReaderInit(&r, bytes.data(), bytes.data() + bytes.size());
    auto table   = std::make_unique<TrnHuffmanTable>();
    auto decoder = std::make_unique<TrnHuffmanDecoder>();
    TrnHuffmanTableInit(table.get(), TRN_HEIGHT_SYMBOLS, TRN_HEIGHT_MAX_LENGTH);
    if (!TrnHuffmanTableRead(table.get(), &r, TRN_HEIGHT_COUNT_WIDTH))
        return 0;
    TrnHuffmanDecoderInit(decoder.get(), table.get());
    for (int k = 0; k < 256; ++k)
        if (TrnHuffmanDecode(decoder.get(), &r) >= TRN_HEIGHT_SYMBOLS)
            abort();
    return 0;
}
