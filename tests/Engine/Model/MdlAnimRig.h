// Skeleton records made in memory for the animation tests: bones with their
// key tracks, sequences, deformer groups and animation sets, the arrays kept
// alive by the rig.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include <Eigen/Geometry>
#include <random>

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/ModelRecord.h"

struct RigBone {
    float                pivot[3] = {0, 0, 0};
    uint32_t             flags    = 0;
    std::vector<int32_t> posTimes;
    std::vector<float>   positions;  // 3 per key
    std::vector<int32_t> rotTimes;
    std::vector<float>   rotations;  // 4 per key: x, y, z, w
    std::vector<int32_t> scaleTimes;
    std::vector<float>   scales;     // 3 per key
};

struct RigSequence {
    uint32_t id, start, end, loopStart = 0, animSet = 0;
    float    value = 0;
};

struct RigDeformer {
    uint32_t              id, variant;
    std::vector<uint32_t> bones;  // 1-based
};

class AnimRig {
public:
    ~AnimRig() {
        for (auto& s : m_skels)
            s->m_lineage.clear();
    }

    // A skeleton record; closing depth = bone chunk flags low byte.
    ModelSkelRecord* Make(std::vector<RigBone> bones, const std::vector<RigSequence>& seqs,
                          const std::vector<RigDeformer>& deformers = {}, uint32_t closing = 1) {
        auto skel = std::make_unique<ModelSkelRecord>(u"rig.mdl");
        m_bones.push_back(std::move(bones));
        std::vector<ModelBone> out;
        for (const RigBone& b : m_bones.back()) {
            ModelBone m{};
            for (int c = 0; c < 3; ++c)
                m.pivot[c] = b.pivot[c];
            m.flags      = b.flags;
            m.posCount   = uint32_t(b.posTimes.size());
            m.posTimes   = b.posTimes.data();
            m.positions  = b.positions.data();
            m.rotCount   = uint32_t(b.rotTimes.size());
            m.rotTimes   = b.rotTimes.data();
            m.rotations  = b.rotations.data();
            m.scaleCount = uint32_t(b.scaleTimes.size());
            m.scaleTimes = b.scaleTimes.data();
            m.scales     = b.scales.data();
            out.push_back(m);
        }
        skel->m_bones.Adopt(std::move(out));
        skel->m_boneChunkFlags = closing;
        std::vector<ModelSequence> sequences;
        for (const RigSequence& s : seqs)
            sequences.push_back({s.id, s.animSet, s.start, s.end, s.value, s.loopStart, 0, nullptr});
        skel->m_sequences.Adopt(std::move(sequences));
        m_groups.push_back(deformers);
        std::vector<ModelDeformer> groups;
        for (const RigDeformer& d : m_groups.back())
            groups.push_back({0, d.id, d.variant, uint32_t(d.bones.size()), d.bones.data()});
        skel->m_deformers.Adopt(std::move(groups));
        m_skels.push_back(std::move(skel));
        return m_skels.back().get();
    }

private:
    std::deque<std::vector<RigBone>>     m_bones;
    std::deque<std::vector<RigDeformer>> m_groups;
    std::vector<std::unique_ptr<ModelSkelRecord>> m_skels;
};

// A still bone (no keys).
inline RigBone RigStill(float x = 0, float y = 0, float z = 0, uint32_t flags = 0) {
    RigBone b;
    b.pivot[0] = x;
    b.pivot[1] = y;
    b.pivot[2] = z;
    b.flags    = flags;
    return b;
}

// Sequences 1 [0, 100000), 2 [100000, 200000), 3 [200000, 300000) on one
// timeline. Bones: a chain of 20, then a second chain of 20 climbing back to
// bone 4; keys on a 5000-tick grid from 10000 to 90000 in each sequence.
inline ModelSkelRecord* RigChain40(AnimRig* rig) {
    std::mt19937                          rng(51);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<RigBone>                  bones(40);
    for (uint32_t i = 0; i < 40; ++i) {
        RigBone& b = bones[i];
        b.pivot[0] = 0.1f * u(rng);
        b.pivot[1] = 0.25f * float(i % 20);
        b.pivot[2] = 0.1f * u(rng);
        b.flags    = i == 20 ? 15 : 0;
        for (uint32_t seq = 0; seq < 3; ++seq) {
            for (int32_t k = 10000; k <= 90000; k += 5000 * int32_t(1 + (i + seq) % 3)) {
                int32_t t = int32_t(100000 * seq) + k;
                if (i % 4 != 1) {
                    b.posTimes.push_back(t);
                    for (int c = 0; c < 3; ++c)
                        b.positions.push_back(0.2f * u(rng));
                }
                if (i % 5 != 2) {
                    Eigen::Quaternionf q(Eigen::AngleAxisf(1.5f * u(rng), Eigen::Vector3f(u(rng), u(rng), u(rng)).normalized()));
                    if (u(rng) < 0)
                        q.coeffs() = -q.coeffs();  // keys in either hemisphere
                    b.rotTimes.push_back(t);
                    b.rotations.insert(b.rotations.end(), {q.x(), q.y(), q.z(), q.w()});
                }
                if (i % 3 == 0) {
                    b.scaleTimes.push_back(t);
                    b.scales.insert(b.scales.end(), {1 + 0.3f * u(rng), 1 + 0.3f * u(rng), 1 + 0.3f * u(rng)});
                }
            }
        }
    }
    // A still bone stored with one key of each channel, and one without keys.
    bones[7].posTimes   = {42000};
    bones[7].positions  = {0.1f, -0.2f, 0.3f};
    bones[7].rotTimes   = {42000};
    bones[7].rotations  = {0, 0.6f, 0, 0.8f};
    bones[7].scaleTimes = {42000};
    bones[7].scales     = {1.2f, 1.1f, 0.9f};
    bones[8]            = RigStill(0, 2, 0);
    bones[12].flags |= 1u << 30;  // faces the camera
    bones[33].flags |= 1u << 31;  // turns about the vertical only
    bones[25].flags |= 1u << 28;  // no slot of its own
    return rig->Make(std::move(bones), {{1, 0, 100000}, {2, 100000, 200000}, {3, 200000, 300000}},
                     {{3, 0, {6, 18}}}, 25);
}

// One vertex per group, group g on world transform g: a model of n slots.
inline HGrModel RigSlotModel(uint32_t n) {
    struct V {
        float    x, y, z;
        uint32_t group;
    };
    std::vector<V>        v;
    std::vector<uint32_t> transforms;
    for (uint32_t g = 0; g < n; ++g) {
        v.push_back({float(g), 0, 0, g});
        transforms.push_back(g);
    }
    const uint16_t tri[3]   = {0, 0, 0};
    HGrGeometry    geometry = GrGeometryOf(GrGeosetCreateEx(n, GR_FVF_POSITION | GR_FVF_GROUP, v.data(), 3, tri, n,
                                                            nullptr, n, transforms.data(), 0));
    const ColorArgb white    = 0xFFFFFFFF;
    HGrMaterial     material = GrBuildColorMaterialDefault(&white);
    HGrModel        model    = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleClose(HandleRecOf(geometry));
    HandleClose(HandleRecOf(material));
    return model;
}
