/*
 * Answers two trigger texts with fixed runs of server messages and leaves other texts to the
 * caller. A text has to equal its trigger exactly, since whole strings are compared. Each message
 * is packed into a fresh ChatOut on the stack and handed to PeerConnSend before the next is built,
 * so messages go out in the order of the calls.
 */
#include "peer/PeerChat.h"

#include <string>

#include "Client/Net/Cli/GcPack.h"
#include "peer/PeerConn.h"

namespace {

// buf is declared before w because w is set up on it; w.at then tells Send how many bytes were
// packed.
struct ChatOut {
    uint8_t      buf[8 + 4096];
    GcPackWriter w{buf, sizeof(buf)};
    void         Send(PeerConn* conn) { PeerConnSend(conn, buf, w.at); }
};

void SendWhispers(PeerConn* conn) {
    for (const char16_t* sender : {PEER_CHAT_FRIEND, PEER_CHAT_STRANGER, PEER_CHAT_IGNORED, PEER_CHAT_PARTY}) {
        char16_t text[64];
        PeerChatWhisperText(sender, text);
        ChatOut o;
        o.w.Word(12).Word(PEER_CHAT_WHISPER_VALUE).Text(sender, 20).Text(text, 256);
        o.Send(conn);
    }
}

// A stored message (16 quietly, 18 announced); its key grows with n.
void SendStored(PeerConn* conn, uint32_t id, uint32_t n) {
    uint8_t key[16];
    for (uint32_t i = 0; i < 16; ++i)
        key[i] = uint8_t(PEER_CHAT_STORED_KEY_SEED + n + i);
    ChatOut o;
    o.w.Word(id).Word(1).Word(60 * 24 * n).Bytes(key, 16).Text(u"Sender", 20).Text(u"Receiver", 20)
        .Text(PEER_CHAT_STORED_TEXT, 256);
    o.Send(conn);
}

void SendCountQuery(PeerConn* conn) {
    ChatOut o;
    o.w.Word(19).Word(0);
    o.Send(conn);
}

void SendResults(PeerConn* conn) {
    for (uint32_t code : PEER_CHAT_RESULT_CODES) {
        ChatOut o;
        o.w.Word(13).Word(code).Word(PEER_CHAT_RESULT_NUMBER).Text(PEER_CHAT_RESULT_NAME, 256)
            .Text(PEER_CHAT_RESULT_TEXT, 256);
        o.Send(conn);
    }
    SendStored(conn, 18, 0);
    // The message 18 above counts as the first stored one, so n = 1 to 4 makes 5 in all, and n = 5
    // to 29 makes 30.
    uint32_t n = 1;
    for (; n < PEER_CHAT_STORED_FIRST; ++n)
        SendStored(conn, 16, n);
    SendCountQuery(conn);
    for (; n < PEER_CHAT_STORED_SECOND; ++n)
        SendStored(conn, 16, n);
    SendCountQuery(conn);
}

}  // namespace

void PeerChatWhisperText(const char16_t sender[], char16_t text[64]) {
    std::u16string t = u"Psst from ";
    t += sender;
    // copy writes no terminator, so one of the 64 units is kept for it; the prefix takes 10, so a
    // sender beyond 53 is cut.
    t.copy(text, 63);
    text[t.size() < 63 ? t.size() : 63] = 0;
}

bool PeerChatText(PeerConn* conn, const char16_t text[]) {
    const std::u16string said = text;
    if (said == PEER_CHAT_WHISPERS_TEXT) {
        SendWhispers(conn);
        return true;
    }
    if (said == PEER_CHAT_RESULTS_TEXT) {
        SendResults(conn);
        return true;
    }
    return false;
}
