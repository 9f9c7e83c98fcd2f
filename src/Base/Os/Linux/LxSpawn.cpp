/*
 * Starts another program through posix_spawn; the attributes and the closing of descriptors are
 * prepared before the call and released after it, whether or not it succeeded.
 */
#include "Base/Os/Linux/LxSpawn.h"

#include <signal.h>

#include "Base/Os/Linux/LxSpawnAttr.h"

#include "Base/Os/OsError.h"

extern char** environ;

void LxSpawnPrepare(posix_spawnattr_t* attr, posix_spawn_file_actions_t* files) {
    posix_spawn_file_actions_init(files);
    posix_spawnattr_init(attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(attr, &none);
    // Ignored signals would otherwise stay ignored across exec.
    posix_spawnattr_setsigdefault(attr, &all);
    posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

uint32_t LxSpawn(const char* const argv[]) {
    posix_spawn_file_actions_t files;
    posix_spawnattr_t          attr;
    LxSpawnPrepare(&attr, &files);
    LxSpawnCloseRest(&files);
    pid_t pid;
    int error = posix_spawn(&pid, argv[0], &files, &attr, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    // posix_spawn returns the error number itself and need not set errno.
    return error ? OsErrorFromErrno(error) : 0;
}
