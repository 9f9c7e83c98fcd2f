/*
 * Runs a recursive pthread mutex inside storage that the caller owns. LxMutexInit must come before
 * any other call and LxMutexDestroy last, with the storage staying at its address in between.
 */
#include "Base/Os/Linux/LxMutex.h"

#include <pthread.h>

#include "Base/Rtl/Assert.h"

static_assert(sizeof(pthread_mutex_t) <= 48, "Lock storage too small");

void LxMutexInit(void* storage, unsigned bytes) {
    ASSERT(bytes >= sizeof(pthread_mutex_t));
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Lets the holding thread enter again; it must leave as many times as it entered.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int error = pthread_mutex_init(static_cast<pthread_mutex_t*>(storage), &attr);
    pthread_mutexattr_destroy(&attr);
    ASSERTMSG(!error, "pthread_mutex_init");
}

void LxMutexDestroy(void* storage) {
    pthread_mutex_destroy(static_cast<pthread_mutex_t*>(storage));
}

void LxMutexEnter(void* storage) {
    int error = pthread_mutex_lock(static_cast<pthread_mutex_t*>(storage));
    ASSERTMSG(!error, "pthread_mutex_lock");
}

void LxMutexLeave(void* storage) {
    int error = pthread_mutex_unlock(static_cast<pthread_mutex_t*>(storage));
    ASSERTMSG(!error, "pthread_mutex_unlock");
}
