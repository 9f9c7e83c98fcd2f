// The auth server's whispers and chat results, as the loopback peer plays
// them. A text (message 17) of PEER_CHAT_WHISPERS_TEXT is answered by
// whispers (12) from a friend, a stranger, an ignored player and a party
// member, in that order; one of PEER_CHAT_RESULTS_TEXT by the results (13) of
// PEER_CHAT_RESULT_CODES, a stored message added (18), and the stored count
// asked twice (19 with 0), after enough stored messages (16) for
// PEER_CHAT_STORED_FIRST and then PEER_CHAT_STORED_SECOND in all.
#pragma once
#include <cstdint>

struct PeerConn;

#define PEER_CHAT_WHISPERS_TEXT u"/whispers"
#define PEER_CHAT_RESULTS_TEXT  u"/chat-results"
#define PEER_CHAT_FRIEND        u"Wren Friend"
#define PEER_CHAT_STRANGER      u"Odd Stranger"
#define PEER_CHAT_IGNORED       u"Ignored Grue"
#define PEER_CHAT_PARTY         u"Party Pal"
#define PEER_CHAT_RESULT_NAME   u"Result Name"
#define PEER_CHAT_RESULT_TEXT   u"Result text"
#define PEER_CHAT_STORED_TEXT   u"A stored message"
constexpr uint32_t PEER_CHAT_WHISPER_VALUE   = 0x70;
constexpr uint32_t PEER_CHAT_RESULT_NUMBER   = 77;
constexpr uint32_t PEER_CHAT_RESULT_CODES[]  = {2, 118, 123, 231, 44};
constexpr uint32_t PEER_CHAT_STORED_FIRST    = 5;
constexpr uint32_t PEER_CHAT_STORED_SECOND   = 30;
constexpr uint8_t  PEER_CHAT_STORED_KEY_SEED = 0x70;

// The text of a whisper from a sender, as the peer sends it.
void PeerChatWhisperText(const char16_t sender[], char16_t text[64]);
// Under the auth role's lock: true when the text was one of the triggers
// (and answered).
bool PeerChatText(PeerConn* conn, const char16_t text[]);
