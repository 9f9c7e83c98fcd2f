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

// Runs argv[0] (a path) with envp; inFd and outFd (when >= 0) become its
// standard input and output, errorFd its standard error. The child is killed
// when the thread that started it ends, so a test that fails, asserts or is
// killed leaves nothing running: start long-lived children from the test's
// own thread. The child's pid; -1 when it could not be started.
int SpawnChild(char* const argv[], char* const envp[], int inFd, int outFd, int errorFd);
