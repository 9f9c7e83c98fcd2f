/*
 * Tests the client side of an encrypted message connection in two ways. The loopback tests connect
 * to a peer server through a socket: ClientNotify creates the connection, Feed passes it the bytes
 * read, and Handle copies decoded records into the Client, where the test waits for them. The
 * handshake tests create a connection with no socket and hand it bytes directly, to check bad
 * records, send buffering and key agreement. Both fixtures register the schemas in their suite
 * setup, before a server or connection uses the protocol number. The last test checks the numbers
 * inside the built-in key block.
 */
#include <gtest/gtest.h>

#include <gmp.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Crypt/BigNum.h"
#include "Base/Crypt/CptRc4.h"
#include "Base/Os/Exe/ExeSocket.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgSchemas.h"
#include "peer/PeerRoles.h"
#include "peer/PeerServer.h"
#include "support/WaitUntil.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The game formats under a protocol number of the tests' own, on both sides.
constexpr uint32_t kProto = 0x31;
// Fixed, so that KeyAgreementMatchesGmp can derive the client's exponent a second time from the
// same bytes.
const uint8_t kClientSeed[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
const uint8_t kServerSeed[20] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9,
                                 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3};

// Copies the word out because the byte buffers read here promise no alignment.
uint32_t Load32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// What the client side saw; the connection's user value.
struct Client {
    // Guards records, which Handle appends to while a test polls Count().
    std::mutex            lock;
    std::vector<Bytes>    records;       // ids and the first bytes of each record
    std::atomic<uint32_t> encrypted{0}, refusedCode{0}, closed{0}, stopped{0};
    std::atomic<NtSocket*> sock{nullptr};
    MsgConn*              conn = nullptr;
    bool                  byteByByte = false;
    std::vector<uint32_t> firstReads;    // sizes of the reads, to see record 1 arrive with ciphertext
    void (*onEncrypted)(Client*) = nullptr;

    size_t Count() {
        std::lock_guard<std::mutex> held(lock);
        return records.size();
    }
};

// Shared handler of every receive row. The message is copied under the lock, so the tests read
// their own bytes later and not the connection's.
uint32_t Handle(const void* msg, void* param) {
    Client* client = static_cast<Client*>(param);
    uint32_t id = Load32(msg);
    // Bytes to keep, by id: 14 has its id, two words and two texts of 512 bytes each, 1036 in all;
    // 10 has its id and two words, 12 in all.
    size_t keep = id == 14 ? 4 + 8 + 1024 : id == 10 ? 12 : 8;
    {
        std::lock_guard<std::mutex> held(client->lock);
        const uint8_t* p = static_cast<const uint8_t*>(msg);
        client->records.emplace_back(p, p + keep);
    }
    return id != 13;  // the tests' handler refuses 13
}

// Code 0 reports that the session is encrypted; any other code is a refusal, stored for the test
// and answered with 0. The session is already keyed when onEncrypted runs, so that callback can
// send at once.
uint32_t OnNotify(void* param, uint32_t code) {
    Client* client = static_cast<Client*>(param);
    if (code) {
        client->refusedCode = code;
        return 0;
    }
    client->encrypted++;
    if (client->onEncrypted)
        client->onEncrypted(client);
    return 1;
}

// The mode is looked up once, before the bytes go in. The first read, seed record and greeting
// together, is therefore passed whole even with byteByByte set, and only later reads are split. A
// refused byte ends the loop, and the rest of that read is not offered.
uint32_t Feed(Client* client, const uint8_t* bytes, uint32_t count) {
    if (client->firstReads.size() < 4)
        client->firstReads.push_back(count);
    // A handshake record must come whole; the stream after it may split anywhere.
    if (!client->byteByByte || MsgConnGetMode(client->conn) != MSGCONN_MODE_ENCRYPTED)
        return MsgConnReceive(client->conn, bytes, count, client);
    for (uint32_t i = 0; i < count; ++i) {
        if (!MsgConnReceive(client->conn, bytes + i, 1, client))
            return 0;
    }
    return 1;
}

uint32_t ClientNotify(NtSocket* sock, uint32_t code, void* data, uintptr_t* param) {
    if (code == NOTIFY_SOCKET_CONNECT_FAILED)
        return 0;
    // The Client pointer given to IoSocketConnect arrives in the connect notification. Storing it
    // in *param lets the later notifications of this socket find the same Client.
    if (code == NOTIFY_SOCKET_CONNECTED)
        *param = static_cast<IoSocketConnectNotify*>(data)->param;
    Client* client = reinterpret_cast<Client*>(*param);
    switch (code) {
    case NOTIFY_SOCKET_CONNECTED: {
        uint32_t blockBytes;
        const void* block = MsgConnGetKeyBlock(&blockBytes);
        client->conn = MsgConnCreate(sock, kProto, OnNotify, blockBytes, block, 20, kClientSeed);
        client->sock = sock;
        return client->conn ? 1 : 0;
    }
    case NOTIFY_SOCKET_READ: {
        auto* rec = static_cast<IoSocketReadNotify*>(data);
        // Each read is taken whole, so a message cut at its end has to be completed by the
        // connection from the next read.
        rec->consumed = rec->bytes;
        uint32_t go = Feed(client, rec->buffer, rec->bytes);
        if (!go)
            client->stopped++;
        return go;
    }
    case NOTIFY_SOCKET_CLOSED:
        client->closed++;
        return 0;
    default:
        return 1;
    }
}

// Message 9 in its memory form: a four-byte id and two words. The flush sends it now, as one small
// message would not fill the send buffer.
void SendPair(Client* client, uint32_t a, uint32_t b) {
    uint8_t msg[12];
    uint32_t words[3] = {9, a, b};
    std::memcpy(msg, words, 12);
    MsgConnSend(client->conn, msg, sizeof(msg));
    MsgConnFlush(client->conn);
}

// Both ends of the tests' protocol, once per process.
void RegisterOnce() {
    // The initializer of a function's static runs once, so both fixtures can call this without
    // registering the formats twice.
    static bool s_done = [] {
        for (uint32_t m = 0; m < g_msgGameModuleCount; ++m) {
            const MsgSchemaModule& mod = g_msgGameModules[m];
            std::vector<MsgRecvRow> recv;
            for (uint32_t i = 0; i < mod.recvCount; ++i)
                recv.push_back({mod.recv[i].format, mod.recv[i].count, Handle});
            MsgChannelRegister(kProto, nullptr, mod.send, mod.sendCount, recv.data(), mod.recvCount);
        }
        PeerRoleFind("msg")->registerSchemas(kProto);
        return true;
    }();
    (void)s_done;
}

class MsgConnLoopback : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterOnce(); }
    void SetUp() override {
        server = PeerServerStart(kProto, &g_peerRoleMsg, kServerSeed, 0);
        ASSERT_TRUE(server);
    }
    void TearDown() override {
        // The order matters: the socket callbacks use client and its connection, so the connection
        // is destroyed only after the close notification has been counted, and the server stops
        // last.
        if (client.sock && !client.closed)
            IoSocketDisconnect(client.sock);
        EXPECT_TRUE(WaitUntil([&] { return client.closed.load() == 1; }));
        if (client.conn)
            MsgConnDestroy(client.conn, true, 0);
        PeerServerStop(server);
    }
    void Connect() {
        NetAddress addr = {};
        addr.family  = NET_ADDRESS_FAMILY_IPV4;
        // Swaps the two port bytes into network order: 0x1234 becomes 0x3412. The address below is
        // the loopback address, with its first byte lowest in memory.
        addr.port    = uint16_t((PeerServerGetPort(server) >> 8) | ((PeerServerGetPort(server) & 0xFF) << 8));
        addr.address = 0x0100007F;
        uint32_t id;
        IoSocketConnect(&id, &addr, ClientNotify, reinterpret_cast<uintptr_t>(&client), nullptr, 0, 0,
                        0, 0, 0, 0);
    }

    PeerServer* server = nullptr;
    Client      client;
};

// Sends message 9, then message 11 laid out by hand: the id at 0, the words 77 and 88 at 20 and
// 24, the first text at 36 and the second at 68. The copied lengths include the terminators:
// "peer" is 5 units, 10 bytes.
void SendBoth(Client* client) {
    SendPair(client, 1234, 5678);
    uint8_t msg[4 + 16 + 16 + 32 + 256] = {};
    uint32_t words[5] = {11, 0, 77, 88, 0};
    std::memcpy(msg, words, 4);
    std::memcpy(msg + 20, words + 2, 8);
    std::memcpy(msg + 36, u"peer", 10);
    std::memcpy(msg + 68, u"hello there", 24);
    MsgConnSend(client->conn, msg, sizeof(msg));
    MsgConnFlush(client->conn);
}

// Greeting 12 with the seed record, then the answers to 9 and 11.
void CheckExchange(Client& client) {
    // Count() takes the same lock, so the wait has to finish before the lock is held below.
    ASSERT_TRUE(WaitUntil([&] { return client.Count() == 3; }));
    std::lock_guard<std::mutex> held(client.lock);
    EXPECT_EQ(Load32(client.records[0].data()), 12u);
    // The two words come back in little-endian order: 1234 is 0x04D2 and 5678 is 0x162E.
    EXPECT_EQ(client.records[1], (Bytes{10, 0, 0, 0, 0xD2, 0x04, 0, 0, 0x2E, 0x16, 0, 0}));
    const Bytes& texts = client.records[2];
    EXPECT_EQ(Load32(texts.data()), 14u);
    EXPECT_EQ(Load32(texts.data() + 4), 77u);
    EXPECT_EQ(Load32(texts.data() + 8), 88u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(texts.data() + 12)), u"peer");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(texts.data() + 12 + 512)), u"hello there");
}

TEST_F(MsgConnLoopback, HandshakeThenMessagesBothWays) {
    client.onEncrypted = SendBoth;
    Connect();
    CheckExchange(client);
    EXPECT_EQ(client.encrypted.load(), 1u);
    EXPECT_EQ(MsgConnGetMode(client.conn), MSGCONN_MODE_ENCRYPTED);
    // The seed record and the greeting came in one read: 22 + 2 bytes.
    EXPECT_EQ(client.firstReads[0], 24u);
    EXPECT_EQ(MsgConnGetLastError(client.conn), 0u);
}

TEST_F(MsgConnLoopback, OneByteAtATime) {
    client.byteByByte  = true;
    client.onEncrypted = SendBoth;
    Connect();
    CheckExchange(client);
}

struct PeerError {
    uint32_t request;
    uint32_t error;
};

TEST_F(MsgConnLoopback, ServerStreamErrorsStopReceiving) {
    // Static because onEncrypted is a plain function pointer, and a lambda that captured the
    // request would not convert to one. It is set before Connect, as the callback reads it during
    // the handshake.
    static uint32_t s_request;
    client.onEncrypted = [](Client* c) { SendPair(c, s_request, 5); };
    const PeerError cases[] = {
        {PEER_MSG_ANSWER_13, MSG_ERROR_DISPATCH},
        {PEER_MSG_SEND_LONG_STRING, MSG_ERROR_COUNT},
        {PEER_MSG_SEND_UNDECLARED, MSG_ERROR_UNDECLARED_ID},
    };
    for (const PeerError& c : cases) {
        SCOPED_TRACE(c.error);
        s_request = c.request;
        Connect();
        ASSERT_TRUE(WaitUntil([&] { return client.stopped.load() == 1; }));
        EXPECT_EQ(MsgConnGetLastError(client.conn), c.error);
        // Receiving stays off.
        EXPECT_EQ(MsgConnReceive(client.conn, "x", 1, &client), 0u);
        IoSocketDisconnect(client.sock);
        // The old socket must be closed before the connection is destroyed and the Client reused.
        // The counters go back to 0 because the next round waits for them to reach 1 again.
        ASSERT_TRUE(WaitUntil([&] { return client.closed.load() == 1; }));
        MsgConnDestroy(client.conn, true, 0);
        client.conn = nullptr;
        client.sock = nullptr;
        client.closed = 0;
        client.stopped = 0;
        client.records.clear();
        client.firstReads.clear();
    }
    // The loop has already closed and destroyed everything, so this satisfies the wait in
    // TearDown, which would otherwise time out.
    client.closed = 1;
}

// --- Without a transport -----------------------------------------------------

class MsgConnHandshake : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterOnce(); }
    void SetUp() override {
        uint32_t blockBytes;
        const void* block = MsgConnGetKeyBlock(&blockBytes);
        conn = MsgConnCreate(nullptr, kProto, OnNotify, blockBytes, block, 20, kClientSeed);
        ASSERT_TRUE(conn);
    }
    void TearDown() override { MsgConnDestroy(conn, false, 0); }
    uint32_t Receive(const Bytes& bytes) {
        return MsgConnReceive(conn, bytes.data(), uint32_t(bytes.size()), &client);
    }

    MsgConn* conn = nullptr;
    Client   client;
};

// The length byte counts the whole record: type, length and 20 seed bytes make 22.
Bytes SeedRecord() {
    Bytes rec = {MSG_HANDSHAKE_SERVER_SEED, 22};
    rec.insert(rec.end(), kServerSeed, kServerSeed + 20);
    return rec;
}

TEST_F(MsgConnHandshake, MalformedRecordsStopReceiving) {
    // Length byte and size agree at 21, so the record is whole but one seed byte short.
    Bytes shortSeed = SeedRecord();
    shortSeed[1] = 21;
    shortSeed.pop_back();
    const Bytes cases[] = {
        {},                          // nothing
        {1},                         // one byte
        {MSG_HANDSHAKE_SERVER_SEED, 0},
        {3, 2},                      // unknown type
        {MSG_HANDSHAKE_CLIENT_PUBLIC, 2},
        {MSG_HANDSHAKE_SERVER_SEED, 30, 0},  // longer than the bytes
        shortSeed,
        {MSG_HANDSHAKE_REFUSED, 5, 1, 2, 3},
    };
    // One connection takes all the cases in turn. Each is refused but leaves the handshake mode in
    // place, which is why the good seed record further down is still accepted.
    for (const Bytes& c : cases) {
        EXPECT_EQ(Receive(c), 0u) << c.size();
        EXPECT_EQ(MsgConnGetMode(conn), MSGCONN_MODE_HANDSHAKE);
    }
    // A refusal is 6 bytes: type, length and a little-endian code, here 0x2A, or 42. Receive
    // returns 0 for it too, but the code reaches OnNotify.
    EXPECT_EQ(Receive({MSG_HANDSHAKE_REFUSED, 6, 0x2A, 0, 0, 0}), 0u);
    EXPECT_EQ(client.refusedCode.load(), 42u);
    EXPECT_EQ(client.encrypted.load(), 0u);

    // Sends are dropped until the session is keyed.
    uint8_t msg[12] = {9};
    MsgConnSend(conn, msg, sizeof(msg));
    EXPECT_EQ(MsgConnGetPendingBytes(conn), 0u);
    EXPECT_EQ(Receive(SeedRecord()), 1u);
    EXPECT_EQ(MsgConnGetMode(conn), MSGCONN_MODE_ENCRYPTED);
    // A second seed record is ciphertext now, not a handshake.
    MsgConnSend(conn, msg, sizeof(msg));
    // Only the second send is pending, so the earlier one was dropped and not kept for later. Its
    // 12 bytes in memory take 10 in the buffer.
    EXPECT_EQ(MsgConnGetPendingBytes(conn), 10u);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using MsgConnHandshakeDeathTest = MsgConnHandshake;

TEST_F(MsgConnHandshakeDeathTest, SendBufferAndQueue) {
    ASSERT_EQ(Receive(SeedRecord()), 1u);
    // The interval is in milliseconds, while the time to flush is in seconds: 250 gives at most
    // 0.25 below. Infinity means that no connection has anything to flush.
    MsgQueue* queue = MsgQueueCreate(250);
    EXPECT_EQ(MsgQueueGetTimeToFlush(queue), std::numeric_limits<float>::infinity());
    MsgConnSetQueue(conn, queue);
    uint8_t msg[12] = {9};
    // 146 messages of 10 bytes fill the 1460-byte buffer exactly: it goes out at once.
    for (int i = 0; i < 145; ++i)
        MsgConnSend(conn, msg, sizeof(msg));
    EXPECT_EQ(MsgConnGetPendingBytes(conn), 1450u);
    EXPECT_LE(MsgQueueGetTimeToFlush(queue), 0.0f);  // the first flush is due at once
    // The 146th message brings 1450 bytes to 1460, and the full buffer empties without a queue
    // flush.
    MsgConnSend(conn, msg, sizeof(msg));
    EXPECT_EQ(MsgConnGetPendingBytes(conn), 0u);
    MsgConnSend(conn, msg, sizeof(msg));
    EXPECT_EQ(MsgConnGetPendingBytes(conn), 10u);
    MsgQueueFlush(queue);
    EXPECT_EQ(MsgConnGetPendingBytes(conn), 0u);
    float wait = MsgQueueGetTimeToFlush(queue);
    EXPECT_EQ(wait, std::numeric_limits<float>::infinity());  // nobody waits now
    MsgConnSend(conn, msg, sizeof(msg));
    wait = MsgQueueGetTimeToFlush(queue);
    // The interval now counts from the flush just made. The lower bound leaves 50 ms for a slow
    // machine between that flush and this reading.
    EXPECT_GT(wait, 0.2f);
    EXPECT_LE(wait, 0.25f);
    // The connection outlives the queue, as TearDown destroys it later, so it is detached first.
    MsgConnSetQueue(conn, nullptr);
    MsgQueueDestroy(queue);

    uint32_t words[2] = {9, 1};
    // Each death runs in a child process, so conn is still usable afterwards. Here 8 bytes are too
    // few for message 9, which takes 12.
    EXPECT_DEATH(MsgConnSend(conn, words, 8), "MsgDefErr: 9");
    EXPECT_DEATH(MsgConnDestroy(conn, false, 3), "prop");
    EXPECT_DEATH(MsgPerfAdd(2, 1), "counter < arrsize\\(s_tables\\)");
    EXPECT_DEATH(MsgConnSend(conn, words, 2), "bytes >= sizeof");
}

// The session key by the other side's arithmetic: GMP over the built-in block.
TEST_F(MsgConnHandshake, KeyAgreementMatchesGmp) {
    uint32_t blockBytes;
    const uint8_t* block = static_cast<const uint8_t*>(MsgConnGetKeyBlock(&blockBytes));
    // The block is a version word, the generator at 4, the 64-byte prime at 8 and the server's
    // public value at 72: 4 + 4 + 64 + 64 = 136.
    ASSERT_EQ(blockBytes, 136u);
    EXPECT_EQ(Load32(block), 1u);
    uint8_t key[20];
    std::memcpy(key, kClientSeed, 20);
    BigNum clientPublic;
    // key is both input and output: it goes in as the client's seed and comes out as the session
    // key.
    MsgKeyAgree(blockBytes, block, key, &clientPublic);

    BigNum seed(20, kClientSeed), exponent;
    // The same seed has to give the same 512-bit exponent that MsgKeyAgree used, or neither
    // comparison below can hold.
    exponent.Random(512, &seed);
    uint32_t expBytes, pubBytes;
    const void* expData = exponent.Bytes(&expBytes);
    const void* pubData = clientPublic.Bytes(&pubBytes);
    mpz_t p, g, server, x, shared, pub;
    mpz_inits(p, g, server, x, shared, pub, nullptr);
    // The arguments -1 and 1 mean least significant byte first, in units of one byte, which is how
    // the block stores its numbers.
    mpz_import(p, 64, -1, 1, 0, 0, block + 8);
    mpz_set_ui(g, Load32(block + 4));
    mpz_import(server, 64, -1, 1, 0, 0, block + 72);
    mpz_import(x, expBytes, -1, 1, 0, 0, expData);
    mpz_powm(shared, server, x, p);
    mpz_powm(pub, g, x, p);
    // Zeroed because mpz_export writes only the significant bytes; a value shorter than 64 bytes
    // then still compares with zeros at its high end.
    uint8_t sharedBytes[64] = {}, pubExpect[64] = {}, pubGot[64] = {};
    mpz_export(sharedBytes, nullptr, -1, 1, 0, 0, shared);
    mpz_export(pubExpect, nullptr, -1, 1, 0, 0, pub);
    std::memcpy(pubGot, pubData, pubBytes);
    // The session key is the lowest 20 bytes of the 64-byte shared secret.
    EXPECT_EQ(0, std::memcmp(key, sharedBytes, 20));
    EXPECT_EQ(0, std::memcmp(pubGot, pubExpect, 64));
    mpz_clears(p, g, server, x, shared, pub, nullptr);

    // A block of another size or version leaves the key as it was.
    uint8_t untouched[20];
    std::memcpy(untouched, kClientSeed, 20);
    MsgKeyAgree(135, block, untouched, &clientPublic);
    EXPECT_EQ(0, std::memcmp(untouched, kClientSeed, 20));
}

TEST(MsgKeyBlock, SafePrimeAndGenerator) {
    uint32_t blockBytes;
    const uint8_t* block = static_cast<const uint8_t*>(MsgConnGetKeyBlock(&blockBytes));
    mpz_t p, q, g, r, server;
    mpz_inits(p, q, g, r, server, nullptr);
    mpz_import(p, 64, -1, 1, 0, 0, block + 8);
    mpz_import(server, 64, -1, 1, 0, 0, block + 72);
    mpz_set_ui(g, Load32(block + 4));
    EXPECT_EQ(mpz_sizeinbase(p, 2), 512u);
    EXPECT_GT(mpz_probab_prime_p(p, 40), 0);
    // q = (p - 1) / 2, by a shift of one bit: p = 23 gives q = 11. A prime p whose q is prime too
    // is a safe prime.
    mpz_sub_ui(q, p, 1);
    mpz_fdiv_q_2exp(q, q, 1);
    EXPECT_GT(mpz_probab_prime_p(q, 40), 0);
    // g generates the subgroup of prime order q, and the server's value lies in it.
    mpz_powm(r, g, q, p);
    // A result of 1 means that the order of g divides q. With p = 23 and q = 11, 2 passes, since
    // 2048 mod 23 is 1, while 5 gives 22 and fails.
    EXPECT_EQ(mpz_cmp_ui(r, 1), 0);
    mpz_powm(r, server, q, p);
    EXPECT_EQ(mpz_cmp_ui(r, 1), 0);
    // The value 1 would pass the power test too, but it would make every shared secret 1.
    EXPECT_GT(mpz_cmp_ui(server, 1), 0);
    mpz_clears(p, q, g, r, server, nullptr);
}

} // namespace
