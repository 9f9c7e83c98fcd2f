/*
 * Exercises digests, RC4 keys and key derivation through the crypt API. Digest results are held
 * against known bytes, OpenSSL and each other, and the cipher stream against RFC 6229. For
 * derivation the test shapes the input into 20 bytes itself and then applies the program's own
 * mixing function, so it checks the shaping and not the mixing. Requests with a wrong algorithm,
 * an empty key or no output buffer must end the process with exit code 1.
 */
#include "Base/Crypt/CptApi.h"
#include "Base/Crypt/CptMix.h"
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <random>
#include <vector>

namespace {

// Passes the parts as parallel arrays of lengths and pointers. The pointers refer to the strings
// in the by-value parameter, which lives until the call has returned.
std::vector<uint8_t> Digest(uint32_t algorithm, std::vector<std::string> parts) {
    std::vector<uint32_t> lengths;
    std::vector<const void*> pointers;
    for (const auto& p : parts) {
        lengths.push_back(uint32_t(p.size()));
        pointers.push_back(p.data());
    }
    std::vector<uint8_t> out(algorithm == CPT_ALGORITHM_SHA1 ? 20 : 32);
    CptDigest(algorithm, out.data(), uint32_t(parts.size()), lengths.data(), pointers.data());
    return out;
}

TEST(CptApi, DigestsOfConcatenatedBuffers) {
    std::vector<uint8_t> sha1 = Digest(CPT_ALGORITHM_SHA1, {"a", "", "bc"});
    // The standard digest of "abc" begins a9993e36. SHA-1 state words are stored little-endian
    // here, so the first four bytes come out as 36 3E 99 A9. The empty middle part must change
    // nothing.
    EXPECT_EQ(std::vector<uint8_t>(sha1.begin(), sha1.begin() + 4), (std::vector<uint8_t>{0x36, 0x3E, 0x99, 0xA9}));
    std::vector<uint8_t> one(20);
    CptDigest(CPT_ALGORITHM_SHA1, one.data(), 3, "abc");
    EXPECT_EQ(one, sha1);

    std::vector<uint8_t> sha256 = Digest(CPT_ALGORITHM_SHA256, {"ab", "c"});
    std::vector<uint8_t> expect(32);
    unsigned len = 0;
    EVP_Digest("abc", 3, expect.data(), &len, EVP_sha256(), nullptr);
    EXPECT_EQ(sha256, expect);
}

TEST(CptApi, KeysCipherOneContinuingStream) {
    const uint8_t key[5] = {1, 2, 3, 4, 5};
    const uint8_t rfc6229[16] = {0xb2, 0x39, 0x63, 0x05, 0xf0, 0x3d, 0xc0, 0x27,
                                 0xcc, 0xc3, 0x52, 0x4a, 0x0a, 0x11, 0x18, 0xa8};
    HCryptKey a = CptKeyCreate(CPT_ALGORITHM_RC4, sizeof(key), key);
    HCryptKey b = CptKeyCreate(CPT_ALGORITHM_RC4, sizeof(key), key);
    const uint8_t zeros[16] = {};
    TArray<uint8_t> whole, part, joined;
    CptCrypt(a, &whole, 12, zeros);
    EXPECT_EQ(whole.Count(), 12u);
    EXPECT_EQ(memcmp(whole.Ptr(), rfc6229, 12), 0);
    // The key remembers its place in the stream, so 5 and then 7 bytes must equal the 12
    // enciphered at once. The output array holds just the latest piece, so each is added to joined
    // before the next call.
    CptCrypt(b, &part, 5, zeros);
    joined.Add(part.Ptr(), part.Count());
    CptCrypt(b, &part, 7, zeros);
    joined.Add(part.Ptr(), part.Count());
    EXPECT_EQ(memcmp(joined.Ptr(), whole.Ptr(), 12), 0);

    // Deciphering is the same operation.
    HCryptKey c = CptKeyCreate(CPT_ALGORITHM_RC4, sizeof(key), key);
    TArray<uint8_t> plain;
    CptCrypt(c, &plain, 12, whole.Ptr());
    EXPECT_EQ(memcmp(plain.Ptr(), zeros, 12), 0);
    for (HCryptKey k : {a, b, c})
        HandleClose(HandleRecOf(k));
}

TEST(CptApi, KeyDerivation) {
    auto derive = [](const std::vector<uint8_t>& input, TArray<uint8_t>* out) {
        CptKeyDerive(CPT_ALGORITHM_RC4, uint32_t(input.size()), input.data(), out);
    };
    // Takes the block by value, since the mixing works in place and the case's own bytes should
    // stay as they were.
    auto mixed = [](std::vector<uint8_t> block) {
        CptMixBytes(block.data(), CPT_MIX_DERIVE);
        return block;
    };
    std::vector<uint8_t> twenty(20), shortInput = {1, 2, 3, 4, 5, 6, 7}, longInput(45);
    for (uint8_t k = 0; k < 20; ++k)
        twenty[k] = uint8_t(k * 13 + 1);
    for (uint8_t k = 0; k < 45; ++k)
        longInput[k] = uint8_t(k * 31 + 7);
    // Short input repeats until it fills 20 bytes, so byte 7 is input byte 0 again. Long input
    // folds over itself with XOR: of 45 bytes, output byte 0 combines input bytes 0, 20 and 40,
    // while byte 5 combines just 5 and 25. Exactly 20 bytes pass unchanged.
    std::vector<uint8_t> cyclic(20), folded(longInput.begin(), longInput.begin() + 20);
    for (size_t k = 0; k < 20; ++k)
        cyclic[k] = shortInput[k % 7];
    for (size_t k = 20; k < 45; ++k)
        folded[k % 20] ^= longInput[k];
    struct Case {
        std::vector<uint8_t> input;
        std::vector<uint8_t> beforeMixing;
    };
    for (const Case& c : {Case{shortInput, cyclic}, Case{twenty, twenty}, Case{longInput, folded}}) {
        TArray<uint8_t> out;
        derive(c.input, &out);
        ASSERT_EQ(out.Count(), 20u);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), mixed(c.beforeMixing));
    }
    // A larger buffer keeps its size and its bytes past the key.
    TArray<uint8_t> big;
    // Derivation grows an empty array to 20 bytes but must not shrink a larger one; byte 20 is the
    // first past the key.
    big.SetCount(32);
    memset(big.Ptr(), 0xEE, 32);
    derive(twenty, &big);
    EXPECT_EQ(big.Count(), 32u);
    EXPECT_EQ(big[20], 0xEE);
}

TEST(CptApiDeathTest, InvalidRequestsAreFatal) {
    uint8_t out[32];
    const uint8_t key[4] = {1, 2, 3, 4};
    TArray<uint8_t> buffer;
    EXPECT_EXIT(CptDigest(3, out, 3, "abc"), testing::ExitedWithCode(1), "");
    // Digest algorithms are not accepted where a cipher key is created or derived, and a key needs
    // at least one byte.
    EXPECT_EXIT(CptKeyCreate(CPT_ALGORITHM_SHA1, 4, key), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(CptKeyCreate(CPT_ALGORITHM_RC4, 0, key), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(CptKeyDerive(CPT_ALGORITHM_SHA256, 4, key, &buffer), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(CptDigest(CPT_ALGORITHM_SHA1, nullptr, 3, "abc"), testing::ExitedWithCode(1), "");
}

}  // namespace
