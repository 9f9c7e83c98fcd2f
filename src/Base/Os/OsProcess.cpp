/*
 * Keeps one process-wide record with a lock, the crash folder and the application name, and wraps
 * the Linux layer's calls for the x87 control word, names, environment and error stream. State
 * builds the record on first use and registers OsCrashFolderGet with the error dump code. The
 * crash folder is settled by the first set or get that finds a path, and stays from then on. Names
 * and settings arrive as 8-bit text and leave as UTF-16 through StrToWide.
 */
#include "Base/Os/OsProcess.h"

#include "Base/Os/ErrDump.h"
#include "Base/Os/Linux/LxMachine.h"
#include "Base/Os/Linux/LxProcess.h"
#include "Base/Os/Lock.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

// An empty crashFolder means none is chosen yet.
struct ProcessState {
    Lock     lock;
    char16_t crashFolder[OS_CRASH_FOLDER_CHARS] = {};
    char     appName[OS_APP_NAME_BYTES] = "The application";
    ProcessState() { LockInit(&lock); }
};

// The static's initializer runs once even when threads race for it. The record is never freed, so
// code running late in process exit can still use it.
ProcessState& State() {
    static ProcessState* s_state = [] {
        // From now on crash reports go to this folder.
        ErrSetCrashFolderProc(OsCrashFolderGet);
        return new ProcessState;
    }();
    return *s_state;
}


// The computer and user names, converted; cut at maxChars characters.
void NameToWide(bool ok, const char name[], uint32_t maxChars, char16_t out[], uint32_t capacity) {
    if (!capacity)
        return;
    out[0] = 0;
    if (!ok)
        return;
    char cut[260];
    // The computer name passes 15 + 1 = 16 here and the user name 257, the extra one being for the
    // terminator.
    StrCopyA(cut, name, maxChars + 1 < sizeof(cut) ? maxChars + 1 : sizeof(cut));
    StrToWide(out, cut, capacity);
}

// A setting dropped without a word looks like one never made.
void TooLong(const char name[], uint32_t capacity) {
    // A capacity of 0 would wrap to 4294967295 without the test.
    LogMsg(LOG_ERROR, "%s is longer than %u characters; left out", name, capacity ? capacity - 1 : 0);
}

}  // namespace

uint32_t OsFpuGetPrecision() {
    return LxFpuGetControlWord() & 0x300;
}

uint32_t OsFpuSetPrecision(uint32_t bits) {
    uint16_t word = LxFpuGetControlWord();
    uint32_t old = word & 0x300;
    if (old == bits)
        return bits;
    // Replaces the two precision bits and keeps the rounding and exception bits: 0x037F with bits
    // 0x200 becomes 0x027F, and 0x300 is returned.
    LxFpuSetControlWord(uint16_t((word & ~0x300) | (bits & 0x300)));
    return old;
}

void OsCrashFolderSet(const char16_t path[]) {
    ProcessState& s = State();
    LockScope held(&s.lock);
    if (s.crashFolder[0])
        return;
    StrCopy(s.crashFolder, path, OS_CRASH_FOLDER_CHARS);
    PathCreateDirectories(s.crashFolder, PATH_CREATE_ALL);
}

void OsCrashFolderGet(char16_t out[], uint32_t capacity) {
    ProcessState& s = State();
    LockScope held(&s.lock);
    // The fallback is stored, so a later OsCrashFolderSet finds a folder and changes nothing.
    if (!s.crashFolder[0] && PathGetExeDir(s.crashFolder, OS_CRASH_FOLDER_CHARS))
        PathCreateDirectories(s.crashFolder, PATH_CREATE_ALL);
    StrCopy(out, s.crashFolder, capacity);
}

void OsSetAppName(const char name[]) {
    ProcessState& s = State();
    LockScope held(&s.lock);
    StrCopyA(s.appName, name, OS_APP_NAME_BYTES);
}

const char* OsGetAppName() {
    // Points into the permanent record, not at a copy: the text changes with the next
    // OsSetAppName.
    return State().appName;
}

void OsGetComputerName(char16_t out[], uint32_t capacity) {
    char name[256];
    bool ok = LxGetHostName(name, sizeof(name));
    NameToWide(ok, name, 15, out, capacity);
}

void OsGetUserName(char16_t out[], uint32_t capacity) {
    char name[257];
    bool ok = LxGetUserName(name, sizeof(name));
    NameToWide(ok, name, 256, out, capacity);
}

bool OsGetEnv(const char name[], char16_t out[], uint32_t capacity) {
    if (!capacity)
        return false;
    out[0] = 0;
    // StrToWide answers 1023 both for a cut text and for one that just fills wide, so at most 1022
    // units are accepted.
    char value[1024];
    char16_t wide[1024];
    if (!OsGetEnvA(name, value, sizeof(value)))
        return false;
    // A value cut short would name another file: refused whole instead.
    if (StrToWide(wide, value, 1024) + 1 >= 1024 || StrLen(wide) >= capacity) {
        TooLong(name, capacity);
        return false;
    }
    StrCopy(out, wide, capacity);
    return true;
}

void OsFileAllowEveryone(const char16_t[]) {
}

void OsMemZero(void* bytes, uint32_t count) {
    // Volatile stores must be carried out even when the buffer is never read again.
    auto* p = static_cast<volatile uint8_t*>(bytes);
    for (uint32_t i = 0; i < count; ++i)
        p[i] = 0;
}

bool OsGetEnvA(const char name[], char out[], uint32_t capacity) {
    if (LxGetEnv(name, out, capacity))
        return true;
    // Tells a variable that is set but was not delivered from one that is unset, which is no error
    // and is not logged.
    if (LxEnvIsSet(name))
        TooLong(name, capacity);
    return false;
}

void OsStderrLine(const char text[]) {
    LxStderrWrite(text, StrLenA(text));
    LxStderrWrite("\n", 1);
}
