// The party client's scenario of the peer's game role: a party formed and
// left. Between its phases the peer waits for the client's requests, so that
// a test can read the client's state after each phase and then answer:
//   1. parties 8 and 9 built; party 7 built (three players, heroes of 100,
//      102 and of the outsider 999, henchmen 600 and 601 with 600 repeated)
//      and named the own party with the lead; an invitation from 8 and one
//      to 9. Waits for 156 (accepting 8's).
//   2. 455 for 8. Waits for 157 (withdrawing the one to 9).
//   3. 457 for 9, then an invitation from 9. Waits for 158 (declining it).
//   4. 456 for 9; the mission client's tournament PEER_PARTY_TOURNAMENT
//      (369) with the player registered (373); the battle guide opens (441)
//      with a batch (437) of an arena in slot 1, the tournament in slot 2,
//      its registered entry (kind 7) in slot 4 and its joining one (kind 6)
//      in slot 5, 438, and a slot-3 entry of kind 6 naming no tournament
//      (435). Waits for 164.
//   5. 484 refusing it with PEER_PARTY_REFUSAL. Waits for 164 again.
//   6. 483 with PEER_PARTY_RESULT_CODE; the guide closes (442); entry states
//      2 with a notice, 2 again, then 0 (473). Waits for 154.
//   7. the summary (471). Waits for 170 (a listing posted).
//   8. listings 4, 6 and 9 (478), the own one 4 (479), requests (476/477),
//      changes (481/482), 9 withdrawn (480); member 101 leaves party 7 (464)
//      and party 8 becomes the own party, not led (434).
#pragma once
#include <cstdint>
#include <vector>

#include "peer/PeerScenario.h"

constexpr uint32_t PEER_SCENARIO_PARTY = 0x62;

constexpr uint32_t PEER_PARTY_OWN         = 7;
constexpr uint32_t PEER_PARTY_INVITING    = 8;  // invites the player; later the own party
constexpr uint32_t PEER_PARTY_INVITED     = 9;
constexpr uint32_t PEER_PARTY_TOURNAMENT  = 77;
constexpr uint32_t PEER_PARTY_RESULT_CODE = 20;
#define PEER_PARTY_REFUSAL u"The tournament is full"

std::vector<PeerStep> PeerPartySteps();
