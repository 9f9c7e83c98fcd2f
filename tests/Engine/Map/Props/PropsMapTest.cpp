// The props element inside a map file: the set's map (its own barrels, or
// none, or a Stripped props chunk and name list added after them, which the
// load takes) bloats, loads, and gives the props to the map; a damaged props
// chunk fails the load with the map's corrupt-chunk line.
#include <gtest/gtest.h>

#include "Engine/Map/MapData.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Zones/ZonesPriv.h"
#include "content/ContentMap.h"
#include "content/ContentPlain.h"
#include "content/ContentProps.h"
#include "support/LogCapture.h"

namespace {

constexpr char16_t PROPS_MAP_FILE[] = u"props.map";

struct PropsMapFiles : testing::Test {
    static void SetUpTestSuite() { TrnTableInit(); }

    void SetUp() override {
        ContentRng rng(7);
        ContentMapMake(rng, &m);
        for (std::u16string& name : m.terrain.tileNames)
            name = TERRAIN_SOLID_TILE;
        ContentMapWrite(m, CONTENT_MAP_FAULT_NONE, &file);
    }

    void AddProps(const ContentPropsStripped& props) {
        ContentBytes chunk, names;
        ContentPropsWriteStripped(props, &chunk);
        ContentMapWriteNames({u"rock.mdl", u"tree.mdl"}, &names);
        ContentRiffChunk(&file, MapChunkId(MAP_ELEMENT_PROPS, MAP_CHUNK_DATA, MAP_STAGE_STRIP), chunk);
        ContentRiffChunk(&file, MapChunkId(MAP_ELEMENT_PROPS, MAP_CHUNK_DEPENDENCIES, MAP_STAGE_STRIP), names);
    }

    CMap* BloatAndLoad() {
        MsProgress      progress;
        TArray<uint8_t> out;
        if (!MapDataBloat(PROPS_MAP_FILE, uint32_t(file.size()), file.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT,
                          &progress, &out, nullptr, nullptr))
            return nullptr;
        MsProgress loadProgress;
        return MapDataLoad(MAP_TYPE_CLIENT, PROPS_MAP_FILE, out.Count(), out.Ptr(), &loadProgress);
    }

    ContentMap   m;
    ContentBytes file;
};

ContentPropsStripped TwoProps() {
    ContentPropsStripped s;
    ContentPropStripped  a;
    a.position = {100, 200, 0};
    ContentPropStripped b;
    b.name     = 1;
    b.position = {-400, 300, 0};
    s.props    = {a, b};
    s.ids      = {{42, 1}};
    return s;
}

} // namespace

TEST_F(PropsMapFiles, MapWithoutPropsHasAnEmptyElement) {
    m.props = {};
    ContentMapWrite(m, CONTENT_MAP_FAULT_NONE, &file);
    CMap* map = BloatAndLoad();
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->props, nullptr);
    EXPECT_EQ(PropsGetCount(map->props), 0u);
    MapDataDestroy(map);
}

// The set's own barrels (their model not in the archive here), its meadow,
// thicket and scree.
TEST_F(PropsMapFiles, TheSetsMapBringsItsBarrelsAndItsMeadow) {
    CMap* map = BloatAndLoad();
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->props, nullptr);
    ASSERT_EQ(PropsGetCount(map->props), 3u);
    EXPECT_EQ(PropsFindById(map->props, 1), 1);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(map->props->propArray[i]->position.x, m.props.props[i].position[0]) << i;
        EXPECT_EQ(std::u16string(map->props->propArray[i]->modelData->fileName), ContentMapPropNames()[0]);
    }
    ASSERT_NE(map->zones, nullptr);
    ASSERT_EQ(map->zones->pop.zones.size(), m.zones.zones.size());
    ASSERT_EQ(m.zones.zones.size(), 3u);
    std::vector<const char16_t*> finest;
    map->zones->defs.GetLevel0ModelNames(true, &finest);
    ASSERT_EQ(finest.size(), 2u);
    EXPECT_EQ(std::u16string(finest[1]), m.zones.defs[0].layers[0].models[1]);
    MapDataDestroy(map);
}

TEST_F(PropsMapFiles, PropsChunkBloatsAndLoadsWithTheMap) {
    AddProps(TwoProps());
    LogCapture log;
    CMap*      map = BloatAndLoad();
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->props, nullptr);
    ASSERT_EQ(PropsGetCount(map->props), 2u);
    EXPECT_EQ(PropsFindById(map->props, 42), 1);
    EXPECT_EQ(std::u16string(map->props->propArray[1]->modelData->fileName), u"tree.mdl");
    EXPECT_EQ(map->props->propArray[0]->position.x, 100.0f);
    // A normal load keeps no build records.
    EXPECT_EQ(map->props->collisionVertices.Count(), 0u);
    MapDataDestroy(map);
}

TEST_F(PropsMapFiles, DamagedPropsChunkFailsTheMap) {
    ContentPropsStripped s = TwoProps();
    s.ids.push_back({43, 7});  // names no prop
    AddProps(s);
    LogCapture log;
    EXPECT_EQ(BloatAndLoad(), nullptr);
    EXPECT_TRUE(log.Has(u"Props:"));
}
