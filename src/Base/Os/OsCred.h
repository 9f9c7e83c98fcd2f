// The saved login: one account name and secret per product, kept by the
// system's credential store. Here that is the Secret Service; where none
// runs, nothing is saved and a read finds nothing (never a file in its place).
#pragma once
#include <cstdint>

struct OsCredRecord {
    const char16_t* userName;
    const char16_t* secret;
};

// cred is null when no login is saved (or it cannot be read).
using OsCredReadProc   = void (*)(const OsCredRecord* cred, void* userData);
using OsCredResultProc = void (*)(uint32_t success, void* userData);

// 1 when a credential store answers; without one nothing can be saved.
uint32_t OsCredAvailable();
// At the program's start, before any thread: with no session bus, no library
// starts one for the program (LxSessionBusNoAutostart).
void OsCredNoBusAutostart();
void     OsCredRead(OsCredReadProc proc, void* userData);
// Calls proc with 1 on success, else 0; without proc returns that.
uint32_t OsCredWrite(const char16_t userName[], const char16_t secret[], OsCredResultProc proc, void* userData);
uint32_t OsCredDelete(OsCredResultProc proc, void* userData);
