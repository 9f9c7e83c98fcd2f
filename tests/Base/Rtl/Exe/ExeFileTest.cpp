/*
 * Exercises the file layer on real files in a temporary folder: archive streams with compression,
 * trailers, links and shared handles, then plain files with ordered rewrites and text conversion.
 * The archive tests go through the Archive helper, which opens on construction and waits for its
 * writes before it releases, so the end of its scope is the point from which the disk file is
 * complete. Tests that need damage edit that file with ReadFile and WriteFile and open it again.
 * Text gives data that compresses and Noise data that does not; both repeat for the same seed, so
 * expected contents can be rebuilt.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "Base/Os/OsError.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "support/FileFaults.h"
#include "support/LogCapture.h"
#include "support/StepUntil.h"
#include "support/TempFolder.h"

namespace {

// Each line carries the length so far, so the lines differ but still compress well. The last one
// is cut to give exactly the size asked for.
std::string Text(uint32_t bytes, uint32_t seed) {
    std::string data;
    while (data.size() < bytes)
        data += "stream " + std::to_string(seed) + " line " + std::to_string(data.size()) + "\n";
    data.resize(bytes);
    return data;
}

std::string Noise(uint32_t bytes, uint32_t seed) {
    std::string data(bytes, '\0');
    // An xorshift generator; the low byte of each state becomes the data. A state of 0 would stay
    // 0 for good, and the + 1 keeps seed 0 from starting there.
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : data) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = char(x);
    }
    return data;
}

// Goes past the file layer, so the result is what the disk holds. A file that cannot be opened
// reads as empty.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates first, so shorter contents leave no old tail. The stream is a temporary, closed by the
// end of the statement.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Holds one reference to an open archive. When the open fails, archive is null and error has the
// reason, which the tests of damaged files look at.
struct Archive {
    ExeFileArchive* archive = nullptr;
    uint32_t        error   = 0;

    Archive(const std::u16string& path, uint32_t flags) {
        archive = ExeFileArchiveOpen(path.c_str(), flags, &error, nullptr);
    }
    ~Archive() { Close(); }
    // The wait has to come before the release: afterwards there is no handle left to wait on, and
    // the tests edit or reopen the file right away. Clearing the pointer makes a second Close,
    // from the destructor, do nothing.
    void Close() {
        if (archive) {
            ExeFileArchiveWaitIdle(archive);
            ExeFileArchiveRelease(archive);
            archive = nullptr;
        }
    }
    // The handle starts null and is closed at once, so the helper leaves none behind that would
    // hold on to the stream.
    void Write(uint32_t id, const std::string& data, uint8_t stream = 0, uint32_t flags = 0) {
        ExeFileStream* opened = nullptr;
        ExeFileWriteInArchive(archive, id, stream, data.data(), uint32_t(data.size()), flags, &opened);
        ExeFileCloseInArchive(&opened);
    }
    // "absent", or the contents with "corrupt " before them when the lock says so.
    std::string Read(uint32_t id, uint8_t stream = 0) {
        ExeFileStream* opened = nullptr;
        if (!ExeFileOpenInArchive(archive, id, stream, FILE_OPEN_READ, &opened))
            return "absent";
        uint32_t bytes   = 0;
        bool     corrupt = false;
        // A corrupt stream locks with 0 bytes, which makes the result just "corrupt ". The pointer
        // still has to lead to a terminator then. The contents are copied out before the unlock,
        // after which data may no longer be used.
        const void* data = ExeFileLockInArchive(opened, &bytes, &corrupt);
        std::string out((corrupt ? "corrupt " : ""));
        out.append(static_cast<const char*>(data), bytes);
        EXPECT_EQ(static_cast<const char*>(data)[bytes], 0);  // always terminated
        ExeFileUnlock(data);
        ExeFileCloseInArchive(&opened);
        return out;
    }
    // The size on disk, after any compression. One listing stands for all ids linked to a content,
    // hence the test against a range. 0 means that there is no such stream, or an empty one.
    uint32_t StoredSize(uint32_t id, uint8_t stream = 0) {
        TArray<ExeArchiveListing> listing;
        ExeFileArchiveListFiles(archive, &listing);
        for (uint32_t i = 0; i < listing.Count(); ++i)
            if (listing[i].lowestFileId <= id && id <= listing[i].highestFileId &&
                listing[i].stream == stream)
                return listing[i].size;
        return 0;
    }
};

}  // namespace

TEST(ExeFileArchive, WritesCompressWhenItPaysAndReadBack) {
    // Declared before the archives, so it is destroyed after them and no archive is open when the
    // folder goes.
    TempFolder folder;
    std::u16string path = folder.PathW("Kv.dat");
    std::string text = Text(20000, 1), noise = Noise(5000, 2);
    {
        Archive a(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
        ASSERT_TRUE(a.archive) << a.error;
        a.Write(16, text);
        a.Write(17, noise);
        a.Write(17, "second stream", 5);
        a.Write(18, "");
        // The raw flag keeps the same text that shrinks under id 16 at its full 20000 bytes.
        a.Write(19, text, 0, EXE_FILE_WRITE_RAW);
        EXPECT_LT(a.StoredSize(16), 20000u / 2);  // compressed, trailer counted twice
        EXPECT_EQ(a.StoredSize(17), 5000u);       // noise stays raw
        EXPECT_EQ(a.StoredSize(19), 20000u);
        EXPECT_EQ(a.Read(16), text);  // from the written buffer
    }
    // The first archive is closed by now, so these reads decode what is on disk and not the
    // buffers of the writes.
    Archive a(path, FILE_OPEN_READ);
    ASSERT_TRUE(a.archive) << a.error;
    EXPECT_EQ(a.Read(16), text);
    EXPECT_EQ(a.Read(17), noise);
    EXPECT_EQ(a.Read(17, 5), "second stream");
    EXPECT_EQ(a.Read(18), "");
    EXPECT_EQ(a.Read(19), text);
    EXPECT_EQ(a.Read(20), "absent");
    EXPECT_TRUE(ExeFileArchiveHasFile(a.archive, 17, 5));
    EXPECT_FALSE(ExeFileArchiveHasFile(a.archive, 17, 4));
}

// Larger data is judged by its first 4 KiB: data that starts as noise is
// stored raw without compressing all of it, and every form reads back.
TEST(ExeFileArchive, ProbeOfTheFirstBytesFindsIncompressibleData) {
    TempFolder folder;
    Archive a(folder.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_TRUE(a.archive) << a.error;
    // Two cases show where the probe starts to matter. 4096 bytes of noise and 12000 of text,
    // 16096 in all, are tried whole and shrink. The same noise before 61440 bytes of text, 65536
    // in all, is judged by its start and stored raw, although the text would compress.
    struct Case {
        std::string data;
        bool        compressed;
    } cases[] = {
        {Noise(65536, 3), false},
        {Text(32768, 4) + Noise(32768, 5), true},  // an asset: compressible first
        {Noise(4096, 6) + Text(61440, 7), false},  // the probe's price: stored raw
        {Noise(4096, 8) + Text(12000, 9), true},   // too small to probe: tried whole
        {Text(12000, 10), true},
    };
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        a.Write(100 + i, cases[i].data);
        uint32_t stored = a.StoredSize(100 + i);
        if (cases[i].compressed)
            EXPECT_LT(stored, cases[i].data.size()) << i;
        else
            EXPECT_EQ(stored, cases[i].data.size()) << i;
    }
    a.Close();
    // Opened anew, so that both the raw and the compressed form are read back from disk.
    Archive b(folder.PathW("Kv.dat"), FILE_OPEN_READ);
    for (uint32_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(b.Read(100 + i), cases[i].data) << i;
}

TEST(ExeFileArchive, HandlesOnOneStreamShareOneRead) {
    TempFolder folder;
    std::u16string path = folder.PathW("Kv.dat");
    std::string text = Text(100000, 3);
    {
        Archive a(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
        a.Write(16, text);
    }
    FileFaults faults;
    Archive a(path, FILE_OPEN_READ);
    // Taken after the open, whose own reads would otherwise be counted with that of the stream.
    size_t readsBefore = faults.Calls(FAULT_READ).size();
    ExeFileStream *first = nullptr, *second = nullptr;
    ASSERT_TRUE(ExeFileOpenInArchive(a.archive, 16, 0, FILE_OPEN_READ, &first));
    ASSERT_TRUE(ExeFileOpenInArchive(a.archive, 16, 0, FILE_OPEN_READ, &second));
    uint32_t n1, n2;
    const void* p1 = ExeFileLockInArchive(first, &n1);
    const void* p2 = ExeFileLockInArchive(second, &n2);
    EXPECT_EQ(p1, p2);  // decompressed once, for both
    EXPECT_EQ(std::string(static_cast<const char*>(p1), n1), text);
    EXPECT_EQ(faults.Calls(FAULT_READ).size() - readsBefore, 1u);
    // Two locks need two unlocks, although both gave the same pointer.
    ExeFileUnlock(p1);
    ExeFileUnlock(p2);
    ExeFileCloseInArchive(&first);
    ExeFileCloseInArchive(&second);
}

TEST(ExeFileArchive, WriteWhileLockedKeepsTheHolderOnTheOldContents) {
    TempFolder folder;
    Archive a(folder.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
    a.Write(16, "old contents");
    ExeFileStream* opened = nullptr;
    ASSERT_TRUE(ExeFileOpenInArchive(a.archive, 16, 0, FILE_OPEN_READ, &opened));
    uint32_t bytes;
    const void* held = ExeFileLockInArchive(opened, &bytes);
    // Writes through the open handle while held still points at the old buffer. The new contents
    // have to go into a buffer of their own, not over the old one.
    ExeFileWriteInArchive(a.archive, 16, 0, "new", 3, 0, &opened);
    EXPECT_EQ(std::string(static_cast<const char*>(held), bytes), "old contents");
    // This lock sets bytes from 12 to 3, so the old text had to be compared before it.
    const void* now = ExeFileLockInArchive(opened, &bytes);
    EXPECT_EQ(std::string(static_cast<const char*>(now), bytes), "new");
    // The pointer tells which buffer an unlock is for, as one handle has locked both.
    ExeFileUnlock(held);
    ExeFileUnlock(now);
    ExeFileCloseInArchive(&opened);
}

TEST(ExeFileArchive, CorruptStreamIsToldApartFromAnEmptyOneAndRepaired) {
    TempFolder folder;
    std::u16string path = folder.PathW("Kv.dat");
    std::string text = Text(3000, 4);
    uint64_t offset = 0;
    {
        Archive a(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
        // Stored raw, so the byte changed below is the text itself and decompression cannot be
        // what notices it.
        a.Write(16, text, 0, EXE_FILE_WRITE_RAW);
        a.Write(17, "");
        a.Write(18, "kept");
        // The archive chose the place of the stream, so its offset in the disk file is looked up
        // in the listing.
        TArray<ExeArchiveListing> listing;
        ExeFileArchiveListFiles(a.archive, &listing);
        for (uint32_t i = 0; i < listing.Count(); ++i)
            if (listing[i].lowestFileId == 16)
                offset = listing[i].offset;
    }
    std::string bytes = ReadFile(folder / "Kv.dat");
    // Flips one bit, 10 bytes into the stream. The archive's own tables stay intact, so the next
    // open succeeds and the damage shows at the read.
    bytes[offset + 10] ^= 0x20;
    WriteFile(folder / "Kv.dat", bytes);
    {
        LogCapture log;
        Archive a(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
        EXPECT_EQ(a.Read(16), "corrupt ");
        EXPECT_TRUE(log.Has(u"File 0x10 stream 0x0 is corrupt"));
        EXPECT_EQ(a.Read(17), "");
        EXPECT_EQ(a.Read(18), "kept");
    }
    // Nothing here asks for a repair: the corrupt read in the block above is enough to make the
    // next writable open do one. It drops file 16 and keeps file 18.
    LogCapture log;
    Archive a(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
    EXPECT_TRUE(log.Has(u"Repairing corrupt archive"));
    EXPECT_EQ(a.Read(16), "absent");
    EXPECT_EQ(a.Read(18), "kept");
}

TEST(ExeFileArchive, BadTrailersLockAsCorrupt) {
    TempFolder folder;
    Archive a(folder.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
    // A trailer that cannot be followed to its end costs the whole stream, payload included. The
    // optional record is stepped over instead, and it is not part of the contents returned.
    struct Case {
        const char*          name;
        std::vector<uint8_t> trailer;
        const char*          expected;
    } cases[] = {
        {"short record", {2, 0, 0x10, 0}, "corrupt "},
        {"zero record", {0, 0, 0, 0}, "corrupt "},
        {"ends inside a head", {0x41, 0x42, 0x43}, "corrupt "},
        {"unknown required tag", {4, 0, 0x02, 0x80}, "corrupt "},
        {"optional record", {6, 0, 0x05, 0x00, 9, 9}, "payload"},
    };
    // Each case writes to an id of its own, so none can read what another left.
    uint32_t id = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The trailer goes in as part of the stored bytes, so their checksum agrees and only the
        // form of the trailer can make the lock report corrupt.
        std::string stored = "payload" + std::string(c.trailer.begin(), c.trailer.end());
        ExeFileStream* opened = nullptr;
        ExeFileWriteRawInArchive(a.archive, id, 0, stored.data(), uint32_t(stored.size()),
                                 uint32_t(c.trailer.size()), &opened);
        ExeFileCloseInArchive(&opened);
        EXPECT_EQ(a.Read(id), c.expected);
        ++id;
    }
}

TEST(ExeFileArchive, TruncatedArchiveRepairsInsteadOfReadingPastTheEnd) {
    TempFolder folder;
    std::u16string path = folder.PathW("Kv.dat");
    {
        Archive a(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
        a.Write(16, Noise(4000, 5));
        a.Write(17, Noise(4000, 6));
    }
    std::string bytes = ReadFile(folder / "Kv.dat");
    // Each cut is made from the full bytes kept in memory, so the cases do not build on each
    // other.
    for (size_t cut : {bytes.size() - 1, bytes.size() / 2, size_t(700), size_t(20)}) {
        SCOPED_TRACE(cut);
        WriteFile(folder / "Kv.dat", bytes.substr(0, cut));
        // Two outcomes are allowed without write access: the archive opens and each file is absent
        // or whole, or the open fails with FILE_ERROR_NO_ARCHIVE.
        Archive ro(path, FILE_OPEN_READ);
        if (ro.archive) {
            // Searching backwards from position 0 matches only at the very start, where Read puts
            // its mark.
            for (uint32_t id : {16u, 17u})
                EXPECT_EQ(ro.Read(id).rfind("corrupt", 0), std::string::npos);
        } else {
            EXPECT_EQ(ro.error, uint32_t(FILE_ERROR_NO_ARCHIVE));
        }
    }
}

TEST(ExeFileArchive, OneDiskFileIsOneKindAtATime) {
    TempFolder folder;
    std::u16string path = folder.PathW("Kv.dat");
    Archive a(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_TRUE(a.archive);
    uint32_t error = 0;
    // While the path is open as an archive it can be neither opened nor deleted as a plain file.
    EXPECT_FALSE(ExeFileOpen(path.c_str(), FILE_OPEN_READ, &error));
    EXPECT_EQ(error, uint32_t(FILE_ERROR_SHARING));
    EXPECT_FALSE(ExeFileDeleteDisk(path.c_str(), &error));
    EXPECT_EQ(error, uint32_t(FILE_ERROR_SHARING));
    // A second open as an archive gives the same object, even when it asks for less access. It
    // counts as a reference of its own, since both helpers release it.
    Archive shared(path, FILE_OPEN_READ);
    EXPECT_EQ(shared.archive, a.archive);
}

TEST(ExeFileArchive, CopyBringsOverWhatTheDestinationLacks) {
    TempFolder folder;
    Archive src(folder.PathW("Kv.snapshot"), FILE_OPEN_READ | FILE_OPEN_WRITE);
    Archive dst(folder.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
    src.Write(100, Text(5000, 7));
    src.Write(100, "two", 2);
    // 200 names the content of 100 with both its streams. The copy has to bring over the link as
    // well, which the id range at the end checks.
    ASSERT_TRUE(ExeFileArchiveLink(src.archive, 200, 100));
    src.Write(101, "only in source");
    src.Write(102, "source copy");
    dst.Write(102, "destination copy");
    TArray<ExeArchiveListing> listing;
    ExeFileArchiveListFiles(src.archive, &listing);
    // The callback cannot capture, so its record is static. It is cleared first because it would
    // keep its entries if the test ran again in the same process.
    static std::vector<uint64_t> s_done;
    s_done.clear();
    // Starts as true, so the check below proves that the copy has set it.
    bool canceled = true;
    ExeFileArchiveCopy(src.archive, dst.archive, &listing,
                       [](void*, uint64_t done, uint64_t) -> uint32_t {
                           s_done.push_back(done);
                           // Returning 1 lets the copy go on.
                           return 1;
                       },
                       nullptr, &canceled);
    EXPECT_FALSE(canceled);
    EXPECT_EQ(s_done.size(), 3u);
    EXPECT_EQ(dst.Read(100), Text(5000, 7));
    EXPECT_EQ(dst.Read(200, 2), "two");
    EXPECT_EQ(dst.Read(101), "only in source");
    // Both archives have 102, and the destination's own contents win.
    EXPECT_EQ(dst.Read(102), "destination copy");
    uint32_t lowest, highest;
    EXPECT_TRUE(ExeFileArchiveGetIdRange(dst.archive, 200, &lowest, &highest));
    EXPECT_EQ(lowest, 100u);
    EXPECT_EQ(highest, 200u);
    // Once the copy is done, the id with its reserved bit set must not be left in the destination.
    EXPECT_FALSE(ExeFileArchiveHasFile(dst.archive, 200 | FILE_ID_RESERVED_BIT, 0));
}

// The destination holds part of a content: under a newer id with a stream of
// its own (left whole), or the same version without one stream (which the
// copy adds in place, keeping the rest).
TEST(ExeFileArchive, CopyNeverRelinksOverAContentTheDestinationHoldsInPart) {
    TempFolder folder;
    Archive src(folder.PathW("Kv.snapshot"), FILE_OPEN_READ | FILE_OPEN_WRITE);
    Archive dst(folder.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
    src.Write(100, "disc zero");
    src.Write(100, "disc two", 2);
    ASSERT_TRUE(ExeFileArchiveLink(src.archive, 200, 100));
    // Both sides have 100, but its content is also named by 200 in the source and by 300 in the
    // destination. 300 is the newer, so the destination's content stays as it is: stream 2 is not
    // added and stream 5 is kept.
    dst.Write(100, "newer zero");
    dst.Write(100, "newer five", 5);
    ASSERT_TRUE(ExeFileArchiveLink(dst.archive, 300, 100));

    // Here 210 is the highest id on both sides, which makes it the same version. The missing
    // stream 2 is added next to stream 0, which keeps the destination's text even though the
    // source has another.
    src.Write(110, "disc zero");
    src.Write(110, "disc two", 2);
    ASSERT_TRUE(ExeFileArchiveLink(src.archive, 210, 110));
    dst.Write(110, "kept zero");
    ASSERT_TRUE(ExeFileArchiveLink(dst.archive, 210, 110));

    TArray<ExeArchiveListing> listing;
    ExeFileArchiveListFiles(src.archive, &listing);
    bool canceled = true;
    ExeFileArchiveCopy(src.archive, dst.archive, &listing, nullptr, nullptr, &canceled);
    EXPECT_FALSE(canceled);
    uint32_t lowest, highest;
    ASSERT_TRUE(ExeFileArchiveGetIdRange(dst.archive, 100, &lowest, &highest));
    // Relinking 100 to the source's content would have parted it from 300, and the range would no
    // longer reach that far.
    EXPECT_EQ(highest, 300u);
    EXPECT_EQ(dst.Read(300), "newer zero");
    EXPECT_EQ(dst.Read(300, 5), "newer five");
    EXPECT_FALSE(ExeFileArchiveHasFile(dst.archive, 300, 2));

    ASSERT_TRUE(ExeFileArchiveGetIdRange(dst.archive, 110, &lowest, &highest));
    EXPECT_EQ(highest, 210u);
    EXPECT_EQ(dst.Read(210), "kept zero");
    EXPECT_EQ(dst.Read(110, 2), "disc two");
    for (uint32_t id : {200u, 210u, 300u})
        EXPECT_FALSE(ExeFileArchiveHasFile(dst.archive, id | FILE_ID_RESERVED_BIT, 0));
}

// The destination holds an older version under the source content's newer id
// alone, open for reading: the copy links that id over and its entries go.
// The reader keeps what it opened, however the freed entries are taken again.
TEST(ExeFileArchive, CopyLinkingOverAnOpenStreamLeavesTheReaderItsContents) {
    TempFolder folder;
    Archive src(folder.PathW("Kv.snapshot"), FILE_OPEN_READ | FILE_OPEN_WRITE);
    Archive dst(folder.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
    src.Write(100, "new zero");
    src.Write(100, "new two", 2);
    ASSERT_TRUE(ExeFileArchiveLink(src.archive, 101, 100));
    dst.Write(101, "old zero");
    ExeFileStream* reader = nullptr;
    // Opened for writing too, because the test ends by writing through this handle. It is not
    // locked before the copy, so the old contents have to survive without a lock to hold them.
    ASSERT_TRUE(ExeFileOpenInArchive(dst.archive, 101, 0, FILE_OPEN_READ | FILE_OPEN_WRITE, &reader));
    TArray<ExeArchiveListing> listing;
    ExeFileArchiveListFiles(src.archive, &listing);
    bool canceled = true;
    ExeFileArchiveCopy(src.archive, dst.archive, &listing, nullptr, nullptr, &canceled);
    EXPECT_FALSE(canceled);
    EXPECT_EQ(dst.Read(101), "new zero");
    EXPECT_EQ(dst.Read(100, 2), "new two");
    // A reader that looked its stream up again by entry could now come upon this one instead of
    // its own.
    dst.Write(102, "takes the freed entry");
    uint32_t    bytes = 0;
    const void* data  = ExeFileLockInArchive(reader, &bytes);
    EXPECT_EQ(std::string(static_cast<const char*>(data), bytes), "old zero");
    ExeFileUnlock(data);
    // Written through, it follows the copied content, which both ids name.
    ExeFileWriteInArchive(dst.archive, 101, 0, "rewritten", 9, 0, &reader);
    ExeFileCloseInArchive(&reader);
    // Read through 100 although the write named 101, since the two ids share the content. 102 has
    // to be untouched, even if it now sits in the entry the handle once used.
    EXPECT_EQ(dst.Read(100), "rewritten");
    EXPECT_EQ(dst.Read(102), "takes the freed entry");
}

TEST(ExeFile, OrderedRewriteGrowsTailFirstAndShrinksAfterWriting) {
    TempFolder folder;
    std::u16string path = folder.PathW("order.bin");
    WriteFile(folder / "order.bin", "0123456789");
    FileFaults faults;
    uint32_t error;
    ExeFile* file = ExeFileOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file) << error;
    uint32_t bytes;
    const void* old = ExeFileLock(file, &bytes);
    EXPECT_EQ(std::string(static_cast<const char*>(old), bytes), "0123456789");
    ExeFileUnlock(old);
    // The calls of the open and of the first read lie before this mark and are erased from the
    // list below.
    size_t before = faults.Calls().size();
    // Growing from 10 to 20 bytes, the new tail is written past the old end and synced before the
    // first 10 bytes are touched. Shrinking to 5, the new start is written and synced before the
    // file is cut, so the old tail goes only when the shorter contents are on disk.
    ExeFileWrite(file, "ABCDEFGHIJKLMNOPQRST", 20, true);
    ExeFileWrite(file, "abcde", 5, true);
    ExeFileWaitIdle(file);
    ExeFileRelease(file);

    std::vector<FileCall> calls = faults.Calls();
    calls.erase(calls.begin(), calls.begin() + long(before));
    // The calls become short texts: w10+10 is a write of 10 bytes at offset 10, s a sync and t5 a
    // cut to 5 bytes. Other kinds are passed over.
    std::vector<std::string> seen;
    for (const FileCall& c : calls) {
        if (c.kind == FAULT_WRITE)
            seen.push_back("w" + std::to_string(c.offset) + "+" + std::to_string(c.bytes));
        else if (c.kind == FAULT_SYNC)
            seen.push_back("s");
        else if (c.kind == FAULT_TRUNCATE)
            seen.push_back("t" + std::to_string(c.offset));
    }
    std::vector<std::string> expected = {"w10+10", "s", "w0+10", "w0+5", "s", "t5"};
    ASSERT_GE(seen.size(), expected.size());
    // Calls after the first six, such as those a release may make, are not compared.
    seen.resize(expected.size());
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(ReadFile(folder / "order.bin"), "abcde");
}

TEST(ExeFile, FilesTooLargeToReadAreAnErrorNotAnAssertion) {
    TempFolder folder;
    // 3 GiB, 3221225472 bytes, fits in 32 bits unsigned but not signed. 2^32 + 1 cut to 32 bits
    // would be 1 and pass for a tiny file.
    for (uint64_t size : {uint64_t(3) << 30, (uint64_t(1) << 32) + 1}) {
        SCOPED_TRACE(size);
        std::string name = folder / "huge.bin";
        { std::ofstream(name, std::ios::binary | std::ios::trunc); }
        std::error_code ec;
        // Resizing gives the file its length without writing the data. Where the file system
        // refuses, the test is skipped.
        std::filesystem::resize_file(name, size, ec);
        if (ec)
            GTEST_SKIP() << "no sparse file here";
        uint32_t error = 0;
        LogCapture log;
        EXPECT_FALSE(ExeFileOpen(folder.PathW("huge.bin").c_str(), FILE_OPEN_READ, &error));
        EXPECT_EQ(error, uint32_t(FILE_ERROR_TOO_LARGE));
        EXPECT_TRUE(log.Has(u"is too large to read"));
        ExeFile* file = ExeFileOpen(folder.PathW("huge.bin").c_str(), 0, &error);
        ASSERT_TRUE(file);  // without reading it is fine, and reading later is refused too
        // The handle that is already open must not let a reader in past the size check.
        EXPECT_FALSE(ExeFileOpen(folder.PathW("huge.bin").c_str(), FILE_OPEN_READ, &error));
        EXPECT_EQ(error, uint32_t(FILE_ERROR_TOO_LARGE));
        ExeFileRelease(file);
    }
}

TEST(ExeFile, LockTextGivesTerminatedUtf16) {
    // The size is in bytes and counts the BOM but not the terminator. Input that is UTF-16 already
    // keeps its own byte count. Other input is sized at one unit per byte plus the BOM: the 5
    // bytes of the first accented case give (5 + 1) * 2 = 12, although its text with the BOM fills
    // just 4 units, 8 bytes.
    struct Case {
        std::string    bytes;
        std::u16string text;
        uint32_t       size;
    } cases[] = {
        {"abc", u"\xFEFF" u"abc", 8},
        {std::string("\xFF\xFE" "a\0b\0", 6), u"\xFEFF" u"ab", 6},
        {std::string("\xFE\xFF\0a\0b", 6), u"\xFEFF" u"ab", 6},
        {"", u"\xFEFF", 2},
        {std::string("\xFF\xFE" "a\0b", 5), u"\xFEFF" u"ab", 5},  // odd: still terminated
        {"\xC3\xA9t\xC3\xA9", u"\xFEFF" u"\x00E9t\x00E9", 12},
        // Whole code points: a pair beyond the BMP, U+FFFD for bytes that are not UTF-8.
        {"\xF0\x9F\x98\x80!", u"\xFEFF" u"\U0001F600!", 12},
        {"te\xFF\xFE" "er", u"\xFEFF" u"te\xFFFD\xFFFD" u"er", 14},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        WriteFile(folder / "t.txt", c.bytes);
        uint32_t error;
        ExeFile* file = ExeFileOpen(folder.PathW("t.txt").c_str(), FILE_OPEN_READ, &error);
        ASSERT_TRUE(file);
        uint32_t bytes, size = 0;
        const void* raw = ExeFileLock(file, &bytes);
        // The lock on raw passes to text, so text alone is unlocked at the end.
        const char16_t* text = ExeFileLockText(raw, bytes, &size);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(std::u16string(text), c.text);
        // Rounded up for the odd case: 5 bytes make 3 units, so the terminator is text[3]. For a
        // size of 12 this looks at text[6], which may lie beyond the end of the actual text and
        // has to be 0 as well.
        EXPECT_EQ(text[(size + 1) / 2], 0);
        ExeFileUnlock(text);
        ExeFileRelease(file);
    }
}

TEST(ExeFile, ReleasedWhileWritingFinishesTheWritesAndCloses) {
    TempFolder folder;
    std::u16string path = folder.PathW("late.bin");
    WriteFile(folder / "late.bin", std::string(5000, 'x'));
    uint32_t error;
    ExeFile* file = ExeFileOpen(path.c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    ExeFileWrite(file, "abcde", 5, true);  // a write, then a truncation
    ExeFileRelease(file);                  // the last reference goes in a completion
    // The handle is gone and cannot be waited on, so the disk is polled. Between the write and the
    // cut the file would read as abcde followed by 4995 times x.
    EXPECT_TRUE(StepUntil([] {}, [&] { return ReadFile(folder / "late.bin") == "abcde"; }, "the late write on disk"));
    EXPECT_EQ(ReadFile(folder / "late.bin"), "abcde");

    {
        Archive a(folder.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
        a.Write(16, Text(3000, 9));
        // Releases without the wait that Close would make first. The pointer is then cleared, or
        // the destructor would release the archive a second time.
        ExeFileArchiveRelease(a.archive);  // flushes still running
        a.archive = nullptr;
    }
    // Opened at once, with no wait in between: everything written has to be there even if the
    // flushes were still running at the release.
    Archive a(folder.PathW("Kv.dat"), FILE_OPEN_READ);
    ASSERT_TRUE(a.archive);
    EXPECT_EQ(a.Read(16), Text(3000, 9));
}

// The mission client deletes a refused map file while the file client still
// reads its raw download (stream 0xFF) through an open handle; a link over the
// id drops its content as well. Each handle keeps what it opened, however the
// freed entry is taken again, and gives back only its own reference.
TEST(ExeFileArchive, AReaderKeepsWhatItOpenedWhenItsFileGoes) {
    const uint32_t id = 0x102030, twin = 0x102031, other = 0x2000;
    struct Case {
        const char* name;
        bool        twinned;  // the content is also named by a second id, which goes too
        // A plain function pointer, so the lambdas below cannot capture and get the ids as
        // arguments.
        bool (*remove)(ExeFileArchive*, uint32_t id, uint32_t twin, uint32_t other);
    };
    const Case cases[] = {
        {"deleted", false,
         [](ExeFileArchive* a, uint32_t i, uint32_t, uint32_t) { return ExeFileArchiveDelete(a, i); }},
        {"linked over", false,
         [](ExeFileArchive* a, uint32_t i, uint32_t, uint32_t o) { return ExeFileArchiveLink(a, i, o); }},
        {"deleted with its twin", true,
         [](ExeFileArchive* a, uint32_t i, uint32_t t, uint32_t) {
             return ExeFileArchiveDelete(a, t) && ExeFileArchiveDelete(a, i);
         }},
    };
    // Copies the contents out before it unlocks them. The handle stays open, so a test can look
    // through it again later.
    auto locked = [](ExeFileStream* opened) {
        uint32_t    bytes = 0;
        const void* data  = ExeFileLockInArchive(opened, &bytes);
        std::string out(static_cast<const char*>(data), bytes);
        ExeFileUnlock(data);
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        Archive a(folder.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
        a.Write(id, "raw download", 0xFF, EXE_FILE_WRITE_RAW);
        if (c.twinned) {
            ASSERT_TRUE(ExeFileArchiveLink(a.archive, twin, id));
        }
        a.Write(other, "another file");
        ExeFileStream* first = nullptr;
        ASSERT_TRUE(ExeFileOpenInArchive(a.archive, id, 0xFF, FILE_OPEN_READ, &first));
        ExeFileArchiveWaitIdle(a.archive);  // read whole before its space is freed
        ASSERT_TRUE(c.remove(a.archive, id, twin, other));
        // In the linked case the id still exists, but it names the content of other, which has no
        // stream 0xFF, so all three cases read as absent.
        EXPECT_EQ(a.Read(id, 0xFF), "absent");
        // New streams take the freed entries, the file's own id among them.
        a.Write(0x3000, "a third file");
        a.Write(id, "second download", 0xFF, EXE_FILE_WRITE_RAW);
        ExeFileStream* second = nullptr;
        ASSERT_TRUE(ExeFileOpenInArchive(a.archive, id, 0xFF, FILE_OPEN_READ, &second));
        // The id and stream are the same, but the contents are not. One record shared by both
        // handles would show one of them the wrong data.
        ASSERT_NE(first, second);
        EXPECT_TRUE(ExeFileIsReadyInArchive(first));
        EXPECT_EQ(locked(first), "raw download");
        EXPECT_EQ(locked(second), "second download");
        // This may give back only the reference on the old contents. Were it taken from the new
        // record, the stream that second still has open could be freed, which the next read
        // through second checks.
        ExeFileCloseInArchive(&first);
        EXPECT_EQ(first, nullptr);
        EXPECT_EQ(locked(second), "second download");
        ExeFileCloseInArchive(&second);
        EXPECT_EQ(a.Read(0x3000), "a third file");
        EXPECT_EQ(a.Read(id, 0xFF), "second download");

        // A handle whose file went and that writes it anew follows its new contents.
        if (c.twinned) {
            // The removal took both ids, so the twin is linked again before the second round
            // removes them once more.
            ASSERT_TRUE(ExeFileArchiveLink(a.archive, twin, id));
        }
        ExeFileStream* writer = nullptr;
        ASSERT_TRUE(ExeFileOpenInArchive(a.archive, id, 0xFF, FILE_OPEN_READ | FILE_OPEN_WRITE, &writer));
        ExeFileArchiveWaitIdle(a.archive);
        ASSERT_TRUE(c.remove(a.archive, id, twin, other));
        ExeFileWriteInArchive(a.archive, id, 0xFF, "written anew", 12, EXE_FILE_WRITE_RAW, &writer);
        EXPECT_EQ(locked(writer), "written anew");
        ExeFileCloseInArchive(&writer);
        EXPECT_EQ(a.Read(id, 0xFF), "written anew");
        // The archive's close asserts that no record is left open.
    }
}
