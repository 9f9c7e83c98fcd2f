// Crash cuts for the block archive engine: a scripted session of writes,
// links, deletes and flushes runs against an archive file in memory
// (ArchiveDisk) that logs every operation in issue order; the log is then cut
// everywhere and each cut reopened and checked.
#pragma once
#include <cstdint>

// Every prefix of the session's log, whole or with its last write torn: the
// reopened file holds a valid archive whose files are, all together, the state
// of one moment of the session no older than the last commit in the prefix,
// every stream intact; a repair happens only after a torn write, and says so.
void ArchiveCrashCutEverywhere(uint32_t rounds);
// As a disk may reorder what was not flushed: at every cut before a flush, each
// write since the last flush is lost on its own, and then all of them.
void ArchiveCrashLoseUnsyncedWrites(uint32_t rounds);
