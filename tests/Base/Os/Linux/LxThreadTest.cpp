// The thread id kept per thread must stay the kernel's: for each thread,
// after many asks, and in a forked child, whose only thread has a new id.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "Base/Os/Linux/LxThread.h"

namespace {

uint32_t KernelId() {
    return uint32_t(syscall(SYS_gettid));
}

}  // namespace

TEST(LxThreadId, IsTheKernelsForEachThreadAndAfterAFork) {
    const uint32_t mine = LxThreadCurrentId();
    EXPECT_EQ(mine, KernelId());
    EXPECT_EQ(LxThreadCurrentId(), mine);

    uint32_t other = 0, otherKernel = 0;
    std::thread t([&] {
        other       = LxThreadCurrentId();
        otherKernel = KernelId();
    });
    t.join();
    EXPECT_EQ(other, otherKernel);
    EXPECT_NE(other, mine);

    // The child answers through its exit code: 0 when its id is its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(LxThreadCurrentId() == KernelId() && LxThreadCurrentId() != mine ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(LxThreadCurrentId(), mine);
}
