// Starts a program as a child of the test, with the test's environment changed.
#pragma once
#include <string>
#include <vector>

// args[0] is the program's path. Each "NAME=value" of set replaces that
// variable, each name of unset is removed. The child's pid; -1 when it could
// not be started.
// errorFile, when given, receives the child's standard error stream.
int SpawnProgram(const std::vector<std::string>& args, const std::vector<std::string>& set,
                 const std::vector<std::string>& unset = {}, const std::string& errorFile = "");
