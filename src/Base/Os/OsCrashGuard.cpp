#include "Base/Os/OsCrashGuard.h"

#include "Base/Os/Linux/LxFatal.h"

namespace {

constexpr uint8_t kBreakpoint = 0xCC;
constexpr uint8_t kReturn     = 0xC3;

}  // namespace

int32_t OsBreakpointFilter(ErrException* e) {
    // A breakpoint raised by another process has no instruction behind it.
    if (e->code != ERR_EXCEPTION_BREAKPOINT || !e->address)
        return ERR_FILTER_EXECUTE_HANDLER;
    const auto* code = reinterpret_cast<const uint8_t*>(uintptr_t(e->address));
    if (code[0] == kBreakpoint && (code[1] == kReturn || code[1] == kBreakpoint))
        return ERR_FILTER_EXECUTE_HANDLER;
    e->context->reg[ERR_RIP] = e->address + 1;
    return ERR_FILTER_CONTINUE_EXECUTION;
}

uint32_t OsStackGuardRestore(uint32_t code) {
    if (code != ERR_EXCEPTION_STACK_OVERFLOW)
        return 0;
    // The guard below a stack is never used up by a fault here, so nothing
    // needs re-arming; what is left is to make sure it is there.
    return LxStackGuardInPlace() ? 1 : 0;
}
