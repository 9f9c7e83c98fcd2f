/*
 * Tests the file layer on two kinds of name: ordinary disk paths, and short encoded names that
 * stand for an id and stream inside an archive. The first tests check the encoding alone; the rest
 * use a temporary folder and go through open, lock or write, and close. Calls given a null archive
 * depend on a default archive and a search list kept outside the fixture, so a test that sets them
 * closes its archive handles before it ends. The last test runs forbidden calls in child processes
 * and expects each to stop the program.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Profile.h"
#include "support/ArchiveFiles.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"

namespace {

// ---- Names ---------------------------------------------------------------------

struct NameCase {
    FileId         fileId;
    uint8_t        stream;
    std::u16string name;
};

// The first unit is (id - 1) % 65280 + 256 and the second is (id - 1) / 65280 + 256. For id 65281
// that is 65280 % 65280 + 256 = 0x100 and 1 + 256 = 0x101. A stream other than 0 adds a third
// unit, stream + 256, so stream 3 gives 0x103; stream 0 adds nothing.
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
        // The first four units start non-zero, so a terminator that was not written shows up as a
        // longer string in the comparison.
        char16_t name[FILE_ID_MAX_PATH] = {1, 1, 1, 1};
        FileIdToNameStream(c.fileId, c.stream, name);
        EXPECT_EQ(std::u16string(name), c.name) << c.fileId;
        // Preset to a value no case uses, so that stream 0 has to be written and cannot pass by
        // chance.
        uint8_t stream = 0xEE;
        EXPECT_EQ(ExtractArchiveFileId(name, &stream), c.fileId);
        EXPECT_EQ(stream, c.stream);
        // The calls without a stream use the two-unit form, which equals the stream form only for
        // stream 0.
        if (!c.stream) {
            FileIdToName(c.fileId, name);
            EXPECT_EQ(std::u16string(name), c.name);
            EXPECT_EQ(FileNameToId(name), c.fileId);
        }
    }
}

TEST(FileTest, NamesThatAreNotIdsArePaths) {
    // The near misses matter here: one encoded unit alone, a plain character before, inside or
    // right after the pair, and a plain character after the stream unit. One unit out of place
    // makes the whole name a path.
    const std::u16string paths[] = {
        u"C:\\Kv.dat", u"/tmp/x", u"", std::u16string{0x100}, std::u16string{0x41, 0x100, 0x100},
        std::u16string{0x100, 0x41}, std::u16string{0x100, 0x100, 0x41},
        std::u16string{0x100, 0x100, 0x103, 0x41},
    };
    for (const std::u16string& path : paths) {
        // On a path the stream must be set to 0 as well, not left at its old value.
        uint8_t stream = 9;
        EXPECT_EQ(ExtractArchiveFileId(path.c_str(), &stream), 0u);
        EXPECT_EQ(stream, 0);
    }
    // A null name is accepted and counts as no id.
    EXPECT_EQ(FileNameToId(nullptr), 0u);
}

// ---- Disk files ------------------------------------------------------------------

class FileLayerTest : public testing::Test {
protected:
    TempFolder temp;
};

// The length comes from the lock and not from a terminator, so zero bytes in the data survive. The
// copy is made before the unlock, after which the pointer is not used. The file stays open for the
// caller to close.
std::string ReadAll(HFile file) {
    uint32_t    bytes = 0;
    const void* data  = FileLock(file, &bytes);
    std::string out(static_cast<const char*>(data), bytes);
    FileUnlock(file, data);
    return out;
}

TEST_F(FileLayerTest, DiskFileWrittenAndReadBack) {
    std::u16string path = temp.PathW("a.bin");
    std::string    data = ArchiveFileContents(3, 5000);
    // A value that is not success, so the check below shows that a successful open writes the
    // error too.
    uint32_t       error = 99;
    HFile          file  = FileOpen(path.c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    EXPECT_EQ(error, FILE_SUCCESS);
    FileWrite(file, data.data(), uint32_t(data.size()));
    ExeFileWaitIdle(FileGetExeFile(file));  // the write completes on its own
    HandleClose(HandleRecOf(file));

    EXPECT_EQ(ReadFileText(temp / "a.bin"), data);
    file = FileOpen(path.c_str(), FILE_OPEN_READ, &error);
    ASSERT_TRUE(file);
    EXPECT_EQ(ReadAll(file), data);
    EXPECT_TRUE(FileIsReady(file));
    EXPECT_NE(FileGetWriteTime(file), 0u);
    HandleClose(HandleRecOf(file));

    std::u16string missing = temp.PathW("missing.bin");
    EXPECT_FALSE(FileOpen(missing.c_str(), FILE_OPEN_READ, &error));
    EXPECT_NE(error, FILE_SUCCESS);
    EXPECT_TRUE(FileDelete(path.c_str(), &error));
    // The file held 5000 bytes before the delete, so empty text here means that it is gone.
    EXPECT_EQ(ReadFileText(temp / "a.bin"), "");
    // A null name has an error of its own, apart from the path error given for folder names.
    EXPECT_FALSE(FileOpen(nullptr, FILE_OPEN_READ, &error));
    EXPECT_EQ(error, FILE_ERROR_BAD_ARGUMENT);
    // A folder's name is no file's: refused, not passed down to the disk layer.
    for (const std::u16string& name : {temp.PathW() + u"/", temp.PathW("sub/")}) {
        EXPECT_FALSE(FileOpen(name.c_str(), FILE_OPEN_READ, &error));
        EXPECT_EQ(error, FILE_ERROR_PATH);
    }
}

// While an archive is open on a path, opening the same path as a plain file and deleting it both
// fail with the sharing error. The archive handle has to stay open until after these checks.
TEST_F(FileLayerTest, OnePathIsEitherAFileOrAnArchive) {
    std::u16string path  = temp.PathW("Kv.dat");
    uint32_t       error = 0;
    HArchive archive = FileArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                                       nullptr);
    ASSERT_TRUE(archive);
    EXPECT_FALSE(FileOpen(path.c_str(), FILE_OPEN_READ, &error));
    EXPECT_EQ(error, FILE_ERROR_SHARING);
    EXPECT_FALSE(FileDelete(path.c_str(), &error));
    EXPECT_EQ(error, FILE_ERROR_SHARING);
    HandleClose(HandleRecOf(archive));
}

TEST_F(FileLayerTest, ADiskFileOf4GiBIsAnErrorToRead) {
    std::u16string path = temp.PathW("huge.bin");
    WriteFileText(temp / "huge.bin", "");
    // FileLock reports sizes in 32 bits, where these two would wrap to 0 and 1 and pass for tiny
    // files. The refusal therefore has to come from the full 64-bit size, and it comes at the
    // open, before any lock.
    for (uint64_t size : {uint64_t(1) << 32, (uint64_t(1) << 32) + 1}) {
        std::filesystem::resize_file(temp / "huge.bin", size);  // sparse: no blocks written
        uint32_t error = 0;
        EXPECT_FALSE(FileOpen(path.c_str(), FILE_OPEN_READ, &error)) << size;
        EXPECT_EQ(error, FILE_ERROR_TOO_LARGE) << size;
    }
    // Replacing it needs no read.
    uint32_t error = 99;
    HFile    file  = FileOpen(path.c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    FileWrite(file, "small", 5);
    ExeFileWaitIdle(FileGetExeFile(file));
    // The cut to 5 bytes may happen after this close has returned, which is why the size is polled
    // below and not checked once.
    HandleClose(HandleRecOf(file));
    // Cut to the new contents once the last reference goes.
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::file_size(temp / "huge.bin") == 5; }));
    EXPECT_EQ(ReadFileText(temp / "huge.bin"), "small");
}

// One stored form of a text file and what a text lock must return for it.
struct TextCase {
    const char*    name;
    std::string    stored;
    std::u16string text;   // with the mark
    uint32_t       bytes;  // n bytes of 8-bit text give 2n + 2 (more than the text when not ASCII)
};

// Text already in UTF-16 keeps its size: 6 bytes stored, 6 reported. Other text reports room for
// the worst case of one unit per byte plus the mark: "abc" gives 2 * 3 + 2 = 8. The 5 bytes of
// UTF-8 give 12, although the text is only the mark and two characters, 6 bytes, so the reported
// size must not be taken as the length of the text.
TEST_F(FileLayerTest, LockTextGivesTerminatedLittleEndianText) {
    // The explicit length 6 keeps the zero bytes, which would otherwise end the string. Some
    // literals are split after a hex escape because a following "a" or "b" would be read as one
    // more hex digit.
    const TextCase cases[] = {
        {"little-endian", std::string("\xFF\xFE" "a\0b\0", 6), u"\xFEFF" u"ab", 6},
        {"big-endian", std::string("\xFE\xFF\0a\0b", 6), u"\xFEFF" u"ab", 6},
        {"8-bit", "abc", u"\xFEFF" u"abc", 8},
        {"UTF-8", "\xC3\xA9\xE2\x82\xAC", u"\xFEFF" u"\x00E9\x20AC", 12},
        // Converted as it stands: a UTF-8 mark becomes a second mark.
        {"UTF-8 with its mark", "\xEF\xBB\xBFok", u"\xFEFF\xFEFF" u"ok", 12},
        {"empty", "", u"\xFEFF", 2},
        {"one byte", "x", u"\xFEFF" u"x", 4},
    };
    for (const TextCase& c : cases) {
        // The loop variable is a reference into the array, so the subtraction gives the index of
        // the case and each case gets its own file, t0 to t6.
        std::string name = std::string("t") + std::to_string(&c - cases);
        WriteFileText(temp / name, c.stored);
        std::u16string path = temp.PathW(name);
        HFile          file = FileOpen(path.c_str(), FILE_OPEN_READ, nullptr);
        ASSERT_TRUE(file) << c.name;
        uint32_t        bytes = 0;
        const char16_t* text  = FileLockText(file, &bytes);
        ASSERT_TRUE(text) << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
        // Read up to the terminator: a converted text must carry one.
        EXPECT_EQ(std::u16string(text), c.text) << c.name;
        // The unlock takes the pointer that the text lock returned, just as it does for a plain
        // lock.
        FileUnlock(file, text);
        // The size is optional, and a second lock converts again.
        text = FileLockText(file, nullptr);
        EXPECT_EQ(std::u16string(text), c.text) << c.name;
        FileUnlock(file, text);
        HandleClose(HandleRecOf(file));
    }
}

// ---- Archives ----------------------------------------------------------------------

void WriteId(HArchive archive, FileId fileId, const std::string& data) {
    uint32_t error = 99;
    HFile    file  = FileOpenIdInArchive(archive, fileId, 0, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    FileWrite(file, data.data(), uint32_t(data.size()));
    HandleClose(HandleRecOf(file));
}

// Gives a marker text when the id cannot be opened, so that a missing file differs from an empty
// one. A null archive reads through the default archive and the search list.
std::string ReadId(HArchive archive, FileId fileId, uint8_t stream = 0) {
    HFile file = FileOpenIdInArchive(archive, fileId, stream, FILE_OPEN_READ, nullptr);
    if (!file)
        return "<absent>";
    std::string out = ReadAll(file);
    HandleClose(HandleRecOf(file));
    return out;
}

TEST(FileArchiveTest, FilesReadBackReadOnlyAndACorruptOneIsRepaired) {
    ArchiveRoundTrip(600);
}

TEST_F(FileLayerTest, ArchiveFilesAndStreamsThroughEncodedNames) {
    std::u16string path    = temp.PathW("Kv.dat");
    HArchive       archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
    // An encoded name holds an id and a stream but no archive, so the default has to be set before
    // such a name is opened.
    FileArchiveSetDefault(archive);

    char16_t name[FILE_ID_MAX_PATH];
    FileIdToNameStream(7, 3, name);
    uint32_t error = 99;
    HFile    file  = FileOpen(name, FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    // A missing stream opened for reading and writing is an empty new file.
    uint32_t    bytes = 1;
    const void* data  = FileLock(file, &bytes);
    EXPECT_EQ(bytes, 0u);
    FileUnlock(file, data);
    FileWrite(file, "stream three", 12);
    HandleClose(HandleRecOf(file));

    EXPECT_TRUE(FileNameExists(nullptr, name));
    EXPECT_TRUE(FileIdExists(nullptr, 7, 3));
    EXPECT_FALSE(FileIdExists(nullptr, 7, 0));
    EXPECT_EQ(ReadId(nullptr, 7, 3), "stream three");
    // Streams are separate files: stream 3 of id 7 exists, yet opening the id alone asks for
    // stream 0 and finds nothing.
    EXPECT_FALSE(FileOpenId(7, FILE_OPEN_READ, &error));
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);
    // Id 0 is what the decoders return for "not an id", so it is a bad argument and not a file
    // that was not found.
    EXPECT_FALSE(FileOpenId(0, FILE_OPEN_READ, &error));
    EXPECT_EQ(error, FILE_ERROR_BAD_ARGUMENT);

    FileIdToName(8, name);
    EXPECT_FALSE(FileDelete(name, &error));
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);
    // Deleting the id removes every stream of it.
    FileIdToName(7, name);
    EXPECT_TRUE(FileDelete(name, &error));
    EXPECT_EQ(error, FILE_SUCCESS);
    EXPECT_FALSE(FileIdExists(nullptr, 7, 3));
    // A second delete of the same id reports false, since the first one left nothing to remove.
    EXPECT_FALSE(FileArchiveDelete(nullptr, 7));

    // The close also ends this archive's time as the default, which would otherwise outlast the
    // test.
    HandleClose(HandleRecOf(archive));
}

TEST_F(FileLayerTest, ReadsSearchNewestFirstAndWritesStayInTheDefault) {
    std::u16string paths[3] = {temp.PathW("Kv.dat"), temp.PathW("old.dat"), temp.PathW("new.dat")};
    HArchive archives[3];
    for (int i = 0; i < 3; ++i)
        archives[i] = ArchiveOpen(paths[i], FILE_OPEN_READ | FILE_OPEN_WRITE);
    // Id 50 is in one archive only, while id 60 is in both with different contents, so the text
    // read for 60 tells which archive answered.
    WriteId(archives[1], 50, "old fifty");
    WriteId(archives[1], 60, "old sixty");
    WriteId(archives[2], 60, "new sixty");
    FileArchiveSetDefault(archives[0]);
    FileArchiveAddSearch(archives[1]);
    // Added last, so it is searched before archives[1] and its "new sixty" hides "old sixty".
    FileArchiveAddSearch(archives[2]);

    EXPECT_EQ(ReadId(nullptr, 50), "old fifty");
    EXPECT_EQ(ReadId(nullptr, 60), "new sixty");
    EXPECT_TRUE(FileIdExists(nullptr, 50, 0));
    // Naming an archive limits the lookup to that archive; the search list serves only the null
    // archive.
    EXPECT_FALSE(FileIdExists(archives[0], 50, 0));
    FileId lowest = 0, highest = 0;
    EXPECT_TRUE(FileGetIdRange(nullptr, 60, &lowest, &highest));
    EXPECT_EQ(lowest, 60u);

    // A write never goes into an archive found by searching.
    uint32_t error = 99;
    HFile    file  = FileOpenId(50, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    FileWrite(file, "default fifty", 13);
    HandleClose(HandleRecOf(file));
    EXPECT_EQ(ReadId(archives[0], 50), "default fifty");
    EXPECT_EQ(ReadId(archives[1], 50), "old fifty");
    // The default now has an id 50 of its own, and it comes before the search list, so the older
    // copy is hidden but unchanged.
    EXPECT_EQ(ReadId(nullptr, 50), "default fifty");

    // Closing the handles takes the archives out of the default and the list.
    for (HArchive archive : archives)
        HandleClose(HandleRecOf(archive));
    HArchive again = ArchiveOpen(paths[1], FILE_OPEN_READ);
    FileArchiveSetDefault(again);
    EXPECT_EQ(ReadId(nullptr, 60), "old sixty");
    HandleClose(HandleRecOf(again));
}

// An encoded name works wherever the profile code takes a file name. The fallback "none" differs
// from the stored value, so a failed lookup cannot pass, and id 22, which was never written, makes
// the add return false.
TEST_F(FileLayerTest, ProfilesReadThroughTheFileLayer) {
    std::u16string path    = temp.PathW("Kv.dat");
    HArchive       archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
    FileArchiveSetDefault(archive);
    WriteId(archive, 21, "[Server]\r\nName=Archived\r\n");

    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(21, name);
    HProfile profile = ProfileCreate();
    EXPECT_TRUE(ProfileAddFile(profile, name));
    EXPECT_EQ(std::u16string(ProfileGetString(profile, u"Server", u"Name", u"none")),
              u"Archived");
    FileIdToName(22, name);
    EXPECT_FALSE(ProfileAddFile(profile, name));
    ProfileClose(profile);
    HandleClose(HandleRecOf(archive));
}

// Not named *DeathTest: those run first in a program, and this one leaves the
// executive's threads behind, which would keep the death tests after it from forking.
using FileLayerMisuseTest = FileLayerTest;

// A call that must stop the program, and a regular expression to find in what the child prints to
// its error stream. The lambdas capture nothing, as a plain function pointer requires, so the
// paths are passed in.
struct Misuse {
    const char* message;
    void (*misuse)(const std::u16string& path, const std::u16string& archivePath);
};

// Each case runs in a child process that must end by exit code 1, not by a signal, so the handles
// a case leaves open go with the child.
TEST_F(FileLayerMisuseTest, MisusesStop) {
    const Misuse cases[] = {
        {"!m_lockCount",
         [](const std::u16string& path, const std::u16string&) {
             // The file is still locked when its handle is closed.
             HFile    file  = FileOpen(path.c_str(), FILE_OPEN_READ, nullptr);
             uint32_t bytes = 0;
             FileLock(file, &bytes);
             HandleClose(HandleRecOf(file));
         }},
        {"m_flags & FILE_OPEN_READ",
         [](const std::u16string& path, const std::u16string&) {
             uint32_t bytes = 0;
             // Opened for writing only, so there is no read access to lock with.
             FileLock(FileOpen(path.c_str(), FILE_OPEN_WRITE, nullptr), &bytes);
         }},
        {"m_flags & FILE_OPEN_WRITE",
         [](const std::u16string& path, const std::u16string&) {
             FileWrite(FileOpen(path.c_str(), FILE_OPEN_READ, nullptr), "x", 1);
         }},
        {"archivePtr",
         [](const std::u16string&, const std::u16string&) {
             // No archive is named and none is the default.
             FileOpenId(5, FILE_OPEN_READ, nullptr);
         }},
        {"~source\\.m_flags",
         [](const std::u16string&, const std::u16string& archivePath) {
             // The archive itself is open for reading only, so a file in it cannot be opened for
             // writing.
             HArchive archive = FileArchiveOpen(archivePath.c_str(), FILE_OPEN_READ, nullptr, nullptr);
             FileOpenIdInArchive(archive, 5, 0, FILE_OPEN_WRITE, nullptr);
         }},
    };
    std::u16string path        = temp.PathW("locked.bin");
    std::u16string archivePath = temp.PathW("Kv.dat");
    WriteFileText(temp / "locked.bin", "locked");
    // Opening for writing and closing at once leaves an archive on disk, which the last case needs
    // because it opens the path for reading only.
    HandleClose(HandleRecOf(ArchiveOpen(archivePath, FILE_OPEN_READ | FILE_OPEN_WRITE)));
    // The child needs the executive's threads of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Misuse& c : cases)
        EXPECT_EXIT(c.misuse(path, archivePath), testing::ExitedWithCode(1), c.message);
}

}  // namespace
