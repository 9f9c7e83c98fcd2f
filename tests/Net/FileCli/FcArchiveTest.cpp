// The raw-download form kept on disk and the depend-table comparison, checked
// against zlib's CRC-32 and hand-built streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "Net/FileCli/FcArchive.h"
#include "Net/FileCli/FcDep.h"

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

} // namespace
