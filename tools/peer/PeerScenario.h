// Scripted game-state scenarios the loopback peer's game role plays on a game
// connection, chosen by the opening's value 1 (as PEER_GAME_AGENTS chooses the
// agent script). A scenario is a list of steps: send a server message, built
// from the step's own values by the message's generated format; wait for a
// request of the client (one of a few ids); or wait a time. The peer keeps
// every request the client made, for the test to check field by field.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

struct PeerConn;
struct MsgSendRow;

// Opening values of the scenarios.
constexpr uint32_t PEER_SCENARIO_MAP_ENTRY = 0x5C;
constexpr uint32_t PEER_SCENARIO_CHAR_CHAT = 0x5D;  // the character client's notices and chat
constexpr uint32_t PEER_SCENARIO_CHAR_AGENTS = 0x61;  // character agents of definition 1
constexpr uint32_t PEER_SCENARIO_CHAR_SKILLS = 0x64;  // the skill bars' and attributes' requests

// The values the map-entry scenario sends, for the test's expectations.
constexpr uint32_t PEER_MAP_ENTRY_PLAYER   = 7;
constexpr uint32_t PEER_MAP_ENTRY_MISSION  = 10;
constexpr uint32_t PEER_MAP_ENTRY_DISTRICT = 2;
constexpr uint32_t PEER_MAP_ENTRY_LANGUAGE = 3;
constexpr uint32_t PEER_MAP_ENTRY_FILE     = 0x1234;
constexpr uint32_t PEER_MAP_ENTRY_DISTRICT_LATER = 4;
constexpr uint32_t PEER_MAP_ENTRY_SUMMARY  = 0x5151;
#define PEER_MAP_ENTRY_NAME u"Ayla Stormwind"

// One field's value of a server message.
struct PeerArg {
    enum Kind : uint8_t { NUMBER, FLOAT, TEXT, BYTES } kind;
    uint32_t             number;
    float                real;
    std::u16string       text;
    std::vector<uint8_t> bytes;

    static PeerArg N(uint32_t v) { return {NUMBER, v, 0, {}, {}}; }
    static PeerArg F(float v) { return {FLOAT, 0, v, {}, {}}; }
    static PeerArg T(std::u16string v) { return {TEXT, 0, 0, std::move(v), {}}; }
    static PeerArg B(std::vector<uint8_t> v) { return {BYTES, 0, 0, {}, std::move(v)}; }
};

struct PeerStep;
// REPLY: the messages (SEND steps) answering the request the last wait matched.
using PeerReplyFn = std::vector<PeerStep> (*)(const std::vector<uint8_t>& request);

struct PeerStep {
    enum Kind : uint8_t { SEND, WAIT_ID, WAIT_MS, REPLY, SERVE, GATHER, HOLD } kind;
    // SEND: the message; WAIT_MS: the time; HOLD: the longest time, unless
    // released sooner (PeerScenarioRelease); SERVE: the request that ends it;
    // GATHER: 1 to begin, 0 to send what was gathered
    uint32_t              id;
    std::vector<PeerArg>  args;     // SEND: one per field (a point takes two)
    std::vector<uint32_t> waitIds;  // WAIT_ID: any of these; SERVE: the requests answered
    PeerReplyFn           reply = nullptr;
    // WAIT_ID, SERVE: waits as long as the run lasts, for requests that come
    // at a person's pace (a screen's choices) rather than the program's.
    bool                  unhurried = false;
};

inline PeerStep PeerSend(uint32_t id, std::vector<PeerArg> args) {
    return {PeerStep::SEND, id, std::move(args), {}};
}
inline PeerStep PeerWait(std::vector<uint32_t> ids) {
    return {PeerStep::WAIT_ID, 0, {}, std::move(ids)};
}
inline PeerStep PeerReply(PeerReplyFn reply) {
    return {PeerStep::REPLY, 0, {}, {}, reply};
}
// The SEND steps between PeerGatherBegin and PeerGatherEnd leave in one
// write, so that the client handles them in one pass (a cutscene whose start
// must not be split from its script).
inline PeerStep PeerGatherBegin() {
    return {PeerStep::GATHER, 1, {}, {}};
}
inline PeerStep PeerGatherEnd() {
    return {PeerStep::GATHER, 0, {}, {}};
}
// A wait for requests a person sends when ready: it has no time limit.
inline PeerStep PeerWaitUnhurried(std::vector<uint32_t> ids) {
    PeerStep step = PeerWait(std::move(ids));
    step.unhurried = true;
    return step;
}
// Once the client sends `request` (at its own pace), `part` in one write:
// scenarios played in parts that a test asks for one by one.
inline void PeerGatherOnRequest(uint32_t request, std::vector<PeerStep> part, std::vector<PeerStep>* steps) {
    steps->push_back(PeerWaitUnhurried({request}));
    steps->push_back(PeerGatherBegin());
    for (PeerStep& step : part)
        steps->push_back(std::move(step));
    steps->push_back(PeerGatherEnd());
}
// Answers each request of `ids` with `reply`, as many as the client sends,
// until the request `until` comes: for exchanges whose length the client's
// own state decides.
inline PeerStep PeerServe(std::vector<uint32_t> ids, uint32_t until, PeerReplyFn reply) {
    return {PeerStep::SERVE, until, {}, std::move(ids), reply};
}

struct PeerScenarioRequest {
    uint32_t             id;
    std::vector<uint8_t> record;  // the packed record as the peer decoded it
};

struct PeerScenarioProgress {
    uint32_t steps;   // steps done
    uint32_t done;    // 1 once the last step is done
    uint32_t failed;  // 1 when a wait timed out or a message could not be built
    uint64_t written; // the connection's bytes written when the last step ended
    std::vector<PeerScenarioRequest> requests;
};

struct PeerScenarioRun;
// How long a wait of a run started after this gives the client before the run
// fails (20 s unless set): tests shorten it to show what outlasts it.
void PeerScenarioSetWaitLimitMs(uint32_t ms);
// Null when the value names no scenario. `send` encodes and sends a packed
// record, keeping the connection's sends from overlapping; `hold` holds the
// connection's writes and releases them (PeerConnHold under the same lock;
// without it the gathered steps go one by one).
PeerScenarioRun* PeerScenarioStart(PeerConn* conn, uint32_t openingValue,
                                   void (*send)(PeerConn* conn, const void* msg, uint32_t bytes),
                                   void (*hold)(PeerConn* conn, bool hold) = nullptr);
void             PeerScenarioStop(PeerScenarioRun* run);
// Ends the HOLD step a run is in, or the next one a run comes to: a test
// that drives the client lets the scenario go on once it has seen what the
// hold keeps on the screen (the peer's "release" line on its input).
void             PeerScenarioRelease();
PeerScenarioProgress PeerScenarioGetProgress();
// Each request of the client, as the game role decodes it.
void             PeerScenarioClientMessage(const void* msg);

// The packed record of a server message from its values; empty when the
// values do not fit the format.
std::vector<uint8_t> PeerScenarioBuild(uint32_t id, const std::vector<PeerArg>& args);
// The generated format of a server message; null for an id that names none.
const MsgSendRow* PeerScenarioServerFormat(uint32_t id);
// A server message as it travels: its 16-bit id and encoded fields; empty
// when the values do not fit the format.
std::vector<uint8_t> PeerScenarioWire(uint32_t id, const std::vector<PeerArg>& args);
