// The guild client's scenario of the peer's game role: a guild roster from
// records to leaving. Between its phases the peer waits for one of the
// client's requests, so that a test can read the client's state after each
// phase and then ask:
//   1. records of guilds 1-4 (guild 1's tag five characters, guild 3 below
//      the tabard's status, guild 1 below the hall's); an invitation of kind 2,
//      the join of guild 1 at rank 4 (which takes it silently), invitations of
//      kinds 0 and 1; members Ada 5, Bo 3, Cy 0, Di 4; hall 77; the
//      announcement; two history lines. Waits for 187.
//   2. 306 answering PEER_GUILD_ANSWERED; alliance entries 2, 4 (kind 2),
//      3 (kind 1) and 1 (kind 3: the own guild leads); an update of Ada
//      announced for "Ghost", who is not a member, so it stays pending; Bo and
//      Di removed, Ed and Fa added; the update named for Ada; guild 1 at
//      status 40; the kind-0 invitation withdrawn. Waits for 186.
//   3. guild 4 leaves the alliance; five ranking entries and their end; rank
//      5. Waits for 180.
//   4. the own guild leaves the alliance, the player leaves the guild (281)
//      and the guild state is reset (305).
#pragma once
#include <cstdint>
#include <vector>

#include "peer/PeerScenario.h"

constexpr uint32_t PEER_SCENARIO_GUILD = 0x69;

constexpr uint32_t PEER_GUILD_OWN        = 1;
constexpr uint32_t PEER_GUILD_HALL       = 77;
constexpr uint32_t PEER_GUILD_ANSWERED   = 0x4701;  // the transaction 306 answers
constexpr uint32_t PEER_GUILD_RESULT     = 9;       // and its result
constexpr uint32_t PEER_GUILD_RANK_TOTAL = 77;
#define PEER_GUILD_NAME u"Ravens of the North"
#define PEER_GUILD_TAG  u"RAVEN"
#define PEER_GUILD_MOTD u"Meet at the hall"

// Guild n's 16-byte key (n from 1 to 7).
std::vector<uint8_t>  PeerGuildKey(uint32_t n);
std::vector<PeerStep> PeerGuildSteps();
