// Where the controlled character stood when kv left the game, three ways: the
// client's own copy and its copy of the server's (kv's log line at the leave,
// the floats' bits), and the game peer's own agent (its record's end line);
// the peer's account of each movement request, and the agents' clock at an
// input as kv logged it.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct KvPlace {
    float    x = NAN, y = NAN;
    uint32_t plane = 0;
};

// kv's line "Agent N stands at x y (bits bits) plane P, the server's copy at
// x y (bits bits) plane Q", the last one in the log.
inline bool KvLeftPlace(const std::string& log, KvPlace* client, KvPlace* sync) {
    for (size_t at = log.rfind(" stands at "); at != std::string::npos && at > 0;
         at = log.rfind(" stands at ", at - 1)) {
        const size_t start = log.rfind("Agent ", at);
        uint32_t     agent = 0, cx = 0, cy = 0, sx = 0, sy = 0;
        float        fx, fy, gx, gy;
        if (start != std::string::npos &&
            std::sscanf(log.c_str() + start,
                        "Agent %u stands at %f %f (%x %x) plane %u, the server's copy at %f %f (%x %x) plane %u", &agent,
                        &fx, &fy, &cx, &cy, &client->plane, &gx, &gy, &sx, &sy, &sync->plane) == 11) {
            client->x = std::bit_cast<float>(cx), client->y = std::bit_cast<float>(cy);
            sync->x = std::bit_cast<float>(sx), sync->y = std::bit_cast<float>(sy);
            return true;
        }
    }
    return false;
}

// The peer's "game move end stands x y plane" (hexadecimal floats).
inline bool KvPeerEndPlace(const std::string& record, KvPlace* place) {
    const size_t at = record.rfind("game move end stands ");
    return at != std::string::npos &&
           std::sscanf(record.c_str() + at, "game move end stands %a %a %u", &place->x, &place->y, &place->plane) == 3;
}

// Whether the game peer's agent has come to rest since the last move request
// it took: its record's last "game move rest" line follows its last request.
inline bool KvPeerAtRest(const std::string& record) {
    const size_t rest = record.rfind("game move rest ");
    if (rest == std::string::npos)
        return false;
    for (size_t at = record.rfind("game move "); at != std::string::npos && at > rest;
         at = at ? record.rfind("game move ", at - 1) : std::string::npos)
        if (record.compare(at, 15, "game move rest ") != 0 && record.compare(at, 14, "game move end ") != 0)
            return false;
    return true;
}

// The server's own account of each movement request ("game move" lines of
// its record): the request's point (a turn's angle), where the character then
// stood, its facing and speed, and whether the server refused it.
struct ServerMove {
    uint32_t id      = 0;
    bool     refused = false;
    float    atX = 0, atY = 0, x = 0, y = 0, facing = 0, speed = 0;
    uint32_t plane = 0;
};

inline std::vector<ServerMove> ServerMoves(const std::string& record) {
    std::vector<ServerMove> moves;
    for (size_t at = 0; (at = record.find("game move ", at)) != std::string::npos; ++at) {
        if (at && record[at - 1] != '\n')
            continue;
        ServerMove m;
        char       verdict[16] = {};
        if (std::sscanf(record.c_str() + at, "game move %u %15s at %a %a stands %a %a %u facing %a speed %a", &m.id,
                        verdict, &m.atX, &m.atY, &m.x, &m.y, &m.plane, &m.facing, &m.speed) == 9) {
            m.refused = std::string(verdict) == "refused";
            moves.push_back(m);
        }
    }
    return moves;
}

// The agents' clock when the program took an input (its line "Walk: <input>
// on the agents' clock at N ms"); -1 without one. The character's walk and
// turn run on that clock, which stands while the server's time messages do
// not come (the game peer's start with the first move) and slows when they
// come late.
inline double AgentClockOf(const std::string& log, const std::string& input) {
    const std::string key = "Walk: " + input + " on the agents' clock at ";
    const size_t      at  = log.find(key);
    unsigned          ms  = 0;
    return at != std::string::npos && std::sscanf(log.c_str() + at + key.size(), "%u", &ms) == 1 ? ms : -1.0;
}

// How long the program had a key held by its press's and release's events'
// own times (its line "Walk: the <what> held N ms by its events' times", the
// last one; `what` is "key" for the walk, "turn key" for the turn); -1
// without one: then the frames that read the input ended the move.
inline double EventHeldOf(const std::string& log, const std::string& what) {
    const std::string key = "Walk: the " + what + " held ";
    const size_t      at  = log.rfind(key);
    unsigned          ms  = 0;
    return at != std::string::npos && std::sscanf(log.c_str() + at + key.size(), "%u ms by its events", &ms) == 1
               ? ms
               : -1.0;
}
