// Fireworks with seeded generators: the shells and what they leave, the
// light that one particle carries, the fade, the vertex sets, and the base's
// night values with their restore.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Env/EnvFireworks.h"
#include "support/GrDdiRecorder.h"

namespace {

const Rect kFwRect = {0, 0, 6144, 6144};

class EnvFireworksTest : public ::testing::Test {
protected:
    void SetUp() override {
        RandomSeed(0x1234, 0x5678);
        RandomRand15Seed(99);
        device = GrDeviceCreate(0, 0, nullptr);
        ASSERT_NE(device, nullptr);
        env                       = EnvAlloc();
        env->base.v               = EnvGetDefaultValues();
        env->base.flags           = 0xFFFFFFFF;
        env->base.v.sky.skyTexture1 = EnvNameIntern(u"sky/clouds-a.dds");
        env->base.v.sky.skyTexture2 = EnvNameIntern(u"sky/clouds-b.dds");
        env->base.v.sky.sunSize   = 0.3f;
        EnvInit(env, kFwRect, nullptr, nullptr);
        EnvFireworksStart(env, u"fx/star0.dds", u"fx/star1.dds", u"fx/trail.dds", u"fx/star3.dds", u"sky/night.dds",
                          nullptr, 0);
        ASSERT_NE(env->fireworks, nullptr);
        fw = env->fireworks;
        // No spawner fires unless a test asks.
        for (float& t : fw->timers)
            t = 1000;
    }
    void TearDown() override {
        EnvDestroy(env);
        EXPECT_EQ(EnvNamePoolCount(), 0u);
        GrDeviceClose(device);
        RandomSeed(0, 0);
        RandomRand15Seed(1);
    }
    void Update(float t, Vec3 view = {0, 1, 0}) { EnvFireworksUpdate(fw, t, {0, 0, 0}, view); }
    EnvShell Rising(EnvShellKind kind) { return {kind, {100, 200, 0}, {100, 200, -5000}, 0, 0}; }
    uint32_t Carriers() const {
        uint32_t n = 0;
        for (const TArray<EnvParticle>& layer : fw->layers)
            for (const EnvParticle& p : layer)
                n += p.lightFlag;
        return n;
    }

    GrDdiRecorder recorder;
    HGrDevice     device = nullptr;
    CEnvironment* env    = nullptr;
    EnvFireworks* fw     = nullptr;
};

TEST_F(EnvFireworksTest, AFlashLivesOneUpdateAndTakesTheLight) {
    fw->shells.push_back({ENV_SHELL_FLASH, {}, {}, 0, 0});
    Update(0.05f);
    EXPECT_TRUE(fw->shells.empty());
    ASSERT_EQ(fw->layers[0].Count(), 1u);
    const EnvParticle& p = fw->layers[0][0];
    EXPECT_EQ(p.lightFlag, 1u);
    EXPECT_EQ(p.lifetime, 0.6f);
    EXPECT_EQ(p.color, 0xFFFFFFFFu);
    // A launch point: on the circle of 14036 around the camera, behind it,
    // raised by the sine of an angle from pi / 16 to 2 pi / 5.
    EXPECT_NEAR(std::hypot(p.position.x, p.position.y), 14036, 0.05);
    EXPECT_GE(-p.position.z / 14036, std::sin(3.14159265 / 16) - 1e-6);
    EXPECT_LT(-p.position.z / 14036, std::sin(2 * 3.14159265 / 5));
    EXPECT_LE(p.position.y, 0);
    EXPECT_TRUE(fw->lightOwned);
    // Age 0 at fade-in 0.1: the light and the quad are still dark.
    EXPECT_EQ(fw->lightIntensity, 0.0f);
    Update(0.7f);
    EXPECT_EQ(fw->layers[0].Count(), 0u);
    EXPECT_FALSE(fw->lightOwned);
    EXPECT_EQ(fw->lightColor, 0u);
}

TEST_F(EnvFireworksTest, ARingBurstsIntoSixtyAndABurstIntoAHundredWithTheirCarriers) {
    fw->shells.push_back(Rising(ENV_SHELL_RING));
    Update(0.5f);
    ASSERT_EQ(fw->shells.size(), 1u);
    ASSERT_EQ(fw->layers[2].Count(), 1u);  // a trail puff
    EXPECT_FLOAT_EQ(fw->layers[2][0].position.z, -2500);
    Update(0.6f);
    EXPECT_TRUE(fw->shells.empty());
    // The ring's flash, 59 stars and the invisible carrier.
    ASSERT_EQ(fw->layers[0].Count(), 61u);
    const EnvParticle& carrier = fw->layers[0][60];
    EXPECT_EQ(carrier.lightFlag, 1u);
    EXPECT_EQ(carrier.startSize, 0.0f);
    EXPECT_FLOAT_EQ(carrier.position.z, -5000);
    const ColorArgb ring = carrier.color;
    for (uint32_t i = 1; i < 60; ++i) {
        const EnvParticle& s = fw->layers[0][i];
        EXPECT_EQ(s.color, ring);
        EXPECT_EQ(s.endSize, 500.0f);
        const float speed = std::sqrt(s.velocity.x * s.velocity.x + s.velocity.y * s.velocity.y +
                                      s.velocity.z * s.velocity.z);
        EXPECT_GE(speed, 1199.0f);
        EXPECT_LE(speed, 2501.0f);
    }
    fw->shells.push_back(Rising(ENV_SHELL_BURST));
    Update(1.01f);
    ASSERT_EQ(fw->layers[1].Count(), 100u);
    EXPECT_EQ(fw->layers[1][99].startSize, 0.0f);
    // The light stays with the ring's carrier: the burst's is dark.
    EXPECT_EQ(fw->layers[1][99].lightFlag, 0u);
    EXPECT_EQ(Carriers(), 1u);
    EXPECT_EQ(fw->lightColor, ring);
    // The flash is gone (0.6 s), its place taken by the last particle.
    ASSERT_EQ(fw->layers[0].Count(), 60u);
    const EnvParticle* owner = nullptr;
    for (const EnvParticle& p : fw->layers[0])
        owner = p.lightFlag ? &p : owner;
    ASSERT_NE(owner, nullptr);
    EXPECT_FLOAT_EQ(fw->lightIntensity, 2.0f * EnvParticleFade(*owner, owner->age / 2.0f));
    // The light points from the carrier back toward the camera.
    EXPECT_GT(fw->lightDirection.z, 0.9f);
}

TEST_F(EnvFireworksTest, NoMoreThanNineteenShellsExist) {
    for (uint32_t i = 0; i < 18; ++i)
        fw->shells.push_back(Rising(ENV_SHELL_RING));
    // The flash row waits; the ring's shell joins, the burst's finds no room.
    fw->timers[1] = fw->timers[2] = 0;
    Update(0.001f);
    EXPECT_EQ(fw->shells.size(), 19u);
    // The new shell joined the head; the timers were redrawn within their rows.
    EXPECT_NE(fw->shells[0].end.z, -5000.0f);
    EXPECT_GT(fw->timers[1], 0.0f);
    EXPECT_LT(fw->timers[1], 3.0f);
    EXPECT_GT(fw->timers[2], 0.0f);
}

TEST_F(EnvFireworksTest, FadeInZeroAndHoldZeroFadeLinearlyIntoTheVertexAlpha) {
    for (float a : {0.0f, 0.25f, 0.5f, 0.9f}) {
        EnvParticle p{};
        p.lifetime = 2, p.age = 2 * a, p.color = 0xFF102030;
        EXPECT_FLOAT_EQ(EnvParticleFade(p, a), 1 - a) << a;
        fw->layers[3].SetCount(0);
        EnvFireworksAddParticle(fw, 3, p, false);
        Update(0);
        const auto* v = reinterpret_cast<const EnvFireworksVertex*>(
            GrDynasetFromHandle(fw->dynasets[3])->m_vertexBytes.Ptr());
        ASSERT_EQ(GrDynasetFromHandle(fw->dynasets[3])->m_vertexCount, 4u);
        const uint32_t alpha = uint32_t(255 * std::floor((1 - a) * 255) / 255);
        EXPECT_EQ(v[0].color, alpha << 24 | 0x102030) << a;
    }
    // Fade-in, hold, then linear to the end.
    EnvParticle q{};
    q.fadeIn = 0.1f, q.hold = 0.3f;
    EXPECT_FLOAT_EQ(EnvParticleFade(q, 0.05f), 0.5f);
    EXPECT_FLOAT_EQ(EnvParticleFade(q, 0.3f), 1);
    EXPECT_FLOAT_EQ(EnvParticleFade(q, 0.7f), 0.5f);
}

TEST_F(EnvFireworksTest, AViewStraightDownKeepsTheLastBillboardAxes) {
    EnvParticle p{};
    p.lifetime = 10, p.startSize = p.endSize = 100, p.color = 0xFFFFFFFF, p.hold = 1;
    EnvFireworksAddParticle(fw, 0, p, false);
    Update(0, {1, 0, 0});
    const Vec3 right = fw->right, up = fw->up;
    // Normalised by the fast reciprocal square root: within its error.
    EXPECT_NEAR(std::hypot(right.x, right.y, right.z), 0.5f, 1e-2);
    Update(0, {0, 0, 1});
    EXPECT_EQ(fw->right.x, right.x);
    EXPECT_EQ(fw->right.y, right.y);
    EXPECT_EQ(fw->up.z, up.z);
    const auto* v = reinterpret_cast<const EnvFireworksVertex*>(
        GrDynasetFromHandle(fw->dynasets[0])->m_vertexBytes.Ptr());
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(std::isfinite(v[i].x) && std::isfinite(v[i].z)) << i;
    EXPECT_NEAR(std::fabs(v[0].z - v[3].z), 100, 1);  // the quad stands upright, 2s x half axis
}

TEST_F(EnvFireworksTest, TheBaseTurnsToNightAndAStopRestoresItsValuesAndNames) {
    EXPECT_EQ(env->base.v.sky.skyTexture1, nullptr);
    EXPECT_EQ(env->base.v.sky.sunSize, 0.0f);
    EXPECT_EQ(env->base.v.bloom, 0.6f);
    EXPECT_EQ(env->base.v.fogColor.r, 0);
    EXPECT_FLOAT_EQ(env->base.v.light.lightIntensity, 0.896094f);
    // A second start changes nothing.
    const EnvValues night = env->base.v;
    EnvFireworksStart(env, u"a", u"b", u"c", u"d", u"e", nullptr, 1);
    EXPECT_EQ(env->fireworks, fw);
    EXPECT_EQ(fw->kind, 0u);
    EXPECT_EQ(env->base.v.bloom, night.bloom);
    const uint32_t names = EnvNamePoolCount();
    EnvFireworksStop(env);
    EXPECT_EQ(env->fireworks, nullptr);
    EXPECT_EQ(std::u16string(env->base.v.sky.skyTexture1), u"sky/clouds-a.dds");
    EXPECT_EQ(EnvNameRefCount(env->base.v.sky.skyTexture2), 1u);
    EXPECT_EQ(env->base.v.sky.sunSize, 0.3f);
    EXPECT_EQ(env->base.v.bloom, 0.0f);
    EXPECT_EQ(env->sky.m_selectKey, ENV_SKY_KEY_INVALID);
    EXPECT_EQ(EnvNamePoolCount(), names);
    EnvFireworksStop(env);  // nothing runs: nothing happens
    // A show still running when the environment goes is ended with it.
    EnvFireworksStart(env, u"a", u"b", u"c", u"d", u"e", nullptr, 1);
    ASSERT_NE(env->fireworks, nullptr);
    EXPECT_EQ(env->fireworks->kind, 1u);
}

TEST(EnvFireworksRandom, TheRuntimeGeneratorAndRandomDirections) {
    // The classic sequence of the runtime's generator from seed 1.
    RandomRand15Seed(1);
    const int32_t want[5] = {41, 18467, 6334, 26500, 19169};
    for (int32_t w : want)
        EXPECT_EQ(RandomRand15(), w);
    RandomRand15Seed(1);
    const Vec3 d = EnvRandomDirection();  // z, y, x drawn in that order
    EXPECT_FLOAT_EQ(d.z, 41 * 2.0f / 32767 - 1);
    EXPECT_FLOAT_EQ(d.y, 18467 * 2.0f / 32767 - 1);
    EXPECT_FLOAT_EQ(d.x, 6334 * 2.0f / 32767 - 1);
    RandomRand15Seed(1);
}

}  // namespace
