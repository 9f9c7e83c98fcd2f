// Whether texture files are still being read, for tests that step until
// what they drew has come.
#pragma once
#include <cstdint>

// The queued texture files whose read has not completed (a file's read
// starts when its texture is made: one the page cache holds is taken in at
// once, any other by the end of a frame that polls it, once in ten frames).
// A file that is not there (an archive file still to come) waits without
// counting.
uint32_t GrTexture2dReadingFiles();
// Takes in every queued file whose read has ended and runs the texture work
// waiting on it, without the frame's budget: what the next frames' ends would
// do, at once, for a picture that must have all its art (files still being
// read or not there yet stay queued).
void     GrTexture2dTakeInReadFiles();

// Tests hold every texture file's read as still in flight until released:
// a slow disk's reads, without the timing.
void GrTexture2dHoldReadsForTest(bool held);
