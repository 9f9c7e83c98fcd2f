// SIGINT and SIGTERM as a pending quit request.
#pragma once

void LxQuitSignalInstall();
bool LxQuitSignalTake();
// Whether a request waits, without taking it.
bool LxQuitSignalPending();
// How many requests came since the handlers were installed, taken or not.
int LxQuitSignalCount();
