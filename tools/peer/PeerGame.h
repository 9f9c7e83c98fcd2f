// The game server's end, as the loopback peer plays it.
//
// Takes the 64-byte opening block; on the client's message 11 sends a ping
// (13 {PEER_GAME_PING}) and a message with two texts (14); on message 8 (the
// orderly disconnect) closes the connection itself. An opening whose value 1
// is PEER_GAME_DROP makes it ask for the frame interval (12) and drop the
// connection when the answer (9) comes.
//
// Keeps the last preference blob each character uploaded (69), by the
// character id of the opening block (bytes 40-55), and sends it as 181 when
// that character's next game connection has started, before any scenario.
#pragma once
#include <cstdint>
#include <vector>

constexpr uint32_t PEER_GAME_PING = 42;
constexpr uint32_t PEER_GAME_DROP = 0xD0;
// An opening whose value 1 is PEER_GAME_LATE makes it send, once the
// connection has started, a stop order (0x28) for agent PEER_GAME_LATE_AGENT,
// which no game has; and answer the orderly disconnect (8) with the same
// order, as a busy server whose messages were on their way when it came,
// leaving the close to the client.
constexpr uint32_t PEER_GAME_LATE       = 0xD1;
constexpr uint32_t PEER_GAME_LATE_AGENT = 0x77;
// An opening whose value 1 is PEER_GAME_AGENTS makes it play the agent script
// (peer/PeerAgents.h) from the end of the handshake on.
constexpr uint32_t PEER_GAME_AGENTS = 0xA6;
#define PEER_GAME_TEXT1 u"Welcome to the district"
#define PEER_GAME_TEXT2 u"Kestrovane"

struct PeerGameCounts {
    uint32_t openings;
    uint32_t sessions;     // message 10
    uint32_t platforms;    // message 11
    uint32_t disconnects;  // message 8
    uint32_t clockLags;    // message 12: the client's world waits for time messages
    uint32_t clockResumes; // message 13
    uint32_t gamepads;     // message 11: the gamepads the client has connected
    uint32_t gamepadActive;  // message 9: its last input came from a gamepad
    char16_t platform[16]; // message 11: the platform's name
    uint32_t charBlobsKept;  // message 69
    uint32_t charBlobsSent;  // message 181, at a game entry
};
PeerGameCounts PeerGameGetCounts();
constexpr uint32_t PEER_GAME_CHAR_BLOB_MAX = 256;  // the field of 69 and 181
// The blob kept for the character; kept is false when it never sent one.
std::vector<uint8_t> PeerGameCharacterBlob(const uint8_t characterId[16], bool* kept);
// Forgets every kept blob: tests sharing one process start without them.
void PeerGameForgetCharacterBlobs();
// The last opening block (64 bytes).
void PeerGameLastOpening(uint8_t block[64]);
