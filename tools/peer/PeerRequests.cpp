/*
 * Turns request records into readable lines by walking the field formats in
 * g_msgGameCharacterSend, and keeps those lines in one log for the process. PeerRequestsSteps
 * empties the log and builds the scenario, placing the character at the point PeerRequestsStart
 * picks. After that PeerRequestsLog decodes and adds records, and PeerRequestsLogged returns what
 * has gathered. A mutex guards the log, so adding and reading may happen on different threads.
 */
#include "peer/PeerRequests.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Net/Msg/MsgSchemas.h"
#include "content/Content.h"
#include "content/ContentPath.h"
#include "peer/PeerChar.h"

namespace {

// A long session's log stays bounded.
constexpr size_t LOG_LINES_MAX = 20000;

struct Log {
    std::mutex               lock;
    std::vector<std::string> lines;
};

Log& TheLog() {
    static Log s_log;
    return s_log;
}

// Entry 0 of a format holds the message id, so the fields begin at entry 1.
const MsgSendRow* RequestFormat(uint32_t id) {
    for (uint32_t i = 0; i < g_msgGameCharacterSendCount; ++i)
        if (g_msgGameCharacterSend[i].format[0] == id)
            return &g_msgGameCharacterSend[i];
    return nullptr;
}

void PutFloat(std::string* out, float v) {
    char buffer[32];
    // Writes the shortest text that reads back as the same float, whatever the locale: 1200 and
    // 0.1 appear just so. No terminator is written, hence the end pointer.
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), v);
    out->append(buffer, result.ptr);
}

// Little-endian, field by field: the record's own byte order is the wire's.
uint32_t Read(const uint8_t* p, uint32_t bytes) {
    // Works at any alignment. The bytes 34 12 in hex give 0x1234; the result has room for four
    // bytes at most.
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

float ReadFloat(const uint8_t* p) {
    uint32_t bits = Read(p, 4);
    float    v;
    std::memcpy(&v, &bits, 4);
    return v;
}

} // namespace

void PeerRequestsStart(float* x, float* y) {
    ContentRng     rng(CONTENT_DEFAULT_SEED);
    ContentPathMap map;
    ContentPathSetMap(rng, &map);
    // Below any real score, so even a trapezoid of no area sets the point. If the plane has none,
    // *x and *y keep the caller's values.
    float best = -1;
    for (const ContentPathTrapezoid& t : map.planes[0].trapezoids) {
        // The score is the narrower side times the height: sides of 10 and 30 with a height of 20
        // count as 200. A long sliver or a triangle thus loses to a roomy shape, and the first of
        // equals wins. The point is the middle of the line at half height, which lies inside the
        // trapezoid.
        float width = std::min(t.xTopRight - t.xTopLeft, t.xBottomRight - t.xBottomLeft);
        if (width * (t.yTop - t.yBottom) > best) {
            best = width * (t.yTop - t.yBottom);
            *x   = (t.xTopLeft + t.xTopRight + t.xBottomLeft + t.xBottomRight) / 4;
            *y   = (t.yTop + t.yBottom) / 2;
        }
    }
}

std::vector<PeerStep> PeerRequestsSteps() {
    {
        // The inner block releases the lock before the map is built. Building the steps again
        // drops whatever was logged until then.
        std::lock_guard<std::mutex> held(TheLog().lock);
        TheLog().lines.clear();
    }
    float x = 0, y = 0;
    PeerRequestsStart(&x, &y);
    return {
        PeerCharCreateStep(PEER_REQUESTS_AGENT, 0x30000000 | PEER_REQUESTS_PLAYER_ID, x, y),
        PeerWait({PEER_REQUESTS_END}),
        PeerCharAllGoStep(),
    };
}

// A line is the id, a colon and the fields, such as "73: 5 (1200,900)". When the record ends too
// early, the text so far is returned with a mark, so a bad record still gives a line. Under four
// bytes the id counts as 0.
std::string PeerRequestsDecode(const void* record, uint32_t bytes) {
    const auto* p  = static_cast<const uint8_t*>(record);
    uint32_t    id = bytes >= 4 ? Read(p, 4) : 0;
    std::string out = std::to_string(id) + ":";
    const MsgSendRow* row = RequestFormat(id);
    if (!row)
        return out + " <no format>";
    uint32_t at = 4;
    // The offset at is the start of the next unread field. Each case must check its full size here
    // before reading and then move at by that same size.
    auto     fits = [&](uint32_t n) { return at + n <= bytes; };
    for (uint32_t f = 1; f < row->count; ++f) {
        const uint32_t code = row->format[f];
        const uint32_t max  = MSG_FIELD_COUNT_GET(code);
        out += ' ';
        switch (MSG_FIELD_TYPE_GET(code)) {
        case MSG_FIELD_FLOAT:
            if (!fits(4))
                return out + "<short>";
            PutFloat(&out, ReadFloat(p + at));
            at += 4;
            break;
        case MSG_FIELD_POINT2:
            if (!fits(8))
                return out + "<short>";
            out += '(';
            PutFloat(&out, ReadFloat(p + at));
            out += ',';
            PutFloat(&out, ReadFloat(p + at + 4));
            out += ')';
            at += 8;
            break;
        case MSG_FIELD_STRING: {
            // A string takes its full width whatever its length: max 20 means 40 bytes, even if
            // the zero comes after three characters.
            if (!fits(2 * max))
                return out + "<short>";
            out += '"';
            for (uint32_t i = 0; i < max; ++i) {
                uint32_t c = Read(p + at + 2 * i, 2);
                if (!c)
                    break;
                if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
                    out += char(c);
                } else {
                    char hex[16];
                    std::snprintf(hex, sizeof(hex), "\\u%04X", c);
                    out += hex;
                }
            }
            out += '"';
            at += 2 * max;
            break;
        }
        case MSG_FIELD_DATA_COUNT: {
            if (f + 1 >= row->count)
                return out + "<bad format>";
            // The array also has a fixed width. With max 8, two-byte elements and a count of 3,
            // three numbers are printed but at moves by 4 + 16 bytes.
            const uint32_t element = 1u << MSG_FIELD_INDEX_GET(code);
            if (!fits(4 + max * element))
                return out + "<short>";
            const uint32_t count = Read(p + at, 4);
            // Keeps the loop below inside the bytes already checked, which cover max elements
            // only.
            if (count > max)
                return out + "<count " + std::to_string(count) + " past " + std::to_string(max) + ">";
            at += 4;
            out += '[';
            for (uint32_t i = 0; i < count; ++i)
                out += (i ? "," : "") + std::to_string(Read(p + at + i * element, element));
            out += ']';
            at += max * element;
            ++f;  // the data field itself
            break;
        }
        case MSG_FIELD_BYTES:
            if (!fits(max))
                return out + "<short>";
            out += '[';
            for (uint32_t i = 0; i < max; ++i)
                out += (i ? "," : "") + std::to_string(p[at + i]);
            out += ']';
            at += max;
            break;
        default:
            if (!fits(4))
                return out + "<short>";
            out += std::to_string(Read(p + at, 4));
            at += 4;
            break;
        }
    }
    return out;
}

// Decoding happens before the lock is taken, so other threads wait only for the insertion. Once
// the log is full, new lines are dropped and the oldest stay.
void PeerRequestsLog(const void* record, uint32_t bytes) {
    std::string line = PeerRequestsDecode(record, bytes);
    std::lock_guard<std::mutex> held(TheLog().lock);
    if (TheLog().lines.size() < LOG_LINES_MAX)
        TheLog().lines.push_back(std::move(line));
}

// Returns a copy made under the lock, so the caller can go through it while more requests are
// logged.
std::vector<std::string> PeerRequestsLogged() {
    std::lock_guard<std::mutex> held(TheLog().lock);
    return TheLog().lines;
}
