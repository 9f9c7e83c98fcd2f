// The sight element inside the set's map: built when the map is bloated from
// the props chunk the test adds, asked through the map's sight query, its
// placement states set through the map; a damaged bloated sight chunk makes
// the map bloat again from its stripped copy.
#include <gtest/gtest.h>

#include <memory>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPropCmd.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Sight/SightRig.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "content/ContentPlain.h"
#include "support/LogCapture.h"
#include "support/MapArchive.h"
#include "support/MapSetMap.h"
#include "support/TempFolder.h"

namespace {

constexpr uint32_t SM_MAP_ID = 0x102024;
constexpr float    SM_SCALE  = 1.00390625f;  // scale code 128

std::u16string SmMapName() {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(SM_MAP_ID, name);
    return name;
}

// The set's map without its own props and ground cover, with a box at
// (1000, 1000) and a gate with id 42 at (2000, 1000).
ContentBytes SmStrippedMap(bool withProps) {
    ContentBytes file = MapSetMapStripped(11, true);
    if (!withProps)
        return file;
    ContentPropsStripped props;
    ContentPropStripped  box, gate;
    box.position  = {1000, 1000, 0};
    box.scale     = 128;
    gate.name     = 1;
    gate.position = {2000, 1000, 0};
    gate.scale    = 128;
    props.props   = {box, gate};
    props.ids     = {{42, 1}};
    ContentBytes chunk, names;
    ContentPropsWriteStripped(props, &chunk);
    ContentMapWriteNames({u"sight/box.mdl", u"sight/gate.mdl"}, &names);
    ContentRiffChunk(&file, MapChunkId(MAP_ELEMENT_PROPS, MAP_CHUNK_DATA, MAP_STAGE_STRIP), chunk);
    ContentRiffChunk(&file, MapChunkId(MAP_ELEMENT_PROPS, MAP_CHUNK_DEPENDENCIES, MAP_STAGE_STRIP), names);
    return file;
}

struct SightMap : testing::Test {
    static void SetUpTestSuite() { TrnTableInit(); }
    void SetUp() override {
        archive = std::make_unique<MapArchive>(dir / "Kv.dat");
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
    }
    void TearDown() override {
        MapDestroy();
        PropContextSet(nullptr);
        PropContextDestroy(context);
        archive.reset();
    }

    TempFolder                  dir;
    SightRigSides               sides;
    PropContext*                context = nullptr;
    std::unique_ptr<MapArchive> archive;
};

bool SmQuery(Vec3 from, Vec3 to, uint32_t flags, float* f) {
    const float a[3] = {from.x, from.y, from.z}, b[3] = {to.x, to.y, to.z};
    return MapQuerySight(a, b, flags, f);
}

} // namespace

TEST_F(SightMap, TheMapsQueryAndStatesGoThroughTheBuiltElement) {
    archive->Write(SM_MAP_ID, MAP_STREAM_STRIPPED, SmStrippedMap(true));
    ASSERT_TRUE(MapCreate(SmMapName().c_str(), nullptr, 0));
    CMap* map = MapGetCurrent();
    ASSERT_TRUE(map && map->sight);
    ASSERT_EQ(map->sight->data->placements.Count(), 2u);

    float f = 0;
    // Through the box, 80 wide and 80 tall, up along -z.
    EXPECT_TRUE(SmQuery({500, 1000, -40}, {1500, 1000, -40}, 0x0C, &f));
    EXPECT_NEAR(f, (500 - 40 * SM_SCALE) / 1000, 1e-5f);
    EXPECT_FALSE(SmQuery({500, 1000, -100}, {1500, 1000, -100}, 0x0C, &f));
    // The gate's slabs (y -5..5 and 15..25 about it) block in states 1 and 2.
    const Vec3 south{2000, 900, -50}, north{2000, 1100, -50};
    EXPECT_FALSE(SmQuery(south, north, 0x0C, &f));
    MapSetSightPlacementState(42, 1);
    EXPECT_TRUE(SmQuery(south, north, 0x0C, &f));
    EXPECT_NEAR(f, (100 - 5 * SM_SCALE) / 200, 1e-5f);
    MapSetSightPlacementState(42, 2);
    EXPECT_TRUE(SmQuery(south, north, 0x0C, &f));
    EXPECT_NEAR(f, (100 + 15 * SM_SCALE) / 200, 1e-5f);
    MapSetSightPlacementState(43, 1);  // no such prop
    EXPECT_TRUE(SmQuery(south, north, 0x0C, &f));
}

TEST_F(SightMap, ADamagedBloatedSightChunkIsBuiltAgain) {
    const ContentBytes stripped = SmStrippedMap(false);
    MsProgress         progress;
    TArray<uint8_t>    bloated;
    ASSERT_TRUE(MapDataBloat(SmMapName().c_str(), uint32_t(stripped.size()), stripped.data(), MAP_TYPE_CLIENT,
                             MAP_STAGE_BLOAT, &progress, &bloated, nullptr, nullptr));
    // The bloated sight chunk of a map without props: its root alone. Point
    // the root's child past the tree block.
    const uint8_t head[] = {'T', 'H', 'G', 'S', 2, 0, 0, 0, SIGHT_TAG_TREE, 16, 0, 0, 0};
    const uint8_t* at    = std::search(bloated.begin(), bloated.end(), std::begin(head), std::end(head));
    ASSERT_NE(at, bloated.end());
    ContentBytes damaged(bloated.begin(), bloated.end());
    damaged[size_t(at - bloated.begin()) + sizeof(head)] = 0x40;

    archive->Write(SM_MAP_ID, MAP_STREAM_STRIPPED, stripped);
    archive->Write(SM_MAP_ID, MAP_STREAM_BLOATED, damaged);
    LogCapture log;
    CMap*      map = MapLoad(SmMapName().c_str(), MAP_TYPE_CLIENT, &progress);
    ASSERT_TRUE(map);
    EXPECT_TRUE(log.Has(u"Sight: tree node's child offset out of order or past the tree block"))
        << testing::PrintToString(log.lines);
    EXPECT_TRUE(log.Has(u"Map file '0x102024' failed to load.  Attempting to re-bloat."));
    ASSERT_TRUE(map->sight);
    EXPECT_EQ(map->sight->data->tree.Count(), 16u);
    float f = 0;
    EXPECT_FALSE(SightQuery(map->sight, {0, 0, 0}, {9000, 6000, -100}, 0, &f, 0));
    MapDataDestroy(map);
}
