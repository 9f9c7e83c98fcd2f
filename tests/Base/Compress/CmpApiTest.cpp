/*
 * Checks CmpCompress and CmpDecompress from outside: small wrappers size the buffers, and the
 * expected bytes come from a coded form built directly with the dictionary coder. Packed data is
 * either the raw source, recognised by having the unpacked size, or a stream whose first four bits
 * name the method. Further tests cover refused input, the use of an old copy and files found on
 * the machine. The log test gathers messages through a sink into a shared list, which it empties
 * after each case.
 */
#include "Base/Compress/CmpApi.h"
#include "Base/Compress/CmpDict.h"
#include "Base/Rtl/Log.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The buffer is no larger than the source, because data that does not shrink enough is stored raw
// at exactly that size. The count starts at 0xFFFFFFFF so that a call leaving it unset shows up as
// an absurd size.
Bytes Compress(const Bytes& src, const Bytes* old = nullptr) {
    Bytes out(src.size());
    uint32_t bytes = 0xFFFFFFFF;
    CmpCompress(out.data(), &bytes, src.data(), uint32_t(src.size()), old ? old->data() : nullptr,
                old ? uint32_t(old->size()) : 0, 0);
    out.resize(bytes);
    return out;
}

bool Decompress(const Bytes& packed, uint32_t size, Bytes* out, const Bytes* old = nullptr) {
    out->assign(size, 0);
    return CmpDecompress(out->data(), size, packed.data(), uint32_t(packed.size()), old ? old->data() : nullptr,
                         old ? uint32_t(old->size()) : 0);
}

// The coded form without the container's size limit.
Bytes CodedForm(const Bytes& src) {
    Bytes out(src.size() + 4096);
    CmpWriter w;
    CmpWriterInit(&w, out.data(), uint32_t(out.size()));
    CmpWrite(&w, CMP_METHOD_DICT, 4);
    CmpDictCompress(&w, src.data(), uint32_t(src.size()));
    CmpWriterFlush(&w);
    out.resize(w.m_pos);
    return out;
}

// Streams are little-endian 32-bit words filled from the top bit, so the first four bits are the
// upper half of byte 3. The result means nothing for data stored raw.
uint32_t Method(const Bytes& packed) {
    return packed[3] >> 4;
}

TEST(CmpApi, CodedOnlyWhenAtLeastFourBytesSmaller) {
    bool sawExactlyFourSmaller = false;
    // Every size up to 80 is tried, then every fifth, so that the sizes around the raw-or-coded
    // limit are not skipped.
    for (uint32_t n = 0; n < 600; n += n < 80 ? 1 : 5) {
        Bytes src(n);
        for (uint32_t k = 0; k < n; ++k)
            src[k] = uint8_t("abcabd"[k % 6] + k / 97);
        Bytes coded = CodedForm(src);
        Bytes packed = Compress(src);
        if (coded.size() + 4 <= n) {
            EXPECT_EQ(packed, coded) << n;
            sawExactlyFourSmaller |= coded.size() + 4 == n;
        } else {
            EXPECT_EQ(packed, src) << n;  // raw
        }
        // Even an empty source codes to 4 bytes, so saving 4 more needs at least 8 source bytes.
        if (n < 8) {
            EXPECT_EQ(packed, src) << n;
        }
        Bytes out;
        ASSERT_TRUE(Decompress(packed, n, &out)) << n;
        EXPECT_EQ(out, src) << n;
    }
    // Without a size that saves exactly 4 bytes, the loop would not tell "at least 4" from "more
    // than 4".
    EXPECT_TRUE(sawExactlyFourSmaller);
}

TEST(CmpApi, EqualSizesAreCopiedWithoutLooking) {
    Bytes garbage(16, 0xFF);  // would be method 15 if read
    Bytes out;
    ASSERT_TRUE(Decompress(garbage, 16, &out));
    EXPECT_EQ(out, garbage);
}

std::vector<std::u16string> s_logged;

void CaptureSink(LogSeverity severity, const char16_t text[]) {
    if (severity == LOG_ERROR)
        s_logged.push_back(text);
}

TEST(CmpApi, CorruptInputFailsWithOneLogLine) {
    s_logged.clear();
    ASSERT_TRUE(LogAddSink(CaptureSink));
    Bytes text(4000);
    for (size_t k = 0; k < text.size(); ++k)
        text[k] = uint8_t("the quick brown fox "[k % 20]);
    Bytes packed = Compress(text);
    ASSERT_LT(packed.size(), text.size());
    Bytes out;
    struct Case {
        const char* name;
        Bytes data;
        uint32_t size;
    };
    // Only the upper half of byte 3 changes, from the method to 2; the rest of the stream stays
    // valid.
    Bytes method2 = packed;
    method2[3] = uint8_t((method2[3] & 0x0F) | 0x20);
    const Case cases[] = {
        {"method 2", method2, uint32_t(text.size())},
        {"compressed larger than the output", packed, uint32_t(packed.size() - 1)},
    };
    // The list is emptied after each case, so a size of 1 means one line for this case alone, and
    // the index 0 below is valid.
    for (const Case& c : cases) {
        EXPECT_FALSE(Decompress(c.data, c.size, &out)) << c.name;
        ASSERT_EQ(s_logged.size(), 1u) << c.name;
        EXPECT_EQ(s_logged[0], u"CmpDecompress(): corrupt data");
        s_logged.clear();
    }
    ASSERT_TRUE(Decompress(packed, uint32_t(text.size()), &out));
    EXPECT_TRUE(s_logged.empty());
    // The sink goes before the cut stream is tried, since that decode may or may not log.
    LogRemoveSink(CaptureSink);
    // Bits past the end read as 0: a cut stream gives a failure or wrong bytes.
    Bytes truncated(packed.begin(), packed.begin() + packed.size() / 2);
    bool ok = Decompress(truncated, uint32_t(text.size()), &out);
    EXPECT_TRUE(!ok || out != text);
}

TEST(CmpApi, OldCopyUsedWithinAFactorOfTwo) {
    Bytes old(100, 'a');
    // With an old copy of 100 bytes the limits are 200 (twice) and 50 (half), both still method 1;
    // 201 and 49 lie just outside and fall back to method 0.
    for (uint32_t n : {200u, 201u, 50u, 49u}) {
        Bytes src(n, 'a');
        Bytes packed = Compress(src, &old);
        ASSERT_LT(packed.size(), src.size()) << n;
        EXPECT_EQ(Method(packed), (n == 200 || n == 50) ? 1u : 0u) << n;
        Bytes out;
        ASSERT_TRUE(Decompress(packed, n, &out, &old)) << n;
        EXPECT_EQ(out, src);
    }
}

TEST(CmpApiDeathTest, InvalidArgumentsAreAssertions) {
    Bytes src(64, 1), out(64);
    uint32_t bytes;
    // The three calls break one rule each: a last argument other than 0, an output that overlaps
    // the source, and a null old copy with a size of 5.
    EXPECT_EXIT(CmpCompress(out.data(), &bytes, src.data(), 64, nullptr, 0, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(CmpCompress(src.data() + 8, &bytes, src.data(), 32, nullptr, 0, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(CmpDecompress(out.data(), 64, src.data(), 16, nullptr, 5), testing::ExitedWithCode(1), "");
}

// Real files of this machine, and an edited copy of each standing in for the
// older version a player already has.
std::vector<Bytes> Corpus(size_t budget) {
    std::vector<std::filesystem::path> files;
    for (const char* root : {"/usr/share/common-licenses", "/usr/share/dpkg", "/usr/share/debconf"}) {
        // The error code form makes a missing directory end the loop instead of throwing.
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file())
                files.push_back(it->path());
    }
    for (const char* exe : {"/usr/bin/perl", "/usr/bin/bash"})
        if (std::filesystem::is_regular_file(exe))
            files.push_back(exe);
    // Directory order is unspecified; sorting fixes which files fit the budget and which seed each
    // one gets.
    std::sort(files.begin(), files.end());
    std::vector<Bytes> corpus;
    size_t total = 0;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.size() > budget / 2)
            bytes.resize(budget / 2);
        // The first file that would exceed the budget ends the list, even if a later one would
        // fit.
        if (total + bytes.size() > budget)
            break;
        total += bytes.size();
        corpus.push_back(std::move(bytes));
    }
    return corpus;
}

// Eight edits in turn remove, insert or alter a span of 1 to 64 bytes, clipped at the end. The
// seed makes the result repeatable, and the loop stops if the data becomes empty, as the modulus
// needs a size above 0.
Bytes Edited(const Bytes& src, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out = src;
    for (int k = 0; k < 8 && !out.empty(); ++k) {
        size_t at = rng() % out.size();
        size_t span = std::min<size_t>(1 + rng() % 64, out.size() - at);
        switch (k % 3) {
        case 0: out.erase(out.begin() + at, out.begin() + at + span); break;
        case 1: out.insert(out.begin() + at, span, uint8_t(rng())); break;
        default: for (size_t i = at; i < at + span; ++i) out[i] ^= uint8_t(rng()); break;
        }
    }
    return out;
}

TEST(CmpApi, RealFilesRoundTripWithAndWithoutAnOldCopy) {
    std::vector<Bytes> corpus = Corpus(3 << 20);
    ASSERT_GT(corpus.size(), 10u);
    uint64_t raw = 0, plain = 0, delta = 0;
    for (size_t i = 0; i < corpus.size(); ++i) {
        const Bytes& src = corpus[i];
        Bytes out;
        Bytes packed = Compress(src);
        ASSERT_TRUE(Decompress(packed, uint32_t(src.size()), &out)) << i;
        ASSERT_EQ(out, src) << i;
        Bytes old = Edited(src, uint32_t(i));
        Bytes packedOld = Compress(src, &old);
        ASSERT_TRUE(Decompress(packedOld, uint32_t(src.size()), &out, &old)) << i;
        ASSERT_EQ(out, src) << i;
        raw += src.size();
        plain += packed.size();
        delta += packedOld.size();
    }
    // The limits apply to the totals, so a single file may compress badly. Together the old copies
    // must cut the plain packed size to under a quarter.
    EXPECT_LT(plain, raw / 2);
    EXPECT_LT(delta, plain / 4);
}

}  // namespace
