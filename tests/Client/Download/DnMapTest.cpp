// The download's map expansion: a map the download hands over is stored
// with its bloated copy; one stored by a build without the expansion is
// marked, and the next start of a build with it expands it.
#include <gtest/gtest.h>

#include <vector>

#include "Base/Rtl/File.h"
#include "Client/Download/DnBloat.h"
#include "Client/Main/MainCli.h"
#include "Engine/Map/MapData.h"
#include "content/Content.h"
#include "support/ArchiveFiles.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

constexpr uint32_t kMapBase = 0x2030;

// A stream that cannot be opened and one that holds nothing both come back as an empty vector,
// which is how ExpectExpanded recognises a map with no bloated copy.
std::vector<uint8_t> ReadStream(HArchive archive, uint32_t fileId, uint8_t stream) {
    std::vector<uint8_t> bytes;
    HFile                file = FileOpenIdInArchive(archive, fileId, stream, FILE_OPEN_READ, nullptr);
    if (!file)
        return bytes;
    uint32_t    n    = 0;
    const void* data = FileLock(file, &n);
    // The bytes are copied out while the lock is held, since the pointer is handed back by the
    // unlock below.
    if (data)
        bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
    FileUnlock(file, data);
    HandleClose(HandleRecOf(file));
    return bytes;
}

// The expected bloated copy is made in SetUp by calling MapDataBloat directly, apart from the
// archive, so the tests can compare what the download path stored byte for byte.
struct DnMap : testing::Test {
    void SetUp() override {
        ContentWriteFile(*ContentFind(kMapBase), CONTENT_DEFAULT_SEED, &stripped);
        MsProgress progress;
        ASSERT_TRUE(MapDataBloat(u"map", uint32_t(stripped.size()), stripped.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT,
                                 &progress, &bloated, nullptr, nullptr));
        archive = ArchiveOpen(dir.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
        FileArchiveSetDefault(archive);
        MainCliInstallExpansions();
    }
    void TearDown() override {
        // The expansion table is shared by the whole process, so it is filled again in case a test
        // cleared an entry. The default archive is unset before its handle closes, so it never
        // names a closed one.
        DnBloatStop();
        MainCliInstallExpansions();
        FileArchiveSetDefault(nullptr);
        HandleClose(HandleRecOf(archive));
    }

    // What the archive layer does with a downloaded file: the expansion,
    // then stream 0 with what it gave (the bytes that came when nothing).
    bool Download() {
        uint32_t             failed = 0;
        std::vector<uint8_t> out;
        void*                state = nullptr;
        DnBloat(mapId, uint32_t(stripped.size()), stripped.data(), &failed, &out, &state);
        HFile file = FileOpenIdInArchive(archive, mapId, 0, FILE_OPEN_WRITE, nullptr);
        // One branch is a temporary, so the result is a new vector either way, and the const
        // reference keeps it alive until the write.
        const std::vector<uint8_t>& kept = out.empty() ? std::vector<uint8_t>(stripped.begin(), stripped.end()) : out;
        FileWrite(file, kept.data(), uint32_t(kept.size()));
        HandleClose(HandleRecOf(file));
        // True needs an empty output as well: a map's stream 0 must keep the stripped bytes, with
        // or without an expansion installed.
        return !failed && out.empty();
    }

    void ExpectExpanded(bool expanded) {
        EXPECT_EQ(ReadStream(archive, mapId, MAP_STREAM_STRIPPED), std::vector<uint8_t>(stripped.begin(), stripped.end()));
        const std::vector<uint8_t> stream1 = ReadStream(archive, mapId, MAP_STREAM_BLOATED);
        if (expanded)
            EXPECT_EQ(stream1, std::vector<uint8_t>(bloated.begin(), bloated.end()));
        else
            EXPECT_TRUE(stream1.empty());
        EXPECT_EQ(DnBloatIsUnexpanded(archive, mapId), !expanded);
    }

    TempFolder      dir;
    HArchive        archive = nullptr;
    const uint32_t  mapId   = ContentFileIdOf(kMapBase);
    ContentBytes    stripped;
    TArray<uint8_t> bloated;
};

TEST_F(DnMap, ADownloadedMapIsStoredWithItsBloatedCopy) {
    DnBloatStart(archive);
    EXPECT_EQ(DnBloatGetType(uint32_t(stripped.size()), stripped.data()), DN_BLOAT_MAP);
    EXPECT_TRUE(Download());
    ExpectExpanded(true);
}

TEST_F(DnMap, AMapStoredUnexpandedIsExpandedAtTheNextStart) {
    DnBloatSetExpansion(DN_BLOAT_MAP, nullptr);  // a build without the map expansion
    DnBloatStart(archive);
    {
        // This capture ends with the block, so the one below sees only the second start.
        LogCapture log;
        EXPECT_TRUE(Download());
    }
    DnBloatStop();
    ExpectExpanded(false);

    // The expansion must be back before DnBloatStart, which does the catching up. The archive
    // holds one marked map, hence the count of 1.
    MainCliInstallExpansions();
    LogCapture log;
    DnBloatStart(archive);
    EXPECT_TRUE(log.Has(u"Expanded 1 files stored before this build could expand them")) << testing::PrintToString(log.lines);
    ExpectExpanded(true);
}

}  // namespace
