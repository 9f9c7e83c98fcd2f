/*
 * Builds the step lists for entering a map and for the cutscene played over it, and keeps the two
 * settings that choose between their variants. The builders only assemble steps and send nothing
 * themselves; they take the set-up or agent as an argument and do not read the stored settings.
 * The order of the steps is the order of play, so an agent is created before it is described and
 * given its value.
 */
#include "peer/PeerGameView.h"

#include <atomic>

#include "peer/PeerAuth.h"
#include "peer/PeerChar.h"
#include "peer/PeerTravel.h"
#include "content/ContentCineScript.h"

namespace {

constexpr uint32_t VIEW_MSG_MAP_INFO        = 409;
constexpr uint32_t VIEW_MSG_CONFIG_VALUE    = 389;
constexpr uint32_t VIEW_MSG_TEAM_TOKEN      = 242;
constexpr uint32_t VIEW_MSG_PLAYER_DESCRIBE = 89;
constexpr uint32_t VIEW_MSG_VALUE           = 0x22;
constexpr uint32_t VIEW_CLASS_PLAYER        = 0x30000000;
constexpr uint32_t VIEW_MAP_OUTPOST = 0, VIEW_MAP_GAME = 1;
constexpr uint32_t VIEW_REQUEST_NO_MAP_INFO = 137;

// Atomic so that one thread can choose a setting while another reads it; the two are independent
// of each other. The default cutscene agent is the one PeerGameViewSteps creates.
std::atomic<uint32_t> g_viewSetUp{PEER_VIEW_DESKTOP};
std::atomic<uint32_t> g_cutsceneAgent{PEER_VIEW_AGENT};

PeerArg ViewN(uint32_t v) {
    return PeerArg::N(v);
}

} // namespace

bool PeerGameViewSetSetUp(uint32_t setUp) {
    // PEER_VIEW_SET_UPS is the count, 3, so 0 to 2 pass; a refused value leaves the former setting
    // in place.
    if (setUp >= PEER_VIEW_SET_UPS)
        return false;
    g_viewSetUp = setUp;
    return true;
}

uint32_t PeerGameViewGetSetUp() {
    return g_viewSetUp;
}

void PeerGameViewSetCutsceneAgent(uint32_t agent) {
    g_cutsceneAgent = agent;
}

uint32_t PeerGameViewGetCutsceneAgent() {
    return g_cutsceneAgent;
}

std::vector<PeerStep> PeerGameViewSteps(uint32_t setUp) {
    const bool            observer = setUp == PEER_VIEW_OBSERVER;
    std::vector<PeerStep> steps;
    if (setUp == PEER_VIEW_MOBILE)
        steps.push_back(PeerSend(VIEW_MSG_CONFIG_VALUE, {PeerArg::T(u"MobileHUD"), ViewN(1)}));
    // An observer watches a match on a game map; the others stand in the outpost.
    const uint32_t kind = observer ? VIEW_MAP_GAME : VIEW_MAP_OUTPOST, district = 1, language = 0;
    steps.push_back(PeerSend(VIEW_MSG_MAP_INFO, {ViewN(PEER_VIEW_PLAYER), ViewN(PEER_TRAVEL_MISSION), ViewN(kind),
                                                 ViewN(district), ViewN(language), ViewN(observer ? 1 : 0)}));
    steps.push_back(PeerWait({PEER_VIEW_REQUEST_READY, VIEW_REQUEST_NO_MAP_INFO}));
    steps.push_back(PeerSend(VIEW_MSG_TEAM_TOKEN, {ViewN(PEER_CHAR_AGENTS_TOKEN)}));
    // An observer's own player has no character: the agent is the watched player's.
    const uint32_t player = observer ? PEER_VIEW_WATCHED : PEER_VIEW_PLAYER;
    // The agent carries the player's number with the class bits: 0x30000017 for player 23,
    // 0x30000018 for the watched 24. The description that follows names the same player without
    // those bits.
    steps.push_back(PeerCharCreateStep(PEER_VIEW_AGENT, VIEW_CLASS_PLAYER | player, PEER_VIEW_X, PEER_VIEW_Y));
    steps.push_back(PeerSend(VIEW_MSG_PLAYER_DESCRIBE, {ViewN(player), ViewN(PEER_VIEW_AGENT), ViewN(0), ViewN(0),
                                                        ViewN(0), ViewN(0), PeerArg::T(PeerAuthCharacterName(0))}));
    // Bit 0 takes control, bit 1 resets the quest groups: the interface's
    // sign that the character is there.
    steps.push_back(PeerSend(VIEW_MSG_VALUE, {ViewN(PEER_VIEW_AGENT), ViewN(observer ? 2 : 3)}));
    return steps;
}

std::vector<PeerStep> PeerGameViewCutsceneSteps(uint32_t agent) {
    // Key flags: 0 holds the value until the key, 1 moves towards it.
    constexpr uint32_t HOLD = 0, MOVE = 0x01, TRACK = 1;
    constexpr uint32_t LOOK_AT_START = 32, LOOK_AT_CHARACTER = 29;
    // The casts keep a negative angle within its field of 16 or 8 bits: a pitch of -20 would
    // become 0xEC, while 300 and 20 pass unchanged.
    const uint32_t     yaw = uint16_t(int16_t(PEER_VIEW_CUT_YAW)), pitch = uint8_t(int8_t(PEER_VIEW_CUT_PITCH));
    const uint32_t     glideEnd = PEER_VIEW_CUT_HOLD_MS + PEER_VIEW_CUT_GLIDE_MS;
    // The third value of a statement is its time in milliseconds. The start look-at is keyed at 0
    // and again at 1000 so that the glide to the key at 3000 begins only there; without the second
    // key it would stretch over the whole 3000. The fade at 3500 leaves 500 after the glide.
    const std::vector<ContentCineStatement> statements = {
        {23, TRACK, 0, {PEER_VIEW_CUT_DISTANCE, yaw, pitch, HOLD}},
        {25, TRACK, 0, {PEER_VIEW_CUT_FOV, HOLD}},
        {LOOK_AT_START, TRACK, 0, {0u}},
        {LOOK_AT_START, TRACK, PEER_VIEW_CUT_HOLD_MS, {0u}},
        {LOOK_AT_CHARACTER, TRACK, glideEnd, {1u, MOVE}},
        {10, TRACK, PEER_VIEW_CUT_END_MS, {1u}},  // a fade at the end: the timeline lasts the scene
    };
    std::vector<PeerStep> steps;
    for (const ContentBytes& chunk : ContentCineChunks(ContentCineScript(0, statements)))
        steps.push_back(PeerSend(260, {PeerArg::B(chunk)}));
    steps.push_back(PeerSend(260, {PeerArg::B({})}));
    // Token 1 ties the agent to the script, whose LOOK_AT_CHARACTER key names the same 1.
    steps.push_back(PeerSend(258, {ViewN(1), ViewN(agent), PeerArg::T(u"Wolf")}));
    steps.push_back(PeerSend(259, {}));
    steps.push_back(PeerSend(256, {ViewN(TRACK)}));
    steps.push_back(PeerSend(261, {}));
    return steps;
}
