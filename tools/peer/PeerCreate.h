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
constexpr uint32_t PEER_CREATE_REQUESTS   = 256;  // answered per game, then the script ends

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
// succeeds. The new character has an inventory (PEER_CREATE_INVENTORY) with
// its equipment bag and wears the starter outfit of chapter 1; a profession
// choice also changes the outfit to the profession's (each old item off with
// 349 {0, old}, each new one put on and announced with 349 {new, 0}); a
// colour choice (132 {equipment slot, colour}) recolours the item in that
// slot in place (described again with the colour, then 347 {item, item}).
constexpr uint32_t PEER_SCENARIO_CREATE_GAME = 0x83;
constexpr uint32_t PEER_CREATE_GAME_TYPE     = 14;
constexpr uint32_t PEER_CREATE_PLAYER        = 0x31;
constexpr uint32_t PEER_CREATE_AGENT         = 0x83;
constexpr uint32_t PEER_CREATE_INVENTORY     = 0x0E;
constexpr uint32_t PEER_CREATE_EQUIP_BAG     = 0xE2;
constexpr uint32_t PEER_CREATE_EQUIP_SLOTS   = 9;
constexpr uint32_t PEER_CREATE_STARTER_TYPES = 4;
constexpr uint32_t PEER_CREATE_FIRST_ITEM    = 0x600;
std::vector<PeerStep> PeerCreateGameSteps();
// One request of that game: a profession choice {chapter, profession}
// changes the agent's profession and its outfit; a colour choice recolours a
// worn piece; a create request is answered as PeerCreateAnswer does and a
// made character listed by the auth peer. The outfit is the one the last
// PeerCreateGameSteps began.
std::vector<PeerStep> PeerCreateGameAnswer(const std::vector<uint8_t>& request);

// The colour choices (132) the creation game received since
// PeerCreateGameSteps began, as read from the wire: {equipment slot, colour};
// each also recorded as "game 132 colour slot S colour C".
struct PeerCreateColourChoice {
    uint32_t equipSlot, colour;
};
std::vector<PeerCreateColourChoice> PeerCreateColourChoices();

// The starter outfit the peer puts on a character of a chapter and
// profession: the equipment slot and the item file of each piece.
struct PeerCreateStarter {
    uint32_t equipSlot, file;
};
std::vector<PeerCreateStarter> PeerCreateStarters(uint32_t chapter, uint32_t profession);

// The 16-byte id the created character gets, and its summary bytes.
std::vector<uint8_t> PeerCreateCharacterId();
std::vector<uint8_t> PeerCreateSummary();
