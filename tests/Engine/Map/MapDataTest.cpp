// The map file: the content set's map bloated and loaded equals what its
// writer put in, and the loader's edge cases as one table each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Base/Rtl/Riff.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/Elements/MapCollision.h"
#include "Engine/Map/Elements/MapLight.h"
#include "Engine/Map/Elements/MapLocations.h"
#include "Engine/Map/Elements/MapVisData.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Model/MdlTex.h"
#include "content/ContentMap.h"
#include "support/LogCapture.h"

namespace {

constexpr char16_t kFile[] = u"scene.map";

struct MapFiles : testing::Test {
    static void SetUpTestSuite() { TrnTableInit(); }

    void SetUp() override {
        ContentRng rng(7);
        ContentMapMake(rng, &m);
        // No archive here to fetch the set's grass tile from.
        for (std::u16string& name : m.terrain.tileNames)
            name = TERRAIN_SOLID_TILE;
        ContentMapWrite(m, CONTENT_MAP_FAULT_NONE, &stripped);
    }

    // The stripped file bloated, or an empty array.
    TArray<uint8_t> Bloat(const ContentBytes& file, MapStage target = MAP_STAGE_BLOAT) {
        MsProgress      progress;
        TArray<uint8_t> out;
        if (!MapDataBloat(kFile, uint32_t(file.size()), file.data(), MAP_TYPE_CLIENT, target, &progress, &out,
                          nullptr, nullptr))
            out.SetCount(0);
        return out;
    }

    CMap* Load(const TArray<uint8_t>& bloated, MsProgress* progress) {
        return MapDataLoad(MAP_TYPE_CLIENT, kFile, bloated.Count(), bloated.Ptr(), progress);
    }

    ContentMap   m;
    ContentBytes stripped;
};

uint32_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

std::vector<float> Progress;
void Record(uint32_t, uint32_t, float value) {
    Progress.push_back(value);
}

TEST_F(MapFiles, TheSetsMapBloatsAndLoadsAsWritten) {
    const TArray<uint8_t> bloated = Bloat(stripped);
    ASSERT_GT(bloated.Count(), 0u);
    Progress.clear();
    MsProgress progress(Record);
    CMap*      map = Load(bloated, &progress);
    ASSERT_TRUE(map);

    // Parameters: the extent as written; the path rectangle, keyed for the
    // bloat's text, decodes under the file's own name to other words.
    EXPECT_EQ(map->params.rect.x0, m.x0);
    EXPECT_EQ(map->params.rect.y1, m.y1);
    EXPECT_EQ(map->params.flags, m.flags);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(map->params.pathRect[i],
                  Bits(m.pathRect[i]) ^ MapParamsPathKey(MAP_PARAMS_BLOAT_TEXT) ^ MapParamsPathKey(kFile));

    // Mission: cameras and the three start lists.
    EXPECT_EQ(map->mission.eye.z, m.eye[2]);
    EXPECT_EQ(map->mission.target.y, m.target[1]);
    for (uint32_t l = 0; l < 2; ++l) {
        ASSERT_EQ(MapMissionGetStartCount(map->mission, l), m.starts[l].size());
        for (uint32_t i = 0; i < m.starts[l].size(); ++i) {
            const MapMissionStart* s = MapMissionGetStart(map->mission, l, i);
            EXPECT_EQ(s->x, float(m.starts[l][i].x));
            EXPECT_EQ(s->y, float(m.starts[l][i].y));
            EXPECT_FLOAT_EQ(s->angle, float(m.starts[l][i].angle * M_PI / 127));
            EXPECT_EQ(s->value, m.starts[l][i].value);
        }
    }
    EXPECT_FLOAT_EQ(MapMissionGetStart(map->mission, 0, 0)->angle, -float(M_PI));  // angle byte -127
    EXPECT_FLOAT_EQ(MapMissionGetStart(map->mission, 0, 1)->angle, float(M_PI));   // and 127
    ASSERT_EQ(MapMissionGetStartCount(map->mission, 2), m.pairs.size());
    for (uint32_t i = 0; i < m.pairs.size(); ++i) {
        const MapMissionStart* s = MapMissionGetStart(map->mission, 2, i);
        EXPECT_EQ(Bits(s->x), m.pairs[i].first);
        EXPECT_EQ(Bits(s->y), m.pairs[i].second);
        EXPECT_EQ(s->angle, 0.0f);
        EXPECT_EQ(s->value, 0u);
    }
    EXPECT_EQ(MapMissionGetStart(map->mission, 0, uint32_t(m.starts[0].size())), nullptr);

    // Lights: one omni light per entry, intensity code x 0.234375 - 30.
    ASSERT_TRUE(map->light);
    ASSERT_EQ(map->light->records.Count(), m.lights.size());
    ASSERT_EQ(map->light->lights.Count(), m.lights.size());
    for (uint32_t i = 0; i < m.lights.size(); ++i) {
        const MapLightRecord& r = map->light->records[i];
        const ContentMapLight& w = m.lights[i];
        EXPECT_EQ(r.position.x, float(w.x));
        EXPECT_EQ(r.position.z, float(w.z));
        EXPECT_EQ(r.rangeStart, float(w.rangeStart));
        EXPECT_EQ(r.rangeEnd, float(w.rangeEnd));
        EXPECT_EQ(0, std::memcmp(r.color, w.color, 3));
        EXPECT_EQ(r.intensity, float(w.intensityCode * 0.234375 - 30.0));
        EXPECT_TRUE(map->light->lights[i]);
    }
    EXPECT_EQ(map->light->records[0].intensity, -30.0f);  // code 0
    EXPECT_EQ(map->light->records[1].intensity, 0.0f);    // code 128

    // Locations: expanded by the bloat.
    ASSERT_TRUE(map->locations);
    for (uint32_t l = 0; l < 2; ++l) {
        ASSERT_EQ(map->locations->lists[l].Count(), m.locations[l].size());
        for (uint32_t i = 0; i < m.locations[l].size(); ++i) {
            const MapLocation&        got  = map->locations->lists[l][i];
            const ContentMapLocation& want = m.locations[l][i];
            EXPECT_EQ(got.x, want.x);
            EXPECT_EQ(got.y, want.y);
            EXPECT_FLOAT_EQ(got.value, float(want.valueCode * 65535.0 / 65536.0));
            EXPECT_FLOAT_EQ(got.angle, float(want.angleCode * 2 * M_PI / 256));
        }
    }
    EXPECT_FLOAT_EQ(map->locations->lists[0][0].angle, float(M_PI));  // code 128
    EXPECT_EQ(map->locations->lists[0][0].value, 65534.0f);           // code 65535

    // Cube samples: where and how they were written, each with a texture;
    // sample 0 serves the whole map.
    ASSERT_TRUE(map->cubeMap);
    ASSERT_EQ(map->cubeMap->samples.Count(), m.cubes.size());
    for (uint32_t i = 0; i < m.cubes.size(); ++i) {
        const CubeMapSample& s = map->cubeMap->samples[i];
        EXPECT_EQ(s.x, m.cubes[i].x);
        EXPECT_EQ(s.z, m.cubes[i].z);
        EXPECT_EQ(s.flags, m.cubes[i].flags);
        EXPECT_TRUE(s.texture);
        EXPECT_EQ(CubeMapGetNearest(map->cubeMap, Vec3{m.cubes[i].x, m.cubes[i].y, m.cubes[i].z}), s.texture);
    }
    HGrTextureCube global = CubeMapGetGlobal(map->cubeMap, 1);
    EXPECT_TRUE(global);
    HandleCloseOpt(HandleRecOf(global));

    // Vis data: every chunk's heights as the run coding wrote them; an
    // absent chunk leaves the outputs alone.
    ASSERT_TRUE(map->visData);
    for (uint32_t c = 0; c < m.vis.size(); ++c) {
        SCOPED_TRACE(c);
        MapVisRecord out[MAP_VISDATA_OUTPUTS];
        for (MapVisRecord& r : out)
            r.height = std::numeric_limits<float>::infinity();
        MapVisDataApply(map->visData, c % m.ChunksX(), c / m.ChunksX(), out);
        for (uint32_t i = 0; i < MAP_VISDATA_OUTPUTS; ++i) {
            const bool kept = !m.vis[c].present || !m.vis[c].codes[i];
            ASSERT_EQ(out[i].height, kept ? std::numeric_limits<float>::infinity()
                                          : m.vis[c].base + float(m.vis[c].codes[i]) * m.vis[c].scale)
                << i;
        }
    }

    // Collision: always empty in a loaded map.
    ASSERT_TRUE(map->collision);
    EXPECT_EQ(map->collision->outlines.Count(), 0u);
    EXPECT_EQ(map->collision->points.Count(), 0u);

    // Terrain: the one TerrainImport builds from the same element, cell by cell.
    ASSERT_TRUE(map->terrain);
    ContentBytes element;
    ContentTerrainWriteStripped(m.terrain, &element);
    TArray<uint8_t> records;
    const Rect      rect{m.x0, m.y0, m.x1, m.y1};
    ASSERT_TRUE(TerrainBloatRecords(rect, uint32_t(element.size()), element.data(), nullptr, &records));
    CTerrain* reference = TerrainImport(rect, m.flags, records.Count(), records.Ptr(), nullptr, 0, nullptr);
    ASSERT_TRUE(reference);
    TrnCoord      dimsA{}, dimsB{};
    TArray<float> a, b;
    TerrainMapCopyHeights(map->terrain, &dimsA, &a);
    TerrainMapCopyHeights(reference, &dimsB, &b);
    EXPECT_EQ(dimsA.x, dimsB.x);
    EXPECT_EQ(dimsA.y, dimsB.y);
    ASSERT_EQ(a.Count(), b.Count());
    ASSERT_GT(a.Count(), 0u);
    for (uint32_t i = 0; i < a.Count(); ++i)
        ASSERT_EQ(a[i], b[i]) << i;
    TerrainFree(reference);

    // 19 elements, one step of 1/19 each, in order (the terrain reports its
    // phases inside its own step), ending at 1.0.
    size_t at = 0;
    for (uint32_t k = 1; k <= 19; ++k) {
        const float step = float(k) / 19;
        while (at < Progress.size() && std::fabs(Progress[at] - step) > 1e-6f)
            ++at;
        EXPECT_LT(at, Progress.size()) << "no step to " << k << "/19";
    }
    EXPECT_NEAR(Progress.back(), 1.0f, 1e-6f);
    EXPECT_EQ(progress.Depth(), 1u);
    MapDataDestroy(map);
}

}  // namespace
