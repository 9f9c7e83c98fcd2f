// File-system paths as the system sees them: UTF-8, "/"-separated. Failures
// return a system error code (OsError.h) and set the thread's last error.
#pragma once
#include <cstdint>

enum LxPathKind : uint32_t {
    LX_PATH_MISSING = 0,
    LX_PATH_FILE    = 1,
    LX_PATH_DIR     = 2,
};

struct LxPathInfo {
    uint32_t kind;
    uint32_t isLink;    // the name itself is a symbolic link
    uint32_t readOnly;  // nobody may write it
    uint64_t size;
    uint64_t writeTime; // file time (100 ns units since 1601)
};

// Full path of the running executable (/proc/self/exe).
uint32_t LxPathGetExe(char dest[], unsigned bytes);
// Full path of the file of the module that holds an address.
uint32_t LxPathGetModule(const void* address, char dest[], unsigned bytes);
uint32_t LxPathGetCwd(char dest[], unsigned bytes);
uint32_t LxPathSetCwd(const char path[]);

// The user's documents folder (XDG_DOCUMENTS_DIR, then the user-dirs file,
// then ~/Documents) and the temporary folder ($TMPDIR, else /tmp), without a
// trailing slash.
uint32_t LxPathGetDocumentsDir(char dest[], unsigned bytes);
// Any folder of the user-dirs file by its name ("DESKTOP"), with the folder
// under the home folder to use when none is set ("Desktop").
uint32_t LxPathGetUserDir(const char name[], const char fallback[], char dest[], unsigned bytes);
// $XDG_DATA_HOME, else ~/.local/share.
uint32_t LxPathGetDataHome(char dest[], unsigned bytes);
uint32_t LxPathGetTempDir(char dest[], unsigned bytes);

uint32_t LxPathStat(const char path[], LxPathInfo* info);
uint32_t LxPathCreateDir(const char path[]);
uint32_t LxPathRemoveDir(const char path[]);
uint32_t LxPathMove(const char from[], const char to[]);
uint32_t LxPathDiskFree(const char path[], uint64_t* bytes);
uint32_t LxPathDeleteFile(const char path[]);
// Read-only takes every write permission away; writable gives the owner's back.
uint32_t LxPathSetReadOnly(const char path[], bool readOnly);

// Calls the callback for every entry of a folder but "." and "..".
using LxPathEntryProc = void (*)(const char name[], const LxPathInfo& info, void* param);
uint32_t LxPathListDir(const char dir[], LxPathEntryProc proc, void* param);
