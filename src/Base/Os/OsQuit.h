// Quit requests from outside the program: SIGINT (Ctrl-C) and SIGTERM.
#pragma once

// Installs the handlers. The first signal asks the program to quit; a second
// one ends the process at once, so a program that hangs while stopping can
// still be ended.
void OsQuitSignalInstall();
// True once per request received since the last call.
bool OsQuitSignalTake();
// Whether a request waits, without taking it.
bool OsQuitSignalPending();
