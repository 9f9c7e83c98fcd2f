// Advisory whole-file locks that the kernel drops when their holder ends,
// cleanly or not: the stand-in for named mutexes.
#pragma once

enum LxLockResult { LX_LOCK_ACQUIRED, LX_LOCK_HELD_ELSEWHERE, LX_LOCK_FAILED };

// Opens (creating) the lock file and tries to take its exclusive lock without
// waiting. On LX_LOCK_ACQUIRED *fd holds the lock until LxLockFileRelease.
// Otherwise OsGetLastError tells why.
LxLockResult LxLockFileTry(const char path[], int* fd);
// Waits without time-out for the exclusive lock. False (last error set) when
// the lock file cannot be opened or locked.
bool         LxLockFileWait(const char path[], int* fd);
void         LxLockFileRelease(int fd);

// The folder for lock files: $XDG_RUNTIME_DIR, else the temporary folder.
const char* LxLockFolder();

void LxSleepMs(unsigned ms);
