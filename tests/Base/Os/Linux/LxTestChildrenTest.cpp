// The programs the tests start end within their bound whatever they do: one
// that never ends (a tool waiting on a window that never comes, a peer that
// does not end when its input does) is killed, and its test goes on to fail
// instead of waiting for it forever.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>

#include "support/PeerProcess.h"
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
