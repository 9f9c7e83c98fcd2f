// Filling the zone levels: cells give the same instances however the focus
// reached them, the terrain test and the orientation against hand-worked
// tables, the slot offsets of pattern 4, the last model as the fallback,
// fading by distance and by the camera, and placement collection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "Engine/Map/Terrain/Terrain.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Zones/ZonesPriv.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/Model.h"
#include "content/ContentZones.h"
#include "support/ZonesSample.h"

using namespace IZones;

namespace {

const float ZPP_RECT[4] = {0, 0, 9216, 6144};
const Rect  ZPP_MAP{0, 0, 9216, 6144};

CZones* ZppImport(const ContentZones& z) {
    ContentBytes bytes;
    ContentZonesWriteBloated(z, ZPP_RECT, CONTENT_ZONES_FAULT_NONE, &bytes);
    std::u16string names;
    for (const std::u16string& n : ContentZonesNames(z))
        names += n + u'\0';
    names += u'\0';
    CZones* zones = ZonesImport(ZPP_MAP, 0, uint32_t(bytes.size()), bytes.data(), names.c_str(), uint32_t(names.size()));
    EXPECT_TRUE(zones);
    return zones;
}

// What a cell holds, without the model handles and the opacity (the view's
// state when the cell was filled): its word's mask and count and the
// instances' bytes.
using ZppKey = std::tuple<uint32_t, int32_t, int32_t>;
struct ZppCell {
    uint32_t              maskCount;
    std::vector<uint32_t> bits;
    bool operator==(const ZppCell&) const = default;
};

std::vector<uint32_t> ZppBits(const Prop& p) {
    const float f[] = {p.position.x, p.position.y, p.position.z, p.forward.x, p.forward.y, p.forward.z,
                       p.up.x,       p.up.y,       p.up.z,       p.scale,     p.fadeTimer};
    std::vector<uint32_t> out(std::size(f) + 3);
    std::memcpy(out.data(), f, sizeof f);
    out[std::size(f)]     = p.mipLevel | p.lit << 8;
    out[std::size(f) + 1] = p.modelSlot | p.modelNumber << 8;
    std::memcpy(&out[std::size(f) + 2], &p.layer->spacing, 4);  // which layer, across elements
    return out;
}

std::map<ZppKey, ZppCell> ZppSnapshot(CZones* zones) {
    std::map<ZppKey, ZppCell> out;
    for (uint32_t l = 0; l < ZONE_LEVEL_COUNT; ++l) {
        const IntRect a = zones->map.levels[l].active;
        for (int32_t y = a.y0; y < a.y1; ++y) {
            for (int32_t x = a.x0; x < a.x1; ++x) {
                const uint32_t word = *ZoneMapCellWord(&zones->map, l, x, y);
                if (!word)
                    continue;
                ZppCell     c{word >> 24, {}};
                const Prop* block = ZoneMapBlock(&zones->map, word);
                for (uint32_t i = 0; i < word >> 29; ++i) {
                    const auto b = ZppBits(block[i]);
                    c.bits.insert(c.bits.end(), b.begin(), b.end());
                }
                out[{l, x, y}] = c;
            }
        }
    }
    return out;
}

uint32_t ZppCount(const std::map<ZppKey, ZppCell>& s, uint32_t level) {
    uint32_t n = 0;
    for (const auto& [k, c] : s)
        if (std::get<0>(k) == level)
            n += c.maskCount >> 5;
    return n;
}

// Flat ground 100 units above the zones' water level (z = -100), a 45-degree
// band and a 70-degree band rising to the east; tile type 1 (flag 0x2) in
// the north-west and type 2 (flag 0x40) in the north-east.
CTerrain* ZppTerrain() {
    CTerrain* t = TerrainCreate(ZPP_MAP, 0);
    for (uint32_t y = 0; y <= t->adjDims.y; ++y) {
        for (uint32_t x = 0; x <= t->adjDims.x; ++x) {
            float h = -100;
            if (x > 40 && x <= 60)
                h -= float(x - 40) * 96;
            else if (x > 60)
                h -= 20 * 96 + float(x - 60) * 96 * 2.75f;
            t->mapMgr.heights.At(x, y) = h;
        }
    }
    for (uint32_t y = 0; y < t->adjDims.y; ++y)
        for (uint32_t x = 0; x < t->adjDims.x; ++x)
            t->mapMgr.tileIds.At(x, y) = y < 16 ? (x < 20 ? 1 : x > 70 ? 2 : 0) : 0;
    const uint32_t info[3]  = {0, 0x2, 0x40};
    const uint8_t  bytes[3] = {0, 1, 2};
    TerrainMapSetTileInfo(&t->mapMgr, 3, info);
    TerrainMapSetTileBytes(&t->mapMgr, 3, bytes);
    TerrainMapCalcAllChunkBounds(&t->mapMgr);
    return t;
}

// The instances' models are closed with their cells; the records of their
// files go too, whatever another test left the record keeping at.
struct ZonesPop : testing::Test {
    void TearDown() override { ModelShutdown(); }
};

}  // namespace

TEST_F(ZonesPop, CellsComeBackTheSameHoweverTheFocusGotThere) {
    const ContentZones sample = ContentZonesSample(ZPP_RECT);
    CZones*            walked = ZppImport(sample);
    CZones*            jumped = ZppImport(sample);
    ASSERT_TRUE(walked && jumped);
    const Vec3 start{1500, 2500, 0}, end{1500 + 96 * 40, 2500 - 96 * 7, 0};
    ZonesSetView(walked, start, {start.x, start.y - 500, -800});
    for (int i = 1; i <= 40; ++i) {
        const Vec3 f{start.x + 96.0f * float(i), start.y - 96.0f * float(std::min(i, 7)), 0};
        ZonesSetView(walked, f, {f.x, f.y - 500, -800});
    }
    ZonesSetView(jumped, end, {end.x, end.y - 500, -800});
    const auto snapshot = ZppSnapshot(jumped);
    for (uint32_t l = 0; l < ZONE_LEVEL_COUNT; ++l) {
        EXPECT_EQ(walked->map.levels[l].active, jumped->map.levels[l].active) << l;
        EXPECT_GT(ZppCount(snapshot, l), 10u) << l;
    }
    EXPECT_TRUE(ZppSnapshot(walked) == snapshot);

    // Every level emptied and filled again, coarse to fine.
    for (uint32_t l = ZONE_LEVEL_COUNT; l-- > 0;)
        ZoneMapReleaseRect(jumped, l, jumped->map.levels[l].active);
    EXPECT_TRUE(ZppSnapshot(jumped).empty());
    for (uint32_t l = ZONE_LEVEL_COUNT; l-- > 0;)
        ZoneMapPopulateRect(jumped, l, jumped->map.levels[l].active);
    EXPECT_TRUE(ZppSnapshot(jumped) == snapshot);
    ZonesDestroy(walked);
    ZonesDestroy(jumped);
}

// Windows are filled a rectangle at a time, skipping the cells that no
// zone's coverage grid reaches: every level must hold what filling each cell
// of its window one by one gives, on the sample and on the set's map, with
// views at zones' edges and at the map's corners.
TEST_F(ZonesPop, FillingAWindowAtOnceGivesWhatEachCellGivesAlone) {
    struct Set {
        const char*  name;
        ContentZones zones;
        float        rect[4];
        std::vector<Vec3> foci;
    };
    const ContentMap setMap = ZonesSetMap();
    const Set sets[] = {
        {"sample", ContentZonesSample(ZPP_RECT), {0, 0, 9216, 6144}, {{1500, 2500, 0}, {4600, 3000, 0}, {50, 6100, 0}}},
        {"set's map", setMap.zones, {setMap.x0, setMap.y0, setMap.x1, setMap.y1},
         {{7700, 4100, 0}, {6800, 300, 0}, {setMap.x1 - 10, setMap.y0 + 10, 0}, {4600, 1656, 0}}},
    };
    for (const Set& set : sets) {
        for (const Vec3& f : set.foci) {
            SCOPED_TRACE(std::string(set.name) + " at " + std::to_string(f.x) + "," + std::to_string(f.y));
            CZones* atOnce  = ZonesImportContent(set.zones, set.rect, 0);
            CZones* oneByOne = ZonesImportContent(set.zones, set.rect, 0);
            ASSERT_TRUE(atOnce && oneByOne);
            const Vec3 eye{f.x, f.y - 500, -800};
            ZonesSetView(atOnce, f, eye);
            ZonesSetView(oneByOne, f, eye);
            for (uint32_t l = ZONE_LEVEL_COUNT; l-- > 0;)
                ZoneMapReleaseRect(oneByOne, l, oneByOne->map.levels[l].active);
            for (uint32_t l = ZONE_LEVEL_COUNT; l-- > 0;) {
                const IntRect a = oneByOne->map.levels[l].active;
                for (int32_t y = a.y0; y < a.y1; ++y)
                    for (int32_t x = a.x0; x < a.x1; ++x)
                        oneByOne->pop.PopulateCell(l, x, y);
            }
            const auto expected = ZppSnapshot(oneByOne);
            EXPECT_FALSE(expected.empty());
            EXPECT_TRUE(ZppSnapshot(atOnce) == expected);
            ZonesDestroy(atOnce);
            ZonesDestroy(oneByOne);
        }
    }
}

TEST_F(ZonesPop, PatternFourOffsetsAndTheLastModelFallback) {
    ContentZones z = ContentZonesSample(ZPP_RECT);
    // Weights no draw reaches: every instance falls back to the last model.
    z.defs[1].layers[0].weights = {0, 0};
    CZones* zones = ZppImport(z);
    ASSERT_TRUE(zones);
    ZonesSetView(zones, {4600, 3000, 0}, {4600, 2500, -800});
    uint32_t boulders = 0, stones = 0;
    for (const auto& [key, cell] : ZppSnapshot(zones)) {
        const auto [level, x, y] = key;
        const uint32_t word  = *ZoneMapCellWord(&zones->map, level, x, y);
        const Prop*    block = ZoneMapBlock(&zones->map, word);
        uint32_t       i     = 0;
        for (uint32_t s = 0; s < SLOTS_PER_CHUNK; ++s) {
            if (!(word >> 24 & 1u << s))
                continue;
            const Prop& p = block[i++];
            if (p.layer->pattern == 4) {
                ++boulders;
                // jitter + spacing = 0.4 * 1536 - 2 * 120 + 120.
                EXPECT_FLOAT_EQ(p.position.x, float(x) * 1536 + s_slotX[s] * 1536 + 494.4f);
                EXPECT_FLOAT_EQ(p.position.y, float(y) * 1536 + s_slotY[s] * 1536 + 494.4f);
            }
            if (p.layer->pattern == 3) {
                ++stones;
                EXPECT_EQ(p.modelSlot, 1u);
            }
        }
    }
    EXPECT_GT(boulders, 10u);
    EXPECT_GT(stones, 10u);
    ZonesDestroy(zones);
}

TEST_F(ZonesPop, TerrainTestTable) {
    CTerrain* terrain = ZppTerrain();
    CZones*   zones   = ZonesCreate(ZPP_MAP, 0);
    ZonesSetTerrain(zones, terrain);
    const Vec2 flat{2000, 3000}, ramp{4800, 3000}, cliff{7500, 3000}, steepType{500, 5800}, marked{8000, 5800};
    struct Case {
        Vec2     p;
        float    w;
        uint32_t flags;
        uint32_t result;
    } cases[] = {
        {{-1, 3000}, 0, 0, 2},           // beside the map
        {{2000, 6144}, 0, 0, 2},         // on its far edge
        {flat, 0, 0, 0},                 // -100 is not below -16
        {flat, -50, 0, 0},
        {flat, -90, 0, 2},               // -100 > -106: under water
        {flat, -90, 0x1, 0},             // no height test
        {flat, 0, 0x100, 2},             // needs -100 >= 120
        {flat, -300, 0x100, 0},
        {flat, 0, 0x40, 2},              // at the altitude: below it only
        {flat, -200, 0x40, 0},
        {flat, -200, 0x80, 0},
        {flat, 0, 0x80, 2},
        {steepType, 0, 0, 2},            // surface flag 0x2
        {steepType, 0, 0x200, 0},
        {marked, 0, 0x401, 0},           // surface flag 0x40 present
        {flat, 0, 0x400, 2},             // and absent
        {flat, 0, 0x11, 0},              // gentle slopes only
        {ramp, 0, 0x11, 2},
        {cliff, 0, 0x11, 2},
        {flat, 0, 0x9, 2},               // cliffs only
        {ramp, 0, 0x9, 2},
        {cliff, 0, 0x9, 0},
        {flat, 0, 0x19, 0},              // 0x10 decides when both are set
    };
    for (const Case& c : cases) {
        Vec3 n{0, 0, 0};
        EXPECT_EQ(ZoneTerrainTest(zones, c.p, 5, c.w, c.flags, &n), c.result)
            << c.p.x << "," << c.p.y << " w " << c.w << " flags " << std::hex << c.flags;
        if (!(c.flags & 0x18)) {
            EXPECT_EQ(n.z, 0.0f);  // without a slope flag the normal stays unset
        }
    }
    ZonesDestroy(zones);
    TerrainFree(terrain);
}

// The lit flag read through the terrain's own light maps, as its texture
// tasks build them from the vertex intensities: full light west of tile
// column 20, none east of it.
TEST_F(ZonesPop, TheLitFlagFollowsTheTerrainsLightMaps) {
    TrnTableInit();
    CTerrain* terrain = ZppTerrain();
    for (uint32_t y = 0; y <= terrain->adjDims.y; ++y)
        for (uint32_t x = 0; x <= terrain->adjDims.x; ++x)
            terrain->mapMgr.intensity.At(x, y) = x <= 20 ? 255 : 0;
    TerrainSetRadius(&terrain->update, 1e6f);
    const Vec3 corner{10, 6134, 0};
    TerrainUpdate(terrain, corner, corner, 0);
    while (terrain->taskMgr.m_total)
        TerrainRunTaskLoop(terrain, int64_t(1) << 40);
    int32_t    level = -1;
    HGrTexture light = TerrainGetLightMap(terrain, TrnCoord{5, 5}, &level);
    ASSERT_TRUE(light);
    HandleClose(HandleRecOf(light));

    CZones* zones = ZonesCreate(ZPP_MAP, 0);
    ZonesSetTerrain(zones, terrain);
    const Vec2 lit{500, 3000}, dark{3000, 3000};
    struct Case {
        Vec2     p;
        float    r;
        uint32_t result;
    } cases[] = {{lit, 5, 1}, {lit, 76.8f, 1}, {lit, 76.81f, 0}, {dark, 5, 0}, {{1800, 500}, 20, 1}, {{2100, 500}, 20, 0}};
    for (const Case& c : cases) {
        Vec3 n{0, 0, 0};
        EXPECT_EQ(ZoneTerrainTest(zones, c.p, c.r, 0, 0, &n), c.result) << c.p.x << "," << c.p.y << " r " << c.r;
    }
    ZonesDestroy(zones);

    // Populated, every instance's model carries creation flag 64 exactly
    // where its layer is fine enough and its ground lit; the models are made
    // when the instances are first drawn, not by the population.
    zones = ZppImport(ContentZonesSample(ZPP_RECT));
    ASSERT_TRUE(zones);
    ZonesSetTerrain(zones, terrain);
    const Vec3 focus{1900, 3000, 0};
    ZonesSetView(zones, focus, {focus.x, focus.y - 500, -800});
    uint32_t counted[2] = {};
    for (uint32_t l = 1; l < ZONE_LEVEL_COUNT; ++l) {
        const IntRect a = zones->map.levels[l].active;
        for (int32_t y = a.y0; y < a.y1; ++y)
            for (int32_t x = a.x0; x < a.x1; ++x) {
                const uint32_t word = *ZoneMapCellWord(&zones->map, l, x, y);
                for (uint32_t i = 0; word && i < word >> 29; ++i) {
                    Prop& p = ZoneMapBlock(&zones->map, word)[i];
                    EXPECT_EQ(p.model, nullptr);
                    ZoneMakeModel(&p);
                    ASSERT_TRUE(p.model);
                    if (p.position.x > 1850 && p.position.x < 2100)
                        continue;  // the light ramps between the columns
                    const bool want = p.position.x <= 1850 && p.layer->spacing <= 76.8f;
                    EXPECT_EQ((ModelFromHandle(p.model)->m_flags & 64) != 0, want)
                        << p.position.x << "," << p.position.y << " level " << l;
                    ++counted[want];
                }
            }
    }
    EXPECT_GT(counted[0], 0u);
    EXPECT_GT(counted[1], 0u);
    ZonesDestroy(zones);
    TerrainFree(terrain);
}

TEST_F(ZonesPop, OrientationTable) {
    const float s = 0.6f, c = 0.8f;
    struct Case {
        float    heading;
        Vec3     n;
        uint32_t flags;
        Vec3     forward, up;
    } cases[] = {
        {0, {0, 0, -1}, 0, {0, 1, 0}, {0, 0, -1}},            // heading 0 is exactly north
        {0, {s, 0, -c}, 0x8, {1, 0, 0}, {0, 0, -1}},          // down the slope
        {0, {0, 0, -1}, 0x8, {0, 1, 0}, {0, 0, -1}},          // no slope: the default
        {0, {s, 0, -c}, 0xC, {1, 0, 0}, {0, 0, -1}},          // 0x8 before 0x4
        {0, {s, 0, -c}, 0x4, {1, 0, 0}, {0, s, -c}},          // rows of (c, r, n)
        {0, {0, 0, -1}, 0x4, {1, 0, 0}, {0, 0, -1}},
        {0, {0, 0, -1}, 0x20, {1, 0, 0}, {0, 0, -1}},         // partly: still level
    };
    for (const Case& k : cases) {
        Vec3 f, u;
        ZoneOrient(nullptr, {0, 0}, k.heading, k.n, k.flags, &f, &u);
        EXPECT_NEAR(f.x, k.forward.x, 1e-6f) << k.flags;
        EXPECT_NEAR(f.y, k.forward.y, 1e-6f) << k.flags;
        EXPECT_NEAR(f.z, k.forward.z, 1e-6f) << k.flags;
        EXPECT_NEAR(u.x, k.up.x, 1e-6f) << k.flags;
        EXPECT_NEAR(u.y, k.up.y, 1e-6f) << k.flags;
        EXPECT_NEAR(u.z, k.up.z, 1e-6f) << k.flags;
    }
    // Following partly tilts 35 percent of the way.
    Vec3 f, u;
    ZoneOrient(nullptr, {0, 0}, 0, {s, 0, -c}, 0x20, &f, &u);
    const float len = std::sqrt(0.35f * s * 0.35f * s + (0.35f * c + 0.65f) * (0.35f * c + 0.65f));
    EXPECT_NEAR(u.y, 0.35f * s / len, 1e-6f);
    EXPECT_NEAR(u.z, -(0.35f * c + 0.65f) / len, 1e-6f);
    Vec3 g;
    ZoneOrient(nullptr, {0, 0}, 1.5707964f, {0, 0, -1}, 0, &g, &u);
    EXPECT_NEAR(g.x, 1.0f, 1e-6f);
    EXPECT_NEAR(g.y, 0.0f, 1e-6f);
}

TEST_F(ZonesPop, FadeByDistanceAndByTheCamera) {
    ZonesSetDetail(1);
    CZones* zones = ZppImport(ContentZonesSample(ZPP_RECT));
    ASSERT_TRUE(zones);
    const Vec3 focus{4600, 3000, 0};
    ZonesSetView(zones, focus, {focus.x, focus.y - 500, -800});
    const ZoneDef*   def   = zones->defs.Find(2);
    const ZoneLayer* layer = &def->layers[0];  // level 3
    ASSERT_EQ(layer->level, 3u);
    const float draw = ZoneMapDrawDistance(&zones->map, 3);
    EXPECT_EQ(draw, 16.0f * 768);
    Prop p;
    p.layer     = layer;
    p.modelSlot = 0;
    p.mipLevel  = 3;
    struct Case {
        float d, opacity;
    } cases[] = {{0, 1}, {layer->fadeStart, 1}, {(layer->fadeStart + draw) / 2, 0.5f}, {draw, 0}, {draw + 900, 0}};
    for (const Case& c : cases) {
        p.position = {focus.x + c.d, focus.y, 0};
        EXPECT_NEAR(ZoneInitialOpacity(&zones->map, p, layer, 0), c.opacity, 1e-5f) << c.d;
    }

    // Rendering: an instance at the drawing distance is not drawn; one near
    // the focus recovers from the camera fade after its delay.
    std::vector<Prop> props(2);
    props[0]          = p;
    props[0].position = {focus.x + draw, focus.y, 0};
    props[1]          = p;
    props[1].position = {focus.x + 100, focus.y, 0};
    props[1].opacity  = 0.2f;
    props[1].fadeTimer = 0;
    zones->map.visibleProps[0] = {&props[0], &props[1]};
    TArray<HGrModel> list;
    const float      timers[]   = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.5f, 1.5f};
    const float      opacities[] = {0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.6f, 1.0f};
    for (uint32_t frame = 0; frame < 7; ++frame) {
        ZonesRender(zones, 0, 0.1f, 0, frame + 1, &list);
        EXPECT_NEAR(props[1].fadeTimer, timers[frame], 1e-5f) << frame;
        EXPECT_NEAR(props[1].opacity, opacities[frame], 1e-5f) << frame;
        EXPECT_EQ(props[1].lastFrame, frame + 1);
    }
    EXPECT_EQ(props[0].lastFrame, 0xFFFFFFFFu);
    // Only the drawn instance got its model.
    EXPECT_EQ(props[0].model, nullptr);
    ASSERT_TRUE(props[1].model);
    ModelClose(props[1].model);
    zones->map.visibleProps[0].clear();
    ZonesDestroy(zones);
}

TEST_F(ZonesPop, PlacementsAreTheSameWhateverTheWindowAndLeaveItAsItWas) {
    const ContentZones sample = ContentZonesSample(ZPP_RECT);
    CZones*            fresh  = ZppImport(sample);
    CZones*            viewed = ZppImport(sample);
    ASSERT_TRUE(fresh && viewed);
    ZonesSetView(viewed, {6000, 1200, 0}, {6000, 700, -800});
    const auto before = ZppSnapshot(viewed);
    auto collect = [](CZones* z, uint32_t level) {
        TArray<Placement> out;
        ZonesGetPlacements(z, level, false, &out);
        std::vector<std::vector<float>> rows;
        for (const Placement& p : out)
            rows.push_back({p.position.x, p.position.y, p.position.z, p.forward.x, p.forward.y, p.up.z, p.scale,
                            p.radius});
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    for (uint32_t level : {1u, 2u}) {
        const auto a = collect(fresh, level);
        const auto b = collect(viewed, level);
        EXPECT_GT(a.size(), 100u);
        EXPECT_EQ(a, b);
        // Each cell's instances are listed once.
        EXPECT_EQ(std::adjacent_find(a.begin(), a.end()), a.end());
    }
    EXPECT_TRUE(ZppSnapshot(viewed) == before);
    EXPECT_TRUE(ZppSnapshot(fresh).empty());
    ZonesDestroy(fresh);
    ZonesDestroy(viewed);
}
