// SIGINT and SIGTERM as a pending quit request.
#pragma once

void LxQuitSignalInstall();
bool LxQuitSignalTake();
