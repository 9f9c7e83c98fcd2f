// The AvServerOps fuzz target's seed of the peer's agents-in-action
// scenario (fuzz/corpus/AvServerOps/scenario-agents-in-action) is the calls
// the character client makes of the views while it handles the scenario's
// messages, as the target's records, with a frame after each call and a
// longer one after each time step. KV_WRITE_REFERENCE=1 writes it again.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "../../../fuzz/AvServerOps.h"
#include "support/AvCallLog.h"
#include "support/PeerActionClient.h"
#include "support/SeedFile.h"
#include "support/SourceTree.h"

namespace {

constexpr uint32_t kOpsProtocol = 0x4F;

class AvServerOpsSeed : public PeerActionClientTest {
protected:
    AvServerOpsSeed() : PeerActionClientTest(kOpsProtocol) {}
};

void OpsPutWord(std::vector<uint8_t>* out, uint32_t w) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(w >> (8 * i)));
}

TEST_F(AvServerOpsSeed, TheScenarioSeedIsTheCallsTheClientMakes) {
    AvCallLog            views;
    std::vector<uint8_t> want;
    uint32_t             calls = 0, kinds = 0;
    bool                 seen[AV_OPS_CALLS] = {};
    for (const PeerStep& step : PeerActionSteps()) {
        std::vector<uint8_t> record = PeerScenarioBuild(step.id, step.args);
        ASSERT_FALSE(record.empty()) << step.id;
        ASSERT_NO_FATAL_FAILURE(RecvPacked(record));
        for (const AvCall& c : views.Take()) {
            const uint32_t call = AvOpsCallOf(c.call.c_str());
            if (call == AV_OPS_CALLS)
                continue;
            ASSERT_LE(c.args.size(), 8u) << c;
            want.insert(want.end(), {uint8_t(call), uint8_t(c.args.size())});
            for (uint32_t w : c.args)
                OpsPutWord(&want, w);
            want.insert(want.end(), {uint8_t(AV_OPS_FRAME), 4});
            kinds += !seen[call];
            seen[call] = true;
            ++calls;
        }
        if (step.id == 0x1E)
            want.insert(want.end(), {uint8_t(AV_OPS_FRAME), 8});
    }
    // The fight's actions, effects, statuses and the projectile's point action at least.
    EXPECT_GE(calls, 40u);
    EXPECT_GE(kinds, 4u);
    EXPECT_TRUE(seen[AV_OPS_QUEUE_ACTION] && seen[AV_OPS_QUEUE_SIDELINE] && seen[AV_OPS_SET_STATUS]);

    SeedFileCheck(SourceTreePath("tests/Client/AgentView") /
                      "../../../fuzz/corpus/AvServerOps/scenario-agents-in-action",
                  want);
}

} // namespace
