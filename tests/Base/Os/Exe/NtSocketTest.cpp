#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Base/Os/Exe/ExeSocket.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Os/ExeTime.h"
#include "support/WaitUntil.h"

namespace {

// What one socket's notify procedure saw; its address is the user parameter.
struct Seen {
    std::mutex            lock;
    std::string           received;
    std::vector<std::string> buffers;  // every read notification's whole buffer
    std::atomic<uint32_t> connected{0}, failed{0}, closed{0}, accepted{0}, writes{0};
    std::atomic<NtSocket*> sock{nullptr};
    // How much a read notification consumes (~0u: all) and what it returns.
    uint32_t              consume = ~0u;
    uint32_t              keepReading = 1;
    uint32_t              onConnected = 1;
    bool                  echo = false;  // send back what each read notification consumes
    std::atomic<uint32_t> afterDelete{0};
    bool                  deleted = false;

    std::string Received() {
        std::lock_guard<std::mutex> held(lock);
        return received;
    }
};

// Where a listen port's accepted connections report.
Seen* s_acceptInto;

uint32_t Record(NtSocket* sock, uint32_t code, void* data, uintptr_t* param) {
    if (code == NOTIFY_SOCKET_ACCEPTED) {
        auto* rec = static_cast<IoSocketAcceptNotify*>(data);
        EXPECT_EQ(rec->remoteAddr.address, htonl(INADDR_LOOPBACK));
        *param = reinterpret_cast<uintptr_t>(s_acceptInto);
        s_acceptInto->sock = sock;
        s_acceptInto->accepted++;
        return 1;
    }
    if (code == NOTIFY_SOCKET_CONNECT_FAILED) {
        auto* rec = static_cast<IoSocketConnectNotify*>(data);
        EXPECT_FALSE(sock);
        EXPECT_FALSE(param);
        reinterpret_cast<Seen*>(rec->param)->failed++;
        return 0;
    }
    if (code == NOTIFY_SOCKET_CONNECTED)
        *param = static_cast<IoSocketConnectNotify*>(data)->param;
    Seen* seen = reinterpret_cast<Seen*>(*param);
    if (!seen)
        return 0;
    if (seen->deleted)
        seen->afterDelete++;
    switch (code) {
        case NOTIFY_SOCKET_CONNECTED:
            seen->sock = sock;
            seen->connected++;
            return seen->onConnected;
        case NOTIFY_SOCKET_CLOSED:
            seen->closed++;
            return 0;
        case NOTIFY_SOCKET_WRITE:
            seen->writes++;
            return 1;
        case NOTIFY_SOCKET_READ: {
            auto* rec = static_cast<IoSocketReadNotify*>(data);
            std::lock_guard<std::mutex> held(seen->lock);
            std::string all(reinterpret_cast<char*>(rec->buffer), rec->bytes);
            seen->buffers.push_back(all);
            rec->consumed = seen->consume < rec->bytes ? seen->consume : rec->bytes;
            seen->received += all.substr(0, rec->consumed);
            if (seen->echo && rec->consumed)
                IoSocketSend(sock, rec->buffer, rec->consumed);
            return seen->keepReading;
        }
        default:
            return 0;
    }
}

// A second notify procedure, for cancelling by procedure.
uint32_t RecordOther(NtSocket* sock, uint32_t code, void* data, uintptr_t* param) {
    return Record(sock, code, data, param);
}

// The peer: plain sockets of the system on 127.0.0.1.
struct Peer {
    int      listener = -1;
    uint16_t port = 0;

    explicit Peer(int backlog = 16, int recvBuffer = 0) {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        if (recvBuffer)
            setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &recvBuffer, sizeof(recvBuffer));
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
        socklen_t length = sizeof(sa);
        getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &length);
        port = ntohs(sa.sin_port);
        listen(listener, backlog);
    }
    ~Peer() { close(listener); }

    int Accept() {
        pollfd p = {listener, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            return -1;
        return accept(listener, nullptr, nullptr);
    }
    NetAddress Address() const {
        NetAddress addr = {};
        addr.family = NET_ADDRESS_FAMILY_IPV4;
        addr.port = htons(port);
        addr.address = htonl(INADDR_LOOPBACK);
        return addr;
    }
};

// Reads exactly n bytes (fewer when the connection ends); errno tells why.
std::string ReadBytes(int fd, size_t n) {
    std::string out;
    char buffer[65536];
    while (out.size() < n) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            break;
        ssize_t got = recv(fd, buffer, std::min(sizeof(buffer), n - out.size()), 0);
        if (got <= 0)
            break;
        out.append(buffer, size_t(got));
    }
    return out;
}

void Connect(Peer& peer, Seen* seen, const std::string& first, uint32_t timeoutMs = 0,
             uint32_t* cancelId = nullptr, uint32_t sendBuffer = 0,
             IoSocketNotifyProc proc = Record) {
    NetAddress addr = peer.Address();
    uint32_t id = 0;
    IoSocketConnect(cancelId ? cancelId : &id, &addr, proc, reinterpret_cast<uintptr_t>(seen),
                    first.data(), uint32_t(first.size()), timeoutMs, 0, 0, sendBuffer, 0);
}

// Connects with one byte of first data; the peer's end of the connection.
int Open(Peer& peer, Seen& seen) {
    Connect(peer, &seen, "x");
    int fd = peer.Accept();
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(WaitUntil([&] { return seen.connected.load() == 1; }));
    return fd;
}

// Waits for the close notification and deletes the socket.
void Finish(Seen& seen) {
    ASSERT_TRUE(WaitUntil([&] { return seen.closed.load() == 1; }));
    seen.deleted = true;
    IoSocketDelete(seen.sock);
}

class NtSocketTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_TRUE(WaitUntil([] {
            return !IoGetPerfCounter(IOPERF_SOCKETS_OPEN) &&
                   !IoGetPerfCounter(IOPERF_CONNECTS_PENDING) &&
                   !IoGetPerfCounter(IOPERF_SOCKET_QUEUED_BYTES) &&
                   !IoGetPerfCounter(IOPERF_SOCKET_SENDING_BYTES);
        }));
        IoSocketSetClock(nullptr);
    }
};

TEST_F(NtSocketTest, ConnectCarriesFirstDataThenEchoes) {
    Peer peer;
    Seen seen;
    Connect(peer, &seen, "HELLO first");
    int fd = peer.Accept();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReadBytes(fd, 11), "HELLO first");
    ASSERT_TRUE(WaitUntil([&] { return seen.connected.load() == 1; }));
    ASSERT_EQ(send(fd, "world", 5, 0), 5);
    ASSERT_TRUE(WaitUntil([&] { return seen.Received() == "world"; }));
    std::string big(100000, 'x');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 26);
    EXPECT_EQ(IoSocketSend(seen.sock, big.data(), uint32_t(big.size())), 1u);
    EXPECT_EQ(ReadBytes(fd, big.size()), big);
    // Echo what the peer sends back, in full.
    ASSERT_EQ(send(fd, big.data(), big.size(), 0), ssize_t(big.size()));
    ASSERT_TRUE(WaitUntil([&] { return seen.Received().size() == 5 + big.size(); }));
    EXPECT_EQ(seen.Received(), "world" + big);
    for (const std::string& b : seen.buffers)
        EXPECT_LE(b.size(), SOCKET_BUFFER_BYTES);
    IoSocketDisconnect(seen.sock);
    Finish(seen);
    close(fd);
    EXPECT_EQ(seen.failed.load(), 0u);
}

// A burst far larger than the owner's buffer is handed on in pieces from one
// read of the system; replies sent from inside those notifications leave
// together, in order, with nothing lost.
TEST_F(NtSocketTest, RepliesToABurstLeaveInOrder) {
    Peer peer;
    Seen seen;
    seen.echo = true;
    int fd = Open(peer, seen);
    ASSERT_EQ(ReadBytes(fd, 1), "x");  // the connect's first data
    std::string burst(300000, '\0');
    uint32_t x = 27;
    for (char& c : burst)
        c = char((x = x * 1103515245u + 12345u) >> 24);
    ASSERT_EQ(send(fd, burst.data(), burst.size(), 0), ssize_t(burst.size()));
    EXPECT_EQ(ReadBytes(fd, burst.size()), burst);
    EXPECT_EQ(seen.Received(), burst);
    IoSocketDisconnect(seen.sock);
    Finish(seen);
    close(fd);
}

TEST_F(NtSocketTest, UnconsumedBytesStayAtTheFrontOfTheBuffer) {
    Peer peer;
    Seen seen;
    seen.consume = 4;
    int fd = Open(peer, seen);
    send(fd, "0123456789", 10, 0);
    ASSERT_TRUE(WaitUntil([&] { return seen.Received() == "0123"; }));
    send(fd, "AB", 2, 0);
    ASSERT_TRUE(WaitUntil([&] { return seen.Received() == "01234567"; }));
    {
        std::lock_guard<std::mutex> held(seen.lock);
        ASSERT_EQ(seen.buffers.size(), 2u);
        EXPECT_EQ(seen.buffers[1], "456789AB");
    }
    IoSocketDisconnect(seen.sock);
    Finish(seen);
    close(fd);
}

// An owner that consumes nothing of a full buffer can never be given more:
// receiving stops and the connection closes.
TEST_F(NtSocketTest, ConsumingNothingOfAFullBufferCloses) {
    Peer peer;
    Seen seen;
    seen.consume = 0;
    int fd = Open(peer, seen);
    std::string data(3000, 'q');
    send(fd, data.data(), data.size(), 0);
    Finish(seen);
    std::lock_guard<std::mutex> held(seen.lock);
    EXPECT_EQ(seen.buffers.back().size(), SOCKET_BUFFER_BYTES);
    close(fd);
}

TEST_F(NtSocketTest, RefusingTheConnectionClosesAtOnce) {
    Peer peer;
    Seen seen;
    seen.onConnected = 0;
    Connect(peer, &seen, "x");
    int fd = peer.Accept();
    Finish(seen);
    EXPECT_EQ(seen.connected.load(), 1u);
    EXPECT_EQ(ReadBytes(fd, 2), "x");  // the first data, then the end
    close(fd);
}

TEST_F(NtSocketTest, AbortiveCloseIsAResetForThePeer) {
    Peer peer;
    Seen seen;
    int fd = Open(peer, seen);
    IoSocketDisconnect(seen.sock);
    IoSocketDisconnect(seen.sock);  // already closed: no effect
    Finish(seen);
    char buffer[16];
    pollfd p = {fd, POLLIN, 0};
    poll(&p, 1, 5000);
    errno = 0;
    EXPECT_EQ(recv(fd, buffer, 1, 0), 1);  // the first data
    EXPECT_EQ(recv(fd, buffer, sizeof(buffer), 0), -1);
    EXPECT_EQ(errno, ECONNRESET);
    close(fd);
}

}  // namespace

namespace {

// This process's connects out to 127.0.0.1:port that have had no answer
// yet, as the kernel has them (SYN_SENT in /proc/net/tcp), but the given
// sockets: a connect is closed the moment it is cancelled, so this tells
// which are still out without waiting for their notifications. Only this
// process's: the table holds every process's sockets, and a port number
// is used again by the tests running beside this one.
size_t ConnectsOutTo(uint16_t port, const std::vector<int>& leaving = {}) {
    std::set<unsigned long> own, left;
    for (const std::filesystem::directory_entry& fd :
         std::filesystem::directory_iterator("/proc/self/fd", std::filesystem::directory_options::skip_permission_denied)) {
        std::error_code   error;
        const std::string link = std::filesystem::read_symlink(fd.path(), error).string();
        if (!error && link.starts_with("socket:["))
            own.insert(std::stoul(link.substr(8)));
    }
    for (const int fd : leaving) {
        struct stat st = {};
        if (fstat(fd, &st) == 0)
            left.insert(st.st_ino);
    }
    FILE* f = std::fopen("/proc/net/tcp", "r");
    if (!f)
        return 0;
    size_t        out = 0;
    char          line[512];
    unsigned      address = 0, remote = 0, state = 0;
    unsigned long inode = 0;
    while (std::fgets(line, sizeof(line), f))
        if (std::sscanf(line, " %*u: %*x:%*x %x:%x %x %*x:%*x %*x:%*x %*x %*u %*u %lu", &address, &remote, &state,
                        &inode) == 4 &&
            address == htonl(INADDR_LOOPBACK) && remote == port && state == 2 && own.count(inode) &&
            !left.count(inode))
            ++out;
    std::fclose(f);
    return out;
}

// A peer whose accept queue is full: further connects are never answered.
struct BlackHole : Peer {
    int filler[2];
    bool full = false;  // the first filler's connection fills the queue
    BlackHole() : Peer(0) {
        for (int& fd : filler) {
            fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            NetAddress addr = Address();
            sockaddr_in sa = {};
            sa.sin_family = AF_INET;
            sa.sin_port = addr.port;
            sa.sin_addr.s_addr = addr.address;
            connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
        }
        full = WaitUntil([&] {
            pollfd p = {filler[0], POLLOUT, 0};
            return poll(&p, 1, 0) == 1 && (p.revents & POLLOUT);
        });
    }
    ~BlackHole() {
        for (int fd : filler)
            close(fd);
    }
};

TEST_F(NtSocketTest, CancelByIdAndById0) {
    BlackHole hole;
    ASSERT_TRUE(hole.full);
    // The second filler's connect is out too, and not counted.
    const std::vector<int> fillers(std::begin(hole.filler), std::end(hole.filler));
    ASSERT_EQ(ConnectsOutTo(hole.port, fillers), 0u);
    Seen a, b, c, other;
    uint32_t idA = 0, idB = 0, idC = 0, idOther = 0;
    Connect(hole, &a, "x", 60000, &idA);
    Connect(hole, &b, "x", 60000, &idB);
    Connect(hole, &c, "x", 60000, &idC);
    Connect(hole, &other, "x", 60000, &idOther, 0, RecordOther);
    EXPECT_TRUE(idA & 1);
    EXPECT_NE(idA, idB);
    ASSERT_TRUE(WaitUntil([&] { return ConnectsOutTo(hole.port, fillers) == 4; }))
        << ConnectsOutTo(hole.port, fillers) << " of the 4 connects out";
    ASSERT_EQ(a.failed + b.failed + c.failed + other.failed, 0u);  // still connecting

    IoSocketCancelConnect(Record, idB);
    EXPECT_EQ(ConnectsOutTo(hole.port, fillers), 3u) << "only B's connect ended";
    ASSERT_TRUE(WaitUntil([&] { return b.failed.load() == 1; }));
    EXPECT_EQ(a.failed + c.failed + other.failed, 0u);

    IoSocketCancelConnect(Record, 0);
    EXPECT_EQ(ConnectsOutTo(hole.port, fillers), 1u) << "another procedure's connect stays";
    ASSERT_TRUE(WaitUntil([&] { return a.failed.load() == 1 && c.failed.load() == 1; }));
    EXPECT_EQ(other.failed.load(), 0u);
    IoSocketCancelConnect(RecordOther, idOther);
    ASSERT_TRUE(WaitUntil([&] { return other.failed.load() == 1; }));
    for (Seen* s : {&a, &b, &c, &other}) {
        EXPECT_EQ(s->failed.load(), 1u);
        EXPECT_EQ(s->connected.load() + s->closed.load(), 0u);
    }
}

TEST_F(NtSocketTest, ConnectsThatGetNoAnswerTimeOut) {
    BlackHole hole;
    ASSERT_TRUE(hole.full);
    Seen seen;
    uint32_t start = ExeTimeGetMs();
    Connect(hole, &seen, "x", 300);
    ASSERT_TRUE(WaitUntil([&] { return seen.failed.load() == 1; }));
    EXPECT_GE(int32_t(ExeTimeGetMs() - start), 300);
    Peer closedPort;
    NetAddress addr = closedPort.Address();
    close(closedPort.listener);  // nothing listens there any more
    closedPort.listener = -1;
    Seen refused;
    uint32_t id;
    IoSocketConnect(&id, &addr, Record, reinterpret_cast<uintptr_t>(&refused), "x", 1, 0, 0, 0,
                    0, 0);
    ASSERT_TRUE(WaitUntil([&] { return refused.failed.load() == 1; }));
}

// Blocks the connection: the peer accepts but never reads.
int Stall(Peer& peer, Seen& seen) {
    Connect(peer, &seen, "x", 0, nullptr, 4096);
    int fd = peer.Accept();
    EXPECT_TRUE(WaitUntil([&] { return seen.connected.load() == 1; }));
    std::string chunk(65536, 's');
    for (int i = 0; i < 1000 && !IoSocketGetSendCount(seen.sock); ++i)
        IoSocketSend(seen.sock, chunk.data(), uint32_t(chunk.size()));
    EXPECT_GE(IoSocketGetSendCount(seen.sock), 1u);
    return fd;
}

TEST_F(NtSocketTest, SmallSendsBehindAStalledOneShareQueuedBuffers) {
    Peer peer(16, 4096);
    Seen seen;
    int fd = Stall(peer, seen);
    uint32_t ops = IoSocketGetSendCount(seen.sock);
    std::string sequence;
    for (int i = 0; i < 40; ++i)
        sequence += char('A' + i % 26);
    // 100 bytes go into a new 4,096-byte buffer, 100 more into the same one.
    std::string hundred = sequence + sequence + sequence.substr(0, 20);
    IoSocketSend(seen.sock, hundred.data(), 100);
    EXPECT_EQ(IoSocketGetSendCount(seen.sock), ops + 1);
    IoSocketSend(seen.sock, hundred.data(), 100);
    EXPECT_EQ(IoSocketGetSendCount(seen.sock), ops + 1);
    // 5,000 more fill it and start one more.
    std::string tail(5000, 't');
    IoSocketSend(seen.sock, tail.data(), 5000);
    EXPECT_EQ(IoSocketGetSendCount(seen.sock), ops + 2);
    // Nothing is lost or reordered when the peer reads.
    std::string all;
    char buffer[65536];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 2000) != 1)
            break;
        ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        all.append(buffer, size_t(n));
        if (all.size() >= 5200 && all.compare(all.size() - 5200, 5200,
                                             hundred + hundred + tail) == 0)
            break;
    }
    ASSERT_GE(all.size(), 5200u);
    EXPECT_EQ(all.substr(all.size() - 5200), hundred + hundred + tail);
    EXPECT_EQ(all.find_first_not_of('s', 1), all.size() - 5200);
    ASSERT_TRUE(WaitUntil([&] { return IoSocketGetSendCount(seen.sock) == 0; }));
    IoSocketDisconnect(seen.sock);
    Finish(seen);
    close(fd);
}

std::atomic<uint32_t> s_fakeNow;
uint32_t FakeNow() {
    return s_fakeNow.load();
}

// A send behind a queued one that waited 120 s, on a connection older than
// 180 s, drops the connection and fails. The wait is the first queued send's,
// not that of a send already under way ahead of it.
TEST_F(NtSocketTest, BacklogLimitsDropTheConnection) {
    struct Case {
        uint32_t issuedAfter;  // ms after the connect: the send under way
        uint32_t queuedAfter;  // the first one queued behind it
        uint32_t sendAt;
        bool     dropped;
    } cases[] = {
        {100000, 100000, 100000 + 119999, false},
        {100000, 100000, 100000 + 120000, true},
        {10000, 10000, 179999, false},
        {10000, 10000, 180000, true},
        {10000, 70000, 70000 + 119999, false},
        {10000, 70000, 70000 + 120000, true},
    };
    IoSocketSetClock(FakeNow);
    for (const Case& c : cases) {
        Peer peer(16, 4096);
        Seen seen;
        s_fakeNow = 0x7FFF0000;  // near a signed wrap
        uint32_t base = s_fakeNow;
        Connect(peer, &seen, "\x11", 0, nullptr, 4096);
        int fd = peer.Accept();
        ASSERT_TRUE(WaitUntil([&] { return seen.connected.load() == 1; }));
        s_fakeNow = base + c.issuedAfter;
        std::string chunk(65536, 's');
        for (int i = 0; i < 1000 && !IoSocketGetSendCount(seen.sock); ++i)
            IoSocketSend(seen.sock, chunk.data(), uint32_t(chunk.size()));
        s_fakeNow = base + c.queuedAfter;
        ASSERT_EQ(IoSocketSend(seen.sock, chunk.data(), uint32_t(chunk.size())), 1u);
        ASSERT_EQ(IoSocketGetSendCount(seen.sock), 2u) << "one under way, one queued";
        s_fakeNow = base + c.sendAt;
        int32_t drops = IoGetPerfCounter(IOPERF_BACKLOG_DROPS);
        EXPECT_EQ(IoSocketSend(seen.sock, "abc", 3), c.dropped ? 0u : 1u) << c.sendAt;
        EXPECT_EQ(IoGetPerfCounter(IOPERF_BACKLOG_DROPS) - drops, c.dropped ? 1 : 0);
        if (!c.dropped)
            IoSocketDisconnect(seen.sock);
        Finish(seen);
        close(fd);
    }
}

TEST_F(NtSocketTest, ListenPortsAcceptAndIdentifyOnlyWhatTheyCannotHandOn) {
    s_fakeNow = 1000;
    IoSocketSetClock(FakeNow);
    Seen seen;
    s_acceptInto = &seen;
    // The counters are the process's: what earlier tests counted stays.
    const int32_t accepted = IoGetPerfCounter(IOPERF_ACCEPTED);
    const int32_t unidentified = IoGetPerfCounter(IOPERF_UNIDENTIFIED_CLOSED);
    NtListenPort* owned = IoListenCreate(0, Record, 0, 0, htonl(INADDR_LOOPBACK));
    NtListenPort* bare = IoListenCreate(0, nullptr, 0, 0, htonl(INADDR_LOOPBACK));
    ASSERT_TRUE(owned && bare);
    uint32_t ports[2] = {IoListenGetPort(owned), IoListenGetPort(bare)};
    int fds[2];
    for (int i = 0; i < 2; ++i) {
        fds[i] = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(uint16_t(ports[i]));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fds[i], reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
    }
    ASSERT_TRUE(WaitUntil([&] { return IoGetPerfCounter(IOPERF_ACCEPTED) == accepted + 2; }));
    ASSERT_TRUE(WaitUntil([&] { return seen.accepted.load() == 1; }));

    s_fakeNow = 1000 + SOCKET_IDENTIFY_MS;
    IoSocketIdentifyCheck();
    EXPECT_EQ(IoGetPerfCounter(IOPERF_UNIDENTIFIED_CLOSED) - unidentified, 1);
    char c;
    pollfd p = {fds[1], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_EQ(recv(fds[1], &c, 1, 0), -1);  // reset
    ASSERT_TRUE(WaitUntil([] { return IoGetPerfCounter(IOPERF_SOCKETS_OPEN) == 1; }));
    EXPECT_EQ(IoSocketIdentifyCheck(), EXE_TIMER_UNARMED);  // nothing left to identify
    // The owned connection is alive.
    ASSERT_EQ(send(fds[0], "ping", 4, 0), 4);
    ASSERT_TRUE(WaitUntil([&] { return seen.Received() == "ping"; }));
    EXPECT_EQ(IoGetPerfCounter(IOPERF_SOCKETS_OPEN), 1);
    IoListenClose(owned);
    IoListenClose(bare);
    IoSocketDisconnect(seen.sock);
    Finish(seen);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(NtSocketTest, DeletingASocketARequestHoldsIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Peer peer;
            Seen seen;
            Connect(peer, &seen, "x");
            int fd = peer.Accept();
            WaitUntil([&] { return seen.connected.load() == 1; });
            (void)fd;
            IoSocketDelete(seen.sock);
        },
        "still held");
}

}  // namespace
