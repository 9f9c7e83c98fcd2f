/*
 * Runs both shared crash checks with 40, against 600 in the soak tests.
 */
#include <gtest/gtest.h>

#include "support/ArchiveCrash.h"

TEST(ExeArchiveCrash, EveryPrefixReopensToOneMomentOfTheSession) {
    ArchiveCrashCutEverywhere(40);
}

TEST(ExeArchiveCrash, UnflushedWritesMayBeLostInAnyOrder) {
    ArchiveCrashLoseUnsyncedWrites(40);
}
