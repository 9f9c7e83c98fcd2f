// The file-level load on a real archive: a missing or damaged bloated copy is
// rebuilt from the stripped one and stored, once; a cut store leaves an
// archive the next load still repairs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/File.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "content/ContentMap.h"
#include "support/ArchiveDisk.h"
#include "support/ArchiveFiles.h"
#include "support/LogCapture.h"
#include "support/MapArchive.h"
#include "support/TempFolder.h"

namespace {

// The expected log texts below spell this id out as '0x102024', so a new value has to be changed
// there as well.
constexpr uint32_t kMapId = 0x102024;

// The generator starts from the same seed on each call, so two calls differ only by the fault
// asked for.
ContentBytes StrippedMap(ContentMapFault fault = CONTENT_MAP_FAULT_NONE) {
    ContentRng rng(11);
    ContentMap m;
    ContentMapMake(rng, &m);
    for (std::u16string& name : m.terrain.tileNames)
        name = TERRAIN_SOLID_TILE;  // no tile files in these archives
    ContentBytes file;
    ContentMapWrite(m, fault, &file);
    return file;
}

std::u16string MapName() {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(kMapId, name);
    return name;
}

// ASSERT_TRUE can only be used in a function returning void, and its failure leaves this helper
// alone, not the test that called it.
void WriteStream(HArchive archive, uint8_t stream, const ContentBytes& data) {
    HFile file = FileOpenIdInArchive(archive, kMapId, stream, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    FileWrite(file, data.data(), uint32_t(data.size()));
    HandleClose(HandleRecOf(file));
}


// The load gets the id's name and no archive handle, so the test's MapArchive must be alive while
// this runs. The caller frees the result with MapDataDestroy.
CMap* LoadMap() {
    MsProgress progress;
    return MapLoad(MapName().c_str(), MAP_TYPE_CLIENT, &progress);
}

struct MapReload : testing::Test {
    static void SetUpTestSuite() { TrnTableInit(); }
    TempFolder dir;
};

constexpr char16_t kRebloatLine[] = u"Map file '0x102024' failed to load.  Attempting to re-bloat.";

TEST_F(MapReload, AMissingOrDamagedBloatedCopyIsRebuiltOnce) {
    const ContentBytes stripped = StrippedMap();
    // The empty entry stands for a missing copy, since no bloated stream is written for it. The
    // other is the first 100 bytes of the stripped file.
    const ContentBytes damaged[] = {{}, ContentBytes(stripped.begin(), stripped.begin() + 100)};
    for (const ContentBytes& stream1 : damaged) {
        SCOPED_TRACE(stream1.size());
        // Each case has its own file, Kv0.dat or Kv100.dat, so the copy rebuilt in the first
        // cannot serve the second.
        MapArchive a(dir / ("Kv" + std::to_string(stream1.size()) + ".dat"));
        WriteStream(a.archive, MAP_STREAM_STRIPPED, stripped);
        if (!stream1.empty())
            WriteStream(a.archive, MAP_STREAM_BLOATED, stream1);
        LogCapture log;
        CMap*      map = LoadMap();
        ASSERT_TRUE(map);
        EXPECT_TRUE(log.Has(kRebloatLine)) << testing::PrintToString(log.lines);
        // In the damaged case this stream existed beforehand, so there only the silent second load
        // proves that it was replaced.
        EXPECT_TRUE(FileIdExists(a.archive, kMapId, MAP_STREAM_BLOATED));
        MapDataDestroy(map);
        // The stored copy now loads as it is.
        log.Clear();
        map = LoadMap();
        ASSERT_TRUE(map);
        EXPECT_TRUE(log.lines.empty()) << testing::PrintToString(log.lines);
        MapDataDestroy(map);
    }
}

TEST_F(MapReload, ASecondFailureGivesUp) {
    MapArchive a(dir / "Kv.dat");
    // With no bloated copy the first attempt fails, and the cut terrain chunk then fails the
    // re-bloat, so nothing may be stored.
    WriteStream(a.archive, MAP_STREAM_STRIPPED, StrippedMap(CONTENT_MAP_TERRAIN_CUT));
    LogCapture log;
    EXPECT_EQ(LoadMap(), nullptr);
    EXPECT_TRUE(log.Has(kRebloatLine));
    EXPECT_TRUE(log.Has(u"Map '0x102024' corrupt chunk 'Terrain Stripped Data'"));
    EXPECT_TRUE(log.Has(u"Map '0x102024' failed to load"));
    EXPECT_FALSE(FileIdExists(a.archive, kMapId, MAP_STREAM_BLOATED));
    // Nor does a disk path that is not there load.
    log.Clear();
    MsProgress progress;
    EXPECT_EQ(MapLoad(u"/nonexistent/x.map", MAP_TYPE_CLIENT, &progress), nullptr);
    EXPECT_TRUE(log.Has(u"Map '/nonexistent/x.map' failed to load"));
}

TEST_F(MapReload, ACutStoreOfTheBloatedCopyIsRepairedByTheNextLoad) {
    const ContentBytes stripped = StrippedMap();
    TArray<uint8_t>    bloated;
    MsProgress         progress;
    ASSERT_TRUE(MapDataBloat(MapName().c_str(), uint32_t(stripped.size()), stripped.data(), MAP_TYPE_CLIENT,
                             MAP_STAGE_BLOAT, &progress, &bloated, nullptr, nullptr));
    // The archive with the stripped copy, then the session that stores the
    // bloated one, every operation logged.
    ArchiveDisk disk;
    ExeArchive* x = disk.Open(true);
    ExeArchiveWriteStream(x, kMapId, MAP_STREAM_STRIPPED, stripped.data(), uint32_t(stripped.size()), 0);
    disk.Close(x);
    // The map must load even at cut 0, so the operations replayed have to begin with the stripped
    // copy already on the disk.
    disk.Restart();
    x = disk.Open(true);
    ExeArchiveWriteStream(x, kMapId, MAP_STREAM_BLOATED, bloated.Ptr(), bloated.Count(), 0);
    disk.Close(x);
    const size_t ops = disk.Log().size();
    ASSERT_GT(ops, 1u);
    uint32_t rebuilt = 0, stored = 0;
    // The bound is inclusive: cut == ops replays the whole store. Three operations, two of them
    // writes, would give four plain replays and two torn ones.
    for (size_t cut = 0; cut <= ops; ++cut) {
        for (bool torn : {false, true}) {
            // The cut == ops test comes first because the log has no entry at that index.
            if (torn && (cut == ops || disk.Log()[cut].kind != DISK_WRITE))
                continue;
            SCOPED_TRACE(testing::Message() << "cut " << cut << (torn ? " torn" : ""));
            const std::vector<uint8_t> bytes = disk.Replay(cut, torn);
            const std::string          path  = dir / ("Cut" + std::to_string(cut) + (torn ? "t" : "") + ".dat");
            FILE*                      f     = std::fopen(path.c_str(), "wb");
            ASSERT_TRUE(f);
            ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
            // Closing flushes the buffered bytes, which must be in the file before MapArchive
            // opens it.
            std::fclose(f);
            MapArchive a(path);
            LogCapture log;
            CMap*      map = LoadMap();
            ASSERT_TRUE(map);
            EXPECT_EQ(map->params.rect.x1, 9216.0f);
            MapDataDestroy(map);
            (log.Has(kRebloatLine) ? rebuilt : stored) += 1;
        }
    }
    // Early cuts lose the bloated copy, the last keeps it.
    EXPECT_GT(rebuilt, 0u);
    // A zero in either count would mean that the loop met only one of the two load paths.
    EXPECT_GT(stored, 0u);
}

}  // namespace
