/*
 * Builds a fixed list of account messages, returned in the order they are to be sent. The order
 * carries meaning: ids are introduced before later messages name them again, and each batch of 26
 * is followed by a 27.
 */
#include "peer/PeerAccount.h"

#include <cstring>

namespace {

constexpr auto Send = PeerSend;
PeerArg N(uint32_t v) { return PeerArg::N(v); }

// Copies the words in the host's byte order, 4 bytes each. The guard skips memcpy for an empty
// list, whose data pointer may be null.
PeerArg Words(std::vector<uint32_t> words) {
    std::vector<uint8_t> bytes(4 * words.size());
    if (!words.empty())
        std::memcpy(bytes.data(), words.data(), bytes.size());
    return PeerArg::B(std::move(bytes));
}

// 25 (set, with its silent flag) or 26 (into the batch): the unlock, then its values.
PeerStep Unlock(uint32_t msgId, uint32_t unlock, std::vector<uint32_t> values, uint32_t silent = 0) {
    // Unlock(25, 30, {1, 2}) sends 30, 0, 2, 1, 2; with 26 the silent value is left out, whatever
    // was passed.
    std::vector<PeerArg> args{N(unlock)};
    if (msgId == 25)
        args.push_back(N(silent));
    args.push_back(N(uint32_t(values.size())));
    for (uint32_t v : values)
        args.push_back(N(v));
    return Send(msgId, std::move(args));
}

} // namespace

std::vector<PeerStep> PeerAccountSteps() {
    std::vector<PeerStep> s;
    s.push_back(Send(15, {N(40), N(5), N(2)}));
    s.push_back(Send(15, {N(7), N(3), N(9)}));
    s.push_back(Send(15, {N(90), N(1), N(0)}));
    // Repeats the first argument 40 from the first message with other values.
    s.push_back(Send(15, {N(40), N(6), N(1)}));
    // The first promotion: 2000 s, then 1700 passes one threshold.
    s.push_back(Send(20, {N(1), N(2000), N(5000)}));
    s.push_back(Send(21, {N(1), N(1700)}));
    // Not the first: 2000 s, then 20 passes five.
    s.push_back(Send(20, {N(2), N(2000), N(90000)}));
    s.push_back(Send(21, {N(2), N(20)}));
    s.push_back(Send(23, {N(5), N(9), N(0x11), N(0x22), N(0)}));
    s.push_back(Send(23, {N(70), N(1), N(0), N(0), N(1)}));
    s.push_back(Send(28, {N(3000), N(0)}));
    s.push_back(Send(28, {N(12), N(1)}));
    // 70 and 3000 were introduced by the 23 and 28 messages above.
    s.push_back(Send(16, {N(70)}));
    s.push_back(Send(18, {N(3000)}));
    s.push_back(Send(24, {Words({0x3, 0x80000000u})}));
    s.push_back(Send(29, {Words({0x10})}));
    s.push_back(Send(22, {PeerArg::T(PEER_ACCOUNT_TEXT)}));
    s.push_back(Unlock(25, 30, {1, 2}));
    s.push_back(Unlock(25, 10, {7}, 1));
    s.push_back(Unlock(25, 390, {1}));  // past the table
    s.push_back(Unlock(26, 200, {1}));
    s.push_back(Unlock(26, 50, {2}));
    s.push_back(Unlock(26, 120, {3}));
    s.push_back(Unlock(26, 50, {4, 4}));  // a repeat: the last wins
    s.push_back(Unlock(26, 400, {1}));    // past the table
    s.push_back(Send(27, {}));
    // Asks for each distinct unlock of the batch once, after its 27.
    for (uint32_t unlock : {200u, 50u, 120u})
        s.push_back(Send(17, {N(unlock)}));
    s.push_back(Unlock(26, PEER_ACCOUNT_LAST_UNLOCK, {1}));
    s.push_back(Send(27, {}));
    s.push_back(Send(19, {N(1)}));
    s.push_back(Send(22, {PeerArg::T(PEER_ACCOUNT_LAST_TEXT)}));
    return s;
}
