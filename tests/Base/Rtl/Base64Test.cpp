/*
 * Checks the Base64 encoder and decoder against known vectors, OpenSSL's encoder and malformed
 * text. Encode and Decode give the calls exactly the capacity that the size functions ask for, the
 * least that the asserts in the last test accept.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Base/Rtl/Base64.h"

static std::string Encode(const std::string& bytes) {
    std::vector<char> out(Base64EncodeSize(uint32_t(bytes.size())));
    uint32_t n = Base64Encode(uint32_t(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data()),
                              uint32_t(out.size()), out.data());
    // The returned count includes the terminator, so even empty input yields 1.
    EXPECT_EQ(n, std::strlen(out.data()) + 1);
    return out.data();
}

static std::string Decode(const std::string& text) {
    std::vector<uint8_t> out(Base64DecodeSize(uint32_t(text.size())));
    uint32_t n = Base64Decode(uint32_t(text.size()), text.data(), uint32_t(out.size()), out.data());
    // The length comes from the returned count because decoded bytes may include zeros.
    return std::string(reinterpret_cast<const char*>(out.data()), n);
}

TEST(Base64, Rfc4648Vectors) {
    const char* const rows[][2] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(Encode(r[0]), r[1]);
        EXPECT_EQ(Decode(r[1]), r[0]);
    }
    // Three bytes give four characters and the count includes the terminator.
    char buf[Base64EncodeSize(3)];
    EXPECT_EQ(Base64Encode(3, reinterpret_cast<const uint8_t*>("foo"), sizeof(buf), buf), 5u);
}

TEST(Base64, AgreesWithOpenSsl) {
    std::mt19937 rng(4648);
    for (int len = 0; len < 200; ++len) {
        std::string bytes(len, 0);
        for (char& c : bytes)
            c = char(rng());
        // Each started group of three bytes takes four characters, plus a terminator: length 4
        // gives 4 * 2 + 1 = 9.
        std::vector<unsigned char> ref(4 * ((len + 2) / 3) + 1);
        EVP_EncodeBlock(ref.data(), reinterpret_cast<const unsigned char*>(bytes.data()), len);
        std::string text = Encode(bytes);
        ASSERT_EQ(text, reinterpret_cast<const char*>(ref.data())) << len;
        ASSERT_EQ(Decode(text), bytes) << len;
    }
}

TEST(Base64, DecoderStopsAndIgnores) {
    struct Row {
        std::string text, bytes;
    };
    // Text is taken in groups of four. A bad third character still leaves one byte from the first
    // two, a bad fourth leaves two bytes, and a bad first or second leaves none from that group;
    // nothing after it is decoded.
    const Row rows[] = {
        {"Zm9vYmFyZg", "foobar"},   // trailing group of 2 ignored
        {"Zm9vYmFyZm9", "foobar"},  // trailing group of 3 ignored
        {"Zm9v!mFy", "foo"},        // "!" and "=" are outside the alphabet
        {"Zm=vYmFy", "f"},          // invalid third character: one byte, then stop
        {"Zm9=Ym", "fo"},
        {"--8-", "\xFF\xFF\x3F"},  // "-" is 63 like "/"
        {"//8/", "\xFF\xFF\x3F"},
        {"Zm9v-_AA", "foo"},       // the first two characters are checked too
        {"Zm9v\x80Zm9", "foo"},     // bytes above 0x7F are invalid, never looked up
        {"Zm9\xFFZm9v", "fo"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Decode(r.text), r.bytes) << r.text;
}

TEST(Base64DeathTest, CapacitiesAsserted) {
    char small[4];
    uint8_t bytes[3] = {1, 2, 3};
    // Three bytes need 4 characters and a terminator, one more than the buffer has.
    EXPECT_DEATH(Base64Encode(3, bytes, sizeof(small), small), "dstChars >= Base64EncodeSize");
    // Only three bytes would come out, yet a capacity of 5 is refused: the assert goes by
    // Base64DecodeSize, which asks for more than the decoded length.
    EXPECT_DEATH(Base64Decode(4, "Zm9v", 5, bytes), "dstChars >= Base64DecodeSize");
}
