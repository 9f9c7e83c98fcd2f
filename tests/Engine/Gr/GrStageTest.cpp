/*
 * Checks the planner that spreads a material's texture layers over passes of stage records within
 * a stage budget. Build plans one pass and returns what was written; larger materials go through
 * GrStagePlanBuild, which plans all their passes. Passes must be planned in order, because each
 * later one is found from the stage counts of those before it. The other tests cover refused
 * materials, the fallback pass written in their place, and the operation chosen by a layer's
 * flags.
 */
#include "Engine/Gr/GrStage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/GrStagePlan.h"
#include "support/LogCapture.h"

namespace {

// In a layer field this marks a stage that reads no layer.
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kNew  = GR_TEXFLAG_NEW_PASS;
constexpr uint32_t kId   = GR_TEXFLAG_TEXTURE_IDENTITY;

// The words the planner writes of a stage.
struct Rec {
    uint32_t colorOp, alphaOp, flags, layer;
    bool     operator==(const Rec&) const = default;
};

// GoogleTest prints records through this when a comparison fails. The layer is shown as signed, so
// a stage without one reads as -1.
std::ostream& operator<<(std::ostream& out, const Rec& r) {
    return out << "{" << r.colorOp << ", " << r.alphaOp << ", 0x" << std::hex << r.flags
               << std::dec << ", " << int32_t(r.layer) << "}";
}

// For a refused pass the records stay empty and isLast stays 0.
struct Built {
    bool             ok;
    std::vector<Rec> records;
    uint32_t         isLast;
};

// Builds one pass; `counts` holds the earlier passes' counts and the budget.
Built Build(const std::vector<uint32_t>& ops, const std::vector<uint32_t>& flags,
            std::vector<uint32_t> counts) {
    // The length of `counts` gives the pass: {2, 2} means that pass 0 wrote two stages and pass 1
    // may write up to two. It must not be empty. The planner overwrites the last entry with the
    // number it wrote, hence the copy by value.
    uint32_t              pass = uint32_t(counts.size() - 1);
    // Two stages beyond the budget, so that the check past the count stays inside the array even
    // when a pass uses its whole budget.
    std::vector<DdiStage> stages(counts[pass] + 2);
    // Each word starts as 0xAA, which later tells the words the planner wrote from those it left
    // alone.
    for (DdiStage& s : stages)
        s = DdiStage{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, {0xAA, 0xAA}};
    Built b{};
    b.ok = GrStageBuildPass(uint32_t(ops.size()), ops.data(), flags.data(), pass, counts.data(),
                            stages.data(), &b.isLast);
    if (b.ok)
        for (uint32_t i = 0; i < counts[pass]; ++i) {
            b.records.push_back({stages[i].colorOp, stages[i].alphaOp, stages[i].flags, stages[i].layer});
            // The caller's words stay for the caller to fill.
            EXPECT_EQ(stages[i].argSelect, 0xAAu);
            EXPECT_EQ(stages[i].texture, 0xAAu);
            // Unlike the words around it, this one is set by the planner itself.
            EXPECT_EQ(stages[i].reserved[0], kNone);
            EXPECT_EQ(stages[i].reserved[1], 0xAAu);
        }
    // Checked for refused passes too.
    EXPECT_EQ(stages[counts[pass]].colorOp, 0xAAu) << "written past the count";
    return b;
}

struct PassCase {
    const char*           name;
    std::vector<uint32_t> ops, flags, counts;  // counts: earlier passes, then the budget
    std::vector<Rec>      records;
    uint32_t              isLast;
};

TEST(GrStage, PassesOfSmallMaterials) {
    // Each expected list ends in a stage with alphaOp 24 and no layer, which takes one place of
    // the budget. So "load then 3" needs three stages: budget 4 holds them in one pass, while
    // budget 2 has room for one layer and the end, and layer 1 moves to pass 1. There it is loaded
    // with operation 0, and its own 3 appears in the closing stage.
    const PassCase cases[] = {
        {"one load layer", {0}, {0}, {8}, {{0, 16, 0, 0}, {0, 24, 0, kNone}}, 1},
        {"load layer with argument 0x9", {0}, {0x9}, {8}, {{3, 16, 0x9, 0}, {0, 24, 0, kNone}}, 1},
        {"load then 3, budget 4", {0, 3}, {0, 0}, {4},
         {{0, 16, 0, 0}, {3, 16, 0, 1}, {0, 24, 0, kNone}}, 1},
        {"load then 3, budget 2, pass 0", {0, 3}, {0, 0}, {2}, {{0, 16, 0, 0}, {0, 24, 0, kNone}}, 0},
        {"load then 3, budget 2, pass 1", {0, 3}, {0, 0}, {2, 2},
         {{0, 16, 0, 1}, {3, 24, 0, kNone}}, 1},
        {"new-pass layer, pass 0", {0, 3, 3}, {0, 0, kNew}, {8},
         {{0, 16, 0, 0}, {3, 16, 0, 1}, {0, 24, 0, kNone}}, 0},
        {"new-pass layer, pass 1", {0, 3, 3}, {0, 0, kNew}, {3, 8},
         {{0, 16, kNew, 2}, {3, 24, kNew, kNone}}, 1},
        {"texture-less layer", {0, 3}, {0, kId | 0x9}, {8},
         {{0, 16, 0, 0}, {3, 16, kId | 0x9, kNone}, {0, 24, 0, kNone}}, 1},
        {"sticky marker, pass 1", {0, 3}, {GR_TEXFLAG_STICKY, 0}, {2, 2},
         {{0, 16, GR_TEXFLAG_STICKY, 1}, {3, 24, GR_TEXFLAG_STICKY, kNone}}, 1},
        {"reversed load", {1, 4}, {0, 0x9}, {8},
         {{3, 3, 0x9, 1}, {1, 16, 0, 0}, {1, 24, 0, kNone}}, 1},
        {"argument stage", {0, 3, 3}, {0, 0x9, 0x9}, {8},
         {{3, 16, 0x9, 1}, {0, 16, 0, 0}, {3, 16, 0x9, 2}, {3, 16, 0x9, kNone}, {0, 24, 0, kNone}},
         1},
        // After a reversed load the argument stage may not follow at stage 1:
        // the pass ends there instead of going round for ever.
        {"stalled argument, pass 1", {1, 13, 13}, {kNew | 0x9, 0x22, 0x22}, {3, 5},
         {{13, 13, 0x22, 2}, {13, 24, 0, kNone}}, 0},
        {"stalled argument, pass 2", {1, 13, 13}, {kNew | 0x9, 0x22, 0x22}, {3, 2, 5},
         {{0, 16, 0x22, kNone}, {13, 24, 0, kNone}}, 1},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.name);
        Built b = Build(c.ops, c.flags, c.counts);
        ASSERT_TRUE(b.ok);
        EXPECT_EQ(b.records, c.records);
        EXPECT_EQ(b.isLast, c.isLast);
    }
}

// Whatever the budget, every layer lands in a pass, once; a budget only
// moves layers into later passes.
TEST(GrStage, EveryBudgetStagesEveryLayer) {
    struct Layers {
        const char*           name;
        std::vector<uint32_t> ops, flags;
    } sets[] = {
        {"one run of six", {0, 3, 3, 3, 3, 3}, {0, 0, 0x9, 0, 0x9, 0}},
        {"reversed loads", {1, 4, 4, 2, 6, 6}, {0, 0x9, 0, 0x2A, 0, 0x11}},
        {"arguments everywhere", {0, 13, 13, 13}, {0x9, 0x2A, 0x2A, kId | 0x2A}},
        {"new passes", {0, 3, 3, 3, 13, 13}, {0, kNew, 0, kNew | 0x9, 0, kNew}},
        {"mixed runs", {0, 5, 3, 7, 0, 9, 13, 14}, {0, 0x9, 0, 0x100000, 0x4 | 0x8, 0, 0x2A, 0}},
        {"sticky and texture-less", {2, 3, 3, 6}, {GR_TEXFLAG_STICKY, kId | 0x9, 0, 0x9}},
    };
    for (const Layers& set : sets) {
        uint32_t previousPasses = 0;
        // The smallest budget is 2, one stage for a layer and one for the end of the pass. As the
        // budget shrinks, the number of passes may stay or grow but never drop.
        for (uint32_t budget = 7; budget >= 2; --budget) {
            SCOPED_TRACE(::testing::Message() << set.name << ", budget " << budget);
            GrStagePlan plan = GrStagePlanBuild(set.ops, set.flags, budget);
            ASSERT_TRUE(plan.built);
            EXPECT_EQ(plan.fault, "");
            EXPECT_GE(plan.passes.size(), previousPasses);
            previousPasses = uint32_t(plan.passes.size());
        }
    }
}

// Asking for pass k replays passes 0 to k-1, which must end at the counts
// the caller recorded for them.
TEST(GrStage, LaterPassesReplayTheEarlierOnes) {
    std::vector<uint32_t> ops{0, 3, 3, 3, 3}, flags{0, 0x9, 0, 0, 0x9};
    GrStagePlan           plan = GrStagePlanBuild(ops, flags, 3);
    ASSERT_TRUE(plan.built);
    ASSERT_EQ(plan.fault, "");
    ASSERT_GE(plan.passes.size(), 3u);
    std::vector<uint32_t> counts;
    // The last entry then serves as the budget of the pass asked for again, and it is exactly the
    // number of stages that pass needs.
    for (const auto& pass : plan.passes)
        counts.push_back(uint32_t(pass.size()));
    // The last pass asked again, straight away, gives the same records.
    Built last = Build(ops, flags, counts);
    ASSERT_TRUE(last.ok);
    EXPECT_EQ(last.isLast, 1u);
    ASSERT_EQ(last.records.size(), plan.passes.back().size());
    for (size_t i = 0; i < last.records.size(); ++i)
        EXPECT_EQ(last.records[i].layer, plan.passes.back()[i].layer);
}

// Layers from material files may break any rule of the planner: it refuses
// the material with one log line, and the back end draws the fallback pass.
TEST(GrStage, BrokenLayersGetTheFallbackPass) {
    // The last two cases break the agreement on counts. Pass 0 of {0, 3, 3} with a new pass at
    // layer 2 takes 3 stages, so a recorded 4 cannot be right; and 3 stages already hold both
    // layers of {0, 3}, so no pass 1 is left to plan.
    struct Refused {
        const char*           name;
        std::vector<uint32_t> ops, flags, counts;
    } cases[] = {
        {"texture-less layer without argument", {0, 3}, {0, kId}, {8}},
        {"effect operation as a layer", {0, 16}, {0, 0}, {8}},
        {"operation out of range", {0xFFFFFFFF}, {0}, {8}},
        {"budget below two", {0, 3}, {0, 0}, {1}},
        {"replayed pass ends elsewhere", {0, 3, 3}, {0, 0, kNew}, {4, 8}},
        {"pass after the last", {0, 3}, {0, 0}, {3, 2}},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the limit of one line applies to each refusal by itself.
        LogCapture log;
        Built      b = Build(c.ops, c.flags, c.counts);
        EXPECT_FALSE(b.ok);
        EXPECT_EQ(b.isLast, 0u);
        EXPECT_LE(log.lines.size(), 1u);
    }
    uint32_t counts[2] = {3, 8};
    DdiStage stages[2];
    GrStageWriteFallback(1, counts, stages);
    EXPECT_EQ(counts[1], 2u);
    const uint32_t expected[2][9] = {{0x10, 0, 16, 0, kNone, kNone, kNone, kNone, kNone},
                                     {0, 0, 24, 0, kNone, kNone, kNone, kNone, kNone}};
    // Compares all nine words of both stages. The array is not filled beforehand, so the fallback
    // has to write every word, including those that GrStageBuildPass leaves to its caller.
    EXPECT_EQ(std::memcmp(stages, expected, sizeof(expected)), 0);
}

TEST(GrStage, ArgumentOperationsOfTheFlags) {
    // Pairs of flags and expected operation. The lowest of the bits 0x1, 0x2 and 0x4 wins: 0x7
    // gives 3 like 0x1, and 0x6 gives 13 like 0x2. GR_TEXOPS stands for no operation, also when
    // just unrelated bits such as 0x28 | 0x50 are set.
    const uint32_t cases[][2] = {
        {0, GR_TEXOPS}, {0x1, 3},  {0x7, 3},          {GR_TEXFLAG_DXTL, 7}, {0x2, 13},
        {0x6, 13},      {0x4, 14}, {0x28 | 0x50, GR_TEXOPS},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GrStageGetArgOp(c[0]), c[1]) << std::hex << c[0];
}

}  // namespace
