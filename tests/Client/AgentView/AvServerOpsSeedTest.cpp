// The AvServerOps fuzz target's seed of the peer's agents-in-action
// scenario (fuzz/corpus/AvServerOps/scenario-agents-in-action) is the calls
// the character client makes of the views while it handles the scenario's
// messages, as the target's records, with a frame after each call and a
// longer one after each time step. KV_WRITE_REFERENCE=1 writes it again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "../../../fuzz/AvServerOps.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Engine/Agent/AgentInt.h"
#include "peer/PeerAction.h"
#include "support/AvCallLog.h"
#include "support/GameMsgTest.h"

namespace {

constexpr uint32_t kOpsProtocol = 0x4F;

class AvServerOpsSeed : public GameMsgTest {
protected:
    void SetUp() override {
        OpenProtocol(kOpsProtocol, {AgentRegisterMessages, CharMsgRegisterMessages});
        AgentSetWorldRect({0, 0, 4096, 4096});
        CharCliSetControlledPlayer(PEER_ACT_PLAYER_ID);
        CharCliMonsterClassSetFlags(PEER_ACT_CLASS, 0);
    }
    void TearDown() override {
        AgentClearAll(1);
        CloseProtocol();
    }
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

    const std::filesystem::path path = std::filesystem::path(__FILE__).parent_path() /
                                       "../../../fuzz/corpus/AvServerOps/scenario-agents-in-action";
    if (std::getenv("KV_WRITE_REFERENCE")) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(want.data()), std::streamsize(want.size()));
        ASSERT_TRUE(out.good()) << path;
    }
    std::ifstream              in(path, std::ios::binary);
    const std::vector<uint8_t> got{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(got == want) << path << ": run with KV_WRITE_REFERENCE=1 to write it again";
}

} // namespace
