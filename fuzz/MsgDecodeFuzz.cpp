// The message decoder over arbitrary streams of the game and auth protocols,
// delivered in pieces whose sizes come from the input. Every decoded record
// must keep its strings terminated inside their areas and its counts within
// their maxima.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Net/Msg/MsgCodec.h"
#include "Net/Msg/MsgSchemas.h"

namespace {

// Each input drives one run of the decoder: the low bit of byte 0 picks a channel, byte 1 sets the
// piece size, and the rest is the stream. Register gives every receive format the same handler,
// Dispatch, which looks the format up again by the record's leading id and has CheckFields walk
// the record. A broken rule traps, which the fuzzer sees as a crash. Dispatch gets its channel and
// size limit from two file-level variables, so they must be set before decoding starts.
constexpr uint32_t kProtoGame = 0x50;
constexpr uint32_t kProtoAuth = 0x53;

struct Target {
    MsgChannel* channel;
    uint32_t    maxRecvBytes;
};

uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Check(bool ok) {
    if (!ok)
        __builtin_trap();
}

// Walks the record as its format lays it out; returns the end of the fields.
const uint8_t* CheckFields(const uint32_t* cmd, const uint32_t* end, const uint8_t* p) {
    uint32_t area = 0;
    for (; cmd < end; ++cmd) {
        uint32_t max = MSG_FIELD_COUNT_GET(*cmd);
        switch (MSG_FIELD_TYPE_GET(*cmd)) {
        case MSG_FIELD_DWORD:
        case MSG_FIELD_FLOAT:  p += 4; break;
        case MSG_FIELD_POINT2: p += 8; break;
        case MSG_FIELD_POINT3: p += 12; break;
        case MSG_FIELD_UINT:
        case MSG_FIELD_UINT_ALT:
            // Here the maximum is a width in bytes: with 2, the value shifted right by 16 must be
            // zero. Width 4 is tested first because shifting a 32-bit value by 32 is undefined.
            Check(max == 4 || Load32(p) >> (8 * max) == 0);
            p += 4;
            break;
        case MSG_FIELD_BYTES:
        case MSG_FIELD_BYTES_ALT: p += max; break;
        case MSG_FIELD_DATA_COUNT:
            Check(Load32(p) <= max);
            // Sized by the maximum, not the received count, so a following data field skips its
            // whole reserved area: maximum 16 with index 2 gives 64 bytes.
            area = max << MSG_FIELD_INDEX_GET(*cmd);
            p += 4;
            break;
        case MSG_FIELD_DATA:
        case MSG_FIELD_DATA_ALT: p += area; break;
        case MSG_FIELD_STRING: {
            bool terminated = false;
            for (uint32_t c = 0; c < max && !terminated; ++c)
                terminated = !(p[2 * c] | p[2 * c + 1]);
            Check(terminated);
            p += 2 * max;
            break;
        }
        case MSG_FIELD_STRUCT: {
            uint32_t reps = Load32(p);
            Check(reps <= max);
            p += 4;
            // The remaining entries describe one element, so each repetition walks them to the end
            // and this level returns instead of looping on.
            for (uint32_t r = 0; r < reps; ++r)
                p = CheckFields(cmd + 1, end, p);
            return p;
        }
        default: Check(false);
        }
    }
    return p;
}

const MsgChannel* s_channel;
uint32_t          s_maxRecvBytes;

uint32_t Dispatch(const void* msg, void*) {
    const uint8_t* rec = static_cast<const uint8_t*>(msg);
    const MsgRecvRow* row = MsgChannelGetRecvFormat(s_channel, Load32(rec));
    Check(row != nullptr);
    // The format's first entry matches the id word, so the walk starts one entry and 4 bytes in.
    const uint8_t* end = CheckFields(row->format + 1, row->format + row->count, rec + 4);
    Check(uint32_t(end - rec) <= s_maxRecvBytes);
    return Load32(rec) % 7 != 6;  // let some handlers refuse
}

Target Register(uint32_t protocol, const MsgSchemaModule* modules, uint32_t count) {
    for (uint32_t m = 0; m < count; ++m) {
        std::vector<MsgRecvRow> rows;
        for (uint32_t i = 0; i < modules[m].recvCount; ++i)
            rows.push_back({modules[m].recv[i].format, modules[m].recv[i].count, Dispatch});
        MsgChannelRegister(protocol, nullptr, nullptr, 0, rows.data(), uint32_t(rows.size()));
    }
    Target t;
    t.channel = MsgChannelAcquire(protocol, nullptr, &t.maxRecvBytes);
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Registration runs once per process; later inputs reuse both channels.
    static const Target s_targets[2] = {
        Register(kProtoGame, g_msgGameModules, g_msgGameModuleCount),
        Register(kProtoAuth, g_msgAuthModules, g_msgAuthModuleCount),
    };
    if (size < 2)
        return 0;
    const Target& target = s_targets[data[0] & 1];
    // A zero step would never advance the loop, so it means one piece; size is still at least 2
    // here.
    uint32_t step = data[1] ? data[1] : uint32_t(size);
    data += 2;
    size -= 2;

    s_channel      = target.channel;
    s_maxRecvBytes = target.maxRecvBytes;
    std::vector<uint8_t> area(target.maxRecvBytes + 3);
    MsgDecoder decoder;
    MsgDecoderInit(&decoder, target.channel, area.data());
    for (size_t at = 0; at < size; at += step) {
        uint32_t n = uint32_t(size - at < step ? size - at : step);
        // A piece of its own copy, so reads past it are caught.
        std::vector<uint8_t> piece(data + at, data + at + n);
        if (!MsgDecode(&decoder, piece.data(), n, nullptr)) {
            Check(decoder.lastError >= MSG_ERROR_DISPATCH && decoder.lastError <= MSG_ERROR_UNDECLARED_ID);
            break;
        }
    }
    return 0;
}
