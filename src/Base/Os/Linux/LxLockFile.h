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

// The longest folder a lock file may go in: the window lock's name is up to
// 272 characters, and its path is built in 512.
constexpr unsigned LX_LOCK_FOLDER_CHARS = 224;

// $XDG_RUNTIME_DIR when it names a folder this user can write in, short enough
// for the lock names; nullptr otherwise (said once in the log).
const char* LxRuntimeFolder();
// The folder for lock files: the runtime folder, else $TMPDIR, else /tmp.
const char* LxLockFolder();
// The lock file `name` in LxLockFolder(). In the shared temporary folder the
// name ends in "-u<uid>": another user's lock there must not stop this one.
void        LxLockPath(const char name[], char path[], unsigned chars);

void LxSleepMs(unsigned ms);
