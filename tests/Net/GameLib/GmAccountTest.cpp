/*
 * Checks the account helpers from outside: the password digest and the proof must equal OpenSSL's
 * SHA-1 over bytes that the tests lay out by hand, random draws must not repeat, and short
 * passwords must be refused. The proof test feeds a password digest into the proof, so it relies
 * on the same digest call that the first test checks.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Net/GameLib/GmAccount.h"

namespace {

using Bytes = std::vector<uint8_t>;

// OpenSSL's SHA-1 in the order of our digests: each 32-bit state word little-endian.
Bytes Sha1Words(const Bytes& data) {
    // EVP_Digest writes each state word high byte first, so a word 0x67452301 arrives as 67 45 23
    // 01 and is turned round to 01 23 45 67.
    Bytes out(20);
    unsigned len = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha1(), nullptr);
    for (int w = 0; w < 5; ++w)
        std::reverse(out.begin() + 4 * w, out.begin() + 4 * w + 4);
    return out;
}

// Low byte first and no terminator: U+00C4 becomes C4 00, and an empty string adds no bytes.
Bytes Utf16(const std::u16string& s) {
    Bytes out;
    for (char16_t c : s) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

Bytes Digest(const std::u16string& name, const std::u16string& password) {
    Bytes out(20);
    GmPasswordDigest(name.c_str(), password.c_str(), out.data());
    return out;
}

struct DigestCase {
    const char*    what;
    std::u16string name, password;
    std::u16string hashedName, hashedPassword;  // what the digest must cover
};

TEST(GmAccount, PasswordDigestAgainstOpenSsl) {
    std::u16string longPass(120, u'p'), longName(80, u'N');
    // Cycling letters make the position count: with one repeated letter, keeping the last 100
    // characters would give the same digest as keeping the first 100.
    for (int i = 0; i < 120; ++i)
        longPass[i] = char16_t(u'a' + i % 26);
    const DigestCase cases[] = {
        {"plain", u"player@example.com", u"secret", u"player@example.com", u"secret"},
        {"A-Z folded", u"Player@Example.COM", u"Secret", u"player@example.com", u"Secret"},
        {"other letters kept", u"\u00C4ccount", u"pw", u"\u00C4ccount", u"pw"},
        {"empty", u"", u"", u"", u""},
        {"cut to 100 and 63", longName, longPass, std::u16string(63, u'n'), longPass.substr(0, 100)},
    };
    for (const DigestCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes covered = Utf16(c.hashedPassword);
        Bytes name    = Utf16(c.hashedName);
        // The password comes before the name; swapping them changes the digest.
        covered.insert(covered.end(), name.begin(), name.end());
        EXPECT_EQ(Digest(c.name, c.password), Sha1Words(covered));
    }
    // Only A-Z is folded, so these two letters, a case pair outside that range, must give
    // different digests.
    EXPECT_NE(Digest(u"\u00C4", u"pw"), Digest(u"\u00E4", u"pw"));
    EXPECT_EQ(Digest(u"ABC", u"pw"), Digest(u"abc", u"pw"));
}

TEST(GmAccount, ProofBindsTwoValuesToTheDigest) {
    Bytes digest = Digest(u"name", u"pw");
    Bytes proof(20);
    GmPasswordProof(0x11223344, 0xA1B2C3D4, digest.data(), proof.data());
    // Both values are laid out low byte first, ahead of the 20 digest bytes, 28 bytes in all.
    Bytes covered = {0x44, 0x33, 0x22, 0x11, 0xD4, 0xC3, 0xB2, 0xA1};
    covered.insert(covered.end(), digest.begin(), digest.end());
    EXPECT_EQ(proof, Sha1Words(covered));
}

TEST(GmAccount, RandomDrawsDifferAcrossCallsAndThreads) {
    // Both buffers start equal, so a call that wrote nothing would fail the comparison.
    Bytes a(20, 0), b(20, 0);
    GmRandomBytes(20, a.data());
    GmRandomBytes(20, b.data());
    EXPECT_NE(a, b);
    uint32_t words[2] = {0, 0};
    GmRandomDword(&words[0]);
    GmRandomDword(&words[1]);
    EXPECT_NE(words[0], words[1]);

    // Each thread fills its own buffer, sized beforehand, so the writes need no lock.
    std::vector<Bytes> drawn(8, Bytes(20 * 50));
    std::vector<std::thread> threads;
    for (Bytes& out : drawn) {
        threads.emplace_back([&out] {
            for (int i = 0; i < 50; ++i)
                GmRandomBytes(20, out.data() + 20 * i);
        });
    }
    for (std::thread& t : threads)
        t.join();
    // The set merges equal draws, so 8 threads of 50 draws reach 400 only if no draw repeats
    // within a thread or between threads.
    std::set<Bytes> distinct;
    for (const Bytes& out : drawn) {
        for (int i = 0; i < 50; ++i)
            distinct.insert(Bytes(out.begin() + 20 * i, out.begin() + 20 * i + 20));
    }
    EXPECT_EQ(distinct.size(), 400u);
}

// The servers take a password of seven characters or more; counting stops
// at the terminator, not at a fixed width.
TEST(GmAccount, APasswordNeedsSevenCharacters) {
    // U+00E9 takes two bytes in UTF-8 but one char16_t, so six of them being refused shows that
    // characters are counted, not bytes.
    const struct {
        const char16_t* password;
        bool            valid;
    } rows[] = {{u"", false}, {u"abcdef", false}, {u"abcdefg", true}, {u"abcdefghijklmnop", true},
                {u"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", false}, {u"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", true}};
    for (const auto& r : rows)
        EXPECT_EQ(GmPasswordIsValid(r.password), r.valid) << (&r - rows);
}

} // namespace
