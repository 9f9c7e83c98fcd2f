#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrStageTransform.h"
#include "Engine/Gr/GrTransDdi.h"
#include "support/GrDdiRecorder.h"
#include "support/GrGlm.h"

namespace {

GrMatrix Bone(float angle, Vec3 axis, Vec3 move) {
    glm::mat4 g = glm::translate(glm::mat4(1.0f), G(move)) * glm::rotate(glm::mat4(1.0f), angle, G(axis));
    GrMatrix  m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = g[c][r];
    m.flags = GR_MATRIX_ROTATE;
    return m;
}

// Frustums live while a device does.
class GrTransDdiTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        GrTransResetStacks();
        device = GrDeviceCreate(0, 0, nullptr);
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override {
        GrTransResetStacks();
        GrDeviceClose(device);
    }
    GrDdiRecorder recorder;
    HGrDevice     device = nullptr;
};

}  // namespace

TEST_F(GrTransDdiTest, FrustumMatricesInDeviceForm) {
    const Vec3 eye{3, 4, -20}, target{0, 1, 0}, up{0, 1, 0};
    GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, 1.0f, 500, 1.6f, GR_PERSPECTIVE_VERTICAL);
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    GrFrustum* f = GrTransGetFrustum();
    float      view[16], projection[16], at[3];
    GrTransDdiGetFrustumMatrices(f->m_id, view, projection, at);
    ExpectDeviceForm(view, glm::lookAtLH(G(eye), G(target), G(up)), 1e-5f);
    ExpectDeviceForm(projection, glm::perspectiveLH_ZO(1.0f, 1.6f, 500.0f / 1024, 500.0f), 1e-4f);
    EXPECT_NEAR(at[0], 3, 1e-4f);
    EXPECT_NEAR(at[1], 4, 1e-4f);
    EXPECT_NEAR(at[2], -20, 1e-4f);

    // An orthographic projection takes the affine form.
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    const Rect window{-8, -5, 8, 5};
    GrTransOrtho(GR_TRANSFORM_PROJECTION, &window, 100);
    f = GrTransGetFrustum();
    GrTransDdiGetFrustumMatrices(f->m_id, view, projection, at);
    ExpectDeviceForm(projection, glm::orthoLH_ZO(-8.0f, 8.0f, -5.0f, 5.0f, 0.0f, 100.0f), 1e-5f);
}

TEST_F(GrTransDdiTest, BoneFormsInBoneOrder) {
    const GrMatrix bones[3] = {Bone(0.4f, {0, 0, 1}, {1, 2, 3}), Bone(-1.2f, {0, 1, 0}, {0, 0, 0}),
                               Bone(2.0f, {0.6f, 0, 0.8f}, {-5, 1, 7})};
    // Three bones give three 16-float entries and three 12-float entries.
    const float* four = GrTransBones4x4(bones, 3);
    for (int i = 0; i < 3; ++i)
        ExpectDeviceForm(four + 16 * i, ToGlm(bones[i]), 0);
    const float* twelve = GrTransBones3x4(bones, 3);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(twelve[12 * i + k], bones[i].m[k / 4][k % 4]);

    // Depth rows: row 2 of projection x view x bone, for model-space points.
    const Vec3 eye{0, 5, -30}, target{0, 0, 0}, up{0, 1, 0};
    GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, 0.9f, 300, 1.5f, GR_PERSPECTIVE_VERTICAL);
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    GrFrustum*   f    = GrTransGetFrustum();
    const float* rows = GrTransBoneDepthRows(f, bones, 3);
    glm::mat4    pv   = ToGlm(f->projection) * ToGlm(f->view);
    for (int i = 0; i < 3; ++i) {
        glm::vec4 p(1.5f, -2, 0.25f, 1);
        glm::vec4 world = pv * ToGlm(bones[i]) * p;
        float     depth = rows[4 * i] * p.x + rows[4 * i + 1] * p.y + rows[4 * i + 2] * p.z + rows[4 * i + 3];
        EXPECT_NEAR(depth, world.z, 1e-4f) << i;
    }
}

TEST_F(GrTransDdiTest, TextureTransforms) {
    GrMatrix list[3];
    GrMatrixSet2D(&list[0], Vec3{2, 0.5f, 0.25f}, Vec3{-1, 3, 0.75f});
    GrMatrixSet2D(&list[1], Vec3{0, 1, 0}, Vec3{1, 0, 0});
    list[2] = Bone(0.7f, {0, 0, 1}, {4, 5, 6});

    // 2x2: the linear part; -1 keeps what the previous call wrote; the low byte picks.
    const int32_t first[2] = {0, 1};
    const float*  out      = GrTransTexTransforms2x2(list, 3, 2, first);
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[1], -1.0f);
    EXPECT_EQ(out[2], 0.5f);
    EXPECT_EQ(out[3], 3.0f);
    const int32_t second[2] = {-1, 0x100};
    out                     = GrTransTexTransforms2x2(list, 3, 2, second);
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[3], 3.0f);
    EXPECT_EQ(out[4], 2.0f);  // 0x100 is transform 0
    EXPECT_EQ(out[5], -1.0f);
    // A transform the model does not have (material data may name one) is
    // the identity, not a failure.
    out = GrTransTexTransforms2x2(list, 3, 1, (const int32_t[]){3});
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[3], 1.0f);

    // 4x4: mode 0 maps (u, v, 1, 0) as the 2D transform does; mode 1 is the affine form.
    const int32_t  index[2] = {0, 2};
    const uint32_t mode[2]  = {0, 1};
    out                     = GrTransTexTransforms4x4(list, 3, 2, index, mode);
    const float p[4]        = {0.3f, 0.6f, 1, 0};
    float       q[4]        = {};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            q[c] += p[r] * out[4 * r + c];
    EXPECT_FLOAT_EQ(q[0], 2 * 0.3f + 0.5f * 0.6f + 0.25f);
    EXPECT_FLOAT_EQ(q[1], -1 * 0.3f + 3 * 0.6f + 0.75f);
    EXPECT_EQ(q[2], 1.0f);
    EXPECT_EQ(out[15], 1.0f);
    ExpectDeviceForm(out + 16, ToGlm(list[2]), 0);
}

// ---- The slots over a model ------------------------------------------------------------------

namespace {

// One vertex per group, group g blending transform first + g.
HGrGeometry Groups(uint32_t groups, uint32_t first) {
    struct V {
        float    x, y, z;
        uint32_t group;
    };
    std::vector<V>        v;
    std::vector<uint32_t> transforms;
    for (uint32_t g = 0; g < groups; ++g) {
        v.push_back({float(g), 0, 0, g});
        transforms.push_back(first + g);
    }
    const uint16_t tri[3] = {0, 0, 0};
    return GrGeometryOf(GrGeosetCreateEx(groups, GR_FVF_POSITION | GR_FVF_GROUP, v.data(), 3, tri, groups,
                                         nullptr, groups, transforms.data(), 0));
}

}  // namespace

TEST_F(GrTransDdiTest, SlotsReadModelsById) {
    // Submodel 0 blends world transform 0; submodel 1 has three bones, transforms 1 to 3.
    const ColorArgb white       = 0xFFFFFFFF;
    HGrMaterial     material    = GrBuildColorMaterialDefault(&white);
    HGrGeometry     geometry[2] = {Groups(1, 0), Groups(3, 1)};
    HGrMaterial     materials[2] = {material, material};
    HGrModel        h            = GrModelCreate(2, geometry, materials, nullptr, nullptr);
    for (HGrGeometry g : geometry)
        HandleClose(HandleRecOf(g));
    const GrMatrix bones[4] = {Bone(0.1f, {1, 0, 0}, {0, 0, 1}), Bone(0.4f, {0, 0, 1}, {1, 2, 3}),
                               Bone(-1.2f, {0, 1, 0}, {0, 0, 0}), Bone(2.0f, {0.6f, 0, 0.8f}, {-5, 1, 7})};
    for (uint32_t i = 0; i < 4; ++i) {
        GrTransSetMatrix(GR_TRANSFORM_WORLD, &bones[i]);
        GrModelSetTransform(h, i);
    }
    GrMatrix tex[2], tex2;
    GrMatrixSet2D(&tex[0], Vec3{2, 0.5f, 0.25f}, Vec3{-1, 3, 0.75f});
    GrMatrixSet2D(&tex[1], Vec3{0, 1, 0}, Vec3{1, 0, 0});
    for (uint32_t i = 0; i < 2; ++i) {
        GrTransSetMatrix(GR_TRANSFORM_TEXTURE, &tex[i]);
        GrModelSetTextureTransform(h, i);
    }
    tex2 = Bone(0.7f, {0, 0, 1}, {4, 5, 6});
    GrTransSetMatrix(GR_TRANSFORM_TEXTURE2, &tex2);
    GrModelSetTextureTransform2(h, 0);
    const uint32_t      id = IGrModelFromHandle(h)->m_id;
    const DdiCallbacks& cb = *GrDeviceGetCallbacks();

    // A submodel of three bones: three 16-float and three 12-float entries, in order.
    uint32_t     count = 0;
    const float* out   = nullptr;
    cb.GrTransDdiGetBoneMatrices4x4(id, 1, &count, &out);
    ASSERT_EQ(count, 3u);
    for (int i = 0; i < 3; ++i)
        ExpectDeviceForm(out + 16 * i, ToGlm(bones[1 + i]), 1e-7f);
    GrTransDdiGetBoneMatrices3x4(id, 1, &count, &out);
    ASSERT_EQ(count, 3u);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(out[12 * i + k], bones[1 + i].m[k / 4][k % 4]);
    const GrMatrix* palette = nullptr;
    cb.GrTransDdiGetBoneMatrixArray(id, 1, &palette);
    EXPECT_EQ(std::memcmp(palette[2].m, bones[3].m, 48), 0);

    // Depth rows under a frustum: projection x view x bone, row 2.
    const Vec3 eye{0, 5, -30}, target{0, 0, 0}, up{0, 1, 0};
    GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, 0.9f, 300, 1.5f, GR_PERSPECTIVE_VERTICAL);
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    GrFrustum* f = GrTransGetFrustum();
    cb.GrTransDdiGetBoneDepthRows(f->m_id, id, 0, &out);
    glm::vec4 p(0.5f, 1, -2, 1);
    glm::vec4 q = ToGlm(f->projection) * ToGlm(f->view) * ToGlm(bones[0]) * p;
    EXPECT_NEAR(out[0] * p.x + out[1] * p.y + out[2] * p.z + out[3], q.z, 1e-4f);

    // Slot 42: an index of -1 leaves its entry as the previous call left it.
    const int32_t first[2] = {1, 0}, second[2] = {-1, 1};
    cb.GrTransDdiGetTexTransforms2x2(id, 2, first, &out);
    cb.GrTransDdiGetTexTransforms2x2(id, 2, second, &out);
    EXPECT_EQ(out[0], 0.0f);  // transform 1 still: (0, 1, 1, 0)
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[4], 0.0f);  // now transform 1 too
    // A stage the model set a transform for (the bump scale of stack 4)
    // takes it in place of the texture transform its word names; the stages
    // past the model's stage list keep the texture transform.
    GrMatrix bump;
    GrMatrixSet2D(&bump, Vec3{0.04f, 0.25f, 9}, Vec3{-0.5f, 0.08f, 9});
    GrTransPush(GR_TRANSFORM_TEXTURE2);
    GrTransSetMatrix(GR_TRANSFORM_TEXTURE2, &bump);
    GrModelSetStageTransform(h, 1);
    GrTransPop(GR_TRANSFORM_TEXTURE2, 1);
    const int32_t staged[3] = {0x100, 0x100, 0x101};
    cb.GrTransDdiGetTexTransforms2x2(id, 3, staged, &out);
    const float want[3][4] = {{1, 0, 0, 1},  // stage 0: never set, the identity
                              {0.04f, -0.5f, 0.25f, 0.08f},
                              {0, 1, 1, 0}};  // past the stage list: texture transform 1
    for (int stage = 0; stage < 3; ++stage)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(out[4 * stage + k], want[stage][k]) << stage << "," << k;
    // Slot 43 reads the second list.
    const int32_t  one[1]  = {0};
    const uint32_t mode[1] = {1};
    cb.GrTransDdiGetTexTransforms4x4(id, 1, one, mode, &out);
    ExpectDeviceForm(out, ToGlm(tex2), 1e-7f);
    // Past the second list (a fixed-function material whose transforms went
    // to the first list only): the identity.
    cb.GrTransDdiGetTexTransforms4x4(id, 1, (const int32_t[]){1}, mode, &out);
    ExpectDeviceForm(out, glm::mat4(1.0f), 0);
    GrModelClose(h);
    HandleClose(HandleRecOf(material));
}
