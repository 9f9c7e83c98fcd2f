// Minimal fatal path; the full crash reporter replaces this.
#include "Base/Os/ErrDump.h"

#include <cstdio>
#include <cstdlib>

#include "Base/Rtl/Mem.h"

void ErrAssert(const char message[], const char file[], int line) {
    MemDisableLeakReport();
    std::fprintf(stderr, "Assertion: %s\n%s(%d)\n", message, file ? file : __FILE__, line);
    std::fflush(stderr);
    std::_Exit(1);
}

void ErrPrintSection(const char[], const char[]) {}
void ErrSetText(unsigned, const char[]) {}
void ErrSetDumpFolder(const char16_t[]) {}
void ErrSetReplyAddress(const char16_t[]) {}
void ErrInstallSignalHandlers() {}
