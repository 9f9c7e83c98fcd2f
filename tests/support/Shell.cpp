#include "Shell.h"

#include <gtest/gtest.h>

#include <cstdio>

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
