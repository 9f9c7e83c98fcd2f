// CmpDecompress on arbitrary compressed data, with and without an old copy,
// held to the checked symbol-by-symbol loop: the same verdict, and the same
// bytes when both accept.
// Input: flags (bit 0: an old copy follows), output size (u16), old-copy size
// (u16, when flagged), the old copy, then the compressed data.
#include "Base/Compress/CmpApi.h"
#include "Base/Compress/CmpDict.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    bool withOld = data[0] & 1;
    uint32_t outputBytes = uint32_t(data[1]) | uint32_t(data[2]) << 8;
    size_t pos = 3;
    std::vector<uint8_t> old;
    if (withOld) {
        if (size < pos + 2)
            return 0;
        size_t oldBytes = uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8;
        pos += 2;
        if (oldBytes > size - pos)
            oldBytes = size - pos;
        old.assign(data + pos, data + pos + oldBytes);
        pos += oldBytes;
    }
    // Copies, so that ASan sees reads past either buffer.
    std::vector<uint8_t> compressed(data + pos, data + size);
    std::vector<uint8_t> output(outputBytes);
    bool ok = CmpDecompress(output.data(), outputBytes, compressed.data(), uint32_t(compressed.size()),
                            old.empty() ? nullptr : old.data(), uint32_t(old.size()));
    if (compressed.size() >= outputBytes)
        return 0;
    std::vector<uint8_t> checked(outputBytes);
    CmpReader reader;
    CmpReaderInit(&reader, compressed.data(), uint32_t(compressed.size()));
    uint32_t method = CmpRead(&reader, 4);
    bool checkedOk = false;
    if (method == CMP_METHOD_DICT)
        checkedOk = CmpDictDecompress(checked.data(), outputBytes, &reader, false);
    else if (method == CMP_METHOD_DICT_OLD)
        checkedOk = CmpDictDecompressOld(checked.data(), outputBytes, &reader, old.empty() ? nullptr : old.data(),
                                         uint32_t(old.size()), false);
    if (ok != checkedOk || (ok && output != checked))
        abort();
    return 0;
}
