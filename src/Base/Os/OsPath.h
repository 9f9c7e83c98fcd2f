// The program's own files and folders, full paths, and folder chains on disk.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Path.h"

// PathCreateDirectories flags.
constexpr uint32_t PATH_CREATE_ALL          = 1;  // every missing folder along the path
constexpr uint32_t PATH_CREATE_REPORT_EXIST = 2;  // an existing folder is reported
constexpr uint32_t PATH_CREATE_OS_ERRORS    = 4;  // return system error codes
constexpr uint32_t PATH_CREATE_DIR_PART     = 8;  // only the folder part of the path

// PathCreateDirectories results without PATH_CREATE_OS_ERRORS.
constexpr uint32_t PATH_CREATE_OK            = 0;
constexpr uint32_t PATH_CREATE_FAILED        = 1;
constexpr uint32_t PATH_CREATE_ACCESS_DENIED = 2;
constexpr uint32_t PATH_CREATE_FILE_IN_WAY   = 3;
constexpr uint32_t PATH_CREATE_EXISTS        = 4;

// PathRemoveDirectories flags.
constexpr uint32_t PATH_REMOVE_UPWARD   = 1;
constexpr uint32_t PATH_REMOVE_DIR_PART = 8;

// PathFindFiles flags and found-file kinds.
constexpr uint32_t PATH_FIND_FILES   = 1;
constexpr uint32_t PATH_FIND_FOLDERS = 2;
constexpr uint32_t PATH_FIND_HIDDEN  = 4;  // names beginning with "."
constexpr uint32_t PATH_FIND_SYSTEM  = 8;  // no such files here
constexpr uint32_t PATH_FIND_RECURSE = 0x10;

struct PathFoundFile {
    uint32_t kind;
    uint64_t size;
    uint64_t writeTime;  // file time
    char16_t path[MAX_PATH];
};

// A null module names the executable; any other value is an address inside
// the module wanted.
// The system's form of a path: UTF-8 of at most this many bytes, either slash
// turned into "/". False (last error set) when it does not convert whole.
constexpr unsigned OS_SYSTEM_PATH_BYTES = 4096;
bool OsPathToSystem(char dst[OS_SYSTEM_PATH_BYTES], const char16_t path[]);

bool PathGetModuleFile(const void* module, char16_t dst[], unsigned dstChars);
bool PathGetExeFile(char16_t dst[], unsigned dstChars);
// False when the executable's path holds bytes that are not UTF-8: its UTF-16
// form would not name it, so PathGetModuleFile answers no path then.
bool PathExeIsUtf8();
bool PathGetProgramFile(char16_t dst[], unsigned dstChars);
bool PathGetExeDir(char16_t dst[], unsigned dstChars);
// The executable's folder + the product code + the extension ("Kv.dat").
bool PathGetInstanceFile(char16_t dst[], unsigned dstChars, const char16_t extension[]);

bool PathGetFull(char16_t dst[], const char16_t path[], unsigned dstChars);
// Never changes the process's current folder.
bool PathGetFullFrom(char16_t dst[], const char16_t path[], unsigned dstChars, const char16_t baseDir[]);

bool PathGetPersonalDir(char16_t dst[], unsigned dstChars);
void PathGetTempDir(char16_t dst[], unsigned dstChars);

uint32_t PathCreateDirectories(const char16_t path[], uint32_t flags);
void     PathRemoveDirectories(const char16_t path[], uint32_t flags);
bool     PathDeleteFile(const char16_t path[]);
bool     PathIsFile(const char16_t path[]);
void     PathFindFiles(TArray<PathFoundFile>* found, const char16_t pattern[], uint32_t flags);

bool OsSetCurrentDirToExe();

// The system calls' shapes over the functions above. Those returning a count
// give the characters written without the terminator, or the characters
// needed with it when dst is too small, and 0 (last error set) on failure.
uint32_t    OsGetCurrentDirectory(uint32_t chars, char16_t dir[]);
bool        OsSetCurrentDirectory(const char16_t dir[]);
// *filePart (when given) points at the name within dst, null for a folder.
uint32_t    OsGetFullPathName(const char16_t path[], uint32_t chars, char16_t dst[],
                              char16_t** filePart);
uint32_t    OsGetModuleFileName(const void* module, char16_t dst[], uint32_t chars);
// The user's documents folder, created when missing.
bool        OsGetPersonalFolder(char16_t dst[], uint32_t chars);
uint32_t    OsGetTempPath(uint32_t chars, char16_t dst[]);
// The program is its executable here: the module named by null.
const void* OsGetProgramModule();
