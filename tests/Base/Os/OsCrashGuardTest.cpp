// The crash guard's filters against real breakpoints and real thread stacks.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include "Base/Os/OsCrashGuard.h"

// A breakpoint routine: the breakpoint, then a return.
asm(".text\n"
    ".globl KvTestBreakpointRoutine\n"
    "KvTestBreakpointRoutine:\n"
    "    int3\n"
    "    ret\n");
extern "C" void KvTestBreakpointRoutine();

namespace {

int32_t s_lastFilterResult;
int     s_filterCalls;

int32_t GuardFilter(ErrException* e) {
    ++s_filterCalls;
    s_lastFilterResult = OsBreakpointFilter(e);
    // The handler "runs": this test then simply goes on.
    return ERR_FILTER_CONTINUE_EXECUTION;
}

struct FilterScope {
    FilterScope() : previous(ErrSetUnhandledExceptionFilter(GuardFilter)) {
        s_filterCalls = 0;
    }
    ~FilterScope() { ErrSetUnhandledExceptionFilter(previous); }
    ErrFilterProc previous;
};

}  // namespace

TEST(OsCrashGuard, BreakpointsInOwnCodeAreSteppedOverAndRoutinesReachTheHandler) {
    FilterScope scope;
    volatile int after = 0;
    asm volatile("int3\n\tnop" ::: "memory");
    after = 1;
    EXPECT_EQ(s_filterCalls, 1);
    EXPECT_EQ(s_lastFilterResult, ERR_FILTER_CONTINUE_EXECUTION);
    EXPECT_EQ(after, 1);

    KvTestBreakpointRoutine();
    EXPECT_EQ(s_filterCalls, 2);
    EXPECT_EQ(s_lastFilterResult, ERR_FILTER_EXECUTE_HANDLER);

    // Two breakpoints in a row are a routine too.
    asm volatile("int3\n\tint3\n\tnop" ::: "memory");
    EXPECT_EQ(s_filterCalls, 4);
    EXPECT_EQ(s_lastFilterResult, ERR_FILTER_CONTINUE_EXECUTION);  // the second one
}

TEST(OsCrashGuard, OtherExceptionsReachTheHandlerUntouched) {
    ErrContext context{};
    context.reg[ERR_RIP] = 0x1234;
    for (uint32_t code : {ERR_EXCEPTION_ACCESS_VIOLATION, ERR_EXCEPTION_STACK_OVERFLOW,
                          ERR_EXCEPTION_SINGLE_STEP}) {
        ErrException e{};
        e.code    = code;
        e.context = &context;
        EXPECT_EQ(OsBreakpointFilter(&e), ERR_FILTER_EXECUTE_HANDLER) << std::hex << code;
    }
    // A breakpoint signal sent by another process points at no instruction.
    ErrException sent{};
    sent.code    = ERR_EXCEPTION_BREAKPOINT;
    sent.context = &context;
    EXPECT_EQ(OsBreakpointFilter(&sent), ERR_FILTER_EXECUTE_HANDLER);
    EXPECT_EQ(context.reg[ERR_RIP], 0x1234u);
}

namespace {

void* GuardOnThisThread(void* out) {
    *static_cast<uint32_t*>(out) = OsStackGuardRestore(ERR_EXCEPTION_STACK_OVERFLOW);
    return nullptr;
}

uint32_t GuardOnThreadWithStack(void* stack, size_t bytes) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stack)
        pthread_attr_setstack(&attr, stack, bytes);
    uint32_t result = 99;
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attr, GuardOnThisThread, &result), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    return result;
}

}  // namespace

TEST(OsCrashGuard, StackGuardIsReportedOnlyWhereOneIs) {
    EXPECT_EQ(OsStackGuardRestore(ERR_EXCEPTION_ACCESS_VIOLATION), 0u);
    EXPECT_EQ(OsStackGuardRestore(ERR_EXCEPTION_STACK_OVERFLOW), 1u);  // the main thread
    EXPECT_EQ(GuardOnThreadWithStack(nullptr, 0), 1u);                 // the library's guard page

    // A stack of our own with writable memory right below it has no guard
    // until that page is made inaccessible.
    size_t page  = size_t(sysconf(_SC_PAGESIZE));
    size_t bytes = 256 * 1024;
    auto* block  = static_cast<char*>(mmap(nullptr, page + bytes, PROT_READ | PROT_WRITE,
                                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(block, MAP_FAILED);
    EXPECT_EQ(GuardOnThreadWithStack(block + page, bytes), 0u);
    ASSERT_EQ(mprotect(block, page, PROT_NONE), 0);
    EXPECT_EQ(GuardOnThreadWithStack(block + page, bytes), 1u);
    munmap(block, page + bytes);
}
