/*
 * Takes generated files through the file layer into an archive, and checks what comes back before
 * and after one byte is damaged. Ids, sizes and contents are computed from a file's index, so the
 * reading side works out what to expect and nothing is kept from the writing side. Each step of
 * the round trip closes the archive fully before the next opens it, since the later opens must see
 * what is on disk. The default-archive helpers switch the property context around the call that
 * sets the default.
 */
#include "ArchiveFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "LogCapture.h"
#include "TempFolder.h"

namespace {

// Index 0 gives 1000 and index 3 gives 1021, which leaves 0 free to mean "skip none" in ExpectAll.
FileId IdOf(uint32_t i) {
    return 1000 + i * 7;
}

// The product wraps at 32 bits and scatters the sizes over 1 to 4096: index 0 gives 1, index 1
// gives 3828. A size is never 0, so a 0-byte lock cannot pass for a good file.
uint32_t SizeOf(uint32_t i) {
    return 1 + (i * 2654435761u >> 7) % 4096;
}

// Closed once its queued writes are done, so that the next open reads the file
// again instead of sharing the object that is still finishing them.
void Close(HArchive archive) {
    ExeFileArchiveWaitIdle(FileGetExeFile(archive));
    HandleClose(HandleRecOf(archive));
}

// Opens every file first, so that their reads are all under way before the
// first lock waits.
void ExpectAll(HArchive archive, uint32_t count, FileId skip) {
    std::vector<HFile> files(count);
    for (uint32_t i = 0; i < count; ++i)
        if (IdOf(i) != skip)
            files[i] = FileOpenIdInArchive(archive, IdOf(i), 0, FILE_OPEN_READ, nullptr);
    // Mismatches are counted and reported once at the end, not once per file.
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (IdOf(i) == skip) {
            // The skipped file must be gone from the archive, not just unreadable.
            EXPECT_FALSE(FileIdExists(archive, skip, 0));
            continue;
        }
        if (!files[i]) {
            ++wrong;
            continue;
        }
        uint32_t    bytes = 0;
        const void* data  = FileLock(files[i], &bytes);
        if (std::string(static_cast<const char*>(data), bytes) != ArchiveFileContents(i, SizeOf(i)))
            ++wrong;
        FileUnlock(files[i], data);
        HandleClose(HandleRecOf(files[i]));
    }
    EXPECT_EQ(wrong, 0u);
}

uint64_t StoredOffset(HArchive archive, FileId fileId) {
    TArray<ExeArchiveListing> listing;
    ExeFileArchiveListFiles(FileGetExeFile(archive), &listing);
    for (const ExeArchiveListing& record : listing)
        if (record.lowestFileId == fileId && !record.stream)
            return record.offset;
    ADD_FAILURE() << "no stored bytes for " << fileId;
    return 0;
}

void FlipByte(const std::string& diskPath, uint64_t offset) {
    std::fstream f(diskPath, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(std::streamoff(offset));
    char c = 0;
    f.read(&c, 1);
    // XOR with a nonzero value changes the byte whatever it held; 0x00 becomes 0x5A.
    c = char(c ^ 0x5A);
    // The read moved the file position on by one, and a file stream needs a seek between reading
    // and writing.
    f.seekp(std::streamoff(offset));
    f.write(&c, 1);
}

}  // namespace

HArchive ArchiveOpen(const std::u16string& path, uint32_t flags) {
    // Preset so that a call which leaves the error unset does not look like a success.
    uint32_t error = 99;
    HArchive archive = FileArchiveOpen(path.c_str(), flags, &error, nullptr);
    EXPECT_TRUE(archive);
    EXPECT_EQ(error, FILE_SUCCESS);
    return archive;
}

// The same seed and length give the same bytes. Of every three 256-byte blocks the first is noise
// and the next two are text, so a file of up to 256 bytes is noise throughout. The generator steps
// on text bytes as well, and its top byte is used because the low bits of such a generator repeat
// quickly.
std::string ArchiveFileContents(uint32_t seed, uint32_t bytes) {
    std::string out(bytes, '\0');
    uint32_t    x = seed * 2654435761u + 12345;
    for (uint32_t i = 0; i < bytes; ++i) {
        x = x * 1664525u + 1013904223u;
        // Runs of text and runs of noise, 256 bytes each.
        out[i] = (i >> 8) % 3 ? char("the archive keeps every file "[i % 29]) : char(x >> 24);
    }
    return out;
}

// Count must be at least 1: with 0 there is no victim in the archive and StoredOffset reports a
// failure.
void ArchiveRoundTrip(uint32_t count) {
    LogCapture     log;
    TempFolder     temp;
    std::u16string path = temp.PathW("Kv.dat");

    HArchive archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
    // One commit for the whole burst, as a download of many files does.
    FileArchiveSetAutoFlush(archive, false);
    for (uint32_t i = 0; i < count; ++i) {
        HFile file = FileOpenIdInArchive(archive, IdOf(i), 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        std::string data = ArchiveFileContents(i, SizeOf(i));
        FileWrite(file, data.data(), uint32_t(data.size()));
        HandleClose(HandleRecOf(file));
    }
    FileArchiveSetAutoFlush(archive, true);
    Close(archive);

    archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_SHARED_READ);
    ExpectAll(archive, count, 0);
    FileId   victim = IdOf(count / 2);
    uint64_t offset = StoredOffset(archive, victim);
    Close(archive);
    // Checked before the damage is done, so a repair logged here would come from the plain write
    // and reopen.
    EXPECT_FALSE(log.Has(u"Repairing"));

    // The archive is closed by now, so the next open reads the changed byte from disk.
    FlipByte(temp / "Kv.dat", offset);
    archive   = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
    HFile file = FileOpenIdInArchive(archive, victim, 0, FILE_OPEN_READ, nullptr);
    ASSERT_TRUE(file);
    // Starts at 1 so that the expected 0 has to come from FileLock.
    uint32_t    bytes = 1;
    const void* data  = FileLock(file, &bytes);
    EXPECT_EQ(bytes, 0u);
    FileUnlock(file, data);
    HandleClose(HandleRecOf(file));
    Close(archive);
    char line[64];
    // The id is logged in hex: for a count of 100 the victim is index 50, id 1350, printed as
    // 0x546.
    std::snprintf(line, sizeof(line), "File 0x%x stream 0x0 is corrupt", victim);
    EXPECT_TRUE(log.Has(std::u16string(line, line + std::strlen(line)).c_str())) << line;
    // The session that finds the damage only reports it; the repair is expected from the next
    // open.
    EXPECT_FALSE(log.Has(u"Repairing corrupt archive"));

    archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
    EXPECT_TRUE(log.Has(u"Repairing corrupt archive"));
    ExpectAll(archive, count, victim);
    Close(archive);
}

HArchive ArchiveOpenDefault(const std::u16string& path, PropContext* current) {
    HArchive archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
    PropContextSet(nullptr);
    FileArchiveSetDefault(archive);
    PropContextSet(current);
    return archive;
}

// The default is withdrawn before the wait and the close, so lookups by id stop going to an
// archive that is closing.
void ArchiveCloseDefault(HArchive archive, PropContext* current) {
    PropContextSet(nullptr);
    FileArchiveSetDefault(nullptr);
    PropContextSet(current);
    ExeFileArchiveWaitIdle(FileGetExeFile(archive));
    HandleClose(HandleRecOf(archive));
}

// Needs a default archive, so ArchiveOpenDefault comes first. A failed open ends this function but
// not the caller's test.
void ArchiveStoreId(FileId fileId, const std::vector<uint8_t>& bytes) {
    HFile file = FileOpenId(fileId, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file) << fileId;
    FileWrite(file, bytes.data(), uint32_t(bytes.size()));
    HandleClose(HandleRecOf(file));
}
