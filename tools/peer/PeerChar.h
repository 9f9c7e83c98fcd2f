// The character client's scenarios of the peer's game role.
#pragma once
#include <vector>

#include "peer/PeerScenario.h"

// Notices and chat: the account name data, the relayed values, chat lines
// closed by each of 94-97 (valid, invalid, empty and from the ignored
// speaker PEER_CHAR_IGNORED), the dialogue text and the last message 253.
std::vector<PeerStep> PeerCharNoticesAndChat();

#define PEER_CHAR_IGNORED u"Pest"
