// The small map elements and the dependency list on their own: the values
// their formats give, and each reader's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Base/Rtl/File.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/Elements/MapCollision.h"
#include "Engine/Map/Elements/MapLight.h"
#include "Engine/Map/Elements/MapLocations.h"
#include "Engine/Map/Elements/MapParams.h"
#include "Engine/Map/Elements/MapVisData.h"
#include "Engine/Map/MapDepend.h"
#include "Engine/Map/Vis/MapVis.h"
#include "Engine/Model/MdlTex.h"
#include "content/ContentMap.h"
#include "support/LogCapture.h"

namespace {

// The generator is seeded with 3 on each call, so every test starts from the same stream of random
// numbers and can change its own copy of the map without affecting the others.
ContentMap SmallMap() {
    ContentRng rng(3);
    ContentMap m;
    ContentMapMake(rng, &m);
    return m;
}

// A chunk is 3072 units a side. 9216 is three chunks, which cannot be split evenly about zero, so
// one goes below it and two above: -3072 to 6144. A single chunk lies wholly on the positive side,
// 0 to 3072.
TEST(MapParams, InitRoundsToWholeChunksWithTheOddOnePositive) {
    const struct {
        Vec2 dims;
        Rect want;
    } cases[] = {
        {{6144, 6144}, {-3072, -3072, 3072, 3072}},
        {{6144, 9216}, {-3072, -3072, 3072, 6144}},
        {{9216, 9216}, {-3072, -3072, 6144, 6144}},
        {{3072, 3072}, {0, 0, 3072, 3072}},
    };
    for (const auto& k : cases) {
        MapParams p{};
        // The switch is global and keeps its value between cases, so it is cleared here. Otherwise
        // the check after MapParamsInit could pass on what the previous case left.
        ModelSetAltMaterials(0);
        MapParamsInit(&p, k.dims);
        EXPECT_EQ(p.rect.x0, k.want.x0);
        EXPECT_EQ(p.rect.y0, k.want.y0);
        EXPECT_EQ(p.rect.x1, k.want.x1);
        EXPECT_EQ(p.rect.y1, k.want.y1);
        // The level sits in the top byte. These are the same flags that a chunk written with level
        // 3 gives when it is loaded.
        EXPECT_EQ(p.flags, 3u << 24 | 0x20);
        EXPECT_TRUE(ModelGetAltMaterials());
    }
}

TEST(MapParams, LevelsAndTheNameKey) {
    ContentMap m = SmallMap();
    // A written level 0 loads as level 1, and 0x20 comes with levels 3 and 4 but not with 0 or 1.
    const struct {
        uint32_t level, flags;  // written; loaded
    } cases[] = {{0, 1u << 24}, {1, 1u << 24}, {3, 3u << 24 | 0x20}, {4, 4u << 24 | 0x20}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.level);
        m.flags = k.level << 24;
        ContentBytes chunk;
        ContentMapWriteParams(m, &chunk);
        MapParams p{};
        // Set before each load, so that level 0 has to clear the switch itself to pass.
        ModelSetAltMaterials(1);
        ASSERT_TRUE(MapParamsLoad(&p, MAP_PARAMS_BLOAT_TEXT, uint32_t(chunk.size()), chunk.data()));
        EXPECT_EQ(p.flags, k.flags);
        EXPECT_EQ(ModelGetAltMaterials(), k.level != 0);  // level 0 clears the switch
        // The path rectangle is kept as raw words that hold the bits of floats, so the bytes are
        // copied into a float instead of converting the word's number.
        float x0;
        std::memcpy(&x0, &p.pathRect[0], 4);
        EXPECT_EQ(x0, m.pathRect[0]);
        // Under another name the path rectangle decodes to other words.
        MapParams renamed{};
        // The load still succeeds under the wrong name. Nothing reports the mismatch, and only the
        // decoded words differ.
        ASSERT_TRUE(MapParamsLoad(&renamed, u"renamed.map", uint32_t(chunk.size()), chunk.data()));
        EXPECT_NE(renamed.pathRect[0], p.pathRect[0]);
        // The map's own rectangle does not depend on the name.
        EXPECT_EQ(renamed.rect.x1, p.rect.x1);
    }
}

TEST(MapMission, CamerasListsAndWhatDoesNotFit) {
    ContentMap   m = SmallMap();
    ContentBytes chunk;
    ContentMapWriteMission(m, &chunk);
    MapMission mission;
    // 29 bytes: the cameras, no lists.
    ASSERT_TRUE(MapMissionLoad(&mission, 29, chunk.data()));
    EXPECT_EQ(mission.eye.x, m.eye[0]);
    EXPECT_EQ(mission.target.z, m.target[2]);
    // Lists that are absent altogether are no error: the load succeeds and each of them counts as
    // empty.
    for (uint32_t l = 0; l < MAP_MISSION_START_TYPES; ++l)
        EXPECT_EQ(MapMissionGetStartCount(mission, l), 0u);
    // One byte short of the cameras is refused, so 29 is the least size that loads.
    EXPECT_FALSE(MapMissionLoad(&mission, 28, chunk.data()));
    // List 0 claims one entry more than follows it: skipped, and list 1 is
    // then read from its count (which now meets list 0's entries).
    ContentBytes bad = chunk;
    // Byte 29 is the first after the cameras, where list 0's count begins. The cast keeps only the
    // low byte of the product: 3 entries would give 300, stored as 44.
    bad[29] = uint8_t(m.starts[0].size() * 100);
    ASSERT_TRUE(MapMissionLoad(&mission, 29 + 2, bad.data()));
    EXPECT_EQ(MapMissionGetStartCount(mission, 0), 0u);
    // The default mission: one entry of zeros per list.
    MapMissionInit(&mission);
    for (uint32_t l = 0; l < MAP_MISSION_START_TYPES; ++l)
        EXPECT_EQ(MapMissionGetStartCount(mission, l), 1u);
    // Index 1 is one past the only entry, and asking for it gives null.
    EXPECT_EQ(MapMissionGetStart(mission, 0, 1), nullptr);
    EXPECT_EQ(mission.eye.z, -7000.0f);
}

// The three values lie on the line (code - 128) * 30 / 128. Code 128 is zero, and 255 gives 127 *
// 30 / 128 = 29.765625, so the positive end stops one step short of 30.
TEST(MapLight, IntensityCodesAndRefusals) {
    EXPECT_EQ(MapLightIntensity(0), -30.0f);
    EXPECT_EQ(MapLightIntensity(128), 0.0f);
    EXPECT_FLOAT_EQ(MapLightIntensity(255), 29.765625f);
    ContentMap m = SmallMap();
    // Without lights the chunk is still well formed, so a count of zero must load as success and
    // not be taken for damage.
    m.lights.clear();
    ContentBytes empty;
    ContentMapWriteLights(m, &empty);
    MapLight* light = MapLightCreate();
    EXPECT_TRUE(MapLightLoad(light, uint32_t(empty.size()), empty.data()));
    EXPECT_EQ(light->lights.Count(), 0u);
    // Six bytes cut the chunk short. A refusal leaves the object with the caller, who still
    // destroys it below.
    EXPECT_FALSE(MapLightLoad(light, 6, empty.data()));
    MapLightDestroy(light);
}

// Damage is met at two levels. Bad offsets or a short table still give an object, which then
// writes no heights, while a byte count larger than the chunk gives no object at all.
TEST(MapVisData, RunsBoundsAndDamagedTables) {
    MapParams params{};
    params.rect = {0, 0, 6144, 3072};  // 2 x 1 chunks
    // Builds a chunk: the tag, a zero word, the height allowance of 123, the byte count, then the
    // data. The data is one offset per map chunk followed by the streams, and offsets count from
    // the start of the data. Leaving out count writes the true size; passing one lets a test claim
    // a wrong size.
    auto chunk = [](std::vector<uint32_t> offsets, std::vector<uint8_t> streams, uint32_t count = ~0u) {
        ContentBytes data;
        for (uint32_t o : offsets)
            ContentPut32(&data, o);
        data.insert(data.end(), streams.begin(), streams.end());
        ContentBytes c;
        ContentPutTag(&c, "VISD");
        ContentPut32(&c, 0);
        ContentPutF32(&c, 123.0f);
        ContentPut32(&c, count == ~0u ? uint32_t(data.size()) : count);
        c.insert(c.end(), data.begin(), data.end());
        return c;
    };
    // Every stream opens with these two floats. A code then stands for base + scale * code, so
    // base -100 and scale 2 turn code 5 into -90.
    auto head = [](float base, float scale) {
        ContentBytes h;
        ContentPutF32(&h, base);
        ContentPutF32(&h, scale);
        return h;
    };
    // Loads the chunk, applies it for column cx of row 0 and returns the heights. All of them
    // start at 1e9, so an output that still holds 1e9 afterwards was not written.
    auto apply = [&](const ContentBytes& c, uint32_t cx) {
        std::vector<float> heights(MAP_VISDATA_OUTPUTS, 1e9f);
        MapVisData*        v = MapVisDataLoad(params, uint32_t(c.size()), c.data());
        EXPECT_TRUE(v);
        if (v) {
            MapVisRecord out[MAP_VISDATA_OUTPUTS];
            for (uint32_t i = 0; i < MAP_VISDATA_OUTPUTS; ++i)
                out[i].height = 1e9f;
            MapVisDataApply(v, cx, 0, out);
            for (uint32_t i = 0; i < MAP_VISDATA_OUTPUTS; ++i)
                heights[i] = out[i].height;
        }
        MapVisDataDestroy(v);
        return heights;
    };
    // The five bytes 5, 5, 254 after the head cover all 256 outputs.
    ContentBytes s = head(-100, 2);
    // A code that repeats the one before it is followed by a count of further repeats. The first 5
    // fills one output, the second another, and 254 adds the rest: 1 + 1 + 254 = 256.
    s.insert(s.end(), {5, 5, 254});
    // Two offsets take eight bytes, so chunk 0's stream starts at 8. 0xFFFFFFFF marks chunk 1 as
    // having no stream.
    ContentBytes c = chunk({8, 0xFFFFFFFF}, s);
    for (float h : apply(c, 0))
        EXPECT_EQ(h, -90.0f);
    // The load puts the allowance in shared state, not only in the object: apply has already
    // destroyed the object, and the value can still be read.
    EXPECT_EQ(MapVisGetHeightAllowance(), 123.0f);
    for (float h : apply(c, 1))  // no heights for chunk 1
        EXPECT_EQ(h, 1e9f);
    for (float h : apply(c, 2))  // outside the map
        EXPECT_EQ(h, 1e9f);
    // A run never passes the 256th output; a stream cut short stops there.
    s = head(0, 1);
    // The 7s ask for 1 + 1 + 255 = 257 outputs, one too many. The run is cut at the 256th, which
    // leaves the 9s no output to go to.
    s.insert(s.end(), {7, 7, 255, 9, 9, 255});
    std::vector<float> h = apply(chunk({8, 0xFFFFFFFF}, s), 0);
    EXPECT_EQ(h[0], 7.0f);
    EXPECT_EQ(h[254], 7.0f);   // 7, then 7 and 255 more would pass the end
    EXPECT_EQ(h[255], 7.0f);
    s = head(0, 1);
    s.insert(s.end(), {3, 0, 4});
    h = apply(chunk({8, 0xFFFFFFFF}, s), 0);
    EXPECT_EQ(h[0], 3.0f);
    EXPECT_EQ(h[1], 1e9f);  // code 0 leaves the output alone
    EXPECT_EQ(h[2], 4.0f);
    EXPECT_EQ(h[3], 1e9f);
    // Offsets past the data, or a table shorter than the chunk count: nothing.
    for (const ContentBytes& bad : {chunk({1000, 1000}, head(0, 1)), chunk({}, {}), chunk({4}, {1, 2, 3, 4})})
        for (float v : apply(bad, 0))
            EXPECT_EQ(v, 1e9f);
    // A count past the end of the chunk: no object.
    ContentBytes past = chunk({8, 0xFFFFFFFF}, s, 1000);
    // The chunk claims 1000 bytes of data but holds 19: 8 of offsets, 8 of stream head and 3
    // codes.
    EXPECT_EQ(MapVisDataLoad(params, uint32_t(past.size()), past.data()), nullptr);
}

// The last argument decides whether the outlines are read. With false the same chunk gives a valid
// object with no outlines, so an empty object does not mean an empty chunk.
TEST(MapCollision, EmptyWhenLoadedParsedWhenBloated) {
    ContentMap   m = SmallMap();
    ContentBytes chunk;
    ContentMapWriteCollision(m, &chunk);
    MapCollision* loaded = MapCollisionLoad(uint32_t(chunk.size()), chunk.data(), false);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->outlines.Count(), 0u);
    MapCollisionDestroy(loaded);
    MapCollision* parsed = MapCollisionLoad(uint32_t(chunk.size()), chunk.data(), true);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->outlines.Count(), m.outlines.size());
    // All outlines share one point array, laid end to end, and each keeps the index of its first
    // point. Outlines of 4, 3 and 5 points would start at 0, 4 and 7.
    uint32_t first = 0;
    for (uint32_t i = 0; i < m.outlines.size(); ++i) {
        EXPECT_EQ(parsed->outlines[i].count, m.outlines[i].size());
        EXPECT_EQ(parsed->outlines[i].first, first);
        for (uint32_t k = 0; k < m.outlines[i].size(); ++k) {
            const MapCollisionPoint& p = parsed->points[first + k];
            EXPECT_EQ(p.x, float(m.outlines[i][k].x));
            EXPECT_EQ(p.y, float(m.outlines[i][k].y));
            EXPECT_EQ(p.flags, m.outlines[i][k].flags);
        }
        first += uint32_t(m.outlines[i].size());
    }
    MapCollisionDestroy(parsed);
    EXPECT_EQ(MapCollisionLoad(8, chunk.data(), true), nullptr);
}

TEST(MapLocations, CodesAndTags) {
    ContentMap m = SmallMap();
    // Angle code 128 is half of 256 steps and so loads as pi, and value code 65535 loads as 65534.
    // The second entry is all zeros and must still be counted.
    m.locations[0] = {{1.5f, 2.5f, 128, 65535}, {0, 0, 0, 0}};
    m.locations[1].clear();
    ContentBytes stripped, bloated;
    ContentMapWriteLocations(m, &stripped);
    ContentMapWriteLocationsBloated(m, &bloated);
    TArray<uint8_t> out;
    // The stripped form has to be bloated before it is loaded. The result must match the writer's
    // bloated chunk byte for byte, and the loader is then given that result.
    ASSERT_TRUE(MapLocationsBloat(uint32_t(stripped.size()), stripped.data(), &out));
    EXPECT_EQ(ContentBytes(out.begin(), out.end()), bloated);
    MapLocations* loc = MapLocationsLoad(out.Count(), out.Ptr());
    ASSERT_TRUE(loc);
    ASSERT_EQ(loc->lists[0].Count(), 2u);
    EXPECT_FLOAT_EQ(loc->lists[0][0].angle, 3.1415927f);
    EXPECT_EQ(loc->lists[0][0].value, 65534.0f);
    EXPECT_EQ(loc->lists[1].Count(), 0u);
    MapLocationsDestroy(loc);
    // Only the end record: two empty lists.
    const uint8_t end[] = {0xF8, 0x23, 0x09, 0x09, 0, 0, 0, 0, 255, 0, 0, 0, 0};
    loc = MapLocationsLoad(sizeof(end), end);
    ASSERT_TRUE(loc);
    EXPECT_EQ(loc->lists[0].Count() + loc->lists[1].Count(), 0u);
    MapLocationsDestroy(loc);
    // Tag 2 fails both the load and the bloat.
    ContentBytes tag2 = bloated;
    // Byte 8 holds the first record's tag, the same place where the end record above has its 255.
    tag2[8]           = 2;
    EXPECT_EQ(MapLocationsLoad(uint32_t(tag2.size()), tag2.data()), nullptr);
    tag2    = stripped;
    tag2[8] = 2;
    // The array still holds the first bloat's bytes, so it is emptied before it is used again.
    out.SetCount(0);
    EXPECT_FALSE(MapLocationsBloat(uint32_t(tag2.size()), tag2.data(), &out));
}

TEST(MapCubeMap, ImportKeepsSamplesAndTheFirstOfEqualDistances) {
    ContentMap m = SmallMap();
    m.cubes.resize(2);
    m.cubes[0].x = 0, m.cubes[0].y = 0, m.cubes[0].z = 0;
    m.cubes[1].x = 200, m.cubes[1].y = 0, m.cubes[1].z = 0;
    ContentBytes chunk;
    ContentMapWriteCubes(m, &chunk);
    CubeMapSet* set = CubeMapImport(uint32_t(chunk.size()), chunk.data(), nullptr);
    ASSERT_TRUE(set);
    ASSERT_EQ(set->samples.Count(), 2u);
    // (100, 50, 0) is equally far from both samples, 12500 squared, so the earlier one wins. At x
    // = 101 the squares are 10201 and 9801, and the second is nearer.
    EXPECT_EQ(CubeMapGetNearest(set, Vec3{100, 50, 0}), set->samples[0].texture);
    EXPECT_EQ(CubeMapGetNearest(set, Vec3{101, 0, 0}), set->samples[1].texture);
    CubeMapDestroy(set);
    EXPECT_EQ(CubeMapImport(7, chunk.data(), nullptr), nullptr);
}

TEST(MapPath, NamesAndRefusals) {
    // Five bytes of header, signature and version, come before the UTF-16 names, so the four-byte
    // case below fails on its size before any field is looked at.
    auto chunk = [](uint32_t signature, uint8_t version, std::u16string text) {
        ContentBytes c;
        ContentPut32(&c, signature);
        ContentPut8(&c, version);
        for (char16_t ch : text)
            ContentPut16(&c, ch);
        return c;
    };
    // These stand on either side of the length limit: 259 characters pass and 260 are refused, the
    // terminator not counted.
    const std::u16string n259(259, u'a'), n260(260, u'b');
    const struct {
        ContentBytes    data;
        bool            ok;
        std::u16string  names;  // as appended
        const char16_t* line;
    } cases[] = {
        {chunk(MAP_PATH_SIGNATURE, 1, u""), true, u"", nullptr},
        {chunk(MAP_PATH_SIGNATURE_OLD, 1, std::u16string(u"a.tex\0b.tex\0", 12)), true,
         std::u16string(u"a.tex\0b.tex\0", 12), nullptr},
        {chunk(MAP_PATH_SIGNATURE, 1, std::u16string(u"a.tex\0cut", 9)), true, std::u16string(u"a.tex\0", 6), nullptr},
        {chunk(MAP_PATH_SIGNATURE, 1, n259 + u'\0'), true, n259 + u'\0', nullptr},
        {chunk(MAP_PATH_SIGNATURE, 1, n260 + u'\0'), false, u"", u"MapPath: Invalid filename 'bbbb"},
        {chunk(MAP_PATH_SIGNATURE, 1, std::u16string(u"a\0\0", 3)), false, u"", u"MapPath: Invalid filename ''"},
        {chunk(MAP_PATH_SIGNATURE, 2, u""), false, u"", u"MapPath: Invalid version (found 2, expected 1)"},
        {chunk(0x12345678, 1, u""), false, u"", u"MapPath: Invalid signature (expected 29939830, found 12345678)"},
        {ContentBytes(4, 0), false, u"", u"MapPath: Invalid size"},
        {ContentBytes(), false, u"", u"MapPath: Invalid size"},  // an empty chunk: no assertion
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.data.size()));
        // A fresh capture for each case, so that a line logged by an earlier one cannot satisfy or
        // spoil this one.
        LogCapture       log;
        TArray<char16_t> names;
        names.Add(u'x');  // what an earlier chunk left stays
        names.Add(0);
        EXPECT_EQ(MapPathRead(uint32_t(k.data.size()), k.data.empty() ? nullptr : k.data.data(), &names), k.ok);
        // Skips the two units put in beforehand. A refused chunk must add nothing, not even the
        // good names ahead of the bad one: "a" followed by an empty name leaves the list as it
        // was. An unterminated tail is dropped without a refusal.
        EXPECT_EQ(std::u16string(names.begin() + 2, names.end()), k.names);
        if (k.line)
            EXPECT_TRUE(log.Has(k.line)) << testing::PrintToString(log.lines);
        else
            EXPECT_TRUE(log.lines.empty());
    }
    // Writing: always the current signature, the names with their terminators.
    TArray<uint8_t> out;
    // The literal's own closing null follows the last name's terminator, and this empty name ends
    // the list. It is not written: the expected text is 8 units, 6 for "a.tex" and 2 for "b",
    // terminators included.
    MapPathWrite(u"a.tex\0b\0", &out);
    EXPECT_EQ(ContentBytes(out.begin(), out.end()), chunk(MAP_PATH_SIGNATURE, 1, std::u16string(u"a.tex\0b\0", 8)));
}

}  // namespace
