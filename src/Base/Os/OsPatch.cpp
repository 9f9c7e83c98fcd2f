#include "Base/Os/OsPatch.h"

#include "Base/Os/Linux/LxCmdLine.h"
#include "Base/Os/Linux/LxFileRead.h"
#include "Base/Os/Linux/LxFileWrite.h"
#include "Base/Os/Linux/LxLockFile.h"
#include "Base/Os/Linux/LxSpawn.h"
#include "Base/Os/OsCmd.h"
#include "Base/Os/OsError.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsProcess.h"
#include "Base/Os/OsQuit.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr unsigned kPatchNames = 1000;  // ".000" to ".999"
constexpr unsigned kMaxArgs    = 256;

int s_patchLock = -1;

// False when the lock cannot be had at all: the program must not go on
// without it, and says so where a script sees it.
bool TakePatchMutex() {
    if (s_patchLock >= 0)
        return true;
    char path[OS_PATCH_PATH_CHARS];
    LxLockPath("VX-Mutex-OsPatch", path, sizeof(path));
    // The kernel drops the lock of a process that ends, cleanly or not, so
    // waiting for it is waiting for the previous step's process to end.
    if (LxLockFileWait(path, &s_patchLock))
        return true;
    char text[OS_PATCH_PATH_CHARS + 64];
    StrPrintfA(text, sizeof(text), "Cannot take the update lock %s (error %u)", path, OsGetLastError());
    LogMsg(LOG_ERROR, "%s", text);
    OsStderrLine(text);
    OsExitCodeSet(1);
    return false;
}

void ReleasePatchMutex() {
    ASSERTMSG(s_patchLock >= 0, "result");
    LxLockFileRelease(s_patchLock);
    s_patchLock = -1;
}

void NumberedName(char16_t dst[], const char16_t path[], unsigned number) {
    char16_t ext[8];
    StrPrintf(ext, 8, u".%03u", number);
    PathSetExtension(dst, path, ext, OS_PATCH_PATH_CHARS);
}

// A patch image is named like the executable with ".tmp" or a three-digit
// extension; any other name is the real program, whatever it is called.
bool IsPatchImage(const char16_t exe[]) {
    const char16_t* ext = PathFindExtension(PathFindFileName(exe));
    if (!StrCmpI(ext, u".tmp"))
        return true;
    return StrLen(ext) == 4 && ext[1] >= u'0' && ext[1] <= u'9' && ext[2] >= u'0' && ext[2] <= u'9' &&
           ext[3] >= u'0' && ext[3] <= u'9';
}

bool IsFile(const char16_t path[]) {
    uint32_t attributes = OsGetFileAttributes(path);
    return attributes != OS_INVALID_FILE_ATTRIBUTES && !(attributes & OS_FILE_ATTRIBUTE_DIRECTORY);
}

[[noreturn]] void PatchFatal(const char format[], const char16_t path[]) {
    char text[OS_PATCH_PATH_CHARS + 64];
    StrPrintfA(text, sizeof(text), format, path);
    FATAL(text);
}

// Deletes a leftover; a name that is not there is no error.
void DeleteLeftover(const char16_t path[]) {
    if (!OsDeleteFile(path) && OsGetLastError() != OS_ERROR_FILE_NOT_FOUND &&
        OsGetLastError() != OS_ERROR_PATH_NOT_FOUND)
        LogMsg(LOG_ERROR, "OsPatch: delete '%S' failed [%u]", path, OsGetLastError());
}

// Step 3 of the finish: the patch image, the images and moved-aside files
// under numbered names (every one of them, also past a missing number), and
// the halves of writes that a crash cut short.
void RemoveLeftovers(const char16_t exe[]) {
    char16_t tmp[OS_PATCH_PATH_CHARS];
    char16_t name[OS_PATCH_PATH_CHARS];
    PathSetExtension(tmp, exe, u".tmp", OS_PATCH_PATH_CHARS);
    DeleteLeftover(tmp);
    StrPrintf(name, OS_PATCH_PATH_CHARS, u"%s.new", tmp);
    DeleteLeftover(name);
    StrPrintf(name, OS_PATCH_PATH_CHARS, u"%s.new", exe);
    DeleteLeftover(name);
    for (unsigned i = 0; i < kPatchNames; ++i) {
        NumberedName(name, exe, i);
        DeleteLeftover(name);
    }
}

// The patch image puts itself in place of the real executable and starts it.
bool ReplaceAndStart(const char16_t self[]) {
    char16_t real[OS_PATCH_PATH_CHARS];
    PathRemoveExtension(real, self, OS_PATCH_PATH_CHARS);
    uint8_t* image;
    size_t   bytes;
    if (!LxFileReadAll(self, &image, &bytes) || bytes > 0xFFFFFFFFu) {
        LogMsg(LOG_ERROR, "OsPatch: read '%S' failed [%u]", self, OsGetLastError());
        return false;
    }
    bool ok = OsPatchWriteFile(real, image, uint32_t(bytes)) && OsPatchLaunch(real, 0);
    MemFree(image);
    return ok;
}

}  // namespace

unsigned OsPatchBuildArgs(const char path[], const char* const current[], unsigned currentCount,
                          uint32_t imageFlag, const char* out[], unsigned outCapacity) {
    unsigned count = 0;
    auto     add   = [&](const char* arg) {
        if (count + 1 < outCapacity)
            out[count] = arg;
        ++count;
    };
    add(path);
    for (unsigned i = 1; i < currentCount; ++i)
        add(current[i]);
    if (imageFlag)
        add("-image");
    if (count >= outCapacity)
        return 0;
    out[count] = nullptr;
    return count;
}

uint32_t OsPatchLaunch(const char16_t path[], uint32_t imageFlag) {
    char program[OS_SYSTEM_PATH_BYTES];
    if (!OsPathToSystem(program, path)) {
        LogMsg(LOG_ERROR, "CreateProcess(%S) failed [%u]", path, OsGetLastError());
        return 0;
    }
    unsigned currentCount = 0;
    char**   current      = LxCmdLineArgs(&currentCount);
    const char* args[kMaxArgs];
    unsigned    count = OsPatchBuildArgs(program, current, current ? currentCount : 0, imageFlag, args, kMaxArgs);
    uint32_t    error = count ? LxSpawn(args) : OS_ERROR_INVALID_PARAMETER;
    if (error) {
        char16_t* line = OsJoinCommandLine(args, count ? count : 1);
        LogMsg(LOG_ERROR, "CreateProcess(%S) failed [%u]", line, error);
        MemFree(line);
    }
    LxCmdLineFree(current);
    return error == 0;
}

uint32_t OsPatchWriteFile(const char16_t path[], const void* bytes, uint32_t count) {
    if (LxFileWriteAll(path, bytes, count, 0755))
        return 1;
    LogMsg(LOG_ERROR, "OsPatch: write failed [%u]", OsGetLastError());
    return 0;
}

uint32_t OsPatchApply(const void* image, uint32_t bytes, const char16_t target[], uint32_t imageFlag) {
    if (!TakePatchMutex())
        return 0;
    char16_t path[OS_PATCH_PATH_CHARS];
    if (target && IsFile(target))
        StrCopy(path, target, OS_PATCH_PATH_CHARS);
    else if (!PathGetExeFile(path, OS_PATCH_PATH_CHARS))
        FATAL("PathGetExeFile");

    char16_t launch[OS_PATCH_PATH_CHARS];
    StrCopy(launch, path, OS_PATCH_PATH_CHARS);
    if (bytes) {
        PathSetExtension(launch, path, u".tmp", OS_PATCH_PATH_CHARS);
        for (unsigned i = 0; !OsPatchWriteFile(launch, image, bytes); ++i) {
            if (i == kPatchNames || !IsFile(launch))
                PatchFatal("Unable to write patch file '%S'", launch);
            NumberedName(launch, path, i);
        }
    }
    uint32_t result = OsPatchLaunch(launch, imageFlag);
    if (!result)
        PatchFatal("Unable to execute patch file '%S'", launch);
    return result;
}

uint32_t OsPatchFinish() {
    if (!TakePatchMutex())
        return 0;
    char16_t exe[OS_PATCH_PATH_CHARS];
    if (PathGetExeFile(exe, OS_PATCH_PATH_CHARS)) {
        if (!IsPatchImage(exe))
            RemoveLeftovers(exe);
        else if (ReplaceAndStart(exe))
            return 0;
    }
    ReleasePatchMutex();
    return 1;
}

uint32_t OsPatchRelaunch() {
    char16_t exe[OS_PATCH_PATH_CHARS];
    return PathGetExeFile(exe, OS_PATCH_PATH_CHARS) && OsPatchLaunch(exe, 0);
}
