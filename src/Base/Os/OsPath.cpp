/*
 * Answers path questions in UTF-16 on top of a platform layer that takes narrow strings: where the
 * executable is, full forms, creating and removing folders, and searches by pattern. A call
 * typically turns its path narrow through OsPathToSystem, calls an Lx function and widens a result
 * through ToWide. The Lx calls return 0 on success, so a leading "!" on them means that they
 * worked. Both conversions refuse a path that may have been cut short, because a shortened path
 * would name something else.
 */
#include "Base/Os/OsPath.h"

#include <algorithm>
#include <cstring>

#include "Base/Os/Linux/LxPath.h"
#include "Base/Os/OsError.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf.h"

namespace {

constexpr unsigned SYS_PATH_BYTES = OS_SYSTEM_PATH_BYTES;

// A text that just fills dst is refused too, since it cannot be told from one cut to fit: with
// dstChars 256, 254 characters pass and 255 fail. Failure writes dst[0], so dstChars must be at
// least 1.
bool ToWide(char16_t dst[], const char src[], unsigned dstChars) {
    if (StrToWide(dst, src, dstChars) + 1 < dstChars)
        return true;
    dst[0] = 0;
    OsSetLastError(OS_ERROR_INSUFFICIENT_BUFFER);
    return false;
}

// The constant false lets a failing function clear its output and report the failure in one return
// statement.
bool Empty(char16_t dst[], unsigned dstChars) {
    if (dstChars)
        dst[0] = 0;
    return false;
}

// The count a system call of the Get...W shape returns for a result in `full`.
uint32_t CountOut(const char16_t full[], char16_t dst[], uint32_t chars) {
    uint32_t length = StrLen(full);
    // On a fit the count leaves out the terminator; otherwise it is the size needed, terminator
    // included. For "/tmp/", chars 6 copies the text and returns 5, while chars 5 empties dst and
    // returns 6. A count below chars therefore means that the text fitted.
    if (length + 1 > chars) {
        if (chars)
            dst[0] = 0;
        return length + 1;
    }
    StrCopy(dst, full, chars);
    return length;
}

bool Cwd(char16_t dst[SYS_PATH_BYTES]) {
    char narrow[SYS_PATH_BYTES];
    return !LxPathGetCwd(narrow, sizeof(narrow)) && ToWide(dst, narrow, SYS_PATH_BYTES);
}

// Full form of a path, optionally only of its folder part.
bool Full(char16_t dst[SYS_PATH_BYTES], const char16_t path[], bool folderPart) {
    if (!folderPart)
        return PathGetFull(dst, path, SYS_PATH_BYTES);
    char16_t dir[SYS_PATH_BYTES];
    // PathGetFull refuses an empty relative path, so an empty folder part is passed as ".", the
    // working directory.
    return PathGetDirectory(dir, path, SYS_PATH_BYTES) && PathGetFull(dst, dir[0] ? dir : u".", SYS_PATH_BYTES);
}

// Returns 0 or an error code. info is zeroed when the path is too long to reach LxPathStat, so
// that failure leaves no unset fields.
uint32_t StatW(const char16_t path[], LxPathInfo* info) {
    char narrow[SYS_PATH_BYTES];
    if (!OsPathToSystem(narrow, path)) {
        *info = {};
        return OS_ERROR_FILENAME_EXCED_RANGE;
    }
    return LxPathStat(narrow, info);
}

uint32_t CreateOne(const char16_t path[]) {
    char narrow[SYS_PATH_BYTES];
    if (!OsPathToSystem(narrow, path))
        return OS_ERROR_FILENAME_EXCED_RANGE;
    return LxPathCreateDir(narrow);
}

struct ListEntry {
    char       name[256];
    LxPathInfo info;
};

// Callback for LxPathListDir; param is the TArray<ListEntry> that FindIn passes. A name of 256
// bytes or more is dropped whole, because a cut one would stand for some other file.
void CollectEntry(const char name[], const LxPathInfo& info, void* param) {
    auto* list = static_cast<TArray<ListEntry>*>(param);
    size_t n = std::strlen(name);
    if (n >= sizeof(ListEntry::name))
        return;
    ListEntry* e = list->New();
    std::memcpy(e->name, name, n + 1);
    e->info = info;
}

// "*" any run, "?" one character; "*.*" matches every name.
bool Match(const char* pat, const char* name) {
    // Taken literally, "*.*" would demand a dot and miss a name such as "README".
    if (!std::strcmp(pat, "*.*"))
        pat = "*";
    // star is the pattern after the latest run of stars, and resume is where in name the text
    // after that run is being tried. A mismatch gives the star one more character and tries again.
    // With "*.txt" and "a.b.txt" the first dot matches, "b" fails against "t", and the retry from
    // "b.txt" moves on to the second dot and succeeds.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pat == '*') {
            while (*pat == '*')
                ++pat;
            star = pat;
            resume = name;
        } else if (*pat == '?' || *pat == *name) {
            ++pat;
            ++name;
        } else if (star) {
            pat = star;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern may only be stars, which also match
    // nothing.
    while (*pat == '*')
        ++pat;
    return !*pat;
}

// Adds the matches of one folder and then calls itself for the subfolders, so a folder's own
// matches come before those below it. Result paths are built on folder as it was passed in; the
// full form serves only the listing. pattern is the caller's whole pattern, kept for the log
// message.
void FindIn(TArray<PathFoundFile>* found, const char16_t folder[], const char16_t namePattern[],
            const char16_t pattern[], uint32_t flags, bool recurse) {
    char16_t full[SYS_PATH_BYTES];
    char narrow[SYS_PATH_BYTES];
    char pat[SYS_PATH_BYTES];
    if (!PathGetFull(full, folder[0] ? folder : u".", SYS_PATH_BYTES) || !OsPathToSystem(narrow, full) ||
        !OsPathToSystem(pat, namePattern))
        return;
    TArray<ListEntry> entries(64);
    uint32_t error = LxPathListDir(narrow, CollectEntry, &entries);
    if (error) {
        // A folder that is not there simply yields no matches and is not logged, though the last
        // error is still set.
        if (error != OS_ERROR_FILE_NOT_FOUND && error != OS_ERROR_PATH_NOT_FOUND)
            LogMsgW(LOG_ERROR, u"PathFindFiles(%s) failed %#x", pattern, error);
        OsSetLastError(error);
        return;
    }
    // The system lists a folder in no fixed order; sorting by name bytes makes the results
    // repeatable.
    std::sort(entries.begin(), entries.end(),
              [](const ListEntry& a, const ListEntry& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const ListEntry& e : entries) {
        bool isDir = e.info.kind == LX_PATH_DIR;
        bool hidden = e.name[0] == '.';
        if (hidden && !(flags & PATH_FIND_HIDDEN))
            continue;
        // A folder rejected here is still searched below, since the recursion is a second pass
        // over the entries.
        if (!(flags & (isDir ? PATH_FIND_FOLDERS : PATH_FIND_FILES)) || !Match(pat, e.name))
            continue;
        PathFoundFile f;
        char16_t name[256];
        if (!ToWide(name, e.name, 256) || !PathCombine(f.path, folder, name, MAX_PATH))
            continue;  // a name cut short would be some other file
        f.kind = (isDir ? PATH_FIND_FOLDERS : PATH_FIND_FILES) | (hidden ? PATH_FIND_HIDDEN : 0);
        f.size = e.info.size;
        f.writeTime = e.info.writeTime;
        found->Add(f);
    }
    if (!recurse)
        return;
    for (const ListEntry& e : entries) {
        // Linked folders are not followed: a link to an ancestor would never end.
        if (e.info.kind != LX_PATH_DIR || e.info.isLink)
            continue;
        // Without PATH_FIND_HIDDEN, files with plain names below a dot folder are left out as
        // well.
        if (e.name[0] == '.' && !(flags & PATH_FIND_HIDDEN))
            continue;
        char16_t name[256];
        char16_t sub[SYS_PATH_BYTES];
        if (!ToWide(name, e.name, 256) || !PathCombine(sub, folder, name, SYS_PATH_BYTES))
            continue;
        FindIn(found, sub, namePattern, pattern, flags, true);
    }
}

}  // namespace

// Makes the form the Lx calls take, with "a\b" becoming "a/b". After false, dst must not be used:
// it may hold a shortened path.
bool OsPathToSystem(char dst[OS_SYSTEM_PATH_BYTES], const char16_t path[]) {
    if (StrToNarrow(dst, path, OS_SYSTEM_PATH_BYTES) + 1 >= OS_SYSTEM_PATH_BYTES) {
        OsSetLastError(OS_ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    for (char* c = dst; *c; ++c)
        if (*c == '\\')
            *c = '/';
    return true;
}

// A null module means the running executable. On failure dst is left empty and the reason is
// logged.
bool PathGetModuleFile(const void* module, char16_t dst[], unsigned dstChars) {
    ASSERT(dst);
    ASSERTMSG(dstChars, "dstChars");
    char narrow[SYS_PATH_BYTES];
    uint32_t error = module ? LxPathGetModule(module, narrow, sizeof(narrow))
                            : LxPathGetExe(narrow, sizeof(narrow));
    if (error) {
        LogMsg(LOG_ERROR, "GetModuleName() failed %#x", error);
        return Empty(dst, dstChars);
    }
    // UTF-16 cannot carry bytes that are not UTF-8: a lossy name would find
    // neither the log nor the archive.
    if (!StrIsUtf8(narrow)) {
        LogMsg(LOG_ERROR, "The program's path is not valid UTF-8");
        return Empty(dst, dstChars);
    }
    if (!ToWide(dst, narrow, dstChars)) {
        LogMsg(LOG_ERROR, "GetFullPathName() failed %#x", OS_ERROR_INSUFFICIENT_BUFFER);
        return Empty(dst, dstChars);
    }
    return true;
}

// Makes the same check as PathGetModuleFile but without logging; false also when the path cannot
// be had.
bool PathExeIsUtf8() {
    char narrow[SYS_PATH_BYTES];
    return LxPathGetExe(narrow, sizeof(narrow)) == 0 && StrIsUtf8(narrow);
}

bool PathGetExeFile(char16_t dst[], unsigned dstChars) {
    return PathGetModuleFile(nullptr, dst, dstChars);
}

bool PathGetProgramFile(char16_t dst[], unsigned dstChars) {
    // The program is linked into the executable.
    return PathGetModuleFile(nullptr, dst, dstChars);
}

bool PathGetExeDir(char16_t dst[], unsigned dstChars) {
    char16_t exe[SYS_PATH_BYTES];
    if (!PathGetExeFile(exe, SYS_PATH_BYTES))
        return Empty(dst, dstChars);
    return PathGetDirectory(dst, exe, dstChars);
}

// The file lies beside the executable but is named by the product code, so renaming the executable
// does not change it. The last step works in place, with dst as both source and target.
bool PathGetInstanceFile(char16_t dst[], unsigned dstChars, const char16_t extension[]) {
    char16_t dir[SYS_PATH_BYTES];
    return PathGetExeDir(dir, SYS_PATH_BYTES) && PathCombine(dst, dir, PropGetProductCode(), dstChars) &&
           PathSetDefaultExtension(dst, dst, extension, dstChars);
}

bool PathGetFull(char16_t dst[], const char16_t path[], unsigned dstChars) {
    ASSERT(dst);
    ASSERT(path);
    ASSERTMSG(dstChars, "dstChars");
    if (!PathIsRelative(path))
        return PathNormalize(dst, path, nullptr, dstChars);
    char16_t cwd[SYS_PATH_BYTES];
    if (!path[0] || !Cwd(cwd))
        return Empty(dst, dstChars);
    return PathNormalize(dst, path, cwd, dstChars);
}

bool PathGetFullFrom(char16_t dst[], const char16_t path[], unsigned dstChars, const char16_t baseDir[]) {
    ASSERT(dst);
    ASSERT(path);
    ASSERT(baseDir);
    ASSERTMSG(dstChars, "dstChars");
    char16_t base[SYS_PATH_BYTES];
    // baseDir may itself be relative and is then resolved against the working directory first.
    if (!PathGetFull(base, baseDir, SYS_PATH_BYTES))
        return Empty(dst, dstChars);
    return PathNormalize(dst, path, base, dstChars);
}

bool PathGetPersonalDir(char16_t dst[], unsigned dstChars) {
    ASSERT(dst);
    ASSERTMSG(dstChars >= MAX_PATH, "chars>=MAX_PATH");
    char narrow[SYS_PATH_BYTES];
    uint32_t error = LxPathGetDocumentsDir(narrow, sizeof(narrow));
    if (!error && !ToWide(dst, narrow, dstChars))
        error = OS_ERROR_INSUFFICIENT_BUFFER;
    // Creates the folder if need be. PATH_CREATE_OS_ERRORS keeps the result the same kind of code
    // as error, and an existing folder gives 0 because PATH_CREATE_REPORT_EXIST is not passed.
    if (!error)
        error = PathCreateDirectories(dst, PATH_CREATE_ALL | PATH_CREATE_OS_ERRORS);
    if (error) {
        LogMsg(LOG_ERROR, "GetPersonalDir() failed %#x", error);
        return Empty(dst, dstChars);
    }
    return true;
}

void PathGetTempDir(char16_t dst[], unsigned dstChars) {
    ASSERT(dst);
    ASSERTMSG(dstChars, "dstChars");
    char narrow[SYS_PATH_BYTES];
    char16_t dir[SYS_PATH_BYTES];
    if (!LxPathGetTempDir(narrow, sizeof(narrow)) && ToWide(dir, narrow, SYS_PATH_BYTES) &&
        PathMake(dst, dstChars, nullptr, dir, nullptr, nullptr))
        return;
    // The function has no way to report failure, so a fixed folder stands in when the platform's
    // cannot be used.
    StrCopy(dst, u"/tmp/", dstChars);
}

// Returns system error codes with PATH_CREATE_OS_ERRORS and PATH_CREATE_ values without it. In
// both styles an existing folder gives 0 unless PATH_CREATE_REPORT_EXIST is set.
uint32_t PathCreateDirectories(const char16_t path[], uint32_t flags) {
    ASSERT(path);
    const bool osErrors = flags & PATH_CREATE_OS_ERRORS;
    char16_t full[SYS_PATH_BYTES];
    if (!Full(full, path, flags & PATH_CREATE_DIR_PART))
        return osErrors ? OS_ERROR_FILENAME_EXCED_RANGE : PATH_CREATE_FAILED;
    unsigned len = StrLen(full);
    // With a trailing slash left on, the loop below would create the last folder itself, and the
    // final CreateOne would then report it as already existing. A lone root slash stays.
    while (len > 1 && PathIsSlash(full[len - 1]))
        full[--len] = 0;
    if (flags & PATH_CREATE_ALL) {
        // Each prefix that ends at a slash, from the first folder below the root.
        for (unsigned i = 1; i < len; ++i) {
            if (!PathIsSlash(full[i]) || PathIsSlash(full[i - 1]))
                continue;
            full[i] = 0;
            // The result is ignored because upper folders often exist already, and one that truly
            // cannot be made lets the final CreateOne fail. For "/a/b/c" the loop tries "/a" and
            // "/a/b".
            CreateOne(full);
            full[i] = u'/';
        }
    }
    uint32_t error = CreateOne(full);
    if (!error)
        return osErrors ? 0 : PATH_CREATE_OK;
    if (error == OS_ERROR_ALREADY_EXISTS) {
        LxPathInfo info;
        // The name is taken, perhaps by a file; only a look at it tells whether the caller has its
        // folder.
        uint32_t statError = StatW(full, &info);
        if (!statError && info.kind == LX_PATH_DIR)
            return (flags & PATH_CREATE_REPORT_EXIST) ? (osErrors ? error : PATH_CREATE_EXISTS) : 0;
        if (osErrors)
            return error;
        return statError ? PATH_CREATE_FAILED : PATH_CREATE_FILE_IN_WAY;
    }
    if (osErrors)
        return error;
    return error == OS_ERROR_ACCESS_DENIED ? PATH_CREATE_ACCESS_DENIED : PATH_CREATE_FAILED;
}

void PathRemoveDirectories(const char16_t path[], uint32_t flags) {
    ASSERT(path);
    char16_t full[SYS_PATH_BYTES];
    if (!Full(full, path, flags & PATH_REMOVE_DIR_PART))
        return;
    unsigned len = StrLen(full);
    for (;;) {
        LxPathInfo info;
        char narrow[SYS_PATH_BYTES];
        // The order matters: a missing path, a non-folder or a link returns before anything is
        // removed. After that, a refused removal or a missing PATH_REMOVE_UPWARD ends the climb.
        if (StatW(full, &info) || info.kind != LX_PATH_DIR || info.isLink || !OsPathToSystem(narrow, full) ||
            LxPathRemoveDir(narrow) || !(flags & PATH_REMOVE_UPWARD))
            return;
        // The three loops drop trailing slashes, the last name, and the slashes before it: "/a/b"
        // goes from length 4 to 3 to 2, leaving "/a". They stop at 1 to keep the root slash, and a
        // cut that shortens nothing ends the climb.
        unsigned cut = len;
        while (cut > 1 && PathIsSlash(full[cut - 1]))
            --cut;
        while (cut > 1 && !PathIsSlash(full[cut - 1]))
            --cut;
        while (cut > 1 && PathIsSlash(full[cut - 1]))
            --cut;
        if (cut >= len)
            return;
        full[cut] = 0;
        len = cut;
    }
}

bool PathDeleteFile(const char16_t path[]) {
    ASSERT(path);
    char narrow[SYS_PATH_BYTES];
    return OsPathToSystem(narrow, path) && !LxPathDeleteFile(narrow);
}

bool PathIsFile(const char16_t path[]) {
    ASSERT(path);
    LxPathInfo info;
    return !StatW(path, &info) && info.kind == LX_PATH_FILE;
}

void PathFindFiles(TArray<PathFoundFile>* found, const char16_t pattern[], uint32_t flags) {
    ASSERT(found);
    ASSERT(pattern);
    char16_t folder[SYS_PATH_BYTES];
    if (!PathGetDirectory(folder, pattern, SYS_PATH_BYTES))
        return;
    const char16_t* namePattern = PathFindFileName(pattern);
    bool recurse = (flags & PATH_FIND_RECURSE) || StrStr(pattern, u"**");
    FindIn(found, folder, namePattern, pattern, flags, recurse);
}

bool OsSetCurrentDirToExe() {
    char16_t dir[SYS_PATH_BYTES];
    char narrow[SYS_PATH_BYTES];
    return PathGetExeDir(dir, SYS_PATH_BYTES) && OsPathToSystem(narrow, dir) && !LxPathSetCwd(narrow);
}

uint32_t OsGetCurrentDirectory(uint32_t chars, char16_t dir[]) {
    ASSERTMSG(dir, "dir");
    char16_t cwd[SYS_PATH_BYTES];
    return Cwd(cwd) ? CountOut(cwd, dir, chars) : 0;
}

bool OsSetCurrentDirectory(const char16_t dir[]) {
    ASSERTMSG(dir, "dir");
    char narrow[SYS_PATH_BYTES];
    return OsPathToSystem(narrow, dir) && !LxPathSetCwd(narrow);
}

uint32_t OsGetFullPathName(const char16_t path[], uint32_t chars, char16_t dst[],
                           char16_t** filePart) {
    char16_t full[SYS_PATH_BYTES];
    if (filePart)
        *filePart = nullptr;
    if (!PathGetFull(full, path, SYS_PATH_BYTES))
        return 0;
    uint32_t count = CountOut(full, dst, chars);
    // The name is looked up in dst, not in the local full, so that *filePart stays valid after the
    // return. When the path did not fit, *filePart remains null.
    if (count < chars && filePart) {
        char16_t* name = const_cast<char16_t*>(PathFindFileName(dst));
        *filePart = *name ? name : nullptr;
    }
    return count;
}

uint32_t OsGetModuleFileName(const void* module, char16_t dst[], uint32_t chars) {
    char16_t file[SYS_PATH_BYTES];
    return PathGetModuleFile(module, file, SYS_PATH_BYTES) ? CountOut(file, dst, chars) : 0;
}

bool OsGetPersonalFolder(char16_t dst[], uint32_t chars) {
    return PathGetPersonalDir(dst, chars);
}

uint32_t OsGetTempPath(uint32_t chars, char16_t dst[]) {
    char16_t dir[SYS_PATH_BYTES];
    PathGetTempDir(dir, SYS_PATH_BYTES);
    return CountOut(dir, dst, chars);
}

// Null is what PathGetModuleFile takes for the running executable, so this result can be passed to
// OsGetModuleFileName.
const void* OsGetProgramModule() {
    return nullptr;
}
