// Whether texture files are still being read, for tests that step until
// what they drew has come.
#pragma once
#include <cstdint>

// The queued texture files whose read has not completed (a file's read
// starts when its texture is made; once read, the end of the next frame
// takes it in). A file that is not there (an archive file still to come)
// waits without counting.
uint32_t GrTexture2dReadingFiles();

// Tests hold every texture file's read as still in flight until released:
// a slow disk's reads, without the timing.
void GrTexture2dHoldReadsForTest(bool held);
