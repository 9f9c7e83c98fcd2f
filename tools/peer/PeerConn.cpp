/*
 * Plays the server end of an encrypted message connection. PeerSchemasRegister must have set up
 * the protocol before PeerConnCreate can acquire its channel. The first bytes given to
 * PeerConnReceive complete the key exchange; later ones are decrypted and decoded, and each
 * message reaches the role's callback through Dispatch. Outgoing messages gather in the
 * connection's buffer and leave through Write, which encrypts them just before sending. A separate
 * record file, shared by all connections under one lock, takes a line per message and the callers'
 * own notes.
 */
#include "peer/PeerConn.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "Base/Crypt/BigNum.h"
#include "Base/Crypt/CptRc4.h"
#include "Base/Os/Exe/ExeSocket.h"
#include "Base/Rtl/Assert.h"
#include "Net/GameLib/GmAccount.h"

namespace {

#include "peer/PeerKey.inc"

// The owner key of the peer's channels: the server side of each protocol.
const char s_peerOwner = 0;

uint32_t Dispatch(const void* msg, void* param);

} // namespace

// The two cipher states advance separately, one per direction, and are valid only once keyed is
// set. PeerConnCreate value-initialises the struct, so user starts null and holding false.
struct PeerConn {
    NtSocket*            socket;
    uint32_t             protocol;
    MsgChannel*          channel;
    const PeerRole*      role;
    bool                 keyed;
    uint8_t              serverSeed[MSGCONN_KEY_BYTES];
    Rc4State             recvRc4;
    Rc4State             sendRc4;
    MsgDecoder           decoder;
    std::vector<uint8_t> out;       // plaintext of the current write
    std::vector<uint8_t> record;
    bool                 holding;   // gathering the seed record and the first messages, or a held group
    void*                user;
    std::vector<uint8_t> opening;
    std::atomic<uint64_t> written;  // bytes handed to the socket since the connect
};

namespace {

FILE*      s_record;
std::mutex s_recordLock;

uint32_t Dispatch(const void* msg, void* param) {
    PeerConn* conn = static_cast<PeerConn*>(param);
    if (s_record) {
        uint32_t id;
        std::memcpy(&id, msg, 4);
        std::lock_guard<std::mutex> held(s_recordLock);
        std::fprintf(s_record, "%s %u\n", conn->role->name, id);
        // Flushed after each line, so that another process following the file sees it at once.
        std::fflush(s_record);
    }
    return conn->role->message(conn, msg);
}

void Append(void* param, const void* bytes, uint32_t count) {
    auto* out = static_cast<std::vector<uint8_t>*>(param);
    out->insert(out->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + count);
}

// Encrypts what was gathered after `plainFrom` and writes the whole buffer.
void Write(PeerConn* conn, size_t plainFrom) {
    // While holding, the bytes stay in out as plaintext. RC4 is a stream cipher, so each byte must
    // be encrypted exactly once and in sending order; encrypting earlier and again on release
    // would put the two ends out of step.
    if (conn->holding || conn->out.empty())
        return;
    uint8_t* p = conn->out.data() + plainFrom;
    Rc4Crypt(&conn->sendRc4, uint32_t(conn->out.size() - plainFrom), p, p);
    if (conn->socket)
        IoSocketSend(conn->socket, conn->out.data(), uint32_t(conn->out.size()));
    // Counted even when there is no socket, so a connection without one still reports its output.
    conn->written += conn->out.size();
    conn->out.clear();
}

// The client's public value: derive the session key, answer with the seed.
uint32_t TakeClientPublic(PeerConn* conn, const uint8_t* rec, uint32_t size) {
    // The caller has checked that size is at least 2, so this cannot wrap; an empty or oversized
    // value is refused below.
    uint32_t valueBytes = size - 2;
    if (rec[0] != MSG_HANDSHAKE_CLIENT_PUBLIC || !valueBytes || valueBytes > MSGCONN_DH_BYTES)
        return 0;
    uint32_t blockBytes;
    const uint8_t* block = static_cast<const uint8_t*>(MsgConnGetKeyBlock(&blockBytes));
    BigNum prime(MSGCONN_DH_BYTES, block + 8);
    BigNum clientPublic(valueBytes, rec + 2);
    BigNum secret(sizeof(kPeerKeyPrivate), kPeerKeyPrivate);
    BigNum shared;
    shared.ModExp(clientPublic, secret, prime);
    uint32_t sharedBytes;
    const uint8_t* s = static_cast<const uint8_t*>(shared.Bytes(&sharedBytes));
    // Zeroed first, so a shared value shorter than the key leaves zeros at the end; a longer one
    // gives only its first MSGCONN_KEY_BYTES bytes.
    uint8_t key[MSGCONN_KEY_BYTES] = {};
    std::memcpy(key, s, sharedBytes < MSGCONN_KEY_BYTES ? sharedBytes : MSGCONN_KEY_BYTES);
    for (uint32_t i = 0; i < MSGCONN_KEY_BYTES; ++i)
        key[i] ^= conn->serverSeed[i];
    Rc4KeyInit(&conn->recvRc4, MSGCONN_KEY_BYTES, key);
    // Both directions start from the same key, but each needs its own copy of the state, as the
    // two streams are consumed at different rates.
    conn->sendRc4 = conn->recvRc4;
    conn->keyed   = true;

    // The seed record and the role's first messages leave in one write.
    conn->out.push_back(MSG_HANDSHAKE_SERVER_SEED);
    // The length byte counts the two header bytes as well, the same convention by which
    // PeerConnReceive reads the client's record.
    conn->out.push_back(2 + MSGCONN_KEY_BYTES);
    conn->out.insert(conn->out.end(), conn->serverSeed, conn->serverSeed + MSGCONN_KEY_BYTES);
    // The established callback must not release this hold: PeerConnHold writes from offset 0 and
    // would encrypt the seed record, which the client has to read in the clear to form its key.
    conn->holding = true;
    if (conn->role->established)
        conn->role->established(conn);
    conn->holding = false;
    // Skips the seed record, so encryption starts at the role's first message.
    Write(conn, 2 + MSGCONN_KEY_BYTES);
    // Runs after the hold has ended, so what the role sends here leaves in writes of its own,
    // behind the seed record.
    if (conn->role->started)
        conn->role->started(conn);
    return 1;
}

} // namespace

void PeerSchemasRegister(uint32_t protocol, const MsgSchemaModule modules[], uint32_t count) {
    for (uint32_t m = 0; m < count; ++m) {
        std::vector<MsgRecvRow> recv;
        // The tables are written from the client's side, so they are swapped here: what the client
        // sends becomes the peer's receive rows, each handled by Dispatch, and what it receives
        // becomes the peer's send formats.
        for (uint32_t i = 0; i < modules[m].sendCount; ++i)
            recv.push_back({modules[m].send[i].format, modules[m].send[i].count, Dispatch});
        MsgChannelRegister(protocol, &s_peerOwner, modules[m].recv, modules[m].recvCount,
                           recv.data(), uint32_t(recv.size()));
    }
}

PeerConn* PeerConnCreate(NtSocket* socket, uint32_t protocol, const PeerRole* role,
                         const uint8_t serverSeed[]) {
    uint32_t maxRecvBytes;
    MsgChannel* channel = MsgChannelAcquire(protocol, &s_peerOwner, &maxRecvBytes);
    if (!channel)
        return nullptr;
    PeerConn* conn = new PeerConn{};
    conn->socket   = socket;
    conn->protocol = protocol;
    conn->channel  = channel;
    conn->role     = role;
    // Sized before its address goes to the decoder; resizing it later could move the storage.
    conn->record.resize(maxRecvBytes + 3);
    MsgDecoderInit(&conn->decoder, channel, conn->record.data());
    conn->decoder.idMask = 0x7FFF;
    // A given seed must hold MSGCONN_KEY_BYTES bytes and makes the handshake repeatable; null
    // draws a random one.
    if (serverSeed)
        std::memcpy(conn->serverSeed, serverSeed, MSGCONN_KEY_BYTES);
    else
        GmRandomBytes(MSGCONN_KEY_BYTES, conn->serverSeed);
    return conn;
}

void PeerConnDestroy(PeerConn* conn) {
    // The role is told first, while the channel and its user pointer are still there to use. The
    // socket is not closed here.
    if (conn->role->closed)
        conn->role->closed(conn);
    MsgChannelRelease(conn->channel);
    delete conn;
}

uint32_t PeerConnReceive(PeerConn* conn, const void* bytes, uint32_t count) {
    const uint8_t* cur = static_cast<const uint8_t*>(bytes);
    const uint8_t* end = cur + count;
    if (!conn->keyed) {
        // The client's first record arrives whole in practice; a short one ends the connection.
        if (count < 2 || cur[1] < 2 || cur[1] > count || !TakeClientPublic(conn, cur, cur[1]))
            return 0;
        cur += cur[1];
    }
    // Copied because the input is const and the cipher works in place. After a handshake this is
    // whatever followed the record: 70 bytes with a 66-byte record leave 4.
    std::vector<uint8_t> plain(cur, end);
    Rc4Crypt(&conn->recvRc4, uint32_t(plain.size()), plain.data(), plain.data());
    return MsgDecode(&conn->decoder, plain.data(), uint32_t(plain.size()), conn) ? 1 : 0;
}

// The message's first four bytes must hold an id the channel has a send format for, as the format
// is used without a check.
void PeerConnSend(PeerConn* conn, const void* msg, uint32_t bytes) {
    uint32_t id;
    std::memcpy(&id, msg, 4);
    size_t from = conn->out.size();
    MsgEncode(*MsgChannelGetSendFormat(conn->channel, id), msg, bytes, false, {Append, &conn->out});
    Write(conn, from);
}

// Plain means without MsgEncode: the bytes are taken as they are but still pass through the cipher
// in Write.
void PeerConnSendPlain(PeerConn* conn, const void* bytes, uint32_t count) {
    size_t from = conn->out.size();
    Append(&conn->out, bytes, count);
    Write(conn, from);
}

// Holds do not nest: a second hold changes nothing, and a single release sends everything gathered
// in one write.
void PeerConnHold(PeerConn* conn, bool hold) {
    if (hold == conn->holding)
        return;
    conn->holding = hold;
    // Nothing gathered was encrypted yet: it goes whole.
    if (!hold)
        Write(conn, 0);
}

uint64_t PeerConnGetWritten(const PeerConn* conn) {
    return conn->written;
}

uint32_t PeerConnGetLastError(const PeerConn* conn) {
    return conn->decoder.lastError;
}

// Returns a reference, so the role can set the pointer as well as read it. PeerConnDestroy does
// not free what it points to; that is left to the role's closed callback.
void*& PeerConnUser(PeerConn* conn) {
    return conn->user;
}

void PeerConnSetOpening(PeerConn* conn, const uint8_t bytes[], uint32_t count) {
    conn->opening.assign(bytes, bytes + count);
}

const uint8_t* PeerConnGetOpening(const PeerConn* conn, uint32_t* count) {
    *count = uint32_t(conn->opening.size());
    // The pointer holds only until the next PeerConnSetOpening or the connection's end.
    return conn->opening.data();
}

void PeerConnRecordValue(const PeerConn* conn, uint32_t id, uint32_t value) {
    // For id 99 and value 5 the line reads "99 value 5" after the role's name.
    PeerConnRecordText(conn, "%u value %u", id, value);
}

namespace {

void RecordLine(const char* role, const char* format, va_list args) {
    // Held over the whole line, so lines from different threads do not mix and PeerConnRecordTo
    // cannot swap the file halfway through.
    std::lock_guard<std::mutex> held(s_recordLock);
    if (!s_record)
        return;
    std::fprintf(s_record, "%s ", role);
    std::vfprintf(s_record, format, args);
    std::fputc('\n', s_record);
    std::fflush(s_record);
}

}  // namespace

void PeerConnRecordText(const PeerConn* conn, const char* format, ...) {
    va_list args;
    va_start(args, format);
    RecordLine(conn->role->name, format, args);
    va_end(args);
}

void PeerRecordText(const char* role, const char* format, ...) {
    va_list args;
    va_start(args, format);
    RecordLine(role, format, args);
    va_end(args);
}

bool PeerConnRecordTo(const char path[]) {
    std::lock_guard<std::mutex> held(s_recordLock);
    if (s_record)
        std::fclose(s_record);
    // Opens for appending, so earlier lines in the file are kept. On failure s_record is null,
    // which turns recording off, as the former file is already closed.
    s_record = std::fopen(path, "a");
    return s_record != nullptr;
}
