/*
 * Run-length codec for one-bit images, each row coded on its own. A row is a list of run lengths
 * that alternate between 0 bits and 1 bits, starting with 0, so the bytes carry neither values nor
 * row marks: the decoder must be given the same bits and rows as the encoder. The stride may
 * differ, as it only spaces the rows in memory.
 */
#include "Base/Rtl/Assert.h"
#include "Engine/Map/Terrain/TrnBitStore.h"
#include "Engine/Map/Terrain/TrnCodec.h"

namespace {

constexpr uint32_t RUN_CONTINUE = 255;
constexpr uint32_t RUN_LONG     = 254;

struct RunSink {
    uint8_t* out;
    size_t   capacity;
    size_t   size;

    void Put(uint32_t byte) {
        // Bytes past the capacity are counted but not stored, so the caller still learns the full
        // size.
        if (size < capacity)
            out[size] = uint8_t(byte);
        ++size;
    }
    void Run(uint32_t n) {
        ASSERTMSG(n, "run");
        // A 255 stands for 254 bits with more of the same value to follow: 300 becomes 255, 46 and
        // 255 becomes 255, 1.
        for (; n >= RUN_CONTINUE; n -= RUN_LONG)
            Put(RUN_CONTINUE);
        Put(n);
    }
};

void WriteRun(TrnBitWriter* w, uint32_t n, uint32_t value) {
    while (n) {
        // At most 31 bits a call, since shifting a 32-bit 1 by 32 is undefined.
        uint32_t part = n < 31 ? n : 31;
        TrnBitWrite(w, part, value ? (1u << part) - 1 : 0);
        n -= part;
    }
}

}  // namespace

bool TrnCodecShadowCompress(const uint8_t* image, uint32_t bits, uint32_t stride, uint32_t rows,
                            uint8_t* out, size_t capacity, size_t* size) {
    uint32_t rowBytes = (bits + 7) / 8;
    ASSERT(stride >= rowBytes);
    RunSink sink{out, capacity, 0};
    for (uint32_t y = 0; y < rows; ++y) {
        if (!bits)
            continue;
        const uint8_t* row = image + size_t(y) * stride;
        TrnBitReader r;
        TrnBitReaderInit(&r, row, row + rowBytes);
        uint32_t value = TrnBitRead(&r, 1);
        // The decoder starts each row at 0, so a row opening with 1 needs an empty first run.
        if (value)
            sink.Put(0);
        uint32_t run = 1;
        for (uint32_t i = 1; i < bits; ++i) {
            uint32_t bit = TrnBitRead(&r, 1);
            if (bit == value) {
                ++run;
                continue;
            }
            sink.Run(run);
            value = bit;
            run   = 1;
        }
        sink.Run(run);
    }
    *size = sink.size;
    return sink.size <= capacity;
}

bool TrnCodecShadowDecompress(const uint8_t* runs, size_t size, uint8_t* image, uint32_t bits,
                              uint32_t stride, uint32_t rows) {
    ASSERT(stride >= (bits + 7) / 8);
    size_t at = 0;
    for (uint32_t y = 0; y < rows; ++y) {
        uint8_t* row = image + size_t(y) * stride;
        TrnBitWriter w;
        TrnBitWriterInit(&w, row, row + stride);
        uint32_t sum = 0, value = 0;
        while (sum < bits && at < size) {
            uint32_t v    = runs[at++];
            uint32_t n    = v == RUN_CONTINUE ? RUN_LONG : v;
            if (n > bits - sum)
                return false;
            WriteRun(&w, n, value);
            sum += n;
            if (v != RUN_CONTINUE)
                value ^= 1;
        }
        TrnBitFlush(&w);
        if (sum != bits)
            return false;
    }
    return true;
}
