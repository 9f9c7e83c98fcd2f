// The water element's stored part: the Water chunk forms of the content
// set's writer and the 32 noise names of the dependency list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Engine/Map/Water/MapWater.h"
#include "content/ContentWater.h"
#include "support/LogCapture.h"

namespace {

// Builds the dependency list's form: the names one after another, each closed by a zero, then one
// more zero to end the list. Counts above the number of content names wrap round and repeat them.
// NoiseList(0) is a lone terminator, and a slot given by emptyAt keeps its terminator but gets no
// text.
std::u16string NoiseList(uint32_t count, int emptyAt = -1) {
    std::u16string list;
    const auto     names = ContentWaterNoiseNames();
    for (uint32_t i = 0; i < count; ++i) {
        if (int(i) != emptyAt)
            list += names[i % names.size()];
        list += u'\0';
    }
    list += u'\0';
    return list;
}

TEST(MapWater, TheChunkFormsSetTheReflectionQuality) {
    const struct {
        ContentWaterForm form;
        uint32_t         quality;
    } cases[] = {
        {CONTENT_WATER_LOW, 0},     {CONTENT_WATER_HIGH, 1},    {CONTENT_WATER_EMPTY, 1},
        {CONTENT_WATER_SHORT_1, 0}, {CONTENT_WATER_SHORT_3, 0}, {CONTENT_WATER_NO_FLAG, 0},
        {CONTENT_WATER_VERSION_2, 0}, {CONTENT_WATER_FLAG_7, 1},
    };
    // Ties the table to the enum's count, so a form added to the writer without an expected
    // quality here stops the build.
    static_assert(std::size(cases) == CONTENT_WATER_FORMS);
    const std::u16string names = NoiseList(32);
    for (const auto& c : cases) {
        ContentBytes b;
        ContentWaterWrite(c.form, &b);
        // An empty chunk goes in as size 0 with a null pointer, so the loader must not read the
        // data before it has looked at the size.
        CMapWater* w = MapWaterCreateFromData(uint32_t(b.size()), b.empty() ? nullptr : b.data(), names.c_str());
        ASSERT_TRUE(w) << c.form;
        EXPECT_EQ(w->m_reflectQuality, c.quality) << c.form;
        // WATER_TECHNIQUES is also the length of techniqueAllowed, so this value is one past the
        // last valid index: a freshly loaded water has no technique selected.
        EXPECT_EQ(w->m_technique, WATER_TECHNIQUES);
        EXPECT_EQ(MapWaterGetHeight(w), 0.0f);
        MapWaterDestroy(w);
    }
    // Pins one form to literal bytes. The loop above checks writer and loader only against each
    // other, and a matching change to both would pass there.
    ContentBytes b;
    ContentWaterWrite(CONTENT_WATER_LOW, &b);
    EXPECT_EQ(b, (ContentBytes{1, 0, 0, 0, 0}));
}

TEST(MapWater, TheThirtyTwoNoiseNamesAreCopiedWithTheirTerminators) {
    const std::u16string names = NoiseList(34);  // names past the 32nd are not the water's
    CMapWater*           w     = MapWaterCreateFromData(0, nullptr, names.c_str());
    ASSERT_TRUE(w);
    const std::u16string want = NoiseList(32);
    // The list's final zero is not stored, but the 32 terminators between and after the names are,
    // hence one less than the built list.
    ASSERT_EQ(w->noiseNames.Count(), want.size() - 1);
    // The length is passed explicitly because the text holds zeros; a string built from the
    // pointer alone would end after the first name.
    EXPECT_EQ(std::u16string(w->noiseNames.Ptr(), w->noiseNames.Count()), want.substr(0, want.size() - 1));
    MapWaterDestroy(w);
}

TEST(MapWater, FewerThanThirtyTwoNamesOrAnEmptyOneIsACorruptChunk) {
    ContentBytes b;
    ContentWaterWrite(CONTENT_WATER_HIGH, &b);
    // No names, one too few, then an empty name at the first, a middle and the last slot.
    for (const std::u16string& names : {NoiseList(0), NoiseList(31), NoiseList(32, 0), NoiseList(32, 17), NoiseList(32, 31)}) {
        // A new capture for each list, so the count of one belongs to that list and does not add
        // up over the loop.
        LogCapture log;
        EXPECT_EQ(MapWaterCreateFromData(uint32_t(b.size()), b.data(), names.c_str()), nullptr);
        EXPECT_EQ(log.Count(u"no texture name"), 1u);
    }
    EXPECT_EQ(MapWaterCreateFromData(uint32_t(b.size()), b.data(), nullptr), nullptr);
}

TEST(MapWater, ACreatedObjectAndTheDefaultParameters) {
    CMapWater* w = MapWaterCreate();
    // Two zeros, an empty name and the end of the list, stand in when no names were supplied.
    ASSERT_EQ(w->noiseNames.Count(), 2u);
    EXPECT_EQ(w->noiseNames[0], 0);
    EXPECT_EQ(w->m_reflectQuality, 0u);
    EXPECT_EQ(w->radius, 28072.0f);
    MapWaterDestroy(w);
    MapWaterDestroy(nullptr);
    // The record as the environment lays it out: 60 bytes, colours last.
    const MapWaterParams* p = MapWaterGetDefaultParams();
    // Compared as raw bytes so that a field moved or retyped in the struct shows up: 13 floats
    // take 52 bytes and two four-byte colours the remaining 8.
    uint8_t               raw[60];
    std::memcpy(raw, p, 60);
    float f[13];
    std::memcpy(f, raw, 52);
    const float want[13] = {0, 28072.0f, 1, 1, 1, 1, 1, 1, 0.5f, 0, 0.5f, 0.707107f, 0.707107f};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(f[i], want[i]) << i;
    const uint8_t colours[8] = {0xD0, 0xB0, 0x80, 0xC0, 0x80, 0x80, 0x80, 0x60};
    EXPECT_EQ(std::memcmp(raw + 52, colours, 8), 0);
}

TEST(MapWater, TheTechniqueAskedForAndWhatTheDeviceAllows) {
    const MapWaterParams base = *MapWaterGetDefaultParams();
    // Fresnel decides first: with it the answer is 4 if there is specular and 3 if not, even at
    // bump 0. Without it, bump 1 and specular 0 gives 2, and bump 0 gives 1 whatever the specular.
    const struct {
        float    fresnel, specular, bump;
        uint32_t technique;
    } asks[] = {{0.5f, 0, 1, 3}, {0.5f, 1, 1, 4}, {0, 0, 1, 2}, {0, 1, 0, 1}, {0, 0, 0, 1}, {0.5f, 0, 0, 3}};
    for (const auto& a : asks) {
        MapWaterParams p = base;
        p.fresnel = a.fresnel, p.specular = a.specular, p.bumpScale = a.bump;
        EXPECT_EQ(MapWaterWantedTechnique(p), a.technique) << a.fresnel << " " << a.specular << " " << a.bump;
    }
    // Without 0x100000 just technique 0 is left. With it 1 and 2 are allowed, while 3 and 4 also
    // need both 0x8000 and 0x2000000; losing either one drops the pair. Adding 0x200 changes
    // nothing.
    const struct {
        uint32_t caps;
        uint32_t allowed[WATER_TECHNIQUES];
    } devices[] = {
        {0x100000 | 0x8000 | 0x2000000, {1, 1, 1, 1, 1}},
        {0x8000 | 0x2000000, {1, 0, 0, 0, 0}},
        {0x100000 | 0x2000000, {1, 1, 1, 0, 0}},
        {0x100000 | 0x8000, {1, 1, 1, 0, 0}},
        {0x100000 | 0x8000 | 0x2000000 | 0x200, {1, 1, 1, 1, 1}},
    };
    for (const auto& d : devices) {
        CMapWater* w = MapWaterCreate();
        MapWaterApplyCaps(w, d.caps);
        for (uint32_t t = 0; t < WATER_TECHNIQUES; ++t)
            EXPECT_EQ(w->techniqueAllowed[t], d.allowed[t]) << std::hex << d.caps << " " << t;
        MapWaterDestroy(w);
    }
}

TEST(MapWater, ReflectionTargetSizes) {
    // The sizes are powers of two, and low quality halves both sides of high: 1024 x 512 becomes
    // 512 x 256. Exactly 64 MiB still keeps high, one byte less does not. A screen side of 0 or 1
    // gives 0 x 0.
    const struct {
        uint32_t quality, w, h, memory, outW, outH, qualityAfter;
    } cases[] = {
        {1, 1920, 1080, 64u << 20, 1024, 512, 1}, {0, 1920, 1080, 64u << 20, 512, 256, 0},
        {1, 800, 600, 64u << 20, 512, 512, 1},    {0, 800, 600, 64u << 20, 256, 256, 0},
        {1, 1920, 1080, (64u << 20) - 1, 512, 256, 0},  // under 64 MiB: low
        {1, 4096, 64, 64u << 20, 512, 64, 1},     // wider than 8:1 is cut to 8:1
        {1, 64, 4096, 64u << 20, 64, 64, 1},      // taller than wide is cut square
        {1, 1, 1080, 64u << 20, 0, 0, 1},         {0, 1920, 0, 64u << 20, 0, 0, 0},
    };
    for (const auto& c : cases) {
        CMapWater* w       = MapWaterCreate();
        w->m_reflectQuality = c.quality;
        // Starts from a value no case expects, so the 0 x 0 results prove that the outputs were
        // written.
        uint32_t ow = 99, oh = 99;
        MapWaterReflectionSize(w, c.w, c.h, c.memory, &ow, &oh);
        EXPECT_EQ(ow, c.outW) << c.w << "x" << c.h << " q" << c.quality;
        EXPECT_EQ(oh, c.outH) << c.w << "x" << c.h << " q" << c.quality;
        EXPECT_EQ(w->m_reflectQuality, c.qualityAfter);
        // Dropped for good: enough memory later does not bring it back.
        MapWaterReflectionSize(w, c.w, c.h, 256u << 20, &ow, &oh);
        EXPECT_EQ(w->m_reflectQuality, c.qualityAfter);
        MapWaterDestroy(w);
    }
}

}  // namespace
