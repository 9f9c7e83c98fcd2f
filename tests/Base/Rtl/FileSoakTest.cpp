/*
 * Runs the shared archive round trip with 10000 files instead of 600.
 */
#include <gtest/gtest.h>

#include "support/ArchiveFiles.h"

TEST(FileSoakTest, TenThousandFilesReadBackReadOnlyAndACorruptOneIsRepaired) {
    ArchiveRoundTrip(10000);
}
