// The Environment chunk as the content set's writer lays it out: every
// field of every record after the byte conversions, the short and wide sky
// rows, the wind fold, polygons, chunks that stop early, and each malformed
// variant refused with nothing left in the name pool.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Env/EnvImport.h"
#include "content/ContentEnv.h"
#include "support/LogCapture.h"

namespace {

// The angles below are compared with exact equality, so pi stays a float here: a double would
// round the expected values differently.
constexpr float kImpPi = 3.14159265358979f;

// Each name is followed by a NUL and one more NUL closes the list, so the names "a" and "b" give
// a, NUL, b, NUL, NUL. The importer is handed only a pointer, with no length, so the closing NUL
// has to be there. It is appended as a character because a string literal holding just a NUL would
// add nothing.
std::u16string ImpNameList() {
    std::u16string list;
    for (const std::u16string& n : ContentEnvNames())
        list += n + u'\0';
    return list + u'\0';
}

// Owns the chunk's bytes and the name list for the length of one import. The tests mostly use it
// as a temporary that is gone by the end of the statement, yet they read names and values from the
// environment afterwards, so an imported environment must not point into either buffer.
struct ImpChunk {
    explicit ImpChunk(const ContentEnv& e, ContentEnvFault fault = CONTENT_ENV_FAULT_NONE) {
        ContentEnvWrite(e, fault, uint32_t(ContentEnvNames().size()), &bytes);
    }
    // Null when the chunk is refused. Otherwise the caller owns the environment and must pass it
    // to EnvFree, or its names stay in the pool and the count checks fail.
    CEnvironment* Import() const { return EnvImportChunk(uint32_t(bytes.size()), bytes.data(), names.c_str()); }
    ContentBytes   bytes;
    std::u16string names = ImpNameList();
};

// Each call builds its own copy, so a test may edit rows, winds or the stop point without touching
// the others.
ContentEnv ImpSet() {
    ContentEnv e;
    ContentEnvMake(0, 0, 9216, 6144, &e);
    return e;
}

// A null pool string and the index 0xFFFF both turn into "(none)", so an absent name compares
// equal on the two sides and a mismatch prints readable text.
std::u16string ImpName(const char16_t* pooled) {
    return pooled ? std::u16string(pooled) : u"(none)";
}

// 0xFFFF is the index for no name. Other indices go into the name table unchecked and must be
// below its size.
std::u16string ImpNameOf(uint16_t index) {
    return index == 0xFFFF ? u"(none)" : ContentEnvNames()[index];
}

// The wanted bytes are in the order blue, green, red.
void ImpExpectColor(const EnvColor& c, const uint8_t want[3]) {
    EXPECT_EQ(c.b, want[0]);
    EXPECT_EQ(c.g, want[1]);
    EXPECT_EQ(c.r, want[2]);
}

// Every group of v against the rows the indices pick, converted as the
// format describes.
void ImpExpectGroups(const ContentEnv& e, const ContentEnvRows& rows, const EnvValues& v) {
    // rows carries one index for each of eight tables, in this order: cloud, post, fog, light,
    // aux, sky, water, wind. ImpFlagsOf relies on the same order.
    const ContentEnvCloud& c = e.clouds[rows[0]];
    // Dividing by 256 changes only the exponent of a float, so exact equality is a fair check: 128
    // becomes 0.5.
    EXPECT_EQ(v.cloudOpacity, c.opacity / 256.0f);
    EXPECT_EQ(v.cloudThickness, c.thickness / 256.0f);
    EXPECT_EQ(v.cloudAltitude, float(c.altitude));
    // Maps 0 to a scale of 1 and 128 to 128 * 15 / 256 + 1 = 8.5, so the scale cannot reach zero.
    EXPECT_EQ(v.cloudTexScale, float(c.texScale) * 15 / 256 + 1);
    EXPECT_EQ(v.cloudSpeed, c.speed / 256.0f);
    EXPECT_EQ(ImpName(v.cloudTexture), ImpNameOf(c.texture));
    const ContentEnvPost& p = e.posts[rows[1]];
    EXPECT_EQ(v.bloom, p.bloom / 256.0f);
    EXPECT_EQ(v.tintLevel, p.tintLevel / 256.0f);
    EXPECT_EQ(v.tintAmount, p.tintAmount / 256.0f);
    ImpExpectColor(v.tintColor, p.tint);
    const ContentEnvFog& f = e.fogs[rows[2]];
    ImpExpectColor(v.fogColor, f.color);
    EXPECT_EQ(v.fogStart, float(f.start));
    EXPECT_EQ(v.fogEnd, float(f.end));
    EXPECT_EQ(v.hazeStart, float(f.hazeStart));
    EXPECT_EQ(v.hazeEnd, float(f.hazeEnd));
    const ContentEnvLight& l = e.lights[rows[3]];
    ImpExpectColor(v.light.lightColor2, l.color2);
    EXPECT_EQ(v.light.lightIntensity2, l.intensity2 / 256.0f);
    ImpExpectColor(v.light.lightColor, l.color);
    EXPECT_EQ(v.light.lightIntensity, l.intensity / 256.0f);
    EXPECT_EQ(ImpName(v.auxName), ImpNameOf(e.auxes[rows[4]]));
    const ContentEnvSky& s = e.skies[rows[5]];
    EXPECT_EQ(v.sky.skyLayer2Scale, s.layer2Scale / 256.0f);
    EXPECT_EQ(ImpName(v.sky.skyTexture0), ImpNameOf(s.texture[0]));
    EXPECT_EQ(ImpName(v.sky.skyTexture1), ImpNameOf(s.texture[1]));
    EXPECT_EQ(ImpName(v.sky.skyTexture2), ImpNameOf(s.texture[2]));
    EXPECT_EQ(ImpName(v.sky.sunTexture), ImpNameOf(s.sun));
    EXPECT_EQ(v.sky.skyHazeHeight, s.hazeHeight / 256.0f);
    // Centred on zero: 0 gives -1, 32768 gives 0 and 49152 gives 0.5.
    EXPECT_EQ(v.sky.skyScrollX, s.scrollX / 32768.0f - 1);
    EXPECT_EQ(v.sky.skyScrollY, s.scrollY / 32768.0f - 1);
    EXPECT_EQ(v.sky.sunSize, s.sunSize / 256.0f);
    // The short row has no place for this field, so zero is expected even when the source record
    // holds a value.
    EXPECT_EQ(v.sky.skyHazeShift, e.wideSky ? s.hazeShift / 256.0f : 0.0f);
    const ContentEnvWater& w = e.waters[rows[6]];
    EXPECT_EQ(v.waterKind, w.kind);
    // Only the low three bits are kept; 0xFF would come back as 7.
    EXPECT_EQ(v.waterFlags, w.flags & 7u);
    EXPECT_EQ(v.waterLevel, w.level);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(v.waterParams[i], w.params[i]) << i;
    EXPECT_EQ(v.waterAbsorptionColor, w.absorption);
    EXPECT_EQ(v.waterSurfaceColor, w.surface);
    EXPECT_EQ(ImpName(v.waterPatternTexture), ImpNameOf(w.pattern));
    EXPECT_EQ(ImpName(v.waterPerturbationTexture), ImpNameOf(w.perturbation));
    const ContentEnvWind& d = e.winds[rows[7]];
    // A full turn is 256 steps, so 64 is a quarter turn. The wind's elevation is not compared
    // here, because it folds; TheSkyRowFormAndTheWindFold covers it.
    EXPECT_EQ(v.windDirection, float(d.direction) * (2 * kImpPi) / 256);
    EXPECT_EQ(v.windGust, d.gust / 256.0f);
    EXPECT_EQ(v.windSpeed, float(d.speed) * 1000 / 256);
}

// A nonzero index marks its group as overridden by the local record. The bits skip 0x10, so they
// cannot be computed as 1 << i: with only the fog and sky indices nonzero the result is 0x4 | 0x40
// = 0x44.
uint32_t ImpFlagsOf(const ContentEnvRows& rows) {
    const uint32_t bits[8] = {0x1, 0x2, 0x4, 0x8, 0x20, 0x40, 0x80, 0x100};
    uint32_t       flags   = 0;
    for (int i = 0; i < 8; ++i)
        if (rows[i])
            flags |= bits[i];
    return flags;
}

TEST(EnvImport, EveryFieldOfEveryRecordIsTheWritersAfterConversion) {
    const ContentEnv e = ImpSet();
    {
        CEnvironment* env = ImpChunk(e).Import();
        ASSERT_NE(env, nullptr);
        SCOPED_TRACE("base");
        ImpExpectGroups(e, e.baseRows, env->base.v);
        // The base has every flag set whatever its indices are, while a local record's flags
        // follow from its rows.
        EXPECT_EQ(env->base.flags, 0xFFFFFFFFu);
        EXPECT_EQ(env->base.v.light.sunAngle, float(e.sunAngle) * (2 * kImpPi) / 256);
        ASSERT_EQ(env->envArray.Count(), e.locals.size());
        for (uint32_t i = 0; i < e.locals.size(); ++i) {
            SCOPED_TRACE(i);
            const ContentEnvLocal& l = e.locals[i];
            const EnvRecord*       r = env->envArray[i];
            ImpExpectGroups(e, l.rows, r->v);
            EXPECT_EQ(r->flags, ImpFlagsOf(l.rows));
            // The chunk has a single sun angle, and each local record carries the base's.
            EXPECT_EQ(r->v.light.sunAngle, env->base.v.light.sunAngle);
            EXPECT_EQ(r->innerRadiusSq, float(l.inner) * float(l.inner));
            // Record 2 is the one with a polygon. Its centre and outer radius come from the
            // corners, which the next test checks; its inner radius still comes from the record.
            if (i != 2) {
                EXPECT_EQ(r->x, float(l.x));
                EXPECT_EQ(r->y, float(l.y));
                EXPECT_EQ(r->outerRadiusSq, float(l.outer) * float(l.outer));
                EXPECT_EQ(r->polygon.Count(), 0u);
            }
        }
        // The tags name their records; the third is disabled.
        for (const ContentEnvTag& t : e.tags) {
            const EnvTag* tag = EnvTagFind(env, t.id);
            ASSERT_NE(tag, nullptr) << t.id;
            // 0xFFFF in the file means the base record and becomes -1; any other index is a place
            // in envArray.
            EXPECT_EQ(tag->index, t.index == 0xFFFF ? -1 : int32_t(t.index));
            EXPECT_EQ(tag->disabled, t.flags & 1u);
            const EnvRecord* r = t.index == 0xFFFF ? &env->base : env->envArray[t.index];
            EXPECT_EQ(r->tag, tag);
        }
        EXPECT_EQ(EnvTagFind(env, 99), nullptr);
        EnvFree(env);
    }
    // The pool is shared by the whole process, so a name left behind by an environment that was
    // not fully freed shows up here.
    EXPECT_EQ(EnvNamePoolCount(), 0u);
}

TEST(EnvImport, TwoPolygonRowsMakeOnePolygonInFileOrder) {
    const ContentEnv e = ImpSet();
    CEnvironment*    env = ImpChunk(e).Import();
    ASSERT_NE(env, nullptr);
    const EnvRecord* r = env->envArray[2];
    std::vector<std::array<float, 2>> corners;
    for (const ContentEnvPolygon& p : e.polygons)
        corners.insert(corners.end(), p.corners.begin(), p.corners.end());
    ASSERT_EQ(r->polygon.Count(), corners.size());
    // The centre is the plain mean of the corners, not the centroid of the area. Corners (0,0),
    // (4,0), (4,2), (0,2) give (2,1), and the squared outer radius is then 2 * 2 + 1 * 1 = 5.
    double sx = 0, sy = 0;
    for (uint32_t k = 0; k < corners.size(); ++k) {
        EXPECT_EQ(r->polygon[k].x, corners[k][0]);
        EXPECT_EQ(r->polygon[k].y, corners[k][1]);
        sx += corners[k][0], sy += corners[k][1];
    }
    const double mx = sx / corners.size(), my = sy / corners.size();
    EXPECT_NEAR(r->x, mx, 1e-3);
    EXPECT_NEAR(r->y, my, 1e-3);
    double far = 0;
    for (const auto& c : corners)
        far = std::max(far, (c[0] - mx) * (c[0] - mx) + (c[1] - my) * (c[1] - my));
    // The tolerance is relative because a squared distance across the map is large, and a float
    // cannot hold it to a fixed small error.
    EXPECT_NEAR(r->outerRadiusSq, far, far * 1e-5);
    EnvFree(env);
}

TEST(EnvImport, TheSkyRowFormAndTheWindFold) {
    ContentEnv e = ImpSet();
    // Sky row 2 and wind row 1 are the rows this test is about; the other groups stay on row 0.
    e.baseRows = {0, 0, 0, 0, 0, 2, 0, 1};
    for (bool wide : {true, false}) {
        e.wideSky          = wide;
        CEnvironment* env  = ImpChunk(e).Import();
        ASSERT_NE(env, nullptr) << wide;
        // The last byte of a 16-byte row; nothing in the 15-byte form.
        EXPECT_EQ(env->base.v.sky.skyHazeShift, wide ? 200 / 256.0f : 0.0f);
        ImpExpectGroups(e, e.baseRows, env->base.v);
        // Elevation byte 64 is a quarter turn; 65 folds down below zero.
        EXPECT_EQ(env->base.v.windElevation, 65 * (2 * kImpPi) / 256 - 2 * kImpPi);
        EXPECT_LT(env->base.v.windElevation, 0);
        EnvFree(env);
    }
    // The last value that does not fold, which pins the boundary between 64 and 65.
    e.winds[1].elevation = 64;
    CEnvironment* env = ImpChunk(e).Import();
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->base.v.windElevation, kImpPi / 2);
    EnvFree(env);
}

// Row 0 of every table is still read; with no flag set the blend takes the
// base's values wherever the record lies.
TEST(EnvImport, AllZeroIndicesReadRowZeroAndSetNoFlags) {
    ContentEnv e = ImpSet();
    // Eight zero indices, so the values still have to be filled in although no flag will select
    // them.
    e.locals[0].rows = {};
    CEnvironment* env = ImpChunk(e).Import();
    ASSERT_NE(env, nullptr);
    const EnvRecord* r = env->envArray[0];
    EXPECT_EQ(r->flags, 0u);
    ImpExpectGroups(e, ContentEnvRows{}, r->v);
    // The same name as the base's is the same pool string.
    EXPECT_EQ(r->v.sky.skyTexture0, env->base.v.sky.skyTexture0);
    EnvFree(env);
}

// Stopping after 7 leaves out even the base; 8 adds the base, 9 the four local records and 11 the
// three tags.
TEST(EnvImport, AChunkMayStopAfterAnyRecordBeforeTheEnd) {
    const struct {
        uint32_t stopAfter;
        bool     base;
        uint32_t records, tags;
    } cases[] = {{7, false, 0, 0}, {8, true, 0, 0}, {9, true, 4, 0}, {11, true, 4, 3}};
    for (const auto& c : cases) {
        ContentEnv e = ImpSet();
        e.stopAfter  = c.stopAfter;
        CEnvironment* env = ImpChunk(e).Import();
        ASSERT_NE(env, nullptr) << c.stopAfter;
        EXPECT_EQ(env->envArray.Count(), c.records);
        uint32_t tags = 0;
        for (EnvTag* t = env->tags.Head(); t; t = env->tags.Next(t))
            ++tags;
        EXPECT_EQ(tags, c.tags);
        if (!c.base) {
            // Without the base record every base value is zero.
            EXPECT_EQ(env->base.v.fogEnd, 0.0f);
            EXPECT_EQ(env->base.v.sky.skyTexture0, nullptr);
            EXPECT_EQ(env->base.flags, 0u);
        }
        // The tags are in but the polygon rows are not, so the polygon record has to import with
        // no corners.
        if (c.stopAfter == 11) {
            EXPECT_EQ(env->envArray[2]->polygon.Count(), 0u);
        }
        EnvFree(env);
    }
    EXPECT_EQ(EnvNamePoolCount(), 0u);
}

TEST(EnvImport, EachMalformedVariantIsRefusedWithNothingKept) {
    const ContentEnv e = ImpSet();
    // Runs over every value from the first fault up to the end marker, so a fault added between
    // them is tested without a change here.
    for (uint32_t f = CONTENT_ENV_MAGIC; f < CONTENT_ENV_FAULTS; ++f) {
        SCOPED_TRACE(f);
        // A fresh capture on each pass, so the count of one belongs to this variant alone.
        LogCapture log;
        EXPECT_EQ(ImpChunk(e, ContentEnvFault(f)).Import(), nullptr);
        EXPECT_EQ(log.Count(u"Environment chunk refused"), 1u);
        EXPECT_EQ(EnvNamePoolCount(), 0u);
    }
    LogCapture log;
    EXPECT_EQ(EnvImportChunk(0, nullptr, nullptr), nullptr);
    // Names resolve against the list handed over: none given, none to find.
    ImpChunk chunk(e);
    EXPECT_EQ(EnvImportChunk(uint32_t(chunk.bytes.size()), chunk.bytes.data(), u"\0"), nullptr);
    EXPECT_TRUE(log.Has(u"a name index beyond the dependency names"));
}

}  // namespace
