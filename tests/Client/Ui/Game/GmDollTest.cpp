// The doll's orbit camera on models of the content writer's: the fitting
// preset, a preset that waits for the model to load, the facing preset's
// shortest turn, the eye's orbit, and the axis rotation against glm's.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "Base/Rtl/ByteOrder.h"
#include "Client/Ui/Game/GmDoll.h"
#include "Engine/Model/MdlModelRig.h"

namespace {

constexpr uint32_t DOLL_MODEL = 0x6A00, DOLL_SKEL = 0x6A10, DOLL_PART = 0x6A11;
constexpr uint32_t KEY_CHEST = 39456, KEY_HEAD = 36543;
constexpr float    kTenDegrees = 10.0f * 3.14159265f / 180.0f;
constexpr double   kTwoPi      = 6.283185307179586;

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Figures with a chest point at height z (up is -z) and a cylinder top.
void Shape(ContentExpFile& f, float top, float chestZ) {
    f.skeleton.cylinders = {{0, 20, top, 0}};
    f.skeleton.attachPoints = {{KEY_CHEST, Bits(3), Bits(-2), Bits(chestZ), 0, 0},
                               {KEY_HEAD, Bits(0), Bits(0), Bits(chestZ - 20), 0, 0}};
}

class GmDollCameraTest : public MdlModelTestBase {
protected:
    HModel Figure(uint32_t id, float top, float chestZ) {
        Put(id, [&](ContentExpFile& f) { Shape(f, top, chestZ); });
        HModel h = Make(id);
        EXPECT_EQ(ModelIsLoaded(h), 1u);
        return h;
    }
    // The fit's field of view as the camera's rule states it, from the
    // figure's written numbers: 0.7 of the height from the chest point to
    // the top of the bound, seen from 110 units, never under 10 degrees.
    static float ExpectedFit(float top, float chestZ) {
        const double h = 0.7 * std::fabs(-double(top) - chestZ);
        return float(std::max(2 * std::atan2(h, 110.0), double(kTenDegrees)));
    }
};

struct FitCase {
    const char* what;
    float       top, chestZ;
};
const FitCase kFitCases[] = {
    {"a tall figure", 120, -60},
    {"a short figure", 70, -40},
    {"a chest point above the bound's top", 30, -90},
    {"a figure of a few units", 4, -2},  // under 10 degrees: the floor
};

TEST_F(GmDollCameraTest, TheFitPresetFramesTheModelWithAtLeastTenDegrees) {
    uint32_t id = DOLL_MODEL;
    for (const FitCase& c : kFitCases) {
        SCOPED_TRACE(c.what);
        HModel       h = Figure(id++, c.top, c.chestZ);
        GmDollCamera camera;
        GmDollApplyPreset(&camera, h, DOLL_PRESET_FIT, true);
        EXPECT_EQ(camera.currentPreset, DOLL_PRESET_FIT);
        EXPECT_NEAR(camera.fov.current, ExpectedFit(c.top, c.chestZ), 1e-5f);
        EXPECT_GE(camera.fov.current, kTenDegrees - 1e-6f);
        // The camera aims 0.1 units below the chest point as the posed
        // model places it.
        TArray<Vec3> at;
        ModelFindAttachments(h, KEY_CHEST, &at, nullptr);
        ASSERT_EQ(at.Count(), 1u);
        EXPECT_NEAR(at[0].z, c.chestZ, 1e-4f);
        EXPECT_NEAR(camera.target.current.x, at[0].x, 1e-4f);
        EXPECT_NEAR(camera.target.current.y, at[0].y, 1e-4f);
        EXPECT_NEAR(camera.target.current.z, c.chestZ - 0.1f, 1e-4f);
        // The fit follows the model frame by frame while no zoom is set.
        GmDollCameraStep(&camera, h, 0.016f);
        EXPECT_NEAR(camera.target.target.z, c.chestZ - 0.1f, 1e-4f);
    }
    // A row of the table with a fixed field of view keeps it.
    HModel       h = Figure(id, 120, -60);
    GmDollCamera camera;
    GmDollApplyPreset(&camera, h, 5, true);
    EXPECT_FLOAT_EQ(camera.fov.current, 0.18f);
    EXPECT_FLOAT_EQ(camera.cameraHeight, -27.7f);
}

// A composite's model loads once its parts are combined: a preset sent
// before waits, the frames before loading leave the camera alone, and the
// first frame with the model loaded applies it.
TEST_F(GmDollCameraTest, APresetSentBeforeLoadingAppliesOnTheFirstPosedFrame) {
    {
        // A composite's skeleton: bones by parent, no geometry of its own.
        ContentExpFile f;
        f.hasGeometry = false;
        f.skeleton.flags = 0x1;
        f.skeleton.bones.clear();
        const uint32_t parents[4] = {0, 1, 2, 3};
        for (uint32_t b = 0; b < 4; ++b) {
            ContentExpBone bone;
            bone.pivot = {0, 0, -float(b) * 10};
            bone.flags = parents[b] | (b == 0 ? 2u << 8 : 0u);
            f.skeleton.bones.push_back(bone);
        }
        f.skeleton.boneChunkFlags = 3;
        Shape(f, 120, -60);
        ContentBytes out;
        ContentExpWrite(f, &out);
        archive.streams[{DOLL_SKEL, MODEL_STREAM_EXPANDED}] = out;
    }
    ContentExpFile part;
    ContentExpPart(&part);
    {
        ContentBytes out;
        ContentExpWrite(part, &out);
        archive.streams[{DOLL_PART, MODEL_STREAM_EXPANDED}] = out;
    }
    HModel h = ModelCreateFromSkeleton(ModelIdName(DOLL_SKEL).c_str(), {0, 0, 0}, 0, nullptr);
    m_models.push_back(h);
    ASSERT_EQ(ModelIsLoaded(h), 0u);

    GmDollCamera camera;
    GmDollApplyPreset(&camera, h, DOLL_PRESET_FIT, true);
    EXPECT_EQ(camera.currentPreset, DOLL_PRESET_NONE);
    for (int i = 0; i < 3; ++i)
        GmDollCameraStep(&camera, h, 0.05f);
    EXPECT_EQ(camera.currentPreset, DOLL_PRESET_NONE);
    EXPECT_FLOAT_EQ(camera.fov.current, DOLL_FULL_FOV);
    EXPECT_FLOAT_EQ(camera.target.current.z, -34);

    const uint32_t ids[] = {DOLL_PART};
    uint32_t       words[1];
    ModelRecombineIds(h, 1, ids, words);
    ASSERT_EQ(ModelIsLoaded(h), 1u);
    GmDollCameraStep(&camera, h, 0.05f);
    EXPECT_EQ(camera.currentPreset, DOLL_PRESET_FIT);
    EXPECT_NEAR(camera.fov.current, ExpectedFit(120, -60), 1e-5f);  // sent as immediate
    EXPECT_NEAR(camera.target.current.z, -60.1f, 1e-4f);
}

// The facing preset turns the camera to look along the point's direction,
// the short way: over many starting yaws and facings the new yaw is within
// pi of the current (wrapped) one and points the same way.
TEST_F(GmDollCameraTest, AFacingPresetNeverTurnsByMoreThanPi) {
    const float facings[][2] = {{0, 1}, {1, 0}, {-1, 0}, {0, -1}, {0.6f, -0.8f}, {-0.28f, 0.96f}};
    uint32_t    id           = DOLL_MODEL + 0x20;
    for (const auto& f : facings) {
        HModel h = Figure(id++, 120, -60);
        ModelSetPositionFacing(h, {0, 0, 0}, {f[0], f[1], 0});
        TArray<HGrModel> list;
        ModelUpdate(h, 0, &list, 0);
        TArray<Vec3> at, dir;
        ModelFindAttachments(h, KEY_HEAD, &at, &dir);
        ASSERT_EQ(dir.Count(), 1u);
        const double facingYaw = std::atan2(-double(dir[0].y), -double(dir[0].x));
        for (float start = -13.0f; start <= 13.0f; start += 0.37f) {
            SCOPED_TRACE(testing::Message() << "facing " << f[0] << "," << f[1] << " from " << start);
            GmDollCamera camera;
            camera.yaw.current = camera.yaw.target = start;
            GmDollApplyPreset(&camera, h, 1, false);
            const double wrapped = std::fmod(double(start), kTwoPi);
            EXPECT_NEAR(camera.yaw.current, wrapped, 1e-5);
            EXPECT_LE(std::fabs(camera.yaw.target - wrapped), 3.14159265 + 1e-5);
            const double turns = (camera.yaw.target - facingYaw) / kTwoPi;
            EXPECT_NEAR(turns, std::round(turns), 1e-5);
        }
    }
}

// The far eye stands 110 units from the target, 7 degrees above it; the
// close-up eye level with it at the preset's camera height.
TEST(GmDollEyeTest, TheEyeOrbitsTheTarget) {
    const float yaws[] = {0, 1.5707964f, 2.5f, -4};
    for (float t : yaws) {
        GmDollCamera c;
        c.yaw.current    = t;
        c.target.current = {5, -3, -50};
        const Vec3   e   = GmDollCameraEye(c);
        const double dx = e.x - 5, dy = e.y + 3, dz = e.z + 50;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 110, 1e-3) << t;
        EXPECT_NEAR(std::atan2(-dz, std::hypot(dx, dy)) * 180 / 3.14159265, 7, 1e-3) << t;
        EXPECT_NEAR(std::atan2(dy, dx), std::remainder(double(t), kTwoPi), 1e-5) << t;
        c.zoom.current = 1;
        c.cameraHeight = -27.7f;
        const Vec3 n   = GmDollCameraEye(c);
        EXPECT_NEAR(n.z, -77.7f, 1e-4) << t;
        EXPECT_NEAR(std::hypot(n.x - 5, n.y + 3), 110, 1e-3) << t;
    }
}

// The axis rotation turns the other way from glm's rotation matrix: the
// lights turn by the transposed matrix.
TEST(GmDollEyeTest, AxisRotationIsGlmsRotationByTheOppositeAngle) {
    const glm::vec3 axes[] = {{0, 0, -1}, {0.6f, 0.8f, 0}, glm::normalize(glm::vec3{1, -2, 3})};
    const float     angles[] = {0.2538659870624542f, 0.5077319741249084f, -2.0f, 3.0f};
    const glm::vec3 v{-0.3f, 0.9f, 0.2f};
    for (const glm::vec3& k : axes) {
        for (float a : angles) {
            const glm::vec4 want = glm::rotate(glm::mat4(1.0f), -a, k) * glm::vec4(v, 0);
            const Vec3      got  = MathRotateAxis3({v.x, v.y, v.z}, {k.x, k.y, k.z}, a);
            EXPECT_NEAR(got.x, want.x, 1e-5f);
            EXPECT_NEAR(got.y, want.y, 1e-5f);
            EXPECT_NEAR(got.z, want.z, 1e-5f);
        }
    }
    const Vec3 l = MathLerp3({1, 2, 3}, {3, 6, -1}, 0.25f);
    EXPECT_FLOAT_EQ(l.x, 1.5f);
    EXPECT_FLOAT_EQ(l.y, 3);
    EXPECT_FLOAT_EQ(l.z, 2);
}

}  // namespace
