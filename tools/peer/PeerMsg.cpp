/*
 * Greets each new connection with message 12, then answers messages 9 and 11; other ids get no
 * reply. The first word of a 9 picks its answer. Normal answers go out as packed records through
 * PeerConnSend, while two choices hand PeerConnSendPlain bytes already laid out for the wire.
 */
#include <cstring>
#include <vector>

#include "peer/PeerRoles.h"
#include "Base/Rtl/ByteOrder.h"

namespace {

void Established(PeerConn* conn) {
    uint8_t greeting[4];
    StoreLe32(greeting, 12);
    PeerConnSend(conn, greeting, sizeof(greeting));
}

void AnswerPair(PeerConn* conn, uint32_t a, uint32_t b) {
    if (a == PEER_MSG_ANSWER_13) {
        uint8_t msg[8];
        StoreLe32(msg, 13);
        StoreLe32(msg + 4, b);
        PeerConnSend(conn, msg, sizeof(msg));
    } else if (a == PEER_MSG_SEND_LONG_STRING) {
        // 14 {uint32 uint32 t256 t256} with 256 characters: one more than fits.
        std::vector<uint8_t> wire = {14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        // The count bytes 0, 1 read low byte first as 256, so 512 bytes follow, two per character.
        wire.resize(wire.size() + 512, 'x');
        PeerConnSendPlain(conn, wire.data(), uint32_t(wire.size()));
    } else if (a == PEER_MSG_SEND_UNDECLARED) {
        const uint8_t wire[] = {79, 0, 1, 2, 3, 4};
        PeerConnSendPlain(conn, wire, sizeof(wire));
    } else {
        uint8_t msg[12];
        StoreLe32(msg, 10);
        StoreLe32(msg + 4, a);
        StoreLe32(msg + 8, b);
        PeerConnSend(conn, msg, sizeof(msg));
    }
}

// 11 {b16 uint32 uint32 uint32 uint32 t16 t128} -> 14 {uint32 uint32 t256 t256}.
void AnswerTexts(PeerConn* conn, const uint8_t* in) {
    // Zero-filled, so the 16 and 128 characters copied below are followed by zeros in their
    // 256-character fields.
    uint8_t out[4 + 4 + 4 + 512 + 512] = {};
    StoreLe32(out, 14);
    // The texts' offsets follow from the packed input: 4 + 16 puts the first uint32 at 20, four of
    // them end at 36, and 32 bytes of t16 end at 68.
    StoreLe32(out + 4, LoadLe32(in + 20));
    StoreLe32(out + 8, LoadLe32(in + 24));
    std::memcpy(out + 12, in + 36, 32);
    std::memcpy(out + 12 + 512, in + 68, 256);
    PeerConnSend(conn, out, sizeof(out));
}

uint32_t Message(PeerConn* conn, const void* msg) {
    const uint8_t* in = static_cast<const uint8_t*>(msg);
    switch (LoadLe32(in)) {
    case 9:  AnswerPair(conn, LoadLe32(in + 4), LoadLe32(in + 8)); break;
    case 11: AnswerTexts(conn, in); break;
    default: break;
    }
    return 1;
}

} // namespace

const PeerRole g_peerRoleMsg = {"msg", Established, Message, nullptr, 0, 0, 0, nullptr};
