#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Base/Os/OsError.h"
#include "Base/Os/OsFile.h"

namespace {

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());  // ASCII temp paths
}

class OsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kv-osfile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + m_dir).c_str()); }
    std::string m_dir;
};

}  // namespace

TEST_F(OsFileTest, FoldersFilesAndMoves) {
    std::u16string sub = Wide(m_dir + "\\sub");  // either slash is taken
    EXPECT_TRUE(OsCreateDirectory(sub.c_str()));
    EXPECT_FALSE(OsCreateDirectory(sub.c_str()));
    EXPECT_EQ(OsGetLastError(), OS_ERROR_ALREADY_EXISTS);
    EXPECT_EQ(OsGetFileAttributes(sub.c_str()), OS_FILE_ATTRIBUTE_DIRECTORY);

    std::string file = m_dir + "/sub/a.txt";
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fputs("x", f);
    std::fclose(f);
    EXPECT_EQ(OsGetFileAttributes(Wide(file).c_str()), OS_FILE_ATTRIBUTE_NORMAL);
    chmod(file.c_str(), 0444);
    EXPECT_EQ(OsGetFileAttributes(Wide(file).c_str()), OS_FILE_ATTRIBUTE_READONLY);

    EXPECT_FALSE(OsRemoveDirectory(sub.c_str()));
    EXPECT_EQ(OsGetLastError(), OS_ERROR_DIR_NOT_EMPTY);

    std::u16string moved = Wide(m_dir + "/.b.txt");
    EXPECT_TRUE(OsMoveFile(Wide(file).c_str(), moved.c_str()));
    EXPECT_EQ(OsGetFileAttributes(moved.c_str()),
              OS_FILE_ATTRIBUTE_READONLY | OS_FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(OsGetFileAttributes(Wide(file).c_str()), OS_INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(OsGetLastError(), OS_ERROR_FILE_NOT_FOUND);

    EXPECT_TRUE(OsDeleteFile(moved.c_str()));
    EXPECT_FALSE(OsDeleteFile(moved.c_str()));
    EXPECT_TRUE(OsRemoveDirectory(sub.c_str()));
}

TEST_F(OsFileTest, DiskFreeMatchesTheVolume) {
    struct statvfs vfs;
    ASSERT_EQ(statvfs(m_dir.c_str(), &vfs), 0);
    uint64_t expected = uint64_t(vfs.f_bavail) * vfs.f_frsize;
    uint64_t got = OsGetDiskFree(Wide(m_dir).c_str());
    // Other writers may move it a little between the two reads.
    EXPECT_NEAR(double(got), double(expected), 64.0 * 1024 * 1024);
    EXPECT_EQ(OsGetDiskFree(u"/no/such/folder/kv"), 0u);
}

TEST(OsFile, OverlongPathIsRefused) {
    std::u16string longPath(5000, u'a');
    EXPECT_FALSE(OsCreateDirectory(longPath.c_str()));
    EXPECT_EQ(OsGetLastError(), OS_ERROR_FILENAME_EXCED_RANGE);
}
