// The programs the tests start end within their bound whatever they do: one
// that never ends (a tool waiting on a window that never comes, a peer that
// does not end when its input does) is killed, and its test goes on to fail
// instead of waiting for it forever.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "support/PeerProcess.h"
#include "support/WaitUntil.h"
#include "support/XServer.h"

namespace {

bool Gone(int pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

TEST(LxTestChildren, ProgramsThatNeverEndAreKilledAtTheirBound) {
    EXPECT_EQ(RunProgram({"sleep", "1000"}, 1), -1);
    // What it printed before the bound is kept.
    EXPECT_EQ(RunProgramOutput({"sh", "-c", "echo ready; exec sleep 1000"}, 1), "ready\n");
    // A program that ends in time gives its code and output as ever.
    EXPECT_EQ(RunProgram({"sh", "-c", "exit 3"}, 30), 3);
    EXPECT_EQ(RunProgramOutput({"sh", "-c", "echo done"}, 30), "done\n");
}

TEST(LxTestChildren, APeerThatOutlivesItsInputIsKilledAtTheBound) {
    PeerProcess peer;
    ASSERT_TRUE(PeerProcessStartCommand(&peer, "echo port 7; exec sleep 1000"));
    const int pid = peer.pid;
    EXPECT_FALSE(PeerProcessStop(&peer, 1));
    EXPECT_EQ(peer.pid, -1);
    EXPECT_TRUE(Gone(pid));
    // One that ends with its input stops as before.
    ASSERT_TRUE(PeerProcessStartCommand(&peer, "echo port 8; exec cat > /dev/null"));
    EXPECT_EQ(peer.port, 8u);
    EXPECT_TRUE(PeerProcessStop(&peer, 30));
}

// A peer that cannot start fails at once, saying why, rather than at the
// start's bound (which a loaded machine makes long).
TEST(LxTestChildren, APeerThatCannotStartFailsAtOnceSayingWhy) {
    // A port held for good: a listening socket of the test's own.
    const int held = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family      = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length        = sizeof(address);
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(held, 1), 0);
    ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string heldPort = std::to_string(ntohs(address.sin_port));
    const struct {
        std::string command, why;
    } cases[] = {
        {"exec tools/peer/no_such_peer", "ended before saying its port (exit code 127)"},
        {"exit 3", "ended before saying its port (exit code 3)"},
        {"kill -SEGV $$", "ended before saying its port (signal 11)"},
        {"echo listening; exec cat > /dev/null", "said \"listening\" for its port (exit code 0)"},
        {"echo port; exit 0", "said \"port\" for its port (exit code 0)"},
        {"exec tools/peer/kv_peer --role portal --port " + heldPort, "ended before saying its port (exit code 1)"},
        {"exec tools/peer/kv_peer --role nobody", "ended before saying its port (exit code 2)"},
    };
    for (const auto& c : cases) {
        PeerProcess peer;
        std::string why;
        EXPECT_FALSE(PeerProcessStartCommand(&peer, c.command, &why)) << c.command;
        EXPECT_EQ(why, c.why) << c.command;
        EXPECT_EQ(peer.pid, -1) << c.command;
    }
    close(held);
}

// A peer slow to say its port (a loaded machine's, planted here) is waited
// for, and its line may come in pieces.
TEST(LxTestChildren, APeerSlowToStartIsWaitedFor) {
    PeerProcess peer;
    std::string why;
    ASSERT_TRUE(PeerProcessStartCommand(&peer, "sleep 3; printf po; sleep 1; echo 'rt 9'; exec cat > /dev/null", &why))
        << why;
    EXPECT_EQ(peer.port, 9u);
    EXPECT_TRUE(PeerProcessStop(&peer, 30));
}

namespace {

// A connection to the portal peer with one request answered: the peer has
// accepted it. -1 when it could not be made.
int AnsweredConnection(uint32_t port) {
    const int   fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family      = AF_INET;
    address.sin_port        = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    static constexpr char REQUEST[] = "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::string           answer;
    const bool            answered =
        fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        send(fd, REQUEST, sizeof(REQUEST) - 1, MSG_NOSIGNAL) == ssize_t(sizeof(REQUEST) - 1) &&
        WaitUntil([&] {
            char          buffer[512];
            const ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n > 0)
                answer.append(buffer, size_t(n));
            return n == 0 || answer.find("\r\n\r\n") != std::string::npos;
        }) &&
        answer.rfind("HTTP/1.1 ", 0) == 0;
    if (!answered && fd >= 0)
        close(fd);
    return answered ? fd : -1;
}

// Whether a connection of this machine's port is in TIME_WAIT on its side.
bool TimeWaitOn(uint32_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string   line;
    std::getline(table, line);  // the heading
    for (unsigned local = 0, state = 0; std::getline(table, line);)
        if (std::sscanf(line.c_str(), " %*u: %*x:%x %*x:%*x %x", &local, &state) == 2 && local == port &&
            state == 6)
            return true;
    return false;
}

}  // namespace

// A peer started again on the port of one that ended with connections open
// (killed at its bound, or crashed) takes it at once, while those
// connections are still in TIME_WAIT: a road that restarts its auth peer
// gives it the old port, which the client dials again.
TEST(LxTestChildren, APeerStartsAgainOnThePortItsLastRunsConnectionsHold) {
    PeerProcess first;
    ASSERT_TRUE(PeerProcessStart(&first, "--role portal"));
    const uint32_t port = first.port;
    const int      fd   = AnsweredConnection(port);
    ASSERT_GE(fd, 0) << "the first peer's answer";
    // Its end closes the connection from its side first; ours then closes too.
    ASSERT_EQ(kill(first.pid, SIGKILL), 0);
    PeerProcessStop(&first);
    EXPECT_TRUE(WaitUntil([&] {
        char c;
        return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
    })) << "the first peer's close";
    close(fd);
    ASSERT_TRUE(WaitUntil([&] { return TimeWaitOn(port); })) << "a connection in TIME_WAIT on " << port;

    PeerProcess again;
    std::string why;
    ASSERT_TRUE(PeerProcessStart(&again, "--role portal --port " + std::to_string(port), &why)) << why;
    EXPECT_EQ(again.port, port);
    const int next = AnsweredConnection(port);
    EXPECT_GE(next, 0) << "the second peer's answer";
    if (next >= 0)
        close(next);
    EXPECT_TRUE(PeerProcessStop(&again));
}
