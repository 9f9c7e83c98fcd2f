// Plans every pass of a layered material as a back end asks for them, one
// pass at a time with the counts earlier calls returned, and checks what a
// back end relies on: each pass within its budget and closed by one
// terminator, is-last on the last pass only, every textured layer staged
// exactly once, and one stage for each texture-less layer and each argument
// operation not loaded with its texture. Shared by the planner's tests and
// its fuzz target.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Gr/GrStage.h"

struct GrStagePlan {
    bool                               built = false;  // false: the material takes the fallback
    std::vector<std::vector<DdiStage>> passes;
    std::string                        fault;  // the first broken promise, empty when none
};

inline GrStagePlan GrStagePlanBuild(const std::vector<uint32_t>& ops,
                                    const std::vector<uint32_t>& flags, uint32_t budget) {
    GrStagePlan           plan;
    uint32_t              layers = uint32_t(ops.size());
    std::vector<uint32_t> counts;
    // A pass stages at least one layer, so more passes than this never end.
    uint32_t passLimit = 2 * layers + 2;
    for (uint32_t pass = 0;; ++pass) {
        if (pass == passLimit) {
            plan.fault = "too many passes";
            return plan;
        }
        counts.push_back(budget);
        std::vector<DdiStage> stages(budget);
        uint32_t              isLast = 7;
        if (!GrStageBuildPass(layers, ops.data(), flags.data(), pass, counts.data(), stages.data(),
                              &isLast))
            return plan;
        if (counts[pass] < 2 || counts[pass] > budget) {
            plan.fault = "pass " + std::to_string(pass) + " count " + std::to_string(counts[pass]);
            return plan;
        }
        stages.resize(counts[pass]);
        plan.passes.push_back(stages);
        if (isLast > 1) {
            plan.fault = "is-last not set";
            return plan;
        }
        if (isLast)
            break;
    }
    plan.built = true;

    std::vector<uint32_t> staged(layers, 0);
    uint32_t              stageTotal = 0, loads = 0;
    for (size_t p = 0; p < plan.passes.size(); ++p) {
        const std::vector<DdiStage>& pass = plan.passes[p];
        const DdiStage&              end  = pass.back();
        if (end.alphaOp != GR_TEXOPS || end.layer != 0xFFFFFFFF ||
            (end.flags & ~(GR_TEXFLAG_NEW_PASS | GR_TEXFLAG_STICKY))) {
            plan.fault = "pass " + std::to_string(p) + " has no terminator";
            return plan;
        }
        for (size_t s = 0; s + 1 < pass.size(); ++s) {
            const DdiStage& stage = pass[s];
            if (stage.alphaOp == GR_TEXOPS || stage.colorOp >= GR_TEXOPS ||
                stage.reserved[0] != 0xFFFFFFFF) {
                plan.fault = "pass " + std::to_string(p) + " stage " + std::to_string(s);
                return plan;
            }
            ++stageTotal;
            if (stage.layer == 0xFFFFFFFF)
                continue;
            if (stage.layer >= layers || (flags[stage.layer] & GR_TEXFLAG_TEXTURE_IDENTITY)) {
                plan.fault = "stage of layer " + std::to_string(stage.layer);
                return plan;
            }
            ++staged[stage.layer];
            if (s == 0 && stage.colorOp != GR_TEXOP_LOAD)
                ++loads;
        }
    }
    uint32_t expected = 0;
    for (uint32_t i = 0; i < layers; ++i) {
        bool identity = flags[i] & GR_TEXFLAG_TEXTURE_IDENTITY;
        if (!identity && staged[i] != 1) {
            plan.fault = "layer " + std::to_string(i) + " staged " + std::to_string(staged[i]) +
                         " times";
            return plan;
        }
        expected += 1 + (!identity && GrStageGetArgOp(flags[i]) != GR_TEXOPS);
    }
    if (stageTotal != expected - loads)
        plan.fault = std::to_string(stageTotal) + " stages for " + std::to_string(expected - loads);
    return plan;
}
