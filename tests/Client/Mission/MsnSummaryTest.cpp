// The character summary codec against blobs the content writer builds from
// the blob's layout, of every version the client reads.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Client/Mission/Cli/MsCliApi.h"
#include "content/ContentCharSummary.h"

namespace {

// Round-trips the character summary codec against blobs that ContentCharSummaryWrite builds
// independently from a plain array of words. The first test writes generated records at versions 3
// to 8, unpacks each blob and compares the result with what Expected derives for that version,
// then packs the same record and compares the bytes with the writer's version 8 blob. The second
// pins blob sizes and the refusal of bad versions, bad counts and a one-byte length.
CharSummaryRecord RecordOf(const uint32_t words[CONTENT_CHAR_SUMMARY_WORDS]) {
    CharSummaryRecord r;
    std::memcpy(r.word, words, sizeof(r.word));
    return r;
}

// What a blob of an older version holds once brought up to version 8: the
// fields it lacks take the values each version's change gave them.
CharSummaryRecord Expected(uint32_t version, CharSummaryRecord r) {
    // The steps are cumulative, not alternatives: version 5 clears words 30, 28, 29 and 17 to 21
    // but keeps word 27, while version 3 goes through them all.
    if (version < 8)
        r.word[30] = 0;
    if (version < 7)
        r.word[28] = r.word[29] = 0;
    if (version < 6)
        for (uint32_t i = 0; i < 5; ++i)
            r.word[17 + i] = 0;
    if (version < 5)
        r.word[27] = 1;
    if (version < 4) {
        uint32_t nibble = (r.word[0] >> 20) & 0xF;
        // Word 1 is derived from word 0, so 0x700000 in bits 20-23 gives nibble 7 and the value 2,
        // and nibble 3 gives 1.
        r.word[1]       = nibble == 7 || nibble == 8 ? 2 : 1;
        r.word[22] = r.word[25] = r.word[26] = 0;
    }
    return r;
}

std::vector<uint8_t> Blob(uint32_t version, const CharSummaryRecord& r) {
    ContentBytes out;
    ContentCharSummaryWrite(version, r.word, &out);
    return out;
}

// The flag is cleared first, so a true afterwards can only come from this call.
bool Unpack(const std::vector<uint8_t>& blob, CharSummaryRecord* r, bool* converted) {
    *converted = false;
    return MissionCliSummaryUnpack(uint32_t(blob.size()), blob.data(), r, converted);
}

TEST(MsnSummaryTest, EveryWrittenBlobUnpacksToItsRecordAndVersion8PacksToTheSameBytes) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        for (uint32_t count = 0; count <= 5; ++count) {
            uint32_t words[CONTENT_CHAR_SUMMARY_WORDS];
            // Counts stay below 31, so seed * 31 + count differs for every pair.
            ContentCharSummaryRecord(seed * 31 + count, count, words);
            // Word A's nibble 20-23 decides version 3's first bit field.
            if (seed == 2)
                words[0] = (words[0] & ~0xF00000u) | 0x700000u;
            CharSummaryRecord record = RecordOf(words);
            for (uint32_t version = 3; version <= 8; ++version) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << " count " << count << " version " << version);
                std::vector<uint8_t> blob = Blob(version, record);
                CharSummaryRecord    got;
                bool                 converted;
                ASSERT_TRUE(Unpack(blob, &got, &converted));
                EXPECT_EQ(converted, version < 8);
                CharSummaryRecord want = Expected(version, record);
                EXPECT_EQ(0, std::memcmp(got.word, want.word, sizeof(want.word)));
                // Every shorter blob fails.
                for (size_t n = 0; n < blob.size(); ++n) {
                    // At n = 0 the vector is empty, so the codec gets size 0 and a data pointer
                    // that may be null.
                    std::vector<uint8_t> cut(blob.begin(), blob.begin() + n);
                    ASSERT_FALSE(Unpack(cut, &got, &converted)) << n;
                }
            }
            TArray<uint8_t> packed;
            packed.Add(uint8_t(0xEE));  // pack appends
            MissionCliSummaryPack(record, &packed);
            std::vector<uint8_t> want = Blob(8, record);
            // The extra one is the 0xEE byte already in the array; the comparison below skips it.
            ASSERT_EQ(packed.Count(), want.size() + 1);
            EXPECT_EQ(0, std::memcmp(packed.Ptr() + 1, want.data(), want.size()));
        }
    }
}

TEST(MsnSummaryTest, TheCodecsEdgeCases) {
    CharSummaryRecord zero{};
    TArray<uint8_t>   packed;
    MissionCliSummaryPack(zero, &packed);
    EXPECT_EQ(packed.Count(), 37u);

    uint32_t words[CONTENT_CHAR_SUMMARY_WORDS];
    ContentCharSummaryRecord(5, 2, words);
    std::vector<uint8_t> v3 = Blob(3, RecordOf(words));
    // Version 3 spends 4 bytes an item on top of 33, so two items make 41.
    EXPECT_EQ(v3.size(), 33u + 8u);
    CharSummaryRecord got;
    bool              converted;
    ASSERT_TRUE(Unpack(v3, &got, &converted));
    EXPECT_TRUE(converted);
    EXPECT_EQ(got.word[17], 0u);
    EXPECT_EQ(got.word[18], 0u);
    EXPECT_EQ(got.word[27], 1u);  // bit 14
    TArray<uint8_t> again;
    MissionCliSummaryPack(got, &again);
    // Packing writes version 8 whatever was read: 37 fixed bytes plus 5 for each of the two items.
    EXPECT_EQ(again.Count(), 47u);

    struct Bad {
        const char* name;
        uint32_t    version;
        uint32_t    count;
    };
    for (const Bad& bad : {Bad{"version 9", 9, 1}, Bad{"version 2", 2, 1}, Bad{"version 0", 0, 0},
                           Bad{"count 6", 8, 6}, Bad{"count 6 of version 3", 3, 6}, Bad{"count 255", 5, 255}}) {
        // Each case starts from a good version 8 blob and overwrites just the version in byte 0
        // and the count in byte 32.
        std::vector<uint8_t> blob = Blob(8, RecordOf(words));
        blob[0]                   = uint8_t(bad.version);
        blob[32]                  = uint8_t(bad.count);
        // At 5 bytes an item, 255 items need 37 + 1275 = 1312 bytes, well within the 2047 here.
        blob.resize(blob.size() + 2000);  // room for any count: only the count refuses
        EXPECT_FALSE(Unpack(blob, &got, &converted)) << bad.name;
    }
    EXPECT_FALSE(MissionCliSummaryUnpack(1, v3.data(), &got, &converted));
}

} // namespace
