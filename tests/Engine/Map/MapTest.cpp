// The map object on the content set's map: made from an archive's map file
// id by MapCreate, replaced by the default map when both copies are broken,
// and its queries' edge cases.
#include <embree3/rtcore.h>
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Map/Elements/MapParams.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Shore/Shore.h"
#include "Engine/Map/Sound/MapSound.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/MapEnv.h"
#include "Engine/Map/MapPriv.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Props/PropsPriv.h"
#include "Engine/Map/Vis/MapVisDebug.h"
#include "Engine/Map/Water/MapWater.h"
#include "Engine/Map/Zones/ZonesPriv.h"
#include "Engine/Map/Occluders/Occluders.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Base/Rtl/TileGrid.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/ModelLoad.h"
#include "Engine/Model/ModelRecord.h"
#include "Engine/Model/MdlApi.h"
#include "content/Content.h"
#include "content/ContentMap.h"
#include "content/ContentModel.h"
#include "support/ArchiveFiles.h"
#include "support/LogCapture.h"
#include "support/MapArchive.h"
#include "support/MapPathLoan.h"
#include "support/MapTerrainEmbree.h"
#include "support/MapMissionExpect.h"
#include "support/ModelGlScene.h"
#include "support/PathFixture.h"
#include "support/TempFolder.h"

namespace {

constexpr uint32_t kObjectMapId = 0x102024;
constexpr uint32_t kBarrelBase  = CONTENT_SCENE_PROP_BASE;

ContentMap SetMap() {
    ContentRng rng(11);
    ContentMap m;
    ContentMapMake(rng, &m);
    for (std::u16string& name : m.terrain.tileNames)
        name = TERRAIN_SOLID_TILE;  // no tile files in these archives
    return m;
}

std::u16string ObjectMapName() {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(kObjectMapId, name);
    return name;
}


std::vector<float> g_progress;
void OnProgress(uint32_t, uint32_t user, float value) {
    EXPECT_EQ(user, 77u);
    g_progress.push_back(value);
}

struct MapObject : testing::Test {
    static void SetUpTestSuite() { TrnTableInit(); }
    // The default archive is set outside any context.
    void SetUp() override {
        m_archive = std::make_unique<MapArchive>(dir / "Kv.dat");
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        MapDestroy();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        m_archive.reset();
    }
    // The set's map, stripped, in the archive; MapCreate bloats and loads it.
    // The set's barrel model, whose outlines the path bloat reads.
    void WriteBarrel() {
        ContentBytes barrel;
        ContentWriteFile(*ContentFind(kBarrelBase), CONTENT_DEFAULT_SEED, &barrel);
        m_archive->Write(ContentFileIdOf(kBarrelBase), 0, barrel);
    }
    void CreateSetMap(const ContentMap& m) {
        ContentBytes file;
        ContentMapWrite(m, CONTENT_MAP_FAULT_NONE, &file);
        m_archive->Write(kObjectMapId, MAP_STREAM_STRIPPED, file);
        g_progress.clear();
        ASSERT_TRUE(MapCreate(ObjectMapName().c_str(), OnProgress, 77));
    }

    TempFolder                  dir;
    PropContext*                m_context = nullptr;
    std::unique_ptr<MapArchive> m_archive;
};

// A created map gives the path walls' debug view its ground; without a map
// there is none, and no wall model is built.
TEST_F(MapObject, CreatingAMapInstallsThePathWallBuilder) {
    ContentPathMap paths;
    ContentPathSmallMap(&paths);
    PathFixtureImport imported(paths);
    ASSERT_TRUE(imported.path);
    PathBuildDebugModel(imported.path, true, 0xFF00FF00);
    EXPECT_EQ(imported.path->debugModel, nullptr);
    CreateSetMap(SetMap());
    PathBuildDebugModel(imported.path, true, 0xFF00FF00);
    EXPECT_NE(imported.path->debugModel, nullptr);
    PathBuildDebugModel(imported.path, false, 0);
    MapDestroy();
    PathBuildDebugModel(imported.path, true, 0xFF00FF00);
    EXPECT_EQ(imported.path->debugModel, nullptr);
}

TEST_F(MapObject, TheSetsMapFromTheArchive) {
    EXPECT_FALSE(MapIsCreated());
    const ContentMap m = SetMap();
    LogCapture       log;
    CreateSetMap(m);
    ASSERT_TRUE(MapIsCreated());
    EXPECT_FALSE(log.Has(u"Creating default map"));
    ExpectMapMissionAsWritten(m);
    ASSERT_TRUE(MapGetCurrent()->occluders);
    EXPECT_EQ(MapGetCurrent()->occluders->planes.Count(), m.occluders.size());
    ASSERT_TRUE(MapGetCurrent()->water);
    EXPECT_EQ(MapGetCurrent()->water->m_reflectQuality, 1u);
    EXPECT_EQ(std::u16string(MapGetCurrent()->water->noiseNames.Ptr()), ContentMapWaterNames()[0]);
    ASSERT_TRUE(MapGetCurrent()->shore);
    ASSERT_EQ(MapGetCurrent()->shore->chains.Count(), m.shores.size());
    EXPECT_EQ(std::u16string(MapGetCurrent()->shore->chains[1]->texture.Ptr()), ContentMapShoreNames()[1]);
    // The environment: its records, the sky ramp the base draws, and what
    // the map forwards.
    const CEnvironment* env = MapGetCurrent()->environment;
    ASSERT_TRUE(env);
    EXPECT_EQ(env->envArray.Count(), m.environment.locals.size());
    ASSERT_TRUE(env->base.v.sky.skyTexture0);
    EXPECT_EQ(std::u16string(env->base.v.sky.skyTexture0), ContentMapEnvNames()[0]);
    EXPECT_EQ(env->envArray[2]->polygon.Count(), 6u);
    EnvLightGroup light;
    MapGetEnvLight(1, &light);
    EXPECT_EQ(light.sunAngle, env->base.v.light.sunAngle);
    EXPECT_EQ(MapGetWaterKind(), env->base.v.waterKind);
    EXPECT_EQ(MapGetWaterHeight(), env->base.v.waterLevel);
    // The lake: the ground's vertices along the middle row lie below the
    // water (heights grow downward) inside the shore loop, at the water's
    // level where the loop crosses the row.
    const ContentShoreChain& loop = m.shores[0];
    float loopX0 = loop.points[0].x, loopX1 = loop.points[0].x;
    for (const ContentShorePoint& p : loop.points)
        loopX0 = std::min(loopX0, p.x), loopX1 = std::max(loopX1, p.x);
    MapTerrainEmbree ground;
    auto             vertexZ = [&](uint32_t col, uint32_t row) { return ground.vertices[3 * (row * ground.cols + col) + 2]; };
    const float      level = -MapGetWaterHeight();
    const uint32_t   middleRow = uint32_t((m.y1 - (m.y0 + m.y1) / 2) / 96);
    uint32_t         below = 0;
    for (uint32_t col = 0; col < ground.cols; ++col) {
        const float x = m.x0 + 96.0f * float(col), z = vertexZ(col, middleRow);
        if (x > loopX0 + 200 && x < loopX1 - 200) {
            below += z > level + 16;
        }
        if (std::fabs(x - loopX0) < 1 || std::fabs(x - loopX1) < 1) {
            EXPECT_NEAR(z, level, 40) << x;
        }
    }
    EXPECT_GT(below, uint32_t((loopX1 - loopX0 - 400) / 96) - 2);
    // The props stand on the ground: between the heights of the four
    // vertices round them.
    TArray<PropPlacement> placements;
    PropsGetPlacements(MapGetCurrent()->props, &placements);
    ASSERT_EQ(placements.Count(), m.props.props.size());
    for (const PropPlacement& p : placements) {
        const uint32_t col = uint32_t((p.position.x - m.x0) / 96), row = uint32_t((m.y1 - p.position.y) / 96);
        const float    z[4] = {vertexZ(col, row), vertexZ(col + 1, row), vertexZ(col, row + 1), vertexZ(col + 1, row + 1)};
        EXPECT_GE(p.position.z, *std::min_element(z, z + 4) - 1) << p.position.x << "," << p.position.y;
        EXPECT_LE(p.position.z, *std::max_element(z, z + 4) + 1) << p.position.x << "," << p.position.y;
    }
    ExpectMapProgressShares(g_progress);
    MapSetId(12);
    EXPECT_EQ(MapGetId(), 12u);
    MapDestroy();
    EXPECT_FALSE(MapIsCreated());
}

// The set's map brings its sound sources: the writer's four entries round
// the middle, of which the one with its radii out of order is skipped.
TEST_F(MapObject, TheSetsMapCarriesItsSoundSources) {
    const ContentMap m = SetMap();
    ASSERT_EQ(m.sound.sources.size(), 4u);
    CreateSetMap(m);
    ASSERT_TRUE(MapGetCurrent()->sound);
    EXPECT_EQ(MapSoundSourceCount(MapGetCurrent()->sound), 3u);
}

TEST_F(MapObject, BrokenCopiesGiveTheDefaultMap) {
    ContentBytes file, cut;
    ContentMapWrite(SetMap(), CONTENT_MAP_FAULT_NONE, &file);
    ContentMapWrite(SetMap(), CONTENT_MAP_TERRAIN_CUT, &cut);
    m_archive->Write(kObjectMapId, MAP_STREAM_STRIPPED, cut);
    m_archive->Write(kObjectMapId, MAP_STREAM_BLOATED, ContentBytes(file.begin(), file.begin() + 100));
    LogCapture log;
    g_progress.clear();
    ASSERT_TRUE(MapCreate(ObjectMapName().c_str(), OnProgress, 77));
    EXPECT_EQ(log.Count(u"Creating default map"), 1u) << testing::PrintToString(log.lines);
    ASSERT_TRUE(MapIsCreated());
    MapRect rect{};
    MapGetRect(&rect);
    EXPECT_EQ(rect.x1 - rect.x0, MAP_DEFAULT_SIDE);
    EXPECT_EQ(rect.y1 - rect.y0, MAP_DEFAULT_SIDE);
    // The default mission: one start of zeros per list.
    EXPECT_EQ(MapGetMissionStartCount(0), 1u);
}

// A new map replaces the old one only once it exists; the old one's
// elements go with it.
TEST_F(MapObject, CreateReplacesTheMap) {
    const ContentMap m = SetMap();
    CreateSetMap(m);
    CMap* first = MapGetCurrent();
    MapSetId(5);
    ASSERT_TRUE(MapCreate(u"(null)"));
    EXPECT_NE(MapGetCurrent(), first);
    EXPECT_EQ(MapGetId(), 0u);
    MapRect rect{};
    MapGetRect(&rect);
    EXPECT_EQ(rect.x1 - rect.x0, MAP_DEFAULT_SIDE);
}

TEST_F(MapObject, AltitudeBesideTheMapIsClampedAndLoggedOnce) {
    CreateSetMap(SetMap());
    MapRect r{};
    MapGetRect(&r);
    const float y = (r.y0 + r.y1) / 2 + 37;
    for (float x : {r.x1 + 10, r.x0 - 500.0f}) {
        SCOPED_TRACE(x);
        const float inside = x > r.x1 ? r.x1 - 1 : r.x0 + 1;
        float       want = 0, got = 0;
        Vec3        wantN{}, gotN{};
        LogCapture  log;
        EXPECT_TRUE(MapQueryAltitude({{inside, y}, 0, nullptr}, 1, &want, &wantN));
        EXPECT_TRUE(log.lines.empty());
        EXPECT_TRUE(MapQueryAltitude({{x, y}, 0, nullptr}, 1, &got, &gotN));
        EXPECT_EQ(got, want);
        EXPECT_EQ(gotN.z, wantN.z);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find(u"MapQueryAltitude() invalid params point="), std::u16string::npos);
        // The terrain-only altitude of the camera and the scripts is clamped
        // the same way, not fatal.
        EXPECT_EQ(MapGetTerrainAltitude({x, y, 1}), want);
    }
    float nan = 0;
    EXPECT_TRUE(MapQueryAltitude({{std::nanf(""), y}, 0, nullptr}, 1, &nan, nullptr));
    EXPECT_TRUE(std::isfinite(nan));
}

TEST_F(MapObject, SurfaceTypeOfEachTileFlag) {
    CreateSetMap(SetMap());
    CTerrain* t = MapGetCurrent()->terrain;
    ASSERT_TRUE(t);
    MapRect r{};
    MapGetRect(&r);
    const PathPoint ground{{r.x0 + 500, r.y1 - 700}, 0, nullptr};
    const struct {
        uint32_t flags, code;
    } cases[] = {{0, 4}, {0x04, 0x04}, {0x08, 0x08}, {0x10, 0x10}, {0x20, 0x20}, {0x3C, 0x3C},
                 {0x40, 4}, {0x03, 4}, {0xFFFFFF83, 4}, {0xC1 | 0x18, 0x18}};
    TArray<uint32_t> saved = t->mapMgr.tileInfo;
    for (const auto& c : cases) {
        for (uint32_t& info : t->mapMgr.tileInfo)
            info = c.flags;
        EXPECT_EQ(MapGetSurfaceType(ground), c.code) << std::hex << c.flags;
    }
    t->mapMgr.tileInfo = saved;
    EXPECT_EQ(MapGetSurfaceType({{r.x1 + 200, r.y0 + 5}, 0, nullptr}), 0u) << "no tile";
    EXPECT_EQ(MapGetSurfaceType({ground.position, 1, nullptr}), 0u) << "a prop plane without props";
}

// On a prop's path layer the prop's model file flags give the footing: 0x100
// before 0x10 before 0x80, else 0. The set's barrel model in the archive
// (its top a path layer of the bloat); the flags set on the file's loaded
// record, which every model of the file shares.
TEST_F(MapObject, SurfaceTypeOfEachPropFileFlag) {
    WriteBarrel();
    CreateSetMap(SetMap());
    CMap* map = MapGetCurrent();
    ASSERT_TRUE(map->props && map->path);
    const uint32_t plane = PathFindPropMap(map->path, 0, 0);
    ASSERT_NE(plane, 0u) << "the barrel's top is a path layer";
    TArray<PropPlacement> placements;
    PropsGetPlacements(map->props, &placements);
    const PathPoint top{{placements[0].position.x, placements[0].position.y}, plane, nullptr};
    const uint32_t barrelFlags = 0x1000;  // as the writer stores its geometry
    EXPECT_EQ(MapGetSurfaceType(top), 0u) << std::hex << barrelFlags;
    ModelGeomRecord* record = nullptr;
    ModelFileLoad(map->props->propArray[0]->modelData->fileName, &record, nullptr, nullptr);
    ModelRecordTake(record);
    EXPECT_EQ(record->m_classFlags, barrelFlags);
    const struct {
        uint32_t flags, code;
    } cases[] = {{0x100, 0x1C}, {0x190, 0x1C}, {0x10, 0x28}, {0x90, 0x28}, {0x80, 0x0C}, {0, 0}, {0x6F, 0}};
    for (const auto& c : cases) {
        record->m_classFlags = c.flags;
        EXPECT_EQ(MapGetSurfaceType(top), c.code) << std::hex << c.flags;
    }
    ModelRecordRelease(record, true);
    EXPECT_EQ(MapGetSurfaceType({top.position, 0x7FFF, nullptr}), 0u) << "a layer the path does not have";
}

// The tile bytes through the map's rectangle query are the writer's tile
// ids, over a rectangle that crosses the grid's 32 x 32 blocks, walked run
// by run and by seeks as the visibility debug image walks them.
TEST_F(MapObject, TerrainRectGivesTheWrittenTileIds) {
    const ContentMap m = SetMap();
    CreateSetMap(m);
    const uint32_t tilesX = m.terrain.tilesX;
    const TrnRect  rect   = {29, 17, 70, 50};
    TTileGridIter<uint8_t> it;
    ASSERT_EQ(MapQueryTerrainRect(&it, rect), &it);
    uint32_t walked = 0, wrong = 0;
    for (; !it.Done(); TileGridIterNext(&it), ++walked)
        if (*it.cell != m.terrain.tileIds[it.y * tilesX + it.x] && ++wrong <= 5)
            ADD_FAILURE() << "tile (" << it.x << ", " << it.y << ")";
    EXPECT_EQ(walked, (rect.x1 - rect.x0) * (rect.y1 - rect.y0));
    EXPECT_EQ(wrong, 0u);
    // Seeking as a caller with its own walk does.
    MapQueryTerrainRect(&it, rect);
    for (uint32_t y : {17u, 31u, 32u, 49u})
        for (uint32_t x : {29u, 31u, 32u, 63u, 64u, 69u}) {
            TileGridIterSeek8(&it, x, y);
            EXPECT_EQ(*it.cell, m.terrain.tileIds[y * tilesX + x]) << x << ", " << y;
            EXPECT_EQ(it.run, std::min(rect.x1 - x, 32 - x % 32));
        }
    EXPECT_DEATH(MapQueryTerrainRect(&it, {0, 0, tilesX + 2, 1}), "rect.x1 <= terrain->dims.x \\+ 1");
    MapDestroy();
    EXPECT_DEATH(MapQueryTerrainRect(&it, rect), "map");
}

// The path picture's texels: unscaled a blocked tile is full red; scaled,
// each texel has the red of the blocked share of the tiles under it.
TEST(MapPathDebugDeathTest, PictureOfTheTileMap) {
    constexpr uint16_t R = 0x7800;
    const struct {
        uint32_t              src[2], dst[2];
        std::vector<uint8_t>  tiles;
        std::vector<uint16_t> want;
    } cases[] = {
        {{2, 2}, {2, 2}, {0, 1, 3, 0}, {0, R, R, 0}},
        // Texels of 3/4 of a tile: the middle two cover a third blocked:
        // (85 x 15 + 128) >> 8 = 5.
        {{3, 1}, {4, 1}, {1, 0, 1}, {R, 5 << 11, 5 << 11, R}},
        {{3, 3}, {4, 4}, std::vector<uint8_t>(9, 1), std::vector<uint16_t>(16, R)},
        {{3, 3}, {4, 4}, std::vector<uint8_t>(9, 0), std::vector<uint16_t>(16, 0)},
        // One tile across, two texels down: each texel half a tile.
        {{1, 1}, {1, 2}, {1}, {R, R}},
        {{2, 1}, {4, 1}, {0, 1}, {0, 0, R, R}},
    };
    for (const auto& c : cases) {
        std::vector<uint16_t> got(c.dst[0] * c.dst[1], 0xFFFF);
        MapPathDebugImage(c.src, c.tiles.data(), c.dst, got.data());
        EXPECT_EQ(got, c.want) << c.src[0] << " x " << c.src[1] << " -> " << c.dst[0] << " x " << c.dst[1];
    }
    std::vector<uint16_t> out(64);
    const uint8_t         tiles[16] = {};
    const uint32_t        src[2] = {4, 4}, small[2] = {2, 8}, odd[2] = {6, 4};
    EXPECT_DEATH(MapPathDebugImage(src, tiles, small, out.data()), "dstDims.x >= srcDims.x");
    EXPECT_DEATH(MapPathDebugImage(src, tiles, odd, out.data()), "MathIsPow2");
}

// The toggle shows the lent path's blocked tiles on the set's terrain (a
// walkable slab over the left half) and takes them away again.
TEST_F(MapObject, PathDebugShowsTheBlockedTilesOnTheTerrain) {
    CreateSetMap(SetMap());
    MapRect r{};
    MapGetRect(&r);
    PathFixtureImport slab(PathFixtureMap({PathFixturePlane({{r.y0, r.y1, r.x0, 4800, r.x0, 4800}})}, r.x0, r.y0,
                                          r.x1, r.y1));
    ASSERT_TRUE(slab.path);
    PathState* own     = MapTestLendPath(slab.path);
    CTerrain*  terrain = MapGetCurrent()->terrain;
    ASSERT_TRUE(terrain);
    EXPECT_FALSE(MapPathDebugShown());
    MapTogglePathDebug();
    EXPECT_TRUE(MapPathDebugShown());
    EXPECT_EQ(terrain->textures.m_displayMode, 1u);
    ASSERT_TRUE(terrain->textures.m_overlayTexture);
    const GrTexture2dView view = GrTexture2dGetView(terrain->textures.m_overlayTexture);
    EXPECT_EQ(view.format, GR_FORMAT_RGB_565);
    // 96 x 64 tiles of 96 units: 128 x 64 texels, 3/4 of a tile each across.
    ASSERT_EQ(view.dims.x, 128u);
    ASSERT_EQ(view.dims.y, 64u);
    ASSERT_TRUE(view.bits && view.bits[0]);
    const auto* texels = reinterpret_cast<const uint16_t*>(view.bits[0]);
    for (uint32_t y : {5u, 30u, 58u}) {
        EXPECT_EQ(texels[y * 128 + 10], 0u) << "on the slab, row " << y;
        EXPECT_EQ(texels[y * 128 + 100], 0x7800u) << "beside it, row " << y;
    }
    MapTogglePathDebug();
    EXPECT_FALSE(MapPathDebugShown());
    EXPECT_EQ(terrain->textures.m_displayMode, 0u);
    EXPECT_EQ(terrain->textures.m_overlayTexture, nullptr);
    MapTestLendPath(own);
}

TEST_F(MapObject, SightThroughTheGroundHitsOnlyWithTheTerrainFlag) {
    CreateSetMap(SetMap());
    MapRect r{};
    MapGetRect(&r);
    const float cx = (r.x0 + r.x1) / 2 + 37, cy = (r.y0 + r.y1) / 2 + 41;
    float       ground = 0;
    ASSERT_TRUE(MapQueryAltitude({{cx, cy}, 0, nullptr}, 1, &ground, nullptr));
    // z grows downward: from 500 above the ground to 500 below it.
    const float above[3] = {cx - 300, cy, ground - 500}, below[3] = {cx + 300, cy, ground + 500};
    float       f        = 1;
    EXPECT_TRUE(MapQuerySight(above, below, 0x1C, &f));
    EXPECT_NEAR(f, 0.5f, 0.1f);
    f = 1;
    EXPECT_FALSE(MapQuerySight(above, below, 0x0C, &f));
    EXPECT_FALSE(MapQuerySight(above, above, 0x1C, &f)) << "from equal to";
    const float high[3] = {cx + 300, cy, ground - 2000};
    EXPECT_FALSE(MapQuerySight(above, high, 0x1C, &f));
}

// The terrain's triangles, as its height grid gives them through the map,
// in Embree: 10,000 random rays from above the map meet the same ground,
// or miss it, in both.
TEST_F(MapObject, RaysMeetTheGroundWhereEmbreeDoes) {
    CreateSetMap(SetMap());
    MapRect r{};
    MapGetRect(&r);
    TerrainVertexRect vr{};
    MapGetTerrainVertexRect(&vr);
    ASSERT_EQ(vr.x1, uint32_t((r.x1 - r.x0) / 96) + 1);
    ASSERT_EQ(vr.y1, uint32_t((r.y1 - r.y0) / 96) + 1);
    MapTerrainEmbree ground;
    float            top = 1e9f;
    for (uint32_t i = 0; i < ground.cols * ground.rows; ++i)
        top = std::min(top, ground.vertices[3 * i + 2]);

    std::mt19937                          rng(79);
    std::uniform_real_distribution<float> u(0, 1);
    uint32_t                              hits = 0, misses = 0, wrong = 0;
    for (int i = 0; i < 10000; ++i) {
        // From above the highest ground (z grows downward), heading down:
        // the first surface met is met from above. (A ray from beside the
        // map may enter it under the ground, where the terrain's down-facing
        // test rightly sees nothing and Embree sees the cliff's back.)
        const Vec3 origin = {r.x0 + u(rng) * (r.x1 - r.x0), r.y0 + u(rng) * (r.y1 - r.y0), top - 20 - u(rng) * 3000};
        Vec3        d      = {u(rng) * 2 - 1, u(rng) * 2 - 1, 0.05f + u(rng)};
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        d                  = {d.x / length, d.y / length, d.z / length};
        RTCRayHit ray{};
        ray.ray.org_x = origin.x, ray.ray.org_y = origin.y, ray.ray.org_z = origin.z;
        ray.ray.dir_x = d.x, ray.ray.dir_y = d.y, ray.ray.dir_z = d.z;
        ray.ray.tnear = 0, ray.ray.tfar = 25000, ray.ray.mask = ~0u;
        ray.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(ground.scene, &ground.context, &ray);
        const bool want = ray.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        float      t    = 25000;
        const bool got  = MapIntersectTerrain(origin, d, &t);
        Vec3       point{};
        uint32_t   plane = 9;
        EXPECT_EQ(MapPickRay(origin, d, &point, &plane), got);
        if (got != want || (want && std::fabs(t - ray.ray.tfar) > 0.001f * ray.ray.tfar)) {
            if (++wrong <= 5)
                ADD_FAILURE() << "ray " << i << " from (" << origin.x << ", " << origin.y << ", " << origin.z
                              << ") along (" << d.x << ", " << d.y << ", " << d.z << "): embree " << want << " at "
                              << ray.ray.tfar << ", map " << got << " at " << t;
            continue;
        }
        (want ? hits : misses) += 1;
        if (got) {
            EXPECT_EQ(plane, 0u);
            EXPECT_NEAR(point.z, origin.z + d.z * t, 0.01f);
        }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(hits, 3000u);
    EXPECT_GT(misses, 1000u);
}

// An occluder hides whatever lies behind it from the eye, so the set's map
// must keep each one inside the ground, where the ground's own surface hides
// the same things: every point of each wall, as the map loaded it, lies under
// the terrain's triangles in Embree. (Walls standing in the open hid a
// character standing in plain view behind one.)
TEST_F(MapObject, TheSetsOccludersLieInsideTheGround) {
    CreateSetMap(SetMap());
    const COccluders* occluders = MapGetCurrent()->occluders;
    ASSERT_TRUE(occluders);
    ASSERT_GT(occluders->planes.Count(), 0u);
    MapTerrainEmbree ground;
    float            top = 1e9f;
    for (uint32_t i = 0; i < ground.cols * ground.rows; ++i)
        top = std::min(top, ground.vertices[3 * i + 2]);
    uint32_t above = 0, checked = 0;
    for (uint32_t n = 0; n < occluders->planes.Count(); ++n) {
        const OccluderPlane* plane = occluders->planes[n];
        ASSERT_EQ(plane->vertices.Count(), 4u);
        const Vec3* v = plane->vertices.Ptr();
        // A grid over the quad (corners 0 1 2 3 in order round it).
        for (uint32_t i = 0; i <= 32; ++i)
            for (uint32_t j = 0; j <= 8; ++j) {
                const float a = float(i) / 32, b = float(j) / 8;
                auto        mix = [&](float c0, float c1, float c2, float c3) {
                    return (c0 * (1 - a) + c1 * a) * (1 - b) + (c3 * (1 - a) + c2 * a) * b;
                };
                const Vec3 p = {mix(v[0].x, v[1].x, v[2].x, v[3].x), mix(v[0].y, v[1].y, v[2].y, v[3].y),
                                mix(v[0].z, v[1].z, v[2].z, v[3].z)};
                RTCRayHit ray{};
                ray.ray.org_x = p.x, ray.ray.org_y = p.y, ray.ray.org_z = top - 20;
                ray.ray.dir_x = 0, ray.ray.dir_y = 0, ray.ray.dir_z = 1;
                ray.ray.tnear = 0, ray.ray.tfar = 1e6f, ray.ray.mask = ~0u;
                ray.hit.geomID = RTC_INVALID_GEOMETRY_ID;
                rtcIntersect1(ground.scene, &ground.context, &ray);
                ASSERT_NE(ray.hit.geomID, RTC_INVALID_GEOMETRY_ID) << "occluder " << n << " beside the map";
                // z grows downward: under the ground is past the hit.
                const float surface = top - 20 + ray.ray.tfar;
                ++checked;
                if (!(p.z > surface) && ++above <= 5)
                    ADD_FAILURE() << "occluder " << n << " at (" << p.x << ", " << p.y << ", " << p.z
                                  << ") stands above the ground at " << surface;
            }
    }
    EXPECT_EQ(above, 0u) << "of " << checked << " points";
}

TEST_F(MapObject, WithoutAMap) {
    MapCinematicEnd();
    EXPECT_EQ(MapGetCubeMapTexture({0, 0, 0}), nullptr);
    MapSetTerrainPrefs();
    EXPECT_DEATH(MapGetMissionCamera(nullptr, nullptr), "map");
}

TEST(MapPrefsDeathTest, ExtendedDetailAppliesOnceAndCannotBeRead) {
    const int32_t lod = ModelForceFullLodCount(), impostors = ModelForceNoImpostorsCount();
    MapSetPref(MAP_PREF_EXTENDED_DETAIL, 5);
    MapSetPref(MAP_PREF_EXTENDED_DETAIL, 5);
    EXPECT_EQ(ModelForceFullLodCount(), lod + 1);
    EXPECT_EQ(ModelForceNoImpostorsCount(), impostors + 1);
    MapSetPref(MAP_PREF_EXTENDED_DETAIL, 0);
    MapSetPref(MAP_PREF_EXTENDED_DETAIL, 0);
    EXPECT_EQ(ModelForceFullLodCount(), lod);
    EXPECT_EQ(ModelForceNoImpostorsCount(), impostors);
    EXPECT_DEATH(MapGetPref(MAP_PREF_EXTENDED_DETAIL), "No valid case for switch variable 'pref'");

    MapSetPref(MAP_PREF_DEBUG, 1);
    EXPECT_EQ(MapGetPref(MAP_PREF_DEBUG), 1u);
    MapSetPref(MAP_PREF_DEBUG, 0);
    const uint32_t reflections = MapGetPref(MAP_PREF_REFLECTIONS);
    MapSetPref(MAP_PREF_REFLECTIONS, 3);
    EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), 3u);
    LogCapture log;
    MapSetPref(MAP_PREF_REFLECTIONS, 4);  // a saved setting out of range is refused, not fatal
    EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), 3u);
    EXPECT_EQ(log.lines.size(), 1u);
    MapSetPref(MAP_PREF_REFLECTIONS, reflections);
    MapSetPref(MAP_PREF_TEX_QUALITY, 4);
    EXPECT_EQ(MapGetPref(MAP_PREF_TEX_QUALITY), 4u);
    MapSetPref(MAP_PREF_TEX_QUALITY, 2);
}

// The path questions on a small path map: one floor of two unconnected slabs.
struct MapPaths : testing::Test {
    MapPaths()
        : floor(PathFixtureMap({PathFixturePlane({{0, 100, 0, 1000, 0, 1000}, {500, 600, 0, 1000, 0, 1000}}),
},
                               0, 0, 1000, 1000)),
          map(floor.path, {0, 0, 1000, 1000}, 3) {}
    PathFixtureImport floor;
    MapPathLoan       map;
};

PathPoint P(float x, float y, uint32_t plane = 0) {
    return {{x, y}, plane, nullptr};
}

TEST_F(MapPaths, DistanceEdgeCases) {
    const struct {
        PathPoint a, b;
        float     limit;
        bool      straight;
        float     want;
    } cases[] = {
        {P(100, 50), P(100.5f, 50), 10, false, 0.5f},   // no search
        {P(100, 50), P(400, 90), 1000, false, std::hypot(300.0f, 40.0f)},
        {P(100, 50), P(100, 300), 1000, false, 1001},  // between the slabs: unreachable
        {P(100, 50), P(100, 300), 1000, true, 250},    // straight asks no path
        {P(100, 50), P(900, 50), 300, false, 301},     // beyond the limit
        {P(100, 50), P(100, 50, 1), 1000, false, 1001},  // a plane the map does not have
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.position.x << "," << c.a.position.y << " -> " << c.b.position.x
                                        << "," << c.b.position.y << " plane " << c.b.plane);
        EXPECT_NEAR(MapQueryPathDistance(c.a, c.b, c.limit, c.straight), c.want, 1e-3f);
        EXPECT_EQ(MapQueryPathDistance(c.a, c.b, c.limit, c.straight),
                  MapQueryPathDistance(c.b, c.a, c.limit, c.straight))
            << "symmetric";
    }
    EXPECT_EQ(MapGetId(), 3u);
}

// The same edge cases on the set's map's own path (bloated by MapCreate with
// the barrel's outlines): round the first barrel, on the level ground about it.
TEST_F(MapObject, PathDistanceEdgeCasesOnTheSetsMap) {
    WriteBarrel();
    CreateSetMap(SetMap());
    CMap* map = MapGetCurrent();
    ASSERT_TRUE(map->path && map->props);
    TArray<PropPlacement> placements;
    PropsGetPlacements(map->props, &placements);
    const Vec2      c = {placements[0].position.x, placements[0].position.y};
    const PathPoint east{{c.x + 150, c.y}, 0, nullptr}, west{{c.x - 150, c.y}, 0, nullptr};
    const PathPoint nowhere{c, 50, nullptr}, near{{c.x + 150.5f, c.y}, 0, nullptr};
    ASSERT_TRUE(MapIsPointOnPath(east));
    ASSERT_TRUE(MapIsPointOnPath(west));
    const struct {
        const char* name;
        PathPoint   a, b;
        float       limit;
        bool        straight;
        float       lo, hi;  // the distance's range
    } cases[] = {
        {"round the barrel", east, west, 5000, false, 300.5f, 150 * 3.1416f + 10},
        {"straight through it", east, west, 5000, true, 300, 300},
        {"half a unit: no search", east, near, 5000, false, 0.5f, 0.5f},
        {"beyond the limit", east, west, 250, false, 251, 251},
        {"a plane the map does not have: unreachable", east, nowhere, 5000, false, 5001, 5001},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const float d = MapQueryPathDistance(k.a, k.b, k.limit, k.straight);
        EXPECT_GE(d, k.lo - 1e-3f);
        EXPECT_LE(d, k.hi + 1e-3f);
        EXPECT_EQ(MapQueryPathDistance(k.b, k.a, k.limit, k.straight), d) << "symmetric";
    }
    PathPoint out[4];
    uint32_t  count = 9;
    MapFindPathTo(east, east, 100, 4, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].position.x, east.position.x);
    EXPECT_EQ(out[0].position.y, east.position.y);
}

TEST_F(MapPaths, FindPathToFromEqualToIsTheTarget) {
    PathPoint out[4];
    uint32_t  count = 9;
    MapFindPathTo(P(100, 50), P(100, 50), 100, 4, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].position.x, 100);
    EXPECT_EQ(out[0].position.y, 50);
    MapFindPathAlong(P(100, 50), {0, 0}, false, 4, &count, out);
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(MapIsPointOnPath(P(100, 50)));
    EXPECT_FALSE(MapIsPointOnPath(P(100, 300)));
}

}  // namespace

namespace {

// The camera of the snapshot and debug view tests over the set's map: a
// 60-degree view reaching 20000 units at 160 x 96, with the environment's
// light, which maps do not carry yet.
const Vec3 kOverEye{4620, 2640, -1400}, kOverTarget{4740, 3080, -560}, kOverUp{0, 0, -1};

void LookOverTheSetMap() {
    GrTransResetStacks();
    const float halfWidth = 20000 * std::tan(3.14159265f / 6);
    const Rect  window    = {-halfWidth, -halfWidth * 96 / 160, halfWidth, halfWidth * 96 / 160};
    GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, 20000);
    TerrainSetLightConstants(0xFFFFF0D8, 0.75f, 0xFF90A0C0, 0.45f, {0.35f, 0.25f, 0.9f});
}

// The world drawn by the caller from MapRender's list, and the same world
// rendered by MapRenderSnapshot into a render target from that camera: the
// same pixels (GL ES on llvmpipe, headless).
TEST_F(MapObject, SnapshotIntoATargetMatchesTheRenderedWorld) {
    ModelGlScene scene(160, 96);
    if (!scene.Ready())
        GTEST_SKIP() << "no GL ES device";
    // The waves run on across maps: from their start, whatever ran before
    // in the process (at some phases a pixel of the lake rounds apart).
    MapWaterResetWaves();
    CreateSetMap(SetMap());
    LookOverTheSetMap();
    const Vec3 eye = kOverEye, target = kOverTarget, up = kOverUp;
    MapSetTerrainBudget(2);
    Vec3 direction{};
    TArray<HGrModel> list;
    // The terrain builds the chunks in view a slice per frame.
    for (int i = 0; i < 60; ++i)
        MapSetView(0.1f, eye, target, up, &direction);
    // The valleys below the environment's water level are in view: a water
    // frame, cleared to the fog colour, as the snapshot's is.
    EXPECT_EQ(MapGetCurrent()->renderFlags & 0x2, 0x2u);
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    ModelSetView(eye.x, eye.y, eye.z, direction.x, direction.y, direction.z);
    // The water shows its reflection: the pass runs first, as the snapshot's does.
    MapRenderReflection(0, 0, nullptr);
    bool     clear = false;
    uint32_t color = 0;
    MapRender(0, &list, nullptr, &clear, &color);
    EXPECT_TRUE(clear);
    ASSERT_GT(list.Count(), 0u);
    const uint32_t dims[2] = {scene.width, scene.height};
    GrDeviceClear(scene.device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &color);
    GrDeviceDrawModels(scene.device, list.Count(), list.Ptr(), 0);
    std::vector<uint32_t> drawn(size_t(scene.width) * scene.height);
    ASSERT_TRUE(GrDeviceReadPixels(scene.device, GR_FORMAT_ARGB_8888, dims, drawn.data()));
    GrDeviceEndFrame(scene.device);
    size_t ground = 0;
    for (uint32_t& p : drawn) {
        p &= 0xFFFFFF;  // the window has no alpha, the target has
        ground += p != 0;
    }
    EXPECT_GT(ground, drawn.size() / 2) << "the terrain fills most of the view";

    // Read back from the target: bottom row first on this back end.
    auto snapshot = [&](const Vec3& from) {
        HGrTexture target2 = GrTextureCreateRenderTarget({scene.width, scene.height}, true);
        EXPECT_TRUE(target2);
        MapRenderSnapshot(from, target, up, target2);
        GrDeviceSetRenderTarget(scene.device, target2, false, nullptr);
        std::vector<uint32_t> read(drawn.size());
        EXPECT_TRUE(GrDeviceReadPixels(scene.device, GR_FORMAT_ARGB_8888, dims, read.data()));
        for (uint32_t& p : read)
            p &= 0xFFFFFF;
        GrDeviceSetRenderTarget(scene.device, nullptr, true, nullptr);
        GrDeviceEndFrame(scene.device);
        HandleClose(HandleRecOf(target2));
        return read;
    };
    // The target and the window round the same colours apart by at most
    // one step a channel (measured: one).
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 1)
                return false;
        return true;
    };
    auto differing = [&](const std::vector<uint32_t>& read) {
        size_t same = 0, flipped = 0;
        for (uint32_t y = 0; y < scene.height; ++y)
            for (uint32_t x = 0; x < scene.width; ++x) {
                const uint32_t d = drawn[size_t(y) * scene.width + x];
                same += !near(read[size_t(y) * scene.width + x], d);
                flipped += !near(read[size_t(scene.height - 1 - y) * scene.width + x], d);
            }
        return std::min(same, flipped);
    };
    EXPECT_EQ(differing(snapshot(eye)), 0u);
    // The check can fail: another camera gives another picture.
    // (The water surface, flat and centred under the eye, is alike in both.)
    EXPECT_GT(differing(snapshot({eye.x + 300, eye.y, eye.z})), drawn.size() / 20);
    // The stored camera is back.
    EXPECT_EQ(MapGetCurrent()->eye.x, eye.x);
    EXPECT_EQ(MapGetCurrent()->renderModels.Count(), 0u);
    // The terrain's models go before the device.
    MapDestroy();
}


// The visibility debug view in the map's frame (GL ES on llvmpipe): with the
// debug mode at 1 MapSetView paints the window's picture and MapRender lists
// the two box models and, last, the picture's quad; drawn alone the quad
// covers one corner of the frame, in the picture's colours on average. At 0
// none of them is listed; MapDestroy releases them.
TEST_F(MapObject, VisibilityDebugViewInTheFrame) {
    ModelGlScene scene(160, 96);
    if (!scene.Ready())
        GTEST_SKIP() << "no GL ES device";
    CreateSetMap(SetMap());
    LookOverTheSetMap();
    Vec3 direction{};
    auto list = [&](uint32_t debug, TArray<HGrModel>* models) {
        MapSetPref(MAP_PREF_DEBUG, debug);
        MapSetView(0, kOverEye, kOverTarget, kOverUp, &direction);
        GrTransLookAt(GR_TRANSFORM_VIEW, &kOverEye, &kOverTarget, &kOverUp);
        ModelSetView(kOverEye.x, kOverEye.y, kOverEye.z, direction.x, direction.y, direction.z);
        bool     clear = false;
        uint32_t color = 0;
        MapRender(0, models, nullptr, &clear, &color);
    };
    // The map's first frames show everything and the terrain builds its
    // chunks over some frames.
    MapSetTerrainBudget(2);
    for (int i = 0; i < 60; ++i) {
        TArray<HGrModel> models;
        list(0, &models);
    }
    TArray<HGrModel> plain, shown;
    list(0, &plain);
    EXPECT_FALSE(MapVisDebugBuilt());
    list(1, &shown);
    ASSERT_TRUE(MapVisDebugBuilt());
    MapSetPref(MAP_PREF_DEBUG, 0);
    std::vector<HGrModel> added;
    for (HGrModel m : shown)
        if (std::find(plain.begin(), plain.end(), m) == plain.end())
            added.push_back(m);
    ASSERT_EQ(added.size(), 3u);
    ASSERT_EQ(shown.Count(), plain.Count() + 3);
    EXPECT_EQ(added.back(), shown[shown.Count() - 1]) << "the quad goes last";
    std::vector<uint16_t> image(MAP_VIS_DEBUG_CX * MAP_VIS_DEBUG_CY);
    ASSERT_TRUE(MapVisDebugBuildImage(image.data()));

    const uint32_t        dims[2] = {scene.width, scene.height}, black = 0;
    const HGrModel        quad    = shown[shown.Count() - 1];
    std::vector<uint32_t> drawn(size_t(scene.width) * scene.height);
    GrDeviceClear(scene.device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &black);
    GrDeviceDrawModels(scene.device, 1, &quad, 0);
    ASSERT_TRUE(GrDeviceReadPixels(scene.device, GR_FORMAT_ARGB_8888, dims, drawn.data()));
    GrDeviceEndFrame(scene.device);

    // The quad spans 0.4 of the frame from its left edge and from its top or
    // bottom edge (the back end's row order decides which).
    const uint32_t qw = uint32_t(0.4f * float(scene.width)), qh = uint32_t(0.4f * float(scene.height));
    uint32_t       top = 0, bottom = 0, outside = 0;
    for (uint32_t y = 0; y < scene.height; ++y)
        for (uint32_t x = 0; x < scene.width; ++x) {
            if ((drawn[y * scene.width + x] & 0xFFFFFF) == 0)
                continue;
            const bool inTop = x <= qw && y <= qh, inBottom = x <= qw && y + qh + 1 >= scene.height;
            top += inTop;
            bottom += inBottom;
            outside += !inTop && !inBottom;
        }
    EXPECT_EQ(outside, 0u);
    EXPECT_GT(std::max(top, bottom), qw * qh * 9 / 10);
    EXPECT_EQ(std::min(top, bottom), 0u);
    // Its mean colour is the picture's, each channel within 8.
    const bool fromTop = top > bottom;
    double     got[3] = {}, want[3] = {};
    uint32_t   n = 0;
    for (uint32_t y = 1; y + 1 < qh; ++y)
        for (uint32_t x = 1; x + 1 < qw; ++x, ++n) {
            const uint32_t p = drawn[(fromTop ? y : scene.height - 1 - y) * scene.width + x];
            for (int c = 0; c < 3; ++c)
                got[c] += p >> (16 - 8 * c) & 0xFF;
        }
    for (uint16_t t : image) {
        const uint32_t r = t >> 11, g = t >> 5 & 0x3F, b = t & 0x1F;
        want[0] += (r << 3 | r >> 2), want[1] += (g << 2 | g >> 4), want[2] += (b << 3 | b >> 2);
    }
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c] / n, want[c] / double(image.size()), 8) << "channel " << c;
    MapDestroy();
    EXPECT_FALSE(MapVisDebugBuilt());
}


// The water tests' camera: above the set's map looking down into its valley
// through a 160 x 96 projection, the view set 30 times so that the terrain's
// budget has brought the water into the frame.
const Vec3 kValleyEye{4608, 600, -2500}, kValleyTarget{4608, 2500, 0}, kValleyUp{0, 0, -1};

Vec3 LookIntoTheValley() {
    GrTransResetStacks();
    const float halfWidth = 20000 * std::tan(3.14159265f / 6);
    const Rect  window    = {-halfWidth, -halfWidth * 96 / 160, halfWidth, halfWidth * 96 / 160};
    GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, 20000);
    MapSetTerrainBudget(2);
    Vec3 direction{};
    for (int i = 0; i < 30; ++i)
        MapSetView(0.1f, kValleyEye, kValleyTarget, kValleyUp, &direction);
    return direction;
}

// The zones join the reflection pass with the reflections preference at 3
// (or at 2 when the environment's water flags admit them), not at 1: the
// instances seen in the water (here a level-2 layer added to the set's
// meadow) are animated for this frame by the pass alone.
TEST_F(MapObject, TheReflectionPassTakesTheZonesByThePreference) {
    ModelGlScene scene(160, 96);
    if (!scene.Ready())
        GTEST_SKIP() << "no GL ES device";
    ContentMap       m      = SetMap();
    ContentZoneLayer coarse = m.zones.defs[0].layers[0];
    coarse.spacing          = 30;  // level 2
    coarse.flags            = {0x1, 0x1};  // wherever the ground lies
    m.zones.defs[0].layers.push_back(coarse);
    // The meadow moved round the point the camera looks at.
    float centre[2] = {};
    for (const auto& v : m.zones.zones[0].vertices)
        centre[0] += v[0] / float(m.zones.zones[0].vertices.size()), centre[1] += v[1] / float(m.zones.zones[0].vertices.size());
    for (auto& v : m.zones.zones[0].vertices)
        v[0] += kValleyTarget.x - centre[0], v[1] += kValleyTarget.y - centre[1];
    CreateSetMap(m);
    CMap* map = MapGetCurrent();
    ASSERT_TRUE(map->environment && map->water && map->zones);
    const Vec3 eye = kValleyEye, target = kValleyTarget, up = kValleyUp;
    Vec3       direction = LookIntoTheValley();
    ASSERT_NE(map->renderFlags & 0x2, 0u) << "water in view";
    ASSERT_TRUE(EnvGetWaterReflect(map->environment));
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    ModelSetView(eye.x, eye.y, eye.z, direction.x, direction.y, direction.z);
    const std::vector<IZones::Prop*> mirrored = map->zones->map.visibleProps[1];
    ASSERT_FALSE(mirrored.empty());
    const uint32_t before = MapGetPref(MAP_PREF_REFLECTIONS);
    const bool     admitted = EnvGetWaterFlags(map->environment) & 2;
    for (const uint32_t pref : {1u, 2u, 3u}) {
        MapSetView(0.1f, eye, target, up, &direction);
        MapSetPref(MAP_PREF_REFLECTIONS, pref);
        MapRenderReflection(0.1f, 0, nullptr);
        const bool want = pref == 3 || (pref == 2 && admitted);
        for (const IZones::Prop* p : map->zones->map.visibleProps[1])
            EXPECT_EQ(p->lastFrame == map->frame, want) << "preference " << pref;
    }
    MapSetPref(MAP_PREF_REFLECTIONS, before);
    MapDestroy();
}

// The set's thicket (levels 1 and 2) and scree (levels 3 and 4) drawn by
// MapRender with the set's cover models in the archive: each instance seen
// in the frame has changed the pixel its position projects to (the device
// matrices applied with glm) from the same view of the map without zones.
TEST_F(MapObject, ZoneInstancesOfEveryInstancedLevelAppearWhereTheyProject) {
    ModelGlScene scene(320, 240);
    if (!scene.Ready())
        GTEST_SKIP() << "no GL ES device";
    for (const uint32_t base : {CONTENT_MAP_COVER_TUFT_BASE, CONTENT_MAP_COVER_BUSH_BASE, CONTENT_MAP_COVER_STONE_BASE,
                                0x2010u, 0x2011u}) {
        ContentBytes file;
        ContentWriteFile(*ContentFind(base), CONTENT_DEFAULT_SEED, &file);
        m_archive->Write(ContentFileIdOf(base), 0, file);
    }
    CreateSetMap(SetMap());
    CMap* map = MapGetCurrent();
    ASSERT_TRUE(map->zones);
    CZones* zones = map->zones;
    const Vec3 up{0, 0, -1};
    // Looking north at 30 degrees down onto each zone's middle.
    struct View {
        const char* name;
        const float* bounds;
        uint32_t     levels[2];
    } views[] = {{"thicket", CONTENT_MAP_THICKET, {1, 2}}, {"scree", CONTENT_MAP_SCREE, {3, 4}}};
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        const float x = (v.bounds[0] + v.bounds[2]) / 2, y = (v.bounds[1] + v.bounds[3]) / 2;
        const Vec3  target{x, y, MapGetTerrainAltitude({x, y, 0})};
        const Vec3  eye{x, y - 1100, MapGetTerrainAltitude({x, y - 1100, 0}) - 650};
        Vec3        direction{};
        GrTransResetStacks();
        const float halfWidth = 20000 * std::tan(3.14159265f / 6);
        const Rect  window    = {-halfWidth, -halfWidth * 0.75f, halfWidth, halfWidth * 0.75f};
        GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, 20000);
        MapSetTerrainBudget(2);
        for (int i = 0; i < 40; ++i)
            MapSetView(0.1f, eye, target, up, &direction);
        GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        ModelSetView(eye.x, eye.y, eye.z, direction.x, direction.y, direction.z);
        float view[16], proj[16];
        GrTransGetDeviceMatrices(view, proj);
        const glm::mat4 clip = glm::make_mat4(proj) * glm::make_mat4(view);
        // The same frame without the zones' models, then with them.
        auto render = [&](bool withZones) {
            map->zones = withZones ? zones : nullptr;
            bool             clear = false;
            uint32_t         color = 0;
            TArray<HGrModel> list;
            MapRender(0, &list, nullptr, &clear, &color);
            map->zones = zones;
            return scene.gl.DrawModels(list.Count(), list.Ptr(), color);  // rows from the top
        };
        const std::vector<uint32_t> bare = render(false), drawn = render(true);
        for (const uint32_t level : v.levels) {
            SCOPED_TRACE(level);
            uint32_t inFrame = 0, changed = 0, all = 0, made = 0, now = 0;
            const IZones::IntRect a = zones->map.levels[level].active;
            for (int32_t y = a.y0; y < a.y1; ++y)
                for (int32_t x = a.x0; x < a.x1; ++x)
                    if (const uint32_t word = *IZones::ZoneMapCellWord(&zones->map, level, x, y))
                        for (uint32_t i = 0; i < word >> 29; ++i) {
                            const IZones::Prop& p = IZones::ZoneMapBlock(&zones->map, word)[i];
                            ++all, made += p.model != nullptr, now += p.lastFrame == map->frame;
                            if (!p.model || p.lastFrame != map->frame || p.opacity < 0.5f)
                                continue;
                            const glm::vec4 c  = clip * glm::vec4(p.position.x, p.position.y, p.position.z, 1);
                            if (c.w <= 0)
                                continue;
                            const int px = int((c.x / c.w + 1) * 0.5f * float(scene.width));
                            const int py = int((1 - c.y / c.w) * 0.5f * float(scene.height));
                            if (px < 1 || py < 1 || px >= int(scene.width) - 1 || py >= int(scene.height) - 1)
                                continue;
                            ++inFrame;
                            // Within a pixel: the projected foot may fall on a texel the leaf's alpha drops.
                            bool differs = false;
                            for (int dy = -1; dy <= 1; ++dy)
                                for (int dx = -1; dx <= 1; ++dx) {
                                    const size_t at = size_t(py + dy) * scene.width + size_t(px + dx);
                                    differs |= (drawn[at] & 0xFFFFFF) != (bare[at] & 0xFFFFFF);
                                }
                            changed += differs;
                        }
            EXPECT_GE(inFrame, 2u) << all << " instances, " << made << " with models, " << now << " drawn";
            EXPECT_GE(changed * 5, inFrame * 4) << changed << " of " << inFrame;
        }
    }
    MapDestroy();
}

// The set's map has water at the environment's level in its valleys: seen
// from above it is a water frame, so the reflection pass runs and the water
// surface and the shore strips join the list, which draws (GL ES, llvmpipe).
TEST_F(MapObject, WaterFramesDrawTheWaterTheReflectionAndTheShores) {
    ModelGlScene scene(160, 96);
    if (!scene.Ready())
        GTEST_SKIP() << "no GL ES device";
    CreateSetMap(SetMap());
    CMap* map = MapGetCurrent();
    ASSERT_TRUE(map->environment && map->water && map->shore);
    const Vec3 eye = kValleyEye, target = kValleyTarget, up = kValleyUp;
    Vec3       direction = LookIntoTheValley();
    ASSERT_NE(map->renderFlags & 0x2, 0u) << "water in view";
    // The strips take the environment's sun: byte = floor((L.z x diffuse +
    // ambient) x 255), the diffuse its colour, the ambient its second colour.
    EnvLightGroup light;
    EnvGetLight(map->environment, &light);
    Vec3 sun;
    EnvGetLightDirection(map->environment, &sun);
    const uint8_t d[3] = {light.lightColor.b, light.lightColor.g, light.lightColor.r};
    const uint8_t a[3] = {light.lightColor2.b, light.lightColor2.g, light.lightColor2.r};
    for (int i = 0; i < 3; ++i) {
        const double v = std::floor((double(sun.z) * d[i] / 255 * light.lightIntensity +
                                     double(a[i]) / 255 * light.lightIntensity2) * 255);
        EXPECT_NEAR(map->shore->color[i], std::clamp(v, 0.0, 255.0), 1) << i;  // float against double
    }
    EXPECT_NE(map->shore->color[0] & map->shore->color[1] & map->shore->color[2], 255) << "not the default white";
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    ModelSetView(eye.x, eye.y, eye.z, direction.x, direction.y, direction.z);
    MapRenderReflection(0.1f, 0, nullptr);
    EXPECT_EQ(map->renderModels.Count(), 0u);
    // The mirrored sky fills the reflection target, cleared to 0 before.
    HGrTexture reflection = map->water->reflectionTarget;
    ASSERT_TRUE(reflection);
    {
        const uint32_t w = map->water->reflectionSize[0], h = map->water->reflectionSize[1], size[2] = {w, h};
        std::vector<uint32_t> image(size_t(w) * h);
        GrDeviceSetRenderTarget(scene.device, reflection, false, nullptr);
        ASSERT_TRUE(GrDeviceReadPixels(scene.device, GR_FORMAT_ARGB_8888, size, image.data()));
        GrDeviceSetRenderTarget(scene.device, nullptr, true, nullptr);
        GrDeviceEndFrame(scene.device);
        size_t drawn = 0;
        for (uint32_t argb : image)
            drawn += (argb & 0xFFFFFF) != 0;
        EXPECT_GT(drawn, image.size() / 2);
    }
    TArray<HGrModel> list;
    bool             clear = false;
    uint32_t         color = 0;
    MapRender(0.1f, &list, nullptr, &clear, &color);
    bool water = false;
    for (HGrModel m : list)
        water |= m == map->water->m_model;
    EXPECT_TRUE(water);
    uint32_t shores = 0;
    for (const ShrCell& cell : map->shore->map.m_grid)
        for (HGrModel m : list)
            shores += cell.a && (m == cell.a || m == cell.b);
    EXPECT_GT(shores, 0u) << "the lake's strips";
    EXPECT_TRUE(clear) << "a water frame is cleared to the fog colour";
    EnvColor fog;
    EnvGetFogColor(map->environment, &fog);
    EXPECT_EQ(color, 0xFF000000u | uint32_t(fog.r) << 16 | uint32_t(fog.g) << 8 | fog.b);
    const uint32_t black = 0, dims[2] = {scene.width, scene.height};
    GrDeviceClear(scene.device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &black);
    GrDeviceDrawModels(scene.device, list.Count(), list.Ptr(), 0);
    std::vector<uint32_t> drawn(size_t(scene.width) * scene.height);
    ASSERT_TRUE(GrDeviceReadPixels(scene.device, GR_FORMAT_ARGB_8888, dims, drawn.data()));
    GrDeviceEndFrame(scene.device);
    MapDestroy();
}

}  // namespace
