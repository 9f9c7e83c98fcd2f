// Whether texture files are still being read, for tests that step until
// what they drew has come.
#pragma once
#include <cstdint>

// The queued texture files that are open and not yet taken in (a file's read
// starts when its texture is made). A file that is not there (an archive
// file still to come) waits without counting.
uint32_t GrTexture2dReadingFiles();
