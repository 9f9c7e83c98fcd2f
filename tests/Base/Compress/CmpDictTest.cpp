/*
 * Tests the dictionary coder from both ends. Parse turns encoder output into tokens that can be
 * compared with hand-worked results, while StreamBuilder writes streams symbol by symbol,
 * including ones an encoder would not produce, to see what the decoder accepts. DecodeBoth then
 * runs the fast and the checked loop over the same stream, so that intact, damaged and overlapping
 * data must give the same outcome in both. Random sources use fixed seeds, which keeps each run
 * the same. In all of them the 4-bit method comes first and is read before the dictionary decoder
 * is called.
 */
#include "Base/Compress/CmpApi.h"
#include "Base/Compress/CmpDict.h"
#include "Base/Compress/CmpHuff.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// The symbols of a coded stream, read independently of the decoder under test.
struct Token {
    char     kind;    // 'L' literal, 'W' window match, 'O' old-copy match
    uint32_t length;  // matches
    uint32_t value;   // literal byte, window distance, or delta code
    // Comparison covers all three fields, so a literal must carry length 0 to equal its expected
    // token.
    bool operator==(const Token&) const = default;
};

struct Parsed {
    uint32_t method = 0;
    std::vector<Token> tokens;
    // The field holds the block size less one, in units of 4096 symbols.
    std::vector<uint32_t> blockFields;  // n of every block
};

// Walks the stream by its layout: method, the minimum lengths less one, then blocks of Huffman
// tables, a size field and symbols. It does not check for damage, so it fits only streams known to
// be good. outBytes must be the exact source size, since the stream has no end mark and the loop
// stops on the bytes produced.
Parsed Parse(const std::vector<uint8_t>& data, uint32_t outBytes) {
    Parsed p;
    CmpReader r;
    CmpReaderInit(&r, data.data(), uint32_t(data.size()));
    p.method = CmpRead(&r, 4);
    bool old = p.method == 1;
    uint32_t windowMin = CmpRead(&r, 4) + 1;
    uint32_t oldMin = old ? CmpRead(&r, 4) + 1 : 0;
    HuffDecoder main, dist, delta;
    HuffDecoderInit(&main);
    HuffDecoderInit(&dist);
    HuffDecoderInit(&delta);
    uint32_t pos = 0;
    while (pos < outBytes) {
        HuffRead(&main, &r);
        HuffRead(&dist, &r);
        if (old)
            HuffRead(&delta, &r);
        uint32_t n = CmpRead(&r, 4);
        p.blockFields.push_back(n);
        // A block counts symbols, not bytes, so one match uses up a single step. The last block
        // may end early, when the output is full.
        for (uint32_t k = 0; k < (n + 1) * 4096 && pos < outBytes; ++k) {
            uint32_t s = HuffDecode(&main, &r);
            if (s < 256) {
                p.tokens.push_back({'L', 0, s});
                ++pos;
                continue;
            }
            // Symbols 256 to 284 are window matches and 285 to 313 old-copy matches, each range
            // using the same 29 length codes. Symbol 287, for example, gives (287 - 256) % 29 = 2,
            // as 258 does.
            uint32_t code = (s - 256) % 29;
            uint32_t len = CMP_LENGTH_BASE[code] + CmpRead(&r, CMP_LENGTH_EXTRA[code]);
            uint32_t d = HuffDecode(s < 285 ? &dist : &delta, &r);
            // A delta code keeps its sign in the lowest bit and its size class above it, so it is
            // halved before the class tables are used. The token stores the code itself, not the
            // delta.
            uint32_t c = s < 285 ? d : d >> 1;
            uint32_t v = CmpDistanceBase(c) + CmpRead(&r, CmpDistanceExtraBits(c));
            if (s < 285)
                p.tokens.push_back({'W', len + windowMin, v + 1});
            else
                p.tokens.push_back({'O', len + oldMin, d});
            pos += p.tokens.back().length;
            (void)v;
        }
    }
    HuffDecoderFree(&main);
    HuffDecoderFree(&dist);
    HuffDecoderFree(&delta);
    return p;
}

// Compresses into a large buffer with the stream's own end, so that even
// sources too small to be stored coded show their coded form.
std::vector<uint8_t> DictCodedForm(const std::vector<uint8_t>& src, const std::vector<uint8_t>* old = nullptr) {
    // One MiB is far more than the sources in these tests need, so the writer does not run into
    // the end of the buffer.
    std::vector<uint8_t> out(1 << 20);
    CmpWriter w;
    CmpWriterInit(&w, out.data(), uint32_t(out.size()));
    if (old) {
        CmpWrite(&w, 1, 4);
        CmpDictCompressOld(&w, src.data(), uint32_t(src.size()), old->data(), uint32_t(old->size()));
    } else {
        CmpWrite(&w, 0, 4);
        CmpDictCompress(&w, src.data(), uint32_t(src.size()));
    }
    CmpWriterFlush(&w);
    out.resize(w.m_pos);
    return out;
}

std::vector<uint8_t> DictBytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(CmpDict, LengthAndDistanceTablesEqualDeflates) {
    // RFC 1951, 3.2.5: lengths of codes 257..285 and distances of codes 0..29.
    const uint32_t lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    const uint32_t lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    const uint32_t distBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                   193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    const uint32_t distExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    for (uint32_t k = 0; k < 29; ++k) {
        EXPECT_EQ(CMP_LENGTH_BASE[k] + CMP_MIN_LENGTH, lengthBase[k]) << k;
        EXPECT_EQ(CMP_LENGTH_EXTRA[k], lengthExtra[k]) << k;
    }
    for (uint32_t d = 0; d < 30; ++d) {
        EXPECT_EQ(CmpDistanceBase(d) + 1, distBase[d]) << d;
        EXPECT_EQ(CmpDistanceExtraBits(d), distExtra[d]) << d;
    }
    // The encoders' code choice covers every value with the matching code.
    for (uint32_t v = 0; v < 256; ++v) {
        // Any code whose range holds the value passes here. The value 255 fits two of them, code
        // 27 (224 to 255) and code 28 (255 alone), which is why the choice of 28 is checked
        // separately below.
        uint32_t k = CmpLengthCode(v);
        EXPECT_TRUE(v >= CMP_LENGTH_BASE[k] && v < CMP_LENGTH_BASE[k] + (1u << CMP_LENGTH_EXTRA[k])) << v;
    }
    EXPECT_EQ(CmpLengthCode(255), 28u);
    for (uint32_t v = 0; v < 32768; ++v) {
        uint32_t d = CmpDistanceCode(v);
        EXPECT_TRUE(v >= CmpDistanceBase(d) && v < CmpDistanceBase(d) + (1u << CmpDistanceExtraBits(d))) << v;
    }
    // Delta classes continue the progression to 29 extra bits.
    EXPECT_EQ(CmpDistanceBase(61), 3u << 29);
    // Class 61 starts at 3 * 2^29 and its 29 extra bits reach 2^31 - 1, so the classes 0 to 61
    // cover every such magnitude.
    EXPECT_EQ(CmpDistanceExtraBits(61), 29u);
}

TEST(CmpDict, CoderExamples) {
    // abc four times: three literals and one match of 9 at distance 3.
    Parsed abc = Parse(DictCodedForm(DictBytes("abcabcabcabc")), 12);
    EXPECT_EQ(abc.tokens, (std::vector<Token>{{'L', 0, 'a'}, {'L', 0, 'b'}, {'L', 0, 'c'}, {'W', 9, 3}}));

    // 300 equal bytes: a literal, 258 at distance 1, 41 at distance 1.
    Parsed run = Parse(DictCodedForm(std::vector<uint8_t>(300, 'x')), 300);
    EXPECT_EQ(run.tokens, (std::vector<Token>{{'L', 0, 'x'}, {'W', 258, 1}, {'W', 41, 1}}));

    // 522 bytes without repeats against an equal old copy: two old-copy
    // matches of 261, both with delta 0 (delta code 1).
    std::vector<uint8_t> unique(522);
    for (uint32_t k = 0; k < 522; ++k)
        unique[k] = uint8_t(k * 7 + k / 256 * 3);  // no 3-byte string repeats
    // The longest old-copy match is 6 + 255 = 261 bytes. The first match leaves the cursor at 261,
    // just where the second one starts, so its delta is 0 again. Zero counts as not positive,
    // which sets the low bit: 2 * 0 + 1 = 1.
    Parsed delta = Parse(DictCodedForm(unique, &unique), 522);
    EXPECT_EQ(delta.method, 1u);
    EXPECT_EQ(delta.tokens, (std::vector<Token>{{'O', 261, 1}, {'O', 261, 1}}));

    // A source of 0 bytes: the header alone.
    EXPECT_EQ(DictCodedForm({}), (std::vector<uint8_t>{0, 0, 0, 0x02}));
}

TEST(CmpDict, BlockSizeField) {
    // DictBytes in which no 3-byte string repeats: one literal per byte.
    auto noRepeats = [](uint32_t bytes) {
        std::vector<uint8_t> v;
        std::vector<bool> seen(1 << 24);
        std::mt19937 rng(bytes);
        while (v.size() < bytes) {
            uint8_t b = uint8_t(rng());
            size_t n = v.size();
            if (n >= 2) {
                uint32_t tri = uint32_t(v[n - 2]) << 16 | uint32_t(v[n - 1]) << 8 | b;
                if (seen[tri])
                    continue;
                seen[tri] = true;
            }
            v.push_back(b);
        }
        return v;
    };
    struct Case {
        uint32_t bytes;
        std::vector<uint32_t> fields;
    };
    // 4096 symbols fill one unit, field 0; one more needs two units, field 1. For 70000, the first
    // block takes the largest size, 16 * 4096 = 65536 with field 15, and the remaining 4464 need
    // two units.
    for (const Case& c : {Case{4096, {0}}, Case{4097, {1}}, Case{70000, {15, 1}}}) {
        std::vector<uint8_t> src = noRepeats(c.bytes);
        Parsed p = Parse(DictCodedForm(src), c.bytes);
        ASSERT_EQ(p.tokens.size(), c.bytes);
        EXPECT_EQ(p.blockFields, c.fields) << c.bytes;
    }
}

TEST(CmpDict, OldCopyCursorFollowsMatches) {
    // An edited copy: old-copy matches carry small deltas, and decoding agrees.
    std::mt19937 rng(5);
    std::vector<uint8_t> old(50000);
    for (auto& b : old)
        b = uint8_t('a' + rng() % 26);
    std::vector<uint8_t> src = old;
    // Even steps insert a run of one capital letter, which the lower-case old copy does not
    // contain; odd steps remove up to 49 bytes. Each moves all later text against the old copy,
    // and the next match must make up for it with a delta.
    for (int k = 0; k < 40; ++k) {
        size_t at = rng() % src.size();
        if (k % 2)
            src.erase(src.begin() + at, src.begin() + at + rng() % 50);
        else
            src.insert(src.begin() + at, 1 + rng() % 50, uint8_t('A' + k % 26));
    }
    std::vector<uint8_t> packed = DictCodedForm(src, &old);
    Parsed p = Parse(packed, uint32_t(src.size()));
    size_t oldMatches = 0;
    for (const Token& t : p.tokens)
        oldMatches += t.kind == 'O';
    // At most 261 bytes fit in one match, so some 50000 bytes take about 190 of them even without
    // the edits.
    EXPECT_GT(oldMatches, 40u);
    EXPECT_LT(packed.size(), src.size() / 20);
    std::vector<uint8_t> out(src.size());
    CmpReader r;
    CmpReaderInit(&r, packed.data(), uint32_t(packed.size()));
    // The decoder expects a reader already past the method bits, so they are consumed here first.
    ASSERT_EQ(CmpRead(&r, 4), 1u);
    ASSERT_TRUE(CmpDictDecompressOld(out.data(), uint32_t(out.size()), &r, old.data(), uint32_t(old.size())));
    EXPECT_EQ(out, src);
}

// Builds streams symbol by symbol with codes of chosen frequencies.
struct StreamBuilder {
    // The writer gets a pointer into this vector, so it must not be resized while a stream is
    // being built.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1 << 16);
    CmpWriter w;
    HuffCode main[CMP_MAIN_SYMBOLS_OLD];
    HuffCode dist[CMP_DISTANCE_SYMBOLS];
    HuffCode delta[CMP_DELTA_SYMBOLS];
    bool old;

    explicit StreamBuilder(bool withOld) : old(withOld) {
        CmpWriterInit(&w, bytes.data(), uint32_t(bytes.size()));
        CmpWrite(&w, old ? 1 : 0, 4);
        // Minimum lengths are stored less one: 2 here means 3 for window matches, and the 5 below
        // means 6 for old-copy matches. Length subtracts the same minimums.
        CmpWrite(&w, 2, 4);
        if (old)
            CmpWrite(&w, 5, 4);
        // Every symbol may occur: flat codes over whole alphabets. The main
        // table always spans the old-copy alphabet, so that a stream without
        // old copies can still carry the symbols its decoder must refuse.
        std::vector<uint32_t> ones(CMP_MAIN_SYMBOLS_OLD, 1);
        HuffBuild(CMP_MAIN_SYMBOLS_OLD, ones.data(), main, &w);
        HuffBuild(CMP_DISTANCE_SYMBOLS, ones.data(), dist, &w);
        if (old)
            HuffBuild(CMP_DELTA_SYMBOLS, ones.data(), delta, &w);
        // Field 0 announces a single block of 4096 symbols. Streams built here must stay below
        // that, as no second block header is ever written.
        CmpWrite(&w, 0, 4);
    }
    void Literal(uint8_t b) { HuffEncode(main, &w, b); }
    // base selects the match kind, 256 for the window and 285 for the old copy. A window length of
    // 5 gives 5 - 3 = 2, length code 2 and symbol 258, with no extra bits. The distance or delta
    // has to follow directly, as the decoder reads it next.
    void Length(uint32_t base, uint32_t length) {
        uint32_t v = length - (base == 256 ? CMP_MIN_LENGTH : CMP_MIN_LENGTH_OLD);
        uint32_t k = CmpLengthCode(v);
        HuffEncode(main, &w, base + k);
        CmpWrite(&w, v - CMP_LENGTH_BASE[k], CMP_LENGTH_EXTRA[k]);
    }
    void Window(uint32_t length, uint32_t distance) {
        Length(256, length);
        uint32_t d = CmpDistanceCode(distance - 1);
        HuffEncode(dist, &w, d);
        CmpWrite(&w, distance - 1 - CmpDistanceBase(d), CmpDistanceExtraBits(d));
    }
    // d is relative to the old-copy cursor, which starts at 0. For d = 10 the magnitude falls in
    // class 6, which covers 8 to 11, so symbol 12 is written and then the extra value 2 in 2 bits.
    // The unsigned negation gives the magnitude without signed overflow, even for the lowest
    // int32_t.
    void Old(uint32_t length, int32_t d) {
        Length(285, length);
        uint32_t mag = d <= 0 ? 0u - uint32_t(d) : uint32_t(d);
        uint32_t c = CmpDistanceCode(mag);
        HuffEncode(delta, &w, 2 * c + (d <= 0));
        CmpWrite(&w, mag - CmpDistanceBase(c), CmpDistanceExtraBits(c));
    }
    // Writes a bare symbol with no extra bits, for codes that Window and Old cannot form.
    void RawSymbol(HuffCode* codes, uint32_t s) { HuffEncode(codes, &w, s); }
    std::vector<uint8_t> Finish() {
        CmpWriterFlush(&w);
        return std::vector<uint8_t>(bytes.begin(), bytes.begin() + w.m_pos);
    }
};

// Picks the decoder by the method bits, as a container would, and returns its verdict. The buffer
// is handed back even after a failure, so callers look at the bytes only when the result is true.
bool Decode(const std::vector<uint8_t>& stream, uint32_t outBytes, const std::vector<uint8_t>& old,
            std::vector<uint8_t>* out = nullptr) {
    std::vector<uint8_t> buffer(outBytes);
    CmpReader r;
    CmpReaderInit(&r, stream.data(), uint32_t(stream.size()));
    uint32_t method = CmpRead(&r, 4);
    bool ok = method == 1 ? CmpDictDecompressOld(buffer.data(), outBytes, &r, old.data(), uint32_t(old.size()))
                          : CmpDictDecompress(buffer.data(), outBytes, &r);
    if (out)
        *out = buffer;
    return ok;
}

TEST(CmpDict, HandBuiltStreams) {
    const std::vector<uint8_t> old = DictBytes("0123456789abcdefghij");
    struct Case {
        const char* name;
        bool withOld;
        uint32_t outBytes;
        std::function<void(StreamBuilder&)> write;
        bool ok;
        std::string expect;
    };
    // The old copy has 20 bytes. Delta 14 with length 6 ends exactly at 20 and is accepted; delta
    // 15 ends at 21 and is not. In the near-match case, delta 2 copies 2 to 7 and leaves the
    // cursor at 8, from which delta 0 goes on. Delta -4 becomes position 2^32 - 4, and adding 8
    // wraps to 4, which looks valid: the decoder must test the position and not just the end.
    // Symbols 290 and 300 lie past method 0's alphabet, which ends at 284.
    const Case cases[] = {
        {"overlapping window copy repeats", false, 7,
         [](StreamBuilder& s) { s.Literal('a'); s.Literal('b'); s.Window(5, 2); }, true, "abababa"},
        {"distance reaching before the first byte", false, 6,
         [](StreamBuilder& s) { s.Literal('a'); s.Literal('b'); s.Window(4, 3); }, false, ""},
        {"window match past the output's end", false, 5,
         [](StreamBuilder& s) { s.Literal('a'); s.Window(5, 1); }, false, ""},
        {"old-copy match", true, 8, [](StreamBuilder& s) { s.Old(8, 10); }, true, "abcdefgh"},
        {"cursor moves to the end of a near match", true, 14,
         [](StreamBuilder& s) { s.Old(6, 2); s.Old(8, 0); }, true, "23456789abcdef"},
        {"old-copy match exactly to the copy's end", true, 6, [](StreamBuilder& s) { s.Old(6, 14); }, true, "efghij"},
        {"old-copy match beyond the copy", true, 6, [](StreamBuilder& s) { s.Old(6, 15); }, false, ""},
        {"old-copy position before the copy wraps", true, 6, [](StreamBuilder& s) { s.Old(6, -1); }, false, ""},
        {"old-copy position near 2^32 with a length that wraps", true, 8,
         [](StreamBuilder& s) { s.Old(8, -4); }, false, ""},
        {"main symbol past the alphabet", false, 4, [](StreamBuilder& s) { s.RawSymbol(s.main, 290); }, false, ""},
        {"old-copy symbol in method 0", false, 8, [](StreamBuilder& s) { s.RawSymbol(s.main, 300); }, false, ""},
        {"distance code 30", false, 8,
         [](StreamBuilder& s) { s.Literal('a'); s.RawSymbol(s.main, 256); s.RawSymbol(s.dist, 30); }, false, ""},
    };
    for (const Case& c : cases) {
        StreamBuilder s(c.withOld);
        c.write(s);
        std::vector<uint8_t> out;
        bool ok = Decode(s.Finish(), c.outBytes, c.withOld ? old : std::vector<uint8_t>{}, &out);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (c.ok && ok) {
            EXPECT_EQ(std::string(out.begin(), out.end()), c.expect) << c.name;
        }
    }
}

// Decodes with the fast loop and with the checked loop alone.
struct BothLoops {
    bool fastOk, plainOk;
    std::vector<uint8_t> fast, plain;
};

BothLoops DecodeBoth(const std::vector<uint8_t>& stream, uint32_t outBytes, const std::vector<uint8_t>* old) {
    BothLoops r;
    for (bool fast : {true, false}) {
        // The 0xEE filler keeps an output byte that was never written from passing for a decoded
        // zero.
        std::vector<uint8_t> out(outBytes, 0xEE);
        CmpReader reader;
        CmpReaderInit(&reader, stream.data(), uint32_t(stream.size()));
        uint32_t method = CmpRead(&reader, 4);
        bool ok = method == 1 ? CmpDictDecompressOld(out.data(), outBytes, &reader, old ? old->data() : nullptr,
                                                     old ? uint32_t(old->size()) : 0, fast)
                              : CmpDictDecompress(out.data(), outBytes, &reader, fast);
        (fast ? r.fastOk : r.plainOk) = ok;
        (fast ? r.fast : r.plain) = std::move(out);
    }
    return r;
}

// Uniform bytes below values; 256, 128 and 64 lead to literal codes of about 8, 7 and 6 bits.
std::vector<uint8_t> Noise(std::mt19937& rng, size_t bytes, uint32_t values) {
    std::vector<uint8_t> v(bytes);
    for (auto& b : v)
        b = uint8_t(rng() % values);
    return v;
}

// Text with many repeats: one of eight words, then a space or, about once in five, a digit. The
// last word may be cut to reach the exact size.
std::vector<uint8_t> Words(std::mt19937& rng, size_t bytes) {
    static const char* const words[] = {"stone", "river", "ember", "vale", "tower", "glyph", "rune", "shard"};
    std::vector<uint8_t> v;
    while (v.size() < bytes) {
        const char* w = words[rng() % 8];
        v.insert(v.end(), w, w + strlen(w));
        v.push_back(rng() % 5 ? ' ' : uint8_t('0' + rng() % 10));
    }
    v.resize(bytes);
    return v;
}

struct Source {
    std::string name;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> old;  // empty: method 0
};

// Sources that take the fast loop through its paths: literals of one length
// seven at a time (noise of 256, 128 and 64 values), pairs and matches (words),
// codes longer than one lookup (skewed bytes), copies at every short distance,
// window refills (inputs far past 4 KiB), block ends, and old-copy matches.
std::vector<Source> FastLoopSources() {
    // A fixed seed makes every call return the same sources. Adding a draw anywhere changes all
    // the sources after it.
    std::mt19937 rng(2718);
    std::vector<Source> sources;
    for (uint32_t values : {256u, 128u, 64u})
        sources.push_back({"noise of " + std::to_string(values), Noise(rng, 30000, values), {}});
    sources.push_back({"words", Words(rng, 150000), {}});
    sources.push_back({"fewer words", Words(rng, 24000), {}});
    std::vector<uint8_t> mixed;
    // Parts of words and noise alternate, so literal-heavy and match-heavy stretches follow each
    // other within one stream.
    for (int k = 0; k < 6; ++k) {
        std::vector<uint8_t> part = k % 2 ? Noise(rng, 9000 + rng() % 9000, 256) : Words(rng, 9000 + rng() % 9000);
        mixed.insert(mixed.end(), part.begin(), part.end());
    }
    sources.push_back({"words and noise", mixed, {}});
    // Each further trailing zero is half as likely, so small values dominate and rare ones get
    // long codes. The forced top bit limits the count to 31, and 31 * 7 + 2 = 219 still fits a
    // byte.
    std::vector<uint8_t> skewed(60000);
    for (auto& b : skewed)
        b = uint8_t(std::countr_zero(uint32_t(rng()) | 0x80000000u) * 7 + rng() % 3);
    sources.push_back({"skewed bytes", skewed, {}});
    std::vector<uint8_t> periods;
    for (uint32_t period = 1; period <= 17; ++period) {
        std::vector<uint8_t> unit = Noise(rng, period, 256);
        // The limit is drawn again on each pass, so a run has at least 40 bytes and ends at the
        // first draw that does not exceed k. That is enough for the longest period, 17, to repeat.
        for (uint32_t k = 0; k < 40 + rng() % 300; ++k)
            periods.push_back(unit[k % period]);
        std::vector<uint8_t> gap = Noise(rng, 20, 256);
        periods.insert(periods.end(), gap.begin(), gap.end());
    }
    sources.push_back({"runs of every short period", periods, {}});
    // The first half is words and the rest noise, so these streams end in literals rather than in
    // a long match.
    for (uint32_t size : {289u, 290u, 291u, 420u, 4096u, 4097u, 8192u + 300u}) {
        std::vector<uint8_t> bytes = Words(rng, size / 2);
        std::vector<uint8_t> noise = Noise(rng, size - size / 2, 256);
        bytes.insert(bytes.end(), noise.begin(), noise.end());
        sources.push_back({"words and noise of " + std::to_string(size), bytes, {}});
    }
    std::vector<uint8_t> old = Words(rng, 40000);
    std::vector<uint8_t> edited = old;
    for (int k = 0; k < 60; ++k) {
        // Keeping 100 bytes clear of the end leaves room for the longest removal, 79 bytes.
        size_t at = rng() % (edited.size() - 100);
        if (k % 2)
            edited.erase(edited.begin() + at, edited.begin() + at + rng() % 80);
        else
            edited.insert(edited.begin() + at, 1 + rng() % 80, uint8_t(rng()));
    }
    sources.push_back({"edited copy", edited, old});
    return sources;
}

TEST(CmpDict, FastLoopDecodesAsTheCheckedLoop) {
    for (const Source& src : FastLoopSources()) {
        std::vector<uint8_t> coded = DictCodedForm(src.bytes, src.old.empty() ? nullptr : &src.old);
        BothLoops r = DecodeBoth(coded, uint32_t(src.bytes.size()), &src.old);
        EXPECT_TRUE(r.fastOk) << src.name;
        EXPECT_TRUE(r.plainOk) << src.name;
        // Both outputs are compared with the source and not just with each other, so an error
        // common to both loops is also caught.
        EXPECT_TRUE(r.fast == src.bytes) << src.name;
        EXPECT_TRUE(r.plain == src.bytes) << src.name;
    }
}

// Damaged streams: both loops agree on the verdict, and on every byte when
// they accept (ASan watches both for reads and writes out of bounds).
TEST(CmpDict, DamagedStreamsDecodeAlikeInBothLoops) {
    std::mt19937 rng(31);
    for (const Source& src : FastLoopSources()) {
        if (src.bytes.size() > 40000)
            continue;
        const std::vector<uint8_t> coded = DictCodedForm(src.bytes, src.old.empty() ? nullptr : &src.old);
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<uint8_t> damaged = coded;
            // The first 20 trials may hit any byte, headers and tables included; the other 20 hit
            // only the second half.
            size_t from = trial < 20 ? 0 : coded.size() / 2;  // tables, then symbols
            for (int flips = 1 + trial % 3; flips > 0; --flips) {
                size_t at = from + rng() % (damaged.size() - from);
                damaged[at] ^= uint8_t(1u << (rng() % 8));
            }
            // Trials 6, 13, 20, 27 and 34 also lose 1 to 8 whole 32-bit words at the end, so the
            // reader runs out of data.
            if (trial % 7 == 6)
                damaged.resize(damaged.size() - 4 * (1 + rng() % 8));
            // The old copy is passed even when empty, as a flipped bit may change the method to 1.
            BothLoops r = DecodeBoth(damaged, uint32_t(src.bytes.size()), &src.old);
            ASSERT_EQ(r.fastOk, r.plainOk) << src.name << " trial " << trial;
            // After a refusal the bytes may differ, since the loops need not have stopped at the
            // same place. Only the verdict has to match.
            if (r.fastOk) {
                ASSERT_TRUE(r.fast == r.plain) << src.name << " trial " << trial;
            }
        }
    }
}

// Window copies at each short distance and lengths around the 8- and 16-byte
// steps, inside enough literals that the fast loop decodes them.
TEST(CmpDict, OverlappingCopiesAtShortDistances) {
    std::mt19937 rng(77);
    for (uint32_t distance = 1; distance <= 17; ++distance) {
        for (uint32_t length : {3u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u, 100u, 258u}) {
            std::vector<uint8_t> expect;
            StreamBuilder s(false);
            for (int k = 0; k < 300; ++k) {
                expect.push_back(uint8_t(rng()));
                s.Literal(expect.back());
            }
            s.Window(length, distance);
            // The copy is modelled one byte at a time, so a distance shorter than the length picks
            // up bytes just added: after "ab", distance 2 and length 5 give "ababa". A decoder
            // copying in wide steps has to give the same bytes.
            for (uint32_t k = 0; k < length; ++k)
                expect.push_back(expect[expect.size() - distance]);
            for (int k = 0; k < 300; ++k) {
                expect.push_back(uint8_t(rng()));
                s.Literal(expect.back());
            }
            BothLoops r = DecodeBoth(s.Finish(), uint32_t(expect.size()), nullptr);
            ASSERT_TRUE(r.fastOk && r.plainOk) << distance << " " << length;
            EXPECT_TRUE(r.fast == expect) << "distance " << distance << " length " << length;
            EXPECT_TRUE(r.plain == expect) << "distance " << distance << " length " << length;
        }
    }
}

TEST(CmpDict, OldCopyMatchWithoutAnOldCopyIsCorrupt) {
    StreamBuilder s(true);
    // Even delta 0 fails here: the match would end at 6 in a copy of 0 bytes.
    s.Old(6, 0);
    EXPECT_FALSE(Decode(s.Finish(), 6, {}));
}

}  // namespace
