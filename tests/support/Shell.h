// Runs a shell command (a reference tool) and returns its standard output;
// a failure to start it or a non-zero exit fails the current test.
#pragma once
#include <string>

std::string ShellOutput(const std::string& command);

// A child's exit code (128 + the signal when a signal ended it); after the
// time-out the child is killed and the result is -1. The time-out is a quiet
// machine's, grown by a loaded one's slowdown as WaitUntil's, so that a
// child that a loaded machine holds back (the content writer, a program's
// end) is waited for and only one that never ends is killed.
int WaitForExit(int pid, int seconds);
