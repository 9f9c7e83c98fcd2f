/*
 * Builds one wait step per expected command line, so neither 262 goes out before the seventeenth
 * message 100 has arrived.
 */
#include "peer/PeerComm.h"

std::vector<PeerStep> PeerCommSteps() {
    constexpr uint32_t MSG_COMMAND = 100, MSG_RESEND = 262;
    std::vector<PeerStep> steps;
    for (uint32_t i = 0; i < PEER_COMM_LINES; ++i)
        steps.push_back(PeerWait({MSG_COMMAND}));
    steps.push_back(PeerSend(MSG_RESEND, {PeerArg::N(PEER_COMM_PAST_SLOT)}));
    steps.push_back(PeerSend(MSG_RESEND, {PeerArg::N(PEER_COMM_RESEND_SLOT)}));
    return steps;
}
