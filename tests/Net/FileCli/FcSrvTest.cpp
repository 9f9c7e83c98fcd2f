#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Exe/ExeSocket.h"
#include "Base/Os/Linux/LxLookup.h"
#include "Base/Rtl/Mem.h"
#include "Net/FileCli/FcSrv.h"
#include "Net/FileCli/FcSrvInt.h"
#include "peer/PeerFile.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/TimersDue.h"
#include "support/WaitUntil.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

Bytes Packet(uint8_t type, const Bytes& payload, uint8_t seq = FCMSG_FIRST_SEQUENCE) {
    uint32_t size = uint32_t(payload.size()) + 4;
    Bytes    p    = {seq, type, uint8_t(size), uint8_t(size >> 8)};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

Bytes SrvWords(std::initializer_list<uint32_t> words) {
    Bytes b;
    for (uint32_t w : words)
        Put32(b, w);
    return b;
}

Bytes Header(uint32_t fileId, uint32_t output, uint32_t compressed, uint32_t check = 0x1234) {
    return Packet(FCMSG_FILE_HEADER, SrvWords({fileId, output, compressed, check}));
}

Bytes Data(uint32_t count, uint8_t first = 0) {
    Bytes payload(count);
    for (uint32_t i = 0; i < count; ++i)
        payload[i] = uint8_t(first + i * 7);
    return Packet(FCMSG_FILE_DATA, payload);
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct Arrived {
    uint32_t fileId, check, output, compressed;
    Bytes    data;
};
std::vector<Arrived> s_arrived;
uint32_t             s_accept = 1;

uint32_t OnArrived(uint32_t fileId, uint32_t check, uint32_t output, uint32_t compressed,
                   uint8_t* data) {
    s_arrived.push_back({fileId, check, output, compressed, Bytes(data, data + compressed)});
    MemFree(data);
    return s_accept;
}

class FcSrvParse : public ::testing::Test {
protected:
    void SetUp() override {
        s_arrived.clear();
        s_accept = 1;
        FcSrvCallbacks cb = {nullptr, OnArrived, nullptr};
        FcSrvSetCallbacks(&cb);
        server = FcSrvTestAttach();
    }
    void TearDown() override {
        FcSrvTestDetach(server);
        FcSrvSetCallbacks(nullptr);
    }

    // Feeds like the socket layer: unconsumed bytes stay in front of the next read.
    uint32_t Feed(const Bytes& all, uint32_t chunk) {
        Bytes    pending;
        uint32_t pos = 0;
        while (pos < all.size()) {
            uint32_t n = std::min<uint32_t>(chunk, uint32_t(all.size()) - pos);
            pending.insert(pending.end(), all.begin() + pos, all.begin() + pos + n);
            pos += n;
            uint32_t consumed = 0;
            if (!FcSrvReceive(server, pending.data(), uint32_t(pending.size()), &consumed))
                return 0;
            pending.erase(pending.begin(), pending.begin() + consumed);
        }
        return 1;
    }

    FcServer* server = nullptr;
};

TEST_F(FcSrvParse, MalformedStreamsDropTheServer) {
    Bytes big(32768);
    struct Case {
        const char* what;
        Bytes       stream;
        bool        accepted;
    };
    const Case cases[] = {
        {"size 3", {FCMSG_FIRST_SEQUENCE, 1, 3, 0, 0, 0, 0, 0}, false},
        {"size 32773", Cat({Header(9, 40000, 32769), Packet(FCMSG_FILE_DATA, Bytes(32769))}), false},
        {"size 32772 is the largest", Cat({Header(9, 40000, 32768), Packet(FCMSG_FILE_DATA, big)}), true},
        {"wrong sequence byte", Packet(1, SrvWords({0}), 0x10), false},
        {"unstepped next sequence", Packet(1, SrvWords({0}), FCMSG_FIRST_SEQUENCE + 1), false},
        {"second header mid-transfer", Cat({Header(9, 100, 50), Data(10), Header(10, 100, 50)}), false},
        {"data past the compressed size", Cat({Header(9, 100, 50), Data(40), Data(11)}), false},
        {"data without a header", Data(10), false},
        {"empty data packet", Cat({Header(9, 100, 50), Packet(FCMSG_FILE_DATA, {})}), false},
        {"compressed above output", Header(9, 100, 101), false},
        {"output above 63 MiB", Header(9, FCMSG_MAX_FILE_BYTES + 1, 5), false},
        {"zero output", Header(9, 0, 0), false},
        {"file id 0", Header(0, 10, 10), false},
        {"short header", Packet(FCMSG_FILE_HEADER, SrvWords({9, 10, 10})), false},
        {"client type", Packet(FCMSG_REQUEST_FILES, SrvWords({1, 0})), false},
        {"type 16", Packet(16, SrvWords({0})), false},
        {"server info depend id 0", Packet(FCMSG_SERVER_INFO, SrvWords({0, 0, 7, 0, 0, 0, 0})), false},
        {"server info bit 31", Packet(FCMSG_SERVER_INFO, SrvWords({0, 0x80000001u, 7, 0, 0, 0, 0})), false},
        {"server info program id 0", Packet(FCMSG_SERVER_INFO, SrvWords({0, 5, 0, 0, 0, 0, 0})), false},
        {"short server info", Packet(FCMSG_SERVER_INFO, SrvWords({0, 5, 7, 0, 0})), false},
        {"server info", Packet(FCMSG_SERVER_INFO, SrvWords({0, 5, 7, 0, 0, 0, 0})), true},
        {"server info, the second program id wins", Packet(FCMSG_SERVER_INFO, SrvWords({0, 5, 0x80000000u, 0, 0, 0, 9})), true},
        {"types 1, 9 and a cancel reply", Cat({Packet(1, SrvWords({0})), Packet(9, {}), Packet(15, SrvWords({3}))}), true},
        {"type 1 too short", Packet(1, {}), false},
        {"a whole small file", Cat({Header(9, 100, 3), Data(3)}), true},
    };
    for (const Case& c : cases) {
        for (uint32_t chunk : {1u, 7u, 1460u, 100000u}) {
            EXPECT_EQ(Feed(c.stream, chunk), c.accepted ? 1u : 0u) << c.what << " chunk " << chunk;
            EXPECT_EQ(FcSrvTestIsCurrent(server), c.accepted) << c.what << " chunk " << chunk;
            TearDown();
            SetUp();
        }
    }
}

TEST_F(FcSrvParse, FileArrivesWholeAcrossPacketsAndReads) {
    Bytes stream = Cat({Header(77, 5000, 4000, 0xABCD), Data(1000, 1), Data(3000, 2)});
    for (uint32_t chunk : {1u, 3u, 1460u, 8192u}) {
        s_arrived.clear();
        ASSERT_EQ(Feed(stream, chunk), 1u);
        ASSERT_EQ(s_arrived.size(), 1u);
        const Arrived& a = s_arrived[0];
        EXPECT_EQ(a.fileId, 77u);
        EXPECT_EQ(a.check, 0xABCDu);
        EXPECT_EQ(a.output, 5000u);
        EXPECT_EQ(a.compressed, 4000u);
        Bytes expect = Data(1000, 1);
        Bytes second = Data(3000, 2);
        expect.erase(expect.begin(), expect.begin() + 4);
        expect.insert(expect.end(), second.begin() + 4, second.end());
        EXPECT_EQ(a.data, expect);
    }
}

TEST_F(FcSrvParse, UnrequestedFileIsAProtocolError) {
    s_accept = 0;
    EXPECT_EQ(Feed(Cat({Header(5, 10, 10), Data(10)}), 1460), 0u);
    EXPECT_FALSE(FcSrvTestIsCurrent(server));
}

// The refused cancel reply is the packet the log names, not the good file
// that follows it.
TEST_F(FcSrvParse, ACancelReplyToNoCancelIsRefusedAndNamed) {
    static uint32_t replies;
    replies           = 0;
    FcSrvCallbacks cb = {nullptr, OnArrived, [](uint32_t) -> uint32_t { return ++replies < 2; }};
    FcSrvSetCallbacks(&cb);
    LogCapture log;
    Bytes stream = Cat({Packet(FCMSG_CANCEL, SrvWords({3})), Packet(FCMSG_CANCEL, SrvWords({0x77})),
                        Header(9, 100, 3), Data(3)});
    EXPECT_EQ(Feed(stream, 1460), 0u);
    EXPECT_EQ(replies, 2u);
    EXPECT_TRUE(s_arrived.empty());
    EXPECT_TRUE(log.Has(u"cancel reply (file 0x77) when no cancel was sent"));
    EXPECT_EQ(log.Count(u"was not requested"), 0u);
}

uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// With no request outstanding a finished file is acknowledged at once; while
// requests are outstanding only a full window is.
TEST_F(FcSrvParse, AcknowledgesByWindow) {
    ASSERT_EQ(Feed(Cat({Header(5, 100, 100), Data(100)}), 1460), 1u);
    Bytes sent = FcSrvTestTakeSent(server);
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[1], FCMSG_ACK);
    EXPECT_EQ(Load32(sent.data() + 4), 100u);

    FcSrvSetRequestsOutstanding(true);
    Bytes stream = Header(6, 20000, 20000);
    for (int i = 0; i < 20; ++i)
        stream = Cat({stream, Data(1000)});
    ASSERT_EQ(Feed(stream, 1460), 1u);
    sent = FcSrvTestTakeSent(server);
    // One acknowledgement once 16384 bytes were unacknowledged, with the sequence stepped.
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[0], uint8_t(FCMSG_FIRST_SEQUENCE + 1));
    EXPECT_EQ(Load32(sent.data() + 4), 17000u);
    FcSrvSetRequestsOutstanding(false);
}

TEST_F(FcSrvParse, RequestsCarryAPendingAcknowledgement) {
    FcSrvSetRequestsOutstanding(true);
    ASSERT_EQ(Feed(Cat({Header(5, 100, 100), Data(100)}), 1460), 1u);
    EXPECT_TRUE(FcSrvTestTakeSent(server).empty());
    FcRequestEntry entries[2] = {{0x2001, 0}, {0x2002, 0x1FFF}};
    FcSrvSendRequests(2, entries);
    Bytes sent = FcSrvTestTakeSent(server);
    uint8_t seq = FCMSG_FIRST_SEQUENCE + 1;
    Bytes expect = Cat({Packet(FCMSG_ACK, SrvWords({100}), seq),
                        Packet(FCMSG_REQUEST_FILES, SrvWords({0x2001, 0, 0x2002, 0x1FFF}), seq)});
    EXPECT_EQ(sent, expect);
    FcSrvSetRequestsOutstanding(false);
}

// Four quick echoes of the sequence double the window, up to 32768.
TEST_F(FcSrvParse, QuickEchoesWidenTheWindow) {
    uint8_t seq = FCMSG_FIRST_SEQUENCE;
    for (int step = 0; step < 8; ++step) {
        FcRequestEntry entry = {0x3000u + step, 0};
        FcSrvSendRequests(1, &entry);
        seq = uint8_t(seq + 1);
        ASSERT_EQ(Feed(Packet(1, SrvWords({0}), seq), 1460), 1u);
    }
    EXPECT_EQ(FcSrvTestGetWindow(server, 0), 32768u);
    Bytes sent = FcSrvTestTakeSent(server);
    Bytes option = Packet(FCMSG_SET_OPTION, SrvWords({FCMSG_OPTION_WINDOW, 32768}), uint8_t(FCMSG_FIRST_SEQUENCE + 4));
    EXPECT_NE(std::search(sent.begin(), sent.end(), option.begin(), option.end()), sent.end());
}

// ---- The server choice over records of the test's own -------------------------------

class FcSrvChoice : public ::testing::Test {
protected:
    void TearDown() override {
        for (FcServer* srv : servers)
            FcSrvTestDetach(srv);
    }
    FcServer* Add(uint32_t dc, uint32_t latency, uint32_t age = 0) {
        servers.push_back(FcSrvTestAddServer(dc, latency, age));
        return servers.back();
    }
    std::vector<FcServer*> servers;
};

// Below 200 ms the fastest is taken at once, though a data centre is still
// undecided (its only server began connecting a moment ago).
TEST_F(FcSrvChoice, FastServerIsTakenAtOnce) {
    FcServer* fast = Add(0, 180);
    Add(1, 250);
    Add(2, FCSRV_TEST_NOT_READY, 1000);
    EXPECT_EQ(FcSrvTestChoose(), fast);
}

// At 200 ms or more the choice waits until every data centre is decided: one
// without a ready server is decided once two of its servers (or all, when
// fewer) began connecting 3001 to 9999 ms ago.
TEST_F(FcSrvChoice, SlowServersWaitForEveryDataCentre) {
    FcServer* slow = Add(0, 250);
    Add(2, FCSRV_TEST_NOT_READY, 1000);
    EXPECT_EQ(FcSrvTestChoose(), nullptr);
    Add(2, FCSRV_TEST_NOT_READY, 4000);
    EXPECT_EQ(FcSrvTestChoose(), nullptr);
    Add(2, FCSRV_TEST_NOT_READY, 6000);
    EXPECT_EQ(FcSrvTestChoose(), slow);
}

// A current server is replaced only by one at least 50 ms faster.
TEST_F(FcSrvChoice, CurrentIsReplacedOnlyByAClearlyFasterOne) {
    FcServer* current = Add(0, 120);
    EXPECT_EQ(FcSrvTestChoose(), current);
    Add(1, 80);
    EXPECT_EQ(FcSrvTestChoose(), current);
    FcServer* faster = Add(2, 60);
    EXPECT_EQ(FcSrvTestChoose(), faster);
}

// ---- Against the loopback peer, on a clock of the test's own ---------------------------

std::atomic<uint32_t> s_clock{1000000};

uint32_t TestClock() {
    return s_clock;
}

uint32_t SrvResolveToLoopback(const char[], uint32_t addrs[LX_LOOKUP_MAX_ADDRS], uint32_t* count) {
    addrs[0] = 0x0100007F;
    *count   = 1;
    return 0;
}

class FcSrvLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PeerFileWriteContent(folder.Path().c_str(), 2, 4096, 4096, 1));
        server = PeerFileStart(folder.Path().c_str(), nullptr);
        ASSERT_TRUE(server);
        s_clock = 1000000;
        FcSrvSetClock(TestClock);
        LxLookupSetResolver(SrvResolveToLoopback);
    }
    void TearDown() override {
        FcSrvStop();
        PeerFileStop(server);
        LxLookupSetResolver(nullptr);
        FcSrvSetPorts(FCSRV_PORT, FCSRV_PORT_ALT);
        FcSrvSetClock(nullptr);
    }
    uint32_t PeerPort() { return PeerFileGetPort(server); }

    TempFolder      folder;
    PeerFileServer* server = nullptr;
};

// A socket bound to a free loopback port, and the port's number.
int BindLoopback(uint32_t* port) {
    int         fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family      = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size    = sizeof(a);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    *port = ntohs(a.sin_port);
    return fd;
}

bool Logged(const LogCapture& log, const std::u16string& text) {
    return WaitUntil([&] { return log.Has(text.c_str()); });
}

std::u16string Loopback(uint32_t port) {
    std::string text = "127.0.0.1:" + std::to_string(port);
    return std::u16string(text.begin(), text.end());
}

// A loopback port bound but never listening: every connect to it is refused,
// and no other socket takes it while the test runs (a listen port closed
// through the executive may still accept for a moment).
class RefusingPort {
public:
    RefusingPort() { m_fd = BindLoopback(&m_port); }
    ~RefusingPort() { close(m_fd); }
    uint32_t Port() const { return m_port; }

private:
    int      m_fd;
    uint32_t m_port = 0;
};

// A failed connect flips the address to the other port for the next attempt,
// which comes after the address has rested 10 s; the port that worked is adopted.
TEST_F(FcSrvLoopback, FailedConnectFlipsThePort) {
    RefusingPort refusing;
    uint32_t     closedPort = refusing.Port();
    LogCapture   log;
    FcSrvSetPorts(closedPort, PeerPort());
    FcSrvStart(0, nullptr);
    ASSERT_TRUE(WaitUntil([] { return FcSrvGetState() == FILECLI_STATE_CONNECTING; }));
    EXPECT_EQ(FcSrvGetClientPort(), closedPort);
    // The refusal handled, and a tick of the client since on its unmoved clock.
    ASSERT_TRUE(Logged(log, u"FcSrv: cannot connect to " + Loopback(closedPort)));
    ASSERT_TRUE(WaitForTimerPeriod(FCSRV_TICK_MS));
    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTING);
    EXPECT_EQ(PeerFileGetAccepted(server), 0u);
    s_clock += 10000;
    ASSERT_TRUE(WaitUntil([] { return FcSrvGetState() == FILECLI_STATE_CONNECTED; }));
    EXPECT_EQ(FcSrvGetClientPort(), PeerPort());
}

// A silent server is kept for 360 s while nothing is outstanding; with
// requests outstanding it goes after 30 s.
TEST_F(FcSrvLoopback, SilentServerTimesOut) {
    FcSrvSetPorts(PeerPort(), PeerPort());
    FcSrvStart(0, nullptr);
    ASSERT_TRUE(WaitUntil([] { return FcSrvGetState() == FILECLI_STATE_CONNECTED; }));
    s_clock += 359000;
    ASSERT_TRUE(WaitForTimerPeriod(FCSRV_TICK_MS));
    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTED);
    s_clock += 1000;
    ASSERT_TRUE(WaitUntil([&] { return PeerFileGetClosed(server) == 1; }));

    // The address rests 10 s (from its close, which the client may see late)
    // before it is tried again.
    ASSERT_TRUE(WaitUntil([] {
        s_clock += 20;
        return FcSrvGetState() == FILECLI_STATE_CONNECTED;
    }));
    FcSrvSetRequestsOutstanding(true);
    s_clock += 29000;
    ASSERT_TRUE(WaitForTimerPeriod(FCSRV_TICK_MS));
    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTED);
    s_clock += 1000;
    EXPECT_TRUE(WaitUntil([&] { return PeerFileGetClosed(server) == 2; }));
    FcSrvSetRequestsOutstanding(false);
}

// A loopback listener that the kernel accepts for (the handshake completes in
// its backlog) and that never speaks; with closeAtOnce each connection is taken
// and closed.
class QuietListener {
public:
    explicit QuietListener(bool closeAtOnce) : m_close(closeAtOnce) {
        m_fd = BindLoopback(&m_port);
        listen(m_fd, 64);
        if (m_close)
            m_thread = std::thread([this] {
                for (int c; (c = accept(m_fd, nullptr, nullptr)) >= 0;)
                    close(c);
            });
    }
    ~QuietListener() {
        shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        close(m_fd);
    }
    uint32_t Port() const { return m_port; }

private:
    bool        m_close;
    int         m_fd;
    uint32_t    m_port = 0;
    std::thread m_thread;
};

// Servers that are there but never useful, and one that is not there at all,
// never keep the download waiting without a word: each failed connect, each
// drop and why, and every 30 s without progress the state.
TEST_F(FcSrvLoopback, ServersThatAreNeverUsefulAreLogged) {
    RefusingPort refusing;
    uint32_t     closedPort = refusing.Port();
    QuietListener silent(false), closing(true);
    struct Case {
        uint32_t       port;
        std::u16string line, stalled;
    } cases[] = {
        {closedPort, u"FcSrv: cannot connect to " + Loopback(closedPort), u", 0 connected but not answering"},
        {silent.Port(), u"", u" connected but not answering"},
        {closing.Port(), u"FcSrv: " + Loopback(closing.Port()) + u" closed the connection before it was ready",
         u"no file server in use"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        FcSrvSetPorts(c.port, c.port);
        FcSrvStart(0, nullptr);
        if (!c.line.empty()) {
            EXPECT_TRUE(Logged(log, c.line)) << c.port;
        }
        ASSERT_TRUE(WaitForTimerPeriod(FCSRV_TICK_MS));
        EXPECT_FALSE(log.Has(u"FcSrv: no file server in use")) << "not before 30 s";
        s_clock += 30000;
        EXPECT_TRUE(Logged(log, u"FcSrv: no file server in use after 30 s")) << c.port;
        EXPECT_TRUE(Logged(log, c.stalled)) << c.port;
        FcSrvStop();
    }
}

} // namespace
