/*
 * Keeps the mutex in the Lock's own bytes: LockInit comes before any entering, LockDestroy last.
 */
#include "Base/Os/Lock.h"

#include "Base/Os/Linux/LxMutex.h"

void LockInit(Lock* lock) {
    LxMutexInit(lock->opaque, sizeof(lock->opaque));
}

void LockDestroy(Lock* lock) {
    LxMutexDestroy(lock->opaque);
}

void LockEnter(Lock* lock) {
    LxMutexEnter(lock->opaque);
}

void LockLeave(Lock* lock) {
    LxMutexLeave(lock->opaque);
}
