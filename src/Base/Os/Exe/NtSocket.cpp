// The executive's sockets over the completion queue.
#include "Base/Os/Exe/NtInt.h"

void NtSocketFillApi(ExeIoApi*) {}
void NtSocketInitialize() {}
void NtSocketShutdown(uint32_t) {}
void NtSocketOnLastRelease(NtConn*) {}
