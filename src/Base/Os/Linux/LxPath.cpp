/*
 * Wraps path, folder and file-status calls, and finds the user's standard folders from environment
 * variables and the user-dirs file. Functions that can fail return 0 or an error code, which they
 * also store as the last error, mostly by way of Fail. Paths leave through CopyOut, which delivers
 * a whole path or none.
 */
#include "Base/Os/Linux/LxPath.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/Os/OsError.h"

// Seconds from 1601-01-01 to 1970-01-01.
constexpr uint64_t UNIX_EPOCH_SECONDS_1601 = 11644473600ull;

static uint32_t Fail(int error) {
    uint32_t code = OsErrorFromErrno(error);
    OsSetLastError(code);
    return code;
}

// bytes includes the terminator: "abc" needs 4. When the text does not fit, dest becomes empty
// instead of holding a cut path that could name something else.
static uint32_t CopyOut(char dest[], unsigned bytes, const std::string& text) {
    if (text.size() + 1 > bytes) {
        if (bytes)
            dest[0] = 0;
        OsSetLastError(OS_ERROR_INSUFFICIENT_BUFFER);
        return OS_ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(dest, text.c_str(), text.size() + 1);
    return 0;
}

uint32_t LxPathGetExe(char dest[], unsigned bytes) {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n < 0)
        return Fail(errno);
    // Built from the length, as readlink does not terminate buf.
    return CopyOut(dest, bytes, std::string(buf, size_t(n)));
}

uint32_t LxPathGetModule(const void* address, char dest[], unsigned bytes) {
    Dl_info info;
    // dladdr leaves no errno to translate, so a fixed code is reported.
    if (!dladdr(address, &info) || !info.dli_fname || !info.dli_fname[0]) {
        OsSetLastError(OS_ERROR_INVALID_HANDLE);
        return OS_ERROR_INVALID_HANDLE;
    }
    char full[PATH_MAX];
    // The loader may know the file by a relative or linked name; this makes it absolute.
    if (!realpath(info.dli_fname, full))
        return Fail(errno);
    return CopyOut(dest, bytes, full);
}

uint32_t LxPathGetCwd(char dest[], unsigned bytes) {
    char buf[4096];
    if (!getcwd(buf, sizeof(buf)))
        return Fail(errno);
    return CopyOut(dest, bytes, buf);
}

uint32_t LxPathSetCwd(const char path[]) {
    return chdir(path) ? Fail(errno) : 0;
}

static std::string Home() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "";
}

// Keeps a lone "/", so the root does not turn into an empty path: "/a//" gives "/a".
static std::string StripSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// XDG_<NAME>_DIR="$HOME/Folder" in the user-dirs file.
static std::string FromUserDirs(const char name[]) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string file = config && *config ? std::string(config) : Home() + "/.config";
    FILE* f = std::fopen((file + "/user-dirs.dirs").c_str(), "r");
    if (!f)
        return "";
    std::string result;
    // The key takes in the opening quote, so what follows it is the value. With HOME=/home/x, the
    // line XDG_MUSIC_DIR="$HOME/Music" gives /home/x/Music.
    std::string key = std::string("XDG_") + name + "_DIR=\"";
    char line[1024];
    while (std::fgets(line, sizeof(line), f)) {
        if (std::strncmp(line, key.c_str(), key.size()))
            continue;
        std::string value(line + key.size());
        size_t quote = value.find('"');
        if (quote == std::string::npos)
            break;
        value.resize(quote);
        if (value.compare(0, 5, "$HOME") == 0)
            value = Home() + value.substr(5);
        if (!value.empty() && value[0] == '/')
            result = value;
        // The first line with the key decides, whether its value was usable or not.
        break;
    }
    std::fclose(f);
    return result;
}

// Tries the environment, then the user-dirs file, then the fallback under the home folder.
// Relative values are passed over at each step.
uint32_t LxPathGetUserDir(const char name[], const char fallback[], char dest[], unsigned bytes) {
    const char* env = std::getenv((std::string("XDG_") + name + "_DIR").c_str());
    std::string dir = env && env[0] == '/' ? env : FromUserDirs(name);
    if (dir.empty()) {
        if (Home().empty()) {
            OsSetLastError(OS_ERROR_PATH_NOT_FOUND);
            return OS_ERROR_PATH_NOT_FOUND;
        }
        dir = Home() + "/" + fallback;
    }
    return CopyOut(dest, bytes, StripSlashes(dir));
}

uint32_t LxPathGetDocumentsDir(char dest[], unsigned bytes) {
    return LxPathGetUserDir("DOCUMENTS", "Documents", dest, bytes);
}

uint32_t LxPathGetDataHome(char dest[], unsigned bytes) {
    const char* env = std::getenv("XDG_DATA_HOME");
    if (env && env[0] == '/')
        return CopyOut(dest, bytes, StripSlashes(env));
    if (Home().empty()) {
        OsSetLastError(OS_ERROR_PATH_NOT_FOUND);
        return OS_ERROR_PATH_NOT_FOUND;
    }
    return CopyOut(dest, bytes, Home() + "/.local/share");
}

uint32_t LxPathGetTempDir(char dest[], unsigned bytes) {
    const char* env = std::getenv("TMPDIR");
    return CopyOut(dest, bytes, StripSlashes(env && env[0] == '/' ? env : "/tmp"));
}

// Whatever is not a folder counts as a file. Read-only means that nobody has a write bit: 0444 is,
// 0644 is not.
static void FillInfo(const struct stat& st, LxPathInfo* info) {
    info->kind = S_ISDIR(st.st_mode) ? LX_PATH_DIR : LX_PATH_FILE;
    info->size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
    info->readOnly = (st.st_mode & 0222) ? 0 : 1;
    // Counts 100 ns units from 1601, so 1970 itself is 116444736000000000.
    info->writeTime = (uint64_t(st.st_mtim.tv_sec) + UNIX_EPOCH_SECONDS_1601) * 10000000u +
                      uint64_t(st.st_mtim.tv_nsec) / 100u;
}

uint32_t LxPathStat(const char path[], LxPathInfo* info) {
    *info = {};
    struct stat st;
    // lstat sees the link itself; the stat below then overwrites st, so size, time and kind are
    // the target's.
    if (lstat(path, &st))
        return Fail(errno);
    if (S_ISLNK(st.st_mode)) {
        info->isLink = 1;
        if (stat(path, &st)) {
            info->kind = LX_PATH_FILE;  // a dangling link is still a name in the folder
            return 0;
        }
    }
    FillInfo(st, info);
    return 0;
}

uint32_t LxPathCreateDir(const char path[]) {
    // Makes one level only; a missing parent is an error. The umask narrows the mode.
    return mkdir(path, 0777) ? Fail(errno) : 0;
}

uint32_t LxPathMove(const char from[], const char to[]) {
    // Replaces an existing file at the target, and fails across file systems.
    return rename(from, to) ? Fail(errno) : 0;
}

uint32_t LxPathDiskFree(const char path[], uint64_t* bytes) {
    *bytes = 0;
    struct statvfs vfs;
    if (statvfs(path, &vfs))
        return Fail(errno);
    // What this user may fill, which is never more than the volume's free space.
    *bytes = uint64_t(vfs.f_bavail) * vfs.f_frsize;
    return 0;
}

uint32_t LxPathRemoveDir(const char path[]) {
    return rmdir(path) ? Fail(errno) : 0;
}

uint32_t LxPathDeleteFile(const char path[]) {
    // Removes a link itself, not what it points to.
    return unlink(path) ? Fail(errno) : 0;
}

uint32_t LxPathSetReadOnly(const char path[], bool readOnly) {
    struct stat st;
    if (stat(path, &st))
        return Fail(errno);
    // Takes the write bit from everyone but gives it back only to the owner: 0664 becomes 0444,
    // then 0644.
    mode_t mode = readOnly ? (st.st_mode & ~mode_t(0222)) : (st.st_mode | S_IWUSR);
    // The mask drops the file-type bits that st_mode also carries.
    return chmod(path, mode & 07777) ? Fail(errno) : 0;
}

// Calls proc for each entry in the order readdir yields, unsorted. The name passed belongs to the
// directory stream, so proc must copy it to keep it.
uint32_t LxPathListDir(const char dir[], LxPathEntryProc proc, void* param) {
    DIR* d = opendir(dir);
    if (!d)
        return Fail(errno);
    std::string base = dir;
    if (base.empty() || base.back() != '/')
        base += '/';
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        LxPathInfo info;
        if (LxPathStat((base + e->d_name).c_str(), &info))
            continue;  // vanished while listing
        proc(e->d_name, info, param);
    }
    closedir(d);
    return 0;
}
