// Quit requests from outside the program: SIGINT (Ctrl-C) and SIGTERM.
#pragma once

// Installs the handlers, with no request counted yet. The first signal asks
// the program to quit; a second one ends the process at once, so a program
// that hangs while stopping can still be ended.
void OsQuitSignalInstall();
// True once per request received since the last call.
bool OsQuitSignalTake();
// Whether a request waits, without taking it.
bool OsQuitSignalPending();
// How many requests came so far, taken or not: a wait that another thread's
// loop may race for the request compares counts.
int OsQuitSignalCount();

// The exit code the program ends with. A failure that a script or a service
// manager must tell from a good run (a download that failed, an archive that
// does not open, a second copy) sets a non-zero code; the first one set stays.
void OsExitCodeSet(int code);
int  OsExitCodeGet();
