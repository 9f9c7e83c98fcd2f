/*
 * Checks the terrain codecs from the bottom up: the bit reader and writer, the Huffman tables read
 * through them, the height chunks coded with those tables, and the separate run-length coding of
 * shadow rows. Streams are built bit by bit with the helpers of the test writer and decoded from
 * heap copies of exactly the given size. Results are compared with hand-made vectors or with
 * random data from fixed seeds, so a failure repeats. Malformed and truncated input must be
 * refused, or at least never claim more bytes than it was given.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "Engine/Map/Terrain/TrnBitStore.h"
#include "Engine/Map/Terrain/TrnCodec.h"
#include "TrnCodecWriter.h"

namespace {

// Exact-size heap copies, so that a read past the data trips the address sanitizer.
std::unique_ptr<uint8_t[]> Copy(const std::vector<uint8_t>& bytes, size_t size) {
    // The size may be smaller than the data, which is how the truncation tests cut a stream. An
    // empty copy still gets one byte of storage.
    auto copy = std::make_unique<uint8_t[]>(size ? size : 1);
    std::copy(bytes.begin(), bytes.begin() + ptrdiff_t(size), copy.get());
    return copy;
}

TEST(TrnBitReader, ThreeBytesThenZeros) {
    const uint8_t bytes[] = {0xAB, 0xCD, 0xEF};
    TrnBitReader  r;
    TrnBitReaderInit(&r, bytes, bytes + 3);
    EXPECT_EQ(TrnBitValidBits(&r), 24u);
    // Bits come out highest first: AB CD EF gives ABC and then DEF. After 12 bits the bytes used
    // round up to 2, and once the data has run out, reads give zeros without raising that count
    // above 3.
    EXPECT_EQ(TrnBitRead(&r, 12), 0xABCu);
    EXPECT_EQ(TrnBitValidBits(&r), 12u);
    EXPECT_EQ(TrnBitBytesUsed(&r), 2u);
    EXPECT_EQ(TrnBitRead(&r, 12), 0xDEFu);
    EXPECT_TRUE(TrnBitExhausted(&r));
    EXPECT_EQ(TrnBitRead(&r, 31), 0u);
    EXPECT_EQ(TrnBitPeek(&r, 32), 0u);
    EXPECT_EQ(TrnBitBytesUsed(&r), 3u);

    // An empty range is valid and starts out exhausted.
    TrnBitReaderInit(&r, bytes, bytes);
    EXPECT_TRUE(TrnBitExhausted(&r));
    EXPECT_EQ(TrnBitRead(&r, 8), 0u);
}

TEST(TrnBitReader, SkipsToByteBoundaries) {
    // The bytes are 0x11, 0x22 and so on to 0xCC, all different, so the value read after a skip
    // tells which byte the reader stands on.
    std::vector<uint8_t> bytes(12);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(0x11 * (i + 1));
    struct Case {
        uint32_t consumed, afterSkip;
    } cases[] = {{0, 0}, {40, 40}, {43, 48}, {1, 8}, {31, 32}, {33, 40}, {95, 96}, {96, 96}, {100, 100}};
    for (auto c : cases) {
        TrnBitReader r;
        TrnBitReaderInit(&r, bytes.data(), bytes.data() + bytes.size());
        for (uint32_t left = c.consumed; left;) {
            // Steps of at most 7 bits bring the reader to the position through many unaligned
            // states rather than in one jump.
            uint32_t n = std::min(left, 7u);
            TrnBitConsume(&r, n);
            left -= n;
        }
        TrnBitSkipToByte(&r);
        EXPECT_EQ(r.used, c.afterSkip) << c.consumed;
        // The next byte read is the one at the boundary.
        uint32_t at = c.afterSkip / 8;
        EXPECT_EQ(TrnBitRead(&r, 8), at < bytes.size() ? bytes[at] : 0u) << c.consumed;
    }
}

TEST(TrnBitReader, ReadsWhatTheWriterWrote) {
    std::mt19937 rng(5);
    std::vector<std::pair<uint32_t, uint32_t>> fields;
    TrnTestBits expected;
    for (int i = 0; i < 2000; ++i) {
        // Widths run from 1 to 31, so the mask on the next line never shifts by the full 32 bits.
        uint32_t n = 1 + rng() % 31;
        uint32_t v = rng() & ((1u << n) - 1);
        fields.push_back({n, v});
        expected.Put(n, v);
    }
    // The four spare bytes lie outside the range given to the writer, and the first of them shows
    // whether it wrote past its end.
    std::vector<uint8_t> bytes(expected.bytes.size() + 4, 0xCC);
    TrnBitWriter w;
    TrnBitWriterInit(&w, bytes.data(), bytes.data() + expected.bytes.size());
    for (auto [n, v] : fields)
        TrnBitWrite(&w, n, v);
    // The last field seldom ends on a byte boundary, so without the flush the final bits could be
    // missing.
    TrnBitFlush(&w);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(expected.bytes.size())),
              expected.bytes);
    EXPECT_EQ(bytes[expected.bytes.size()], 0xCC) << "wrote past its end";

    auto copy = Copy(expected.bytes, expected.bytes.size());
    TrnBitReader r;
    TrnBitReaderInit(&r, copy.get(), copy.get() + expected.bytes.size());
    for (auto [n, v] : fields)
        ASSERT_EQ(TrnBitRead(&r, n), v);
    EXPECT_EQ(TrnBitBytesUsed(&r), expected.bytes.size());
}

TEST(TrnBitWriter, DropsBytesPastItsEnd) {
    uint8_t bytes[4] = {0xCC, 0xCC, 0xCC, 0xCC};
    TrnBitWriter w;
    TrnBitWriterInit(&w, bytes, bytes + 3);
    TrnBitWrite(&w, 20, 0xABCDE);
    // The two fields make 40 bits for 3 bytes: AB CD EF is kept, the rest is dropped, and the
    // fourth byte must stay as it was.
    TrnBitWrite(&w, 20, 0xF0123);
    TrnBitFlush(&w);
    EXPECT_EQ(bytes[0], 0xAB);
    EXPECT_EQ(bytes[1], 0xCD);
    EXPECT_EQ(bytes[2], 0xEF);
    EXPECT_EQ(bytes[3], 0xCC);
}

// Keeps a table together with the bytes it was read from. The reader points into the copy, so the
// copy has to live as long as decoding goes on. The decoder is set up only after a successful read
// and must not be used after a failed one.
struct Table {
    TrnHuffmanTable   table;
    TrnHuffmanDecoder decoder;
    std::vector<uint8_t> bytes;
    std::unique_ptr<uint8_t[]> copy;
    TrnBitReader r;

    // Reads the table and leaves the reader at the stream after it.
    bool Read(const TrnTestBits& bits, uint32_t n, uint32_t maxLength) {
        bytes = bits.bytes;
        copy  = Copy(bytes, bytes.size());
        TrnBitReaderInit(&r, copy.get(), copy.get() + bytes.size());
        TrnHuffmanTableInit(&table, n, maxLength);
        if (!TrnHuffmanTableRead(&table, &r, 8))
            return false;
        TrnHuffmanDecoderInit(&decoder, &table);
        return true;
    }
};

TEST(TrnHuffman, CanonicalCodesInListOrder) {
    TrnTestBits bits;
    bits.Put(8, 2);  // 3-bit counts
    // One code of 1 bit, one of 2 bits and two of 3 bits. Handed out in list order, symbol 7 gets
    // 0, 3 gets 10, 9 gets 110 and 1 gets 111.
    for (uint32_t count : {1, 1, 2})
        bits.Put(3, count);
    for (uint32_t s : {7, 3, 9, 1})
        bits.Put(4, s);
    // The coded stream: 7 3 9 1 1 7.
    bits.Put(1, 0), bits.Put(2, 2), bits.Put(3, 6), bits.Put(3, 7), bits.Put(3, 7), bits.Put(1, 0);
    Table t;
    ASSERT_TRUE(t.Read(bits, 16, 3));
    struct Code {
        uint32_t symbol, code, length;
    } codes[] = {{7, 0, 1}, {3, 2, 2}, {9, 6, 3}, {1, 7, 3}};
    for (auto c : codes) {
        EXPECT_EQ(t.decoder.code[c.symbol], c.code) << c.symbol;
        EXPECT_EQ(t.decoder.length[c.symbol], c.length) << c.symbol;
    }
    for (uint32_t expected : {7, 3, 9, 1, 1, 7})
        EXPECT_EQ(TrnHuffmanDecode(&t.decoder, &t.r), expected);
}

TEST(TrnHuffman, LongCodesWalkPastTheFastTable) {
    // One code per length 1 to 10: 0, 10, 110, ... 1111111110 and nothing for
    // all ones, so 1111 1111 is no short code's prefix.
    TrnTestBits bits;
    // The first byte is the width of a count less one, so 0 means one-bit counts, enough here as
    // each length has a single code.
    bits.Put(8, 0);
    for (uint32_t len = 1; len <= 10; ++len)
        bits.Put(1, 1);
    for (uint32_t s = 0; s < 10; ++s)
        bits.Put(TrnHuffmanSymbolBits(20), 10 + s);  // length len holds symbol 9 + len
    // The ten ones of 0x3FF are assigned to no symbol. They decode as 0 and still use up 10 bits,
    // which the marker value 5 written behind each code confirms.
    struct Case {
        uint32_t length, code, symbol;
    } cases[] = {{8, 0xFE, 17}, {9, 0x1FE, 18}, {10, 0x3FE, 19}, {10, 0x3FF, 0}, {2, 2, 11}};
    for (auto c : cases) {
        TrnTestBits stream = bits;
        stream.Put(c.length, c.code);
        stream.Put(3, 5);
        Table t;
        ASSERT_TRUE(t.Read(stream, 20, 10));
        EXPECT_EQ(TrnHuffmanDecode(&t.decoder, &t.r), c.symbol) << c.code;
        EXPECT_EQ(TrnBitRead(&t.r, 3), 5u) << "consumed a wrong length for " << c.code;
    }
}

TEST(TrnHuffman, RejectsMalformedTables) {
    // Over-subscribed means more codes than the lengths can tell apart: three codes of one bit,
    // where two exist, or one of 1 bit plus 255 of 8 bits, which need 128 + 255 of 256 places. The
    // row with more codes than symbols has lengths that would fit, 1/2 + 1/4 + 1/8, and fails only
    // because its alphabet has two symbols.
    struct Case {
        const char* what;
        uint32_t countField, symbolCount, maxLength;
        std::vector<uint32_t> counts, symbols;
        bool ok;
    } cases[] = {
        {"complete", 2, 16, 3, {1, 1, 2}, {7, 3, 9, 1}, true},
        {"one-bit counts", 0, 4, 2, {1, 1}, {2, 0}, true},
        {"count width of 32 bits", 31, 16, 1, {1}, {1}, false},
        {"over-subscribed", 3, 16, 2, {3, 0}, {1, 2, 3}, false},
        {"over-subscribed fast table", 7, 300, 8, {1, 0, 0, 0, 0, 0, 0, 255}, {}, false},
        {"more codes than symbols", 3, 2, 3, {1, 1, 1}, {0, 1, 0}, false},
        {"symbol outside the alphabet", 3, 10, 2, {1, 1}, {3, 12}, false},
    };
    for (auto& c : cases) {
        TrnTestBits bits;
        bits.Put(8, c.countField);
        for (uint32_t count : c.counts)
            bits.Put(std::min(c.countField + 1, 31u), count);
        for (uint32_t s : c.symbols)
            bits.Put(TrnHuffmanSymbolBits(c.symbolCount), s);
        bits.Put(8, 0xFF);
        Table t;
        EXPECT_EQ(t.Read(bits, c.symbolCount, c.maxLength), c.ok) << c.what;
    }
    // The stream ends inside the counts.
    TrnTestBits cut;
    // Announces 8-bit counts for three lengths but holds only the first of them.
    cut.Put(8, 7);
    cut.Put(8, 1);
    Table t;
    EXPECT_FALSE(t.Read(cut, 16, 3));
}

// Recovers the coefficients from a block's 16 outputs: each 1-D step
// (d - c, d + c, s - e, s + e) with d = a - b, s = a + b is undone exactly.
void ForwardStep(int64_t* v, uint32_t step) {
    // Each sum or difference here is twice a whole number, so the halving loses nothing. Outputs
    // -1, -1, 1, 1 give d = -1, c = 0, s = 1, e = 0 and from these the coefficients 0, 1, 0, 0.
    int64_t o0 = v[0], o1 = v[step], o2 = v[2 * step], o3 = v[3 * step];
    int64_t d = (o0 + o1) / 2, c = (o1 - o0) / 2, s = (o2 + o3) / 2, e = (o3 - o2) / 2;
    v[0] = (d + s) / 2, v[step] = (s - d) / 2, v[2 * step] = c, v[3 * step] = e;
}

std::vector<int64_t> Coefficients(const float* heights, uint32_t block) {
    std::vector<int64_t> v(16);
    // The 32 by 32 heights are 8 by 8 blocks of 4 by 4. Block 9 has bx = 1 and by = 1, so its
    // first height is at 4 * 32 + 4 = 132.
    uint32_t bx = block % 8, by = block / 8;
    for (uint32_t k = 0; k < 16; ++k)
        v[k] = int64_t(heights[(4 * by + k / 4) * 32 + 4 * bx + k % 4]);
    for (uint32_t r = 0; r < 4; ++r)
        ForwardStep(v.data() + 4 * r, 1);
    for (uint32_t c = 0; c < 4; ++c)
        ForwardStep(v.data() + c, 4);
    return v;
}

struct Decoded {
    bool ok;
    size_t used;
    std::vector<float> heights;
};

Decoded Decode(const std::vector<uint8_t>& bytes, size_t size) {
    auto copy = Copy(bytes, size);
    // The heights start at -1, so ones the decoder never wrote differ from most expected values.
    Decoded d{false, 0, std::vector<float>(TRN_HEIGHT_CHUNK_HEIGHTS, -1.0f)};
    d.ok = TrnCodecHeightDecodeChunk(copy.get(), size, d.heights.data(), &d.used);
    return d;
}

TEST(TrnCodecHeight, BlockVectors) {
    // Coefficients are listed row by row. The escaped one has index 4, the second of the first
    // column, so the step down the columns makes d = -30000 and s = 30000: the upper two rows
    // become -30000 and the lower two 30000.
    struct Case {
        const char* what;
        int32_t dcBase;
        uint32_t dcBits;
        std::vector<int32_t> coeffs;
        std::vector<float> heights;
    } cases[] = {
        {"flat", 0, 8, {10}, std::vector<float>(16, 10.0f)},
        {"one detail", 0, 8, {0, 1}, {-1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1, 1}},
        {"lowest 16-bit DC", -32768, 16, {-32768}, std::vector<float>(16, -32768.0f)},
        {"highest 16-bit DC", -32768, 16, {32767}, std::vector<float>(16, 32767.0f)},
        {"escaped detail", 0, 8, {0, 0, 0, 0, 30000}, {-30000, -30000, -30000, -30000, -30000, -30000, -30000,
                                                        -30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000,
                                                        30000}},
    };
    for (auto& c : cases) {
        TrnTestHeightChunk chunk;
        chunk.dcBase = c.dcBase, chunk.dcBits = c.dcBits;
        chunk.UseFullCode();
        // The other blocks carry only the base as their first coefficient and so decode flat,
        // which the check of the very last height relies on.
        for (auto& block : chunk.coeffs)
            block[0] = c.dcBase;
        for (size_t k = 0; k < c.coeffs.size(); ++k)
            chunk.coeffs[0][k] = c.coeffs[k];
        TrnTestBits bits;
        chunk.Write(&bits);
        Decoded d = Decode(bits.bytes, bits.bytes.size());
        ASSERT_TRUE(d.ok) << c.what;
        EXPECT_EQ(d.used, bits.bytes.size()) << c.what;
        for (uint32_t k = 0; k < 16; ++k)
            EXPECT_EQ(d.heights[(k / 4) * 32 + k % 4], c.heights[k]) << c.what << " tile " << k;
        EXPECT_EQ(d.heights[32 * 31 + 31], float(c.dcBase)) << c.what;
    }
}

TEST(TrnCodecHeight, RandomBlocksBackToBack) {
    std::mt19937 rng(11);
    TrnTestBits bits;
    std::vector<TrnTestHeightChunk> chunks(3);
    for (size_t i = 0; i < chunks.size(); ++i) {
        auto& chunk = chunks[i];
        // The ranges fit the values drawn below: 12 bits hold offsets 0 to 4095 from the base, and
        // 14 bits from -5000 reach past the largest detail of 5000.
        chunk.dcBase = -1000, chunk.dcBits = 12, chunk.escapeBase = -5000, chunk.escapeBits = 14;
        chunk.UseFullCode();
        if (i == 1)  // a single-symbol table: every detail is an escape
            chunk.code.lengths = {{TRN_HEIGHT_ESCAPE, 1}};
        for (auto& block : chunk.coeffs) {
            block[0] = chunk.dcBase + int32_t(rng() % 4096);
            // Three details in four lie within 20 of zero, and the fourth may be as large as 5000
            // either way, so the stream mixes small and large values.
            for (uint32_t k = 1; k < 16; ++k)
                block[k] = rng() % 4 ? int32_t(rng() % 41) - 20 : int32_t(rng() % 10001) - 5000;
        }
        chunk.Write(&bits);
    }
    size_t at = 0;
    for (auto& chunk : chunks) {
        // The chunks were written into one stream, so each decode starts where the size reported
        // by the last one ended. A wrong size would break the next chunk or the final total.
        std::vector<uint8_t> rest(bits.bytes.begin() + ptrdiff_t(at), bits.bytes.end());
        Decoded d = Decode(rest, rest.size());
        ASSERT_TRUE(d.ok);
        for (uint32_t b = 0; b < 64; ++b)
            ASSERT_EQ(Coefficients(d.heights.data(), b),
                      std::vector<int64_t>(chunk.coeffs[b], chunk.coeffs[b] + 16))
                << "block " << b;
        at += d.used;
    }
    EXPECT_EQ(at, bits.bytes.size());
}

TEST(TrnCodecHeight, FailsOnTruncatedOrBadStreams) {
    TrnTestHeightChunk chunk;
    chunk.UseFullCode();
    TrnTestBits bits;
    chunk.Write(&bits);
    // Five bytes of header, then the table: 8 bits for the count width, 18 counts of 11 bits and
    // 1024 symbols of 10 bits. That is 10446 bits, or 1306 bytes rounded up, so the table ends at
    // byte 1311.
    size_t tableEnd = 5 + (8 + 18 * 11 + 1024 * 10 + 7) / 8;
    for (size_t size : {size_t(0), size_t(3), size_t(5), size_t(30), tableEnd - 1, tableEnd, tableEnd + 20})
        EXPECT_FALSE(Decode(bits.bytes, size).ok) << size;
    // Any cut either fails or stays within its bytes.
    for (size_t size = 0; size < bits.bytes.size(); ++size) {
        Decoded d = Decode(bits.bytes, size);
        if (d.ok) {
            EXPECT_LE(d.used, size);
        }
    }
    // An over-subscribed table.
    TrnTestBits bad;
    // An empty 40-bit header, then 11-bit counts of which the first claims three codes of one bit.
    // The zeros behind it keep the stream going well past that count.
    bad.Put(40, 0);
    bad.Put(8, 10);
    bad.Put(11, 3);
    for (int i = 0; i < 128; ++i)
        bad.Put(8, 0);
    EXPECT_FALSE(Decode(bad.bytes, bad.bytes.size()).ok);
}

// Builds one packed row from (length, value) runs, highest bit first. Zero runs only move the
// position, as the row starts cleared, and the lengths must not add up to more than the row holds.
std::vector<uint8_t> Row(std::initializer_list<std::pair<uint32_t, uint32_t>> runs) {
    std::vector<uint8_t> row(TRN_SHADOW_STRIDE);
    uint32_t at = 0;
    for (auto [n, value] : runs)
        for (uint32_t i = 0; i < n; ++i, ++at)
            if (value)
                row[at / 8] |= uint8_t(0x80 >> (at % 8));
    return row;
}

// Runs alternate in value and start with zeros, so a row that begins with a one opens with a run
// of length 0. A byte of 255 stands for 254 bits and lets the same run go on in the next byte: 272
// zeros are 255, 18 and 255 zeros are 255, 1, while exactly 254 is the single byte 254.
TEST(TrnCodecShadow, RowVectors) {
    std::vector<uint8_t> alternateRuns = {0};
    for (uint32_t i = 0; i < TRN_SHADOW_BITS; ++i)
        alternateRuns.push_back(1);
    struct Case {
        const char* what;
        std::vector<uint8_t> row, runs;
    } cases[] = {
        {"empty", Row({{272, 0}}), {255, 18}},
        {"ones", Row({{272, 1}}), {0, 255, 18}},
        {"254 + 18", Row({{254, 0}, {18, 1}}), {254, 18}},
        {"255 + 17", Row({{255, 0}, {17, 1}}), {255, 1, 17}},
        {"leading one", Row({{1, 1}, {254, 0}, {17, 1}}), {0, 1, 254, 17}},
        {"alternating", std::vector<uint8_t>(TRN_SHADOW_STRIDE, 0xAA), alternateRuns},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> out(TRN_SHADOW_MAX_ROW_RUN_BYTES);
        size_t size = 0;
        ASSERT_TRUE(TrnCodecShadowCompress(c.row.data(), TRN_SHADOW_BITS, TRN_SHADOW_STRIDE, 1, out.data(),
                                           out.size(), &size))
            << c.what;
        out.resize(size);
        EXPECT_EQ(out, c.runs) << c.what;
        // The filler has both ones and zeros in every byte, so the decoder passes only if it
        // writes both values and does not merely set bits.
        std::vector<uint8_t> image(TRN_SHADOW_STRIDE, 0x5A);
        auto runs = Copy(c.runs, c.runs.size());
        ASSERT_TRUE(TrnCodecShadowDecompress(runs.get(), c.runs.size(), image.data(), TRN_SHADOW_BITS,
                                             TRN_SHADOW_STRIDE, 1))
            << c.what;
        EXPECT_EQ(image, c.row) << c.what;
    }
}

TEST(TrnCodecShadow, EmptyImageIs544Bytes) {
    std::vector<uint8_t> image(TRN_SHADOW_BYTES, 0);
    std::vector<uint8_t> out(1024);
    size_t size = 0;
    ASSERT_TRUE(TrnCodecShadowCompress(image.data(), TRN_SHADOW_BITS, TRN_SHADOW_STRIDE, TRN_SHADOW_ROWS,
                                       out.data(), out.size(), &size));
    // Each of the 272 rows takes the two bytes 255, 18, as runs do not carry over from one row to
    // the next.
    ASSERT_EQ(size, 544u);
    for (size_t i = 0; i < size; i += 2)
        ASSERT_TRUE(out[i] == 255 && out[i + 1] == 18) << i;
    std::vector<uint8_t> back(TRN_SHADOW_BYTES, 0xFF);
    ASSERT_TRUE(TrnCodecShadowDecompress(out.data(), size, back.data(), TRN_SHADOW_BITS, TRN_SHADOW_STRIDE,
                                         TRN_SHADOW_ROWS));
    EXPECT_EQ(back, image);
}

TEST(TrnCodecShadow, RandomImageWithWideStride) {
    std::mt19937 rng(3);
    // 61 bits fill 8 bytes with 3 bits to spare, and the stride of 10 leaves two more bytes
    // between rows, so the width and the stride cannot be mixed up unnoticed.
    const uint32_t bits = 61, stride = 10, rows = 40;
    std::vector<uint8_t> image(stride * rows, 0);
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0, value = rng() & 1; x < bits; ++x) {
            if (rng() % 5 == 0)
                value ^= 1;
            if (value)
                image[y * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    // The worst row changes at each bit and starts with a one, which takes one byte per bit plus
    // the leading empty run.
    std::vector<uint8_t> out(rows * (bits + 1));
    size_t size = 0;
    ASSERT_TRUE(TrnCodecShadowCompress(image.data(), bits, stride, rows, out.data(), out.size(), &size));
    auto runs = Copy(out, size);
    // The comparison covers the padding between rows as well, so this starts as zeros like the
    // source image.
    std::vector<uint8_t> back(image.size(), 0);
    ASSERT_TRUE(TrnCodecShadowDecompress(runs.get(), size, back.data(), bits, stride, rows));
    EXPECT_EQ(back, image);
}

TEST(TrnCodecShadow, CompressionLongerThanCapacityFails) {
    std::vector<uint8_t> image(TRN_SHADOW_BYTES, 0xAA);  // the worst case: 273 bytes a row
    const size_t worst = TRN_SHADOW_ROWS * TRN_SHADOW_MAX_ROW_RUN_BYTES;
    for (size_t capacity : {worst, worst - 1, size_t(544), size_t(0)}) {
        auto out = std::make_unique<uint8_t[]>(capacity ? capacity : 1);
        size_t size = 0;
        bool ok = TrnCodecShadowCompress(image.data(), TRN_SHADOW_BITS, TRN_SHADOW_STRIDE, TRN_SHADOW_ROWS,
                                         out.get(), capacity, &size);
        EXPECT_EQ(ok, capacity == worst) << capacity;
        // The full size is reported even when the call fails, so a caller can learn the capacity
        // it needs: 272 rows of 273 bytes, 74256 in all.
        EXPECT_EQ(size, worst) << capacity;
    }
}

TEST(TrnCodecShadow, MalformedRunsFail) {
    // With 255 counting as 254 bits, a lone 255 leaves the row 18 bits short, and 255, 19 runs one
    // bit over. In the last case the second row has 0 + 254 + 17 = 271 bits, one too few.
    struct Case {
        const char* what;
        std::vector<uint8_t> runs;
        uint32_t rows;
    } cases[] = {
        {"no data", {}, 1},
        {"ends inside the row", {255}, 1},
        {"overshoots", {255, 255}, 1},
        {"overshoots by one", {255, 19}, 1},
        {"second row missing", {255, 18}, 2},
        {"second row short", {255, 18, 0, 255, 17}, 2},
    };
    for (auto& c : cases) {
        auto runs = Copy(c.runs, c.runs.size());
        std::vector<uint8_t> image(TRN_SHADOW_STRIDE * c.rows);
        EXPECT_FALSE(TrnCodecShadowDecompress(runs.get(), c.runs.size(), image.data(), TRN_SHADOW_BITS,
                                              TRN_SHADOW_STRIDE, c.rows))
            << c.what;
    }
}

}  // namespace
