// The leak scan at the exit of a sanitizer build: a loaded module's
// thread-local block placed 16 bytes past a page boundary (where g++ 12's
// runtime, left to itself, misreads it and the scan dies) neither ends the
// scan nor hides what the block holds, and a real leak is still reported.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/TempFolder.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int NOT_ARRANGED = 77;

void* s_keep[1 << 16];
void* s_leak;

// In a child: small blocks until the next one would start 16 bytes past a
// page, then the module's first thread-local access, which glibc serves with
// that block. The block holds the only pointer to a heap block; with
// `leak` another block loses its last pointer. Then the exit and its scan.
[[noreturn]] void ExitWithTheBlockAtPageOffset16(const std::string& errors, bool leak) {
    int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    void* module = dlopen(KV_TLS_MODULE, RTLD_NOW);
    if (!module)
        _exit(2);
    auto block = reinterpret_cast<long* (*)()>(dlsym(module, "LxSanitizerTestTlsBlock"));
    for (void*& p : s_keep) {
        p = malloc(8);
        if (((reinterpret_cast<uintptr_t>(p) + 32) & 4095) == 16)
            break;
    }
    long* tls = block();
    if ((reinterpret_cast<uintptr_t>(tls) & 4095) != 16)
        _exit(NOT_ARRANGED);
    tls[0] = reinterpret_cast<long>(malloc(100));
    if (leak) {
        s_leak = malloc(200);
        s_leak = nullptr;
    }
    exit(0);
}

int RunChild(const std::string& errors, bool leak) {
    pid_t pid = fork();
    if (pid == 0)
        ExitWithTheBlockAtPageOffset16(errors, leak);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

}  // namespace

TEST(LxSanitizer, ExitScanSurvivesAThreadLocalBlockAtPageOffset16) {
#if defined(__SANITIZE_ADDRESS__)
    TempFolder dir;
    int        code = RunChild(dir / "clean.txt", false);
    if (code == NOT_ARRANGED)
        GTEST_SKIP() << "the allocator did not place the block where the runtime misreads it";
    std::string errors = ReadFileText(dir / "clean.txt");
    EXPECT_EQ(code, 0) << errors;
    EXPECT_EQ(errors.find("Tracer caught"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("leak"), std::string::npos) << "what the block holds is reachable\n" << errors;

    code   = RunChild(dir / "leak.txt", true);
    errors = ReadFileText(dir / "leak.txt");
    EXPECT_NE(code, 0) << errors;
    EXPECT_NE(errors.find("Direct leak of 200 byte(s)"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("100 byte(s)"), std::string::npos) << errors;
#else
    GTEST_SKIP() << "the exit scan of a sanitizer build";
#endif
}
