/*
 * Drives the archive against a test disk whose bytes, log of writes and flush count can be
 * inspected. The damage tests take the bytes of SmallArchive, change them at a known place, open
 * them again through ArchiveDisk and look at what ReadStream still finds. Flushes run in steps, so
 * Pump has to come before a check of anything a flush settles, and Close before the bytes are
 * taken as a finished file. Read-only and writable opens are tried apart, since they do not answer
 * all damage alike.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/ArchiveDisk.h"
#include "support/LogCapture.h"
#include "Base/Os/Exe/ExeFile.h"
#include "Base/Rtl/Exe/ExeArchive.h"

namespace {

// What a stream holds, read as the file manager would (CRC checked); "corrupt"
// when it fails, "" when absent.
std::string ReadStream(ExeArchive* archive, uint32_t fileId, uint8_t stream = 0) {
    uint32_t index, size, extra;
    if (!ExeArchiveGetStreamInfo(archive, fileId, stream, &index, &size, &extra))
        return "";
    std::string data(size, '\0');
    // A stream of size 0 is neither read nor checked against a CRC.
    if (size) {
        uint32_t crc;
        ExeArchiveReadStream(archive, index, data.data(), &crc);
        if (uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), size)) != crc)
            return "corrupt";
    }
    // The leading "=" keeps an empty stream, "=", apart from an absent one, "".
    return "=" + data;
}

uint32_t Write(ExeArchive* archive, uint32_t fileId, const std::string& data, uint8_t stream = 0) {
    return ExeArchiveWriteStream(archive, fileId, stream, data.data(), uint32_t(data.size()), 0);
}

// Copied with memcpy because a record need not be aligned for a uint32_t; the value comes out
// right on a little-endian host.
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v;
    memcpy(&v, &bytes[at], 4);
    return v;
}

// A closed archive holding ids 100 (two streams), 101 and 102 (a link of 101).
std::vector<uint8_t> SmallArchive() {
    // Ids 101 and 102 name one content, so a test can lose one of them and still expect the text
    // through the other. The bytes are taken only after Close has finished the last flush.
    ArchiveDisk disk;
    ExeArchive* a = disk.Open(true);
    Write(a, 100, std::string(700, 'a'));
    Write(a, 100, "stream three", 3);
    Write(a, 101, "one-oh-one");
    EXPECT_TRUE(ExeArchiveLink(a, 102, 101));
    disk.Close(a);
    return disk.Bytes();
}

}  // namespace

TEST(ExeArchive, NewArchiveLayout) {
    ArchiveDisk disk;
    ExeArchive* a = disk.Open(true);
    ASSERT_TRUE(a);
    // Runs the first flush to its end, so that the state is ready again and the file end counts
    // the MFT.
    disk.Pump();
    EXPECT_EQ(ExeArchiveGetFileEnd(a), 1024u);
    EXPECT_EQ(ExeArchiveGetWriteState(a), uint32_t(STATE_READY));
    disk.Close(a);

    const std::vector<uint8_t>& bytes = disk.Bytes();
    // One block of 512 for the header plus 16 entries of 24 bytes make 896. The file stops at the
    // last byte of the MFT, while the file end above is rounded up to a whole block, 1024.
    ASSERT_EQ(bytes.size(), 896u);
    ArchiveHeader header;
    ArchiveHeaderRead(bytes.data(), &header);
    EXPECT_TRUE(ArchiveHeaderIsValid(header));
    EXPECT_EQ(header.mftOffset, 512u);
    EXPECT_EQ(header.mftBytes, 384u);
    EXPECT_EQ(header.flags, 0u);  // the last write of a clean flush clears the flag
    MftDescriptor descriptor;
    MftDescriptorRead(&bytes[512], &descriptor);
    EXPECT_EQ(descriptor.generation, 1u);
    EXPECT_EQ(descriptor.entryCount, 16u);
    std::vector<MftEntry> entries(16);
    uint32_t generation;
    EXPECT_EQ(ArchiveMftLoad(&bytes[512], 384, 512, bytes.size(), 512, entries.data(), &generation),
              ARCHIVE_MFT_OK);
    EXPECT_EQ(entries[INDEX_DIRECTORY].size, 0u);
    // The MFT CRC agrees with zlib's over entries 0-2 and 4-15.
    std::vector<uint8_t> crcBytes(bytes.begin() + 512, bytes.begin() + 512 + 72);
    // Entry 3, bytes 72 to 95 of the image, is skipped because the CRC itself is kept there and
    // cannot cover itself.
    crcBytes.insert(crcBytes.end(), bytes.begin() + 512 + 96, bytes.begin() + 896);
    EXPECT_EQ(entries[INDEX_MFT].crc, uint32_t(crc32(0, crcBytes.data(), uInt(crcBytes.size()))));
}

TEST(ExeArchive, StreamsLinksAndDeletesSurviveReopen) {
    ArchiveDisk disk(SmallArchive());
    LogCapture log;
    ExeArchive* a = disk.Open(false);
    ASSERT_TRUE(a);
    EXPECT_FALSE(ExeArchiveWasRepaired(a));
    EXPECT_EQ(ReadStream(a, 100), "=" + std::string(700, 'a'));
    EXPECT_EQ(ReadStream(a, 100, 3), "=stream three");
    EXPECT_EQ(ReadStream(a, 102), "=one-oh-one");
    uint32_t lowest, highest;
    // The range runs from the lowest to the highest id that names the content, so asking for 102
    // brings up 101 too. Id 7 names nothing and gives false.
    EXPECT_TRUE(ExeArchiveGetIdRange(a, 102, &lowest, &highest));
    EXPECT_EQ(lowest, 101u);
    EXPECT_EQ(highest, 102u);
    EXPECT_FALSE(ExeArchiveGetIdRange(a, 7, &lowest, &highest));
    TArray<ExeArchiveListing> listing;
    ExeArchiveListFiles(a, &listing);
    // Listed by content and stream, not by id: 100 stream 0, 100 stream 3, and the one content of
    // 101 and 102.
    EXPECT_EQ(listing.Count(), 3u);
    disk.Close(a);
    EXPECT_TRUE(log.lines.empty());

    a = disk.Open(true);
    EXPECT_TRUE(ExeArchiveDelete(a, 101));
    EXPECT_EQ(ReadStream(a, 102), "=one-oh-one");  // the link keeps the content
    // An id that is gone already reports false. The content goes with its last id, 102.
    EXPECT_FALSE(ExeArchiveDelete(a, 101));
    EXPECT_TRUE(ExeArchiveDelete(a, 102));
    EXPECT_EQ(ReadStream(a, 102), "");
    disk.Close(a);
    // The reopen shows that the deletes reached the disk and not just the open archive.
    a = disk.Open(false);
    EXPECT_EQ(ReadStream(a, 101), "");
    EXPECT_EQ(ReadStream(a, 100, 3), "=stream three");
    disk.Close(a);
}

TEST(ExeArchive, FreedBlocksWaitForTheFlushThatFollows) {
    ArchiveDisk disk;
    ExeArchive* a = disk.Open(true);
    disk.Pump();
    uint32_t index = Write(a, 16, std::string(1, 'x'));  // one byte takes a whole block
    disk.Pump();
    MftEntry first;
    uint32_t size, extra;
    ASSERT_TRUE(ExeArchiveGetStreamInfo(a, 16, 0, &index, &size, &extra));
    uint64_t end = ExeArchiveGetFileEnd(a);

    // Rewritten while the flush of the first write still runs: new blocks.
    ExeArchiveSetAutoFlush(a, false);
    // With automatic flushing off no MFT or header write follows the data, so the last log entry
    // after each Write is the stream itself and its offset is the block chosen for it.
    std::vector<uint64_t> offsets;
    for (int i = 0; i < 3; ++i) {
        Write(a, 16, std::string(1, char('a' + i)));
        offsets.push_back(disk.Log().back().offset);
    }
    // Two rewrites in a row must not share a block: until a flush completes, the MFT on disk may
    // still name the older one, and a crash would then find it overwritten.
    EXPECT_NE(offsets[0], offsets[1]);
    EXPECT_NE(offsets[1], offsets[2]);
    // Counted before automatic flushing comes back, since turning it on starts the flush for all
    // three rewrites.
    uint32_t flushes = disk.m_flushes;
    ExeArchiveSetAutoFlush(a, true);  // the burst ends with one flush
    disk.Pump();
    EXPECT_EQ(disk.m_flushes - flushes, 2u);  // the MFT flush and the header flush
    EXPECT_GT(ExeArchiveGetFileEnd(a), end);
    (void)first;
    disk.Close(a);
}

TEST(ExeArchive, DamagedHeaderCrcKeepsWhatTheScanFinds) {
    std::vector<uint8_t> bytes = SmallArchive();
    bytes[12] ^= 0x55;  // the header CRC

    // A read-only open refuses this damage, while the writable one below repairs the same bytes.
    ArchiveDisk readOnly(bytes);
    EXPECT_FALSE(readOnly.Open(false));

    LogCapture log;
    ArchiveDisk disk(bytes);
    ExeArchive* a = disk.Open(true);
    ASSERT_TRUE(a);
    EXPECT_TRUE(ExeArchiveWasRepaired(a));
    EXPECT_TRUE(log.Has(u"Repairing corrupt archive"));
    EXPECT_EQ(ReadStream(a, 101), "=one-oh-one");
    EXPECT_EQ(ReadStream(a, 100, 3), "=stream three");
    disk.Close(a);

    // The repair has to reach the disk: the stored header is valid again, and the next open, a
    // read-only one, has nothing left to repair.
    ArchiveHeader header;
    ArchiveHeaderRead(disk.Bytes().data(), &header);
    EXPECT_TRUE(ArchiveHeaderIsValid(header));
    a = disk.Open(false);
    ASSERT_TRUE(a);
    EXPECT_FALSE(ExeArchiveWasRepaired(a));
    EXPECT_EQ(ReadStream(a, 102), "=one-oh-one");
    disk.Close(a);
}

TEST(ExeArchive, DamagedHeaderRepairKeepsTheFormatsBlockSize) {
    // The damaged header claims 16-byte blocks; the scan finds the archive at
    // the format's 512, and the rebuilt header says so.
    std::vector<uint8_t> bytes = SmallArchive();
    // Bytes 8 to 11 are the little-endian block size. Setting the lowest to 16 and clearing the
    // others turns 512 (0x200) into 16.
    bytes[8] = 16;
    bytes[9] = bytes[10] = bytes[11] = 0;
    ArchiveDisk disk(bytes);
    ExeArchive* a = disk.Open(true);
    ASSERT_TRUE(a);
    EXPECT_TRUE(ExeArchiveWasRepaired(a));
    EXPECT_EQ(ReadStream(a, 101), "=one-oh-one");
    // Makes the archive allocate and flush once more after the repair, on the rebuilt block size.
    Write(a, 103, "x");
    disk.Close(a);
    ArchiveHeader header;
    ArchiveHeaderRead(disk.Bytes().data(), &header);
    EXPECT_TRUE(ArchiveHeaderIsValid(header));
    EXPECT_EQ(header.blockSize, ARCHIVE_BLOCK_SIZE_NEW);
}

TEST(ExeArchive, RecreatedArchiveDropsTheOldBytes) {
    // A damaged header and nothing the scan can load: a writable open makes a
    // new archive and cuts the old bytes away rather than leave them for a
    // later scan.
    std::vector<uint8_t> bytes = SmallArchive();
    bytes[12] ^= 1;
    // The cut to 32 bytes leaves the header alone, and the growth to 64 KiB fills the rest with
    // 0xEE, so there is no MFT to find.
    bytes.resize(32);
    bytes.resize(64 * 1024, 0xEE);
    ArchiveDisk disk(bytes);
    LogCapture log;
    ExeArchive* a = disk.Open(true);
    ASSERT_TRUE(a);
    EXPECT_TRUE(log.Has(u"Repairing corrupt archive"));
    EXPECT_EQ(ReadStream(a, 101), "");
    disk.Close(a);
    // The size of an empty new archive, as in NewArchiveLayout. Old bytes left behind would make
    // the file longer.
    EXPECT_EQ(disk.Bytes().size(), 896u);
    ASSERT_FALSE(disk.Log().empty());
    // The cut to 0 has to be the first change to the disk; after the new writes it would take them
    // away again.
    EXPECT_EQ(disk.Log().front().kind, DISK_TRUNCATE);
    EXPECT_EQ(disk.Log().front().offset, 0u);
}

TEST(ExeArchive, DirectoryIndexBeyondTheMftIsDropped) {
    std::vector<uint8_t> bytes = SmallArchive();
    ArchiveHeader header;
    ArchiveHeaderRead(bytes.data(), &header);
    std::vector<MftEntry> entries(header.mftBytes / MFT_ENTRY_BYTES);
    uint32_t generation;
    ASSERT_EQ(ArchiveMftLoad(&bytes[header.mftOffset], header.mftBytes, header.mftOffset,
                             bytes.size(), 512, entries.data(), &generation),
              ARCHIVE_MFT_OK);
    // Point id 101's record at index 0x7FFFFFFF, then make every CRC agree.
    MftEntry& dir = entries[INDEX_DIRECTORY];
    bool patched = false;
    // A directory record is 8 bytes, the id first and its MFT index 4 bytes further on.
    for (uint32_t at = 0; at < dir.size; at += 8) {
        if (Le32(bytes, dir.offset + at) == 101) {
            uint32_t huge = 0x7FFFFFFF;
            memcpy(&bytes[dir.offset + at + 4], &huge, 4);
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    // The CRCs are nested, so they are redone from the inside out: the directory's goes into its
    // MFT entry, and the MFT's covers that entry. The other way round the MFT would fail its own
    // CRC, and the load would never get as far as the bad index.
    dir.crc = uint32_t(crc32(0, &bytes[dir.offset], dir.size));
    MftEntryWrite(dir, &bytes[header.mftOffset + INDEX_DIRECTORY * MFT_ENTRY_BYTES]);
    entries[INDEX_MFT].crc = ArchiveMftComputeCrc(&bytes[header.mftOffset], header.mftBytes);
    MftEntryWrite(entries[INDEX_MFT], &bytes[header.mftOffset + INDEX_MFT * MFT_ENTRY_BYTES]);

    LogCapture log;
    ArchiveDisk disk(bytes);
    ExeArchive* a = disk.Open(false);
    ASSERT_TRUE(a);
    EXPECT_TRUE(log.Has(u"Entry 2147483647 exists in directory but not mft"));
    EXPECT_EQ(ReadStream(a, 101), "");
    // Just the one record is dropped, so 102 still leads to the content that 101 named.
    EXPECT_EQ(ReadStream(a, 102), "=one-oh-one");
    EXPECT_EQ(ReadStream(a, 100, 3), "=stream three");
    disk.Close(a);
}

TEST(ExeArchive, HugeEntryCountIsRejectedBeforeAllocation) {
    // A descriptor claiming 2^32 - 1 entries in a small file: the repair scan
    // must weigh it against the file size, not allocate for it.
    std::vector<uint8_t> bytes = SmallArchive();
    bytes[12] ^= 1;
    size_t at = bytes.size();
    bytes.resize(at + 1024, 0);
    // Rounded up to the next 512-byte boundary, where blocks begin. Rounding takes at most 511 of
    // the 1024 added bytes, which leaves room for the 16 written here.
    at = (at + 511) & ~size_t(511);
    // At 24 bytes an entry, the claimed table would take about 103 GB.
    uint32_t words[4] = {SIGNATURE, 99, 0, 0xFFFFFFFF};
    memcpy(&bytes[at], words, sizeof(words));
    ArchiveDisk disk(bytes);
    ExeArchive* a = disk.Open(true);
    ASSERT_TRUE(a);
    EXPECT_EQ(ReadStream(a, 101), "=one-oh-one");
    disk.Close(a);
}

TEST(ExeArchive, TruncatedArchivesRepairOrRecreate) {
    std::vector<uint8_t> whole = SmallArchive();
    // The cuts leave nothing, a header one byte short, the header alone, part of the second block,
    // more of the blocks, and all but the last byte.
    for (size_t cut : {size_t(0), size_t(31), size_t(32), size_t(600), size_t(1500),
                       whole.size() - 1}) {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + cut);
        ArchiveDisk readOnly(bytes);
        // Without write access a failed open is as good a result as a successful one.
        if (ExeArchive* a = readOnly.Open(false))
            readOnly.Close(a);
        ArchiveDisk disk(bytes);
        ExeArchive* a = disk.Open(true);
        ASSERT_TRUE(a);
        for (uint32_t id : {100u, 101u, 102u}) {
            // A file may be lost with its bytes, but one that is still listed has to read back
            // whole.
            std::string data = ReadStream(a, id);
            EXPECT_NE(data, "corrupt");
        }
        disk.Close(a);
    }
}

TEST(ExeArchive, RepairDropsAFileWhoseBytesFailTheirCrc) {
    std::vector<uint8_t> bytes = SmallArchive();
    // This open just looks up where stream 3 lies, so that one of its bytes can be flipped while
    // the MFT and the directory stay intact.
    ArchiveDisk probe(bytes);
    ExeArchive* a = probe.Open(false);
    uint32_t index, size, extra;
    ASSERT_TRUE(ExeArchiveGetStreamInfo(a, 100, 3, &index, &size, &extra));
    TArray<ExeArchiveListing> listing;
    ExeArchiveListFiles(a, &listing);
    uint64_t offset = 0;
    for (uint32_t i = 0; i < listing.Count(); ++i)
        if (listing[i].stream == 3)
            offset = listing[i].offset;
    probe.Close(a);
    bytes[offset] ^= 0xFF;

    ArchiveDisk disk(bytes);
    a = disk.Open(true);
    // The open does not check stream contents, so the damage shows first when the stream is read.
    // The repair request is kept in the file over the close, and the next writable open acts on
    // it.
    EXPECT_EQ(ReadStream(a, 100, 3), "corrupt");
    ExeArchiveRequestRepair(a);
    disk.Close(a);

    LogCapture log;
    std::vector<std::pair<uint32_t, uint32_t>> progress;
    // The callback gets no context and its lambda cannot capture, so it reaches the vector through
    // a static pointer that is set just before the open.
    static std::vector<std::pair<uint32_t, uint32_t>>* s_progress;
    s_progress = &progress;
    a = disk.Open(true, [](uint32_t n, uint32_t d) { s_progress->push_back({n, d}); });
    ASSERT_TRUE(a);
    EXPECT_TRUE(log.Has(u"Repairing corrupt archive"));
    EXPECT_TRUE(log.Has(u"fails its CRC"));
    EXPECT_EQ(ReadStream(a, 100), "");     // the whole file goes, both streams
    EXPECT_EQ(ReadStream(a, 100, 3), "");
    EXPECT_EQ(ReadStream(a, 101), "=one-oh-one");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().first, progress.back().second);
    EXPECT_EQ(progress.back().second, 10u);  // a small file: the scan's share of at least 10
    disk.Close(a);

    a = disk.Open(false);  // the repair flag was cleared by the repair's flush
    EXPECT_FALSE(ExeArchiveWasRepaired(a));
    disk.Close(a);
}

TEST(ExeArchive, MftBeyondTheFileEndFindsTheLastImage) {
    std::vector<uint8_t> bytes = SmallArchive();
    uint64_t beyond = bytes.size() + 4096;
    // Bytes 16 to 23 are the MFT offset. The header CRC is left as it was, yet even a read-only
    // open gets through here, unlike with a damaged CRC: the archive recovers from an MFT image
    // that is still in the file.
    memcpy(&bytes[16], &beyond, 8);
    LogCapture log;
    ArchiveDisk disk(bytes);
    ExeArchive* a = disk.Open(false);
    ASSERT_TRUE(a);
    EXPECT_TRUE(ExeArchiveWasRepaired(a));
    EXPECT_EQ(ReadStream(a, 102), "=one-oh-one");
    EXPECT_EQ(ReadStream(a, 100, 3), "=stream three");
    disk.Close(a);
}

TEST(ExeArchive, BestFitAllocationInWholeBlocks) {
    ArchiveDisk disk;
    ExeArchive* a = disk.Open(true);
    disk.Pump();
    ASSERT_EQ(ExeArchiveGetFileEnd(a), 1024u);
    ExeArchiveSetAutoFlush(a, false);
    // Writes a stream and tells where it went. The log is searched backwards for the newest write
    // of exactly that length, so an earlier stream of the same size does not mislead it. The
    // result is all ones if none matches.
    auto offsetOf = [&](uint32_t id, uint32_t bytes) {
        Write(a, id, std::string(bytes, 'x'));
        // The index is tested before it is lowered, so the body runs from the last entry down to 0
        // and stops there.
        for (size_t i = disk.Log().size(); i--;)
            if (disk.Log()[i].kind == DISK_WRITE && disk.Log()[i].bytes.size() == bytes)
                return disk.Log()[i].offset;
        return ~uint64_t(0);
    };
    EXPECT_EQ(offsetOf(16, 1), 1024u);  // one byte takes a whole block
    // 1000 bytes take two blocks, 1536 to 2559, so the next stream begins at 2560.
    EXPECT_EQ(offsetOf(17, 1000), 1536u);
    EXPECT_EQ(offsetOf(18, 1), 2560u);
    EXPECT_EQ(ExeArchiveGetFileEnd(a), 3072u);
    ASSERT_TRUE(ExeArchiveDelete(a, 17));
    // Freed space waits for the flush that no longer names it.
    EXPECT_EQ(offsetOf(19, 512), 3072u);
    // This flush writes an MFT without id 17, which releases the two blocks at 1536.
    ExeArchiveSetAutoFlush(a, true);
    disk.Pump();
    ExeArchiveSetAutoFlush(a, false);

    EXPECT_EQ(offsetOf(20, 512), 1536u);  // the larger extent is split...
    EXPECT_EQ(offsetOf(21, 300), 2048u);  // ...and its exact-size tail preferred to the end
    ExeArchiveSetAutoFlush(a, true);
    disk.Pump();

    uint64_t end = ExeArchiveGetFileEnd(a);
    // 8192 bytes need 16 blocks in a row. No hole is that large, so the stream goes to the end of
    // the file.
    uint64_t big = offsetOf(22, 8192);
    EXPECT_EQ(big, end);
    disk.Pump();
    ASSERT_TRUE(ExeArchiveDelete(a, 22));
    disk.Pump();
    Write(a, 16, "y");  // one more cycle releases what the last one freed
    disk.Pump();
    // Once the large stream's blocks are free at the tail, the file end has to move back below
    // where that stream ended.
    EXPECT_LT(ExeArchiveGetFileEnd(a), big + 8192);
    disk.Close(a);
}
