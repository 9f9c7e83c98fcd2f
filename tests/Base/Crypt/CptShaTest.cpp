/*
 * Checks SHA-1 and SHA-256 against published examples and OpenSSL, once with the portable block
 * functions and once with the CPU's SHA instructions if it has them. The helpers run a message
 * through init, update and final in chosen chunk sizes and return the digest as hex. Expected
 * SHA-1 values pass through ReverseGroups first, because that digest stores its words in the other
 * byte order; SHA-256 values are compared as they are. The fixture picks the block functions
 * before a test and clears the choice afterwards.
 */
#include "Base/Crypt/CptSha.h"
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Hex(const uint8_t* bytes, size_t count) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string s;
    for (size_t k = 0; k < count; ++k) {
        s += DIGITS[bytes[k] >> 4];
        s += DIGITS[bytes[k] & 15];
    }
    return s;
}

// The program's SHA-1 digest stores each state word little-endian.
std::string ReverseGroups(const std::string& hex) {
    std::string out;
    // Eight hex digits are one state word, whose byte pairs are taken last to first: a9993e36
    // becomes 363e99a9. The length must be a multiple of 8, as SHA-1's 40 digits are.
    for (size_t g = 0; g < hex.size(); g += 8)
        for (int b = 3; b >= 0; --b)
            out += hex.substr(g + 2 * b, 2);
    return out;
}

// Digests a message fed in the given chunk sizes (cycled).
std::string Sha1Hex(const std::string& msg, const std::vector<size_t>& chunks = {}) {
    ShaInfo info;
    uint8_t digest[SHA1_DIGEST_BYTES];
    // SHA-1 takes the digest buffer at every step, whereas SHA-256 below wants it only in the
    // final call.
    Sha1Init(&info, digest);
    size_t pos = 0, c = 0;
    while (pos < msg.size()) {
        // The last chunk is cut to what remains, and an empty list means the whole message at
        // once. Sizes must be positive, or pos might never advance. An empty message makes no
        // update call at all.
        size_t take = chunks.empty() ? msg.size() : std::min(chunks[c++ % chunks.size()], msg.size() - pos);
        Sha1Update(&info, digest, msg.data() + pos, take);
        pos += take;
    }
    Sha1Final(&info, digest);
    return Hex(digest, sizeof(digest));
}

std::string Sha256Hex(const std::string& msg, const std::vector<size_t>& chunks = {}) {
    Sha256Info info;
    uint8_t digest[SHA256_DIGEST_BYTES];
    Sha256Init(&info);
    size_t pos = 0, c = 0;
    while (pos < msg.size()) {
        size_t take = chunks.empty() ? msg.size() : std::min(chunks[c++ % chunks.size()], msg.size() - pos);
        Sha256Update(&info, msg.data() + pos, take);
        pos += take;
    }
    Sha256Final(&info, digest);
    return Hex(digest, sizeof(digest));
}

std::string OpenSslHex(const EVP_MD* md, const std::string& msg) {
    // The buffer fits OpenSSL's largest digest, and len then tells how much of it this algorithm
    // filled.
    uint8_t out[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(msg.data(), msg.size(), out, &len, md, nullptr);
    return Hex(out, len);
}

// Every test runs once on each block-function path this CPU offers.
class ShaPathTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // A null result means the CPU path is unavailable. Skipping here keeps the test body from
        // running, but TearDown still does.
        if (GetParam() && !ShaCpuProcs())
            GTEST_SKIP() << "no SHA instructions on this CPU";
        ShaSelectProcs(GetParam() ? ShaCpuProcs() : &SHA_PROCS_PORTABLE);
    }
    void TearDown() override { ShaSelectProcs(nullptr); }
};

INSTANTIATE_TEST_SUITE_P(Paths, ShaPathTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Cpu" : "Portable"; });

TEST_P(ShaPathTest, FipsExamples) {
    struct Case {
        std::string msg;
        const char* sha1;
        const char* sha256;
    };
    // The lengths reach different padding cases. At 56 bytes the padding byte and the 8-byte
    // length no longer fit the first 64-byte block, so a second follows. One million bytes are
    // exactly 15625 blocks, so the last block is padding alone.
    const Case cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        // Cuts the label to 16 characters, so a failure does not print a million of them.
        SCOPED_TRACE(c.msg.substr(0, 16));
        EXPECT_EQ(Sha1Hex(c.msg), ReverseGroups(c.sha1));
        EXPECT_EQ(Sha256Hex(c.msg), c.sha256);
    }
    // States the stored byte order directly, without relying on ReverseGroups.
    EXPECT_EQ(Sha1Hex("abc").substr(0, 8), "363e99a9");
}

TEST_P(ShaPathTest, EqualsOpenSslOnRandomInputsAndChunkings) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        // The first 200 rounds take each length from 0 to 199, passing the block boundaries at 64,
        // 128 and 192 byte by byte. Later rounds draw lengths up to 4999.
        size_t len = round < 200 ? size_t(round) : rng() % 5000;
        std::string msg(len, '\0');
        for (char& ch : msg)
            ch = char(rng());
        // Four sizes from 1 to 130 are used in turn, so updates may stay within a block, end on
        // its edge or span more than one.
        std::vector<size_t> chunks;
        for (int k = 0; k < 4; ++k)
            chunks.push_back(1 + rng() % 130);
        EXPECT_EQ(Sha1Hex(msg, chunks), ReverseGroups(OpenSslHex(EVP_sha1(), msg))) << len;
        EXPECT_EQ(Sha256Hex(msg, chunks), OpenSslHex(EVP_sha256(), msg)) << len;
    }
}

}  // namespace
