// The environment object: the shared name pool, tags and fades, the
// accessors the map forwards, and what creation and destruction leave on the
// device and the post-processing.
#include <gtest/gtest.h>

#include <string>

#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Env/EnvImport.h"
#include "Engine/Map/Water/MapWater.h"
#include "Engine/Services/PostProc/PostProcManager.h"
#include "content/ContentEnv.h"
#include "support/GrDdiRecorder.h"
#include "support/LogCapture.h"

namespace {

// Checks the environment object from outside: a generated set of records is serialised, imported,
// initialised against a device, and then read back through its fields, its accessors and the
// device's fog stack. The fixture follows one order: device, import, EnvInit, then EnvDestroy
// before the device closes. The name pool and the fog scale do not belong to one environment, so a
// test has to leave the pool empty and the scale at 1 for the next. The tests without the fixture
// cover the pool alone, the defaults of EnvCreate, and the hand-over of texture names to the
// water.
const Rect kEnvRect = {0, 0, 9216, 6144};

// Each name ends in a NUL and one more NUL closes the list, so names a and b give a, NUL, b, NUL,
// NUL. The importer gets a bare pointer without a length, so the list has to mark its own end.
std::u16string EnvTestNames() {
    std::u16string list;
    for (const std::u16string& n : ContentEnvNames())
        list += n + u'\0';
    return list + u'\0';
}

// The name count written into the chunk and the list passed beside it both come from
// ContentEnvNames, so they agree. Bytes and list die on return; names read later by the tests must
// therefore be held by the pool.
CEnvironment* EnvTestImport(const ContentEnv& e) {
    ContentBytes bytes;
    ContentEnvWrite(e, CONTENT_ENV_FAULT_NONE, uint32_t(ContentEnvNames().size()), &bytes);
    const std::u16string names = EnvTestNames();
    return EnvImportChunk(uint32_t(bytes.size()), bytes.data(), names.c_str());
}

ContentEnv EnvTestSet() {
    ContentEnv e;
    ContentEnvMake(kEnvRect.x0, kEnvRect.y0, kEnvRect.x1, kEnvRect.y1, &e);
    return e;
}

class EnvObject : public ::testing::Test {
protected:
    // The device comes first because EnvInit writes the fog that Fog() later reads from the
    // device's stack.
    void SetUp() override {
        device = GrDeviceCreate(0, 0, nullptr);
        ASSERT_NE(device, nullptr);
        env = EnvTestImport(EnvTestSet());
        ASSERT_NE(env, nullptr);
        EnvInit(env, kEnvRect, nullptr, nullptr);
    }
    // The environment goes while the device is still open, since its destruction resets that
    // device's fog. A pool count of 0 then shows that the references taken by import and by the
    // test were all given back.
    void TearDown() override {
        EnvDestroy(env);
        EXPECT_EQ(EnvNamePoolCount(), 0u);
        // The scale is set without naming an environment and outlives this one; the view distance
        // test, for one, leaves it at 0.1.
        EnvSetFogScale(1);
        GrDeviceClose(device);
    }
    const GrFog& Fog() const { return IGrDeviceFromHandle(device)->m_fogStack.Top(); }

    GrDdiRecorder recorder;
    HGrDevice     device = nullptr;
    CEnvironment* env    = nullptr;
};

// The first spelling is the one kept, so asking for the second returns the pointer to
// Sky/Ramp.dds. Three interns thus make two strings, the first with two references. Null passes
// through intern and release without an entry.
TEST(EnvNames, NamesDifferingInCaseShareOneStringUntilTheLastReleaseGoes) {
    const char16_t* a = EnvNameIntern(u"Sky/Ramp.dds");
    const char16_t* b = EnvNameIntern(u"sky/ramp.DDS");
    const char16_t* c = EnvNameIntern(u"sky/other.dds");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(EnvNamePoolCount(), 2u);
    EXPECT_EQ(EnvNameRefCount(a), 2u);
    EnvNameRelease(b);
    // The other holder's name stays valid.
    EXPECT_EQ(std::u16string(a), u"Sky/Ramp.dds");
    EnvNameRelease(a);
    EnvNameRelease(c);
    EXPECT_EQ(EnvNamePoolCount(), 0u);
    EXPECT_EQ(EnvNameIntern(nullptr), nullptr);
    EnvNameRelease(nullptr);
}

TEST_F(EnvObject, TwoRecordsNamingOneTextureShareOnePoolString) {
    const EnvRecord* a = env->envArray[1];
    const EnvRecord* b = env->envArray[3];
    ASSERT_NE(a->v.sky.skyTexture0, nullptr);
    EXPECT_EQ(a->v.sky.skyTexture0, b->v.sky.skyTexture0);
    EXPECT_EQ(std::u16string(a->v.sky.skyTexture0), u"sky/ramp-dusk.dds");
    EXPECT_EQ(EnvNameRefCount(a->v.sky.skyTexture0), 2u);
    // The base and records 0 and 2 hold the day ramp.
    EXPECT_EQ(env->envArray[0]->v.sky.skyTexture0, env->base.v.sky.skyTexture0);
    // The base and the two day records account for the whole count of 3, so the applied block
    // holds no reference of its own.
    EXPECT_EQ(EnvNameRefCount(env->base.v.sky.skyTexture0), 3u);
    // Releasing one holder keeps the other's name valid.
    const char16_t* dusk = a->v.sky.skyTexture0;
    // The order matters: release while the record still has its old pointers, overwrite them, then
    // add references for the new ones. Copying first would lose the dusk name, and leaving out the
    // last step would give the day ramp one release too many at teardown.
    EnvRecordReleaseNames(env->envArray[1]);
    env->envArray[1]->v = env->base.v;
    EnvRecordAddNames(env->envArray[1]);
    EXPECT_EQ(std::u16string(b->v.sky.skyTexture0), u"sky/ramp-dusk.dds");
    EXPECT_EQ(EnvNameRefCount(dusk), 1u);
}

TEST_F(EnvObject, FadesCopyTagBsValuesOverTagAsRecord) {
    // Copied by value before the first fade, because the fades below overwrite the base and record
    // 1. In this set tag 1 is record 3, tag 3 is record 1 and tag 2 is the base.
    const EnvValues base = env->base.v, one = env->envArray[1]->v, three = env->envArray[3]->v;
    // Equal tags copy nothing, yet the sky rebuilds.
    env->sky.m_selectKey = 5;
    EnvFade(env, 1, 1, 2.0f);
    // The 5 planted before the call is a mark: it is gone after an accepted fade and still there
    // after the refused one at the end.
    EXPECT_EQ(env->sky.m_selectKey, ENV_SKY_KEY_INVALID);
    EXPECT_EQ(env->base.v.fogEnd, base.fogEnd);
    // Tag 3 (record 1) takes tag 1's record (3): everything but region and flags.
    const float x = env->envArray[1]->x;
    const uint32_t flags = env->envArray[1]->flags;
    EnvFade(env, 3, 1, 0);
    EXPECT_EQ(env->envArray[1]->v.fogEnd, three.fogEnd);
    EXPECT_EQ(env->envArray[1]->v.sky.skyTexture0, three.sky.skyTexture0);
    EXPECT_EQ(env->envArray[1]->x, x);
    EXPECT_EQ(env->envArray[1]->flags, flags);
    // An unknown tag A means the base.
    EnvFade(env, 77, 1, 0);
    EXPECT_EQ(env->base.v.fogEnd, three.fogEnd);
    EXPECT_EQ(env->base.v.windSpeed, three.windSpeed);
    EXPECT_EQ(std::u16string(env->base.v.sky.skyTexture0), u"sky/ramp-dusk.dds");
    // Tag B on the base copies the base's (now faded) values.
    EnvFade(env, 3, 2, 0);
    EXPECT_EQ(env->envArray[1]->v.fogStart, env->base.v.fogStart);
    (void)one;
    // An unknown tag B is logged and ignored.
    LogCapture log;
    env->sky.m_selectKey = 5;
    EnvFade(env, 1, 42, 0);
    EXPECT_EQ(log.Count(u"EnvFade() could not find tagged environment 42"), 1u);
    EXPECT_EQ(env->sky.m_selectKey, 5);
}

// Stored scales stop at 0.1 from below, so 0 and -3 both give 15000 x 0.1 = 1500. Up to 1 the
// distance is the plain product, but scale 2 gives 37500, which is 2.5 times the fog end and not
// twice.
TEST_F(EnvObject, ViewDistanceAndFogScale) {
    env->applied.fogEnd = 15000;
    const struct {
        float scale, stored, distance;
    } cases[] = {{2, 2, 37500}, {0.5f, 0.5f, 7500}, {1, 1, 15000}, {0, 0.1f, 1500}, {-3, 0.1f, 1500}};
    for (const auto& c : cases) {
        EnvSetFogScale(c.scale);
        EXPECT_EQ(EnvGetFogScale(), c.stored) << c.scale;
        // The setter takes no environment, so the test carries the scale into this environment's
        // own copy before asking for the distance.
        env->appliedFogScale = EnvGetFogScale();
        EXPECT_EQ(EnvGetViewDistance(env), c.distance) << c.scale;
    }
}

TEST_F(EnvObject, InitSetsTheDeviceFogAndTheAccessorsReadTheAppliedBlock) {
    const EnvValues& b = env->base.v;
    // The device colour is packed as alpha, red, green, blue from the top byte down, with alpha
    // full. The two haze distances below reach the device with their sign turned.
    EXPECT_EQ(Fog().color, 0xFF000000u | uint32_t(b.fogColor.r) << 16 | uint32_t(b.fogColor.g) << 8 | b.fogColor.b);
    EXPECT_EQ(Fog().start, b.fogStart);
    EXPECT_EQ(Fog().end, b.fogEnd);
    EXPECT_EQ(Fog().hazeStart, -b.hazeStart);
    EXPECT_EQ(Fog().hazeEnd, -b.hazeEnd);
    EXPECT_EQ(EnvGetWaterLevel(env), b.waterLevel);
    EXPECT_EQ(EnvGetWaterKind(env), b.waterKind);
    EXPECT_EQ(EnvGetWaterFlags(env), b.waterFlags);
    // Only the applied block is changed, not the base, so a sway of 0.5 for 400 shows which of the
    // two the accessor reads.
    env->applied.windSpeed = 400;
    EXPECT_EQ(EnvGetWindSway(env), 0.5f);
    EnvLightGroup light;
    EnvGetBaseLight(env, &light);
    EXPECT_EQ(light.lightIntensity, b.light.lightIntensity);
    EXPECT_EQ(light.sunAngle, b.light.sunAngle);
    // Every record is filed by its circle and numbered.
    for (uint32_t i = 0; i < env->envArray.Count(); ++i)
        EXPECT_EQ(env->envArray[i]->index, int32_t(i));
    EXPECT_NE(env->envArray[0]->partition.tags.Head(), nullptr);
    EXPECT_EQ(env->sky.m_farDist, ENV_SKY_FAR_DIST);
}

TEST(EnvLifeCycle, CreateGivesTheDefaultsAndDestroyResetsFogHazeAndPostProcessing) {
    GrDdiRecorder recorder;
    HGrDevice     device = GrDeviceCreate(0, 0, nullptr);
    ASSERT_NE(device, nullptr);
    EnvSetFogScale(2);
    CEnvironment* env = EnvCreate(kEnvRect);
    const GrFog&  fog = IGrDeviceFromHandle(device)->m_fogStack.Top();
    EXPECT_EQ(fog.color, 0xFF608080u);
    EXPECT_EQ(fog.start, 5000.0f);
    EXPECT_EQ(fog.end, 30000.0f);
    EXPECT_EQ(fog.hazeStart, 1000.0f);
    EXPECT_EQ(env->base.flags, 0xFFFFFFFFu);
    EXPECT_EQ(env->base.v.waterAbsorptionColor, 0xC080B0D0u);
    // Values away from neutral, so that the reset done by EnvDestroy can be seen.
    PostProcSetBloom(0.7f, 1);
    PostProcSetColorBase(0.4f, 0xFF102030, 0.2f);
    EnvDestroy(env);
    // The top is fetched again rather than read through the earlier reference, so the check holds
    // even if destruction changes which entry is on top.
    const GrFog& after = IGrDeviceFromHandle(device)->m_fogStack.Top();
    EXPECT_EQ(after.color, 0u);
    EXPECT_EQ(after.end, 0.0f);
    EXPECT_EQ(after.hazeStart, 0.0f);
    PostProcUpdate(0);
    const PostProcState& s = PostProcGetState();
    EXPECT_EQ(s.bloom, 0.0f);
    EXPECT_EQ(s.color[0], 0.0f);
    EXPECT_EQ(s.color[1], 1.0f);
    EXPECT_EQ(s.tintColor[0], 1.0f);
    EnvSetFogScale(1);
    GrDeviceClose(device);
}

TEST(EnvLifeCycle, TheBaseWaterTexturesGoToTheWater) {
    CEnvironment* env   = EnvTestImport(EnvTestSet());
    CMapWater*    water = MapWaterCreate();
    ASSERT_NE(env, nullptr);
    EnvInit(env, kEnvRect, nullptr, water);
    EXPECT_EQ(std::u16string(water->patternName.Ptr()), u"water/pattern.dds");
    EXPECT_EQ(std::u16string(water->perturbationName.Ptr()), u"water/perturb.dds");
    // No device is made in this test and the environment ends through EnvFree. It goes before the
    // water whose pointer it was given.
    EnvFree(env);
    MapWaterDestroy(water);
}

}  // namespace
