// Skeleton records made in memory for the animation tests: bones with their
// key tracks, sequences, deformer groups and animation sets, the arrays kept
// alive by the rig.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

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
