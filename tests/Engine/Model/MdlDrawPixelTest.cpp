// The textured figure drawn through the whole graphics core on the GL ES back
// end (llvmpipe, no display) in two poses: the covered pixels' bounding box
// lies within a pixel of the face's corners as Eigen poses and projects them,
// and the centre of each triangle shows its texel times the submodel colour.
// A layer playing a texture animation samples where the animation moves it.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/Model/MdlEffectModel.h"
#include "support/ModelGlScene.h"

namespace {

constexpr uint32_t kFigure = 0x7101;
constexpr uint32_t kDrawClear  = 0xFF000000;
constexpr float    kHalfWidth = 200;                    // the camera's window at ModelGlScene::kDepth
constexpr float    kX0 = -24, kY0 = -30, kX1 = 24, kY1 = 30;  // the face, model space
const Eigen::Vector3d kPlace(5, -6, 150);

// Quadrants of a 16 x 16 texture, each one colour.
uint32_t Texel(uint32_t x, uint32_t y) {
    return x < 8 ? (y < 8 ? 0xFFFF8040 : 0xFF40FF80) : (y < 8 ? 0xFF8040FF : 0xFFF0F0F0);
}

// ---- The reference -------------------------------------------------------------------

// Linear between the keys around t; the ends outside them.
template <int N>
Eigen::Matrix<double, N, 1> Key(const std::vector<int32_t>& times, const std::vector<std::array<float, N>>& v,
                                int32_t t, double absent) {
    if (times.empty())
        return Eigen::Matrix<double, N, 1>::Constant(absent);
    size_t a = 0;
    while (a + 1 < times.size() && times[a + 1] <= t)
        ++a;
    const size_t b = std::min(a + 1, times.size() - 1);
    double       f = b == a ? 0 : std::clamp(double(t - times[a]) / double(times[b] - times[a]), 0.0, 1.0);
    Eigen::Matrix<double, N, 1> p, q;
    for (int k = 0; k < N; ++k)
        p[k] = v[a][k], q[k] = v[b][k];
    return p + f * (q - p);
}

// A bone's local transform: about its pivot, turned (normalised blend of the
// quaternion keys, whose matrix the pose takes transposed: the conjugate),
// then scaled, moved by its position track.
Eigen::Affine3d BoneLocal(const ContentExpBone& b, int32_t t) {
    const Eigen::Vector3d pivot(b.pivot[0], b.pivot[1], b.pivot[2]);
    Eigen::Vector4d       q = Key<4>(b.rotTimes, b.rotations, t, 0);
    if (b.rotTimes.empty())
        q = Eigen::Vector4d(0, 0, 0, 1);
    const Eigen::Quaterniond rot(q[3], q[0], q[1], q[2]);
    return Eigen::Translation3d(pivot + Key<3>(b.posTimes, b.positions, t, 0)) * rot.normalized().conjugate() *
           Eigen::Scaling(Eigen::Vector3d(Key<3>(b.scaleTimes, b.scales, t, 1))) * Eigen::Translation3d(-pivot);
}

using DrawBox = ModelGlScene::Box;

// The camera: at the origin along +z, window of +-kHalfWidth at the depth.
Eigen::Vector2d Project(const ModelGlScene& scene, const Eigen::Vector3d& p) {
    const double     d = ModelGlScene::kDepth, hw = kHalfWidth, hh = hw * scene.height / scene.width;
    Eigen::Matrix4d  proj;
    proj << d / hw, 0, 0, 0,  //
        0, d / hh, 0, 0,      //
        0, 0, 1, 0,           //
        0, 0, 1, 0;
    const Eigen::Vector3d ndc = (proj * p.homogeneous()).hnormalized();
    return {(ndc.x() + 1) / 2 * scene.width, (1 - ndc.y()) / 2 * scene.height};
}

// The face's transform at tick t of sequence 1: the plain average of the two
// bones' transforms (its one vertex group names both), after the placement.
Eigen::Affine3d FaceTransform(const ContentExpFile& file, int32_t t) {
    const auto&           bones = file.skeleton.bones;
    const Eigen::Affine3d world{Eigen::Translation3d(kPlace)};
    const Eigen::Affine3d hip   = world * BoneLocal(bones[0], t);
    const Eigen::Affine3d chest = hip * BoneLocal(bones[1], t);
    Eigen::Affine3d       face;
    face.matrix() = (hip.matrix() + chest.matrix()) / 2;
    return face;
}

DrawBox Expected(const ModelGlScene& scene, const Eigen::Affine3d& face) {
    double xMin = 1e9, xMax = -1e9, yMin = 1e9, yMax = -1e9;
    for (double x : {kX0, kX1})
        for (double y : {kY0, kY1}) {
            const Eigen::Vector2d p = Project(scene, face * Eigen::Vector3d(x, y, 0));
            xMin = std::min(xMin, p.x()), xMax = std::max(xMax, p.x());
            yMin = std::min(yMin, p.y()), yMax = std::max(yMax, p.y());
        }
    // Pixels whose centres lie inside.
    return {int(std::ceil(xMin - 0.5)), int(std::ceil(yMin - 0.5)), int(std::floor(xMax - 0.5)),
            int(std::floor(yMax - 0.5))};
}

int Channel(uint32_t argb, int k) {
    return int((argb >> (8 * k)) & 0xFF);
}

}  // namespace

TEST(MdlDrawPixel, TexturedFigureInTwoPosesMatchesEigenAndItsTexels) {
    ModelGlScene scene;
    ASSERT_TRUE(scene.Ready());
    ContentExpFile file;
    ModelGlScene::TexturedFigure(&file, scene.Texture("skin.dds", 16, 16, Texel), kX0, kY0, kX1, kY1);
    scene.Put(kFigure, file);
    HModel h = scene.Create(kFigure, {float(kPlace.x()), float(kPlace.y()), float(kPlace.z())});
    ASSERT_TRUE(ModelIsLoaded(h));
    scene.Camera(kHalfWidth);

    // Face centres: the triangles' centroids in model space, and their
    // texture coordinates' texels (corners (x0, y1) at (0, 0) to (x1, y0) at (1, 1)).
    struct Centre {
        double   x, y;
        uint32_t texel;
    };
    const Centre centres[] = {
        {(2 * kX0 + kX1) / 3.0, (2 * kY1 + kY0) / 3.0, Texel(5, 5)},    // (x0, y1), (x1, y1), (x0, y0)
        {(kX0 + 2 * kX1) / 3.0, (kY1 + 2 * kY0) / 3.0, Texel(10, 10)},  // (x0, y0), (x1, y1), (x1, y0)
    };
    // The submodel colour a build gives: 255 x (0.4, 0.4, 0.5), truncated.
    const int colour[3] = {127, 102, 102};  // blue, green, red

    struct Pose {
        const char* what;
        int32_t     ticks;
    } poses[] = {{"at rest", 0}, {"turned 45 degrees, the chest scaled", 2500}};
    for (const Pose& pose : poses) {
        SCOPED_TRACE(pose.what);
        ModelGlScene::Pose(h, 1, float(pose.ticks) / 100000);
        const std::vector<uint32_t> frame = scene.Draw({h}, kDrawClear);
        const Eigen::Affine3d       face  = FaceTransform(file, pose.ticks);

        const DrawBox want = Expected(scene, face), got = scene.Covered(frame, kDrawClear);
        EXPECT_NEAR(got.x0, want.x0, 1);
        EXPECT_NEAR(got.y0, want.y0, 1);
        EXPECT_NEAR(got.x1, want.x1, 1);
        EXPECT_NEAR(got.y1, want.y1, 1);

        for (const Centre& c : centres) {
            const Eigen::Vector2d p   = Project(scene, face * Eigen::Vector3d(c.x, c.y, 0));
            const uint32_t        px  = frame[size_t(p.y()) * scene.width + size_t(p.x())];
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(Channel(px, k), Channel(c.texel, k) * colour[k] / 255.0, 1.0)
                    << std::hex << px << " channel " << k;
        }
    }
}

namespace {

// The textured figure standing still (its bones lose their keys) over a
// gradient whose red and green are 256 x the coordinates at texel centres (so
// filtering keeps them linear), its layer playing a texture animation of
// translation and scale keys about the texture's centre over sequence 1.
void AnimatedFigure(ModelGlScene* scene, ContentExpFile* file) {
    auto gradient = [](uint32_t x, uint32_t y) { return 0xFF000080u | (16 * x + 8) << 16 | (16 * y + 8) << 8; };
    ModelGlScene::TexturedFigure(file, scene->Texture("ramp.dds", 16, 16, gradient), kX0, kY0, kX1, kY1);
    for (ContentExpBone& b : file->skeleton.bones)
        b.posTimes.clear(), b.positions.clear(), b.rotTimes.clear(), b.rotations.clear(), b.scaleTimes.clear(),
            b.scales.clear();
    ContentExpTexAnim anim;
    const float centre = 0.5f;  // the pose moves the coordinates by -0.5 after the keys
    std::memcpy(&anim.head[0], &centre, 4);
    std::memcpy(&anim.head[1], &centre, 4);
    anim.head[4]   = 0x2A;
    anim.times     = {std::vector<int32_t>{0, 10000}, std::vector<int32_t>{0, 10000}};
    anim.values[0] = {{{0, 0, 0}}, {{0.25f, 0.125f, 0}}};
    anim.values[1] = {{{1, 1, 1}}, {{0.5f, 0.5f, 1}}};
    file->skeleton.texAnims = {anim};
    ContentExpStage& stage = file->geometry.layered[0].stages[0];
    stage.texFlags |= 0x40;  // the stage's coordinates go through a texture transform
    stage.texTransformHash = 0x2A;
}

}  // namespace

// A layer that plays the skeleton's texture animation: translation and scale
// keys about the texture's centre, drawn still (the bones lose their keys) at
// two times of the sequence. The texture is a gradient whose red and green
// grow with the coordinates, so every pixel inside the face tells the
// coordinate it sampled; it must be the face's own moved as the animation says.
TEST(MdlDrawPixel, ATextureAnimationMovesTheLayersCoordinates) {
    ModelGlScene scene;
    ASSERT_TRUE(scene.Ready());
    ContentExpFile file;
    AnimatedFigure(&scene, &file);
    scene.Put(kFigure, file);
    HModel h = scene.Create(kFigure, {float(kPlace.x()), float(kPlace.y()), float(kPlace.z())});
    ASSERT_TRUE(ModelIsLoaded(h));
    scene.Camera(kHalfWidth);

    const double d = ModelGlScene::kDepth, hw = kHalfWidth, hh = hw * scene.height / scene.width;
    for (int32_t ticks : {0, 8000}) {
        SCOPED_TRACE(ticks);
        ModelGlScene::Pose(h, 1, float(ticks) / 100000);
        const std::vector<uint32_t> frame = scene.Draw({h}, kDrawClear);
        const double f = ticks / 10000.0, move[2] = {0.25 * f, 0.125 * f}, size = 1 - 0.5 * f;
        int    checked = 0;
        double worst   = 0;
        for (uint32_t py = 0; py < scene.height; ++py)
            for (uint32_t px = 0; px < scene.width; ++px) {
                // The face point under the pixel's centre, and its coordinates.
                const double x = ((px + 0.5) * 2 / scene.width - 1) * hw * kPlace.z() / d - kPlace.x();
                const double y = (1 - (py + 0.5) * 2 / scene.height) * hh * kPlace.z() / d - kPlace.y();
                const double uv[2] = {(x - kX0) / (kX1 - kX0), (kY1 - y) / (kY1 - kY0)};
                if (uv[0] < 0.2 || uv[0] > 0.8 || uv[1] < 0.2 || uv[1] > 0.8)
                    continue;
                const uint32_t px32 = frame[size_t(py) * scene.width + px];
                for (int k = 0; k < 2; ++k) {
                    const double sampled = (uv[k] - 0.5) * size + 0.5 + move[k];
                    // Red and green, times the submodel colour's 102.
                    const double want = 256 * sampled * 102 / 255;
                    worst = std::max(worst, std::abs(Channel(px32, 2 - k) - want));
                }
                ++checked;
            }
        EXPECT_GT(checked, 200);
        EXPECT_LE(worst, 1.0);  // 0.8 measured
    }
}

// The normals overlay draws the model's cloth with the model's own material,
// here the animated one: the overlay carries the model's texture transforms,
// so it draws (where it stopped at 'index < transformCount') and its cloth
// samples where the model's would.
TEST(MdlDrawPixel, TheNormalsOverlayCarriesTheTextureAnimation) {
    ModelGlScene scene;
    ASSERT_TRUE(scene.Ready());
    ContentExpFile file;
    AnimatedFigure(&scene, &file);
    file.geometry.cloths = {ContentExpCloth{}};
    scene.Put(kFigure, file);
    HModel h = scene.Create(kFigure, {float(kPlace.x()), float(kPlace.y()), float(kPlace.z())});
    ASSERT_TRUE(ModelIsLoaded(h));
    ModelSetEffectModel(h, MDL_EFFECT_NORMALS);
    scene.Camera(kHalfWidth);
    ModelGlScene::Pose(h, 1, 0.08f);
    const std::vector<uint32_t> frame = scene.Draw({h}, kDrawClear);
    EXPECT_GE(scene.Covered(frame, kDrawClear).x1, 0);
    const CModel* m = ModelFromHandle(h);
    ASSERT_NE(m->m_grEffectModel, nullptr);
    uint32_t        count = 0, overlayCount = 0;
    const GrMatrix* own     = IGrModelGetTexTransforms2(IGrModelFromHandle(m->m_grModel), &count);
    const GrMatrix* overlay = IGrModelGetTexTransforms2(IGrModelFromHandle(m->m_grEffectModel), &overlayCount);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(overlayCount, 1u);
    EXPECT_EQ(std::memcmp(own[0].m, overlay[0].m, sizeof(own[0].m)), 0);
    EXPECT_NEAR(own[0].m[0][3], 0.4f, 1e-6f);  // at 8000 ticks: 0.5 + 0.2 - 0.5 x 0.6
}

namespace {

// A cape of four vertices: the left column in vertex group 0 (the hip), the
// right one in group 1 (the chest); the top row pinned.
constexpr float kCapeX0 = -30, kCapeX1 = 30, kCapeTop = 50, kCapeBottom = -10;

ContentExpCloth Cape(std::vector<float> softLocks) {
    ContentExpCloth c;
    c.groupBones = {0, 1};
    c.mesh       = {{kCapeX0, kCapeTop, 0, 0, 0}, {kCapeX1, kCapeTop, 0, 1, 0},
                    {kCapeX0, kCapeBottom, 0, 0, 1}, {kCapeX1, kCapeBottom, 0, 1, 1}};
    c.indices    = {0, 1, 2, 2, 1, 3};
    c.locked     = 2;
    c.softLocks  = std::move(softLocks);
    c.groups     = c.softLocks.empty() ? std::vector<float>{0, 1} : std::vector<float>{0, 1, 0, 1};
    c.springs    = {{0, 2}, {1, 3}, {2, 3}, {1, 2}};
    return c;
}

// The cloth's vertex positions as the device would be given them.
std::vector<Eigen::Vector3d> ClothVertices(HModel h) {
    const CModel* m = ModelFromHandle(h);
    CIGrCloth*    c = GrClothFromHandle(m->m_iCloths.at(0));
    CIGrModel*    g = IGrModelFromHandle(m->m_grModel);
    uint32_t      count   = 0;
    const uint32_t submodel = uint32_t(m->m_geom->m_geosets.size() + m->m_geom->m_sClouds.size());
    const GrMatrix* palette = IGrModelGetSubmodelTransforms(g, submodel, &count);
    EXPECT_EQ(count, 2u);  // one matrix per vertex group
    const uint32_t        V = c->GetVertexCount(), I = c->GetIndexCount();
    std::vector<float>    out(size_t(V) * c->m_vertexSize / 4);
    std::vector<uint16_t> indices(I);
    uint32_t              converted = 0;
    c->OutputVertices(V, out.data(), c->GetVertexFvf(), I, indices.data(), palette, nullptr, &converted, 0);
    std::vector<Eigen::Vector3d> p;
    for (uint32_t i = 0; i < V; ++i) {
        const float* v = out.data() + size_t(i) * c->m_vertexSize / 4;
        p.emplace_back(v[0], v[1], v[2]);
    }
    return p;
}

}  // namespace

// A cape skinned to the figure's two bones: each vertex follows its own
// group's bone as Eigen poses them (the free ones fully held to the skin by
// soft-lock weights of 1), and the drawn cape covers the box of those
// vertices' projections. With weights of 0 the free vertices hang under
// gravity from the pinned row, which still follows both bones exactly. The
// simulation steps from the pose it reads from the graphics model itself.
TEST(MdlDrawPixel, ACapeSkinnedToTwoBonesMovesWithBoth) {
    ModelGlScene scene;
    ASSERT_TRUE(scene.Ready());
    for (float weight : {1.0f, 0.0f}) {
        SCOPED_TRACE(weight);
        ContentExpFile file;
        ModelGlScene::TexturedFigure(&file, scene.Texture("cape.dds", 16, 16, Texel), kX0, kY0, kX1, kY1);
        file.geometry.geosets.clear();
        file.geometry.cloths = {Cape({weight, weight})};
        const uint32_t id    = kFigure + 1 + uint32_t(weight);
        scene.Put(id, file);
        HModel h = scene.Create(id, {float(kPlace.x()), float(kPlace.y()), float(kPlace.z())});
        ASSERT_TRUE(ModelIsLoaded(h));
        scene.Camera(kHalfWidth);

        const Eigen::Vector3d rest[4] = {{kCapeX0, kCapeTop, 0}, {kCapeX1, kCapeTop, 0},
                                         {kCapeX0, kCapeBottom, 0}, {kCapeX1, kCapeBottom, 0}};
        ModelGlScene::Pose(h, 1, 0);
        int32_t at = 0;
        for (int32_t ticks : {0, 4000}) {
            SCOPED_TRACE(ticks);
            // Time passes as in a frame of the game: the update with a render
            // list poses the bones, then steps the cloth (more than its 1/30 s).
            TArray<HGrModel> list;
            ModelUpdate(h, float(ticks - at) / 100000, &list, 0);
            at = ticks;
            const std::vector<uint32_t> frame = scene.Draw({h}, kDrawClear);
            const auto&           bones = file.skeleton.bones;
            const Eigen::Affine3d hip   = Eigen::Translation3d(kPlace) * BoneLocal(bones[0], ticks);
            const Eigen::Affine3d chest = hip * BoneLocal(bones[1], ticks);
            const Eigen::Affine3d* group[4] = {&hip, &chest, &hip, &chest};

            // The simulation stepped from the model's own pose: its reference
            // transform is the palette matrix of vertex 0's group, the hip.
            const CIGrCloth* cloth = GrClothFromHandle(ModelFromHandle(h)->m_iCloths.at(0));
            EXPECT_EQ(cloth->m_firstUpdate, 0u);
            for (int r = 0; r < 3; ++r)
                EXPECT_NEAR(cloth->m_current.m[r][3], hip.translation()[r], 1e-3) << r;

            const std::vector<Eigen::Vector3d> got = ClothVertices(h);
            ASSERT_EQ(got.size(), 4u);
            const int skinned = weight == 1.0f ? 4 : 2;
            for (int i = 0; i < skinned; ++i)
                EXPECT_LT((got[i] - *group[i] * rest[i]).norm(), 0.01) << "vertex " << i;  // 0.0014 measured
            for (int i = skinned; i < 4; ++i) {
                // Hanging: below its pinned vertex (up is -y here, gravity +z
                // pushes away from the camera) and held within its spring.
                const double hang = (got[i] - got[i - 2]).norm();
                EXPECT_LT(hang, 1.2 * (kCapeTop - kCapeBottom)) << "vertex " << i;
                EXPECT_GT(hang, 0.8 * (kCapeTop - kCapeBottom)) << "vertex " << i;
            }
            if (weight != 1.0f)
                continue;
            double xMin = 1e9, xMax = -1e9, yMin = 1e9, yMax = -1e9;
            for (int i = 0; i < 4; ++i) {
                const Eigen::Vector2d p = Project(scene, *group[i] * rest[i]);
                xMin = std::min(xMin, p.x()), xMax = std::max(xMax, p.x());
                yMin = std::min(yMin, p.y()), yMax = std::max(yMax, p.y());
            }
            const DrawBox want = {int(std::ceil(xMin - 0.5)), int(std::ceil(yMin - 0.5)), int(std::floor(xMax - 0.5)),
                              int(std::floor(yMax - 0.5))};
            const DrawBox covered = scene.Covered(frame, kDrawClear);
            EXPECT_NEAR(covered.x0, want.x0, 1);
            EXPECT_NEAR(covered.y0, want.y0, 1);
            EXPECT_NEAR(covered.x1, want.x1, 1);
            EXPECT_NEAR(covered.y1, want.y1, 1);
        }
    }
}
