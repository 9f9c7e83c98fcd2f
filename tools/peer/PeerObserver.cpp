#include "peer/PeerObserver.h"

#include <algorithm>
#include <cstring>

#include "peer/PeerAction.h"
#include "peer/PeerChar.h"
#include "peer/PeerGameView.h"

namespace {

constexpr uint32_t OBS_TIME = 0x1E, OBS_CLOCK_SET = 0x1F;

PeerArg ObN(uint32_t v) { return PeerArg::N(v); }

// The words of slices [first, first + n) of every type of the mask, in the
// order the server lays them out: by type for a whole history (193), by
// slice then type for appended slices (194).
std::vector<uint32_t> ObsWords(uint32_t first, uint32_t n, bool byType) {
    std::vector<uint32_t> types;
    for (uint32_t t = 0; t < 32; ++t)
        if (PEER_OBS_TYPES & (1u << t))
            types.push_back(t);
    std::vector<uint32_t> words;
    for (uint32_t outer = 0; outer < (byType ? types.size() : n); ++outer)
        for (uint32_t inner = 0; inner < (byType ? n : types.size()); ++inner)
            for (uint32_t c = 0; c < 3; ++c)
                words.push_back(byType ? PeerObserverScoreWord(types[outer], first + inner, c)
                                       : PeerObserverScoreWord(types[inner], first + outer, c));
    return words;
}

void ObsSendWords(const std::vector<uint32_t>& words, std::vector<PeerStep>* steps) {
    for (size_t at = 0; at < words.size(); at += 64) {
        const size_t         n = std::min<size_t>(64, words.size() - at);
        std::vector<uint8_t> bytes(4 * n);
        std::memcpy(bytes.data(), words.data() + at, 4 * n);
        steps->push_back(PeerSend(191, {PeerArg::B(bytes)}));
    }
}

} // namespace

const std::vector<PeerObsAgent>& PeerObserverAgents() {
    static const std::vector<PeerObsAgent> agents = {
        {PEER_OBS_RED_LEAD, PEER_OBS_RED, 1000, 1000, true, 1},
        {82, PEER_OBS_RED, 1900, 1000, false, 0},   // 900 units from the red lead
        {83, PEER_OBS_RED, 1000, 2700, false, 0},   // 1700
        {PEER_OBS_BLUE_LEAD, PEER_OBS_BLUE, 4000, 4000, true, 2},
        {85, PEER_OBS_BLUE, 4000, 3000, true, 3},   // 1000 from the blue lead
        {86, PEER_OBS_BLUE, 1000, 3500, false, 0},  // 2500 from the red lead
    };
    return agents;
}

uint32_t PeerObserverScoreWord(uint32_t type, uint32_t slice, uint32_t column) {
    return (type << 24) | (slice << 8) | (column * 37 + 5);
}

namespace {

// Step 1: the clock, the sides and the players' descriptions.
std::vector<PeerStep> ObsMatch() {
    const uint32_t monster = 0x20000000, player = 0x30000000;
    std::vector<PeerStep> steps = {PeerSend(OBS_CLOCK_SET, {ObN(PEER_OBS_CLOCK)})};
    for (const PeerObsAgent& a : PeerObserverAgents())
        steps.push_back(PeerCharCreateStep(a.id, a.player ? player | a.playerId : monster | PEER_OBS_CLASS, a.x,
                                           a.y, a.token));
    steps.push_back(PeerCharCreateStep(PEER_OBS_STRAY, monster | (PEER_OBS_CLASS + 1), 4100, 4000, PEER_OBS_RED));
    for (const PeerObsAgent& a : PeerObserverAgents())
        if (a.player)
            steps.push_back(PeerSend(89, {ObN(a.playerId), ObN(a.id), ObN(0), ObN(0), ObN(0), ObN(0),
                                          PeerArg::T(u"Observed")}));
    return steps;
}

// Step 2's halves: the follow order to the red lead and its five seconds,
// then the blue lead's.
std::vector<PeerStep> ObsFollowRed() {
    return {PeerSend(172, {ObN(PEER_OBS_RED_LEAD), ObN(1)}), PeerSend(OBS_TIME, {ObN(2500)}),
            PeerSend(OBS_TIME, {ObN(2500)})};
}
std::vector<PeerStep> ObsFollowBlue() {
    return {PeerSend(172, {ObN(PEER_OBS_BLUE_LEAD), ObN(0)}), PeerSend(OBS_TIME, {ObN(5000)})};
}

// One part of the cameras' match: once the client is ready, in one write.
void ObsPart(std::vector<PeerStep> part, std::vector<PeerStep>* steps) {
    PeerGatherOnRequest(PEER_VIEW_REQUEST_READY, std::move(part), steps);
}

} // namespace

std::vector<PeerStep> PeerObserverCameraSteps() {
    std::vector<PeerStep> match = ObsMatch();
    for (PeerStep& step : ObsFollowRed())
        match.push_back(std::move(step));
    // The fight keeps the match's clock: its own would turn it back.
    std::vector<PeerStep> fight = PeerActionSteps();
    if (!fight.empty() && fight.front().id == OBS_CLOCK_SET)
        fight.erase(fight.begin());
    std::vector<PeerStep> steps;
    ObsPart(std::move(match), &steps);
    ObsPart(ObsFollowBlue(), &steps);
    ObsPart(std::move(fight), &steps);
    ObsPart({PeerSend(141, {ObN(PEER_OBS_MARKER), PeerArg::F(PEER_OBS_MARKER_X), PeerArg::F(PEER_OBS_MARKER_Y),
                            ObN(0), ObN(0), ObN(0), ObN(0), PeerArg::T(u"Ford")}),
             PeerSend(173, {ObN(PEER_OBS_MARKER), ObN(0)})},
            &steps);
    return steps;
}

std::vector<PeerStep> PeerObserverSteps() {
    // 1.
    std::vector<PeerStep> steps = ObsMatch();
    // 2.
    for (auto half : {ObsFollowRed, ObsFollowBlue})
        for (PeerStep& step : half())
            steps.push_back(std::move(step));
    // 3.
    ObsSendWords(ObsWords(0, PEER_OBS_SLICES, true), &steps);
    steps.push_back(PeerSend(193, {ObN(PEER_OBS_SLICES), ObN(PEER_OBS_TYPES)}));
    ObsSendWords(ObsWords(PEER_OBS_SLICES, 1, false), &steps);
    steps.push_back(PeerSend(194, {ObN(PEER_OBS_SLICES), ObN(PEER_OBS_TYPES)}));
    ObsSendWords(ObsWords(PEER_OBS_SLICES + 5, 1, false), &steps);
    steps.push_back(PeerSend(194, {ObN(PEER_OBS_SLICES + 5), ObN(PEER_OBS_TYPES)}));
    return steps;
}
