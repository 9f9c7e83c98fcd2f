// The raw-download form kept on disk and the depend-table comparison, checked
// against zlib's CRC-32 and hand-built streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/Rtl/Mem.h"
#include "Net/FileCli/FcApi.h"
#include "Net/FileCli/FcArchive.h"
#include "Net/FileCli/FcDep.h"
#include "support/ArchiveFiles.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"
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

// ---- The archive layer over a real archive ------------------------------------

// An asset as the file server sends it: compressed (against an older version
// when one is given), with its check value.
struct Download {
    uint32_t     fileId, baseId;
    std::string  text;
    FcRawTrailer trailer;
    Bytes        packed;
};

Download MakeDownload(uint32_t fileId, uint32_t baseId, const std::string& text,
                      const std::string& older = {}) {
    Download d{fileId, baseId, text, {}, {}};
    d.packed.resize(text.size() + 64);
    uint32_t packedBytes = uint32_t(d.packed.size());
    CmpCompress(d.packed.data(), &packedBytes, text.data(), uint32_t(text.size()),
                older.empty() ? nullptr : older.data(), uint32_t(older.size()), 0);
    d.packed.resize(packedBytes);
    d.trailer = {FcArchiveCheckValue(fileId, text.data(), uint32_t(text.size())), uint32_t(text.size()),
                 packedBytes};
    return d;
}

Download MakeDownload(uint32_t fileId, uint32_t baseId, uint32_t seed, uint32_t bytes) {
    return MakeDownload(fileId, baseId, ArchiveFileContents(seed, bytes));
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

void WriteRawStream(HArchive archive, uint32_t fileId, const Bytes& stream) {
    ExeFileStream* opened = nullptr;
    ExeFileWriteInArchive(FileGetExeFile(archive), fileId, FC_RAW_STREAM, stream.data(),
                          uint32_t(stream.size()), EXE_FILE_WRITE_RAW, &opened);
    ExeFileCloseInArchive(&opened);
}

// The last release of an archive completes off this thread: waited for, so
// the process never ends with the archive still open.
void CloseArchive(HArchive archive) {
    ExeFileArchiveWaitIdle(FileGetExeFile(archive));
    HandleClose(HandleRecOf(archive));
}

// Downloads handed in as the file client does, processed by the layer's own
// background timer into a real archive.
class FcArchiveLayerTest : public ::testing::Test {
protected:
    void SetUp() override { Start(); }
    void TearDown() override {
        Stop();
        // The mode is process-wide: the next test starts from the default.
        FcArchiveSetMode(0, 0);
    }

    void Start() {
        archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
        FcArchiveStart(archive, nullptr);
    }
    void Stop() {
        if (!archive)
            return;
        FcArchiveStop();
        CloseArchive(archive);
        archive = nullptr;
    }

    uint32_t Query(const Download& d, uint32_t* have = nullptr, uint32_t* busy = nullptr,
                   uint32_t priority = FC_PRIORITY_NORMAL) {
        uint32_t h, b;
        uint32_t present = FcArchiveQuery(priority, d.fileId, d.baseId, &h, &b);
        if (have)
            *have = h;
        if (busy)
            *busy = b;
        return present;
    }

    // Asks for the file and hands in its download against the have id the
    // query named.
    void Deliver(const Download& d, uint32_t priority = FC_PRIORITY_NORMAL) {
        uint32_t have = 0, busy = 0;
        ASSERT_EQ(Query(d, &have, &busy, priority), 0u);
        ASSERT_EQ(busy, 0u);
        auto* data = static_cast<uint8_t*>(MEMALLOC(d.packed.size(), 0));
        std::memcpy(data, d.packed.data(), d.packed.size());
        FcArchiveFileArrived(d.fileId, have, d.trailer.check, d.trailer.outputBytes,
                             d.trailer.compressedBytes, data);
    }

    bool Present(const Download& d) {
        return WaitUntil([&] { return Query(d) == 1; });
    }

    std::vector<uint32_t> Group(uint32_t id) {
        TArray<uint32_t> ids;
        ExeFileArchiveGetIds(FileGetExeFile(archive), id, &ids);
        std::vector<uint32_t> out(ids.Ptr(), ids.Ptr() + ids.Count());
        std::sort(out.begin(), out.end());
        return out;
    }

    TempFolder     temp;
    std::u16string path    = temp.PathW("Kv.dat");
    HArchive       archive = nullptr;
};

TEST_F(FcArchiveLayerTest, DownloadIsCheckedStoredAndLinkedThenUpdatedAsADelta) {
    std::string v1 = ArchiveFileContents(1, 20000);
    Download    first = MakeDownload(0x13005, 0x3000, v1);
    Deliver(first);
    ASSERT_TRUE(Present(first));
    EXPECT_EQ(ReadStream0(archive, 0x3000), v1);
    EXPECT_EQ(Group(0x3000), (std::vector<uint32_t>{0x3000, 0x13005}));
    EXPECT_FALSE(FileIdExists(archive, 0x13005, FC_RAW_STREAM));
    // Stored in the download's own compressed form, which reads back whole
    // from the disk after a reopen.
    Stop();
    Start();
    EXPECT_EQ(ReadStream0(archive, 0x3000), v1);

    // A newer build of the asset: the older one becomes the saved copy the
    // delta is made against, and is gone once the new one is linked.
    std::string v2 = v1.substr(0, 15000) + "a newer tail" + v1.substr(15000);
    Download    second = MakeDownload(0x13009, 0x3000, v2, v1);
    Download    whole  = MakeDownload(0x13009, 0x3000, v2);
    ASSERT_LT(second.packed.size() * 4, whole.packed.size());
    uint32_t have = 0;
    EXPECT_EQ(Query(second, &have), 0u);
    EXPECT_EQ(have, 0x13005u);
    EXPECT_EQ(Group(0x3000 | FC_SAVED_ID), (std::vector<uint32_t>{0x3000 | FC_SAVED_ID, 0x13005 | FC_SAVED_ID}));
    Deliver(second);
    ASSERT_TRUE(Present(second));
    EXPECT_EQ(ReadStream0(archive, 0x3000), v2);
    EXPECT_EQ(Group(0x3000), (std::vector<uint32_t>{0x3000, 0x13009}));
    EXPECT_TRUE(Group(0x13005 | FC_SAVED_ID).empty());
}

// Every way a download can be unusable sends its record back to waiting for
// a whole copy, with nothing stored and the raw stream gone.
TEST_F(FcArchiveLayerTest, UnusableDownloadsWaitForAWholeCopy) {
    Download d = MakeDownload(0x13005, 0x3000, 3, 5000);
    struct Case {
        const char*  why;
        FcRawTrailer trailer;
        bool         onDisk;  // found raw at the query, as after a restart
    } cases[] = {
        {"wrong check value", {d.trailer.check ^ 1, d.trailer.outputBytes, d.trailer.compressedBytes}, false},
        {"wrong output size", {d.trailer.check, d.trailer.outputBytes + 1, d.trailer.compressedBytes}, false},
        {"wrong check value on disk", {d.trailer.check ^ 1, d.trailer.outputBytes, d.trailer.compressedBytes}, true},
        {"sizes past the stream", {d.trailer.check, 0x3000000, 0x2000000}, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        uint32_t   have, busy;
        if (c.onDisk) {
            // Written by hand: the trailer may name sizes the stream does not hold.
            Bytes stream = d.packed;
            stream.resize((stream.size() + 3) & ~size_t(3));
            Put32(&stream, c.trailer.check);
            Put32(&stream, c.trailer.outputBytes);
            Put32(&stream, c.trailer.compressedBytes);
            Stop();
            Start();
            WriteRawStream(archive, d.fileId, stream);
            EXPECT_EQ(Query(d, &have, &busy), 0u) << c.why;
            EXPECT_EQ(busy, 1u) << c.why;
        } else {
            Download bad = d;
            bad.trailer  = c.trailer;
            Deliver(bad);
        }
        ASSERT_TRUE(WaitUntil([&] { return log.Has(u"is corrupt"); })) << c.why;
        ASSERT_TRUE(WaitUntil([&] { return Query(d, &have, &busy) == 0 && !busy; })) << c.why;
        // The raw copy may be dropped just after the query goes idle.
        EXPECT_TRUE(WaitUntil([&] { return !FileIdExists(archive, d.fileId, FC_RAW_STREAM); })) << c.why;
        EXPECT_EQ(ReadStream0(archive, d.baseId), "<absent>") << c.why;
    }
    // The whole copy then goes through.
    auto* data = static_cast<uint8_t*>(MEMALLOC(d.packed.size(), 0));
    std::memcpy(data, d.packed.data(), d.packed.size());
    FcArchiveFileArrived(d.fileId, 0, d.trailer.check, d.trailer.outputBytes, d.trailer.compressedBytes, data);
    ASSERT_TRUE(Present(d));
    EXPECT_EQ(ReadStream0(archive, d.baseId), d.text);
}

// Below the processing threshold a download is only kept raw; a stop keeps
// what is in memory raw too, and the next start finishes both without a
// download.
TEST_F(FcArchiveLayerTest, RawDownloadsOutliveAStop) {
    FcArchiveSetMode(FC_PRIORITY_URGENT, 0);
    Download low  = MakeDownload(0x13001, 0x3001, 4, 30000);
    Download held = MakeDownload(0x13002, 0x3002, 5, 30000);
    Deliver(low, FC_PRIORITY_LOW);
    EXPECT_TRUE(FileIdExists(archive, low.fileId, FC_RAW_STREAM));
    Deliver(held, FC_PRIORITY_NORMAL);
    Stop();
    Start();
    for (const Download* d : {&low, &held}) {
        uint32_t have, busy;
        EXPECT_EQ(Query(*d, &have, &busy, FC_PRIORITY_URGENT), 0u);
        EXPECT_EQ(busy, 1u) << d->fileId;
        ASSERT_TRUE(Present(*d)) << d->fileId;
        EXPECT_EQ(ReadStream0(archive, d->baseId), d->text);
        EXPECT_FALSE(FileIdExists(archive, d->fileId, FC_RAW_STREAM));
    }
}

// A depend table naming a newer file id turns the stored version into the
// saved copy the next query downloads against.
TEST_F(FcArchiveLayerTest, PruneMakesOutdatedAssetsSavedCopies) {
    Download current = MakeDownload(0x13005, 0x3000, 6, 4000);
    Download kept    = MakeDownload(0x13006, 0x3001, 7, 4000);
    Deliver(current);
    Deliver(kept);
    ASSERT_TRUE(Present(current) && Present(kept));
    Bytes table = Table({{0x13009, 0x3000}, {0x13006, 0x3001}});
    ASSERT_EQ(FcDepLoad(table.data(), uint32_t(table.size())), FCDEP_LOADED);
    FcArchivePrune();
    FcDepClear();
    EXPECT_EQ(Group(0x3000 | FC_SAVED_ID), (std::vector<uint32_t>{0x3000 | FC_SAVED_ID, 0x13005 | FC_SAVED_ID}));
    EXPECT_EQ(Group(0x3001), (std::vector<uint32_t>{0x3001, 0x13006}));
    uint32_t have = 0;
    EXPECT_EQ(Query(MakeDownload(0x13009, 0x3000, 8, 4000), &have), 0u);
    EXPECT_EQ(have, 0x13005u);
    EXPECT_EQ(Query(kept), 1u);
}

// A new depend table, downloaded as a delta of the old one, removes the
// assets that only the old one listed, once it has parsed.
TEST_F(FcArchiveLayerTest, NewDependTableRemovesWhatItNoLongerLists) {
    Download gone = MakeDownload(0x13006, 0x3001, 9, 4000);
    Deliver(gone);
    ASSERT_TRUE(Present(gone));
    Bytes    v1 = Table({{0x13005, 0x3000}, {0x13006, 0x3001}});
    Bytes    v2 = Table({{0x13005, 0x3000}});
    Download t1 = MakeDownload(0x20000, FC_BASE_ID_DEPEND_TABLE, std::string(v1.begin(), v1.end()));
    Deliver(t1);
    ASSERT_TRUE(Present(t1));
    EXPECT_EQ(FcDepGetFileId(0x3001), 0x13006u);
    Download t2 = MakeDownload(0x20001, FC_BASE_ID_DEPEND_TABLE, std::string(v2.begin(), v2.end()),
                               std::string(v1.begin(), v1.end()));
    Deliver(t2);
    ASSERT_TRUE(Present(t2));
    EXPECT_EQ(FcDepGetFileId(0x3001), 0u);
    EXPECT_TRUE(Group(0x3001).empty());
    EXPECT_TRUE(Group(0x13006).empty());
    EXPECT_EQ(Group(FC_BASE_ID_DEPEND_TABLE), (std::vector<uint32_t>{FC_BASE_ID_DEPEND_TABLE, 0x20001}));
    FcDepClear();
}

// A process killed while it stores raw downloads leaves each one whole or
// absent, and the next start finishes the whole ones without a download.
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
        downloads.push_back(MakeDownload(0x14000 + 16 * i + 3, 0x4000 + 16 * i, 10 + i, 40000));
    auto deliver = [](const Download& d) {
        uint32_t have, busy;
        FcArchiveQuery(FC_PRIORITY_LOW, d.fileId, d.baseId, &have, &busy);
        auto* data = static_cast<uint8_t*>(MEMALLOC(d.packed.size(), 0));
        std::memcpy(data, d.packed.data(), d.packed.size());
        FcArchiveFileArrived(d.fileId, have, d.trailer.check, d.trailer.outputBytes,
                             d.trailer.compressedBytes, data);
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            HArchive archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
            FcArchiveStart(archive, nullptr);
            FcArchiveSetMode(FC_PRIORITY_NORMAL, 0);
            deliver(downloads[0]);
            ExeFileArchiveWaitIdle(FileGetExeFile(archive));
            // The rest are still being written when the process dies.
            for (size_t i = 1; i < downloads.size(); ++i)
                deliver(downloads[i]);
            std::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    HArchive archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
    FcArchiveStart(archive, nullptr);
    ASSERT_TRUE(FileIdExists(archive, downloads[0].fileId, FC_RAW_STREAM));
    for (const Download& d : downloads) {
        uint32_t have, busy;
        FcArchiveQuery(FC_PRIORITY_NORMAL, d.fileId, d.baseId, &have, &busy);
        if (!busy)
            continue;
        ASSERT_TRUE(WaitUntil([&] { return FcArchiveQuery(FC_PRIORITY_NORMAL, d.fileId, d.baseId, &have, &busy); }))
            << d.fileId;
        EXPECT_EQ(ReadStream0(archive, d.baseId), d.text) << d.fileId;
        EXPECT_FALSE(FileIdExists(archive, d.fileId, FC_RAW_STREAM));
    }
    EXPECT_EQ(ReadStream0(archive, downloads[0].baseId), downloads[0].text);
    FcArchiveStop();
    CloseArchive(archive);
    std::filesystem::remove_all(folder);
}

} // namespace
