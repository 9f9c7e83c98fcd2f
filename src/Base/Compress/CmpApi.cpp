/*
 * Packs a buffer into method-tagged coded form or a plain copy, and unpacks either. Compression
 * picks one of two dictionary coders by the size of the old copy, then keeps the result only if it
 * saves enough. No flag marks a plain copy: decompression recognises it by equal sizes, so callers
 * must keep both sizes exact.
 */
#include "Base/Compress/CmpApi.h"
#include "Base/Compress/CmpDict.h"
#include "Base/Compress/CmpIo.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include <cstring>

// Half-open ranges: buffers that merely touch pass, and an empty one passes whatever its pointer,
// null included.
static bool Disjoint(const void* a, uint32_t aBytes, const void* b, uint32_t bBytes) {
    uintptr_t pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
    return !aBytes || !bBytes || pa + aBytes <= pb || pb + bBytes <= pa;
}

// For a 100-byte source, old copies of 50 to 200 bytes qualify; 49 gives 98 < 100 and fails.
// Doubling in 64 bits keeps large sizes from wrapping.
static bool UseOldCopy(uint32_t sourceBytes, uint32_t oldBytes) {
    return oldBytes && 2 * uint64_t(oldBytes) >= sourceBytes && 2 * uint64_t(sourceBytes) >= oldBytes;
}

void CmpCompress(void* output, uint32_t* outputBytes, const void* source, uint32_t sourceBytes,
                 const void* oldSourceData, uint32_t oldSourceBytes, uint32_t flags) {
    ASSERT(!flags);
    ASSERT(output || !sourceBytes);
    ASSERT(outputBytes);
    ASSERT(source || !sourceBytes);
    ASSERT(oldSourceData || !oldSourceBytes);
    ASSERT(Disjoint(output, sourceBytes, source, sourceBytes));
    ASSERT(Disjoint(output, sourceBytes, oldSourceData, oldSourceBytes));

    const uint8_t* src = static_cast<const uint8_t*>(source);
    const uint8_t* old = static_cast<const uint8_t*>(oldSourceData);
    CmpWriter writer;
    CmpWriterInit(&writer, output, sourceBytes);
    if (UseOldCopy(sourceBytes, oldSourceBytes)) {
        CmpWrite(&writer, CMP_METHOD_DICT_OLD, 4);
        CmpDictCompressOld(&writer, src, sourceBytes, old, oldSourceBytes);
    } else {
        CmpWrite(&writer, CMP_METHOD_DICT, 4);
        CmpDictCompress(&writer, src, sourceBytes);
    }
    CmpWriterFlush(&writer);
    *outputBytes = writer.m_pos;
    ASSERT(*outputBytes <= sourceBytes);
    // A 100-byte source stays coded at 96 bytes; at 100 it is copied raw, since equal size must
    // mean raw to the decoder.
    if (writer.m_dropped || *outputBytes + 4 > sourceBytes) {
        if (sourceBytes)
            memcpy(output, source, sourceBytes);
        *outputBytes = sourceBytes;
    }
}

static bool Corrupt() {
    LogMsg(LOG_ERROR, "CmpDecompress(): corrupt data");
    return false;
}

bool CmpDecompress(void* output, uint32_t outputBytes, const void* compressedData, uint32_t compressedBytes,
                   const void* oldSourceData, uint32_t oldSourceBytes) {
    ASSERT(output || !outputBytes);
    ASSERT(compressedData || !compressedBytes);
    ASSERT(oldSourceData || !oldSourceBytes);
    ASSERT(Disjoint(output, outputBytes, compressedData, compressedBytes));
    ASSERT(Disjoint(output, outputBytes, oldSourceData, oldSourceBytes));
    // Sizes come from outside (archive trailers, server messages): a compressed
    // size above the output size is corrupt data, not a programming error.
    if (compressedBytes > outputBytes)
        return Corrupt();
    // The old copy plays no part here, and two zero sizes succeed without touching either pointer.
    if (compressedBytes == outputBytes) {
        if (outputBytes)
            memcpy(output, compressedData, outputBytes);
        return true;
    }
    CmpReader reader;
    CmpReaderInit(&reader, compressedData, compressedBytes);
    uint8_t* out = static_cast<uint8_t*>(output);
    const uint8_t* old = static_cast<const uint8_t*>(oldSourceData);
    bool ok;
    switch (CmpRead(&reader, 4)) {
    case CMP_METHOD_DICT:
        ok = CmpDictDecompress(out, outputBytes, &reader);
        break;
    case CMP_METHOD_DICT_OLD:
        // This must be the same old copy the compressor saw: matches refer to positions in it, and
        // only their bounds are checked.
        ok = CmpDictDecompressOld(out, outputBytes, &reader, old, oldSourceBytes);
        break;
    default:
        ok = false;
        break;
    }
    return ok ? true : Corrupt();
}
