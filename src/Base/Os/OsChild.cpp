/*
 * Passes child-process calls to the Linux layer, translating between OsChild and LxChild. Calls
 * that may alter the child work on a temporary, which is copied back afterwards so that the
 * caller's struct keeps the change.
 */
#include "Base/Os/OsChild.h"

#include "Base/Os/Linux/LxChild.h"

namespace {

LxChild ToLx(const OsChild& child) {
    return LxChild{child.id, child.input, child.output, child.error};
}

void FromLx(const LxChild& lx, OsChild* child) {
    *child = OsChild{lx.pid, lx.input, lx.output, lx.error};
}

}  // namespace

uint32_t OsChildStart(const char* const argv[], OsChild* child, const char** failedCall) {
    // FromLx copies this back even when the start fails, so what the layer hasn't set reads -1.
    LxChild lx{-1, -1, -1, -1};
    uint32_t error = LxChildStart(argv, &lx, failedCall);
    FromLx(lx, child);
    return error;
}

bool OsChildOnPath(const char name[]) {
    return LxChildOnPath(name);
}

int32_t OsChildRead(int32_t stream, void* buffer, uint32_t bytes) {
    return LxChildRead(stream, buffer, bytes);
}

void OsChildCloseStream(int32_t* stream) {
    int fd = *stream;
    LxChildCloseFd(&fd);
    *stream = fd;
}

bool OsChildPoll(OsChild* child, int32_t* exitCode) {
    LxChild lx = ToLx(*child);
    bool ended = LxChildPoll(&lx, exitCode);
    FromLx(lx, child);
    return ended;
}

void OsChildKill(OsChild* child) {
    LxChild lx = ToLx(*child);
    LxChildKill(&lx);
    FromLx(lx, child);
}
