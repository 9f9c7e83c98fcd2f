/*
 * Checks the registry store both through its calls and through the bytes it keeps on disk. The
 * fixture points the user root at a fresh temporary folder, so a test can plant or read
 * registry.kvr there without touching real settings. Some tests compare or parse raw images, which
 * pins the file format; the others go through keys and values and look at the results.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/Os/Linux/LxReg.h"

namespace {

// Gives an empty vector when the file can't be opened, so a comparison with expected bytes then
// fails.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class LxRegTest : public testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/kv-lxreg-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        LxRegSetRootFolder(LX_REG_ROOT_USER, m_dir.c_str());
    }
    void TearDown() override {
        // The override is withdrawn before the folder it names is deleted.
        LxRegSetRootFolder(LX_REG_ROOT_USER, nullptr);
        std::filesystem::remove_all(m_dir);
    }
    std::string m_dir;
};

}  // namespace

TEST_F(LxRegTest, StoredFormIsFieldByField) {
    ASSERT_TRUE(LxRegCreateKey(LX_REG_ROOT_USER, u"A"));
    const uint8_t dword[4] = {1, 2, 3, 4};
    ASSERT_TRUE(LxRegSetValue(LX_REG_ROOT_USER, u"A", u"n", LX_REG_DWORD, dword, 4));
    // Integers are little-endian and nothing is padded: 12 + 5 + 17 + 4 = 38 bytes. Name lengths
    // count UTF-16 units, so "A" has length 1 but takes two bytes.
    std::vector<uint8_t> expect = {
        'K', 'V', 'R', 'G', 1, 0, 0, 0, 2, 0, 0, 0,           // header, two entries
        0, 1, 0, 'A', 0,                                        // key "A"
        1, 1, 0, 'A', 0, 1, 0, 'n', 0, 4, 0, 0, 0, 4, 0, 0, 0,  // value "n" of "A", DWORD, 4 bytes
        1, 2, 3, 4};
    std::vector<uint8_t> file = ReadFile(m_dir + "/registry.kvr");
    EXPECT_EQ(file, expect);
    EXPECT_TRUE(LxRegParseImage(file.data(), file.size()));
    EXPECT_FALSE(std::filesystem::exists(m_dir + "/registry.tmp"));
}

TEST_F(LxRegTest, MalformedImagesAreRefused) {
    const std::vector<uint8_t> good = {'K', 'V', 'R', 'G', 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 'A', 0};
    // The sound image is accepted first, so the refusals below come from the defect each one adds.
    // In "cut inside a name", length 2 needs four bytes and two remain; in "data beyond the end",
    // nine bytes are announced and one follows.
    ASSERT_TRUE(LxRegParseImage(good.data(), good.size()));
    struct Case {
        const char*          what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"bad magic", {'K', 'V', 'R', 'X', 1, 0, 0, 0, 0, 0, 0, 0}},
        {"other version", {'K', 'V', 'R', 'G', 2, 0, 0, 0, 0, 0, 0, 0}},
        {"count beyond the data", {'K', 'V', 'R', 'G', 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0}},
        {"cut inside a name", {'K', 'V', 'R', 'G', 1, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 'A', 0}},
        {"unknown kind", {'K', 'V', 'R', 'G', 1, 0, 0, 0, 1, 0, 0, 0, 2, 1, 0, 'A', 0}},
        {"zero character in a name", {'K', 'V', 'R', 'G', 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"empty path component", {'K', 'V', 'R', 'G', 1, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 'A', 0, '\\', 0}},
        {"trailing bytes", {'K', 'V', 'R', 'G', 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 'A', 0, 9}},
        {"data beyond the end",
         {'K', 'V', 'R', 'G', 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 'A', 0, 0, 0, 4, 0, 0, 0, 9, 0, 0, 0, 1}},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(LxRegParseImage(c.bytes.data(), c.bytes.size())) << c.what;
}

TEST_F(LxRegTest, CorruptFileReadsEmptyAndIsKeptAside) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // first lookup loads it.
    std::ofstream(m_dir + "/registry.kvr") << "not a store";
    EXPECT_FALSE(LxRegKeyExists(LX_REG_ROOT_USER, u"A"));
    EXPECT_TRUE(LxRegKeyExists(LX_REG_ROOT_USER, u""));
    ASSERT_TRUE(LxRegCreateKey(LX_REG_ROOT_USER, u"A"));
    EXPECT_TRUE(LxRegKeyExists(LX_REG_ROOT_USER, u"A"));
    std::vector<uint8_t> bad = ReadFile(m_dir + "/registry.bad");
    EXPECT_EQ(std::string(bad.begin(), bad.end()), "not a store");
}

TEST_F(LxRegTest, ValuesNeedTheirKey) {
    const uint8_t one = 1;
    EXPECT_FALSE(LxRegSetValue(LX_REG_ROOT_USER, u"Nowhere", u"v", LX_REG_DWORD, &one, 1));
    uint32_t type, bytes;
    EXPECT_FALSE(LxRegQueryValue(LX_REG_ROOT_USER, u"Nowhere", u"v", &type, nullptr, 0, &bytes));
    // The root takes values like any key.
    ASSERT_TRUE(LxRegSetValue(LX_REG_ROOT_USER, u"", u"v", LX_REG_DWORD, &one, 1));
    // Finds "v" by "V", so value names ignore case. A null buffer of size 0 still succeeds and
    // reports the size, here the one byte stored despite the DWORD type.
    EXPECT_TRUE(LxRegQueryValue(LX_REG_ROOT_USER, u"", u"V", &type, nullptr, 0, &bytes));
    EXPECT_EQ(bytes, 1u);
}
