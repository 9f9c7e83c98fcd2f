// The composite data file: the tables over the content set's file and its
// malformed variants, the lookups, the download file lists, and the load from
// the archive with its repair of a corrupt file.
#include <gtest/gtest.h>

#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsData.h"
#include "Client/Const/ConstItem.h"
#include "content/ContentCompositeData.h"
#include "support/ArchiveFiles.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

class CpsDataTest : public testing::Test {
protected:
    void TearDown() override { CompositeDataFree(); }

    static bool Parse(const ContentBytes& bytes) {
        return CompositeDataParse(bytes.data(), uint32_t(bytes.size()));
    }
    static uint32_t Records() {
        uint32_t count = 0;
        CompositeDataGetItems(&count);
        return count;
    }
    static std::vector<uint16_t> TypeIds(uint32_t type, uint32_t row, uint32_t profession) {
        uint32_t        count = 99;
        const uint16_t* ids   = CompositeDataGetTypeIds(type, row, profession, &count);
        EXPECT_EQ(ids == nullptr, count == 0);
        return ids ? std::vector<uint16_t>(ids, ids + count) : std::vector<uint16_t>{};
    }
};

ContentBytes CpsDataBytes(const ContentCompositeData& data) {
    ContentBytes bytes;
    ContentPutCompositeData(data, &bytes);
    return bytes;
}

ContentBytes CpsDataVariant(uint32_t variant) {
    ContentBytes bytes;
    ContentWriteCompositeData(variant, &bytes);
    return bytes;
}

} // namespace

TEST_F(CpsDataTest, TheContentSetsFileParsesIntoItsRecordsAndLists) {
    ContentCompositeData set = ContentCompositeDataSet();
    ASSERT_TRUE(Parse(CpsDataBytes(set)));
    ASSERT_EQ(Records(), set.records.size());
    for (uint32_t id = 1; id < set.records.size(); ++id) {
        const CompositeItem& item = CompositeDataGetItem(id);
        EXPECT_EQ(item.header, set.records[id].header) << id;
        std::vector<uint32_t> files;
        for (uint32_t slot = 0; slot < COMPOSITE_ITEM_FILES; ++slot) {
            EXPECT_EQ(item.file[slot] != 0, (item.header >> slot) & 1) << id << " slot " << slot;
            if (item.file[slot])
                files.push_back(item.file[slot]);
        }
        EXPECT_EQ(files, set.records[id].files) << id;
    }
    for (const auto& [key, ids] : set.lists) {
        auto [row, profession, type] = key;
        EXPECT_EQ(TypeIds(type, row, profession), ids) << row << "/" << profession << "/" << type;
    }
}

// Where the data ends decides: after a whole record or 2 bytes into a header
// it parses, inside a file id or a type list it is corrupt, and so is a list
// naming an id past the records; a refused file leaves every table empty.
TEST_F(CpsDataTest, EndsAndMalformedVariants) {
    const uint32_t whole = uint32_t(ContentCompositeDataSet().records.size());
    struct Case {
        uint32_t variant;
        bool     parses;
        uint32_t records;
    } cases[] = {
        {CONTENT_COMPOSITE_WHOLE, true, whole},
        {CONTENT_COMPOSITE_PARTIAL_HEADER, true, whole},
        {CONTENT_COMPOSITE_INSIDE_FILE_ID, false, 0},
        {CONTENT_COMPOSITE_INSIDE_TYPE_LIST, false, 0},
        {CONTENT_COMPOSITE_TYPE_ID_BEYOND, false, 0},
    };
    for (const Case& c : cases) {
        // Tables of an earlier parse must not survive a refused one.
        ASSERT_TRUE(Parse(CpsDataVariant(CONTENT_COMPOSITE_WHOLE)));
        EXPECT_EQ(Parse(CpsDataVariant(c.variant)), c.parses) << c.variant;
        EXPECT_EQ(Records(), c.records) << c.variant;
        EXPECT_EQ(TypeIds(1, 0, 0).empty(), !c.parses) << c.variant;
    }
    EXPECT_FALSE(CompositeDataParse(nullptr, 0));
    EXPECT_EQ(Records(), 0u);
}

TEST_F(CpsDataTest, NoRowsMeansNoListsAndAHeaderOf3StoresTwoIds) {
    ContentCompositeData data;
    data.records = {{0, {}}, {0x3, {0x1111, 0x2222}}};
    ContentBytes bytes = CpsDataBytes(data);
    ASSERT_EQ(bytes.size(), 1u + 4u + 12u);
    ASSERT_TRUE(Parse(bytes));
    EXPECT_EQ(Records(), 2u);
    const CompositeItem& item = CompositeDataGetItem(1);
    EXPECT_EQ(item.file[0], 0x1111u);
    EXPECT_EQ(item.file[1], 0x2222u);
    for (uint32_t slot = 2; slot < COMPOSITE_ITEM_FILES; ++slot)
        EXPECT_EQ(item.file[slot], 0u);
    for (uint32_t type : {0u, 1u, 19u})
        EXPECT_TRUE(TypeIds(type, 0, 0).empty());
    // A list naming id 0, which is never looked up, is as corrupt as one past the records.
    data.rows              = 1;
    data.lists[{0, 0, 1}]  = {0};
    EXPECT_FALSE(Parse(CpsDataBytes(data)));
}

// A race whose lists are missing for a profession takes those of the race of
// the profession's chapter (chapter 0 and 1: row 0; chapter 2: row 1).
TEST_F(CpsDataTest, TypeListsFallBackToTheChaptersRow) {
    ContentCompositeData data;
    data.rows              = 3;
    data.records           = {{0, {}}, {0, {}}, {0, {}}, {0, {}}};
    data.lists[{0, 5, 10}] = {1, 2};
    data.lists[{1, 7, 10}] = {3};
    data.lists[{2, 5, 11}] = {2};
    ASSERT_TRUE(Parse(CpsDataBytes(data)));
    EXPECT_EQ(TypeIds(10, 2, 5), (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(TypeIds(11, 2, 5), (std::vector<uint16_t>{2}));
    EXPECT_EQ(TypeIds(10, 2, 7), (std::vector<uint16_t>{3}));
    EXPECT_TRUE(TypeIds(10, 2, 6).empty());
    EXPECT_TRUE(TypeIds(10, 3, 5).empty());
    // The content set's third race has lists for the first chapter only.
    ASSERT_TRUE(Parse(CpsDataVariant(CONTENT_COMPOSITE_WHOLE)));
    EXPECT_EQ(TypeIds(12, 2, 8), TypeIds(12, 1, 8));
    EXPECT_NE(TypeIds(12, 2, 3), TypeIds(12, 1, 3));
}

TEST_F(CpsDataTest, ManifestListsFilesOfItemsLeavingDevelopmentOnesAndBadIdsOut) {
    ContentCompositeData data;
    data.records = {
        {0, {}},
        {ContentCompositeHeader(14, 1, 0, 0x401), {0x500, 0x502}},
        {ContentCompositeHeader(3, 1, 0, 0x8), {0x600}},
        {ContentCompositeHeader(15, 2, 0x20000, 0x1), {0x700}},
    };
    ASSERT_TRUE(Parse(CpsDataBytes(data)));
    LogCapture log;
    std::vector<uint32_t> files = {7};
    const uint32_t ids[] = {1, 2, 3, 0, 4, 1};
    CompositeGetManifest(6, ids, &files);
    EXPECT_EQ(files, (std::vector<uint32_t>{7, 0x500, 0x502, 0x600, 0x500, 0x502}));
    EXPECT_EQ(log.Count(u"Non-item composite 2 requested for manifest"), 1u);
    EXPECT_EQ(log.Count(u"requested for manifest names no composite item"), 2u);
    CompositeGetManifest(0, nullptr, &files);
    EXPECT_EQ(files.size(), 6u);
}

// Every texture slot gives its half-resolution companion (id + 1); the
// geometries (slots 0, 5, 10) give themselves.
TEST_F(CpsDataTest, AllFilesTakeTheHalfResolutionCompanionOfTextures) {
    ContentCompositeData set = ContentCompositeDataSet();
    ASSERT_TRUE(Parse(CpsDataBytes(set)));
    std::vector<uint32_t> expected;
    for (size_t id = 1; id < set.records.size(); ++id) {
        const ContentCompositeRecord& record = set.records[id];
        if (record.header & 0x20000)
            continue;
        size_t next = 0;
        for (uint32_t slot = 0; slot < 11; ++slot)
            if (record.header & (1u << slot)) {
                bool geometry = slot == 0 || slot == 5 || slot == 10;
                expected.push_back(record.files[next++] + (geometry ? 0 : 1));
            }
    }
    std::vector<uint32_t> files;
    CompositeGetAllFiles(&files);
    EXPECT_EQ(files, expected);
    EXPECT_FALSE(CompositeDataFileHasLowRes(0));
    EXPECT_TRUE(CompositeDataFileHasLowRes(9));
}

// The starter outfit a character model wears until its own items are
// downloaded: every worn type (0 to 3) of every chapter and profession names
// an item of that profession in the set, but for the two ids the constants
// give two professions, which stay the first one's.
TEST_F(CpsDataTest, TheSetHoldsEveryStarterItemOfItsProfession) {
    ASSERT_TRUE(Parse(CpsDataBytes(ContentCompositeDataSet())));
    struct Shared {
        uint32_t chapter, profession, type, id;
    };
    std::vector<Shared> others;
    for (uint32_t chapter = 1; chapter <= 5; ++chapter)
        for (uint32_t profession = 1; profession <= 10; ++profession)
            for (uint32_t type = 0; type < 4; ++type) {
                const uint32_t id = ConstItemGetStarter(chapter, profession, type, nullptr);
                ASSERT_TRUE(CompositeIsItem(id)) << chapter << "/" << profession << "/" << type << ": " << id;
                if (CompositeItemProfession(CompositeDataGetItem(id)) != profession)
                    others.push_back({chapter, profession, type, id});
            }
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(others[0].id, 29290u);
    EXPECT_EQ(others[0].profession, 10u);
    EXPECT_EQ(others[1].id, 8451u);
    EXPECT_EQ(others[1].profession, 1u);
}

TEST_F(CpsDataTest, ClassQueriesAnswerNoneForIdsWithoutRecord) {
    ContentCompositeData data;
    data.records = {{0, {}}, {ContentCompositeHeader(14, 3, 0, 0), {}}, {ContentCompositeHeader(13, 3, 0, 0), {}}};
    ASSERT_TRUE(Parse(CpsDataBytes(data)));
    EXPECT_EQ(CompositeGetClass(0), 20u);
    EXPECT_EQ(CompositeGetClass(3), 20u);
    EXPECT_EQ(CompositeGetClass(1), 14u);
    EXPECT_TRUE(CompositeIsItem(1));
    EXPECT_FALSE(CompositeIsItem(2));
    EXPECT_FALSE(CompositeIsItem(0));
    EXPECT_TRUE(CompositeMatchesClass(1, 3, 14));
    EXPECT_FALSE(CompositeMatchesClass(1, 2, 14));
    EXPECT_FALSE(CompositeMatchesClass(2, 3, 14));
    EXPECT_FALSE(CompositeMatchesClass(0, 0, 20));
}

// Loading through the archive: a missing file and a corrupt one each give one
// Error line and empty tables, and the corrupt one leaves the archive so that
// the next download brings it again.
TEST_F(CpsDataTest, LoadFromTheArchiveRepairsACorruptFile) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    {
        TempFolder folder;
        HArchive   archive = ArchiveOpenDefault(folder.PathW("Kv.dat"), context);
        auto       store   = [](const ContentBytes& bytes) {
            HFile file = FileOpenId(COMPOSITE_DATA_FILE, FILE_OPEN_WRITE, nullptr);
            ASSERT_TRUE(file);
            FileWrite(file, bytes.data(), uint32_t(bytes.size()));
            HandleClose(HandleRecOf(file));
        };
        LogCapture log;
        EXPECT_FALSE(CompositeDataLoad(COMPOSITE_DATA_FILE));
        EXPECT_EQ(log.Count(u"Failed to open composite data file"), 1u);

        store(CpsDataVariant(CONTENT_COMPOSITE_WHOLE));
        EXPECT_TRUE(CompositeDataLoad(COMPOSITE_DATA_FILE));
        EXPECT_EQ(Records(), ContentCompositeDataSet().records.size());

        store(CpsDataVariant(CONTENT_COMPOSITE_INSIDE_FILE_ID));
        log.Clear();
        EXPECT_FALSE(CompositeDataLoad(COMPOSITE_DATA_FILE));
        EXPECT_EQ(log.Count(u"Failed to parse composite data file"), 1u);
        EXPECT_EQ(Records(), 0u);
        EXPECT_FALSE(FileIdExists(nullptr, COMPOSITE_DATA_FILE, 0));
        uint32_t count = 5;
        EXPECT_EQ(CompositeDataGetTypeIds(1, 0, 0, &count), nullptr);
        EXPECT_EQ(count, 0u);
        ArchiveCloseDefault(archive, context);
    }
    PropContextSet(nullptr);
    PropContextDestroy(context);
}
