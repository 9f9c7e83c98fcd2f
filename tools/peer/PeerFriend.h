// The auth server's friend list, as the loopback peer plays it: one list for
// the test account, emptied at each sign-in. Adds (26) name a character:
// PEER_FRIEND_ROVER_CHARACTER is known as PEER_FRIEND_ROVER_NAME and, once
// added, goes online, shows its map and goes offline again on the server's
// timer (notices 11, 32, 11, PEER_FRIEND_NOTICE_MS apart); a character named
// PEER_FRIEND_UNKNOWN_CHARACTER is refused with PEER_AUTH_ERROR_UNKNOWN; any
// other is known as PEER_AUTH_FRIEND_NAME. Changes by id (12) set an entry's
// state, 0 removing it. Renames (27) to PEER_FRIEND_TAKEN_NAME are refused
// with PEER_AUTH_ERROR_EXISTS; others rename the entry. Every answer is the
// friend's name (4), for 12 and 26 the entry (10), then the result (3).
#pragma once
#include <cstdint>

struct PeerConn;

constexpr uint32_t PEER_FRIEND_ROVER_MAP   = 248;
constexpr uint32_t PEER_FRIEND_ROVER_STATUS = 2;  // online, away
constexpr uint32_t PEER_FRIEND_NOTICE_MS   = 20;
#define PEER_FRIEND_ROVER_CHARACTER   u"Kell Rover"
#define PEER_FRIEND_ROVER_NAME        u"Rook Tallow"
#define PEER_FRIEND_UNKNOWN_CHARACTER u"Nobody Known"
#define PEER_FRIEND_TAKEN_NAME        u"Taken Name"

// Under the auth role's lock: a sign-in, and messages 12, 26 and 27.
void PeerFriendReset();
void PeerFriendMessage(PeerConn* conn, uint32_t id, const void* msg);
// The auth connection's timer for the notices.
void PeerFriendStarted(PeerConn* conn);
void PeerFriendClosed(PeerConn* conn);
