// The crash cuts of a longer session: more rewrites over the same blocks, more
// flush cycles interleaved with changes, a larger MFT and directory.
#include <gtest/gtest.h>

#include "support/ArchiveCrash.h"

TEST(ExeArchiveCrashSoak, EveryPrefixOfALongSession) {
    ArchiveCrashCutEverywhere(600);
}

TEST(ExeArchiveCrashSoak, LostWritesInALongSession) {
    ArchiveCrashLoseUnsyncedWrites(600);
}
