/*
 * Thin wrappers over system calls and the environment, plus two x87 instructions. The text getters
 * hand their result to CopyOut, which either copies the whole string or leaves an empty one and
 * returns false.
 */
#include "Base/Os/Linux/LxProcess.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// Never truncates: 8 bytes of capacity take at most 7 characters, and with zero capacity nothing
// is written.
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

}  // namespace

bool LxGetHostName(char out[], uint32_t capacity) {
    // The zeroed last byte is kept out of the call, so the name is terminated even if gethostname
    // cuts it.
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return CopyOut(out, capacity, "") && false;
    return CopyOut(out, capacity, name);
}

bool LxGetEnv(const char name[], char out[], uint32_t capacity) {
    const char* value = std::getenv(name);
    if (value && value[0])
        return CopyOut(out, capacity, value);
    CopyOut(out, capacity, "");
    return false;
}

bool LxEnvIsSet(const char name[]) {
    const char* value = std::getenv(name);
    return value && value[0];
}

bool LxGetUserName(char out[], uint32_t capacity) {
    char buffer[4096];
    passwd entry{}, *found = nullptr;
    // A missing user gives a zero result with found null, hence both tests. The name lies in the
    // local buffer and has to be copied out before returning.
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found &&
        found->pw_name)
        return CopyOut(out, capacity, found->pw_name);
    const char* env = std::getenv("USER");
    if (env && env[0])
        return CopyOut(out, capacity, env);
    CopyOut(out, capacity, "");
    return false;
}

uint16_t LxFpuGetControlWord() {
    uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

void LxFpuSetControlWord(uint16_t word) {
    __asm__ volatile("fldcw %0" : : "m"(word));
}
