// The map file: the content set's map bloated and loaded equals what its
// writer put in, and the loader's edge cases as one table each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Base/Rtl/Riff.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/Elements/MapCollision.h"
#include "Engine/Map/Elements/MapLight.h"
#include "Engine/Map/Elements/MapLocations.h"
#include "Engine/Map/Elements/MapVisData.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Water/MapWater.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Model/MdlTex.h"
#include "content/ContentMap.h"
#include "content/ContentPlain.h"
#include "support/LogCapture.h"

namespace {

// Takes a generated map through its whole path: written as a stripped container, bloated, loaded,
// and compared with the values the writer was given. Further tests damage that file, cut it, move
// its chunks to another stage or leave some out, and check what is refused and which line is
// logged. The last part runs the loader over a table of recording handlers to see the order of
// load, create and destroy calls. Progress, Calls and FailAt are globals shared by the callbacks,
// so they are set afresh before use. The name below appears in the log lines and also keys the
// path rectangle.
constexpr char16_t kFile[] = u"scene.map";

struct MapFiles : testing::Test {
    static void SetUpTestSuite() { TrnTableInit(); }

    // The fixed seed gives each test the same map. The tile names are replaced before the file is
    // written, so the file and m, which serves as the expected side of the comparisons, stay in
    // step.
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
        // A failed pass may already have put bytes into the array; emptying it lets callers tell a
        // refusal by the count alone.
        if (!MapDataBloat(kFile, uint32_t(file.size()), file.data(), MAP_TYPE_CLIENT, target, &progress, &out,
                          nullptr, nullptr))
            out.SetCount(0);
        return out;
    }

    // Null means refused. A map that is returned belongs to the caller, who ends it with
    // MapDataDestroy.
    CMap* Load(const TArray<uint8_t>& bloated, MsProgress* progress) {
        return MapDataLoad(MAP_TYPE_CLIENT, kFile, bloated.Count(), bloated.Ptr(), progress);
    }

    ContentMap   m;
    ContentBytes stripped;
};

// Compares floats by their bit pattern. Scrambled words can form a NaN, which is unequal even to
// itself under a float comparison.
uint32_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

std::vector<float> Progress;
// The progress callback is a plain function without a context argument, so the values go to a
// global that a test clears before it loads.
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
    // The written words carry the key of the bloat's text and the loader applies the key of the
    // file name, so both XORs remain in the result. They would cancel and give the written bits
    // back only if the two keys were equal.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(map->params.pathRect[i],
                  Bits(m.pathRect[i]) ^ MapParamsPathKey(MAP_PARAMS_BLOAT_TEXT) ^ MapParamsPathKey(kFile));

    // Mission: cameras and the three start lists.
    EXPECT_EQ(map->mission.eye.z, m.eye[2]);
    EXPECT_EQ(map->mission.target.y, m.target[1]);
    // Lists 0 and 1 store the angle as a signed byte in steps of pi/127, so the range ends exactly
    // at minus pi and pi. The counts are asserted first because the loop dereferences each entry,
    // and an index past the end gives null.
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
        // The third list is filled from pairs of raw 32-bit words, compared as bits because they
        // need not form ordinary numbers. It carries no angle or value, so both read as zero.
        EXPECT_EQ(Bits(s->x), m.pairs[i].first);
        EXPECT_EQ(Bits(s->y), m.pairs[i].second);
        EXPECT_EQ(s->angle, 0.0f);
        EXPECT_EQ(s->value, 0u);
    }
    // The index equal to the count is the first one outside the list.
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
        // The step 0.234375 is 30/128, so the byte covers -30 at code 0, 0 at code 128 and
        // 29.765625 at code 255. As 15/64 it is exact in binary, which is why plain equality works
        // here.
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
            // The value is scaled by 65535/65536, so code 65535 becomes about 65534.00002, which a
            // float rounds to 65534. The angle byte divides the full circle into 256 steps, so
            // code 64 is a quarter turn; this differs from the signed pi/127 steps of the
            // mission's angles.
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
        // Asked at a sample's own position, the search has to return that very sample's texture.
        EXPECT_EQ(CubeMapGetNearest(map->cubeMap, Vec3{m.cubes[i].x, m.cubes[i].y, m.cubes[i].z}), s.texture);
    }
    HGrTextureCube global = CubeMapGetGlobal(map->cubeMap, 1);
    EXPECT_TRUE(global);
    // The global texture comes as a handle the caller must close. The nearest ones above are only
    // compared and stay with the map.
    HandleCloseOpt(HandleRecOf(global));

    // Vis data: every chunk's heights as the run coding wrote them; an
    // absent chunk leaves the outputs alone.
    ASSERT_TRUE(map->visData);
    for (uint32_t c = 0; c < m.vis.size(); ++c) {
        SCOPED_TRACE(c);
        MapVisRecord out[MAP_VISDATA_OUTPUTS];
        // Infinity marks an output as untouched: no finite base, code and scale can produce it.
        for (MapVisRecord& r : out)
            r.height = std::numeric_limits<float>::infinity();
        // Chunks are numbered row by row, so with 3 chunks across, chunk 4 is column 1 of row 1.
        MapVisDataApply(map->visData, c % m.ChunksX(), c / m.ChunksX(), out);
        for (uint32_t i = 0; i < MAP_VISDATA_OUTPUTS; ++i) {
            // An output is also left alone inside a present chunk when its code is 0. Other codes
            // give base + code x scale: with base 10 and scale 2, code 3 is height 16.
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
    // The reference terrain takes the same two steps, bloat and import, but outside the container
    // and with the map's own extent and flags. A difference would therefore come from how the map
    // file carries the element.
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
    // Two empty grids would compare equal, so at least one height is required.
    ASSERT_GT(a.Count(), 0u);
    for (uint32_t i = 0; i < a.Count(); ++i)
        ASSERT_EQ(a[i], b[i]) << i;
    // The reference belongs to the test; the map's terrain goes with the map.
    TerrainFree(reference);

    // 19 elements, one step of 1/19 each, in order (the terrain reports its
    // phases inside its own step), ending at 1.0.
    size_t at = 0;
    // The cursor moves only forward and skips values in between, so the steps must turn up in
    // rising order. If one is missing, the cursor runs to the end and the later steps fail as
    // well.
    for (uint32_t k = 1; k <= 19; ++k) {
        const float step = float(k) / 19;
        while (at < Progress.size() && std::fabs(Progress[at] - step) > 1e-6f)
            ++at;
        EXPECT_LT(at, Progress.size()) << "no step to " << k << "/19";
    }
    EXPECT_NEAR(Progress.back(), 1.0f, 1e-6f);
    // Depth 1 means that only the outermost range is left, so the ranges the load opened were all
    // closed again.
    EXPECT_EQ(progress.Depth(), 1u);
    MapDataDestroy(map);
}

// Every malformed variant of the writer: where the pass stops and the line
// that says why.
TEST_F(MapFiles, MalformedFilesFailNamingTheirChunk) {
    // What a row expects: whether the bloat gives bytes, whether the load then gives a map, and a
    // piece of text the log must hold. A null line means that nothing may be logged apart from the
    // outline messages filtered out below.
    struct Case {
        ContentMapFault fault;
        bool            bloats, loads;
        const char16_t* line;
    };
    // Where a fault shows depends on who reads the chunk. The contents of header, mission, light
    // and cube chunks pass through the bloat unread, so the load refuses them and the line says
    // Bloated. Parameters, terrain, collision and locations are checked by the bloat itself and
    // reported as Stripped. A missing header already stops the bloat, although a damaged one does
    // not.
    const Case cases[] = {
        {CONTENT_MAP_RIFF_TYPE_2, false, false, u"Map 'scene.map' is not a valid riff type"},
        {CONTENT_MAP_HEADER_MISSING, false, false, u"Map 'scene.map' missing chunk 'Header Stripped Data'"},
        {CONTENT_MAP_HEADER_SHORT, true, false, u"Map 'scene.map' corrupt chunk 'Header Bloated Data'"},
        {CONTENT_MAP_HEADER_MAGIC, true, false, u"Map 'scene.map' corrupt chunk 'Header Bloated Data'"},
        {CONTENT_MAP_HEADER_VERSION_2, true, false, u"Map incorrect header version (found 2, expected 3)"},
        {CONTENT_MAP_DEPS_SHORT, false, false, u"MapPath: Invalid size"},
        {CONTENT_MAP_DEPS_SIGNATURE, false, false, u"MapPath: Invalid signature (expected 29939830, found 29939831)"},
        {CONTENT_MAP_DEPS_VERSION, false, false, u"MapPath: Invalid version (found 2, expected 1)"},
        {CONTENT_MAP_DEPS_EMPTY_NAME, false, false, u"Map 'scene.map' corrupt chunk 'Terrain Stripped Dependencies'"},
        {CONTENT_MAP_DEPS_NAME_260, false, false, u"MapPath: Invalid filename 'xxxx"},
        {CONTENT_MAP_PARAMS_MISSING, false, false, u"Map 'scene.map' corrupt chunk 'Terrain Stripped Data'"},
        {CONTENT_MAP_PARAMS_16_BYTES, false, false, u"corrupt chunk 'Map Parameters Stripped Data'"},
        {CONTENT_MAP_PARAMS_MAGIC, false, false, u"corrupt chunk 'Map Parameters Stripped Data'"},
        {CONTENT_MAP_PARAMS_SHORT, false, false, u"corrupt chunk 'Map Parameters Stripped Data'"},
        {CONTENT_MAP_PARAMS_RECT_NAN, false, false, u"corrupt chunk 'Map Parameters Stripped Data'"},
        {CONTENT_MAP_PARAMS_RECT_EMPTY, false, false, u"corrupt chunk 'Map Parameters Stripped Data'"},
        {CONTENT_MAP_PARAMS_RECT_PART_CHUNK, false, false, u"corrupt chunk 'Map Parameters Stripped Data'"},
        {CONTENT_MAP_MISSION_MAGIC, true, false, u"corrupt chunk 'Mission Bloated Data'"},
        {CONTENT_MAP_MISSION_SHORT, true, false, u"corrupt chunk 'Mission Bloated Data'"},
        {CONTENT_MAP_TERRAIN_CUT, false, false, u"corrupt chunk 'Terrain Stripped Data'"},
        {CONTENT_MAP_LIGHT_TAG, true, false, u"corrupt chunk 'Light Bloated Data'"},
        {CONTENT_MAP_LIGHT_VERSION, true, false, u"corrupt chunk 'Light Bloated Data'"},
        {CONTENT_MAP_LIGHT_COUNT_PAST_END, true, false, u"corrupt chunk 'Light Bloated Data'"},
        {CONTENT_MAP_VISDATA_TAG, true, true, nullptr},
        {CONTENT_MAP_VISDATA_COUNT_PAST_END, true, true, nullptr},
        {CONTENT_MAP_COLLISION_MAGIC, false, false, u"corrupt chunk 'Collision Stripped Data'"},
        {CONTENT_MAP_COLLISION_OUTLINE_PAST_END, false, false, u"corrupt chunk 'Collision Stripped Data'"},
        {CONTENT_MAP_COLLISION_OVER_TOTAL, false, false, u"corrupt chunk 'Collision Stripped Data'"},
        {CONTENT_MAP_LOCATIONS_MAGIC, false, false, u"corrupt chunk 'Locations Stripped Data'"},
        {CONTENT_MAP_LOCATIONS_TAG_2, false, false, u"corrupt chunk 'Locations Stripped Data'"},
        {CONTENT_MAP_LOCATIONS_COUNT_PAST_END, false, false, u"corrupt chunk 'Locations Stripped Data'"},
        {CONTENT_MAP_CUBE_MAGIC, true, false, u"corrupt chunk 'CubeMap Bloated Data'"},
        {CONTENT_MAP_CUBE_VERSION, true, false, u"corrupt chunk 'CubeMap Bloated Data'"},
        {CONTENT_MAP_CUBE_SAMPLE_PAST_END, true, false, u"corrupt chunk 'CubeMap Bloated Data'"},
        {CONTENT_MAP_CUBE_NO_END, true, false, u"corrupt chunk 'CubeMap Bloated Data'"},
        {CONTENT_MAP_CUBE_BAD_IMAGE, true, true, u"Failed to load cubeMap sample cube texture data."},
    };
    // One row for each fault, with the value for no fault left out. A fault added to the writer
    // without a row here stops the build.
    static_assert(sizeof(cases) / sizeof(cases[0]) == CONTENT_MAP_FAULTS - 1);
    for (const Case& k : cases) {
        SCOPED_TRACE(g_contentMapFaultNames[k.fault]);
        ContentBytes file;
        ContentMapWrite(m, k.fault, &file);
        // Opened after the file is written and before the bloat, so it gathers the lines of both
        // passes for this fault alone.
        LogCapture            log;
        const TArray<uint8_t> bloated = Bloat(file);
        EXPECT_EQ(bloated.Count() > 0, k.bloats);
        CMap* map = nullptr;
        // After a refused bloat there is nothing to load; map stays null, which is what such rows
        // expect of the load.
        if (bloated.Count()) {
            MsProgress progress;
            map = Load(bloated, &progress);
        }
        EXPECT_EQ(map != nullptr, k.loads);
        if (k.line)
            EXPECT_TRUE(log.Has(k.line)) << testing::PrintToString(log.lines);
        else {
            // The set's props and ground cover name model files this archive
            // does not hold: the bloat builds them without outlines.
            std::vector<std::u16string> other;
            // A reverse search limited to position 0 can match only at the start, so this drops
            // lines with that prefix and keeps the others.
            for (const std::u16string& line : log.lines)
                if (line.rfind(u"Model: collision data for model file", 0) != 0)
                    other.push_back(line);
            EXPECT_TRUE(other.empty()) << testing::PrintToString(other);
        }
        // Damaged vis data does not cost the map: it loads without the object and, as the null
        // line in the table demands, without a message.
        if (k.fault == CONTENT_MAP_VISDATA_TAG || k.fault == CONTENT_MAP_VISDATA_COUNT_PAST_END) {
            EXPECT_EQ(map->visData, nullptr);
        }
        if (k.fault == CONTENT_MAP_CUBE_BAD_IMAGE) {
            EXPECT_TRUE(map->cubeMap->samples[0].texture);  // the white cube
        }
        // A wrong version is reported twice, first with the two numbers and then by the general
        // corrupt chunk line. The table holds one of them, so the other is checked here.
        if (k.fault == CONTENT_MAP_HEADER_VERSION_2) {
            EXPECT_TRUE(log.Has(u"Map 'scene.map' corrupt chunk 'Header Bloated Data'"));
        }
        MapDataDestroy(map);
    }
}

// A container cut inside a chunk or inside a chunk's header, or with bytes
// after its last chunk, is damaged as a whole: neither bloated nor loaded
// (a cut on a chunk's edge leaves a container of whole chunks, which the
// format cannot tell from a shorter map). The container's reader alone would drop the
// cut chunk and every element after it would be made as a default: a map
// without its later elements, loaded as if whole.
TEST_F(MapFiles, ACutContainerIsRefusedNotLoadedInPart) {
    const TArray<uint8_t> bloated = Bloat(stripped);
    ASSERT_GT(bloated.Count(), 100u);
    // The offset of the third chunk's header.
    uint32_t edge = 5;
    // The container starts with 5 bytes, and each chunk has an 8-byte header: the id, then the
    // payload size with its low byte first. Two hops of 8 plus size pass the first two chunks;
    // with payloads of 12 and 20 bytes the third header lies at 5 + 20 + 28 = 53.
    for (int i = 0; i < 2; ++i)
        edge += 8 + uint32_t(bloated[edge + 4] | bloated[edge + 5] << 8 | bloated[edge + 6] << 16 |
                             bloated[edge + 7] << 24);
    // In order: the middle of the file, inside the third chunk's id, right behind its header with
    // the payload gone, and one byte short of the end.
    const uint32_t sizes[] = {bloated.Count() / 2, edge + 3, edge + 8, bloated.Count() - 1};
    for (uint32_t size : sizes) {
        SCOPED_TRACE(size);
        LogCapture log;
        MsProgress progress;
        EXPECT_EQ(MapDataLoad(MAP_TYPE_CLIENT, kFile, size, bloated.Ptr(), &progress), nullptr);
        EXPECT_TRUE(log.Has(u"Map 'scene.map' is cut short")) << testing::PrintToString(log.lines);
        TArray<uint8_t> out;
        MsProgress      again;
        // The stripped form is held to the same rule by the bloat, here with half of its bytes. It
        // gets its own progress object, because a load that fails can leave a range open.
        EXPECT_FALSE(MapDataBloat(kFile, uint32_t(stripped.size() / 2), stripped.data(), MAP_TYPE_CLIENT,
                                  MAP_STAGE_BLOAT, &again, &out, nullptr, nullptr));
    }
    std::vector<uint8_t> longer(bloated.Ptr(), bloated.Ptr() + bloated.Count());
    // A single byte cannot hold a chunk header, so it counts as a remainder and not as another
    // chunk.
    longer.push_back(0);
    LogCapture log;
    MsProgress progress;
    EXPECT_EQ(MapDataLoad(MAP_TYPE_CLIENT, kFile, uint32_t(longer.size()), longer.data(), &progress), nullptr);
    EXPECT_TRUE(log.Has(u"Map 'scene.map' is cut short"));
    // Whole, it loads.
    MsProgress whole;
    CMap*      map = Load(bloated, &whole);
    EXPECT_NE(map, nullptr);
    MapDataDestroy(map);
}

// The chunks of a container by id.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Chunks(const uint8_t* data, size_t bytes) {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> chunks;
    // Starts behind the container's 5 bytes and stops when fewer than 8 remain. The stored size is
    // taken as it stands, so callers must pass a whole container.
    for (size_t at = 5; at + 8 <= bytes;) {
        uint32_t id, n;
        std::memcpy(&id, data + at, 4);
        std::memcpy(&n, data + at + 4, 4);
        chunks.push_back({id, std::vector<uint8_t>(data + at + 8, data + at + 8 + n)});
        at += 8 + n;
    }
    // Sorted by id, and by payload where ids are equal, so two containers compare the same
    // whatever the order of their chunks.
    std::sort(chunks.begin(), chunks.end());
    return chunks;
}

// Rewrites a container with each chunk moved to another stage. The stage sits in the top four bits
// of the id, above the chunk kind and the 24-bit element number, so 0x1100000C moved to stage 2
// becomes 0x2100000C. Payloads and the 5 leading bytes are kept, while the chunks come out in id
// order.
ContentBytes AtStage(const ContentBytes& file, uint32_t stage) {
    ContentBytes out(file.begin(), file.begin() + 5);
    for (auto& [id, bytes] : Chunks(file.data(), file.size())) {
        const uint32_t moved = (id & 0x0FFFFFFF) | stage << 28;
        out.insert(out.end(), {uint8_t(moved), uint8_t(moved >> 8), uint8_t(moved >> 16), uint8_t(moved >> 24)});
        const uint32_t n = uint32_t(bytes.size());
        out.insert(out.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

TEST_F(MapFiles, BloatingCopiesTheChunksOfKindsWithoutABloat) {
    // To Stripped every chunk is copied: the handlers act only for Bloated.
    const ContentBytes    raw      = AtStage(stripped, MAP_STAGE_RAW);
    // The raw file differs from the stripped one only in the stage bits, so taking it to Stripped
    // must give back the very chunks the writer made, payloads included.
    const TArray<uint8_t> toStrip  = Bloat(raw, MAP_STAGE_STRIP);
    ASSERT_GT(toStrip.Count(), 0u);
    EXPECT_EQ(Chunks(toStrip.Ptr(), toStrip.Count()), Chunks(stripped.data(), stripped.size()));

    // To Bloated every element present gets a Bloated chunk, the kinds
    // without a bloat copied unchanged.
    const TArray<uint8_t> bloated = Bloat(stripped);
    const auto            before  = Chunks(stripped.data(), stripped.size());
    const auto            after   = Chunks(bloated.Ptr(), bloated.Count());
    ASSERT_EQ(before.size(), after.size());
    // Both lists are sorted by id, and replacing the stage alike in all ids keeps their order, so
    // index i is the same chunk before and after.
    for (size_t i = 0; i < before.size(); ++i) {
        const uint32_t element = before[i].first & 0xFFFFFF;
        SCOPED_TRACE(element);
        EXPECT_EQ(after[i].first, (before[i].first & 0x0FFFFFFF) | MAP_STAGE_BLOAT << 28);
        const bool copied = element == MAP_ELEMENT_HEADER || element == MAP_ELEMENT_MISSION ||
                            element == MAP_ELEMENT_LIGHT || element == MAP_ELEMENT_CUBEMAP ||
                            element == MAP_ELEMENT_VISDATA || element == MAP_ELEMENT_PARAMS ||
                            element == MAP_ELEMENT_COLLISION || element == MAP_ELEMENT_OCCLUDERS ||
                            element == MAP_ELEMENT_WATER || element == MAP_ELEMENT_SHORE ||
                            element == MAP_ELEMENT_ENVIRONMENT || element == MAP_ELEMENT_SOUND ||
                            (before[i].first >> 24 & 0xF) == MAP_CHUNK_DEPENDENCIES;
        // The test works both ways: kinds in the list must come through unchanged, and the others
        // must differ from their input, or the bloat did nothing for them.
        EXPECT_EQ(after[i].second == before[i].second, copied);
    }
    // The locations as their Bloated form is written.
    ContentBytes locations;
    // The expected bytes come from the test's own writer and not from the bloat, so the two forms
    // are built independently of each other.
    ContentMapWriteLocationsBloated(m, &locations);
    const uint32_t id = MapChunkId(MAP_ELEMENT_LOCATIONS, MAP_CHUNK_DATA, MAP_STAGE_BLOAT);
    EXPECT_TRUE(std::any_of(after.begin(), after.end(),
                            [&](const auto& c) { return c.first == id && c.second == locations; }));
}

TEST_F(MapFiles, LoadingNeedsTheHeaderAndNotTheWater) {
    const TArray<uint8_t> bloated = Bloat(stripped);
    // Without its Water chunks the map loads with a water object of no
    // noise names, as the element's create role makes it.
    {
        // Rebuilds the container from its leading bytes and the chunks that are kept. The mask
        // looks at the element number alone, so the water's data and its dependencies are both
        // dropped.
        ContentBytes dry(bloated.Ptr(), bloated.Ptr() + 5);
        for (auto& [id, bytes] : Chunks(bloated.Ptr(), bloated.Count()))
            if ((id & 0xFFFFFF) != MAP_ELEMENT_WATER)
                ContentRiffChunk(&dry, id, bytes);
        MsProgress progress;
        CMap*      map = MapDataLoad(MAP_TYPE_CLIENT, kFile, uint32_t(dry.size()), dry.data(), &progress);
        ASSERT_TRUE(map);
        ASSERT_TRUE(map->water);
        // The list has two entries even when no chunk supplied them.
        EXPECT_EQ(map->water->noiseNames.Count(), 2u);
        MapDataDestroy(map);
    }
    ContentBytes headless(bloated.Ptr(), bloated.Ptr() + 5);
    for (auto& [id, bytes] : Chunks(bloated.Ptr(), bloated.Count()))
        if ((id & 0xFFFFFF) != MAP_ELEMENT_HEADER)
            ContentRiffChunk(&headless, id, bytes);
    LogCapture log;
    MsProgress progress;
    EXPECT_EQ(MapDataLoad(MAP_TYPE_CLIENT, kFile, uint32_t(headless.size()), headless.data(), &progress), nullptr);
    EXPECT_TRUE(log.Has(u"Map 'scene.map' missing chunk 'Header Bloated Data'"));
    // A single line shows that the load gives up at the missing header, before another element can
    // complain.
    EXPECT_EQ(log.lines.size(), 1u);
}

// The name is the literal text in brackets, not a null pointer. Without a file, the map is a
// square of 6144 units centred on the origin. Its elements exist, apart from the vis data, and
// each start list holds one entry instead of being empty.
TEST(MapDefault, NullNameGivesTheDefaultMap) {
    MsProgress progress;
    CMap*      map = MapLoad(u"(null)", MAP_TYPE_CLIENT, &progress);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->params.rect.x0, -3072.0f);
    EXPECT_EQ(map->params.rect.y0, -3072.0f);
    EXPECT_EQ(map->params.rect.x1, 3072.0f);
    EXPECT_EQ(map->params.rect.y1, 3072.0f);
    EXPECT_TRUE(map->terrain && map->light && map->cubeMap && map->collision && map->locations && map->path &&
                map->pathEngine);
    EXPECT_EQ(map->visData, nullptr);
    for (uint32_t l = 0; l < MAP_MISSION_START_TYPES; ++l)
        EXPECT_EQ(MapMissionGetStartCount(map->mission, l), 1u);
    EXPECT_EQ(map->mission.eye.z, -7000.0f);
    EXPECT_NEAR(progress.Value(), 1.0f, 1e-6f);
    MapDataDestroy(map);
}

// ---- The loader over recording rows -----------------------------------------------

std::vector<std::string> Calls;
// Names the element whose load reports failure. The rows go from 0 to 4, so 99 matches none and
// lets them all succeed.
uint32_t                 FailAt = 99;

// The loader's handlers get no argument that tells them which row they serve, so the number is a
// template argument and each row has functions of its own.
template <uint32_t Id>
void RecCreate(const Vec2&, uint32_t, MapStage, MsProgress*, CMap*) {
    Calls.push_back("create " + std::to_string(Id));
}
template <uint32_t Id>
void RecDestroy(MapStage, CMap*) {
    Calls.push_back("destroy " + std::to_string(Id));
}
// Notes what the loader passed before giving its result, so the failing call is in the record too.
// A missing payload is written as null, which tells an element that has only names from one with
// data.
template <uint32_t Id>
bool RecLoad(MapStage, const char16_t[], uint32_t, uint32_t bytes, const uint8_t* data, const char16_t* names,
             uint32_t, MsProgress*, CMap*) {
    std::string call = "load " + std::to_string(Id) + (data ? " data " + std::to_string(bytes) : " null");
    // Walks a list of NUL-terminated names that ends with an empty one, stepping by length + 1.
    // The list a.tex, b.tex adds both names, each after a space, to the call's text.
    if (names)
        for (const char16_t* n = names; *n; n += std::char_traits<char16_t>::length(n) + 1)
            call += " " + std::string(n, n + std::char_traits<char16_t>::length(n));
    Calls.push_back(call);
    return Id != FailAt;
}

// The last field is the row's name, such as Rec2, which returns in the log line checked for a
// failed load.
#define REC_ROW(id) {RecCreate<id>, RecDestroy<id>, RecLoad<id>, nullptr, 0, "Rec" #id}

TEST(MapLoader, FailureDestroysTheElementsBeforeItInReverse) {
    // Destroying a map takes no tables, yet it calls the destroy handlers of these rows. The
    // tables must therefore outlive the map, which static storage ensures.
    static const MapChunkInfo   rows[] = {REC_ROW(0), REC_ROW(1), REC_ROW(2), REC_ROW(3), REC_ROW(4)};
    static const MapTypeElement list[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
    static const MapTypeInfo    types[MAP_TYPES] = {{5, list, MAP_STAGE_BLOAT, 3}, {5, list, MAP_STAGE_BLOAT, 3},
                                                    {5, list, MAP_STAGE_BLOAT, 3}, {5, list, MAP_STAGE_BLOAT, 3}};
    static const MapTables      tables = {rows, 5, types};
    // Element 1 has data, 2 only names, 3 nothing (created), the others data.
    ContentBytes file;
    ContentRiffBegin(&file, 3);
    // The payload is 3 + e bytes long, giving 3, 4 and 7 for elements 0, 1 and 4. The different
    // sizes show in the recorded calls that each element received its own data.
    for (uint32_t e : {0u, 1u, 4u})
        ContentRiffChunk(&file, MapChunkId(e, MAP_CHUNK_DATA, MAP_STAGE_BLOAT), ContentBytes(3 + e, 1));
    ContentBytes names;
    ContentMapWriteNames({u"a.tex", u"b.tex"}, &names);
    ContentRiffChunk(&file, MapChunkId(2, MAP_CHUNK_DEPENDENCIES, MAP_STAGE_BLOAT), names);

    // A failing element is not destroyed itself; only those finished before it are, last one
    // first. With a failure at 2, that means destroy 1 and destroy 0, and elements 3 and 4 are
    // never reached. With a failure at 4, the undoing includes element 3, which was created
    // without data.
    const struct {
        uint32_t                 failAt;
        std::vector<std::string> calls;
    } cases[] = {
        {99, {"load 0 data 3", "load 1 data 4", "load 2 null a.tex b.tex", "create 3", "load 4 data 7"}},
        {0, {"load 0 data 3"}},
        {2, {"load 0 data 3", "load 1 data 4", "load 2 null a.tex b.tex", "destroy 1", "destroy 0"}},
        {4, {"load 0 data 3", "load 1 data 4", "load 2 null a.tex b.tex", "create 3", "load 4 data 7", "destroy 3",
             "destroy 2", "destroy 1", "destroy 0"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.failAt);
        Calls.clear();
        FailAt = k.failAt;
        Progress.clear();
        LogCapture log;
        MsProgress progress(Record);
        CMap* map = MapDataLoadWith(tables, MAP_TYPE_CLIENT, kFile, uint32_t(file.size()), file.data(), &progress);
        EXPECT_EQ(Calls, k.calls);
        EXPECT_EQ(map != nullptr, k.failAt == 99);
        if (map) {
            // Five steps of 1/5; destruction in reverse order.
            ASSERT_EQ(Progress.size(), 5u);
            // The recording handlers report nothing of their own, so each element gives exactly
            // one value: 0.2, 0.4, 0.6, 0.8 and 1.0.
            for (size_t i = 0; i < 5; ++i)
                EXPECT_NEAR(Progress[i], float(i + 1) / 5, 1e-6f);
            // Forgets the load calls, so that what follows is the record of the destruction alone.
            Calls.clear();
            MapDataDestroy(map);
            EXPECT_EQ(Calls, (std::vector<std::string>{"destroy 4", "destroy 3", "destroy 2", "destroy 1", "destroy 0"}));
        } else {
            // The failing element's range stays open.
            EXPECT_EQ(Progress.size(), k.failAt);
            // The two ranges are the outermost one and that of the element that failed; after a
            // complete load of the map file the depth was 1.
            EXPECT_EQ(progress.Depth(), 2u);
            // The digit is made from the element number, so a failure at 2 looks for Rec2. The
            // line says Data even for that element, which had only a dependencies chunk.
            EXPECT_TRUE(log.Has((u"Map 'scene.map' corrupt chunk 'Rec" + std::u16string(1, char16_t('0' + k.failAt)) +
                                 u" Bloated Data'").c_str()));
        }
    }
    // The handlers read this global, so it goes back to the value that fails no element.
    FailAt = 99;
}

}  // namespace
