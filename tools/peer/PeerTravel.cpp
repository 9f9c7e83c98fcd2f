/*
 * Builds the steps of four travel scenarios and counts what the client sends back. All four start
 * with the same mission and map messages and a wait; the edge and missing-file variants then
 * branch off and end early, while the plain and resume runs go on to the map file's second chance
 * and the fetching of two more missions. PeerTravelClientMessage updates a process-wide set of
 * counts under a mutex. The counts also steer the script: MapFileAgain reads them during play to
 * decide whether to send the map file again.
 */
#include "peer/PeerTravel.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "Base/Os/Exe/ExeAddr.h"
#include "content/Content.h"
#include "content/ContentMission.h"

namespace {

PeerStep Send(uint32_t id, std::vector<PeerArg> args) {
    return {PeerStep::SEND, id, std::move(args), {}};
}
PeerStep Wait(std::vector<uint32_t> ids) {
    return {PeerStep::WAIT_ID, 0, {}, std::move(ids)};
}
PeerArg N(uint32_t v) { return PeerArg::N(v); }
PeerArg F(float v) { return PeerArg::F(v); }
PeerArg T(std::u16string v) { return PeerArg::T(std::move(v)); }

constexpr uint32_t MAP_BASE_ID = 0x2030;
// The versions 415 names for the two mismatching missions, and their manifests'.
constexpr uint32_t FETCH_A_VERSION = 4, FETCH_B_VERSION = 5;

// A manifest of phase 0 only, in pieces of `piece` bytes.
void Manifest(std::vector<PeerStep>* steps, uint32_t type, uint32_t mission, uint32_t version,
              const std::vector<uint32_t>& ids, size_t piece) {
    // `piece` must not be 0, or the loop below would not advance. The last piece is cut to what is
    // left: 17 bytes in pieces of 7 go out as 7, 7 and 3.
    std::vector<uint8_t> bytes = ContentManifestPhase(ids);
    steps->push_back(Send(408, {N(0)}));
    for (size_t at = 0; at < bytes.size(); at += piece)
        steps->push_back(Send(406, {PeerArg::B(std::vector<uint8_t>(
                                       bytes.begin() + long(at), bytes.begin() + long(std::min(bytes.size(), at + piece))))}));
    steps->push_back(Send(408, {N(1)}));  // no composites
    // Comes last, naming the type, mission and version that the pieces before it belong to.
    steps->push_back(Send(407, {N(type), N(mission), N(version)}));
}

// A pushed connection to this peer (the client keeps the auth server's port).
PeerStep Pushed(uint32_t mission) {
    // Zeroed first, so whatever is not set below, the port included, stays 0.
    NetAddress self{};
    self.family  = NET_ADDRESS_FAMILY_IPV4;
    self.address = 0x0100007F;
    std::vector<uint8_t> location(sizeof(self));
    // The structure's own bytes are the argument, so its memory layout is what goes on the wire.
    std::memcpy(location.data(), &self, sizeof(self));
    const uint32_t territory = 0xFD;  // keep
    return Send(421, {PeerArg::B(location), N(PEER_TRAVEL_PUSHED_TYPE), N(territory), N(mission), N(1), N(0)});
}

// Sends two manifests back to back before each wait for 136, so the second can reach the client
// while it still works on the first. The second round swaps the order of the pair.
void EdgeSteps(std::vector<PeerStep>* steps) {
    Manifest(steps, 0, PEER_TRAVEL_MISSION, PEER_TRAVEL_VERSION, {PEER_TRAVEL_EDGE_FILE}, 1024);
    Manifest(steps, 3, PEER_TRAVEL_FETCH_A, 1, {PEER_TRAVEL_EDGE_FILE3}, 1024);
    steps->push_back(Wait({136}));
    // The same type-3 manifest at the same version as before, while the mission's manifest after
    // it is one version higher.
    Manifest(steps, 3, PEER_TRAVEL_FETCH_A, 1, {PEER_TRAVEL_EDGE_FILE3}, 1024);
    Manifest(steps, 0, PEER_TRAVEL_MISSION, PEER_TRAVEL_VERSION + 1, {PEER_TRAVEL_EDGE_FILE}, 1024);
    steps->push_back(Wait({136}));
    // The first push names the mission the player was already sent to in 409; the second follows
    // at once, without a wait.
    steps->push_back(Pushed(PEER_TRAVEL_MISSION));
    steps->push_back(Pushed(PEER_TRAVEL_PUSHED_MISSION));
}

// The map file (420): the content set's map, where the player stands.
PeerStep MapFile() {
    // The time is a constant, so a map file sent again by MapFileAgain carries the same one.
    std::vector<uint8_t> time(8);
    const uint64_t       fileTime = 0x01DB100000000000ull;
    std::memcpy(time.data(), &fileTime, 8);
    const uint32_t outpost = 0;
    return Send(420, {N(PEER_TRAVEL_PLAYER), N(PEER_TRAVEL_MISSION), N(outpost), N(PEER_TRAVEL_DISTRICT), N(0), N(0),
                      N(PeerTravelMapFileId()), F(12.5f), F(-3.0f), N(0), N(32), N(0), T(u"Traveller"),
                      PeerArg::B(time)});
}

// Runs when the script reaches its step, not when the script is built, so it sees refusals that
// arrived in between. An empty result sends nothing; the request's bytes are not used.
std::vector<PeerStep> MapFileAgain(const std::vector<uint8_t>&) {
    if (!PeerTravelGetCounts().mapRefused)
        return {};
    return {MapFile()};
}

// A 147 answered with the type-3 manifest of the mission it names.
std::vector<PeerStep> FetchAnswer(const std::vector<uint8_t>& request) {
    // The mission is the second 32-bit word, after the message id. A request shorter than 8 bytes
    // is treated as naming mission 0.
    uint32_t mission = 0;
    if (request.size() >= 8)
        std::memcpy(&mission, request.data() + 4, 4);
    // Stays empty for a mission other than the two named in 415. Their versions come from the
    // constants that 415 also uses, so the manifests match what was announced.
    std::vector<PeerStep> answer;
    if (mission == PEER_TRAVEL_FETCH_A)
        Manifest(&answer, 3, PEER_TRAVEL_FETCH_A, FETCH_A_VERSION, {0x2000, 0x2001}, 1024);
    else if (mission == PEER_TRAVEL_FETCH_B)
        Manifest(&answer, 3, PEER_TRAVEL_FETCH_B, FETCH_B_VERSION, {0x2010}, 1024);
    return answer;
}

struct Counts {
    std::mutex       lock;
    PeerTravelCounts counts;
};

// A function-local static is built on first use, and C++ makes that safe when several threads
// arrive at once.
Counts& Shared() {
    static Counts s_counts;
    return s_counts;
}

} // namespace

// The ids rise throughout, which gives the steps their sizes: 0x20C0 to 175191 is 166807 and
// 175191 to 344388 is 169197, both beyond 16 bits, while the last step, 623, fits in 16.
std::vector<uint32_t> PeerTravelMapFiles() {
    // The map, the terrain texture it needs, neighbours a byte apart, and
    // files far off: a 16-bit step and two 32-bit ones.
    return {0x2013, 0x2030, 0x2031, 0x2032, 0x2040, 0x20C0, 175191, 344388, 345011};
}

uint32_t PeerTravelMapFileId() {
    return ContentFileIdOf(MAP_BASE_ID);
}

// Returns false and leaves `steps` alone for an opening value that is not one of the travel
// scenarios; otherwise it replaces whatever `steps` held.
bool PeerTravelSteps(uint32_t openingValue, std::vector<PeerStep>* steps) {
    if (openingValue != PEER_SCENARIO_TRAVEL && openingValue != PEER_SCENARIO_TRAVEL_RESUME &&
        openingValue != PEER_SCENARIO_TRAVEL_MISSING && openingValue != PEER_SCENARIO_TRAVEL_EDGES)
        return false;
    {
        // Without this reset, a 140 counted in an earlier run would make MapFileAgain send the map
        // file again in this one.
        std::lock_guard<std::mutex> held(Shared().lock);
        Shared().counts = {};
    }
    const uint32_t outpost = 0;
    *steps = {
        Send(409, {N(PEER_TRAVEL_PLAYER), N(PEER_TRAVEL_MISSION), N(outpost), N(PEER_TRAVEL_DISTRICT), N(0), N(0)}),
        MapFile(),
        Wait({145, 137}),
    };
    if (openingValue == PEER_SCENARIO_TRAVEL_EDGES) {
        EdgeSteps(steps);
        return true;
    }
    // The script ends with this manifest; unlike the full run, it does not wait for 136.
    if (openingValue == PEER_SCENARIO_TRAVEL_MISSING) {
        Manifest(steps, 0, PEER_TRAVEL_MISSION, PEER_TRAVEL_VERSION, {0x7FFF0000, 0x7FFF0001}, 1024);
        return true;
    }
    // Pieces of 7 bytes cut across 16-bit and 32-bit values, so the client has to join them before
    // it can read the ids.
    Manifest(steps, 0, PEER_TRAVEL_MISSION, PEER_TRAVEL_VERSION, PeerTravelMapFiles(), 7);
    steps->push_back(Wait({136}));
    // A client that refused the map file for want of it (140) has it now.
    steps->push_back(PeerReply(MapFileAgain));
    steps->push_back(Send(398, {}));
    steps->push_back(Wait({146}));
    steps->push_back(Send(415, {N(3), N(PEER_TRAVEL_MATCHING), N(0), N(PEER_TRAVEL_FETCH_A), N(FETCH_A_VERSION),
                                N(PEER_TRAVEL_FETCH_B), N(FETCH_B_VERSION)}));
    // A cache that already holds these versions (a second run on one
    // archive) fetches nothing and answers with the mask at once.
    steps->push_back(PeerServe({147}, 146, FetchAnswer));
    // The resume scenario is the full run with this one message added at the end.
    if (openingValue == PEER_SCENARIO_TRAVEL_RESUME)
        steps->push_back(Send(11, {N(PEER_TRAVEL_CLOSE_REASON)}));
    return true;
}

// Returns a copy taken under the lock, so the caller can read it while more messages are being
// counted.
PeerTravelCounts PeerTravelGetCounts() {
    std::lock_guard<std::mutex> held(Shared().lock);
    return Shared().counts;
}

// No length is passed: `msg` must hold at least 4 bytes, and 8 when the id is 147.
void PeerTravelClientMessage(const void* msg) {
    uint32_t id, word = 0;
    std::memcpy(&id, msg, 4);
    std::lock_guard<std::mutex> held(Shared().lock);
    PeerTravelCounts& c = Shared().counts;
    switch (id) {
    case 136:
        c.filesDone++;
        break;
    case 145:
        c.ready++;
        break;
    case 146:
        c.masks++;
        break;
    case 140:
        c.mapRefused++;
        break;
    case 147:
        std::memcpy(&word, static_cast<const uint8_t*>(msg) + 4, 4);
        c.fetches++;
        // Keeps the missions in order of arrival, repeats included, so its size grows in step with
        // fetches.
        c.fetched.push_back(word);
        break;
    default:
        // Leaves before the log line below, so only counted messages are printed.
        return;
    }
    std::fprintf(stderr, "kv_peer: travel: message %u\n", id);
}
