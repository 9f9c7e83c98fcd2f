/*
 * Runs the file layer against a real temporary folder: creating, moving and deleting, free space,
 * opening with share modes, and listing with attributes. Paths are built as byte strings for the
 * system calls and widened for the Os functions, so both sides look at the same files. A failing
 * call is followed at once by OsGetLastError, because a later call may replace the error.
 */
#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Base/Os/OsError.h"
#include "Base/Os/OsFile.h"

namespace {

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());  // ASCII temp paths
}

class OsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
        char tmpl[] = "/tmp/kv-osfile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    // Runs even when SetUp fails; m_dir is then empty and the command names no path.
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
    // With no write bit left the file reports READONLY alone; NORMAL appears only when no other
    // attribute applies.
    chmod(file.c_str(), 0444);
    EXPECT_EQ(OsGetFileAttributes(Wide(file).c_str()), OS_FILE_ATTRIBUTE_READONLY);

    // The folder still holds a.txt, so it must survive this call.
    EXPECT_FALSE(OsRemoveDirectory(sub.c_str()));
    EXPECT_EQ(OsGetLastError(), OS_ERROR_DIR_NOT_EMPTY);

    // The leading dot makes the file hidden under its new name, while the mode moves with it,
    // hence both attributes below.
    std::u16string moved = Wide(m_dir + "/.b.txt");
    EXPECT_TRUE(OsMoveFile(Wide(file).c_str(), moved.c_str()));
    EXPECT_EQ(OsGetFileAttributes(moved.c_str()),
              OS_FILE_ATTRIBUTE_READONLY | OS_FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(OsGetFileAttributes(Wide(file).c_str()), OS_INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(OsGetLastError(), OS_ERROR_FILE_NOT_FOUND);

    // Deleting works although the file is still read-only. It was moved out of sub, which is now
    // empty and can be removed as well.
    EXPECT_TRUE(OsDeleteFile(moved.c_str()));
    EXPECT_FALSE(OsDeleteFile(moved.c_str()));
    EXPECT_TRUE(OsRemoveDirectory(sub.c_str()));
}

TEST_F(OsFileTest, DiskFreeMatchesTheVolume) {
    struct statvfs vfs;
    ASSERT_EQ(statvfs(m_dir.c_str(), &vfs), 0);
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize, so the product is
    // in bytes.
    uint64_t expected = uint64_t(vfs.f_bavail) * vfs.f_frsize;
    uint64_t got = OsGetDiskFree(Wide(m_dir).c_str());
    // Other writers may move it a little between the two reads.
    EXPECT_NEAR(double(got), double(expected), 64.0 * 1024 * 1024);
    EXPECT_EQ(OsGetDiskFree(u"/no/such/folder/kv"), 0u);
}

TEST(OsFile, OverlongPathIsRefused) {
    // 5000 characters exceed Linux's PATH_MAX of 4096.
    std::u16string longPath(5000, u'a');
    EXPECT_FALSE(OsCreateDirectory(longPath.c_str()));
    EXPECT_EQ(OsGetLastError(), OS_ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(OsFileTest, CreateFileDispositionsAndShares) {
    std::u16string path = Wide(m_dir + "/f.bin");
    // Opening what is not there fails; creating anew fails once it is.
    EXPECT_EQ(OsCreateFile(path.c_str(), OS_GENERIC_READ, 0, OS_OPEN_EXISTING, 0),
              OS_INVALID_HANDLE_VALUE);
    EXPECT_EQ(OsGetLastError(), OS_ERROR_FILE_NOT_FOUND);
    // This handle stays open through the next two attempts; the sharing violation depends on it.
    OsFileHandle a = OsCreateFile(path.c_str(), OS_GENERIC_WRITE, OS_FILE_SHARE_READ, OS_CREATE_NEW, 0);
    ASSERT_NE(a, OS_INVALID_HANDLE_VALUE);
    // This call conflicts with the open writer too, but the existing file is what gets reported.
    EXPECT_EQ(OsCreateFile(path.c_str(), OS_GENERIC_WRITE, 0, OS_CREATE_NEW, 0), OS_INVALID_HANDLE_VALUE);
    EXPECT_EQ(OsGetLastError(), OS_ERROR_FILE_EXISTS);
    // A writer that shares reading only keeps a second writer out.
    EXPECT_EQ(OsCreateFile(path.c_str(), OS_GENERIC_WRITE, OS_FILE_SHARE_READ, OS_OPEN_EXISTING, 0),
              OS_INVALID_HANDLE_VALUE);
    EXPECT_EQ(OsGetLastError(), OS_ERROR_SHARING_VIOLATION);
    // Closing gives up the share, so the next open succeeds.
    OsCloseFile(a);
    OsFileHandle b = OsCreateFile(path.c_str(), OS_GENERIC_READ, OS_FILE_SHARE_READ, OS_OPEN_EXISTING, 0);
    EXPECT_NE(b, OS_INVALID_HANDLE_VALUE);
    OsCloseFile(b);
    // The disposition 9 is refused as a bad parameter, even though the file exists and could be
    // read.
    EXPECT_EQ(OsCreateFile(path.c_str(), OS_GENERIC_READ, 0, 9, 0), OS_INVALID_HANDLE_VALUE);
    EXPECT_EQ(OsGetLastError(), OS_ERROR_INVALID_PARAMETER);
}

TEST_F(OsFileTest, FindFilesAndReadOnlyAttribute) {
    ASSERT_EQ(mkdir((m_dir + "/b.dir").c_str(), 0755), 0);
    // The files are made in an order other than the sorted one expected below, so a listing in
    // creation order would fail.
    for (const char* name : {"c.txt", "a.txt", ".h.txt"})
        std::fclose(std::fopen((m_dir + "/" + name).c_str(), "w"));
    std::fclose(std::fopen((m_dir + "/a.txt").c_str(), "a"));

    OsFindData data;
    OsFindHandle* find = OsFindFirstFile(Wide(m_dir + "/*").c_str(), &data);
    ASSERT_NE(find, nullptr);
    std::vector<std::pair<std::u16string, uint32_t>> seen;
    // The first call has already filled data, so the entry is stored before asking for the next,
    // which overwrites it.
    do
        seen.emplace_back(data.name, data.attributes);
    while (OsFindNextFile(find, &data));
    EXPECT_EQ(OsGetLastError(), OS_ERROR_NO_MORE_FILES);
    OsFindClose(find);
    // Sorted by character code, with the dot (0x2E) ahead of the letters. The entries "." and ".."
    // do not appear.
    std::vector<std::pair<std::u16string, uint32_t>> want = {
        {u".h.txt", OS_FILE_ATTRIBUTE_HIDDEN},
        {u"a.txt", OS_FILE_ATTRIBUTE_NORMAL},
        {u"b.dir", OS_FILE_ATTRIBUTE_DIRECTORY},
        {u"c.txt", OS_FILE_ATTRIBUTE_NORMAL}};
    EXPECT_EQ(seen, want);

    // A pattern without matches and a missing folder both give a null handle, so there is nothing
    // to close.
    EXPECT_EQ(OsFindFirstFile(Wide(m_dir + "/*.none").c_str(), &data), nullptr);
    EXPECT_EQ(OsGetLastError(), OS_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OsFindFirstFile(Wide(m_dir + "/missing/*").c_str(), &data), nullptr);
    EXPECT_NE(OsGetLastError(), OS_ERROR_SUCCESS);

    std::u16string a = Wide(m_dir + "/a.txt");
    ASSERT_TRUE(OsSetFileAttributes(a.c_str(), OS_FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(OsGetFileAttributes(a.c_str()), OS_FILE_ATTRIBUTE_READONLY);
    // Setting NORMAL takes the read-only state away again.
    ASSERT_TRUE(OsSetFileAttributes(a.c_str(), OS_FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(OsGetFileAttributes(a.c_str()), OS_FILE_ATTRIBUTE_NORMAL);
    EXPECT_FALSE(OsSetFileAttributes(Wide(m_dir + "/missing").c_str(), OS_FILE_ATTRIBUTE_NORMAL));
}
