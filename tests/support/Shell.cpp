/*
 * Runs a command through popen and gathers its output, and collects a child's exit by polling
 * waitpid without blocking until a time-out.
 */
#include "Shell.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>

#include "support/WaitUntil.h"

std::string ShellOutput(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    std::string out;
    char        buf[256];
    while (pipe && fgets(buf, sizeof(buf), pipe))
        out += buf;
    if (pipe) {
        EXPECT_EQ(pclose(pipe), 0) << command;
    }
    return out;
}

int WaitForExit(int pid, int seconds) {
    int        status = 0;
    auto       gone   = [&] { return waitpid(pid, &status, WNOHANG) == pid; };
    // A bound of 0 ends the child now, whatever the machine.
    const bool ended  = gone() || (seconds > 0 && WaitUntil(gone, uint32_t(seconds) * 1000, 10));
    if (ended)
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    kill(pid, SIGKILL);
    // The killed child stays a zombie until this wait collects it.
    waitpid(pid, nullptr, 0);
    return -1;
}
