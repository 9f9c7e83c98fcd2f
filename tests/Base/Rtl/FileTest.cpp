#include <gtest/gtest.h>

#include <string>

#include "Base/Rtl/File.h"

namespace {

// ---- Names ---------------------------------------------------------------------

struct NameCase {
    FileId         fileId;
    uint8_t        stream;
    std::u16string name;
};

TEST(FileTest, IdsEncodeByTheFormulaAndDecodeBack) {
    const NameCase cases[] = {
        {1, 0, {0x100, 0x100}},
        {65281, 0, {0x100, 0x101}},
        // The formula's (id - 1) mod 65280 + 256: the last id of the first row is
        // 0xFFFF, not the 0x1FF that a hand-worked example once gave.
        {65280, 0, {0xFFFF, 0x100}},
        {7, 3, {0x106, 0x100, 0x103}},
        {0x80000001, 255, {char16_t(0x80000000u % 65280 + 256), char16_t(0x80000000u / 65280 + 256),
                           0x1FF}},
        {uint32_t(FILE_ID_NAME_MAX), 0, {0xFFFF, 0xFFFF}},
    };
    for (const NameCase& c : cases) {
        char16_t name[FILE_ID_MAX_PATH] = {1, 1, 1, 1};
        FileIdToNameStream(c.fileId, c.stream, name);
        EXPECT_EQ(std::u16string(name), c.name) << c.fileId;
        uint8_t stream = 0xEE;
        EXPECT_EQ(ExtractArchiveFileId(name, &stream), c.fileId);
        EXPECT_EQ(stream, c.stream);
        if (!c.stream) {
            FileIdToName(c.fileId, name);
            EXPECT_EQ(std::u16string(name), c.name);
            EXPECT_EQ(FileNameToId(name), c.fileId);
        }
    }
}

TEST(FileTest, NamesThatAreNotIdsArePaths) {
    const std::u16string paths[] = {
        u"C:\\Kv.dat", u"/tmp/x", u"", std::u16string{0x100}, std::u16string{0x41, 0x100, 0x100},
        std::u16string{0x100, 0x41}, std::u16string{0x100, 0x100, 0x41},
        std::u16string{0x100, 0x100, 0x103, 0x41},
    };
    for (const std::u16string& path : paths) {
        uint8_t stream = 9;
        EXPECT_EQ(ExtractArchiveFileId(path.c_str(), &stream), 0u);
        EXPECT_EQ(stream, 0);
    }
    EXPECT_EQ(FileNameToId(nullptr), 0u);
}

}  // namespace
