// The raw-download form kept on disk and the depend-table comparison, checked
// against zlib's CRC-32 and hand-built streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Net/FileCli/FcArchive.h"
#include "Net/FileCli/FcDep.h"
#include "support/ArchiveFiles.h"
#include "support/TempFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes* b, uint32_t v) {
    uint8_t p[4];
    std::memcpy(p, &v, 4);
    b->insert(b->end(), p, p + 4);
}

// Trailer bytes after `dataBytes` zero bytes.
Bytes Stream(uint32_t dataBytes, uint32_t check, uint32_t output, uint32_t compressed) {
    Bytes b(dataBytes, 0);
    Put32(&b, check);
    Put32(&b, output);
    Put32(&b, compressed);
    return b;
}

TEST(FcArchiveTest, CheckValueIsCrc32ContinuedOverTheFileId) {
    const char text[] = "a stored asset";
    uint32_t   fileId = 0x12345;
    uLong      crc    = crc32(0, reinterpret_cast<const Bytef*>(text), sizeof text - 1);
    uint8_t    id[4]  = {0x45, 0x23, 0x01, 0x00};
    crc               = crc32(crc, id, 4);
    EXPECT_EQ(FcArchiveCheckValue(fileId, text, sizeof text - 1), uint32_t(crc));
}

TEST(FcArchiveTest, RawDownloadRoundTripsPaddedToFourBytes) {
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    struct Case {
        uint32_t output, compressed;
    } cases[] = {{9, 5}, {5, 0}, {4096, 5}};
    for (const Case& c : cases) {
        Bytes stream;
        FcArchiveRawBuild({0xCAFEF00D, c.output, c.compressed}, data, &stream);
        uint32_t bytes = c.compressed ? c.compressed : c.output;
        if (bytes > sizeof data)
            continue;
        ASSERT_EQ(stream.size(), 8u + FC_RAW_TRAILER_BYTES);
        FcRawTrailer t;
        uint32_t     dataBytes = 0;
        ASSERT_TRUE(FcArchiveRawParse(stream.data(), uint32_t(stream.size()), &t, &dataBytes));
        EXPECT_EQ(dataBytes, 5u);
        EXPECT_EQ(t.check, 0xCAFEF00Du);
        EXPECT_EQ(t.outputBytes, c.output);
        EXPECT_EQ(t.compressedBytes, c.compressed);
        EXPECT_EQ(0, std::memcmp(stream.data(), data, 5));
        EXPECT_EQ(stream[5] | stream[6] | stream[7], 0);
    }
}

// Sizes read back from disk are refused before anything is allocated from them.
TEST(FcArchiveTest, CorruptTrailersAreRefused) {
    struct Case {
        const char* why;
        Bytes       stream;
    } cases[] = {
        {"trailer only", Stream(0, 1, 1, 0)},
        {"under 13 bytes", Bytes(12, 0)},
        {"no data", Stream(4, 1, 0, 0)},
        {"data past the stream", Stream(4, 1, 5, 0)},
        {"compressed past the stream", Stream(4, 1, 8, 5)},
        {"compressed above output", Stream(8, 1, 4, 8)},
        {"output above the limit", Stream(4, 1, FC_RAW_MAX_OUTPUT + 1, 4)},
        {"huge sizes", Stream(4, 1, 0xFFFFFFFF, 0xFFFFFFF0)},
    };
    for (const Case& c : cases) {
        FcRawTrailer t;
        uint32_t     dataBytes = 0;
        EXPECT_FALSE(FcArchiveRawParse(c.stream.data(), uint32_t(c.stream.size()), &t, &dataBytes))
            << c.why;
    }
    FcRawTrailer t;
    uint32_t     dataBytes = 0;
    Bytes        atLimit   = Stream(4, 1, FC_RAW_MAX_OUTPUT, 4);
    EXPECT_TRUE(FcArchiveRawParse(atLimit.data(), uint32_t(atLimit.size()), &t, &dataBytes));
    EXPECT_EQ(dataBytes, 4u);
}

// {file id, base id} records without dependencies.
Bytes Table(std::initializer_list<std::pair<uint32_t, uint32_t>> pairs) {
    Bytes b;
    Put32(&b, 0);
    for (auto [fileId, baseId] : pairs) {
        Put32(&b, fileId);
        Put32(&b, baseId);
        Put32(&b, 0);
    }
    return b;
}

TEST(FcArchiveTest, NewTableDropsTheBaseIdsItNoLongerLists) {
    Bytes oldTable = Table({{0x3005, 0x3000}, {0x2100, 0x2100}, {0x4000, 0x4000}});
    Bytes newTable = Table({{0x3010, 0x3000}, {0x5000, 0x5000}});
    std::vector<uint32_t> dropped;
    ASSERT_EQ(FcArchiveTableDropped(oldTable.data(), uint32_t(oldTable.size()), newTable.data(),
                                    uint32_t(newTable.size()), &dropped),
              uint32_t(FCDEP_LOADED));
    EXPECT_EQ(dropped, (std::vector<uint32_t>{0x2100, 0x4000}));
}

// A refused new table prunes nothing: the archive keeps what the old one named.
TEST(FcArchiveTest, RefusedTablePrunesNothing) {
    Bytes oldTable = Table({{0x3005, 0x3000}, {0x4000, 0x4000}});
    Bytes dup      = Table({{0x3010, 0x3000}, {0x3011, 0x3000}});
    Bytes cut      = Table({{0x3010, 0x3000}});
    cut.pop_back();
    for (const Bytes& bad : {dup, cut, Bytes{1, 0, 0, 0}}) {
        std::vector<uint32_t> dropped{1};
        EXPECT_NE(FcArchiveTableDropped(oldTable.data(), uint32_t(oldTable.size()), bad.data(),
                                        uint32_t(bad.size()), &dropped),
                  uint32_t(FCDEP_LOADED));
        EXPECT_TRUE(dropped.empty());
        dropped = {1};
        EXPECT_NE(FcArchiveTableDropped(bad.data(), uint32_t(bad.size()), oldTable.data(),
                                        uint32_t(oldTable.size()), &dropped),
                  uint32_t(FCDEP_LOADED));
        EXPECT_TRUE(dropped.empty());
    }
}

// ---- Raw downloads in the data archive -------------------------------------

// An asset as the file server sends it: compressed, with its check value.
struct Download {
    uint32_t     fileId, baseId;
    std::string  text;
    FcRawTrailer trailer;
    Bytes        packed;
};

Download MakeDownload(uint32_t fileId, uint32_t baseId, uint32_t seed, uint32_t bytes) {
    Download d{fileId, baseId, ArchiveFileContents(seed, bytes), {}, {}};
    d.packed.resize(d.text.size());
    uint32_t packedBytes = uint32_t(d.packed.size());
    CmpCompress(d.packed.data(), &packedBytes, d.text.data(), uint32_t(d.text.size()), nullptr, 0,
                0);
    d.packed.resize(packedBytes);
    d.trailer = {FcArchiveCheckValue(fileId, d.text.data(), uint32_t(d.text.size())),
                 uint32_t(d.text.size()), packedBytes};
    return d;
}

std::string ReadStream0(HArchive archive, uint32_t id) {
    HFile file = FileOpenIdInArchive(archive, id, 0, FILE_OPEN_READ, nullptr);
    if (!file)
        return "<absent>";
    uint32_t    bytes = 0;
    const void* data  = FileLock(file, &bytes);
    std::string out(static_cast<const char*>(data), bytes);
    FileUnlock(file, data);
    HandleClose(HandleRecOf(file));
    return out;
}

// The last release of an archive completes off this thread: waited for, so
// the process never ends with the archive still open.
void CloseArchive(HArchive archive) {
    ExeFileArchiveWaitIdle(FileGetExeFile(archive));
    HandleClose(HandleRecOf(archive));
}

class FcArchiveDiskTest : public ::testing::Test {
protected:
    TempFolder     temp;
    std::u16string path = temp.PathW("Kv.dat");
};

TEST_F(FcArchiveDiskTest, RawDownloadIsCheckedStoredAndLinked) {
    HArchive archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
    Download d       = MakeDownload(0x3005, 0x3000, 1, 20000);
    ASSERT_LT(d.packed.size(), d.text.size());
    FcArchiveStoreRaw(archive, d.fileId, d.trailer, d.packed.data());
    ASSERT_TRUE(FcArchiveHasRaw(archive, d.fileId));
    ASSERT_TRUE(FcArchiveFinishRaw(archive, d.fileId, d.baseId));
    EXPECT_FALSE(FcArchiveHasRaw(archive, d.fileId));
    EXPECT_EQ(ReadStream0(archive, d.fileId), d.text);
    EXPECT_EQ(ReadStream0(archive, d.baseId), d.text);
    // A newer version relinks the base id.
    Download newer = MakeDownload(0x3009, 0x3000, 2, 3000);
    FcArchiveStoreRaw(archive, newer.fileId, newer.trailer, newer.packed.data());
    ASSERT_TRUE(FcArchiveFinishRaw(archive, newer.fileId, newer.baseId));
    EXPECT_EQ(ReadStream0(archive, newer.baseId), newer.text);
    CloseArchive(archive);
}

TEST_F(FcArchiveDiskTest, CorruptRawDownloadIsDeletedForAWholeFetch) {
    HArchive archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
    Download d       = MakeDownload(0x3005, 0x3000, 3, 5000);
    struct Case {
        const char*  why;
        FcRawTrailer trailer;
    } cases[] = {
        {"wrong check value", {d.trailer.check ^ 1, d.trailer.outputBytes, d.trailer.compressedBytes}},
        {"sizes past the stream", {d.trailer.check, 0x3000000, 0x2000000}},
        {"wrong output size", {d.trailer.check, d.trailer.outputBytes + 1, d.trailer.compressedBytes}},
    };
    for (const Case& c : cases) {
        // Written by hand: the trailer may name sizes the stream does not hold.
        Bytes stream = d.packed;
        stream.resize((stream.size() + 3) & ~size_t(3));
        Put32(&stream, c.trailer.check);
        Put32(&stream, c.trailer.outputBytes);
        Put32(&stream, c.trailer.compressedBytes);
        bool opened = false;
        ExeFileWriteInArchive(FileGetExeFile(archive), d.fileId, FC_RAW_STREAM, stream.data(),
                              uint32_t(stream.size()), EXE_FILE_WRITE_RAW, &opened);
        ExeFileCloseInArchive(FileGetExeFile(archive), d.fileId, FC_RAW_STREAM, &opened);
        EXPECT_FALSE(FcArchiveFinishRaw(archive, d.fileId, d.baseId)) << c.why;
        EXPECT_FALSE(FcArchiveHasRaw(archive, d.fileId)) << c.why;
        EXPECT_EQ(ReadStream0(archive, d.baseId), "<absent>") << c.why;
    }
    CloseArchive(archive);
}

// A process killed while it stores downloads leaves every raw download either
// whole or absent, and the next start finishes the whole ones.
TEST(FcArchiveKillTest, RawDownloadSurvivesAKillAndIsFinishedAtTheNextStart) {
    // The child runs this test again from the start: the archive's path must
    // be the same there, and differ between build folders running at once.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("kv-fcarchive-kill-" +
         std::to_string(std::hash<std::string>{}(std::filesystem::current_path().string())));
    std::filesystem::create_directories(folder);
    std::string    narrow = (folder / "Kv.dat").string();
    std::u16string path(narrow.begin(), narrow.end());
    if (!::testing::internal::InDeathTestChild())
        std::filesystem::remove(narrow);
    std::vector<Download> downloads;
    for (uint32_t i = 0; i < 6; ++i)
        downloads.push_back(MakeDownload(0x4000 + 16 * i + 3, 0x4000 + 16 * i, 10 + i, 40000));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            HArchive archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
            FcArchiveStoreRaw(archive, downloads[0].fileId, downloads[0].trailer,
                              downloads[0].packed.data());
            ExeFileArchiveWaitIdle(FileGetExeFile(archive));
            // The rest are still being written when the process dies.
            for (size_t i = 1; i < downloads.size(); ++i)
                FcArchiveStoreRaw(archive, downloads[i].fileId, downloads[i].trailer,
                                  downloads[i].packed.data());
            std::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    HArchive archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_TRUE(FcArchiveHasRaw(archive, downloads[0].fileId));
    for (const Download& d : downloads) {
        if (!FcArchiveHasRaw(archive, d.fileId))
            continue;
        if (FcArchiveFinishRaw(archive, d.fileId, d.baseId))
            EXPECT_EQ(ReadStream0(archive, d.baseId), d.text) << d.fileId;
        EXPECT_FALSE(FcArchiveHasRaw(archive, d.fileId));
    }
    EXPECT_EQ(ReadStream0(archive, downloads[0].baseId), downloads[0].text);
    CloseArchive(archive);
    std::filesystem::remove_all(folder);
}

} // namespace
