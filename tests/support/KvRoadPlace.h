// Where the controlled character stood when kv left the game, three ways: the
// client's own copy and its copy of the server's (kv's log line at the leave,
// the floats' bits), and the game peer's own agent (its record's end line).
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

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
