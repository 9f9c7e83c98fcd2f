// One frame of animation for 500 models of a 40-bone skeleton (position,
// rotation and scale tracks): ModelTick and ModelUpdate of 500 models made
// from a file of that skeleton, and the animation core alone (play state
// advance and pose pass into each graphics model's transform slots), beside
// an Eigen loop doing the same key searches, nlerps and matrix products into
// plain arrays (goal: within 1.5 times).
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <vector>

#include "../tests/Engine/Model/MdlAnimRig.h"
#include "../tests/Engine/Model/ModelMemoryArchive.h"
#include "Base/Rtl/File.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlAnimPose.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlFvf.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelRecord.h"
#include "content/ContentModelExpanded.h"

namespace {

constexpr uint32_t kModels     = 500;
constexpr int32_t  kFrameTicks = 1600;

using Matrix34 = Eigen::Matrix<float, 3, 4, Eigen::RowMajor>;

// The shared input of all three benchmarks: one rig, and for each model a graphics model and a
// play state of its own. Models take the first three sequences in turn, so the rig must have at
// least three.
struct Crowd {
    Crowd() {
        device = GrDeviceCreate(0, 0, nullptr);
        skel   = RigChain40(&rig);
        for (uint32_t i = 0; i < kModels; ++i) {
            models.push_back(RigSlotModel(39));
            ModelAnimState st;
            AnimStateInit(&st, skel);
            AnimStateStart(&st, &skel->m_sequences[i % 3], SEQ_PLAY_NO_BLEND);
            // Spreads the start times so that the models do not all search at the same keys: model
            // 1 starts 577 ticks in, model 200 at 115400 % 90000 = 25400.
            st.current.time += int32_t(i * 577 % 90000);
            states.push_back(st);
        }
        // An identity rotation without translation, used for both basis arguments of the pose
        // pass.
        const float facing[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        std::copy(&facing[0][0], &facing[0][0] + 12, &bases[0][0]);
    }
    ~Crowd() {
        // The models are closed while the device they belong to is still open.
        for (HGrModel m : models)
            GrModelClose(m);
        GrDeviceClose(device);
    }

    AnimRig                     rig;
    ModelSkelRecord*            skel = nullptr;
    HGrDevice                   device = nullptr;
    std::vector<HGrModel>       models;
    std::vector<ModelAnimState> states;
    float                       bases[3][4];
};

void BM_ModelAnimFrame(benchmark::State& state) {
    // The loop writes the world transform on shared stacks, so they are put into a known state
    // first.
    GrTransResetStacks();
    Crowd crowd;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kModels; ++i) {
            bool  moved = false;
            // Advancing comes before posing: the pose pass reads the state just moved on, together
            // with the weight returned here.
            float w     = AnimStateAdvance(&crowd.states[i], kFrameTicks, nullptr, &moved);
            Vec3  at{float(i % 25), float(i / 25), 0};
            // Starting over from the identity keeps one model's translation from adding to the
            // next one's. The models stand 25 to a row, so model 26 is at (1, 1).
            GrTransIdentity(GR_TRANSFORM_WORLD);
            GrTransTranslate(GR_TRANSFORM_WORLD, &at);
            AnimPoseContext c{crowd.skel, &crowd.states[i], w, crowd.models[i], nullptr, crowd.bases,
                              crowd.bases, nullptr, nullptr, nullptr};
            AnimPoseBones(c);
        }
        // The poses end up inside the graphics models, with no local result to hold on to; this
        // makes the compiler treat those writes as needed.
        benchmark::ClobberMemory();
    }
    // An item is one bone of one model, 500 x 40 = 20,000 a frame. The three benchmarks count
    // alike, so their rates compare directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * kModels * 40);
}

// ---- Whole models: ModelTick and ModelUpdate -------------------------------------------

constexpr uint32_t kFileId = 0x51B0;

// The 40-bone skeleton of the rig in an expanded model file, with a quad
// that blends four bones up to the last of the 39 slots.
std::vector<uint8_t> CrowdFile(const ModelSkelRecord* skel) {
    ContentExpFile file;
    ContentExpGeoset g;
    ContentExpQuad(&g);
    // One group of four transforms. Index 38 is the last of the 39 slots, so a smaller last index
    // would no longer reach all of them.
    g.groupCounts = {4};
    g.transforms  = {0, 12, 25, 38};  // the graphics model keeps all 39 slots
    file.geometry.geosets = {g};
    file.textures         = {u"skin.dds"};
    ContentExpSkeleton& s = file.skeleton;
    // Emptied first, so that the file holds the rig's bones alone; the sequences below are treated
    // the same way.
    s.bones.clear();
    // The rig keeps its tracks as flat arrays, three floats a key for position and scale and four
    // for rotation; the file wants one entry a key. A track without keys stays empty.
    for (const ModelBone& b : skel->m_bones) {
        ContentExpBone out;
        out.pivot = {b.pivot[0], b.pivot[1], b.pivot[2]};
        out.flags = b.flags;
        for (uint32_t k = 0; k < b.posCount; ++k) {
            out.posTimes.push_back(b.posTimes[k]);
            out.positions.push_back({b.positions[3 * k], b.positions[3 * k + 1], b.positions[3 * k + 2]});
        }
        for (uint32_t k = 0; k < b.rotCount; ++k) {
            out.rotTimes.push_back(b.rotTimes[k]);
            const float* q = b.rotations + 4 * k;
            out.rotations.push_back({q[0], q[1], q[2], q[3]});
        }
        for (uint32_t k = 0; k < b.scaleCount; ++k) {
            out.scaleTimes.push_back(b.scaleTimes[k]);
            out.scales.push_back({b.scales[3 * k], b.scales[3 * k + 1], b.scales[3 * k + 2]});
        }
        s.bones.push_back(out);
    }
    s.boneChunkFlags = skel->m_boneChunkFlags;
    s.sequences.clear();
    for (const ModelSequence& q : skel->m_sequences)
        s.sequences.push_back({0, q.id, q.start, q.end, 0, 0, q.loopStart, q.value});
    ContentBytes out;
    ContentExpWrite(file, &out);
    return out;
}

void BM_ModelTickUpdateFrame(benchmark::State& state) {
    GrTransResetStacks();
    Crowd              crowd;
    ModelMemoryArchive archive;
    // The file must be in the archive before the first ModelCreate asks for it by the name made
    // from the same id.
    archive.streams[{kFileId, MODEL_STREAM_EXPANDED}] = CrowdFile(crowd.skel);
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(kFileId, name);
    std::vector<HModel> models;
    for (uint32_t i = 0; i < kModels; ++i) {
        HModel h = ModelCreate(name, Vec3{float(i % 25) * 50, float(i / 25) * 50, 0}, 0, nullptr);
        ModelPlayAnim(h, 1 + i % 3, SEQ_PLAY_NO_BLEND);
        models.push_back(h);
    }
    ModelSetView(600, -400, -300, 0, 1, 0.3f);
    TArray<HGrModel> list;
    for (auto _ : state) {
        // One tick serves all models, then each is updated. The list is emptied between the two,
        // so it holds one frame's graphics models and does not grow from frame to frame.
        ModelTick(0.016f);
        list.SetCount(0);
        for (HModel h : models)
            ModelUpdate(h, 0.016f, &list, 0);
        benchmark::DoNotOptimize(list.Ptr());
    }
    // Shows that the frame did real work: how many graphics models the last frame queued, and
    // whether the first model was posed.
    state.counters["queued"] = double(list.Count());
    state.counters["posed"]  = double(ModelIsPosed(models[0]));
    for (HModel h : models)
        ModelClose(h);
    // Runs after the last handle is closed and before Crowd's destructor closes the device.
    ModelPurgeUnused();
    state.SetItemsProcessed(int64_t(state.iterations()) * kModels * 40);
}

// ---- The reference: the same work with Eigen into arrays ----------------------------------

float Fraction(const int32_t* k, uint32_t n, int32_t t, uint32_t* lo) {
    // Sets lo to the key at or before t and returns how far t lies towards the next one. With
    // fewer than two keys, or at or before the first, that is key 0 and fraction 0.
    if (n < 2 || t <= k[0]) {
        *lo = 0;
        return 0;
    }
    // Past the end the last value holds: the last pair of keys with fraction 1, so that lo + 1 is
    // still a key.
    if (t >= k[n - 1]) {
        *lo = n - 2;
        return 1;
    }
    *lo = uint32_t(std::upper_bound(k, k + n, t) - k) - 1;
    // With keys 0, 100, 300 and t = 150, upper_bound finds index 2, so lo = 1 and the fraction is
    // 50 / 200 = 0.25. For sorted keys the one after lo is strictly later than t, even among equal
    // times, so the divisor is not zero.
    return float(t - k[*lo]) / float(k[*lo + 1] - k[*lo]);
}

// An empty track gives the value absent in all three parts: the caller passes 0 for offsets and 1
// for scales.
Eigen::Vector3f Lerp3(const int32_t* k, const float* v, uint32_t n, int32_t t, float absent) {
    if (!n)
        return Eigen::Vector3f::Constant(absent);
    uint32_t lo;
    float    f = Fraction(k, n, t, &lo);
    // With a single key both ends are that key, as lo + 1 would read past the track.
    Eigen::Map<const Eigen::Vector3f> a(v + 3 * lo), b(v + 3 * (n < 2 ? lo : lo + 1));
    return a + f * (b - a);
}

// Quaternions are stored x, y, z, w, so an empty track gives the identity with its 1 at the end.
Eigen::Vector4f Nlerp(const int32_t* k, const float* v, uint32_t n, int32_t t) {
    if (!n)
        return Eigen::Vector4f(0, 0, 0, 1);
    uint32_t lo;
    float    f = Fraction(k, n, t, &lo);
    Eigen::Map<const Eigen::Vector4f> a(v + 4 * lo), b(v + 4 * (n < 2 ? lo : lo + 1));
    // q and -q are the same rotation; turning the sign when the dot product is negative blends
    // along the shorter arc.
    Eigen::Vector4f r = (1 - f) * a + (a.dot(b) < 0 ? -f : f) * b;
    float           m = r.squaredNorm();
    // Near unit length two Newton steps from 1 stand in for 1 / sqrt(m). At m = 0.9 that is 2.1 x
    // (12 - 0.9 x 4.41) / 16 = 1.05407, against 1.05409 exactly. Farther out the real root is
    // taken.
    return r * ((m >= 0.9f && m <= 1.1f) ? (3 - m) * (12 - m * (3 - m) * (3 - m)) / 16 : 1 / std::sqrt(m));
}

// Product of two affine matrices whose bottom row 0 0 0 1 is left out, so the parent's translation
// has to be added by hand.
Matrix34 Compose(const Matrix34& parent, const Matrix34& local) {
    Matrix34 out;
    out.leftCols<3>() = parent.leftCols<3>() * local.leftCols<3>();
    out.col(3)        = parent.leftCols<3>() * local.col(3) + parent.col(3);
    return out;
}

void BM_EigenAnimFrame(benchmark::State& state) {
    Crowd                              crowd;
    const ModelSkelRecord*             skel = crowd.skel;
    std::vector<std::vector<Matrix34>> slots(kModels, std::vector<Matrix34>(40));
    std::vector<int32_t>               times(kModels);
    std::vector<const ModelSequence*>  playing(kModels);
    for (uint32_t i = 0; i < kModels; ++i) {
        // Times and sequences are copied out of the play states, so this loop starts on the same
        // keys as the animation core.
        times[i]   = crowd.states[i].current.time;
        playing[i] = crowd.states[i].current.sequence;
    }
    // Entry 0 holds the model's own placement and bones start at 1, so they may nest at most 31
    // deep.
    std::vector<Matrix34> stack(32);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kModels; ++i) {
            // The sequence loops, as the play state does.
            const ModelSequence* seq = playing[i];
            // Wraps within the sequence, whose end must lie after its start. From 1000 to 4000, a
            // time of 3000 becomes 1000 + (3000 + 1600 - 1000) % 3000 = 1600.
            int32_t t = times[i] = int32_t(seq->start + (times[i] + kFrameTicks - seq->start) % (seq->end - seq->start));
            stack[0].setIdentity();
            stack[0].col(3) = Eigen::Vector3f(float(i % 25), float(i / 25), 0);
            uint32_t depth = 1;
            for (uint32_t b = 0; b < skel->m_bones.Count(); ++b) {
                const ModelBone& bone = skel->m_bones[b];
                // The low byte of the flags says how many levels to climb before this bone. At
                // depth 5 a value of 2 gives depth 3: the parent is entry 2, and the next bone
                // starts from depth 4. A value of 0 makes the bone a child of the one before it.
                depth -= bone.flags & 0xFF;
                Eigen::Vector3f p = Eigen::Map<const Eigen::Vector3f>(bone.pivot) +
                                    Lerp3(bone.posTimes, bone.positions, bone.posCount, t, 0);
                Eigen::Vector4f q = Nlerp(bone.rotTimes, bone.rotations, bone.rotCount, t);
                Eigen::Vector3f s = Lerp3(bone.scaleTimes, bone.scales, bone.scaleCount, t, 1);
                Matrix34        local;
                // Eigen's constructor takes w first, hence q[3] in front. The scale multiplies the
                // columns, so it acts before the rotation.
                local.leftCols<3>() =
                    Eigen::Quaternionf(q[3], q[0], q[1], q[2]).toRotationMatrix().transpose() * s.asDiagonal();
                // Makes rotation and scale turn about the pivot: the local matrix takes the pivot
                // itself exactly to p.
                local.col(3)     = p - local.leftCols<3>() * Eigen::Map<const Eigen::Vector3f>(bone.pivot);
                stack[depth]     = Compose(stack[depth - 1], local);
                slots[i][b]      = stack[depth++];
            }
        }
        benchmark::DoNotOptimize(slots.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kModels * 40);
}

}  // namespace

BENCHMARK(BM_ModelTickUpdateFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModelAnimFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EigenAnimFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
