// What every program we start gets (for the Linux layer's own files only).
#pragma once
#include <spawn.h>

// Initialises both: no blocked signals, every signal at its default. The
// caller queues its own file actions, then LxSpawnCloseRest as the last.
void LxSpawnPrepare(posix_spawnattr_t* attr, posix_spawn_file_actions_t* files);
// No inherited descriptors beyond the standard three: those opened without
// close-on-exec by any library stay behind.
inline void LxSpawnCloseRest(posix_spawn_file_actions_t* files) {
    posix_spawn_file_actions_addclosefrom_np(files, 3);
}
