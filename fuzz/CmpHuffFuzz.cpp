// The Huffman code-description reader, then decoding with whatever table it
// built: every symbol must lie below the described count.
#include "Base/Compress/CmpHuff.h"
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    CmpReader reader;
    CmpReaderInit(&reader, bytes.data(), uint32_t(bytes.size()));
    uint32_t count = CmpPeek32(&reader) >> 16;
    HuffDecoder decoder;
    HuffDecoderInit(&decoder);
    bool ok = HuffRead(&decoder, &reader);
    for (int k = 0; k < 256; ++k) {
        uint32_t symbol = HuffDecode(&decoder, &reader);
        if (ok && count && symbol >= count)
            abort();
    }
    HuffDecoderFree(&decoder);
    return 0;
}
