// The character messages' fuzz seeds of the peer's entering-a-map,
// players-and-monsters, agents-in-action, observer, quests, whole-game and whole-game-in-rounds streams (fuzz/corpus/CharMsg/scenario-*) are the
// scenarios as the peer builds them, encoded for the wire: the character
// messages in order, as CharMsgFuzz's records of {16-bit id, 16-bit length,
// body} after mode byte 0. KV_WRITE_REFERENCE=1 writes them again.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "Net/Msg/MsgCodec.h"
#include "Net/Msg/MsgSchemas.h"
#include "peer/PeerAction.h"
#include "peer/PeerEnterMap.h"
#include "peer/PeerObserver.h"
#include "peer/PeerQuest.h"
#include "peer/PeerState.h"
#include "peer/PeerPlayers.h"
#include "peer/PeerWholeGame.h"
#include "support/SeedFile.h"
#include "support/SourceTree.h"

namespace {

// The first entry of a row's format is the message id, so the receive table itself decides what
// counts as a character message.
bool SeedIsCharacterMessage(uint32_t id) {
    for (uint32_t i = 0; i < g_msgGameCharacterRecvCount; ++i)
        if (g_msgGameCharacterRecv[i].format[0] == id)
            return true;
    return false;
}

// Keeps the order of the steps and leaves out those that are not sends or not character messages.
std::vector<uint8_t> SeedStream(const std::vector<PeerStep>& steps) {
    std::vector<uint8_t> seed = {0};
    for (const PeerStep& step : steps) {
        if (step.kind != PeerStep::SEND || !SeedIsCharacterMessage(step.id))
            continue;
        std::vector<uint8_t> record = PeerScenarioBuild(step.id, step.args);
        // EXPECT is used because ASSERT can't return from a function that yields a value.
        EXPECT_FALSE(record.empty()) << step.id;
        // The search always finds a row: SeedIsCharacterMessage has just matched this id in the
        // same table.
        const MsgSendRow* row = nullptr;
        for (uint32_t i = 0; i < g_msgGameCharacterRecvCount; ++i)
            if (g_msgGameCharacterRecv[i].format[0] == step.id)
                row = &g_msgGameCharacterRecv[i];
        std::vector<uint8_t> wire;
        MsgEncode(*row, record.data(), uint32_t(record.size()), false,
                  {[](void* param, const void* bytes, uint32_t count) {
                       // The encoder hands out bytes through a callback, perhaps in several
                       // pieces, so each call appends. The buffer comes in through param.
                       auto* out = static_cast<std::vector<uint8_t>*>(param);
                       out->insert(out->end(), static_cast<const uint8_t*>(bytes),
                                   static_cast<const uint8_t*>(bytes) + count);
                   },
                   &wire});
        const size_t body = wire.size() - 2;  // after the 16-bit id
        // Both numbers are written low byte first: an id of 300 becomes 2C 01, and a body of 8
        // bytes becomes 08 00.
        seed.insert(seed.end(), {uint8_t(step.id), uint8_t(step.id >> 8), uint8_t(body), uint8_t(body >> 8)});
        // Skips the id at the head of the encoded message, since the record header already holds
        // it.
        seed.insert(seed.end(), wire.begin() + 2, wire.end());
    }
    return seed;
}

void SeedCheck(const char name[], const std::vector<PeerStep>& steps) {
    const std::filesystem::path path =
        SourceTreePath("tests/Client/Char") / "../../../fuzz/corpus/CharMsg" / name;
    const std::vector<uint8_t> want = SeedStream(steps);
    // Stops before the file is compared or written if the scenario yielded next to nothing.
    ASSERT_GT(want.size(), 1000u);
    SeedFileCheck(path, want);
}

// Pairs each scenario with its seed file. A change to a scenario or to a message's encoding makes
// the file differ until it is written again.
TEST(CharMsgSeed, TheScenarioSeedsAreThePeersStreams) {
    SeedCheck("scenario-enter-map", PeerEnterMapSteps());
    SeedCheck("scenario-players", PeerPlayersSteps());
    SeedCheck("scenario-agents-in-action", PeerActionSteps());
    SeedCheck("scenario-observer", PeerObserverSteps());
    SeedCheck("scenario-quests", PeerQuestSteps());
    SeedCheck("scenario-stats", PeerStateSteps());
    SeedCheck("scenario-whole-game", PeerWholeGameSteps());
    SeedCheck("scenario-whole-game-rounds", PeerWholeGameRoundsSteps());
}

} // namespace
