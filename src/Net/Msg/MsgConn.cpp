/*
 * Carries one connection from a plaintext key agreement to an RC4-encrypted message stream, and
 * batches what it sends. MsgConnCreate derives a shared secret and sends the client's public
 * value; the server's seed record, arriving through MsgConnReceive, turns that secret into the
 * session key. From then on received bytes are decrypted and handed to the resumable decoder,
 * while sends are encoded into a fixed buffer that MsgConnFlush encrypts and passes to the socket.
 * A connection with a queue joins it at each send, and MsgQueueFlush empties them all. Both
 * directions feed process-wide traffic counters, from which a recent byte rate is read.
 */
#include "Net/Msg/MsgConn.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "Base/Crypt/BigNum.h"
#include "Base/Crypt/CptRc4.h"
#include "Base/Os/Exe/ExeSocket.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Lock.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Net/GameLib/GmAccount.h"

// Lives in a single allocation with its record area at the tail. The decoder is given a pointer to
// that area, so a connection must not be moved or copied.
struct MsgConn {
    NtSocket*   socket;
    uint32_t    protocol;
    MsgChannel* channel;
    // Linked only from a send until the next queue flush; having a queue set does not by itself
    // put the connection in the list.
    TLink       queueLink;
    MsgQueue*   queue;
    MsgDecoder  recv;
    bool        recvEnabled;
    bool        sendEnabled;
    // Passed to the encoder with each message. The top bit of a send's size or count clears it,
    // and SendEnd sets it again.
    bool        marker;
    uint32_t    sendBytes;
    uint32_t    mode;
    MsgNotifyProc notify;
    // First the secret seed, then the shared secret that MsgKeyAgree writes over it, which the
    // server's seed is combined with.
    uint8_t     keyBytes[MSGCONN_KEY_BYTES];
    Rc4State    recvRc4;
    Rc4State    sendRc4;
    uint8_t     sendBuffer[MSGCONN_SEND_BUFFER];
    uint8_t     record[];  // the channel's maxRecvBytes and 3 spare bytes
};

struct MsgQueue {
    TList<MsgConn> conns{offsetof(MsgConn, queueLink)};
    uint32_t       lastFlushMs;
    uint32_t       delayMs;
};

namespace {

// --- The built-in key-agreement parameters ----------------------------------
// Generated once by tools/gen-msg-keys: a 512-bit safe prime p = 2q + 1 with
// p = 7 mod 8, so the generator 2 spans the subgroup of prime order q. The
// server's private value behind the public value lives only in the peer.
#include "Net/Msg/MsgKeyBlock.inc"

// Offsets are 0, 4, 8 and 72, 136 bytes in all. BlockBytes and MsgKeyAgree use these offsets
// directly and not the struct, so a change of layout has to be made in all three.
struct KeyBlock {
    uint32_t version;
    uint32_t generator;
    uint8_t  prime[MSGCONN_DH_BYTES];
    uint8_t  serverPublic[MSGCONN_DH_BYTES];
};
static_assert(sizeof(KeyBlock) == MSGCONN_KEY_BLOCK_BYTES);

uint8_t* BlockBytes() {
    static uint8_t s_block[MSGCONN_KEY_BLOCK_BYTES];
    // A function-local static is initialized once, even with concurrent first callers, so the
    // block is complete before its address is returned.
    static bool    s_ready = [] {
        uint32_t version = MSGCONN_KEY_BLOCK_VERSION, generator = kMsgKeyGenerator;
        std::memcpy(s_block, &version, 4);
        std::memcpy(s_block + 4, &generator, 4);
        std::memcpy(s_block + 8, kMsgKeyPrime, MSGCONN_DH_BYTES);
        std::memcpy(s_block + 8 + MSGCONN_DH_BYTES, kMsgKeyServerPublic, MSGCONN_DH_BYTES);
        return true;
    }();
    (void)s_ready;
    return s_block;
}

} // namespace

void MsgKeyAgree(uint32_t blockBytes, const void* block, uint8_t key[MSGCONN_KEY_BYTES],
                 BigNum* clientPublic) {
    if (blockBytes != MSGCONN_KEY_BLOCK_BYTES)
        return;
    const uint8_t* b = static_cast<const uint8_t*>(block);
    uint32_t version, generator;
    std::memcpy(&version, b, 4);
    std::memcpy(&generator, b + 4, 4);
    if (version != MSGCONN_KEY_BLOCK_VERSION)
        return;
    BigNum prime(MSGCONN_DH_BYTES, b + 8);
    BigNum serverPublic(MSGCONN_DH_BYTES, b + 8 + MSGCONN_DH_BYTES);
    // The seed is copied out of key here, because key is overwritten with the result below.
    BigNum seed(MSGCONN_KEY_BYTES, key);
    BigNum exponent;
    exponent.Random(512, &seed);
    BigNum shared;
    // Diffie-Hellman: the server's public value raised to the client's exponent gives the same
    // number as the client's public value raised to the server's private one.
    shared.ModExp(serverPublic, exponent, prime);
    clientPublic->ModExp(BigNum(generator), exponent, prime);

    uint32_t sharedBytes;
    const void* secret = shared.Bytes(&sharedBytes);
    // Clearing first gives a short secret a defined tail: one of 16 bytes leaves the last 4 of the
    // 20 key bytes zero.
    std::memset(key, 0, MSGCONN_KEY_BYTES);
    std::memcpy(key, secret, sharedBytes < MSGCONN_KEY_BYTES ? sharedBytes : MSGCONN_KEY_BYTES);
}

namespace {

void SendClientPublic(MsgConn* conn, const BigNum& clientPublic) {
    uint32_t bytes;
    const void* value = clientPublic.Bytes(&bytes);
    // The total size must fit the record's one-byte size field; the largest is 64 + 2 = 66.
    ASSERT(bytes <= MSGCONN_DH_BYTES && !(bytes & 3));
    uint8_t record[2 + MSGCONN_DH_BYTES];
    record[0] = MSG_HANDSHAKE_CLIENT_PUBLIC;
    record[1] = uint8_t(bytes + 2);
    std::memcpy(record + 2, value, bytes);
    // Goes straight to the socket in plaintext, past sendBuffer, since MsgConnFlush asserts that
    // the session is encrypted.
    IoSocketSend(conn->socket, record, bytes + 2);
}

// --- Traffic counters --------------------------------------------------------

struct PerfBucket {
    uint32_t              slotMs;
    std::atomic<uint32_t> total;
};

// A ring of eight time slots. Each total is cumulative, carried on from the bucket before, so the
// traffic between two slots is the difference of their totals.
struct PerfTable {
    PerfBucket            buckets[8];
    std::atomic<uint32_t> current;
};

struct Perf {
    Lock      lock;
    PerfTable s_tables[2];
    Perf() { LockInit(&lock); }
    ~Perf() { LockDestroy(&lock); }
};

Perf& PerfState() {
    static Perf s_perf;
    return s_perf;
}

constexpr uint32_t kPerfSlotMs      = 512;
constexpr uint32_t kPerfWindowMs    = 4096;
constexpr uint32_t kPerfPacketBytes = 52;  // TCP/IP headers counted with each piece

void AddTraffic(uint32_t counter, uint32_t bytes) {
    if (PropIsInteractive())
        MsgPerfAdd(counter, bytes + kPerfPacketBytes);
}

// --- Per-context table of connections by player id --------------------------

struct MsgProp {
    TArray<MsgConn*> msgConns{64};
};

// Runs at static initialization. The slot's value is built by placement new in MEMALLOC memory, so
// the destroy callback has to run the destructor itself before MemFree.
const bool s_propRegistered = [] {
    PropRegisterSlotCreate(PROP_SLOT_MSG, [] { return static_cast<void*>(new (MEMALLOC(sizeof(MsgProp), 0)) MsgProp); });
    PropRegisterSlotDestroy(PROP_SLOT_MSG, [](void* value) {
        static_cast<MsgProp*>(value)->~MsgProp();
        MemFree(value);
    });
    return true;
}();

// --- Sending -------------------------------------------------------------------

void SendWrite(void* param, const void* bytes, uint32_t count) {
    MsgConn* conn = static_cast<MsgConn*>(param);
    const uint8_t* src = static_cast<const uint8_t*>(bytes);
    while (count) {
        // Never zero, because a full buffer is flushed at once. With 1400 bytes pending and 100 to
        // write, 60 fill the buffer and are flushed, and the other 40 start the next one; a
        // message may thus span two socket sends.
        uint32_t room = MSGCONN_SEND_BUFFER - conn->sendBytes;
        uint32_t n    = count < room ? count : room;
        std::memcpy(conn->sendBuffer + conn->sendBytes, src, n);
        conn->sendBytes += n;
        src += n;
        count -= n;
        if (conn->sendBytes == MSGCONN_SEND_BUFFER)
            MsgConnFlush(conn);
    }
}

// Common head of both send forms: false when the message is to be dropped.
bool SendBegin(MsgConn* conn) {
    // Messages sent before the handshake completes are dropped, not kept for later.
    return conn->mode == MSGCONN_MODE_ENCRYPTED && conn->sendEnabled;
}

void SendEnd(MsgConn* mc) {
    mc->marker = true;
    if (mc->queue) {
        // Unlinking first keeps the connection in the list once however many messages it sends,
        // and moves it to the tail.
        mc->queueLink.Unlink();
        mc->queue->conns.InsertTail(mc);
    }
}

// --- Receiving -----------------------------------------------------------------

// One handshake record; 0 refuses it.
uint32_t HandshakeRecord(MsgConn* conn, const uint8_t* rec, uint32_t size, void* param) {
    switch (rec[0]) {
    case MSG_HANDSHAKE_SERVER_SEED: {
        if (conn->mode != MSGCONN_MODE_HANDSHAKE || size != 2 + MSGCONN_KEY_BYTES)
            return 0;
        uint8_t sessionKey[MSGCONN_KEY_BYTES];
        for (uint32_t i = 0; i < MSGCONN_KEY_BYTES; ++i)
            sessionKey[i] = conn->keyBytes[i] ^ rec[2 + i];
        conn->mode = MSGCONN_MODE_ENCRYPTED;
        Rc4KeyInit(&conn->recvRc4, MSGCONN_KEY_BYTES, sessionKey);
        // Copied before any byte is decrypted, so both directions start from the same state and
        // then advance separately.
        conn->sendRc4 = conn->recvRc4;
        // Comes after the mode and both ciphers are set, so the callback can already send
        // messages.
        return conn->notify ? conn->notify(param, 0) : 1;
    }
    case MSG_HANDSHAKE_REFUSED: {
        // Type, size and a 4-byte code need at least 6 bytes.
        if (conn->mode != MSGCONN_MODE_HANDSHAKE || size <= 5)
            return 0;
        uint32_t code;
        std::memcpy(&code, rec + 2, 4);
        if (conn->notify)
            conn->notify(param, code);
        return 0;
    }
    default:
        return 0;  // the client's own record type, or none known
    }
}

constexpr uint32_t kDecryptChunk = 4096;

} // namespace

// --- Connections ----------------------------------------------------------------

MsgConn* MsgConnCreate(NtSocket* socket, uint32_t protocol, MsgNotifyProc notify,
                       uint32_t keyBlockBytes, const void* keyBlock,
                       uint32_t seedBytes, const void* seed) {
    uint32_t maxRecvBytes = 0;
    // Acquired before the allocation because the channel's maxRecvBytes sizes the record area.
    // MsgConnDestroy releases it.
    MsgChannel* channel = MsgChannelAcquire(protocol, nullptr, &maxRecvBytes);
    if (!channel)
        return nullptr;
    void* mem = MEMALLOC(sizeof(MsgConn) + maxRecvBytes + 3, 0);
    // The empty braces zero what is not set below, such as sendBytes and queue.
    MsgConn* conn = new (mem) MsgConn{};
    conn->socket      = socket;
    conn->protocol    = protocol;
    conn->channel     = channel;
    conn->mode        = MSGCONN_MODE_HANDSHAKE;
    conn->recvEnabled = true;
    conn->sendEnabled = true;
    conn->marker      = true;
    conn->notify      = notify;
    MsgDecoderInit(&conn->recv, channel, conn->record);

    if (seed && seedBytes) {
        // A longer seed is accepted, but only its first 20 bytes are used.
        ASSERT(seedBytes >= MSGCONN_KEY_BYTES);
        std::memcpy(conn->keyBytes, seed, MSGCONN_KEY_BYTES);
    } else {
        GmRandomBytes(MSGCONN_KEY_BYTES, conn->keyBytes);
    }
    BigNum clientPublic;
    MsgKeyAgree(keyBlockBytes, keyBlock, conn->keyBytes, &clientPublic);
    if (socket)
        SendClientPublic(conn, clientPublic);
    return conn;
}

const void* MsgConnGetKeyBlock(uint32_t* bytes) {
    *bytes = MSGCONN_KEY_BLOCK_BYTES;
    return BlockBytes();
}

// Bytes still in sendBuffer are discarded, so a caller that wants them sent flushes first. The
// socket is left alone unless deleteSocket is set, and a playerId of 0 means there is no table
// entry to clear.
void MsgConnDestroy(MsgConn* conn, bool deleteSocket, uint32_t playerId) {
    MsgChannelRelease(conn->channel);
    if (conn->socket && deleteSocket)
        IoSocketDelete(conn->socket);
    if (playerId) {
        MsgProp* prop = static_cast<MsgProp*>(PropContextGetSlot(PROP_SLOT_MSG));
        ASSERT(prop);
        ASSERT(playerId < prop->msgConns.Count() && prop->msgConns[playerId] == conn);
        prop->msgConns[playerId] = nullptr;
    }
    // Must precede the free, or the queue's list would keep a link into released memory.
    conn->queueLink.Unlink();
    conn->~MsgConn();
    MemFree(conn);
}

uint32_t MsgConnReceive(MsgConn* conn, const void* bytes, uint32_t count, void* param) {
    AddTraffic(MSG_PERF_RECV, count);
    if (!conn->recvEnabled)
        return 0;
    const uint8_t* cur = static_cast<const uint8_t*>(bytes);
    const uint8_t* end = cur + count;
    // Nothing is carried over between calls here: a handshake record must arrive whole. Bytes that
    // follow the server's seed in the same piece leave the loop and are decrypted below.
    while (conn->mode != MSGCONN_MODE_ENCRYPTED) {
        uint32_t left = uint32_t(end - cur);
        if (left < 2)
            return 0;
        uint32_t size = cur[1];
        if (size > left || cur[0] > MSG_HANDSHAKE_REFUSED)
            return 0;
        if (!size || !HandshakeRecord(conn, cur, size, param))
            return 0;
        cur += size;
        if (cur == end)
            return 1;
    }
    // Decrypt into scratch on the stack a piece at a time; decoding resumes across pieces.
    uint8_t plain[kDecryptChunk];
    while (cur < end) {
        // 10000 bytes are taken as 4096, 4096 and 1808.
        uint32_t n = uint32_t(end - cur) < kDecryptChunk ? uint32_t(end - cur) : kDecryptChunk;
        Rc4Crypt(&conn->recvRc4, n, cur, plain);
        cur += n;
        if (!MsgDecode(&conn->recv, plain, n, param)) {
            // Latches the failure: later calls return 0 before touching the cipher or the decoder.
            conn->recvEnabled = false;
            return 0;
        }
    }
    return 1;
}

void MsgConnSend(MsgConn* mc, const void* msg, uint32_t bytes) {
    ASSERT(mc);
    ASSERT(msg);
    // The top bit is a flag, not part of the size: 0x80000008 sends an 8-byte record with the
    // marker off.
    if (bytes & 0x80000000) {
        mc->marker = false;
        bytes &= 0x7FFFFFFF;
    }
    ASSERT(bytes >= sizeof(uint32_t));
    if (!SendBegin(mc))
        return;
    uint32_t id;
    std::memcpy(&id, msg, 4);
    const MsgSendRow* row = MsgChannelGetSendFormat(mc->channel, id);
    MsgEncode(*row, msg, bytes, mc->marker, {SendWrite, mc});
    SendEnd(mc);
}

void MsgConnSendSlots(MsgConn* mc, const MsgSlot data[], uint32_t count) {
    ASSERT(mc);
    ASSERT(data);
    if (count & 0x80000000) {
        mc->marker = false;
        count &= 0x7FFFFFFF;
    }
    ASSERT(count);
    if (!SendBegin(mc))
        return;
    // Slot 0 holds the id, so count includes it and is at least 1.
    const MsgSendRow* row = MsgChannelGetSendFormat(mc->channel, uint32_t(data[0]));
    MsgEncodeSlots(*row, data, count, mc->marker, {SendWrite, mc});
    SendEnd(mc);
}

void MsgConnFlush(MsgConn* mc) {
    if (!mc->sendBytes)
        return;
    ASSERT(mc->mode == MSGCONN_MODE_ENCRYPTED);
    uint8_t cipher[MSGCONN_SEND_BUFFER];
    // The key stream advances by exactly the bytes encrypted, so buffers must reach the socket in
    // the order they are flushed. Without a socket the cipher still advances and the buffer is
    // still emptied.
    Rc4Crypt(&mc->sendRc4, mc->sendBytes, mc->sendBuffer, cipher);
    if (mc->socket)
        IoSocketSend(mc->socket, cipher, mc->sendBytes);
    AddTraffic(MSG_PERF_SEND, mc->sendBytes);
    mc->sendBytes = 0;
}

void MsgConnSetQueue(MsgConn* conn, MsgQueue* queue) {
    // Leaves the old queue's list. The new queue sees the connection only after its next send,
    // even if bytes are pending now.
    conn->queueLink.Unlink();
    conn->queue = queue;
}

void MsgConnSetDelay(MsgConn* conn, uint32_t delay) {
    if (conn->socket)
        IoSocketSetNoDelay(conn->socket, delay);
}

uint32_t MsgConnGetMode(const MsgConn* conn) { return conn->mode; }
uint32_t MsgConnGetLastError(const MsgConn* conn) { return conn->recv.lastError; }
uint32_t MsgConnGetPendingBytes(const MsgConn* conn) { return conn->sendBytes; }

// --- Send queues ------------------------------------------------------------------

MsgQueue* MsgQueueCreate(uint32_t delayMs) {
    MsgQueue* queue = new (MEMALLOC(sizeof(MsgQueue), 0)) MsgQueue;
    queue->delayMs     = delayMs;
    queue->lastFlushMs = ExeTimeGetMs() - delayMs - 1;  // the first flush is due at once
    return queue;
}

void MsgQueueDestroy(MsgQueue* queue) {
    // Connections keep their pointer to the queue, so each needs MsgConnSetQueue with another
    // queue or null before it sends again.
    queue->~MsgQueue();
    MemFree(queue);
}

void MsgQueueSetDelay(MsgQueue* queue, uint32_t delayMs) {
    queue->delayMs = delayMs;
}

void MsgQueueFlush(MsgQueue* msgQ) {
    ASSERT(msgQ);
    if (!msgQ->conns.Head())
        return;
    // The delay is not checked here; a caller consults MsgQueueGetTimeToFlush to decide when to
    // flush.
    msgQ->lastFlushMs = ExeTimeGetMs();
    while (MsgConn* conn = msgQ->conns.Head()) {
        MsgConnFlush(conn);
        msgQ->conns.Unlink(conn);
    }
}

float MsgQueueGetTimeToFlush(MsgQueue* queue) {
    if (!queue->conns.Head())
        return std::numeric_limits<float>::infinity();
    // The signed view of the unsigned difference survives clock wraparound and goes negative when
    // overdue. With the last flush at 1000 and a delay of 50, time 1030 gives 0.02 seconds and
    // 1070 gives -0.02.
    int32_t ms = int32_t(queue->lastFlushMs + queue->delayMs - ExeTimeGetMs());
    return float(ms) * 0.001f;
}

// --- Traffic counters ----------------------------------------------------------

void MsgPerfAdd(uint32_t counter, uint32_t bytes) {
    Perf& perf = PerfState();
    ASSERTMSG(counter < 2, "counter < arrsize(s_tables)");
    PerfTable& t   = perf.s_tables[counter];
    // Rounds down to a multiple of 512, which works because the slot length is a power of two:
    // 1300 becomes 1024.
    uint32_t slot  = ExeTimeGetMs() & ~(kPerfSlotMs - 1);
    if (t.buckets[t.current].slotMs != slot) {
        LockScope scope(&perf.lock);
        uint32_t cur = t.current;
        // Checked again under the lock, since another thread may have opened this slot in the
        // meantime.
        if (t.buckets[cur].slotMs != slot) {
            uint32_t next = (cur + 1) % 8;
            t.buckets[next].slotMs = slot;
            t.buckets[next].total  = t.buckets[cur].total.load();
            // Moved last, so that a thread reading the new index finds the bucket's slot and
            // starting total filled in.
            t.current              = next;
        }
    }
    t.buckets[t.current].total += bytes;
}

uint32_t MsgPerfGetRate(uint32_t counter) {
    Perf& perf = PerfState();
    ASSERTMSG(counter < 2, "counter < arrsize(s_tables)");
    LockScope scope(&perf.lock);
    PerfTable& t  = perf.s_tables[counter];
    uint32_t now  = ExeTimeGetMs() & ~(kPerfSlotMs - 1);
    uint32_t cur  = t.current;
    // Starts just after the current bucket, at the oldest one, and uses the first that lies within
    // the window.
    for (uint32_t k = 1; k < 8; ++k) {
        const PerfBucket& b = t.buckets[(cur + k) % 8];
        if (now - b.slotMs > kPerfWindowMs)
            continue;
        if (b.slotMs == now)
            return 0;
        // If the total grew by 20000 bytes since a slot 2048 ms back, the rate is 20000 * 1000 /
        // 2048 = 9765 bytes per second. The check above keeps the divisor from being zero.
        return uint32_t((t.buckets[cur].total - b.total) * 1000u / (now - b.slotMs));
    }
    return 0;
}
