// The animation fields of a model object: its play states, crossfade and
// overlay timing and the deformer play list. The animation code (MdlAnim.h)
// owns what they mean; the model object only carries them.
#pragma once
#include <cstdint>
#include <vector>

#include "Engine/Model/ModelRecord.h"

struct AnimPlayState {
    uint32_t             flags    = 0;
    int32_t              time     = 0;  // absolute on the set's timeline
    const ModelSequence* sequence = nullptr;
};

struct DeformerEntry {
    uint32_t             flags;
    int32_t              time;
    const ModelSequence* sequence;
    uint32_t             bone;    // 0-based
    float                weight;  // 0..1
};

struct ModelAnimState {
    AnimPlayState current;
    AnimPlayState secondary;  // the sequence fading out, or the overlay
    int32_t       blendElapsed = 0;
    float         blendRatio   = 0;
    int32_t       blendTime    = 0;
    int32_t       rampIn       = 0;
    int32_t       rampOut      = 0;
    bool          overlay      = false;
    // Sorted by bone; entries of one bone keep the order they were added in.
    std::vector<DeformerEntry> deformers;
};
