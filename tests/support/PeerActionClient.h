// The character client as the peer's agents-in-action scenario meets it:
// the agent and character messages on a protocol of the test's own, the
// world's rectangle, the scenario's controlled player and its monster
// class's flags.
#pragma once
#include <cstdint>

#include "Client/Char/CharMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Engine/Agent/AgentInt.h"
#include "peer/PeerAction.h"
#include "support/GameMsgTest.h"

class PeerActionClientTest : public GameMsgTest {
protected:
    explicit PeerActionClientTest(uint32_t protocol) : m_actProtocol(protocol) {}
    void SetUp() override {
        OpenProtocol(m_actProtocol, {AgentRegisterMessages, CharMsgRegisterMessages});
        AgentSetWorldRect({0, 0, 4096, 4096});
        CharCliSetControlledPlayer(PEER_ACT_PLAYER_ID);
        CharCliMonsterClassSetFlags(PEER_ACT_CLASS, 0);
    }
    void TearDown() override {
        AgentClearAll(1);
        CloseProtocol();
    }

private:
    uint32_t m_actProtocol;
};
