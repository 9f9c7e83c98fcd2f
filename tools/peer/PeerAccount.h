// The account client's scenario of the peer's game role, sent in one go (the
// account client makes no requests): features, two promotions with their
// countdowns and the first one's end, heroes and skills set, silently set and
// replaced, the text, PvP unlocks set one by one and then a batch that comes
// out of order with a repeat, two unlocks past the table (dropped by the
// client), the commit, a removal of each committed unlock, and a last batch
// of one unlock. PEER_ACCOUNT_LAST_TEXT is the last message.
#pragma once
#include <cstdint>
#include <vector>

#include "peer/PeerScenario.h"

constexpr uint32_t PEER_SCENARIO_ACCOUNT = 0x6A;

constexpr uint32_t PEER_ACCOUNT_LAST_UNLOCK = 7;  // the last batch's one unlock
#define PEER_ACCOUNT_TEXT      u"Welcome back"
#define PEER_ACCOUNT_LAST_TEXT u"That is all"

std::vector<PeerStep> PeerAccountSteps();
