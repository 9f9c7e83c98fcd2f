// Bone poses against an independent Eigen computation: the sample figure and
// a generated 40-bone skeleton with position, rotation and scale tracks, at
// keys, between keys, outside them, in a crossfade, an overlay ramp, with
// deformers on two bones and with billboards; the transform slots the pose
// pass writes must match within 1e-5 (relative to the entry's size).
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlAnimPose.h"
#include "Engine/Model/MdlAnimRig.h"
#include "Engine/Model/MdlRig.h"
#include "Engine/Model/ModelFixture.h"
#include "Engine/Model/ModelLoad.h"
#include "Engine/Model/ModelLoadInternal.h"
#include "content/ContentModelExpanded.h"
#include "support/LogCapture.h"

namespace {

using Mat4 = Eigen::Matrix4d;

// ---- The reference ---------------------------------------------------------------------

// Linear search for the interval of t; keys as the loader keeps them.
void RefFind(const int32_t* k, uint32_t n, int32_t t, uint32_t* a, float* f) {
    *a = 0;
    *f = 0;
    // A lone key, or a time at or before the first key, holds key 0 with fraction 0. The early
    // return also keeps the code below from reading k[n - 1] when n is 0.
    if (n < 2 || t <= k[0])
        return;
    // Past the end the last interval is returned with fraction 1, not the last key with fraction
    // 0, so a + 1 still names a real key for the callers.
    if (t >= k[n - 1]) {
        *a = n - 2;
        *f = 1;
        return;
    }
    uint32_t i = 0;
    // The two early returns leave t strictly inside the keys, so the search ends before k[n - 1].
    // The interval is half open: two equal times never match, and the division below cannot be by
    // zero. With keys at 40000 and 45000, t = 43217 gives 3217 / 5000 = 0.6434.
    while (!(k[i] <= t && t < k[i + 1]))
        ++i;
    *a = i;
    *f = float(t - k[i]) / float(k[i + 1] - k[i]);
}

// Interpolates three floats per key. A track without keys yields the caller's neutral value, 0 for
// positions and 1 for scales.
Eigen::Vector3f RefVec(const int32_t* k, const float* v, uint32_t n, int32_t t, float absent) {
    if (!n)
        return Eigen::Vector3f::Constant(absent);
    uint32_t a;
    float    f;
    RefFind(k, n, t, &a, &f);
    // With a single key both ends map to that key, which avoids reading a second one that does not
    // exist.
    Eigen::Map<const Eigen::Vector3f> v0(v + 3 * a), v1(v + 3 * (n < 2 ? a : a + 1));
    return v0 + f * (v1 - v0);
}

// The nlerp with its polynomial 1/sqrt near unit length.
Eigen::Vector4f RefNlerp(const Eigen::Vector4f& q0, const Eigen::Vector4f& q1, float t) {
    // q and -q are the same rotation, so the second key is negated when the dot product is
    // negative and the blend takes the shorter way round.
    float           s = q0.dot(q1) < 0 ? -1.0f : 1.0f;
    Eigen::Vector4f r = (1 - t) * q0 + (t * s) * q1;
    float           m = r.squaredNorm();
    // The polynomial is two Newton steps for 1/sqrt(m) started at 1: m = 1 gives 2 * 8 / 16 = 1,
    // and m = 0.9 gives about 1.05407 against the exact 1.05409. Outside 0.9 to 1.1 the real root
    // is used, because the steps lose accuracy there.
    float k = (m >= 0.9f && m <= 1.1f) ? (3 - m) * (12 - m * (3 - m) * (3 - m)) / 16 : 1 / std::sqrt(m);
    return r * k;
}

// Quaternions are stored x, y, z, w, so a track without keys yields (0, 0, 0, 1), no rotation. A
// single key still passes through RefNlerp and is renormalised.
Eigen::Vector4f RefQuat(const int32_t* k, const float* v, uint32_t n, int32_t t) {
    if (!n)
        return Eigen::Vector4f(0, 0, 0, 1);
    uint32_t a;
    float    f;
    RefFind(k, n, t, &a, &f);
    Eigen::Map<const Eigen::Vector4f> q0(v + 4 * a), q1(v + 4 * (n < 2 ? a : a + 1));
    return RefNlerp(q0, q1, f);
}

// One bone's channels at one time. The two flags keep "no keys" apart from "keys that happen to be
// neutral", since RefLocal leaves out the rotation or the scale matrix on their account.
struct RefChannels {
    Eigen::Vector3f pos, scale;
    Eigen::Vector4f rot;
    bool            hasRot, hasScale;
};

RefChannels RefSample(const ModelBone& b, int32_t t) {
    return {RefVec(b.posTimes, b.positions, b.posCount, t, 0), RefVec(b.scaleTimes, b.scales, b.scaleCount, t, 1),
            RefQuat(b.rotTimes, b.rotations, b.rotCount, t), b.rotCount != 0, b.scaleCount != 0};
}

// Rows acting on column vectors: the quaternion's rotation transposed.
Mat4 RefRotTrans(const Eigen::Vector4f& q, const Eigen::Vector3f& p) {
    // The formula takes q as it is (not normalised again).
    double x = q[0], y = q[1], z = q[2], w = q[3];
    // Worked in double, so that the reference's own rounding stays far below the 1e-5 the
    // comparison allows.
    Mat4   m = Mat4::Identity();
    m << 1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), p[0],  //
        2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), p[1],   //
        2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), p[2],   //
        0, 0, 0, 1;
    return m;
}

Mat4 Translation(const Eigen::Vector3d& v) {
    Mat4 m            = Mat4::Identity();
    m.block<3, 1>(0, 3) = v;
    return m;
}

// Widens a 3x4 matrix to 4x4; the bottom row stays 0, 0, 0, 1 from the identity.
Mat4 Rows(const float r[3][4]) {
    Mat4 m = Mat4::Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            m(i, j) = r[i][j];
    return m;
}

// The two bases a billboarded bone can take, as 3x4 rows whose fourth column is 0, so multiplying
// by one does not move the bone.
struct RefView {
    float facing[3][4];
    float flat[3][4];
};

// The current matrix with its rotation replaced by the lengths of its rows
// (the graphics core's table square root, as the stack takes them).
void RefBillboard(Mat4* m, uint32_t flags, const RefView& view) {
    // Either of the top two bits makes a billboard. When both are set, bit 31 wins below and the
    // flat basis is used.
    if (!(flags & 0xC0000000u))
        return;
    for (int r = 0; r < 3; ++r) {
        // The length has to be taken before the row is cleared. What remains is a diagonal of
        // lengths: the rotation goes, while the scale and the translation column stay.
        float len = GrFastLength(float(m->block<1, 3>(r, 0).squaredNorm()));
        m->block<1, 3>(r, 0) = Eigen::RowVector3d::Zero();
        (*m)(r, r)           = len;
    }
    *m = *m * Rows((flags & 0x80000000u) ? view.flat : view.facing);
}

// Multiplies one bone's local transform onto the parent matrix in m: move and rotate, then
// billboard, then scale. The caller adds the pivot to pos beforehand and takes it off afterwards.
void RefLocal(Mat4* m, uint32_t flags, const Eigen::Vector3f& pos, const Eigen::Vector4f& rot, bool hasRot,
              const Eigen::Vector3f& scale, bool hasScale, const RefView& view) {
    *m = *m * (hasRot ? RefRotTrans(rot, pos) : Translation(pos.cast<double>()));
    // This comes before the bone's own scale, so the row lengths hold just what was inherited and
    // the bone then scales along the axes of the view.
    RefBillboard(m, flags, view);
    if (hasScale)
        *m = *m * Eigen::Affine3d(Eigen::Scaling(scale.cast<double>())).matrix();
}

// Mixes two sampled poses, k being the share of b: 0 gives a and 1 gives b. The pivot is added
// once, outside the weights.
void RefBlend(Mat4* m, const float pivot[3], uint32_t flags, const RefChannels& a, const RefChannels& b, float k,
              const RefView& view) {
    Eigen::Vector3f p(pivot[0], pivot[1], pivot[2]);
    Eigen::Vector3f pos   = p + (1 - k) * a.pos + k * b.pos;
    Eigen::Vector3f scale = (1 - k) * a.scale + k * b.scale;
    Eigen::Vector4f id(0, 0, 0, 1);
    // A side without rotation keys counts as no rotation, so a bone that turns in one sequence
    // only fades towards its rest orientation. The same holds for scale, which RefSample fills
    // with 1.
    Eigen::Vector4f rot = RefNlerp(a.hasRot ? a.rot : id, b.hasRot ? b.rot : id, k);
    RefLocal(m, flags, pos, rot, a.hasRot || b.hasRot, scale, a.hasScale || b.hasScale, view);
}

// animSet counts from 1, with 0 meaning the skeleton's own tracks, so set 1 is m_lineage[0]. The
// entry must exist, as nothing is checked here.
const ModelSkelRecord* RefSet(const ModelSkelRecord* skel, const ModelSequence* seq) {
    return seq->animSet ? skel->m_lineage[seq->animSet - 1] : skel;
}

// The matrices of the slots, in slot order.
std::vector<Mat4> RefPose(const ModelSkelRecord* skel, const ModelAnimState& st, float w, const Mat4& world,
                          const RefView& view) {
    // The bottom entry is the world matrix, and each bone pushes its own matrix on top, so the
    // back of the stack is the parent of the next bone.
    std::vector<Mat4> stack{world}, slots;
    const ModelSkelRecord* s1 = RefSet(skel, st.current.sequence);
    for (uint32_t i = 0; i < skel->m_bones.Count(); ++i) {
        const ModelBone& bone = skel->m_bones[i];
        // The low byte of the flags says how many levels to climb before this bone. In the 40-bone
        // chain, bone 20 has 15: the stack holds the world and bones 0 to 19, and dropping 15
        // leaves bone 4 as the parent.
        stack.resize(stack.size() - (bone.flags & 0xFF));
        Mat4             m  = stack.back();
        const ModelBone& b1 = s1->m_bones[i];
        RefChannels      a  = RefSample(b1, st.current.time);
        bool             deformed = false;
        // Entries for the same bone accumulate, since each one multiplies a further blend onto m.
        // A bone with at least one entry ignores the crossfade weight w.
        for (const DeformerEntry& d : st.deformers) {
            if (d.bone != i)
                continue;
            RefBlend(&m, b1.pivot, bone.flags, a, RefSample(RefSet(skel, d.sequence)->m_bones[i], d.time), d.weight,
                     view);
            deformed = true;
        }
        if (!deformed && w != 0) {
            // The pivot comes from the current sequence's set, also when the secondary sequence
            // reads its tracks from another set.
            RefBlend(&m, b1.pivot, bone.flags, a,
                     RefSample(RefSet(skel, st.secondary.sequence)->m_bones[i], st.secondary.time), w, view);
        } else if (!deformed) {
            Eigen::Vector3f p(b1.pivot[0], b1.pivot[1], b1.pivot[2]);
            RefLocal(&m, bone.flags, p + a.pos, a.rot, a.hasRot, a.scale, a.hasScale, view);
        }
        // Taking the pivot off last makes the bone turn and scale about its pivot: the matrix
        // takes vertices in model space, not relative to the bone.
        m = m * Translation(-Eigen::Vector3d(b1.pivot[0], b1.pivot[1], b1.pivot[2]));
        // Pushed before the slot test, because a bone without a slot can still be the parent of
        // others.
        stack.push_back(m);
        // Bit 28 marks a bone without a slot, so slot numbers fall behind bone numbers after it:
        // with bone 25 marked, bone 26 is slot 25.
        if (!(bone.flags & (1u << 28)))
            slots.push_back(m);
    }
    return slots;
}

// ---- The rig ---------------------------------------------------------------------------------

// The view bases as a camera looking along (-1, 2, -0.5) makes them.
RefView MakeView() {
    // The vector is the looking direction negated, so it points back at the camera.
    float vx = 1, vy = -2, vz = 0.5f;
    float hl = std::sqrt(vx * vx + vy * vy), nl = std::sqrt(vx * vx + vy * vy + vz * vz);
    // (hx, hy, 0) is horizontal and at right angles to the view, and n is the unit vector to the
    // camera. The facing basis has h, n and h x n as its columns; the flat basis turns about z
    // alone, its second column being the horizontal part of n.
    float hx = vy / hl, hy = -vx / hl, nx = vx / nl, ny = vy / nl, nz = vz / nl;
    RefView v = {{{hx, nx, nz * hy, 0}, {hy, ny, -hx * nz, 0}, {0, nz, hx * ny - hy * nx, 0}},
                 {{hx, -hy, 0, 0}, {hy, hx, 0, 0}, {0, 0, 1, 0}}};
    return v;
}

class MdlAnimPoseTest : public ::testing::Test {
protected:
    // The transform stacks are shared by the whole process, so they are reset on both sides of a
    // test.
    void SetUp() override { GrTransResetStacks(); }
    void TearDown() override {
        // The check covers a test that stops at a failed assertion before it has made its model.
        if (model)
            GrModelClose(model);
        GrTransResetStacks();
    }

    // The model's world matrix on stack 2: a turn, a move and a scale of 1.3
    // (row lengths away from 1, where the table root changes its step).
    Mat4 PlaceWorld() {
        Eigen::AngleAxisd turn(0.7, Eigen::Vector3d(0.2, -0.5, 1).normalized());
        Eigen::Matrix3d   r = turn.toRotationMatrix();
        GrTransIdentity(GR_TRANSFORM_WORLD);
        Vec3 at{3, -2, 5};
        GrTransTranslate(GR_TRANSFORM_WORLD, &at);
        float rows[3][4] = {};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                rows[i][j] = float(r(i, j));
        // The rotation is rounded to float first, and the reference below is built from the same
        // rounded rows, so that rounding does not show up as a pose error.
        GrTransMultiply(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
        GrTransScaleUniform(GR_TRANSFORM_WORLD, 1.3f);
        // The same product in the same order as the stack calls: move, turn, scale. A change to
        // one side has to be made to the other.
        return Translation({3, -2, 5}) * Rows(rows) * Eigen::Affine3d(Eigen::Scaling(1.3)).matrix();
    }

    // Poses and compares every slot with the reference.
    void Check(const ModelSkelRecord* skel, const ModelAnimState& st, float w, const std::string& what) {
        Mat4            world = PlaceWorld();
        const GrMatrix* before = GrTransGetMatrix(GR_TRANSFORM_WORLD);
        // A copy of the value is needed, since the pointer refers to the stack that the pass works
        // on.
        GrMatrix        keep   = *before;
        AnimPoseContext c{skel, &st, w, model, nullptr, view.facing, view.flat, nullptr, nullptr, nullptr};
        AnimPoseBones(c);
        // The pass leaves the stack as it found it.
        EXPECT_EQ(std::memcmp(GrTransGetMatrix(GR_TRANSFORM_WORLD)->m, keep.m, sizeof(keep.m)), 0) << what;
        std::vector<Mat4> ref = RefPose(skel, st, w, world, view);
        CIGrModel*        gm  = IGrModelFromHandle(model);
        double            worst = 0;
        // Compares as many slots as both sides have, which lets FewerSlotsThanBones use this
        // helper with a model smaller than the skeleton.
        uint32_t          slots = std::min<uint32_t>(uint32_t(ref.size()), gm->m_combiner.m_worldToCombined.Count());
        for (uint32_t n = 0; n < slots; ++n) {
            const GrMatrix* got = IGrModelGetWorldTransform(gm, n);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 4; ++j) {
                    // The error is absolute for entries up to 1 and relative above: an expected
                    // 0.5 may be off by 1e-5, an expected 5 by 5e-5.
                    double e = std::fabs(double(got->m[i][j]) - ref[n](i, j)) / std::max(1.0, std::fabs(ref[n](i, j)));
                    worst    = std::max(worst, e);
                    // A failed ASSERT leaves only this helper, so the calling test goes on with
                    // its next pose.
                    ASSERT_LE(e, 1e-5) << what << ": slot " << n << " [" << i << "][" << j << "] " << got->m[i][j]
                                       << " vs " << ref[n](i, j);
                }
        }
        EXPECT_GT(ref.size(), 0u);
    }

    MdlRig   rig;
    // Owns the skeleton records and the key arrays they point into, so the pointers from Make and
    // RigChain40 stay valid until the fixture is destroyed, after TearDown.
    AnimRig  anim;
    HGrModel model = nullptr;
    RefView  view  = MakeView();
};

}  // namespace

TEST_F(MdlAnimPoseTest, Chain40AgainstEigen) {
    ModelSkelRecord* skel = RigChain40(&anim);
    // 39 slots for 40 bones, because bone 25 has no slot of its own.
    model                 = RigSlotModel(39);
    const ModelSequence* seq = skel->m_sequences.Ptr();
    ModelAnimState       st;
    AnimStateInit(&st, skel);

    // Tracks in this rig have steps of 5000, 10000 or 15000 from 10000 on, and 40000 lies on all
    // three. 97500 falls after sequence 1's last keys, at most 90000, and before sequence 2's
    // first at 110000, so the blend there spans two sequences.
    const struct {
        const char* what;
        int32_t     time;
    } single[] = {{"before the first key", 3000}, {"on a key", 40000}, {"between keys", 43217},
                  {"between two sequences' keys", 97500}, {"at the sequence end", 100000},
                  {"after the last key", 299000}};
    for (const auto& r : single) {
        st.current.time = r.time;
        Check(skel, st, 0, r.what);
    }

    // A crossfade from sequence 1 to 2, part-way.
    AnimStateInit(&st, skel);
    bool moved = false;
    AnimStateAdvance(&st, 61234, nullptr, &moved);
    AnimStateStart(&st, &seq[1], 0);
    float w = AnimStateAdvance(&st, 7000, nullptr, &moved);
    // Fixes the weight strictly between 0 and 1, so the case below really mixes two sequences.
    ASSERT_NEAR(w, 0.65f, 1e-6f);
    Check(skel, st, w, "crossfade");

    // An overlay of sequence 3 while it ramps in.
    AnimStateInit(&st, skel);
    AnimStateBlend(&st, &seq[2], 33000, 60000, 20000, 20000, 0.9f);
    w = AnimStateAdvance(&st, 12345, nullptr, &moved);
    // The bounds show the overlay is caught during its ramp, not before it starts to count or at
    // its full 0.9.
    ASSERT_GT(w, 0.5f);
    ASSERT_LT(w, 0.9f);
    Check(skel, st, w, "overlay ramp");

    // Deformers of sequence 3 on bones 5 and 17 (twice on 17: both multiply in),
    // the rest of the skeleton still crossfading.
    AnimStateInit(&st, skel);
    st.current.time = 55000;
    // The rig's group for sequence 3 lists bones 6 and 18 counted from 1, which are bones 5 and 17
    // here.
    ASSERT_EQ(DeformersAdd(&st, skel, &seq[2], 0, 0.6f, 0), DEFORMERS_ADDED);
    // Pushed directly to get a second entry on bone 17, which is why the list is sorted by hand
    // before it is used.
    st.deformers.push_back({0, 244000, &seq[2], 17, 0.3f});
    DeformersSort(&st.deformers);
    DeformersSetPosition(&st, &seq[2], 0.41f);
    // The bones without deformers need a second sequence to mix with, as the weight passed below
    // is 0.3.
    st.secondary = {0, 180000, &seq[1]};
    Check(skel, st, 0.3f, "deformers");
}

TEST_F(MdlAnimPoseTest, SampleFigureAgainstEigen) {
    ModelMemoryArchive archive;
    ContentExpFile     figure, set;
    ContentExpFigure(&figure, ModelIdName(0x5202));
    ContentExpAnimSet(&set);
    ContentBytes a, b;
    ContentExpWrite(figure, &a);
    ContentExpWrite(set, &b);
    archive.streams[{0x5201, MODEL_STREAM_EXPANDED}] = a;
    archive.streams[{0x5202, MODEL_STREAM_EXPANDED}] = b;
    ModelSkelRecord* skel = nullptr;
    ModelFileLoad(ModelIdName(0x5201).c_str(), nullptr, &skel, nullptr);
    // The set must have loaded: RefSet reads through m_lineage[0] without a check of its own.
    ASSERT_TRUE(skel && skel->m_sequences.Count() == 3 && skel->m_lineage.size() == 1 && skel->m_lineage[0]);
    // Holds the record for the length of the test; the release at the end pairs with it.
    ModelRecordTake(skel);
    model = RigSlotModel(2);
    const ModelSequence* seq = skel->m_sequences.Ptr();  // ids 1, 2, 30 (set 1)

    ModelAnimState st;
    AnimStateInit(&st, skel);
    for (int32_t t : {-10, 0, 2500, 5000, 7321, 10000}) {
        st.current.time = t;
        Check(skel, st, 0, "sequence 1 at " + std::to_string(t));
    }
    // Here RefSet moves to the set's record, so both the tracks and the pivots come from its
    // bones.
    st.current = {0, 4000, &seq[2]};
    Check(skel, st, 0, "the animation set's sequence");
    st.secondary = {0, 15000, &seq[1]};
    Check(skel, st, 0.4f, "crossfade from the set into the skeleton's own");
    // With deformers on both bones the weight of 0.4 reaches neither of them, and the case tests
    // that it is ignored.
    ASSERT_EQ(DeformersAdd(&st, skel, &seq[0], 0, 0.7f, 0), DEFORMERS_ADDED);
    DeformersSetPosition(&st, &seq[0], 0.6f);
    Check(skel, st, 0.4f, "deformers on both bones");
    ModelRecordRelease(skel, true);
    ModelPurgeUnused();
}

// Texture animations write texture transforms 0 to 2 and leave slots 3 and 4
// (the build's identity and projection transforms) as they were.
TEST_F(MdlAnimPoseTest, TextureAnimationsAgainstEigen) {
    ModelSkelRecord* skel = anim.Make({RigStill()}, {{1, 0, 10000}, {2, 10000, 20000}}, {}, 1);
    const int32_t    t0[] = {0, 10000}, tBack[] = {-5000, 0};
    const float      move0[] = {0, 0, 0, 1, 0.5f, 0}, size0[] = {1, 1, 1, 2, 3, 1};
    const float      move1[] = {0.25f, 0, 0, 0.75f, -0.5f, 0}, move2[] = {0, 0, 0, 0.3f, 0, 0};
    // The first two header words hold the bits of floats, hence the memcpy, while the fourth is a
    // plain flag word.
    auto record = [](float bx, float by, uint32_t flags) {
        ModelTexAnim a{};
        std::memcpy(&a.head[0], &bx, 4);
        std::memcpy(&a.head[1], &by, 4);
        a.head[3] = flags;
        return a;
    };
    // One record for each path: move and scale, the bit 29 remapping, and bit 27, which takes its
    // time from the clock.
    std::vector<ModelTexAnim> anims = {record(0.1f, 0.2f, 0), record(0, 0, 1u << 29), record(0.05f, 0, 1u << 27)};
    anims[0].counts[0] = 2, anims[0].times[0] = t0, anims[0].values[0] = move0;
    anims[0].counts[1] = 2, anims[0].times[1] = t0, anims[0].values[1] = size0;
    anims[1].counts[0] = 2, anims[1].times[0] = t0, anims[1].values[0] = move1;
    anims[2].counts[0] = 2, anims[2].times[0] = tBack, anims[2].values[0] = move2;
    skel->m_texAnims.Adopt(std::move(anims));
    model = RigSlotModel(1);
    GrMatrix kept[2];
    // Two distinct matrices that are not the identity, so an unwanted write to slots 3 or 4 would
    // show.
    GrMatrixSet2D(&kept[0], Vec3{1, 0, 0}, Vec3{0, 1, 0});
    GrMatrixSet2D(&kept[1], Vec3{0.5f, 0, 0.5f}, Vec3{0, -0.5f, 0.5f});
    for (uint32_t i = 0; i < 2; ++i) {
        GrTransSetMatrix(GR_TRANSFORM_TEXTURE, &kept[i]);
        GrModelSetTextureTransform(model, 3 + i);
    }
    auto ref = [&](uint32_t k, int32_t t1, int32_t t2, float w) {
        const ModelTexAnim& a = skel->m_texAnims[k];
        Eigen::Vector3f     base(ModelFloat(reinterpret_cast<const uint8_t*>(a.head), 0),
                             ModelFloat(reinterpret_cast<const uint8_t*>(a.head), 4), 0);
        auto            move = [&](int32_t t) { return RefVec(a.times[0], a.values[0], a.counts[0], t, 0); };
        auto            size = [&](int32_t t) { return RefVec(a.times[1], a.values[1], a.counts[1], t, 1); };
        bool            clock = a.head[3] & (1u << 27);
        if (clock)
            t1 = 0;  // its tracks end at 0: the clock modulo 0 is 0
        // At t1 = 7000, t2 = 15000 and w = 0.25, texture 0 moves by 0.75 * (0.7, 0.35) + 0.25 *
        // (1, 0.5) = (0.775, 0.3875), as 15000 is held at the last key; the base makes it (0.875,
        // 0.5875). Clock-driven records skip the crossfade.
        Eigen::Vector3f m = base + (clock || w == 0 ? move(t1) : Eigen::Vector3f((1 - w) * move(t1) + w * move(t2)));
        Eigen::Vector3f s = clock || w == 0 ? size(t1) : Eigen::Vector3f((1 - w) * size(t1) + w * size(t2));
        Mat4            r = Translation(m.cast<double>());
        if (a.counts[1])
            r = r * Eigen::Affine3d(Eigen::Scaling(s.cast<double>())).matrix();
        // Brings the middle of the unit square to the origin first, so scaling happens about the
        // middle, which then lands on m.
        r = r * Translation({-0.5, -0.5, 0});
        // The extra factor maps -1..1 to 0..1 with y turned over: (-1, 1) becomes (0, 0) and (1,
        // -1) becomes (1, 1).
        if (a.head[3] & (1u << 29))
            r = r * Translation({0.5, 0.5, 0}) * Eigen::Affine3d(Eigen::Scaling(0.5, -0.5, 1.0)).matrix();
        return r;
    };
    ModelAnimState st;
    AnimStateInit(&st, skel);
    // The clock differs from row to row, once beyond 32 bits, yet texture 2 must come out the same
    // each time because its track ends at 0.
    const struct {
        int32_t  t1, t2;
        float    w;
        uint64_t clock;
    } rows[] = {{2500, 0, 0, 0}, {7000, 15000, 0.25f, 987654321}, {10000, 0, 0, (uint64_t(1) << 32) + 5}};
    for (const auto& r : rows) {
        st.current.time   = r.t1;
        st.secondary      = {0, r.t2, &skel->m_sequences[1]};
        ModelClockSetForTest(r.clock);
        AnimPoseContext c{skel, &st, r.w, model, nullptr, view.facing, view.flat, nullptr, nullptr, nullptr};
        AnimPoseTextures(c);
        uint32_t        count = 0;
        const GrMatrix* tex   = IGrModelGetTexTransforms(IGrModelFromHandle(model), &count);
        // Three animated transforms and the two kept ones.
        ASSERT_EQ(count, 5u);
        for (uint32_t k = 0; k < 3; ++k) {
            Mat4 want = ref(k, r.t1, r.t2, r.w);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 4; ++j)
                    EXPECT_NEAR(tex[k].m[i][j], want(i, j), 1e-6) << "texture " << k << " at " << r.t1;
        }
        for (uint32_t i = 0; i < 2; ++i)
            EXPECT_EQ(std::memcmp(tex[3 + i].m, kept[i].m, sizeof(kept[i].m)), 0);
    }
    // The clock is global, so it goes back to 0 for the tests that follow.
    ModelClockSetForTest(0);
}

// A sequence whose animation set did not load poses from the skeleton's own
// tracks, with one log line, instead of ending the program.
TEST_F(MdlAnimPoseTest, MissingAnimationSetPosesFromTheSkeleton) {
    ModelSkelRecord* skel = RigChain40(&anim);
    model                 = RigSlotModel(39);
    std::vector<ModelSequence> seqs(skel->m_sequences.begin(), skel->m_sequences.end());
    seqs[1].animSet = 1;  // names a set the record does not have
    // The list is replaced before AnimStateInit, so the state takes its pointers from the new
    // list.
    skel->m_sequences.Adopt(std::move(seqs));
    ModelAnimState st;
    AnimStateInit(&st, skel);
    st.current = {0, 150000, &skel->m_sequences[1]};
    LogCapture log;
    GrTransResetStacks();
    AnimPoseContext c{skel, &st, 0, model, nullptr, view.facing, view.flat, nullptr, nullptr, nullptr};
    AnimPoseBones(c);
    // The second pass checks that the log line is not repeated for each pose.
    AnimPoseBones(c);
    EXPECT_EQ(log.Count(u"plays animation set 1, which did not load"), 1u);
    // The same pose as the skeleton's own sequence at that time.
    std::vector<GrMatrix> got;
    // Copied by value, because the next pass writes the same slots again.
    for (uint32_t n = 0; n < 39; ++n)
        got.push_back(*IGrModelGetWorldTransform(IGrModelFromHandle(model), n));
    // The time stays at 150000. All sequences share one timeline, so the keys used depend on the
    // time, and the sequence only selects the set; the matrices must therefore agree bit for bit.
    st.current.sequence = &skel->m_sequences[0];
    AnimPoseBones(c);
    for (uint32_t n = 0; n < 39; ++n)
        EXPECT_EQ(std::memcmp(got[n].m, IGrModelGetWorldTransform(IGrModelFromHandle(model), n)->m, sizeof(got[n].m)), 0);
}

// Scale keys of 0 collapse a bone (a way files hide parts) and a mirroring
// scale is taken as its size: neither reaches the stack's scale check.
TEST_F(MdlAnimPoseTest, CollapsedAndMirroredScales) {
    RigBone bone;
    bone.scaleTimes = {0, 1000};
    // The key at 0 has an x scale of 0 and the key at 1000 one of -2. RefPose would keep the minus
    // sign, so the expected values are written out here instead of going through Check.
    bone.scales     = {0, 1, 1, -2, 1, 1};
    ModelSkelRecord* skel = anim.Make({bone}, {{1, 0, 1000}});
    model                 = RigSlotModel(1);
    ModelAnimState st;
    AnimStateInit(&st, skel);
    LogCapture log;
    for (int32_t t : {0, 1000}) {
        st.current.time = t;
        GrTransResetStacks();
        AnimPoseContext c{skel, &st, 0, model, nullptr, view.facing, view.flat, nullptr, nullptr, nullptr};
        AnimPoseBones(c);
        const GrMatrix* m = IGrModelGetWorldTransform(IGrModelFromHandle(model), 0);
        EXPECT_NEAR(m->m[0][0], t ? 2.0f : 0.0f, 1e-5f) << t;
        EXPECT_EQ(m->m[1][1], 1.0f);
    }
    // Just the pose at 1000 has a negative scale; a collapse to 0 is not reported.
    EXPECT_EQ(log.Count(u"negative bone scale"), 1u);
}

// A geometry drawn with fewer bones than the skeleton has (a recombined
// model): the slots it has are posed, the others are not written.
TEST_F(MdlAnimPoseTest, FewerSlotsThanBones) {
    ModelSkelRecord* skel = RigChain40(&anim);
    // The reference still yields 39 matrices, and Check compares the first ten.
    model                 = RigSlotModel(10);
    ModelAnimState st;
    AnimStateInit(&st, skel);
    st.current.time = 43217;
    Check(skel, st, 0, "ten slots");
}
