#include "Base/Os/Linux/LxProcess.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool CopyOut(char out[], uint32_t capacity, const char text[]) {
    size_t n = std::strlen(text);
    if (!capacity || n >= capacity) {
        if (capacity)
            out[0] = 0;
        return false;
    }
    std::memcpy(out, text, n + 1);
    return true;
}

bool IsFolder(const char path[]) {
    struct stat st {};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool LxGetHostName(char out[], uint32_t capacity) {
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return CopyOut(out, capacity, "") && false;
    return CopyOut(out, capacity, name);
}

bool LxGetUserName(char out[], uint32_t capacity) {
    char buffer[4096];
    passwd entry{}, *found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found &&
        found->pw_name)
        return CopyOut(out, capacity, found->pw_name);
    const char* env = std::getenv("USER");
    if (env && env[0])
        return CopyOut(out, capacity, env);
    CopyOut(out, capacity, "");
    return false;
}

bool LxGetExeFolder(char out[], uint32_t capacity) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return CopyOut(out, capacity, "") && false;
    path[n] = 0;
    char* slash = std::strrchr(path, '/');
    if (slash)
        *(slash == path ? slash + 1 : slash) = 0;
    return CopyOut(out, capacity, path);
}

bool LxMakeFolders(const char path[]) {
    char partial[4096];
    size_t n = std::strlen(path);
    if (!n || n >= sizeof(partial))
        return false;
    std::memcpy(partial, path, n + 1);
    for (size_t i = 1; i <= n; ++i) {
        if (partial[i] != '/' && partial[i] != 0)
            continue;
        char keep = partial[i];
        partial[i] = 0;
        if (mkdir(partial, 0755) != 0 && errno != EEXIST)
            return false;
        partial[i] = keep;
    }
    return IsFolder(path);
}

uint16_t LxFpuGetControlWord() {
    uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

void LxFpuSetControlWord(uint16_t word) {
    __asm__ volatile("fldcw %0" : : "m"(word));
}
