/*
 * Checks the byte layout and the validation of an archive's header, its table of entries (the MFT)
 * and the trailers behind stored data. MftFixture holds a valid table; a test changes one thing,
 * Image writes it out with a matching descriptor and CRC, and Load passes the bytes to
 * ArchiveMftLoad and returns its verdict. Because the image is made consistent again after each
 * change, the error that comes back belongs to the fault under test. Expected bytes are spelled
 * out and CRCs are compared with zlib's.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <vector>

#include "Base/Services/ArchiveFormat.h"

namespace {

uint32_t ZlibCrc(const uint8_t* data, size_t bytes) {
    return uint32_t(crc32(0, data, uInt(bytes)));
}

// An MFT of a small archive with block size 512: header in block 0, the MFT
// at 512, a directory, and two files, the second with a chain of three streams.
struct MftFixture {
    std::vector<MftEntry> entries;
    uint64_t              offset   = 512;
    uint64_t              fileSize = 0;
    uint32_t              generation = 7;

    MftFixture() {
        // Twenty entries of 24 bytes make 480 bytes, which fit in the block from 512 to 1023. Slot
        // 0 belongs to the descriptor and files start at 16.
        entries.assign(20, MftEntry{});
        entries[INDEX_HEADER]    = {0, 32, 0, MFT_RESERVED_FLAGS, 0, 0, 0};
        entries[INDEX_DIRECTORY] = {1024, 16, 0, MFT_RESERVED_FLAGS, 0, 0, 0x1234};
        entries[INDEX_MFT]       = {offset, Bytes(), 0, MFT_RESERVED_FLAGS, 0, 0, 0};
        // 700 bytes from 1536 end at 2236 but claim two blocks, up to 2560, where the next file
        // begins.
        entries[16] = {1536, 700, 0, FLAG_ENTRY_USED | FLAG_FIRST_STREAM, 0, 0, 0xAAAA};
        // The chain runs 17, 19, 18, out of index order; stream numbers 0, 1 and 2 follow the
        // links, and a next of 0 ends it.
        entries[17] = {2560, 10, 8, FLAG_ENTRY_USED | FLAG_FIRST_STREAM, 0, 19, 0xBBBB};
        entries[19] = {3072, 1, 0, FLAG_ENTRY_USED, 2, 18, 0xCCCC};
        // An empty stream has no place in the file, so its offset of 0 does not clash with the
        // header block.
        entries[18] = {0, 0, 0, FLAG_ENTRY_USED, 1, 0, 0};
        // The last stream is one byte at 3072. The file ends right after it, with no padding to a
        // full block.
        fileSize    = 3073;
    }
    uint32_t Bytes() const { return uint32_t(entries.size() * MFT_ENTRY_BYTES); }

    // The stored image with a true descriptor and CRC unless told otherwise.
    std::vector<uint8_t> Image(bool fixCrc = true) {
        // Refreshed on each call, since a test may have moved the table or changed the number of
        // entries.
        entries[INDEX_MFT].offset = offset;
        entries[INDEX_MFT].size   = Bytes();
        std::vector<uint8_t> image(Bytes());
        for (size_t i = 1; i < entries.size(); ++i)
            MftEntryWrite(entries[i], &image[i * MFT_ENTRY_BYTES]);
        MftDescriptor descriptor = {SIGNATURE, generation, 0, uint32_t(entries.size()), {}};
        MftDescriptorWrite(descriptor, image.data());
        if (fixCrc) {
            // Computed last, when all other bytes are final. Writing it into the image does not
            // change the sum, because this entry is left out of it.
            entries[INDEX_MFT].crc = ArchiveMftComputeCrc(image.data(), Bytes());
            MftEntryWrite(entries[INDEX_MFT], &image[INDEX_MFT * MFT_ENTRY_BYTES]);
        }
        return image;
    }
    ArchiveMftError Load(const std::vector<uint8_t>& image, uint32_t bytes) {
        // The extra element covers a byte count that is not a multiple of 24, where the division
        // rounds down.
        std::vector<MftEntry> loaded(bytes / MFT_ENTRY_BYTES + 1);
        uint32_t              gen = 0;
        ArchiveMftError       error =
            ArchiveMftLoad(image.data(), bytes, offset, fileSize, 512, loaded.data(), &gen);
        if (error == ARCHIVE_MFT_OK) {
            EXPECT_EQ(gen, generation);
        }
        return error;
    }
    ArchiveMftError Load() {
        std::vector<uint8_t> image = Image();
        return Load(image, uint32_t(image.size()));
    }
};

}  // namespace

TEST(ArchiveFormat, NewHeaderBytesAreExact) {
    ArchiveHeader header = ArchiveHeaderInit(ARCHIVE_FLAG_MODIFICATION);
    // Set after the header was made without spoiling its CRC, which covers just the first 12
    // bytes.
    header.mftOffset     = ARCHIVE_NEW_MFT_OFFSET;
    header.mftBytes      = MFT_MIN_BYTES;
    uint8_t bytes[ARCHIVE_HEADER_BYTES];
    ArchiveHeaderWrite(header, bytes);

    // Signature, header size 32, block size 512, then four zeros where the CRC goes, which the
    // comparisons skip. After them come the 8-byte MFT offset 512, the MFT size 384 (0x0180) and
    // the flags.
    const uint8_t expected[] = {0x33, 0x56, 0x58, 0x1A, 32, 0, 0, 0, 0x00, 0x02, 0, 0, 0, 0, 0, 0,
                                0x00, 0x02, 0,    0,    0,  0, 0, 0, 0x80, 0x01, 0, 0, 1, 0, 0, 0};
    uint32_t crc = ZlibCrc(bytes, 12);
    EXPECT_EQ(memcmp(bytes, expected, 12), 0);
    EXPECT_EQ(memcmp(bytes + 16, expected + 16, 16), 0);
    EXPECT_EQ(header.headerCrc, crc);
    // The last byte is widened before the shift, because shifting a set top bit into an int's sign
    // is trouble.
    EXPECT_EQ(bytes[12] | bytes[13] << 8 | bytes[14] << 16 | uint32_t(bytes[15]) << 24, crc);

    ArchiveHeader back;
    ArchiveHeaderRead(bytes, &back);
    EXPECT_EQ(memcmp(&back, &header, sizeof(header)), 0);
    EXPECT_TRUE(ArchiveHeaderIsValid(back));
}

TEST(ArchiveFormat, RecordsRoundTripLittleEndian) {
    // Every byte differs, so a swapped, shifted or shortened field shows up in the comparison.
    MftEntry entry = {0x0102030405060708ull, 0x11121314, 0x2122, 0x31, 0x41, 0x51525354, 0x61626364};
    uint8_t  bytes[MFT_ENTRY_BYTES];
    MftEntryWrite(entry, bytes);
    const uint8_t expected[] = {8,    7,    6,    5,    4,    3,    2,    1,    0x14, 0x13, 0x12, 0x11,
                                0x22, 0x21, 0x31, 0x41, 0x54, 0x53, 0x52, 0x51, 0x64, 0x63, 0x62, 0x61};
    EXPECT_EQ(memcmp(bytes, expected, sizeof(expected)), 0);
    MftEntry back;
    MftEntryRead(bytes, &back);
    EXPECT_EQ(memcmp(&back, &entry, sizeof(entry)), 0);

    // The order is signature, generation, a reserved word, the entry count and eight tail bytes,
    // which must survive the round trip.
    MftDescriptor descriptor = {SIGNATURE, 9, 0, 16, {1, 2, 3, 4, 5, 6, 7, 8}};
    MftDescriptorWrite(descriptor, bytes);
    EXPECT_EQ(memcmp(bytes, "Mft\x1A\x09\0\0\0\0\0\0\0\x10\0\0\0\1\2\3\4\5\6\7\x08", 24), 0);
    MftDescriptor descriptorBack;
    MftDescriptorRead(bytes, &descriptorBack);
    EXPECT_EQ(memcmp(&descriptorBack, &descriptor, sizeof(descriptor)), 0);

    ArchiveDirRecord record = {0xDEADBEEF, 16};
    ArchiveDirRecordWrite(record, bytes);
    EXPECT_EQ(memcmp(bytes, "\xEF\xBE\xAD\xDE\x10\0\0\0", 8), 0);
    ArchiveDirRecord recordBack;
    ArchiveDirRecordRead(bytes, &recordBack);
    EXPECT_EQ(recordBack.fileId, record.fileId);
    EXPECT_EQ(recordBack.mftIndex, record.mftIndex);
}

TEST(ArchiveFormat, BlockSizes) {
    for (uint32_t ok : {1u, 2u, 512u, 4096u, 65536u})
        EXPECT_TRUE(ArchiveBlockSizeIsValid(ok)) << ok;
    // 0x80000000 and 131072 are powers of two but exceed the limit of 65536; 0, 3 and 513 are no
    // powers of two.
    for (uint32_t bad : {0u, 3u, 513u, 131072u, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_FALSE(ArchiveBlockSizeIsValid(bad)) << bad;
    EXPECT_EQ(ArchiveRoundUp(1, 512), 512u);
    EXPECT_EQ(ArchiveRoundUp(512, 512), 512u);
    EXPECT_EQ(ArchiveRoundUp(0, 512), 0u);
    EXPECT_EQ(ArchiveRoundUp(5, 1), 5u);
}

TEST(ArchiveFormat, HeaderValidation) {
    struct Case {
        const char*                        name;
        std::function<void(ArchiveHeader&)> change;
        // When set, the CRC is recomputed after the change, so a rejection must come from the
        // field itself. "stale crc" leaves it unset and picks a valid block size, so that only the
        // CRC can fail.
        bool                               recrc;
        bool                               valid;
    };
    // A header may be longer than 32 bytes but not shorter. The other program id differs from the
    // right one in its lowest byte alone.
    const Case cases[] = {
        {"as made", [](ArchiveHeader&) {}, false, true},
        {"mutable part ignored by crc", [](ArchiveHeader& h) { h.mftOffset = 99; h.flags = 3; }, false, true},
        {"larger header bytes", [](ArchiveHeader& h) { h.headerBytes = 64; }, true, true},
        {"block size 65536", [](ArchiveHeader& h) { h.blockSize = 65536; }, true, true},
        {"other program id", [](ArchiveHeader& h) { h.signature = 0x1A585632; }, true, false},
        {"header bytes 31", [](ArchiveHeader& h) { h.headerBytes = 31; }, true, false},
        {"block size 131072", [](ArchiveHeader& h) { h.blockSize = 131072; }, true, false},
        {"block size 0", [](ArchiveHeader& h) { h.blockSize = 0; }, true, false},
        {"block size 768", [](ArchiveHeader& h) { h.blockSize = 768; }, true, false},
        {"stale crc", [](ArchiveHeader& h) { h.blockSize = 1024; }, false, false},
    };
    for (const Case& c : cases) {
        ArchiveHeader header = ArchiveHeaderInit(0);
        c.change(header);
        if (c.recrc)
            header.headerCrc = ArchiveHeaderComputeCrc(header);
        EXPECT_EQ(ArchiveHeaderIsValid(header), c.valid) << c.name;
    }
}

TEST(ArchiveFormat, MftCrcLeavesOutItsOwnEntry) {
    MftFixture           mft;
    std::vector<uint8_t> image = mft.Image();
    // Entry 3 fills bytes 72 to 95 and holds the CRC of the table, so the sum runs over 0 to 71
    // and goes on from 96.
    uint32_t             crc   = uint32_t(crc32(0, image.data(), 72));
    crc = uint32_t(crc32(crc, image.data() + 96, uInt(image.size() - 96)));
    EXPECT_EQ(ArchiveMftComputeCrc(image.data(), uint32_t(image.size())), crc);
    // Byte 80 is the low byte of that entry's size field.
    image[80] ^= 0xFF;  // inside entry 3
    EXPECT_EQ(ArchiveMftComputeCrc(image.data(), uint32_t(image.size())), crc);
}

TEST(ArchiveFormat, MftLoadAcceptsGoodImage) {
    MftFixture           mft;
    std::vector<uint8_t> image = mft.Image();
    std::vector<MftEntry> loaded(mft.entries.size());
    uint32_t              generation = 0;
    ASSERT_EQ(ArchiveMftLoad(image.data(), uint32_t(image.size()), mft.offset, mft.fileSize, 512,
                             loaded.data(), &generation),
              ARCHIVE_MFT_OK);
    EXPECT_EQ(generation, 7u);
    // Slot 0 is the descriptor and is not compared. Image also stored the size and CRC in the
    // fixture's own entry 3, so that one must match as well.
    for (size_t i = 1; i < loaded.size(); ++i)
        EXPECT_EQ(memcmp(&loaded[i], &mft.entries[i], sizeof(MftEntry)), 0) << i;
}

TEST(ArchiveFormat, MftLoadRejectsEachFault) {
    struct Case {
        const char*                     name;
        std::function<void(MftFixture&)> change;
        ArchiveMftError                 error;
    };
    // Sizes come first: 512 + 480 = 992 does not fit in 600 bytes, and 15 entries are one short of
    // the minimum of 16. For placement, 3072 + 2 passes the end at 3073, and 2048 lies in the
    // second block of entry 16. For chains, a link must be at least 16 and below the count, so 20
    // is just outside.
    const Case cases[] = {
        {"image beyond file", [](MftFixture& m) { m.fileSize = 600; }, ARCHIVE_MFT_BAD_SIZE},
        {"offset beyond file", [](MftFixture& m) { m.offset = 1ull << 40; }, ARCHIVE_MFT_BAD_SIZE},
        {"too few entries", [](MftFixture& m) { m.entries.resize(15); }, ARCHIVE_MFT_BAD_SIZE},
        {"reserved entry flags", [](MftFixture& m) { m.entries[2].flags = 1; }, ARCHIVE_MFT_BAD_RESERVED},
        {"reserved entry stream", [](MftFixture& m) { m.entries[1].stream = 1; }, ARCHIVE_MFT_BAD_RESERVED},
        {"reserved entry chained", [](MftFixture& m) { m.entries[2].nextStream = 16; }, ARCHIVE_MFT_BAD_RESERVED},
        {"reserved entry trailer", [](MftFixture& m) { m.entries[3].extraBytes = 1; }, ARCHIVE_MFT_BAD_RESERVED},
        {"header entry size", [](MftFixture& m) { m.entries[1].size = 64; }, ARCHIVE_MFT_BAD_RESERVED},
        {"header entry moved", [](MftFixture& m) { m.entries[1].offset = 512; }, ARCHIVE_MFT_BAD_RESERVED},
        {"off a block boundary", [](MftFixture& m) { m.entries[16].offset = 1537; }, ARCHIVE_MFT_BAD_PLACEMENT},
        {"ends beyond file", [](MftFixture& m) { m.entries[19].size = 2; }, ARCHIVE_MFT_BAD_PLACEMENT},
        {"shares a block", [](MftFixture& m) { m.entries[17].offset = 1536 + 512; }, ARCHIVE_MFT_BAD_PLACEMENT},
        {"overlaps the mft", [](MftFixture& m) { m.entries[16].offset = 512; }, ARCHIVE_MFT_BAD_PLACEMENT},
        {"inside the header block", [](MftFixture& m) { m.entries[16].offset = 0; }, ARCHIVE_MFT_BAD_PLACEMENT},
        {"next below first file", [](MftFixture& m) { m.entries[18].nextStream = 3; }, ARCHIVE_MFT_BAD_CHAIN},
        {"next beyond count", [](MftFixture& m) { m.entries[18].nextStream = 20; }, ARCHIVE_MFT_BAD_CHAIN},
        {"next to itself", [](MftFixture& m) { m.entries[18].nextStream = 18; }, ARCHIVE_MFT_BAD_CHAIN},
        {"loop", [](MftFixture& m) { m.entries[18].nextStream = 19; }, ARCHIVE_MFT_BAD_CHAIN},
        {"loop back to first", [](MftFixture& m) { m.entries[18].nextStream = 17; }, ARCHIVE_MFT_BAD_CHAIN},
        {"loop through an unused entry",
         [](MftFixture& m) {
             // Entry 20 has no flags set, yet links 19, 18, 20, 19 form a loop, so the walk may
             // not stop at unused entries. The table grows to 504 bytes and still ends before the
             // directory at 1024, which keeps placement valid.
             m.entries.resize(21);
             m.entries[18].nextStream = 20;
             m.entries[20].nextStream = 19;
         },
         ARCHIVE_MFT_BAD_CHAIN},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, so that changes do not add up.
        MftFixture mft;
        c.change(mft);
        EXPECT_EQ(mft.Load(), c.error) << c.name;
    }
}

TEST(ArchiveFormat, MftLoadRejectsBadDescriptorSizeAndCrc) {
    MftFixture           mft;
    std::vector<uint8_t> good = mft.Image();
    uint32_t             bytes = uint32_t(good.size());

    // A byte count that is no whole number of entries, or disagrees with the descriptor.
    EXPECT_EQ(mft.Load(good, bytes - 1), ARCHIVE_MFT_BAD_SIZE);
    // 456 bytes are a whole 19 entries, so the size passes, but the descriptor says 20.
    EXPECT_EQ(mft.Load(good, bytes - 24), ARCHIVE_MFT_BAD_DESCRIPTOR);

    struct Poke {
        size_t          at;
        uint8_t         value;
        ArchiveMftError error;
    };
    // The first three bytes are covered by the CRC too, so their expected error also fixes the
    // order: the descriptor is checked before the CRC. The last poke changes the stored CRC, which
    // is outside the sum but no longer equals it.
    const Poke pokes[] = {
        {0, 'N', ARCHIVE_MFT_BAD_DESCRIPTOR},        // signature
        {8, 1, ARCHIVE_MFT_BAD_DESCRIPTOR},          // reserved word
        {12, 21, ARCHIVE_MFT_BAD_DESCRIPTOR},        // entry count
        {16 * 24 + 20, 0x55, ARCHIVE_MFT_BAD_CRC},   // a file's CRC
        {20, 1, ARCHIVE_MFT_BAD_CRC},                // descriptor tail is covered
        {72 + 20, 1, ARCHIVE_MFT_BAD_CRC},           // the stored MFT CRC itself
    };
    for (const Poke& p : pokes) {
        std::vector<uint8_t> image = good;
        image[p.at]                = p.value;
        EXPECT_EQ(mft.Load(image, bytes), p.error) << p.at;
    }
}

TEST(ArchiveFormat, ChainsMayMergeButLongOnesStayCheap) {
    // Two chains sharing a tail is no loop.
    MftFixture mft;
    // Now 16 leads to 18, and so does 17 by way of 19. A check that rejects an entry just because
    // an earlier walk reached it would fail here.
    mft.entries[16].nextStream = 18;
    EXPECT_EQ(mft.Load(), ARCHIVE_MFT_OK);

    // One chain through every entry, walked from each of them: linear, not square.
    const uint32_t        count = 200000;
    // Walking to the end from each entry anew would take about 20 billion steps.
    std::vector<MftEntry> entries(count, MftEntry{});
    for (uint32_t i = INDEX_FIRST_FILE; i < count; ++i)
        entries[i] = {0, 0, 0, FLAG_ENTRY_USED, 0, i + 1 < count ? i + 1 : 0, 0};
    EXPECT_TRUE(ArchiveMftChainsAreValid(entries.data(), count));
    // Linking the last entry to the first file closes the whole chain into one loop, the longest
    // this table can have.
    entries[count - 1].nextStream = INDEX_FIRST_FILE;
    EXPECT_FALSE(ArchiveMftChainsAreValid(entries.data(), count));
}

TEST(ArchiveFormat, Trailers) {
    struct Case {
        const char*          name;
        std::vector<uint8_t> bytes;
        bool                 ok;
        bool                 compressed;
        uint32_t             size;
    };
    // A record starts with a 16-bit length that includes its 4-byte head, then a 16-bit tag. The
    // tag's top bit marks a record the reader must know: 0x8001 gives the uncompressed size
    // (0x2710 is 10000), 0x8002 is refused, and 0x7F7F or 0x0001 is skipped by its length. A
    // length below 4 is refused, and zero would never move the reader on. The compressed record
    // must be exactly 8 bytes long.
    const Case cases[] = {
        {"none", {}, true, false, 0},
        {"compressed", {8, 0, 1, 0x80, 0x10, 0x27, 0, 0}, true, true, 10000},
        {"compressed then optional of 6", {8, 0, 1, 0x80, 5, 0, 0, 0, 6, 0, 0x12, 0, 0xAA, 0xBB}, true, true, 5},
        {"optional then compressed", {4, 0, 0x7F, 0x7F, 8, 0, 1, 0x80, 1, 0, 0, 0}, true, true, 1},
        {"optional only", {6, 0, 1, 0, 0, 0}, true, false, 0},
        {"unknown required tag", {8, 0, 2, 0x80, 0, 0, 0, 0}, false, false, 0},
        {"seven bytes", {8, 0, 1, 0x80, 0, 0, 0}, false, false, 0},
        {"ends in a head", {8, 0, 1, 0x80, 0, 0, 0, 0, 4, 0}, false, false, 0},
        {"record shorter than its head", {2, 0, 1, 0, 0, 0}, false, false, 0},
        {"record of zero bytes", {0, 0, 1, 0}, false, false, 0},
        {"compressed record of 12", {12, 0, 1, 0x80, 0, 0, 0, 0, 0, 0, 0, 0}, false, false, 0},
    };
    for (const Case& c : cases) {
        ArchiveTrailer trailer;
        // An empty vector may give a null pointer here; with a size of 0 it must parse as no
        // trailer.
        bool           ok = ArchiveTrailerParse(c.bytes.data(), uint32_t(c.bytes.size()), &trailer);
        EXPECT_EQ(ok, c.ok) << c.name;
        // The fields are looked at only after success, so nothing is required of them when parsing
        // fails.
        if (ok) {
            EXPECT_EQ(trailer.compressed, c.compressed) << c.name;
            EXPECT_EQ(trailer.uncompressedSize, c.size) << c.name;
        }
    }

    uint8_t written[ARCHIVE_TRAILER_COMPRESSED_BYTES];
    // Writes the same 8-byte record the parser accepts: length 8, tag 0x8001, then the size with
    // its lowest byte first.
    ArchiveTrailerWriteCompressed(0x01020304, written);
    EXPECT_EQ(memcmp(written, "\x08\x00\x01\x80\x04\x03\x02\x01", 8), 0);
}
