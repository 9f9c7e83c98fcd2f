// Runs a shell command (a reference tool) and returns its standard output;
// a failure to start it or a non-zero exit fails the current test.
#pragma once
#include <string>

std::string ShellOutput(const std::string& command);
