// A keyed message connection fed arbitrary plaintext of the game and auth
// protocols (encrypted as the server would), in pieces whose sizes come from
// the input. Every decoded record must keep its strings terminated inside
// their areas and its counts within their maxima.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Crypt/BigNum.h"
#include "Base/Crypt/CptRc4.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgSchemas.h"

namespace {

constexpr uint32_t kProtoGame = 0x50;
constexpr uint32_t kProtoAuth = 0x53;

// One protocol's channel with the record size limit MsgChannelAcquire reported for it; Dispatch
// holds each record to that limit.
struct Target {
    uint32_t    protocol;
    MsgChannel* channel;
    uint32_t    maxRecvBytes;
};

// Both ends derive the key from these two seeds, so ServerCipher and the connection must use the
// same ones or the input no longer decrypts to the bytes given.
const uint8_t kClientSeed[20] = {7};
const uint8_t kServerSeed[20] = {9, 8, 7};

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
    // Bytes reserved for a counted array, set by its count field and used by the data field that
    // follows.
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
            // max is the width in bytes here: with 2, the value must fit in 16 bits. Width 4 is
            // tested first because a 32-bit shift of a uint32_t is undefined.
            Check(max == 4 || Load32(p) >> (8 * max) == 0);
            p += 4;
            break;
        case MSG_FIELD_BYTES:
        case MSG_FIELD_BYTES_ALT: p += max; break;
        case MSG_FIELD_DATA_COUNT:
            Check(Load32(p) <= max);
            // The area follows the maximum, not the received count: max 10 with index 2 takes 40
            // bytes even if fewer elements came.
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
            // The rest of the format describes one element, so each repetition walks it again from
            // cmd + 1. That walk uses up the format, hence the return instead of a break.
            for (uint32_t r = 0; r < reps; ++r)
                p = CheckFields(cmd + 1, end, p);
            return p;
        }
        default: Check(false);
        }
    }
    return p;
}

// Dispatch gets its channel and limit through these two, so they must be set before the connection
// receives anything.
const MsgChannel* s_channel;
uint32_t          s_maxRecvBytes;

uint32_t Dispatch(const void* msg, void*) {
    const uint8_t* rec = static_cast<const uint8_t*>(msg);
    const MsgRecvRow* row = MsgChannelGetRecvFormat(s_channel, Load32(rec));
    Check(row != nullptr);
    // The id is the first format entry and the first four bytes of the record, so the walk starts
    // after both.
    const uint8_t* end = CheckFields(row->format + 1, row->format + row->count, rec + 4);
    Check(uint32_t(end - rec) <= s_maxRecvBytes);
    return Load32(rec) % 7 != 6;  // let some handlers refuse
}

Target Register(uint32_t protocol, const MsgSchemaModule* modules, uint32_t count) {
    for (uint32_t m = 0; m < count; ++m) {
        std::vector<MsgRecvRow> rows;
        // Each row keeps its module's format but gets Dispatch as handler, so decoded records come
        // to the checks above.
        for (uint32_t i = 0; i < modules[m].recvCount; ++i)
            rows.push_back({modules[m].recv[i].format, modules[m].recv[i].count, Dispatch});
        MsgChannelRegister(protocol, nullptr, nullptr, 0, rows.data(), uint32_t(rows.size()));
    }
    Target t;
    t.protocol = protocol;
    t.channel  = MsgChannelAcquire(protocol, nullptr, &t.maxRecvBytes);
    return t;
}

// The server's cipher state: the same key agreement from the same seeds.
Rc4State ServerCipher() {
    uint32_t blockBytes;
    const void* block = MsgConnGetKeyBlock(&blockBytes);
    uint8_t key[20];
    std::memcpy(key, kClientSeed, 20);
    BigNum clientPublic;
    MsgKeyAgree(blockBytes, block, key, &clientPublic);
    for (int i = 0; i < 20; ++i)
        key[i] ^= kServerSeed[i];
    Rc4State state;
    Rc4KeyInit(&state, 20, key);
    return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so the modules are registered once per process and not again for each input.
    static const Target s_targets[2] = {
        Register(kProtoGame, g_msgGameModules, g_msgGameModuleCount),
        Register(kProtoAuth, g_msgAuthModules, g_msgAuthModuleCount),
    };
    if (size < 2)
        return 0;
    const Target& target = s_targets[data[0] & 1];
    // Zero means one piece. Size is still at least 2 here, so step is never zero and the loop
    // below always advances.
    uint32_t step = data[1] ? data[1] : uint32_t(size);
    data += 2;
    size -= 2;

    s_channel      = target.channel;
    s_maxRecvBytes = target.maxRecvBytes;
    static const Rc4State s_cipher = ServerCipher();
    uint32_t blockBytes;
    const void* block = MsgConnGetKeyBlock(&blockBytes);
    MsgConn* conn = MsgConnCreate(nullptr, target.protocol, nullptr, blockBytes, block, 20, kClientSeed);
    // The seed record goes in unencrypted: id, total length 22, then 20 seed bytes. It must be
    // accepted before any encrypted piece follows.
    uint8_t seedRecord[22] = {MSG_HANDSHAKE_SERVER_SEED, 22};
    std::memcpy(seedRecord + 2, kServerSeed, 20);
    Check(MsgConnReceive(conn, seedRecord, sizeof(seedRecord), nullptr) == 1);

    // Encrypting advances the state, so each input starts from a fresh copy, and its pieces share
    // that copy to keep one continuous key stream.
    Rc4State cipher = s_cipher;
    for (size_t at = 0; at < size; at += step) {
        uint32_t n = uint32_t(size - at < step ? size - at : step);
        // A piece of its own, so reads past it are caught.
        std::vector<uint8_t> piece(data + at, data + at + n);
        Rc4Crypt(&cipher, n, piece.data(), piece.data());
        if (!MsgConnReceive(conn, piece.data(), n, nullptr)) {
            // A refusal is a valid outcome, but it must leave an error code in the known range;
            // the remaining pieces are then dropped.
            uint32_t error = MsgConnGetLastError(conn);
            Check(error >= MSG_ERROR_DISPATCH && error <= MSG_ERROR_UNDECLARED_ID);
            break;
        }
    }
    MsgConnDestroy(conn, false, 0);
    return 0;
}
