// The game server's answers in a character-creation game: the create request
// (139) is refused with 395 code 25 for a name the account already has (or
// the peer's taken name), else answered with 392: a 16-byte id, the name, a
// value and a character summary blob written by the content set's writer.
#pragma once
#include <cstdint>
#include <vector>

#include "peer/PeerScenario.h"

constexpr uint32_t PEER_SCENARIO_CHAR_CREATE = 0x85;
#define PEER_CREATE_TAKEN_NAME u"Taken Name"
constexpr uint32_t PEER_CREATE_NAME_TAKEN = 25;
constexpr uint32_t PEER_CREATE_VALUE      = 0x0C0D;
constexpr uint32_t PEER_CREATE_REQUESTS   = 64;  // answered per game, then the script ends

// The steps that answer one client request of the creation game (none for
// requests it does not answer).
std::vector<PeerStep> PeerCreateAnswer(const std::vector<uint8_t>& request);
// The creation game: each create request answered as it comes.
std::vector<PeerStep> PeerCreateSteps();
// The creation game the shell's creation request (game type
// PEER_CREATE_GAME_TYPE) opens: it starts creation (394) and, on the client's
// 138, makes the new character the player's agent (409, 89) of the first
// profession (183); a profession choice (96) changes the agent's profession
// (183), and each create request is answered as PeerCreateAnswer does, a
// created character then listed by the auth peer so that its select
// succeeds. Colour choices (132) are taken and not answered yet.
constexpr uint32_t PEER_SCENARIO_CREATE_GAME = 0x83;
constexpr uint32_t PEER_CREATE_GAME_TYPE     = 14;
constexpr uint32_t PEER_CREATE_PLAYER        = 0x31;
constexpr uint32_t PEER_CREATE_AGENT         = 0x83;
std::vector<PeerStep> PeerCreateGameSteps();

// The 16-byte id the created character gets, and its summary bytes.
std::vector<uint8_t> PeerCreateCharacterId();
std::vector<uint8_t> PeerCreateSummary();
