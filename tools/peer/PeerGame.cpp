/*
 * Plays the game server's end of a loopback connection: it counts the client's messages, answers
 * some of them and, by a value in the opening, runs an agent script or a scenario, for some with a
 * walking character. Established and Message hold one shared lock for their whole run, and the
 * scripts that Started sets going send through helpers that take the same lock, so their writes
 * take turns. Closed ends what Started began. Counts, last opening and kept blobs outlive a
 * connection, which is how a blob uploaded in one game reaches the next.
 */
#include "peer/PeerGame.h"

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "Client/Net/Cli/GcPack.h"
#include "peer/PeerAgents.h"
#include "peer/PeerMove.h"
#include "peer/PeerRequests.h"
#include "peer/PeerRoles.h"
#include "peer/PeerScenario.h"
#include "peer/PeerTravel.h"
#include "peer/PeerWholeGame.h"

namespace {

using CharacterId = std::array<uint8_t, 16>;

struct GamePeer {
    // Guards the fields below and orders the sends. It is not recursive: code that already holds
    // it must call PeerConnSend or PeerConnSendPlain directly, since a Locked helper would block
    // on its own thread's lock.
    std::mutex     lock;
    PeerGameCounts counts{};
    uint8_t        lastOpening[64]{};
    // The last preference blob each character uploaded (69), handed back as
    // 181 when that character next enters a game.
    std::map<CharacterId, std::vector<uint8_t>> characterBlobs;
    // The player's own movement, for the scenarios that walk a character.
    std::map<PeerConn*, PeerMoveRun*> moves;
};

GamePeer& Peer() {
    static GamePeer s_peer;
    return s_peer;
}

// The word in bytes 20-23 of the opening, which selects what the peer plays; an opening shorter
// than 24 bytes counts as 0.
uint32_t OpeningValue(PeerConn* conn) {
    uint32_t bytes, value = 0;
    const uint8_t* opening = PeerConnGetOpening(conn, &bytes);
    if (bytes >= 24)
        std::memcpy(&value, opening + 20, 4);
    return value;
}

// The script's sends take turns with the replies of the socket thread; the
// script encodes its messages itself.
void SendLocked(PeerConn* conn, const void* bytes, uint32_t count) {
    std::lock_guard<std::mutex> held(Peer().lock);
    PeerConnSendPlain(conn, bytes, count);
}

// A scenario's messages are packed records the connection encodes.
void SendRecordLocked(PeerConn* conn, const void* msg, uint32_t bytes) {
    std::lock_guard<std::mutex> held(Peer().lock);
    PeerConnSend(conn, msg, bytes);
}

void HoldLocked(PeerConn* conn, bool hold) {
    std::lock_guard<std::mutex> held(Peer().lock);
    PeerConnHold(conn, hold);
}

// The movement's answers stop with the scenario's end, which the socket
// thread notes under this same lock.
void SendMoveLocked(PeerConn* conn, const void* msg, uint32_t bytes) {
    std::lock_guard<std::mutex> held(Peer().lock);
    auto run = Peer().moves.find(conn);
    if (run != Peer().moves.end() && !PeerMoveEnded(run->second))
        PeerConnSend(conn, msg, bytes);
}

// Registers the new run so that Message can feed it and SendMoveLocked can find it. The lock is
// taken only after PeerMoveStart has returned, because the run sends through SendMoveLocked, which
// takes it too; until the run is in the map its answers are dropped there.
void StartMoves(PeerConn* conn, uint32_t player, bool worldRoad = false) {
    float x = 0, y = 0;
    Vec2  facing = {1, 0};
    if (worldRoad)
        PeerWorldRoadStart(&x, &y, &facing.x, &facing.y);
    else
        PeerRequestsStart(&x, &y);
    PeerMoveRun* run = PeerMoveStart(conn, PEER_REQUESTS_AGENT, 0x30000000 | player, x, y, SendMoveLocked, facing);
    std::lock_guard<std::mutex> held(Peer().lock);
    Peer().moves[conn] = run;
}

// Takes the run out of the map under the lock, so that Message and SendMoveLocked no longer find
// it, and stops it with the lock released, since a send still under way may need that lock to
// finish. A connection without a run is left alone.
void StopMoves(PeerConn* conn) {
    PeerMoveRun* run = nullptr;
    {
        std::lock_guard<std::mutex> held(Peer().lock);
        auto found = Peer().moves.find(conn);
        if (found == Peer().moves.end())
            return;
        run = found->second;
        Peer().moves.erase(found);
    }
    PeerMoveStop(run);
}

// The character the connection plays: the opening's bytes 40-55.
bool OpeningCharacter(PeerConn* conn, CharacterId* id) {
    uint32_t bytes;
    const uint8_t* opening = PeerConnGetOpening(conn, &bytes);
    if (bytes < 56)
        return false;
    std::memcpy(id->data(), opening + 40, 16);
    return true;
}

// Ahead of any scenario, as a server hands the character its blob on entry.
void SendKeptBlob(PeerConn* conn) {
    CharacterId id;
    if (!OpeningCharacter(conn, &id))
        return;
    std::vector<uint8_t> blob;
    {
        // The blob is copied out and the lock released before the send, because SendRecordLocked
        // takes the same lock.
        std::lock_guard<std::mutex> held(Peer().lock);
        auto kept = Peer().characterBlobs.find(id);
        if (kept == Peer().characterBlobs.end())
            return;
        blob = kept->second;
        Peer().counts.charBlobsSent++;
    }
    const std::vector<uint8_t> record = PeerScenarioBuild(181, {PeerArg::B(std::move(blob))});
    if (!record.empty())
        SendRecordLocked(conn, record.data(), uint32_t(record.size()));
}

// Runs under the lock Message holds. A later upload replaces the former blob, and an empty one
// still leaves an entry, which PeerGameCharacterBlob then reports as kept.
void KeepBlob(PeerConn* conn, const void* msg) {
    CharacterId id;
    if (!OpeningCharacter(conn, &id))
        return;
    GcPackReader   r(msg);
    uint32_t       bytes;
    const uint8_t* data = r.Data(PEER_GAME_CHAR_BLOB_MAX, &bytes);
    Peer().characterBlobs[id].assign(data, data + bytes);
    Peer().counts.charBlobsKept++;
}

// PEER_GAME_LATE's stop order, the agent message on the wire: its 16-bit id,
// then the agent's.
void SendLate(PeerConn* conn) {
    constexpr uint32_t agent   = PEER_GAME_LATE_AGENT;
    // Agent 0x77 goes out low byte first: 28 00 77 00 00 00. The caller holds the lock.
    const uint8_t      stop[6] = {0x28, 0, uint8_t(agent), uint8_t(agent >> 8), uint8_t(agent >> 16),
                                  uint8_t(agent >> 24)};
    PeerConnSendPlain(conn, stop, sizeof(stop));
}

void Started(PeerConn* conn) {
    SendKeptBlob(conn);
    uint32_t value = OpeningValue(conn);
    if (value == PEER_GAME_LATE) {
        std::lock_guard<std::mutex> held(Peer().lock);
        SendLate(conn);
    }
    // PeerConnUser holds either of two run types with nothing to tell them apart, so Closed must
    // choose its cast by this same opening value.
    if (value == PEER_GAME_AGENTS)
        PeerConnUser(conn) = PeerAgentsStart(conn, SendLocked);
    else
        PeerConnUser(conn) = PeerScenarioStart(conn, value, SendRecordLocked, HoldLocked);
    if (value == PEER_SCENARIO_CHAR_REQUESTS)
        StartMoves(conn, PEER_REQUESTS_PLAYER_ID);
    else if (value == PEER_SCENARIO_WHOLE_GAME || value == PEER_SCENARIO_WHOLE_GAME_SOAK ||
             value == PEER_SCENARIO_WHOLE_GAME_ROUNDS || value == PEER_SCENARIO_WORLD_ROAD)
        StartMoves(conn, PEER_TRAVEL_PLAYER, value == PEER_SCENARIO_WORLD_ROAD);
}

void Closed(PeerConn* conn) {
    StopMoves(conn);
    if (OpeningValue(conn) == PEER_GAME_AGENTS)
        PeerAgentsStop(static_cast<PeerAgentsRun*>(PeerConnUser(conn)));
    else
        PeerScenarioStop(static_cast<PeerScenarioRun*>(PeerConnUser(conn)));
    PeerConnUser(conn) = nullptr;
}

void Established(PeerConn* conn) {
    uint32_t bytes;
    const uint8_t* opening = PeerConnGetOpening(conn, &bytes);
    GamePeer& p = Peer();
    std::lock_guard<std::mutex> held(p.lock);
    p.counts.openings++;
    // Only a full 64-byte block is remembered; after any other size PeerGameLastOpening still
    // gives the former block, or zeros if there was none.
    if (bytes == sizeof(p.lastOpening))
        std::memcpy(p.lastOpening, opening, bytes);
    uint32_t value = 0;
    if (bytes >= 24)
        std::memcpy(&value, opening + 20, 4);
    if (value == PEER_GAME_DROP) {
        const uint32_t query = 12;  // its answer, 9, is when the server drops
        PeerConnSend(conn, &query, sizeof(query));
    }
}

// Handles one client message: 0 has the connection closed, 1 keeps it open. The lock is held
// throughout, so nothing called from here may use the Locked helpers.
uint32_t Message(PeerConn* conn, const void* msg) {
    uint32_t id;
    std::memcpy(&id, msg, 4);
    GamePeer& p = Peer();
    std::lock_guard<std::mutex> held(p.lock);
    switch (id) {
    case 8: {
        p.counts.disconnects++;
        if (OpeningValue(conn) != PEER_GAME_LATE)
            return 0;  // the server closes first
        SendLate(conn);
        return 1;
    }
    case 9: {
        GcPackReader r(msg);
        r.Word();  // the frame interval
        p.counts.gamepadActive = r.Word();
        return 0;
    }
    case 10:
        p.counts.sessions++;
        return 1;
    case 12:
        p.counts.clockLags++;
        PeerAgentsClientMessage(id);
        return 1;
    case 13:
        p.counts.clockResumes++;
        PeerAgentsClientMessage(id);
        return 1;
    case 11: {
        p.counts.platforms++;
        GcPackReader r(msg);
        r.Bytes(16);  // the session id
        r.Word();     // Steam Deck
        p.counts.gamepads = r.Word();
        r.Word();
        r.Word();
        r.Text(16, p.counts.platform, 16);
        const uint32_t ping[2] = {13, PEER_GAME_PING};
        PeerConnSend(conn, ping, sizeof(ping));
        // Room for the id, two words and two texts of 256 UTF-16 units: 4 + 8 + 2 * 256 * 2 = 1036
        // bytes. One static buffer can serve every connection because the lock is held here.
        static uint8_t s_buf[4 + 8 + 1024];
        GcPackWriter w(s_buf, sizeof(s_buf));
        w.Word(14).Word(1).Word(2).Text(PEER_GAME_TEXT1, 256).Text(PEER_GAME_TEXT2, 256);
        PeerConnSend(conn, s_buf, w.at);
        return 1;
    }
    case 69:
        KeepBlob(conn, msg);
        PeerScenarioClientMessage(msg);
        return 1;
    default: {
        auto move = p.moves.find(conn);
        if (move != p.moves.end())
            PeerMoveClientMessage(move->second, msg, PEER_REQUESTS_END);
        PeerScenarioClientMessage(msg);
        return 1;
    }
    }
}

} // namespace

PeerGameCounts PeerGameGetCounts() {
    std::lock_guard<std::mutex> held(Peer().lock);
    return Peer().counts;
}

// Returns a copy, which stays valid whatever is uploaded or forgotten later. Only kept tells a
// character without a blob from one whose blob is empty.
std::vector<uint8_t> PeerGameCharacterBlob(const uint8_t characterId[16], bool* kept) {
    CharacterId id;
    std::memcpy(id.data(), characterId, 16);
    std::lock_guard<std::mutex> held(Peer().lock);
    auto found = Peer().characterBlobs.find(id);
    *kept      = found != Peer().characterBlobs.end();
    return *kept ? found->second : std::vector<uint8_t>();
}

void PeerGameForgetCharacterBlobs() {
    std::lock_guard<std::mutex> held(Peer().lock);
    Peer().characterBlobs.clear();
}

void PeerGameLastOpening(uint8_t block[64]) {
    std::lock_guard<std::mutex> held(Peer().lock);
    std::memcpy(block, Peer().lastOpening, 64);
}

const PeerRole g_peerRoleGame = {"game", Established, Message, Closed, 0x000C0500, 64, MSG_PROTOCOL_GAME, Started};
